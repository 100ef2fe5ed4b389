// The billboard manager's map operations (see billboard_manager.h): a billboard's picture is a
// chain of image-map nodes, one per quad, above the surface leaf of its material. Each new map
// goes on top, so the root is the map of the last quad and the node above the leaf that of
// quad 1. State: none of its own; the chain lives in the material's tree.
#include <stdexcept>

#include "app/tools_panels.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texmap.h"
#include "materials/texture.h"
#include "preview/samples.h"
#include "scene/geometry.h"

namespace {

constexpr int quad_number_max = 20;
constexpr int panel_image_map = 4; // the texture assignment works as from the image-map panel

PropMapping *as_map(PropNode *node) {
    return node && node->kind == 'm' ? static_cast<PropMapping *>(node) : nullptr;
}

bool is_leaf(const PropNode *node) { return node && node->kind == 'e'; }

bool all_set(const std::int32_t *c) { return c[0] >= 0 && c[1] >= 0 && c[2] >= 0; }

void set3(double *d, const vec3f &v) {
    d[0] = v.x;
    d[1] = v.y;
    d[2] = v.z;
}

// The axes and sizes that map and modif_map both write.
void place_axes_and_sizes(PropMapping *node, const BillboardMap &r) {
    const vec3f &A = r.texture.horizontal_axis, &B = r.texture.vertical_axis;
    if (A.vec3f_is_nonzero()) {
        set3(node->axis_u, A);
        set3(node->base_u, A);
    }
    if (B.vec3f_is_nonzero()) {
        set3(node->axis_v, -B);
        set3(node->base_v, -B);
    }
    node->size_u = r.width;
    node->size_v = r.height;
    node->inv_size_u = 1 / r.width;
    node->inv_size_v = 1 / r.height;
}

// Runs the assignment with the image-map panel current, and puts the panel back also when it
// throws.
struct PanelFor {
    int saved = current_panel_id;
    explicit PanelFor(int id) { current_panel_id = id; }
    ~PanelFor() { current_panel_id = saved; }
};

} // namespace

void tes_bb_mgr::map(const BillboardMap &r) {
    if (r.quad < 1 || r.quad > quad_number_max)
        throw std::runtime_error("tes_bb_mgr::modif_map: numero de quad incorrect");
    int m = material_of(r.bb);
    if (m < 0)
        throw std::runtime_error("tes_bb_mgr::map: prop introuvable");
    int f = face_of_quad(r.bb, r.quad);
    if (f < 0)
        throw std::runtime_error("tes_bb_mgr::map: quad introuvable");
    PreviewSample pick{};
    pick.material = (std::uint16_t)m;
    pick.face = face_ref_from_index(f);
    pick.transmission = pick.reflection = paged_ref_none_value;
    pick.point[0] = r.texture.centre.x;
    pick.point[1] = r.texture.centre.y;
    pick.point[2] = r.texture.centre.z;
    TextureAssignRequest request{r.texture.image_name.c_str(), 0, r.texture.folder.c_str(), &pick,
                                 (double)r.texture.image_width, (double)r.texture.image_height, 0, 0, 1, 0};
    {
        PanelFor panel(panel_image_map);
        texture_assign_by_name(&request);
    }
    PropMapping *root = as_map(material_tree(m));
    if (!root)
        throw std::runtime_error("tes_bb_mgr::map:aucunes maps n'a ete cree");
    for (int k = 0; k < 3; ++k)
        root->key_colour[k] = r.texture.cutout1[k];
    root->map_flags |= map_flag_key_colour;
    if (all_set(r.texture.cutout1) && all_set(r.texture.cutout2)) {
        for (int k = 0; k < 3; ++k)
            root->key_colour2[k] = r.texture.cutout2[k];
        root->map_flags |= map_flag_key_colour2 | map_flag_key_range;
    }
    root->map_flags |= map_flag_parallel_only;
    place_axes_and_sizes(root, r);
}

