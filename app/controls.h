// The control library: every button, check button, slider, pad, list, text field and label of
// the interface windows is a Control record drawn by the program into its window's port and
// driven by the event turn (event_turn.h). This module creates and destroys controls, keeps the
// one list of live controls of all windows (newest first), carries their state bits, values and
// images, tracks presses and drags, and calls the client through its nine callbacks.
// State (controls.cpp): the live list, the record and list-node pools, the pressed control, the
// three switches, the erase and cross colours, the drag's snapping decision and the scratch
// buffers. Drawing, items and text editing are modules of their own (control_draw.h,
// control_items.h, text_edit.h), included here because users of controls need them all. Called
// by the interface windows' builders, the standard windows and every panel; main thread only.
#pragma once

#include <cstdint>

#include "app/callback.h"
#include "app/control_draw.h"
#include "app/control_items.h"
#include "app/text_edit.h"
#include "core/color.h"

struct WindowRecord;
struct Control;
struct ControlListNode; // a node of a circular list of controls

using ControlCallback = CallbackPair<Control *>;
using ControlIndexCallback = CallbackPair<Control *, int>;

// ---- Kinds, classes and state bits ----------------------------------------------------------------

constexpr int CTL_CHECK_BUTTON = 1;
constexpr int CTL_PUSH_BUTTON = 4;
constexpr int CTL_VERTICAL_SLIDER = 10;
constexpr int CTL_HORIZONTAL_SLIDER = 11;
constexpr int CTL_SQUARE_PAD = 20;
constexpr int CTL_CIRCULAR_PAD = 21;
constexpr int CTL_LIST = 31; // a text field is a list whose item is editable
constexpr int CTL_LABEL = 40;

constexpr int CTL_CLASS_BUTTON = 1;
constexpr int CTL_CLASS_VALUES = 2;
constexpr int CTL_CLASS_SLIDER = 4;
constexpr int CTL_CLASS_PAD = 8; // pads with the cross marker
constexpr int CTL_CLASS_LIST = 16;
constexpr int CTL_CLASS_LABEL = 32;

constexpr std::int32_t CTL_ENABLED = 0x01;
constexpr std::int32_t CTL_SHOWN = 0x02;
constexpr std::int32_t CTL_PRESSED = 0x04;
constexpr std::int32_t CTL_RADIO = 0x10;
constexpr std::int32_t CTL_THUMB = 0x20;
constexpr std::int32_t CTL_RELEASE_ON_UP = 0x40;
constexpr std::int32_t CTL_TEXT_OVER_IMAGE = 0x100;
constexpr std::int32_t CTL_SNAP_AT_EDGE = 0x200;
constexpr std::int32_t CTL_SNAP_ALWAYS = 0x400;

// Images: 1 fill (buttons: pressed look), 2 track or background (buttons: normal look), 3 thumb.
constexpr int CTL_IMAGE_FILL = 1;
constexpr int CTL_IMAGE_TRACK = 2;
constexpr int CTL_IMAGE_THUMB = 3;

// Notify modes of the value and text setters; redraw modes of ctl_set_values use the same numbers.
constexpr int CTL_WHEN_CHANGED = 1;
constexpr int CTL_ALWAYS = 2;
constexpr int CTL_NEVER = 3;

// ---- Records ---------------------------------------------------------------------------------------

struct ControlImage {
    std::uint32_t *pixels;                 // 0x00RRGGBB, top-down rows; the client's
    std::int32_t grey;                     // -1 none
    std::int32_t tint;                     // -1 none
    std::int32_t key;                      // left unchanged by grey and tint
    std::int32_t replace_from, replace_to; // -1 none
    std::int32_t transparent;              // thumb image only
    std::int32_t width, height;
};

