// Toggles, popup lists and list autoscroll (see toggles.h). State: the toggle table with its
// notify switch, the popup's state and the list-drag autoscroll's direction and clock.
#include "app/toggles.h"

#include <algorithm>
#include <climits>
#include <string>

#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/sysdialogs.h"
#include "app/window_table.h"
#include "core/errors.h"
#include "core/msg.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "preview/preview_window.h"
#include "render/render_dialog.h"

// Entries never move, so a slot keeps its address while others are freed or filled. A slot is in
// use exactly when its group is not -1, which makes -1 unusable as a real group number.
static ToggleEntry toggle_table[toggle_table_size];
// Read by toggle_handler, which reports nothing unless this is 1. toggle_set changes it while it
// works on the buttons, so that a change made by code can stay silent.
static int toggle_notify = 1;

struct Autoscroll {
    int direction = 0; // 0 none, 1 up, 2 down
    // The plat_clock_ms time at which the direction last changed or the last row was scrolled.
    long long since = 0;
};

// There is one popup at a time. The callbacks and ctl_popup_list share this record, and a non-null
// list is what keeps the modal loop of ctl_popup_list running.
static struct {
    Control *list = nullptr;
    int chosen = -1;
    int count = 0;
    int rows = 0;
    int row_height = 1;
    Autoscroll scroll;
} popup;

// Kept apart from popup.scroll, so a drag over a list and an open popup do not disturb each
// other's clock.
static Autoscroll list_drag;

// Popup autoscroll: the margin from an edge and the time the pointer stays there per row.
constexpr int popup_scroll_margin = 13;
constexpr int popup_scroll_ms = 125;
constexpr int drag_scroll_margin = 7;
constexpr int drag_scroll_ms = 126;
constexpr int separator_colour = 0x505050;

// ---- Toggles --------------------------------------------------------------------------------------

void toggles_clear() {
    // This only empties the entries. Unlike toggle_delete it does not destroy the controls they
    // point to.
    for (ToggleEntry &t : toggle_table)
        t = ToggleEntry{};
    toggle_notify = 1;
}

// A null control finds nothing; without that test it would match the first entry that has no label
// or no button.
static ToggleEntry *entry_of_control(const Control *c) {
    for (ToggleEntry &t : toggle_table)
        if (t.group != -1 && c && (t.label == c || t.button == c))
            return &t;
    return nullptr;
}

// Value -1 stands for the whole group, so it cannot address a single toggle. The walk goes slot by
// slot, which lets f reset the entry it is given, as toggle_delete does.
template <typename F> static void for_matching(int group, int value, F f) {
    for (ToggleEntry &t : toggle_table)
        if (t.group != -1 && t.group == group && (value == -1 || t.value == value))
            f(t);
}

// The button's change callback and the label's press callback.
static void toggle_handler(Control *c) {
    // Both conditions mute the callbacks: toggle_set with a notify other than 1, and a nonzero
    // dialog_update_guard.
    if (toggle_notify != 1 || dialog_update_guard)
        return;
    ToggleEntry *t = entry_of_control(c);
    if (!t)
        return;
    if (c == t->button) {
        t->callback(t->value, ctl_is_pressed(c) ? 1 : 0);
        return;
    }
    ctl_release(c); // labels do not stay pressed
    // The entry is looked up again after the release, so a slot that was emptied in the meantime
    // is not used.
    t = entry_of_control(c);
    if (!t || !t->button)
        return;
    if (ctl_is_pressed(t->button)) {
        if (t->exclusive)
            return;
        // Switching off through the label reports the 0 right here. The press in the other branch
        // makes no report of its own and leaves that to the button's change callback, which comes
        // back into this handler with the button.
        ctl_release(t->button);
        t->callback(t->value, 0);
    } else {
        ctl_press(t->button);
    }
}

