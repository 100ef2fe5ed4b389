// The movie codec settings window (see movie_codec_window.h). State: one static struct with the
// request, the working values, the controls of window 63, the preview pixels and the result.
#include "imagefiles/movie_codec_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu_rules.h"
#include "app/text_edit.h"
#include "app/toggles.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/msg.h"
#include "core/strings.h"
#include "imagefiles/avi.h"
#include "imagefiles/qt_movie.h"
#include "platform/answers.h"
#include "platform/display.h"

namespace {
// Lets a caller settle a movie's codec and its settings, from a queued scripted answer or else
// from a modal window. movie_codec_window_run stores the request in cw, and values_from_request
// turns it into a legal working copy, cw.shown. Control and key handlers change that copy, and
// show_all or show_percent puts it back on screen. OK, Cancel and the close paths merely set
// cw.state, which ends the loop in run_window. The caller's settings are touched in write_back
// alone, after a confirmation or an accepted answer, so a cancelled window leaves them as they
// were.
constexpr int window_number = 63;
constexpr int item_list = 10, item_slider = 20, item_value = 21, item_caption = 22, item_depth = 30,
              item_rate = 40, item_rate_label = 41, item_interval = 42, item_interval_label = 43,
              item_temporal = 50, item_temporal_value = 51, item_temporal_caption = 52, item_preview = 60,
              item_ok = 130, item_cancel = 140, item_depth_popup = 1030;
// The two writers grade quality on different scales, so a number from one mode means nothing in
// the other. Full quality is 1023 for QuickTime and 10000 for AVI; quality_max() picks the scale
// by mode.
constexpr int qt_quality_max = 1023, avi_quality_max = 10000;
constexpr int key_return = 13;
constexpr int grey_preview = 0x808080;
// Size of the local entry arrays in the _run_qt and _run_avi forms, passed as the capacity, so a
// longer table would be cut off rather than overrun the array.
constexpr int max_entries = 16;

// The working copy behind the window. Quality is on the scale of the current mode, and entry is an
// index into the request's codecs, not a codec code.
struct Values {
    int entry;
    int quality;
    int depth;
    int temporal_quality;
    double fps;
    int key_frame_interval;
};

// The request is a copy, but its codecs, pixels, settings and avi pointers still lead to the
// caller's memory. They are good only until movie_codec_window_run returns, so code that can run
// later must check open before following them.
struct {
    MovieCodecRequest request{};
    Values shown{};
    int open = 0;
    int state = 0; // 0 running, 1 confirmed, 2 cancelled
    Control *title = nullptr, *list = nullptr, *depth = nullptr, *rate = nullptr, *rate_label = nullptr, *interval = nullptr,
            *interval_label = nullptr, *preview = nullptr, *ok = nullptr, *cancel = nullptr;
    ItfValueGroup *quality = nullptr, *temporal = nullptr;
    int row_height = 14;
    std::vector<std::uint32_t> preview_pixels;
} cw;

int quality_max() { return cw.request.mode == movie_codec_avi ? avi_quality_max : qt_quality_max; }

// Index of the first row with this code, or -1. The callers treat -1 differently:
// values_from_request falls back to the default entry, while answer_acceptable refuses the answer.
int entry_of(std::uint32_t code) {
    for (int i = 0; i < cw.request.codec_count; ++i)
        if (cw.request.codecs[i].code == code)
            return i;
    return -1;
}

// Has no bounds check: it relies on cw.shown.entry being a valid row, which values_from_request
// establishes and select_entry preserves.
const MovieCodecEntry &entry() { return cw.request.codecs[cw.shown.entry]; }

// Zero is the end mark of the depths, so it never counts as a depth, even when asked for.
bool depth_allowed(const MovieCodecEntry &e, int depth) {
    for (int d : e.depths)
        if (d != 0 && d == depth)
            return true;
    return false;
}

// The values the window starts from: an unknown code shows the default entry, a quality out of
// range is clamped and a depth the codec does not take becomes its first.
Values values_from_request() {
    const MovieCodecRequest &r = cw.request;
    Values v{};
    std::uint32_t code = r.mode == movie_codec_avi ? r.avi->handler : r.settings->code;
    v.entry = entry_of(code);
    // The clamp needs at least one codec, since an upper bound below the lower one is undefined
    // for std::clamp; movie_codec_window_run turns away an empty table beforehand.
    if (v.entry < 0)
        v.entry = std::clamp(r.default_entry, 0, r.codec_count - 1);
    // The AVI quality is unsigned and is capped before the cast. 0xFFFFFFFF thus becomes 10000;
    // cast first, it would turn into -1 and be clamped to 0.
    int quality = r.mode == movie_codec_avi ? (int)std::min<std::uint32_t>(r.avi->quality, avi_quality_max)
                                            : r.settings->quality;
    v.quality = std::clamp(quality, 0, quality_max());
    v.depth = r.mode == movie_codec_avi ? 0 : r.settings->depth;
    // In AVI mode the depth is 0 here, which is never allowed, so the codec's first depth is
    // taken.
    if (!depth_allowed(r.codecs[v.entry], v.depth))
        v.depth = r.codecs[v.entry].depths[0];
    if (r.mode == movie_codec_avi) {
        v.key_frame_interval = (int)std::min<std::uint32_t>(r.avi->key_frame_interval, 1000000);
    } else {
        v.temporal_quality = std::clamp(r.settings->temporal_quality, 0, qt_quality_max);
        // std::clamp hands a NaN straight through, so a rate that is not finite is replaced by 25
        // before the limits apply.
        v.fps = std::isfinite(r.settings->fps) ? std::clamp(r.settings->fps, 1.0, 1000.0) : 25.0;
        v.key_frame_interval = std::max(0, r.settings->key_frame_interval);
    }
    return v;
}

// Stores just what the mode owns. AVI gets no depth, and the single-image mode leaves the temporal
// quality, rate and key-frame interval of the caller's settings as they were.
void write_back(const Values &v) {
    const MovieCodecRequest &r = cw.request;
    const MovieCodecEntry &e = r.codecs[v.entry];
    if (r.mode == movie_codec_avi) {
        r.avi->handler = e.code;
        r.avi->quality = (std::uint32_t)v.quality;
        r.avi->key_frame_interval = (std::uint32_t)v.key_frame_interval;
        return;
    }
    r.settings->code = e.code;
    r.settings->quality = v.quality;
    r.settings->depth = v.depth;
    if (r.mode == movie_codec_sequence) {
        r.settings->temporal_quality = v.temporal_quality;
        // The rate field accepts values under 1 while the user types, so the lower limit is
        // enforced here: a typed 0.5 is stored as 1.0.
        r.settings->fps = v.fps < 1.0 ? 1.0 : v.fps;
        r.settings->key_frame_interval = v.key_frame_interval;
    }
}

// ---- Scripted answers ---------------------------------------------------------------------------

bool answer_acceptable(const PlatCodecAnswer &a) {
    int e = entry_of(a.code);
    if (e < 0 || a.quality < 0 || a.quality > quality_max())
        return false;
    if (cw.request.mode != movie_codec_avi && a.depth != 0 && !depth_allowed(cw.request.codecs[e], a.depth))
        return false;
    return a.key_frame_interval >= 0 && (cw.request.mode != movie_codec_sequence || std::isfinite(a.fps));
}

// -1 when no usable answer is queued, else the result the answer gives.
int take_answer() {
    PlatCodecAnswer a{};
    while (plat_codec_answer_take(&a)) {
        if (!a.accept)
            return 0;
        if (!answer_acceptable(a))
            continue; // passed over
        // Starting from the request's own values gives every field a legal value before the
        // answer's fields are laid over them.
        Values v = values_from_request();
        v.entry = entry_of(a.code);
        v.quality = a.quality;
        v.depth = a.depth != 0 ? a.depth : cw.request.codecs[v.entry].depths[0];
        v.temporal_quality = std::clamp(a.temporal_quality, 0, qt_quality_max);
        v.fps = std::clamp(a.fps, 1.0, 1000.0);
        v.key_frame_interval = a.key_frame_interval;
        write_back(v);
        return 1;
    }
    return -1;
}

// ---- Showing ------------------------------------------------------------------------------------

void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

// Gives an empty text for a missing control or item, so the handlers can parse the result without
// checking for null.
const char *field_text(Control *c) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    return item ? item->text : "";
}

