// The panels, dialogs and commands of the materials subsystem that the shell opens, closes and
// undoes: the colour and value panel (panel 1, or 31 in expert mode), the texture placement
// dialog (panel 4), face picking (panel 7), the shader list (panel 57) and the shader parameter
// panel (panel 60), the Edit menu's cut, copy and paste, the two-point mapping pick, and the
// binding of shader editing to a material. Least real so far: the panels have no windows, so an
// opener only makes its panel current; closers, undos and snapshots do nothing; cut, copy and
// paste act on the edited text field. No state. Called by the command dispatcher and the tools.
#pragma once

void matpanel_open(int mode);
void matpanel_close();
void texmap_dialog_show();
void texmap_dialog_close();
void texmap_save();
void texmap_restore();
void texmap_dialog_refresh();
void facepick_open();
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
void cpk_compile_image(); // command 103

void shader_select_material(int index);
void smoothing_field_refresh();
void shader_ui_refresh_widgets(const void *description);
// The current shader description; null while none is current.
const void *shader_description_current();

// The property-tree view: closing it, and the panel that edits a node of the given kind letter
// ('c' 2, 't' 3, 'm' 4, anything else the colour and value panel 1).
void proptree_view_close();
int proptree_panel_for_kind(int kind);
// Sets or clears the see-through flag of the current material from its tree's transparency.
void material_update_seethrough();
