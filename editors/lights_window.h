// The lights window: interface window 3, the inspector panel (panel 6) of the light tool. Its
// lights tab lists the lights (the sun excepted: it is kept last and shown in the sun tab),
// adds, duplicates, deletes, renames, reorders and switches them on and off, and edits the
// current light's kind, power, colour, shadows and bounce points; Ctrl-click in the preview
// places the light. It opens the light gizmo and the light palette and keeps a one-level undo
// (command 20). State (lights_window.cpp): one record with the tab, the remembered row, the
// drag, the power range, the scene extent and the controls; the undo state is lights.h's.
// Called by the panel dispatch, the light gizmo, the palette and the sun tab.
#pragma once

#include "app/toggles.h"

struct Control;
struct ItfValueGroup;

void lights_window_open();
void lights_window_close();
void lights_undo();
int lights_window_is_open();
int lights_window_tab(); // 0 lights, 1 sun
void lights_window_select_tab(int tab);
// The row pressed: the light of that index becomes current (the undo cleared).
void lights_window_select_row(int row);
// A handle pressed in the gizmo: the light's row (or the sun's tab); no drag starts.
void lights_window_select_from_gizmo(int index);
// The window's key callback: 258 and 259 the next and previous listed light (wrapping), 27 the
// default tool. 1 when taken.
int lights_window_key(int key);

// The buttons and fields, as their controls run them (the tests call them too).
void lights_window_add(int duplicate);
void lights_window_delete();
void lights_window_set_kind(int toggle_value); // 0 omni, 1 parallel, 2 spot
void lights_window_set_power(double power);
void lights_window_power_range(int up);
void lights_window_set_colour(const int rgb[3]);
void lights_window_toggle_on(int row);
void lights_window_rename(int row);
void lights_window_move(int from, int to); // a drag released over row to (clamped to the listed rows)
// Ctrl-click in the preview: with alt a fade distance (the start with shift), else the light
// placed off the picked face (the target kept with shift).
void lights_window_place(const double *point, const double *normal, const double *eye, double distance,
                         int shift, int alt);
void lights_window_plan_button();
void lights_window_palette_button();
// The shadow and bounce rows filled from the current light (both tabs show them).
void lights_window_fill_shadow_bounce();

double lights_power_slider_max();
double lights_scene_extent();
int lights_window_saved_row();
Control *lights_window_control(int item);
ItfValueGroup *lights_window_group(int item);
int light_added_index();
int light_reinsert_index();

// A toggle of window 3 with its caption text (mechanical wrapper of the toggle library).
void light_toggle_create(int group, int value, int label_item, int button_item, const char *text,
                         const ToggleCallback &callback);
// Part `part` of the "|"-separated caption text of that message ("" past the last).
const char *lights_caption(int message, int part);
void lights_set_text(Control *c, int row, const char *text);
const char *lights_text_of(Control *c, int row);
// A slider's see-through track filled with the item's background first.
void lights_fill_behind(Control *slider, int item);
// The palette's button released (the palette closed itself).
void light_palette_release_button();
// The lights window's kind toggle of that value switched on with its callback.
void light_kind_toggle_set(int value);
