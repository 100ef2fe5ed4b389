// The light palette: interface window 28, a small floating window beside the lights window that
// shows the current light's numbers (ambient level, kind, position and target, fades, cone, edge
// softness, shadow bias) and lets the user type or drag them through the light setters, each an
// undoable light edit. A rejected text starts the repeating invalid-input beep; the next accepted
// text stops it. State (light_palette.cpp): the open flag and the controls. Called by the lights
// window (its button 161, refreshes).
#pragma once

struct Control;
struct ItfValueGroup;

extern int light_palette_open; // 1 while window 28 is open

void light_palette_open_window();
void light_palette_close();
// Every field from the current light and the ambient level, with the enabling rules.
void light_palette_refresh();
void light_palette_fill_position();
void light_palette_fill_target();
void light_palette_fill_fades();
void light_palette_fill_bias();

// The edits, as the controls make them (the tests call them too).
void light_palette_ambient(double value, int bright);
void light_palette_fade_text(int end, const char *text);
void light_palette_cone_text(const char *text);
void light_palette_row_text(int target, int row, const char *text);
Control *light_palette_control(int item);
ItfValueGroup *light_palette_group(int item);
