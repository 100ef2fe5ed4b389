// The editing context (see edit_node.h). State: the context globals.
#include "materials/edit_node.h"

#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"

PropNode *edit_tree = nullptr;
PropNode *edit_node = nullptr;
Surface *edit_surface = nullptr;
PropMapping *edit_map = nullptr;
Texture *edit_texture = nullptr;
PropSolid *edit_solid = nullptr;
PropTurbulence *edit_turbulence = nullptr;

void edit_select_material(int i) {
    material_select(i);
    edit_tree = material_tree(i);
}

void shader_select_node() {
    edit_surface = nullptr;
    edit_map = nullptr;
    edit_texture = nullptr;
    edit_solid = nullptr;
    edit_turbulence = nullptr;
    if (!edit_node)
        return;
    switch (edit_node->kind) {
    case 'e':
        edit_surface = &static_cast<PropLeaf *>(edit_node)->surface;
        break;
    case 'm':
        edit_map = static_cast<PropMapping *>(edit_node);
        edit_surface = &edit_map->surface;
        edit_texture = texture_record(edit_map->texture);
        break;
    case 'c':
        edit_solid = static_cast<PropSolid *>(edit_node);
        break;
    case 't':
        edit_turbulence = static_cast<PropTurbulence *>(edit_node);
        break;
    default:
        break;
    }
}

void mapping_get_size(double *u, double *v) {
    if (!edit_map)
        return;
    *u = edit_map->size_u;
    *v = edit_map->size_v;
}

void mapping_get_gap(double *u, double *v) {
    if (!edit_map)
        return;
    *u = edit_map->gap_u;
    *v = edit_map->gap_v;
}

void mapping_set_ref_gap(double u, double v) {
    if (!edit_map)
        return;
    edit_map->gap_u_saved = u;
    edit_map->gap_v_saved = v;
}
