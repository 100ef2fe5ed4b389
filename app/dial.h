// The direction dial: a circular pad (kind 21) in which the user drags a needle to set a compass
// direction in whole degrees, counted counter-clockwise from north (north 0, west 90, south 180,
// east 270). The needle and the number are drawn over the pad after its own drawing. One dial
// exists at a time. State (dial.cpp): the control, the angle and the needle's drawing angle, the
// enabled flag, the needle colours, the label font and the client's callback. Called by the
// panels that show a direction (lights, cameras, textures, the background); the drawing over a
// pad (dial_draw_over) serves other dials too.
#pragma once

#include "app/controls.h"

using DialCallback = CallbackPair<double>; // the new angle

// Builds the dial from the item, its label font from the label style item; 1, or 0 when the
// window is not open or the control cannot be made.
int dial_create(int window, int item, int label_style_item, const DialCallback &callback);
void dial_destroy();
Control *dial_get_control();
// Stores the angle (also before creation), computes the needle's drawing angle and redraws.
void dial_set_angle(int degrees);
int dial_angle();
void dial_enable(int on);
void dial_show(int on);
void dial_set_colours(int window, int item); // needle outline and axis from the style's colours 1, 2
void dial_set_style(int window, int item);   // the label font from the item's style
// What a dial shows over a circular pad: the needle's outline and axis colours and the label's
// font (null: no label). The panels that keep several dials of their own (the shader parameter
// panel) draw them with dial_draw_over.
struct FontEntry;
struct DialLook {
    tes_color outline{0}, axis{0};
    FontEntry *font = nullptr;
};
// The look from a window's items: the colours of colours_item's style (black without one) and
// the font of style_item's style.
DialLook dial_look_of(int window, int colours_item, int style_item);
// Draws the angle as the label at the pad's centre and, with needle set, the needle toward
// degrees + 90 (less 360 beyond 360) on a base across degrees.
void dial_draw_over(const Control *c, int degrees, bool needle, const DialLook &look);
// The angle that the control's values give (X to the right, Y downward, both -1 to 1); with Ctrl
// held, the nearest multiple of 15.
double dial_angle_from_pointer(const Control *control);