void show_pair(Control *field, Control *label, int on) {
    for (Control *c : {field, label}) {
        ctl_show(c, on);
        ctl_enable(c, on);
    }
}

// Shows a stored quality as a whole percentage, rounded down, and as a slider position from 0 to
// 1. For AVI, 7500 gives "75 %" and 0.75. The temporal group can share this because it is shown in
// sequence mode alone, where quality_max() is 1023.
void show_percent(ItfValueGroup *g, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", (int)((long long)value * 100 / quality_max()));
    itf_value_group_set_label(g, text);
    itf_value_group_set_value(g, (double)value / quality_max(), CTL_NEVER);
}

// Brings the controls into line with cw.shown and the current codec. It also rewrites the text
// fields, so typed text that did not parse is replaced by the last value taken.
void show_all() {
    // Both notification switches are saved and put back, not simply set to 1, so a caller that
    // already had them off keeps them off.
    int kept = ctl_notify_enabled, kept_items = ctl_item_notify_enabled;
    ctl_notify_enabled = ctl_item_notify_enabled = 0;
    for (int i = 0; i < cw.request.codec_count && cw.list; ++i)
        ctl_select_item(cw.list, i, i == cw.shown.entry);
    if (cw.list)
        ctl_redraw_in_rect(cw.list->x, cw.list->y, cw.list->w, cw.list->h);
    const MovieCodecEntry &e = entry();
    itf_value_group_show(cw.quality, e.uses_quality);
    itf_value_group_enable(cw.quality, e.uses_quality);
    show_percent(cw.quality, cw.shown.quality);
    bool avi = cw.request.mode == movie_codec_avi;
    ctl_show(cw.depth, !avi);
    // A second depth of 0 means the codec has a single depth, so the button still shows the number
    // but offers no choice.
    ctl_enable(cw.depth, !avi && e.depths[1] != 0);
    set_text(cw.depth, std::to_string(cw.shown.depth).c_str());
    bool sequence = cw.request.mode == movie_codec_sequence;
    show_pair(cw.rate, cw.rate_label, sequence);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f", cw.shown.fps);
    set_text(cw.rate, rate);
    show_pair(cw.interval, cw.interval_label, sequence || avi);
    set_text(cw.interval, std::to_string(cw.shown.key_frame_interval).c_str());
    bool temporal = sequence && e.across_frames;
    itf_value_group_show(cw.temporal, temporal);
    itf_value_group_enable(cw.temporal, temporal);
    show_percent(cw.temporal, cw.shown.temporal_quality);
    ctl_notify_enabled = kept;
    ctl_item_notify_enabled = kept_items;
}

