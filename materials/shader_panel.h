// The shader parameter panel (panel 60): one control per item of the current material's shader
// description that has a rectangle inside the panel's window, the colour picker in the window's
// picker block and the texture bar below. Chips (kind 1), bounded values (kind 4, with snapping),
// thresholds (5), check boxes (6), texture pictures (7), dials (9), curves (10), flip buttons (14,
// 16, with a label for style 9) and labels (15) are built; every edit goes through
// shader_item_changed, which writes the material's tree. Looks come from window 199's items 1 to
// 10. State (shader_panel.cpp): the description shown, its window, the initial chip, the picker
// kind pushed, the texture pictures' pixels.
// Called by the panel table (shader_panel_enter), the material clipboard and the library
// (shader_panel_close_if) and the parameter network (shader_chip_tint).
#pragma once

struct ShaderDesc;
struct ShaderDescItem;

// The window of a description: 199 for interface 9999, interface + 100 otherwise; -1 when that
// number overflows or lies beyond the interface windows.
int shader_panel_window_of(const ShaderDesc *desc);
// 1 when the window opened.
int shader_panel_open(ShaderDesc *desc);
const ShaderDesc *shader_panel_description(); // null while closed
int shader_panel_window();                    // -1 while closed
// The curve editor of a table item (kind 10): one stroke step at the area's values x and y (0..1,
// y = 1 at the top), with Ctrl (a smooth bump around the stroke's anchor) or Shift (the anchor's
// value); the end of the stroke; and the window point of entry k (0 when it is not drawn).
void shader_curve_stroke(ShaderDescItem *item, double x, double y, int ctrl, int shift);
void shader_curve_stroke_end();
int shader_curve_point(const ShaderDescItem *item, int k, int *x, int *y);
// Whether an item's picture path may be loaded: not absolute and without "..".
bool shader_picture_path_allowed(const char *path);
// The chip shows its item's colour in place of the look's placeholder colour.
void shader_chip_tint(ShaderDescItem *item);
void shader_panel_menu_refresh();
// The panel for the current material (panel 60): a description with interface 98 opens the colour
// and value panel's second form instead; the description already shown changes nothing.
void shader_panel_enter();
void shader_panel_close();
void shader_panel_undo();
// Closes the panel when it shows that description (before it is freed or replaced).
void shader_panel_close_if(const void *description);
// The panel of tool 52 (panel 57, window 54): the library browser frozen while it is open.
void shader_list_panel_open();
void shader_list_panel_close();
// The description shown; null while none is.
const void *shader_description_current();
