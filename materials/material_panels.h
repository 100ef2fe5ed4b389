// The panels, dialogs and commands of the materials subsystem that the shell opens, closes and
// undoes: the colour and value panel (panel 1, or 31 in expert mode), the texture placement
// dialog (panel 4), face picking (panel 7), the shader list (panel 57) and the shader parameter
// panel (panel 60), the Edit menu's cut, copy and paste, the two-point mapping pick, and the
// binding of shader editing to a material. Least real so far: the panels have no windows, so an
// opener only makes its panel current; closers, undos and snapshots do nothing; cut, copy and
// paste act on the edited text field. No state. Called by the command dispatcher and the tools.
#pragma once

#include <cstdint>

struct PropNode;
struct ShaderDescItem;

void matpanel_open(int mode);
void matpanel_close();
void texmap_dialog_show();
void texmap_dialog_close();
void texmap_save();
void texmap_restore();
void texmap_dialog_refresh();
void facepick_open();
// Draws the picked faces' highlight over the preview again (least real: counts its calls).
void facepick_redraw();
extern long facepick_redraw_calls;
void facepick_close();
void facepick_undo();
void shader_list_panel_open();
void shader_list_panel_close();
void shader_panel_enter();
void shader_panel_close();
void shader_panel_undo();
// Closes the shader parameter panel when it shows that description. Least real: the panel has no
// window yet, so nothing is shown and nothing is closed.
void shader_panel_close_if(const void *description);

void mapping_pick_cancel(); // run before every enabled command
void edit_cut();            // commands 21, 22 and 23
void edit_copy();
void edit_paste();

void smoothing_field_refresh();
// The current shader description; null while none is current.
const void *shader_description_current();

// The property-tree view: closing it, and the panel that edits a node of the given kind letter
// ('c' 2, 't' 3, 'm' 4, anything else the colour and value panel 1).
void proptree_view_close();
int proptree_panel_for_kind(int kind);
// The node the panels edit: the leaf at the current material's saved leaf row (tree_view_node),
// the leaves counted depth first, first children first; null without a current material, a tree
// or such a leaf. The image-map rows come with the node selector.
PropNode *proptree_view_current_node();

// The shader parameter panel's state: the colour item whose colour the picker shows and the item
// whose control changed last; both none until the panel sets them (tests set them here).
ShaderDescItem *shader_panel_picker_item();
void shader_panel_set_picker_item(ShaderDescItem *item);
ShaderDescItem *shader_panel_last_edited();
void shader_panel_set_last_edited(ShaderDescItem *item);