// An index outside the table is ignored, which stops the arrow keys at the first and last row. The
// depth survives the change if the new codec takes it: from raw at 32 to jpeg it becomes 24, and
// going back to raw it stays 24.
void select_entry(int i) {
    if (i < 0 || i >= cw.request.codec_count || i == cw.shown.entry)
        return;
    cw.shown.entry = i;
    if (!depth_allowed(entry(), cw.shown.depth))
        cw.shown.depth = entry().depths[0];
    show_all();
}

// The test picture fitted into the box (nearest pixel, proportions kept), grey around it and grey
// without a picture.
void build_preview() {
    int w = 0, h = 0;
    if (!cw.preview)
        return;
    itf_item_size(window_number, item_preview, &w, &h);
    if (w <= 0 || h <= 0)
        return;
    cw.preview_pixels.assign((std::size_t)w * (std::size_t)h, (std::uint32_t)grey_preview);
    const MovieCodecRequest &r = cw.request;
    if (r.pixels && r.width > 0 && r.height > 0) {
        // The smaller ratio makes the whole picture fit, and small pictures are enlarged too. A
        // 640 by 480 picture in a 160 by 160 box gives scale 0.25, a size of 160 by 120 and a top
        // margin of 20.
        double scale = std::min((double)w / r.width, (double)h / r.height);
        // A very long, thin picture could scale down to zero pixels in one direction; at least one
        // row and column is kept.
        int fw = std::max(1, (int)(r.width * scale)), fh = std::max(1, (int)(r.height * scale));
        int ox = (w - fw) / 2, oy = (h - fh) / 2;
        for (int y = 0; y < fh; ++y) {
            // Walks the target pixels and looks back into the source, so enlarging leaves no gaps.
            // With scale 0.25, target row 119 reads source row 476. The minimum keeps rounding
            // from reaching past the last row.
            int sy = std::min(r.height - 1, (int)(y / scale));
            for (int x = 0; x < fw; ++x) {
                int sx = std::min(r.width - 1, (int)(x / scale));
                cw.preview_pixels[(std::size_t)(oy + y) * (std::size_t)w + (std::size_t)(ox + x)] =
                    r.pixels[(std::size_t)sy * (std::size_t)r.width + (std::size_t)sx] & 0xFFFFFF;
            }
        }
    }
    ctl_set_image(cw.preview, cw.preview_pixels.data(), w, h, CTL_IMAGE_TRACK);
}

