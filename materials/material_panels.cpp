// The materials panels and commands (see material_panels.h). No state: the openers set the
// shell's current panel.
#include "materials/material_panels.h"

#include "app/controls.h"
#include "app/expert_menus.h"
#include "app/tools_panels.h"
#include "materials/edit_node.h"

constexpr int panel_colour_value = 1;
constexpr int panel_colour_value_expert = 31;
constexpr int panel_texture_placement = 4;
constexpr int panel_face_picking = 7;
constexpr int panel_shader_list = 57;
constexpr int panel_shader_parameters = 60;

void matpanel_open(int) { current_panel_id = expert_mode ? panel_colour_value_expert : panel_colour_value; }
void matpanel_close() {}
void texmap_dialog_show() { current_panel_id = panel_texture_placement; }
void texmap_dialog_close() {}
void texmap_save() {}
void texmap_restore() {}
void texmap_dialog_refresh() {}
void facepick_open() { current_panel_id = panel_face_picking; }
void facepick_close() {}
void facepick_undo() {}
void shader_list_panel_open() { current_panel_id = panel_shader_list; }
void shader_list_panel_close() {}
void shader_panel_enter() { current_panel_id = panel_shader_parameters; }
void shader_panel_close() {}
void shader_panel_undo() {}
void shader_panel_close_if(const void *) {}

void mapping_pick_cancel() {}
void edit_cut() { ctl_text_cut(); }
void edit_copy() { ctl_text_copy(); }
void edit_paste() { ctl_text_paste(); }
void cpk_compile_image() {}

void shader_select_material(int index) { edit_select_material(index); }
void smoothing_field_refresh() {}
void shader_ui_refresh_widgets(const void *) {}
const void *shader_description_current() { return nullptr; }

void proptree_view_close() {}

int proptree_panel_for_kind(int kind) {
    switch (kind) {
    case 'c': return 2;
    case 't': return 3;
    case 'm': return 4;
    default: return 1;
    }
}

void material_update_seethrough() {}
