// The materials panels and commands (see material_panels.h). State: the parameter panel's picker
// item and last edited item; the openers set the shell's current panel.
#include "materials/material_panels.h"

#include "app/controls.h"
#include "app/expert_menus.h"
#include "app/tools_panels.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"

constexpr int panel_colour_value = 1;
constexpr int panel_colour_value_expert = 31;
constexpr int panel_texture_placement = 4;
constexpr int panel_face_picking = 7;
constexpr int panel_shader_list = 57;
constexpr int panel_shader_parameters = 60;

// The shader parameter panel's state.
static ShaderDescItem *panel_picker_item;
static ShaderDescItem *panel_last_edited;

void matpanel_open(int) { current_panel_id = expert_mode ? panel_colour_value_expert : panel_colour_value; }
void matpanel_close() {}
void texmap_dialog_show() { current_panel_id = panel_texture_placement; }
void texmap_dialog_close() {}
void texmap_save() {}
void texmap_restore() {}
void texmap_dialog_refresh() {}
void facepick_open() { current_panel_id = panel_face_picking; }
long facepick_redraw_calls = 0;
void facepick_redraw() { facepick_redraw_calls++; }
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

void smoothing_field_refresh() {}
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

// The leaf at row *row of the depth-first walk, counting down; null when the walk ends first.
static PropNode *proptree_leaf_at(PropNode *node, int *row, int depth) {
    while (node && depth < PROPTREE_MAX_DEPTH) {
        switch (node->kind) {
        case 'e':
            return (*row)-- == 0 ? node : nullptr;
        case 'c': {
            auto *solid = static_cast<PropSolid *>(node);
            if (PropNode *found = proptree_leaf_at(solid->child, row, depth + 1))
                return found;
            node = solid->child2;
            break;
        }
        case 'm':
            node = static_cast<PropMapping *>(node)->child;
            break;
        case 't':
            node = static_cast<PropTurbulence *>(node)->child;
            break;
        default:
            return nullptr;
        }
        ++depth;
    }
    return nullptr;
}

PropNode *proptree_view_current_node() {
    int row = material_cur_tree_view_node();
    PropNode *tree = material_cur_tree();
    if (!tree || row < 0)
        return nullptr;
    return proptree_leaf_at(tree, &row, 0);
}

ShaderDescItem *shader_panel_picker_item() { return panel_picker_item; }
void shader_panel_set_picker_item(ShaderDescItem *item) { panel_picker_item = item; }
ShaderDescItem *shader_panel_last_edited() { return panel_last_edited; }
void shader_panel_set_last_edited(ShaderDescItem *item) { panel_last_edited = item; }