struct ControlAxis {
    double minimum, maximum, value;
    std::int32_t thumb;      // pixels, from the left (X) or from the bottom (Y)
    std::int32_t steps;      // -1 none
    std::int32_t marker;     // last marker position of pads, -1 none
    std::int32_t margin;     // pixels before the track
    std::int32_t thumb_size; // pixels along the axis
    std::int32_t spare;
};

// A circular, doubly linked list of controls (the live list, a control's radio partners).
struct ControlList {
    ControlListNode *first = nullptr;
};

struct Control {
    std::int32_t kind;
    std::int32_t klass;      // class bits
    std::int32_t x, y, w, h; // window client coordinates; edges belong to the control
    std::int32_t scroll;     // lists: y of the first visible item minus y of the first item
    std::int32_t state;
    // Our use of the spare word: a serial number, new for every creation and 0 once destroyed,
    // so that a pointer kept across a callback can tell its control from a record reused since.
    std::int32_t serial;
    WindowRecord *window;
    tes_color fill;     // none (transparent) at creation
    tes_color frame[6]; // top-left colours 1..3 outer to inner, bottom-right 6..4
    std::int32_t has_frame;
    ControlImage images[3];
    ControlAxis axis_x, axis_y;
    ControlItem *first_item, *last_item, *selected_item, *first_visible_item;
    std::int32_t selected_index; // -1 none
    ControlList partners;
    ControlCallback on_change;
    ControlIndexCallback on_item_change;
    ControlIndexCallback on_edit_end; // no setter besides ctl_on_edit_end: clients store it
    ControlCallback on_double_click;
    ControlCallback on_up;
    ControlCallback on_press;
    ControlCallback on_action;
    ControlCallback on_draw_before;
    ControlCallback on_draw_after;
    ControlListNode *live_node; // its node in the live list
};

// A control pointer kept across a call out, with the serial it had.
struct ControlRef {
    Control *control;
    std::int32_t serial;
};
ControlRef ctl_ref(Control *control);
bool ctl_ref_alive(const ControlRef &ref); // false for null and for a control destroyed since

// ---- Library state ---------------------------------------------------------------------------------

extern int ctl_notify_enabled;      // the change-notification switch (change, double click)
extern int ctl_item_notify_enabled; // the item-change notification switch
extern int ctl_erase_enabled;       // the erasing switch, cleared while a whole window goes

// ---- Creation and lifetime -------------------------------------------------------------------------

void ctl_library_init();
Control *ctl_create(int kind, WindowRecord *window, int x, int y, int w, int h);
void ctl_destroy(Control *&control);
void ctl_destroy_list(ControlList &list);
void ctl_set_default_colour(const tes_color &colour);
const tes_color &ctl_default_colour();
void ctl_set_cross_colour(std::uint32_t colour);
std::uint32_t ctl_cross_colour();
// The live controls, newest first: the first, then each next until null.
Control *ctl_first_live();
Control *ctl_next_live(const Control *control);
int ctl_live_count();

// ---- State -----------------------------------------------------------------------------------------

void ctl_enable(Control *control, int on);
void ctl_show(Control *control, int on);
int ctl_is_enabled(const Control *control);
int ctl_is_shown(const Control *control);
int ctl_is_pressed(const Control *control);
void ctl_press(Control *control);
void ctl_unpress(Control *control);
void ctl_set_state_bit(Control *control, std::int32_t bit, int on, int redraw);
void ctl_set_release_on_up(Control *control, int on);
void ctl_set_redraw_on_press(Control *control, int on); // = ctl_set_release_on_up
void ctl_set_radio_flag(Control *control, int on);
void ctl_set_text_over_image(Control *control, int on);
void ctl_set_latched(Control *control, int on); // = ctl_set_text_over_image
void ctl_show_thumb(Control *control, int on);
void ctl_set_snap_outside(Control *control, int on);
void ctl_set_snap_always(Control *control, int on);
void ctl_add_radio_partner(Control *control, Control *partner);
void ctl_remove_radio_partner(Control *control, Control *partner);
void ctl_set_colour(Control *control, const tes_color &colour);
void ctl_set_colours(Control *control, const tes_color &c1, const tes_color &c2, const tes_color &c3,
                     const tes_color &c4, const tes_color &c5, const tes_color &c6);
