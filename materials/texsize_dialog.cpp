// The texture size dialog (see texsize_dialog.h). State: one record at the top.
#include "materials/texsize_dialog.h"

#include <cmath>

#include "app/controls.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/text_edit.h"
#include "app/toggles.h"
#include "core/msg.h"
#include "core/units.h"
#include "materials/texmap.h"
#include "preview/preview_keys.h"

namespace {

constexpr int window_number = 11;
constexpr int group_aspect = 9000, group_fit = 8000;
constexpr int item_caption = 0, item_first_label = 1, label_count = 6;
constexpr int item_aspect_button = 10, item_aspect_label = 11;
constexpr int item_fit_button = 20, item_fit_label = 21, item_typed_button = 30, item_typed_label = 31;
constexpr int item_width = 100, item_height = 101, item_gap_u = 102, item_gap_v = 103;
constexpr int item_cancel = 70, item_ok = 71;
constexpr int message_caption = 1080; // "%s: %d x %d pixels"
constexpr int message_keep_aspect = 1087, message_fit = 1089, message_typed = 1090;
constexpr int key_return = 13, key_escape = 27;
constexpr int field_limit = 16;

// The values being edited are not held here: edits go straight into texmap_pending, and this
// record keeps only the controls, the ratio and two flags. The way through is open, build, fill,
// edit callbacks, then OK, which closes and applies, or cancel, which closes without applying.
struct {
    bool open = false;
    bool filling = false; // the dialog writes its own controls: no edits
    // Replaced only by recompute_ratio, so while the aspect is kept, it stays fixed as the sizes
    // change.
    double ratio = 1.0;   // size U / size V
    Control *caption = nullptr;
    Control *labels[label_count] = {};
    Control *fields[4] = {}; // width, height, gap U, gap V
    Control *ok = nullptr, *cancel = nullptr;
} sd;

// The index k must be 0 to 3, in the same order as sd.fields; the reference lets callers both read
// and write the pending record.
double &pending_value(int k) {
    TexmapPending &p = texmap_pending;
    double *values[4] = {&p.size_u, &p.size_v, &p.gap_u, &p.gap_v};
    return *values[k];
}

int field_number(Control *c) {
    for (int k = 0; k < 4; ++k)
        if (sd.fields[k] == c)
            return k;
    return -1;
}

// The pointer leads into the control's own item, not to a copy, so use it before the text changes
// or the control is destroyed.
const char *field_text(Control *c) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    return item ? item->text : "";
}

void show_value(int k) {
    if (sd.fields[k])
        ctl_set_item_text(sd.fields[k], 0, length_to_text(pending_value(k)), CTL_NEVER);
}

// Sizes 40 by 20 give 2. With a height of 0 or below, or a quotient that is not finite, the former
// ratio stays, so the division in on_field never uses a bad one.
void recompute_ratio() {
    const TexmapPending &p = texmap_pending;
    if (p.size_v > 0 && std::isfinite(p.size_u / p.size_v))
        sd.ratio = p.size_u / p.size_v;
}

// A length typed in the display unit; text that does not convert, or a length that is not above
// 0 or not finite, leaves the value (the field is rewritten when the edit ends).
bool typed_length(Control *c, double *cm) {
    double v = 0;
    // The target is written only after all the checks pass, so a half-typed number leaves it as it
    // was.
    if (!length_from_text(field_text(c), &v) || !std::isfinite(v) || v <= 0)
        return false;
    *cm = v;
    return true;
}

// Runs on edits of all four fields and stores a valid length at once. With the aspect kept and a
// ratio of 2, a typed width of 30 sets the height to 15, and a typed height of 30 sets the width
// to 60.
void on_field(Control *c, int) {
    if (sd.filling)
        return;
    int k = field_number(c);
    double v = 0;
    if (k < 0 || !typed_length(c, &v))
        return;
    TexmapPending &p = texmap_pending;
    pending_value(k) = v;
    // The gaps have no partner, so they end here.
    if (k > 1)
        return;
    if (!p.keep_aspect) {
        recompute_ratio();
        return;
    }
    // Rewriting the partner must not count as an edit of it, or it would in turn rewrite the field
    // being typed in.
    sd.filling = true;
    if (k == 0) {
        p.size_v = p.size_u / sd.ratio;
        show_value(1);
    } else {
        p.size_u = p.size_v * sd.ratio;
        show_value(0);
    }
    sd.filling = false;
}

// At the end of an edit both fields of the pair show their values again.
void on_field_end(Control *c, int) {
    int k = field_number(c);
    if (k < 0)
        return;
    // Field 3 gives first = 2, so both gaps are rewritten; text that was refused is replaced by
    // the last accepted value.
    int first = k < 2 ? 0 : 2;
    sd.filling = true;
    show_value(first);
    show_value(first + 1);
    sd.filling = false;
}

void enable_fields(bool on) {
    for (Control *c : sd.fields)
        ctl_enable(c, on);
}

void on_aspect(int, int on) {
    if (sd.filling)
        return;
    texmap_pending.keep_aspect = on ? 1 : 0;
    // Switching on locks the proportions of the sizes as they are now, not those from when the
    // dialog opened.
    if (on)
        recompute_ratio();
}