// The group and value are not checked for duplicates. A second toggle with the same pair takes
// another slot: toggle_find then returns the earlier slot, while toggle_set, toggle_show and
// toggle_delete act on both.
void toggle_create(int group, int value, int window, int label_item, int button_item, int label_message,
                   const ToggleCallback &callback) {
    ToggleEntry *t = nullptr;
    for (ToggleEntry &e : toggle_table)
        if (e.group == -1) {
            t = &e;
            break;
        }
    // The return matters even after the fatal error, since the code below writes through t.
    if (!t) {
        fatal_error("MAX_TOGGLES too small");
        return;
    }
    *t = ToggleEntry{};
    // A group other than -1 claims the slot. The callback is also stored before the controls are
    // wired to toggle_handler, which calls it through the entry.
    t->group = group;
    t->value = value;
    t->callback = callback;
    if (label_item >= 0) {
        const char *text = label_message >= 0 ? msg_text(label_message) : "";
        t->label = itf_create_item_widget(window, label_item, CTL_LABEL, text);
        if (t->label) {
            ctl_set_text_over_image(t->label, 1);
            ctl_on_press(t->label, callback_plain(toggle_handler));
            ctl_show(t->label, 1);
        }
    }
    if (button_item >= 0) {
        t->button = itf_create_item_widget(window, button_item, CTL_CHECK_BUTTON, "");
        if (t->button) {
            ctl_set_text_over_image(t->button, 1);
            ctl_on_change(t->button, callback_plain(toggle_handler));
            ctl_show(t->button, 1);
        }
    }
}

// Partners are added in both directions, so three toggles with buttons give six calls. Call this
// after the group's toggles exist, because one created later is neither marked exclusive nor given
// partners.
void toggle_link_group(int group) {
    for_matching(group, -1, [&](ToggleEntry &a) {
        a.exclusive = 1;
        for_matching(group, -1, [&](ToggleEntry &b) {
            if (&a != &b && a.button && b.button)
                ctl_add_radio_partner(a.button, b.button);
        });
    });
}

void toggle_delete(int group, int value) {
    for_matching(group, value, [](ToggleEntry &t) {
        ctl_destroy(t.label);
        ctl_destroy(t.button);
        // Resetting sets the group to -1, which hands the slot back to toggle_create, and drops
        // the pointers to the destroyed controls.
        t = ToggleEntry{};
    });
}

void toggle_set(int group, int value, int on, int notify) {
    // Set before any button is touched, because a press can lead into toggle_handler, which looks
    // at this switch.
    toggle_notify = notify;
    for_matching(group, value, [&](ToggleEntry &t) {
        if (!t.button)
            return;
        if (!on)
            ctl_release(t.button);
        else if (ctl_is_pressed(t.button)) {
            // A button that is already down does not change, so the report that notify 1 promises
            // is made directly.
            if (notify == 1)
                t.callback(t.value, 1);
        } else {
            ctl_press(t.button);
        }
    });
    toggle_notify = 1;
}

// Value -1 is no wildcard here; it is compared like any other value. The pointer leads into the
// table and shows a free or reused entry once the toggle is deleted.
const ToggleEntry *toggle_find(int group, int value) {
    for (const ToggleEntry &t : toggle_table)
        if (t.group != -1 && t.group == group && t.value == value)
            return &t;
    return nullptr;
}

// An unknown toggle and one without a button both count as off.
int toggle_is_on(int group, int value) {
    const ToggleEntry *t = toggle_find(group, value);
    return t && t->button && ctl_is_pressed(t->button) ? 1 : 0;
}

void toggle_enable(int group, int value, int on) {
    for_matching(group, value, [&](ToggleEntry &t) {
        ctl_enable(t.label, on);
        ctl_enable(t.button, on);
    });
}

void toggle_show(int group, int value, int on) {
    for_matching(group, value, [&](ToggleEntry &t) {
        ctl_show(t.label, on);
        ctl_show(t.button, on);
    });
}

void toggle_set_text_over_image(int group, int value, int on) {
    for_matching(group, value, [&](ToggleEntry &t) { ctl_set_text_over_image(t.label, on); });
}

// ---- Popup list -----------------------------------------------------------------------------------

