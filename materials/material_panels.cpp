// The materials panels and commands (see material_panels.h). State: the parameter panel's picker
// item and last edited item; the openers set the shell's current panel.
#include "materials/material_panels.h"

#include "app/controls.h"
#include "app/expert_menus.h"
#include "app/tools_panels.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"

constexpr int panel_face_picking = 7;

// The shader parameter panel's state.
static ShaderDescItem *panel_picker_item;
static ShaderDescItem *panel_last_edited;

void facepick_open() { current_panel_id = panel_face_picking; }
long facepick_redraw_calls = 0;
void facepick_redraw() { facepick_redraw_calls++; }
void facepick_close() {}
void facepick_undo() {}

void smoothing_field_refresh() {}

ShaderDescItem *shader_panel_picker_item() { return panel_picker_item; }
void shader_panel_set_picker_item(ShaderDescItem *item) { panel_picker_item = item; }
ShaderDescItem *shader_panel_last_edited() { return panel_last_edited; }
void shader_panel_set_last_edited(ShaderDescItem *item) { panel_last_edited = item; }