void ctl_clear_frame(Control *control);
void ctl_move(Control *control, int x, int y);
void ctl_move_by(Control *control, int dx, int dy);
void ctl_resize(Control *control, int w, int h);
void ctl_resize_by(Control *control, int dw, int dh);
void ctl_redraw_in_rect(int x, int y, int w, int h);
void ctl_redraw_window_controls(WindowRecord *window);
int ctl_hit_test(const Control *control, int x, int y);
void ctl_set_hover(Control *control); // the pressed control
Control *ctl_get_hover();

// ---- Values ----------------------------------------------------------------------------------------

void ctl_set_values(Control *control, double x, double y, int redraw_mode, int notify_mode);
void ctl_set_x(Control *control, double minimum, double maximum, double value, int notify_mode);
void ctl_set_y(Control *control, double minimum, double maximum, double value, int notify_mode);
void ctl_set_x_range(Control *control, double minimum, double maximum, int notify_mode);
void ctl_set_y_range(Control *control, double minimum, double maximum, int notify_mode);
void ctl_set_ranges(Control *control, double x_minimum, double x_maximum, double y_minimum, double y_maximum,
                    int notify_mode);
void ctl_set_page(Control *control, int steps);
void ctl_set_steps(Control *control, int steps); // = ctl_set_page
void ctl_set_margin(Control *control, int pixels);
int ctl_get_x_margin(const Control *control);
void ctl_values_add(Control *control, double n);
void ctl_values_to_max(Control *control);
double ctl_get_x(const Control *control);
double ctl_get_y(const Control *control);
double ctl_get_value(const Control *control);

// ---- Images ----------------------------------------------------------------------------------------

void ctl_set_image(Control *control, std::uint32_t *pixels, int width, int height, int which);
void ctl_set_image_replace(Control *control, int from, int to, int which);
void ctl_set_image_grey(Control *control);
void ctl_clear_image_grey(Control *control);
void ctl_set_image_tint(Control *control, int tint, int which);
void ctl_set_image_key(Control *control, int key, int which);
void ctl_set_image_transparent(Control *control, int colour);
std::uint32_t *ctl_get_image_pixels(const Control *control, int which);

// ---- Callbacks -------------------------------------------------------------------------------------

void ctl_on_change(Control *control, const ControlCallback &callback);
void ctl_on_item_change(Control *control, const ControlIndexCallback &callback);
void ctl_on_edit_end(Control *control, const ControlIndexCallback &callback);
void ctl_on_double_click(Control *control, const ControlCallback &callback);
void ctl_on_mouse_up(Control *control, const ControlCallback &callback);
void ctl_on_press(Control *control, const ControlCallback &callback);
void ctl_on_action(Control *control, const ControlCallback &callback);
void ctl_on_draw_before(Control *control, const ControlCallback &callback);
void ctl_on_draw_after(Control *control, const ControlCallback &callback);
void ctl_call_double_click(Control *control);

// ---- Presses (the event turn's) --------------------------------------------------------------------

void ctl_push(Control *control);
void ctl_release(Control *control);
void ctl_track(Control *control);
Control *ctl_at_point(int x, int y);
Control *ctl_at_point_except(int x, int y, const Control *except);

// ---- Scratch buffers -------------------------------------------------------------------------------
// Each is grown on request and valid until the next request of the same buffer.

std::uint32_t *ctl_scratch_pixels_a(int n);
std::uint32_t *ctl_scratch_pixels_b(int n);
int *ctl_scratch_ints_a(int n);
int *ctl_scratch_ints_b(int n);
void ctl_scratch_free();                          // all four, when memory runs short
int ctl_uses_pixels(const std::uint32_t *pixels); // 1 when a live control's image points at them