static bool is_separator(const char *text) { return !text || !text[0] || is_null_word(text); }

// The separators' lines, drawn after the list's own drawing.
static void popup_draw_separators(Control *list) {
    ControlItem *item = list->first_item;
    for (int i = 0; item; ++i, item = item->next) {
        // popup_fill adds separators as disabled items with empty text. A disabled entry that has
        // text is therefore not mistaken for one.
        if ((item->flags & CTL_ITEM_ENABLED) || item->text[0] != '\0')
            continue;
        // The middle of the row on screen: with list->y 0, item->y 36, a scroll of 24 and a height
        // of 12 the line is drawn at 18.
        int y = list->y + item->y - list->scroll + item->h / 2;
        if (y < list->y || y >= list->y + list->h)
            continue;
        gr_set_color(tes_color(separator_colour));
        gr_move_to(list->x + 2, y);
        gr_line_to(list->x + list->w - 2, y);
    }
}

// Scrolls by one row while the pointer stays near an edge: a new direction only starts the clock,
// the same one held for longer than the delay scrolls and starts over. The hooks, when given, run
// around the scroll.
static void autoscroll_step(Autoscroll &state, Control *list, Control *bar, int y, int first, int count,
                            int rows, int margin, int delay, int notify, const DrawHooks *hooks) {
    int direction = 0;
    // A direction counts only while rows remain beyond that edge, which keeps the target row below
    // in range. For a list at y 100 with height 120 and margin 13, up applies below 113 and down
    // above 207.
    if (y < list->y + margin && first > 0)
        direction = 1;
    else if (y > list->y + list->h - margin && first + rows < count)
        direction = 2;
    long long now = plat_clock_ms();
    if (direction != state.direction) {
        state.direction = direction;
        state.since = now;
        return;
    }
    // The delay must be exceeded, not just reached: with 125 ms the row moves at 126 ms at the
    // earliest.
    if (!direction || now - state.since <= delay)
        return;
    state.since = now;
    int target = direction == 1 ? first - 1 : first + 1;
    if (hooks && hooks->before)
        hooks->before();
    if (notify)
        ctl_scroll_to_with_bar(list, bar, target, notify);
    else
        ctl_scroll_to(list, target);
    if (hooks && hooks->after)
        hooks->after();
}

// The list's change callback, after each item hit while the button is held.
static void popup_autoscroll(Control *list) {
    int y = 0;
    ctl_mouse_position(nullptr, &y);
    autoscroll_step(popup.scroll, list, nullptr, y, ctl_first_visible(list), popup.count, popup.rows,
                    popup_scroll_margin, popup_scroll_ms, 0, &preview_draw_hooks);
    // Read after the possible scroll, so the choice belongs to the rows as they now stand.
    popup.chosen = ctl_get_selected_index(list);
}

// The capture callback, given the control under the pointer. Anything but the popup's list
// discards the choice. Clearing popup.list ends the loop in ctl_popup_list, which then closes the
// window and returns popup.chosen.
static void popup_end(Control *under) {
    if (!popup.list)
        return;
    ctl_set_capture(PointerCallback{});
    if (under != popup.list)
        popup.chosen = -1;
    // The flag is 0 only for the destroy, and the caller's value is put back afterwards.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    ctl_destroy(popup.list);
    ctl_erase_enabled = erase;
    popup.list = nullptr;
}

struct PopupLayout {
    int image_width = 0, text_width = 0, row_height = 0, height = 0, rows = 0;
};

