// The object-view render dialog (see ui_render_view_object.h). State: the dialog object and the
// two text lists the catalogue hands over.
#include "jobs/ui_render_view_object.h"

#include <vector>

#include "app/itf_window.h"
#include "app/menu.h"
#include "app/prefs_window.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/msg.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_window.h"
#include "jobs/rendering_parameter.h"
#include "jobs/ui_view_object.h"
#include "jobs/view_object_render.h"
#include "preview/preview_refresh.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "render/backdrop_lookup.h"

namespace {

constexpr int window_object_render = 38, panel_object_render = 39;
constexpr int panel_object_editor = 38, command_object_editor = 38;
constexpr int render_all_group = 9000; // the dialog's own toggle
constexpr int item_render_all_button = 200, item_render_all_label = 201;
// Entry of the format list -> format code; entries 0 and 1 are never offered.
constexpr int format_of_entry[] = {0, 1, 2, 3, 4, 5, 8, 9, 10};
constexpr int entry_count = 9;
constexpr int entry_first_offered = 1, entry_movie = 6, entry_movie_plain = 7;

// The catalogue's lists as handed over, and the dialog's copies ended by a null entry in place
// of the catalogue's "NULL" text.
struct {
    const char **size_texts;
    const char **format_texts;
    std::vector<const char *> sizes, formats;
} lists;

UIRenderViewObject dialog;

void render_all_toggled(int value, int on) { dialog.on_render_all(value, on); }

ViewObjectParameter &as_object(RenderingParameter &p) { return static_cast<ViewObjectParameter &>(p); }

} // namespace

UIRenderViewObject *ui_render_view_object_dialog() { return &dialog; }

UIRenderViewObject::UIRenderViewObject() : UIRender(window_object_render, panel_object_render) {}

void UIRenderViewObject::open() {
    UIRender::open();
    if (!is_open())
        return;
    int label_message = -1;
    itf_item_value(window, item_render_all_label, &label_message);
    toggle_create(render_all_group, 0, window, item_render_all_label, item_render_all_button, label_message,
                  callback_plain(render_all_toggled));
    toggle_set(render_all_group, 0, view_object_parameter.render_all() != 0, 0);
}

// The undo copy takes the state before the click, so that an undo brings it back.
void UIRenderViewObject::on_render_all(int value, int on) {
    save_undo();
    if (value == 0 && undo_copy)
        as_object(*undo_copy).set_render_all(on == 0 ? 1 : 0);
}

void UIRenderViewObject::set_return_panel(int current_panel) {
    if (current_panel == panel_object_editor) {
        menu_check(command_object_editor, 1);
        return_panel = panel_object_editor;
    } else {
        return_panel = -1;
    }
}

void UIRenderViewObject::adjust_format_choice(int &index) {
    if (index == 0)
        index = entry_first_offered;
    if (index == entry_movie && !ui_render_codec_choose(&codec_type, &codec_quality, &codec_depth))
        index = entry_movie_plain;
}

int UIRenderViewObject::format_of_item(int index) {
    return index >= 0 && index < entry_count ? format_of_entry[index] : 2;
}

int UIRenderViewObject::item_of_format(int code) {
    for (int i = 0; i < entry_count; ++i)
        if (format_of_entry[i] == code)
            return i;
    return 2;
}

void UIRenderViewObject::prepare_lists() {
    for (int i = 0; i < (int)format_enabled.size() && i < entry_count; ++i) {
        int code = format_of_entry[i];
        bool movie = code == 8 || code == 9;
        format_enabled[(std::size_t)i] = code == 0 || code == 1 || (movie && !qt_available()) ? 0 : 1;
    }
}

void UIRenderViewObject::dialog_to_parameter(RenderingParameter &p) {
    UIRender::dialog_to_parameter(p);
    as_object(p).set_render_all(toggle_is_on(render_all_group, 0));
}

void UIRenderViewObject::parameter_to_dialog(const RenderingParameter &p) {
    UIRender::parameter_to_dialog(p);
    toggle_set(render_all_group, 0, static_cast<const ViewObjectParameter &>(p).render_all() != 0, 3);
}

RenderingParameter *UIRenderViewObject::new_parameter() { return new ViewObjectParameter(); }

void UIRenderViewObject::copy_parameter(RenderingParameter &d, const RenderingParameter &s) {
    as_object(d) = static_cast<const ViewObjectParameter &>(s);
}

void UIRenderViewObject::queue_job() { batch_render_later_object(); }

void UIRenderViewObject::render_now() { view_object_render(nullptr, nullptr, -1, -1); }

// Only while the editor's temporary camera is the current camera: in the editor the quick view
// takes the new size at once; elsewhere the preview follows the new proportions, or prepares its
// background for the new size.
void UIRenderViewObject::size_changed(int new_width, int new_height, int old_width, int old_height) {
    if (!ui_view_object_temporary_is_current())
        return;
    bool size = new_width != old_width || new_height != old_height;
    bool proportion = old_height > 0 && new_height > 0 &&
                      (double)old_width / old_height != (double)new_width / new_height;
    if (current_panel_id != panel_object_editor) {
        if (proportion) {
            preview_size_from_mode(1, 1);
        } else if (size) {
            backdrop_prepare_render();
            preview_invalidate_background();
        }
        return;
    }
    if (!size && !proportion)
        return;
    quickview_keep_caches = 1;
    quickview_leave();
    quickview_enter(new_width, new_height);
    int kept = ui_update_in_progress;
    ui_update_in_progress = 1;
    quickview_prepare_mode(QuickViewMode);
    ui_update_in_progress = kept;
    quickview_keep_caches = 0;
    quickview_redraw();
}

// ---- module operations ------------------------------------------------------------------------

void ui_render_view_object_set_messages_a(const char **texts) {
    lists.size_texts = texts;
    lists.sizes = msg_list_until_separator(texts);
    dialog.size_texts = lists.sizes.data();
}
void ui_render_view_object_set_messages_b(const char **texts) {
    lists.format_texts = texts;
    lists.formats = msg_list_until_separator(texts);
    dialog.format_texts = lists.formats.data();
}
const char **ui_render_view_object_messages_a() { return lists.size_texts; }
const char **ui_render_view_object_messages_b() { return lists.format_texts; }

void ui_render_view_object_init() { dialog.init(); }

// The lists are counted again at every opening: the catalogue or the movie writers may have
// changed since.
void ui_render_view_object_open(int) {
    if (!dialog.is_open())
        dialog.init();
    dialog.enter(view_object_parameter);
}

void ui_render_view_object_revert() { dialog.undo(); }