// ---- Reactions ----------------------------------------------------------------------------------

void finish(int state) { cw.state = state; }

void on_list(Control *list) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    select_entry(ctl_item_at_point(list, x, y));
}

// The slider position runs from 0 to 1 and is scaled to the mode's range. Only the percentage is
// refreshed, as no other control depends on the quality.
void on_quality(Control *slider) {
    cw.shown.quality = (int)(ctl_get_x(slider) * quality_max());
    show_percent(cw.quality, cw.shown.quality);
}

void on_temporal(Control *slider) {
    cw.shown.temporal_quality = (int)(ctl_get_x(slider) * qt_quality_max);
    show_percent(cw.temporal, cw.shown.temporal_quality);
}

void on_depth(Control *button) {
    if (!button)
        return;
    ctl_unpress(button);
    // The strings sit in a fixed array that outlives the popup call, so the pointers in texts stay
    // valid. Four places match the four depths an entry can hold.
    std::string names[4];
    const char *texts[4];
    int count = 0;
    for (int d : entry().depths) {
        if (d == 0)
            break;
        names[count] = std::to_string(d);
        texts[count] = names[count].c_str();
        ++count;
    }
    int current = 0;
    for (int i = 0; i < count; ++i)
        if (entry().depths[i] == cw.shown.depth)
            current = i;
    // The popup's rows follow the order of the entry's depths, so the chosen row indexes them
    // directly. A negative result leaves the depth alone.
    int chosen = ctl_popup_list(window_number, item_depth_popup, count, texts, nullptr, nullptr, current);
    if (chosen < 0)
        return;
    cw.shown.depth = entry().depths[chosen];
    show_all();
}

// A rate is taken when it parses; below 1 it is raised at OK.
void on_rate(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    double v = 0;
    if (str_to_double(text, &v) && std::isfinite(v) && v <= 1000)
        cw.shown.fps = v;
}

void on_interval(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    int v = 0;
    if (str_to_int(text, &v) && v >= 0)
        cw.shown.key_frame_interval = v;
}

void on_ok(Control *) { finish(1); }
void on_cancel(Control *) { finish(2); }

// Returns 1 for keys used up here. Up and Down change the codec even while a text field is being
// edited, because they are caught before ctl_text_key sees them.
int window_key(WindowRecord *, int key) {
    if (key == key_return) {
        finish(1);
        return 1;
    }
    if (key == KEY_ESCAPE) {
        finish(2);
        return 1;
    }
    if (key == KEY_UP || key == KEY_DOWN) {
        select_entry(cw.shown.entry + (key == KEY_DOWN ? 1 : -1));
        return 1;
    }
    return ctl_text_key(key);
}

void close_box(WindowRecord *) { finish(2); }
void close_for_reload(WindowRecord *) { finish(2); }
void cancel_for_quit() { finish(2); }

