// The materials panels (see material_panels.h). State: the parameter panel's picker item and last
// edited item.
#include "materials/material_panels.h"

// The shader parameter panel's state.
static ShaderDescItem *panel_picker_item;
static ShaderDescItem *panel_last_edited;

ShaderDescItem *shader_panel_picker_item() { return panel_picker_item; }
void shader_panel_set_picker_item(ShaderDescItem *item) { panel_picker_item = item; }
ShaderDescItem *shader_panel_last_edited() { return panel_last_edited; }
void shader_panel_set_last_edited(ShaderDescItem *item) { panel_last_edited = item; }
