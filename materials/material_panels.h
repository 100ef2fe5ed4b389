// The panels, dialogs and commands of the materials subsystem that the shell opens, closes and
// undoes and that later work completes: the texture placement dialog (panel 4), the Edit menu's
// cut, copy and paste, and the shader panel's picker item and last edited item. Least real so
// far: the placement dialog has no window, so its opener only makes its panel current; its
// closer, undo and snapshot do nothing; cut, copy and paste act on the edited text field. It
// includes the colour and value panel, the node selector, the shader panel, face picking (panel
// 7) and the smoothing field, which the shell reaches through it. State: the two items. Called by
// the command dispatcher and the tools.
#pragma once

#include <cstdint>

#include "materials/colour_panel.h"
#include "materials/facepick.h"
#include "materials/proptree_view.h"
#include "materials/shader_panel.h"
#include "materials/smoothing.h"

struct PropNode;
struct ShaderDescItem;

void texmap_dialog_show();
void texmap_dialog_close();
void texmap_save();
void texmap_restore();
void texmap_dialog_refresh();

void edit_cut();            // commands 21, 22 and 23
void edit_copy();
void edit_paste();

// The shader parameter panel's state: the colour item whose colour the picker shows and the item
// whose control changed last; both none until the panel sets them (tests set them here).
ShaderDescItem *shader_panel_picker_item();
void shader_panel_set_picker_item(ShaderDescItem *item);
ShaderDescItem *shader_panel_last_edited();
void shader_panel_set_last_edited(ShaderDescItem *item);
