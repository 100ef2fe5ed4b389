// Control builders shared by the dialogs and editors of the render jobs (and other editors): a
// described item's control that must exist, an editable text field, and a point shown as three
// length texts. State: none. Callers: the render settings dialogs, the view editors.
#pragma once

#include "app/controls.h"

// The control of item `item` of window `window`, made, shown and enabled; throws
// std::runtime_error("itf error") when the window does not describe the item.
Control *itf_control_create_or_throw(int window, int item, int kind, const char *text);
// An editable text field on the item with line_count lines, each starting as a blank, at most
// limit characters a line, the item flags added to each line and change called on every edit.
// Throws as itf_control_create_or_throw.
Control *itf_text_field_create(int window, int item, int line_count, int limit, int item_flags,
                               const ControlIndexCallback &change);
// Writes the x, z and y coordinates of point (centimetres), in that order, as length texts of the
// display unit into items 0, 1 and 2 of the control.
void ctl_show_point(Control *control, const double point[3]);