// ---- Building -----------------------------------------------------------------------------------

// A button without a message of its own gets an empty text that the window sets.
Control *button(int item, void (*action)(Control *), bool on_press = false) {
    return itf_dialog_button(window_number, item, action, on_press);
}

Control *label(int item) { return itf_dialog_label(window_number, item); }

Control *field(int item, void (*change)(Control *, int)) { return itf_dialog_field(window_number, item, 0, change); }

void build_list() {
    cw.list = itf_create_item_widget(window_number, item_list, CTL_LIST, nullptr);
    if (!cw.list)
        return;
    FontEntry *font = nullptr;
    itf_item_font(window_number, item_list, &font);
    tes_color c[6];
    itf_item_colours(window_number, item_list, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    ctl_set_colour(cw.list, c[1]);
    // Font line height plus 2, or 14 without a font. The value is kept because
    // movie_codec_window_row_point needs the same spacing to find a row.
    cw.row_height = (font ? font->line_height : 12) + 2;
    for (int i = 0; i < cw.request.codec_count; ++i)
        ctl_add_item_full(cw.list, msg_text(cw.request.codecs[i].name_message), 0, i * cw.row_height, cw.list->w,
                          cw.row_height, font, 0, 0, 1, 0, c[0], c[1], c[2], c[3], c[4], c[5], 1);
    ctl_on_change(cw.list, callback_plain(on_list));
    ctl_show(cw.list, 1);
}

void build_controls() {
    cw.title = label(0);
    build_list();
    cw.quality = itf_create_value_group(window_number, item_slider, item_caption, item_value, nullptr, 0, 1, 0,
                                        callback_plain(on_quality));
    cw.depth = button(item_depth, on_depth, true);
    cw.rate = field(item_rate, on_rate);
    cw.rate_label = label(item_rate_label);
    cw.interval = field(item_interval, on_interval);
    cw.interval_label = label(item_interval_label);
    cw.temporal = itf_create_value_group(window_number, item_temporal, item_temporal_caption, item_temporal_value,
                                         nullptr, 0, 1, 0, callback_plain(on_temporal));
    cw.preview = itf_create_item_widget(window_number, item_preview, CTL_LABEL, "");
    ctl_show(cw.preview, 1);
    // Must follow the creation of the preview control, since build_preview returns at once without
    // one.
    build_preview();
    cw.ok = button(item_ok, on_ok);
    cw.cancel = button(item_cancel, on_cancel);
}

// The controls are built before show_all fills them. open is set once the window exists, so after
// a failure window_close has nothing to undo.
int window_open() {
    if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, nullptr))
        return 0;
    cw.open = 1;
    itf_window_set_callback(window_number, window_key);
    win_activate(itf_window_handle(window_number));
    build_controls();
    show_all();
    return 1;
}

void window_close() {
    if (!cw.open)
        return;
    cw.open = 0;
    int erase = ctl_erase_enabled;
    // Erasing is switched off while the controls go and then restored to its earlier setting; the
    // whole window closes right after.
    ctl_erase_enabled = 0;
    itf_destroy_value_group(&cw.quality);
    itf_destroy_value_group(&cw.temporal);
    for (Control **c : {&cw.title, &cw.list, &cw.depth, &cw.rate, &cw.rate_label, &cw.interval, &cw.interval_label,
                        &cw.preview, &cw.ok, &cw.cancel})
        if (*c)
            ctl_destroy(*c);
    ctl_erase_enabled = erase;
    itf_window_close(window_number);
    // Cleared after the preview control is destroyed, since that control was given the address of
    // these pixels.
    cw.preview_pixels.clear();
}

