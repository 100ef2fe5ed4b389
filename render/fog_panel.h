// The fog panel (panel 8, interface window 16): the fog-on toggle, the near and far distances
// in the display unit, the three densities, the turbulence and the vertical spread as value
// groups, and the fog colour as a colour entry; a press in the preview picks a distance and the
// preview keys step the far and near distances. State (fog_panel.cpp): the panel's controls, the
// building flag, the colour entry current when it last closed. Called by the fog tool (tool 34)
// and the panel dispatch; fog_set and fog_compare_toggle refresh it.
#pragma once

void fog_panel_open();
void fog_panel_close();
// Shows the current record; nothing while the panel is closed.
void fog_panel_refresh();
int fog_panel_is_open();
// The key handler of the preview while the panel is open: 1 when the key was taken.
int fog_panel_key(int key, int control);
// A face hit at point (3 doubles) under a preview press: near (with Ctrl) or far := its distance
// from the camera eye; hit null is a press that hit nothing. While the fog is off only a beep.
void fog_panel_press(const double *hit, int control);
