// The colour picker: not a window of its own but a set of controls placed into the area of item
// 9000 of whichever interface window wants a colour chosen. Five kinds (RGB sliders, hue disc
// with a value slider, CMY sliders, a colour picture with a saturation or lightness slider, and
// the custom palette) with three number fields and a kind button below them, or, in custom mode,
// the current shader's custom picker. The caller gives a callback that receives every colour the
// user picks, and pushes its own colour in with picker_set_colour. State (picker.cpp): one static
// PickerState. Called by the colour panels, the shader parameter panel, the fog and background
// panels, the network's colour refresh and the application's start.
#pragma once

#include <cstdint>

#include "materials/colour_space.h"

enum PickerKind {
    picker_kind_rgb = 0,
    picker_kind_disc = 1,
    picker_kind_cmy = 2,
    picker_kind_picture = 3,
    picker_kind_palette = 4
};

constexpr int picker_stack_size = 10; // custom selectors stacked at most

using PickerCallback = void (*)(const ColourRGB255 &colour);

void picker_set_window(int window); // forgets the located area
int picker_window();                // -1 before any window
// Sets the custom selector (0: the five kinds, non-zero: custom mode) and returns the previous
// one, which is stacked while fewer than 10 are.
int picker_push_kind(int selector);
int picker_pop_kind(); // the restored selector; unchanged when the stack is empty
void picker_set_custom(int selector);
int picker_kind_depth(); // selectors stacked
void picker_set_callback(PickerCallback callback);
void picker_open();
void picker_close();
int picker_is_open();
// Shows the colour; notify mode 3 never calls the callback. Non-zero when a control's value
// changed; 0 when the picker is not open.
int picker_set_colour(const ColourRGB255 &colour, int notify_mode);
ColourRGB255 picker_get_colour(ColourRGB255 *out = nullptr);
void picker_enable_all();
void picker_clear_selection();

int picker_kind();
void picker_set_kind(int kind); // closes, switches and reopens as a choice in the kind list does
int picker_number_mode();

// The disc position (x, y in -1..1, y up) as hue (degrees) and saturation, through the cache.
void picker_disc_hue(double x, double y, double *hue, double *saturation);

// Where the controls of a kind go inside the area, from the sizes of its looks: the main control
// (rect 0: first slider, disc, picture or palette) and up to three more (value or picture slider,
// the other two sliders). Rectangles are x, y, w, h; unused ones are zero.
struct PickerRect {
    int x, y, w, h;
};
void picker_layout(int kind, const PickerRect &area, int main_w, int main_h, int slider_w, int slider_h,
                   PickerRect out[3]);

// For the custom picker's area (custom_picker.cpp): the located area (0 when it cannot be had),
// the road of a picked cell's colour (1 when it is new: it became the last colour, and the caller
// finishes with picker_deliver; 0 when it is the last colour and a selection exists), and the
// colour callback itself.
int picker_area(PickerRect *area);
int picker_custom_is_new(const ColourRGB255 &colour);
void picker_deliver(const ColourRGB255 &colour);

// The picker's controls (null when not built), for the tests that press and read them: the main
// control, the sliders ([1] the value or picture slider of kinds 1 and 3), the number fields and
// the kind button.
struct Control;
struct PickerControls {
    Control *main;
    Control *sliders[3];
    Control *fields;
    Control *kind_button;
};
PickerControls picker_controls();