// The modal loop: the menus restricted and the external-dialog flag raised while the window is up.
int run_window() {
    cw.state = 0;
    cw.shown = values_from_request();
    if (!window_open())
        return 0;
    // The earlier flag is kept and restored, so a dialog that had already raised it finds it still
    // raised afterwards.
    int kept_flag = ui_set_modal_flag(1);
    menu_modal_state();
    {
        // The block limits the cancel hook to the loop: it is gone before the window is closed.
        // While it stands, a quit request ends the loop as a cancel.
        ModalCancel cancel(cancel_for_quit);
        while (cw.open && cw.state == 0)
            modal_loop_turn();
    }
    // Read before window_close, so nothing that happens during the teardown can alter the user's
    // decision.
    int confirmed = cw.state == 1;
    window_close();
    ui_set_modal_flag(kept_flag);
    menu_update_all();
    if (confirmed)
        write_back(cw.shown);
    return confirmed;
}
} // namespace

// Copies at most capacity rows and returns how many were filled. The table has three depths a row;
// the fourth place is set to 0, so the list of depths is always ended.
int movie_codec_qt_entries(MovieCodecEntry *out, int capacity) {
    int n = std::min(capacity, qt_codec_rows);
    for (int i = 0; i < n; ++i) {
        const QtCodecRow &r = qt_codec_table[i];
        out[i] = MovieCodecEntry{r.code, r.name_message, r.uses_quality, {r.depths[0], r.depths[1], r.depths[2], 0},
                                 r.across_frames};
    }
    return n;
}

int movie_codec_avi_entries(MovieCodecEntry *out, int capacity) {
    int n = std::min(capacity, avi_codec_rows);
    for (int i = 0; i < n; ++i) {
        const AviCodecRow &r = avi_codec_table[i];
        out[i] = MovieCodecEntry{r.code, r.name_message, r.uses_quality, {r.depths[0], r.depths[1], 0, 0},
                                 r.across_frames};
    }
    return n;
}

int movie_codec_window_run(const MovieCodecRequest &request) {
    // A second call while the window is up gets 0, as it would overwrite the request in use. The
    // mode decides which settings pointer must be present; the other may be null.
    if (cw.open || request.codec_count <= 0 || !request.codecs ||
        (request.mode == movie_codec_avi ? !request.avi : !request.settings))
        return 0;
    cw.request = request;
    // Zero is a real answer here, a refusal, so only -1 leads on to the window.
    int answered = take_answer();
    if (answered >= 0)
        return answered;
    return run_window();
}

int movie_codec_window_run_qt(MovieCodecMode mode, MovieCodecSettings *settings) {
    MovieCodecEntry entries[max_entries];
    int n = movie_codec_qt_entries(entries, max_entries);
    QtPixMap *map = qt_frame_buffer_get();
    MovieCodecRequest r{mode, entries, n, qt_codec_default_row, nullptr, 0, 0, settings, nullptr};
    // build_preview steps through rows by width alone, so just 32-bit maps without row padding are
    // used: 320 pixels wide needs a stride of 1280. For other maps the box stays grey.
    if (map && map->base && map->pixel_size == 32 && map->stride == (map->right - map->left) * 4) {
        r.pixels = reinterpret_cast<const std::uint32_t *>(map->base);
        r.width = map->right - map->left;
        r.height = map->bottom - map->top;
    }
    return movie_codec_window_run(r);
}

int movie_codec_window_run_avi(AviCompressOptions *options) {
    // An array on the stack is enough, because the run returns only after the window has closed.
    MovieCodecEntry entries[max_entries];
    int n = movie_codec_avi_entries(entries, max_entries);
    MovieCodecRequest r{movie_codec_avi, entries, n, avi_codec_default_row, nullptr, 0, 0, nullptr, options};
    return movie_codec_window_run(r);
}

int movie_codec_window_is_open() { return cw.open; }
int movie_codec_window_selected() { return cw.open ? cw.shown.entry : -1; }

// Gives a point 20 pixels in from the list's left edge at mid-height of the row: row 2 with a
// height of 14 lies 35 below the list's top. On 0, x and y are not written.
int movie_codec_window_row_point(int row, int *x, int *y) {
    if (!cw.open || !cw.list || row < 0 || row >= cw.request.codec_count)
        return 0;
    PlatPoint p = plat_client_to_screen(itf_window_handle(window_number)->handle,
                                        {cw.list->x + 20, cw.list->y + row * cw.row_height + cw.row_height / 2});
    *x = p.x;
    *y = p.y;
    return 1;
}
