// The panels of the materials subsystem as the shell reaches them: it includes the colour and
// value panel, the node selector, the shader panel, the texture placement dialog, face picking and
// the smoothing field; and it keeps the shader panel's picker item and last edited item. State:
// the two items. Called by the command dispatcher and the tools.
#pragma once

#include <cstdint>

#include "materials/colour_panel.h"
#include "materials/facepick.h"
#include "materials/proptree_view.h"
#include "materials/shader_panel.h"
#include "materials/smoothing.h"
#include "materials/texmap_dialog.h"

struct PropNode;
struct ShaderDescItem;

// The shader parameter panel's state: the colour item whose colour the picker shows and the item
// whose control changed last; both none until the panel sets them (tests set them here).
ShaderDescItem *shader_panel_picker_item();
void shader_panel_set_picker_item(ShaderDescItem *item);
ShaderDescItem *shader_panel_last_edited();
void shader_panel_set_last_edited(ShaderDescItem *item);
