// The panels of the materials subsystem that the shell opens, closes and undoes and that later
// work completes: face picking (panel 7), and the shader panel's picker item and last edited
// item. Least real so far: face picking has no window, so its opener only makes its panel current;
// its closer and undo do nothing. It includes the colour and value panel, the node selector, the
// shader panel and the texture placement dialog, which the shell reaches through it. State: the
// two items. Called by the command dispatcher and the tools.
#pragma once

#include <cstdint>

#include "materials/colour_panel.h"
#include "materials/texmap_dialog.h"
#include "materials/proptree_view.h"
#include "materials/shader_panel.h"

struct PropNode;
struct ShaderDescItem;

void facepick_open();
// Draws the picked faces' highlight over the preview again (least real: counts its calls).
void facepick_redraw();
extern long facepick_redraw_calls;
void facepick_close();
void facepick_undo();

void smoothing_field_refresh();

// The shader parameter panel's state: the colour item whose colour the picker shows and the item
// whose control changed last; both none until the panel sets them (tests set them here).
ShaderDescItem *shader_panel_picker_item();
void shader_panel_set_picker_item(ShaderDescItem *item);
ShaderDescItem *shader_panel_last_edited();
void shader_panel_set_last_edited(ShaderDescItem *item);