static PopupLayout popup_measure(const FontEntry *font, int count, const char *const *texts,
                                 SubImage *const *images, int current) {
    PopupLayout l;
    l.row_height = font ? font->line_height : 12;
    for (int i = 0; i < count; ++i) {
        // With a current entry, texts are measured with the mark in front, so the column has room
        // for it.
        std::string text =
            current >= 0 ? std::string(" x ") + (texts[i] ? texts[i] : "") : (texts[i] ? texts[i] : "");
        l.text_width = std::max(l.text_width, gr_text_width(text.c_str(), font) + 3);
        int w = 0, h = 0;
        if (images && images[i] && simage_get_size(images[i], &w, &h)) {
            l.image_width = std::max(l.image_width, w);
            l.row_height = std::max(l.row_height, h);
        }
    }
    // At least 1, because the height is divided by it below.
    l.row_height = std::max(l.row_height, 1);
    int limit = screen_height_class() - 60;
    // The height is cut to whole rows: 60 rows of 12 need 720, and with a limit of 700 that gives
    // 700 / 12 = 58 rows and a height of 696.
    l.height = std::min(count * l.row_height, limit) / l.row_height * l.row_height;
    l.rows = l.height / l.row_height;
    return l;
}

static PlatPoint popup_position_at(PlatPoint p, int width, int height) {
    p.x += 2;
    p.y += 2;
    // Flips to the pointer's left when the right side is too narrow. On a screen 1024 wide, a
    // pointer at 1000 and a width of 200 give 1002, then 792. The minimum of 30 is applied last
    // and wins over the flip.
    if (p.x + width > screen_width_class() - 10)
        p.x -= width + 10;
    if (p.y + height + 12 > screen_height_class())
        p.y -= height + 10;
    p.x = std::max(p.x, 30);
    p.y = std::max(p.y, 30);
    return p;
}

static PlatPoint popup_position(int width, int height) { return popup_position_at(plat_pointer(), width, height); }

// The rows shown first: the current entry is kept in the middle of a long list.
static int popup_first_row(const PopupLayout &l, int count, int current) {
    // With 20 rows and 50 entries, entry 25 gives first row 15, while entry 45 gives 35, clamped
    // to 30 so that the last page is full. A current of -1 gives 0.
    return current >= l.rows ? std::clamp(current - l.rows / 2, 0, count - l.rows) : 0;
}


// Every entry becomes an item, separators too, so the index of a list item equals the caller's
// index.
static void popup_fill(Control *list, const PopupLayout &l, int count, const char *const *texts,
                       const int *enabled, int current, const FontEntry *font, int alignment,
                       const tes_color *c) {
    for (int i = 0; i < count; ++i) {
        bool separator = is_separator(texts[i]);
        std::string text;
        if (!separator)
            text = (current < 0 ? "" : i == current ? " x " : "    ") + std::string(texts[i]);
        int on = !separator && (!enabled || enabled[i]);
        ctl_add_item_full(list, text.c_str(), 0, i * l.row_height, l.text_width, l.row_height, font, 0,
                          alignment, on, 0, c[0], c[1], c[2], c[3], c[4], c[5], 0);
    }
}

static void popup_draw_images(WindowRecord *record, const PopupLayout &l, int count, SubImage *const *images,
                              int first) {
    if (!images || !l.image_width)
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(record);
    for (int row = 0; row < l.rows && first + row < count; ++row)
        if (images[first + row])
            simage_draw(images[first + row], 0, row * l.row_height);
    win_set_current(previous);
}

