// The control builders (see itf_builders.h). A build reads the item's resolved rectangle, creates
// the control, adds its text cell and applies the look's pictures and the cadre; the "at" form
// leaves its target and position override in the module's working values for the one build that
// follows, which clears them first thing so that no later build inherits them.
#include "app/itf_builders.h"

#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/subimage.h"
#include "core/memory.h"
#include "core/msg.h"

namespace {

constexpr int no_override = -9999;

// The working values of the build under way.
struct BuildState {
    WindowRecord *target = nullptr; // the "at" form's window, else null
    int use_position = 0;
    int x = no_override, y = no_override;
};
BuildState build_override;

// The item's window and the item itself, or null when either is not described.
ItfItem *item_of(int n, int id) {
    ItfWindow *w = itf_window_find(n);
    return w ? itf_item_find(w, id) : nullptr;
}

const ItfStyle *style_of(const ItfItem *item) { return item ? itf_style_get(item->style) : nullptr; }

// The item's resolved rectangle against its window; false when the item is not described.
bool item_rect(int n, int id, int &x, int &y, int &w, int &h) {
    return itf_item_size(n, id, &w, &h) && itf_item_position(n, id, &x, &y);
}

// The text of the cell: the given one, else the item's message, else none.
const char *cell_text(const ItfItem *item, const char *text) {
    if (text)
        return text;
    return item->message >= 0 ? msg_text(item->message) : nullptr;
}

// One picture of a look as control image `which`: its pixels when kept in memory (the height cut
// to max_height when positive and smaller), the grey disabled tint and the key colour.
void apply_picture(Control *c, SubImage *picture, int which, int max_height) {
    int w = 0, h = 0;
    std::uint32_t *pixels = simage_get_pixels(picture, &w, &h);
    if (pixels && w > 0 && h > 0) {
        if (max_height > 0 && max_height < h)
            h = max_height;
        ctl_set_image(c, pixels, w, h, which);
    }
    ctl_set_image_grey(c);
    ctl_set_image_key(c, picture->key_colour, which);
}

Control *build(int n, int id, int kind, const char *text) {
    BuildState over = build_override;
    build_override = BuildState{};

    ItfWindow *described = itf_window_find(n);
    ItfItem *item = described ? itf_item_find(described, id) : nullptr;
    WindowRecord *window = over.target ? over.target : (described ? described->live : nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    if (!window || !item || !item_rect(n, id, x, y, w, h) || w <= 0 || h <= 0)
        return nullptr;
    if (over.use_position) {
        if (over.x != no_override)
            x = over.x;
        if (over.y != no_override)
            y = over.y;
    }

    Control *c = ctl_create(kind, window, x, y, w, h);
    if (!c)
        return nullptr;
    ctl_enable(c, 1);

    int look = 0;
    if (item->widget >= 0)
        itf_widget_look_value(item->widget, &look);
    int cell_x = look >= 1 ? look : 0;
    int cell_w = look >= 1 ? w - look : w - (look < 0 ? -look : 0);

    const char *t = cell_text(item, text);
    if (const ItfStyle *style = style_of(item); t && style) {
        const tes_color *k = style->colours;
        ctl_add_item(c, t, cell_x, 0, cell_w, h, style->font, style->alignment, 0, k[0], k[1], k[2], k[3],
                     k[4], k[5], 0);
    }
    itf_widget_apply_picts(n, id, c);
    itf_widget_apply_cadre(n, id, c);
    return c;
}

} // namespace

Control *itf_create_item_widget(int n, int id, int kind, const char *text) {
    return build(n, id, kind, text);
}

Control *itf_create_item_widget_at(WindowRecord *target, int n, int use_position, int x, int y, int id,
                                   int kind, const char *text) {
    build_override = BuildState{target, use_position, x, y};
    if (!target) { // the target window is not open
        build_override = BuildState{};
        return nullptr;
    }
    return build(n, id, kind, text);
}

int itf_widget_apply_picts(int n, int id, Control *c) {
    ItfItem *item = item_of(n, id);
    ItfWidgetLook *look = item ? itf_widget_get(item->widget) : nullptr;
    if (!c || !look)
        return 0;
    // A vertical slider composes its track and fill into a buffer as tall as the taller of the
    // two, drawn from the control's top: both are cut to the control's height so that a shorter
    // item than its pictures does not paint over what lies below it.
    int cut = c->kind == CTL_VERTICAL_SLIDER ? c->h : 0;
    if (look->picture_a)
        apply_picture(c, look->picture_a, CTL_IMAGE_TRACK, cut);
    if (look->picture_b)
        apply_picture(c, look->picture_b, CTL_IMAGE_FILL, cut);
    if (look->picture_c) {
        apply_picture(c, look->picture_c, CTL_IMAGE_THUMB, 0);
        ctl_set_image_transparent(c, look->picture_c->thumb_colour);
    }
    return 1;
}

int itf_widget_apply_cadre(int n, int id, Control *c) {
    ItfItem *item = item_of(n, id);
    const ItfCadre *cadre = item ? itf_cadre_get(item->cadre) : nullptr;
    if (!c || !cadre)
        return 0;
    const tes_color *b = cadre->bevel;
    ctl_set_colours(c, b[0], b[1], b[2], b[3], b[4], b[5]);
    ctl_set_colour(c, cadre->frame);
    return 1;
}

int itf_widget_apply_style(int n, int id, Control *c, int cell) {
    const ItfStyle *style = style_of(item_of(n, id));
    if (!c || !style)
        return 0;
    const tes_color *k = style->colours;
    ctl_set_item_colours(c, cell, k[0], k[1], k[2], k[3], k[4], k[5]);
    return 1;
}

int itf_widget_set_styled_text(int n, Control *c, int id, const char *text, int limit, int enabled,
                               int flags) {
    ItfItem *item = item_of(n, id);
    int x = 0, y = 0, w = 0, h = 0;
    if (!c || !item || !item_rect(n, id, x, y, w, h))
        return 0;
    const char *t = cell_text(item, text);
    const ItfStyle *style = style_of(item);
    const tes_color none{};
    const tes_color *k[6] = {&none, &none, &none, &none, &none, &none};
    if (style)
        for (int i = 0; i < 6; ++i)
            k[i] = &style->colours[i];
    ctl_add_item_full(c, t ? t : "", x - c->x, y - c->y, w, h, style ? style->font : nullptr,
                      limit < 1 ? CTL_ITEM_TEXT_SIZE : limit, style ? style->alignment : 0, enabled, flags,
                      *k[0], *k[1], *k[2], *k[3], *k[4], *k[5], 0);
    return 1;
}

Control *itf_create_item_slider(int n, int id) {
    build_override = BuildState{};
    ItfWindow *described = itf_window_find(n);
    ItfItem *item = described ? itf_item_find(described, id) : nullptr;
    int x = 0, y = 0, w = 0, h = 0;
    if (!described || !described->live || !item || !item_rect(n, id, x, y, w, h) || w <= 0 || h <= 0)
        return nullptr;
    Control *c =
        ctl_create(h >= w ? CTL_VERTICAL_SLIDER : CTL_HORIZONTAL_SLIDER, described->live, x, y, w, h);
    if (!c)
        return nullptr;
    ctl_enable(c, 1);
    itf_widget_apply_picts(n, id, c);
    itf_widget_apply_cadre(n, id, c);
    int margin = 0;
    if (item->widget >= 0 && itf_widget_look_value(item->widget, &margin))
        ctl_set_margin(c, margin);
    ctl_set_page(c, 8);
    ctl_set_snap_outside(c, 1);
    return c;
}

// ---- Value groups -------------------------------------------------------------------------------

// A caption or value text: a list with its one cell enabled, shown.
static Control *group_text(int n, int id, const char *text) {
    Control *c = itf_create_item_widget(n, id, CTL_LIST, text);
    if (c) {
        ctl_enable_item(c, 0, 1);
        ctl_show(c, 1);
    }
    return c;
}

ItfValueGroup *itf_create_value_group(int n, int slider_id, int caption_id, int value_id, const char *caption,
                                      double minimum, double maximum, double value,
                                      const ControlCallback &on_change) {
    auto *g = static_cast<ItfValueGroup *>(mem_alloc(sizeof(ItfValueGroup)));
    *g = ItfValueGroup{nullptr, nullptr, nullptr};
    if (slider_id >= 0 && (g->slider = itf_create_item_slider(n, slider_id))) {
        ctl_set_x(g->slider, minimum, maximum, value, CTL_NEVER);
        ctl_set_y(g->slider, minimum, maximum, value, CTL_NEVER);
        ctl_show_thumb(g->slider, 1);
        ctl_on_change(g->slider, on_change);
        ctl_show(g->slider, 1);
    }
    if (caption_id >= 0)
        g->caption = group_text(n, caption_id, caption);
    if (value_id >= 0)
        g->value = group_text(n, value_id, "");
    return g;
}

int itf_destroy_value_group(ItfValueGroup **group) {
    if (!group || !*group)
        return 0;
    ItfValueGroup *g = *group;
    ctl_destroy(g->slider);
    ctl_destroy(g->caption);
    ctl_destroy(g->value);
    mem_free(g);
    *group = nullptr;
    return 1;
}

void itf_value_group_set_steps(ItfValueGroup *g, int n) {
    if (!g || !g->slider)
        return;
    ctl_set_page(g->slider, n - 1);
    ctl_set_snap_always(g->slider, 1);
}

void itf_value_group_enable(ItfValueGroup *g, int on) {
    if (!g)
        return;
    ctl_enable(g->slider, on);
    for (Control *c : {g->caption, g->value})
        if (c) {
            ctl_enable(c, on);
            ctl_enable_item(c, 0, on);
        }
}

void itf_value_group_show(ItfValueGroup *g, int on) {
    if (!g)
        return;
    for (Control *c : {g->slider, g->caption, g->value})
        if (c)
            ctl_show(c, on);
}

void itf_value_group_set_label(ItfValueGroup *g, const char *text) {
    if (g && g->value)
        ctl_set_item_text(g->value, 0, text, CTL_NEVER);
}

void itf_value_group_set_value(ItfValueGroup *g, double v, int notify_mode) {
    if (g && g->slider)
        ctl_set_values(g->slider, v, v, CTL_WHEN_CHANGED, notify_mode);
}

void itf_value_group_set_range(ItfValueGroup *g, double minimum, double maximum, double value,
                               int notify_mode) {
    if (!g || !g->slider)
        return;
    ctl_set_x(g->slider, minimum, maximum, value, notify_mode);
    ctl_set_y(g->slider, minimum, maximum, value, notify_mode);
}

void itf_value_group_set_limits(ItfValueGroup *g, double minimum, double maximum, int notify_mode) {
    if (g && g->slider)
        ctl_set_ranges(g->slider, minimum, maximum, minimum, maximum, notify_mode);
}

void itf_slider_set_handler(ItfValueGroup *g, const ControlCallback &on_press) {
    if (g && g->slider)
        ctl_on_press(g->slider, on_press);
}

void itf_value_group_set_handler(ItfValueGroup *g, const ControlCallback &on_action) {
    if (!g || !g->slider)
        return;
    ctl_on_action(g->slider, on_action);
    ctl_set_release_on_up(g->slider, 1);
}

// ---- The dialogs' common controls ----------------------------------------------------------------

Control *itf_dialog_button(int n, int id, void (*action)(Control *), bool on_press) {
    int message = -1;
    itf_item_value(n, id, &message);
    Control *c = itf_create_item_widget(n, id, CTL_PUSH_BUTTON, message >= 0 ? nullptr : "");
    if (!c)
        return nullptr;
    ctl_set_release_on_up(c, 1);
    ctl_set_text_over_image(c, 1);
    if (on_press)
        ctl_on_change(c, callback_plain(action));
    else
        ctl_on_action(c, callback_plain(action));
    ctl_show(c, 1);
    return c;
}

Control *itf_dialog_label(int n, int id, const char *text) {
    Control *c = itf_create_item_widget(n, id, CTL_LABEL, text);
    if (!c)
        return nullptr;
    ctl_set_text_over_image(c, 1);
    ctl_show(c, 1);
    return c;
}

Control *itf_dialog_field(int n, int id, int limit, void (*change)(Control *, int), void (*end)(Control *, int)) {
    Control *c = itf_create_item_widget(n, id, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    itf_widget_set_styled_text(n, c, id, "", limit, 1, CTL_ITEM_EDITABLE);
    ctl_on_item_change(c, callback_plain(change));
    if (end)
        ctl_on_edit_end(c, callback_plain(end));
    ctl_show(c, 1);
    return c;
}