// Shared by both entries of the group: value 0 fits, value 1 uses the typed sizes. The entry being
// switched off is ignored, so one change is handled once.
void on_fit(int value, int on) {
    if (sd.filling || !on)
        return;
    if (value == 0) {
        texmap_pending.fit = 1;
        enable_fields(false);
        return;
    }
    texmap_pending.fit = 0;
    enable_fields(true);
    if (ControlItem *item = sd.fields[0] ? ctl_item_by_index(sd.fields[0], 0) : nullptr) {
        // The width opens for editing with its text selected, so typing replaces it.
        ctl_text_begin_edit(sd.fields[0], item, 0);
        ctl_text_select_all();
    }
}

void on_ok(Control *c) {
    if (c)
        texsize_dialog_ok();
}
void on_cancel(Control *c) {
    if (c)
        texsize_dialog_cancel();
}

int on_key(WindowRecord *, int key) {
    if (key == key_return) {
        texsize_dialog_ok();
        return 1;
    }
    if (key == key_escape) {
        texsize_dialog_cancel();
        return 1;
    }
    // Keys the dialog does not use go on to the shared key sequences, whose answer is returned.
    return key_sequence_hook(key);
}

void on_close_box(WindowRecord *) { texsize_dialog_cancel(); }

void show_caption() {
    const TexmapPending &p = texmap_pending;
    if (sd.caption)
        ctl_set_item_text(sd.caption, 0, msg_format(message_caption, p.name, p.pixel_width, p.pixel_height),
                          CTL_NEVER);
}

void build_controls() {
    sd.caption = itf_dialog_label(window_number, item_caption, "");
    for (int i = 0; i < label_count; ++i)
        sd.labels[i] = itf_dialog_label(window_number, item_first_label + i);
    // This order must match pending_value, since a field's index selects its value.
    const int field_items[4] = {item_width, item_height, item_gap_u, item_gap_v};
    for (int k = 0; k < 4; ++k)
        sd.fields[k] = itf_dialog_field(window_number, field_items[k], field_limit, on_field, on_field_end);
    toggle_create(group_aspect, 0, window_number, item_aspect_label, item_aspect_button, message_keep_aspect,
                  callback_plain(on_aspect));
    toggle_create(group_fit, 0, window_number, item_fit_label, item_fit_button, message_fit,
                  callback_plain(on_fit));
    toggle_create(group_fit, 1, window_number, item_typed_label, item_typed_button, message_typed,
                  callback_plain(on_fit));
    toggle_link_group(group_fit);
    sd.cancel = itf_dialog_button(window_number, item_cancel, on_cancel);
    sd.ok = itf_dialog_button(window_number, item_ok, on_ok);
}

} // namespace

// Copies the pending record into the controls, muted throughout so that setting toggles and texts
// does not write back into it. The fields are enabled only when fit is off.
void texsize_dialog_fill() {
    const TexmapPending &p = texmap_pending;
    sd.filling = true;
    toggle_set(group_aspect, 0, p.keep_aspect, 0);
    recompute_ratio();
    for (int k = 0; k < 4; ++k)
        show_value(k);
    toggle_set(group_fit, p.fit ? 0 : 1, 1, 0);
    enable_fields(!p.fit);
    show_caption();
    sd.filling = false;
}

void texsize_dialog_open() {
    if (sd.open || itf_window_handle(window_number))
        return;
    if (!itf_window_open(window_number, itf_window_draw_callback, nullptr, on_close_box, nullptr, nullptr,
                         itf_window_moved_callback, nullptr))
        return;
    itf_window_set_callback(window_number, on_key);
    build_controls();
    texsize_dialog_fill();
    menu_enable_all(0);
    // Set last, so a window that failed to open leaves the dialog closed and a later call can try
    // again.
    sd.open = true;
}

void texsize_dialog_close() {
    if (!sd.open)
        return;
    // Cleared before anything is torn down, so a nested call to close or OK returns at once.
    sd.open = false;
    // The edit ends while the fields still exist, because its end callback may rewrite them.
    ctl_text_end_edit();
    toggle_delete(group_aspect, -1);
    toggle_delete(group_fit, -1);
    ctl_destroy(sd.caption);
    for (Control *&c : sd.labels)
        ctl_destroy(c);
    for (Control *&c : sd.fields)
        ctl_destroy(c);
    ctl_destroy(sd.ok);
    ctl_destroy(sd.cancel);
    // Cleared pointers keep later calls from reaching destroyed controls and make
    // texsize_dialog_control return null while closed.
    sd.caption = sd.ok = sd.cancel = nullptr;
    for (Control *&c : sd.labels)
        c = nullptr;
    for (Control *&c : sd.fields)
        c = nullptr;
    itf_window_close(window_number);
    menu_update_all();
}

int texsize_dialog_is_open() { return sd.open ? 1 : 0; }

void texsize_dialog_ok() {
    if (!sd.open)
        return;
    // Closing first loses no input, as the values live in texmap_pending and not in the controls.
    texsize_dialog_close();
    texmap_apply_size();
}

void texsize_dialog_cancel() { texsize_dialog_close(); }

Control *texsize_dialog_control(int item) {
    switch (item) {
    case item_width:
        return sd.fields[0];
    case item_height:
        return sd.fields[1];
    case item_gap_u:
        return sd.fields[2];
    case item_gap_v:
        return sd.fields[3];
    case item_ok:
        return sd.ok;
    case item_cancel:
        return sd.cancel;
    case item_caption:
        return sd.caption;
    default:
        return nullptr;
    }
}