int ctl_popup_list(int window, int item, int count, const char *const *texts, SubImage *const *images,
                   const int *enabled, int current) {
    tes_color c[6];
    FontEntry *font = nullptr;
    int alignment = 0;
    // These checks come before the window is opened, so this return has nothing to undo.
    if (!itf_item_colours(window, item, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]) ||
        !itf_item_font(window, item, &font) || !itf_item_alignment(window, item, &alignment) || count <= 0 ||
        !texts)
        return -1;
    PopupLayout l = popup_measure(font, count, texts, images, current);
    int width = l.image_width + l.text_width;
    PlatPoint at = popup_position(width, l.height);
    WindowRecord *record = win_open(popup_window_id, at.x, at.y, width, l.height, 3, "", 0, 1, nullptr,
                                    nullptr, nullptr, nullptr, nullptr);
    if (!record)
        return -1;
    // The list takes the pointer in its own window's coordinates.
    win_activate(record);
    Control *list = ctl_create(CTL_LIST, record, l.image_width, 0, l.text_width, l.height);
    if (!list) {
        win_close(record);
        return -1;
    }
    popup = {};
    popup.list = list;
    popup.count = count;
    popup.rows = l.rows;
    popup.row_height = l.row_height;
    popup_fill(list, l, count, texts, enabled, current, font, alignment, c);
    int first = popup_first_row(l, count, current);
    if (first)
        ctl_scroll_to(list, first);
    ctl_on_draw_after(list, callback_plain(popup_draw_separators));
    ctl_enable(list, 1);
    ctl_show(list, 1);
    popup_draw_images(record, l, count, images, first);
    ctl_on_change(list, callback_plain(popup_autoscroll));
    ctl_set_capture(callback_plain(popup_end));
    ctl_keep_tracking();
    ctl_set_hover(list);
    ctl_set_tracking(1);
    // Reset again after the scroll, hover and tracking calls, so only a choice made from here on
    // counts.
    popup.chosen = -1;
    // The reference lets the loop also end when the list is destroyed by something other than
    // popup_end.
    ControlRef ref = ctl_ref(list);
    while (popup.list && ctl_ref_alive(ref))
        modal_loop_turn();
    win_close(record);
    return popup.chosen;
}

int ctl_popup_row_point(int window, int item, int count, const char *const *texts, int current, int row,
                        PlatPoint pointer, int *x, int *y, SubImage *const *images) {
    FontEntry *font = nullptr;
    if (!itf_item_font(window, item, &font) || count <= 0 || !texts || row < 0 || row >= count)
        return 0;
    PopupLayout l = popup_measure(font, count, texts, images, current);
    // Uses the same measuring, first row and placement as ctl_popup_list, so both must change
    // together. With first row 15 and height 12, entry 25 is the eleventh shown, and its middle
    // lies 126 below the popup's top.
    int shown = row - popup_first_row(l, count, current);
    if (shown < 0 || shown >= l.rows)
        return 0;
    PlatPoint at = popup_position_at(pointer, l.image_width + l.text_width, l.height);
    *x = at.x + l.image_width + 5;
    *y = at.y + shown * l.row_height + l.row_height / 2;
    return 1;
}

// ---- List-drag autoscroll ---------------------------------------------------------------------------

void ctl_list_autoscroll(Control *list, Control *bar, int pointer_y, int first_visible, int count) {
    if (!list)
        return;
    int page = 0, items = 0;
    ctl_list_page_info(list, &items, &page);
    // Each call makes at most one step, and list_drag carries the time to the next. The caller has
    // to keep calling while the pointer rests near the edge.
    autoscroll_step(list_drag, list, bar, pointer_y, first_visible, count, page, drag_scroll_margin,
                    drag_scroll_ms, CTL_ALWAYS, nullptr);
}

// Without this, a new drag near the same edge could scroll at once on the old drag's time.
void ctl_list_drag_reset() { list_drag = Autoscroll{}; }

// ---- Two numbers ------------------------------------------------------------------------------------

// The next run of digits from *p: 1 with the value, 0 at the end, -1 when it does not fit an int.
static int next_number(const char *&p, int *value) {
    // Everything but digits is skipped, a minus sign included, so "-5" reads as 5.
    while (*p && (*p < '0' || *p > '9'))
        ++p;
    if (!*p)
        return 0;
    long long v = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Capping v keeps a very long run of digits from overflowing the long long, while the loop
        // still moves past the whole run.
        if (v > INT_MAX) {
            overflow = true;
            v = INT_MAX;
        }
    }
    *value = (int)v;
    return overflow ? -1 : 1;
}

int parse_two_ints(const char *text, int *first, int *second) {
    if (!text)
        return 0;
    const char *p = text;
    int a = 0, b = 0;
    // "640x480" gives 640 and 480. The caller's variables are written only after both numbers were
    // read, so a failure leaves them as they were.
    if (next_number(p, &a) != 1 || next_number(p, &b) != 1)
        return 0;
    if (first)
        *first = a;
    if (second)
        *second = b;
    return 1;
}
