// The direction dial: a circular pad (kind 21) in which the user drags a needle to set a compass
// direction in whole degrees, counted counter-clockwise from north (north 0, west 90, south 180,
// east 270). The needle and the number are drawn over the pad after its own drawing. One dial
// exists at a time. State (dial.cpp): the control, the angle and the needle's drawing angle, the
// enabled flag, the needle colours, the label font and the client's callback. Called by the
// panels that show a direction (lights, cameras, textures, the background).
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
// The angle that the control's values give (X to the right, Y downward, both -1 to 1); with Ctrl
// held, the nearest multiple of 15.
double dial_angle_from_pointer(const Control *control);