void tes_bb_mgr::modif_map(const BillboardMap &r) {
    if (r.quad < 1 || r.quad > quad_number_max)
        throw std::runtime_error("tes_bb_mgr::modif_map: numero de quad incorrect");
    int m = material_of(r.bb);
    if (m < 0)
        throw std::runtime_error("tes_bb_mgr::modif_map: prop introuvable");
    if (!as_map(material_tree(m)))
        throw std::runtime_error("tes_bb_mgr::modif_map:aucunes maps n'a ete cree");
    PropMapping *map = quad_map(r.bb, r.quad);
    if (!map)
        throw std::runtime_error(" la map du quad numero_quad n'a pas ete trouve");
    place_axes_and_sizes(map, r);
    set3(map->origin, r.texture.centre);
    const vec3f &A = r.texture.horizontal_axis, &B = r.texture.vertical_axis;
    if (A.vec3f_is_nonzero() && B.vec3f_is_nonzero())
        set3(map->normal, B.vec3f_cross(A));
}

PropMapping *tes_bb_mgr::quad_map(const billboard *bb, int quad) const {
    int m = material_of(bb);
    PropNode *node = m >= 0 ? material_tree(m) : nullptr;
    for (int i = bb->get_nb_faces(); as_map(node) && i != quad; --i)
        node = as_map(node)->child;
    return as_map(node);
}

void tes_bb_mgr::delete_map(int m) {
    const char *refused = "tes_bb_mgr::delete_map:la map n'a put etre supprimee";
    if (m < 0)
        throw std::runtime_error("tes_bb_mgr::delete_map:prop incorrect");
    PropMapping *root = as_map(material_tree(m));
    if (!root)
        throw std::runtime_error(refused);
    PropMapping *removed = root;
    if (is_leaf(root->child)) {
        material_set_tree(m, root->child);
    } else {
        // The lowest map of the chain: the map of quad 1.
        while (as_map(removed->child))
            removed = as_map(removed->child);
        if (!is_leaf(removed->child) || !proptree_unlink(root, removed))
            throw std::runtime_error(refused);
    }
    if (!(removed->map_flags & map_flag_unregistered))
        texture_release(removed->texture, removed);
    proptree_node_free(removed);
    material_set_map_row(m, 0);
    // The editing context may hold the freed node.
    if (material_current_index() == m)
        shader_select_material(m);
}

// A copy of the top map goes on top, with its own reference on the texture and its own cell in
// the texture's user list; the copy builds its own colour-keyed chain when a render needs one.
void tes_bb_mgr::modif_nb_maps(billboard *bb, int old_count, int new_count) {
    if (new_count < 1 || new_count > quad_number_max)
        throw std::runtime_error("tes_bb_mgr::modif_nb_maps: nb de maps < 0");
    if (old_count < 1 || old_count > quad_number_max)
        throw std::runtime_error("tes_bb_mgr::modif_nb_maps: pas de map deja cree");
    int m = material_of(bb);
    if (m < 0)
        throw std::runtime_error("tes_bb_mgr::modif_nb_maps: prop introuvable");
    if (!as_map(material_tree(m)))
        throw std::runtime_error("tes_bb_mgr::modif_nb_maps:aucunes maps n'a ete cree");
    if (new_count > old_count) {
        PropMapping *root = as_map(material_tree(m));
        Texture *t = texture_record(root->texture);
        if (!t || !t->users)
            throw std::runtime_error("tes_bb_mgr::modif_nb_maps:la modification de la prop_list a echoue");
    }
    for (int i = old_count; i < new_count; ++i) {
        PropMapping *root = as_map(material_tree(m));
        auto *copy = static_cast<PropMapping *>(proptree_new_node('m'));
        if (!copy)
            throw std::runtime_error("tes_bb_mgr::modif_nb_maps:la creation de la map a echoue");
        *copy = *root;
        copy->mip_chain = nullptr;
        copy->child = root;
        material_set_tree(m, copy);
        texture_user_add(copy->texture, copy);
        texture_record(copy->texture)->refs++;
    }
    for (int i = new_count; i < old_count; ++i)
        delete_map(m);
}
