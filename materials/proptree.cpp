// The property tree (see proptree.h). State: the cancelable edit's backup and its flag, and the
// row lists of the last enumeration.
// Every walk has one shape (proptree_walk): a loop down `child` through 'm' and 't' nodes,
// recursion into subtree A of a 'c' node, then on with subtree B; an 'e' leaf or another kind
// letter ends the branch. Trees are at most PROPTREE_MAX_DEPTH deep, so the recursion is shallow.
#include "materials/proptree.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "core/strings.h"
#include "library/shaderlib.h"
#include "materials/block_map.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "materials/name_subst.h"
#include "materials/texture.h"
#include "preview/preview_refresh.h"
#include "render/camera.h"

// Builds, frees, clones, searches and transforms trees whose nodes are told apart by the letter in
// `kind`, and puts a new tree in place of the current material's. Solids branch in two, image maps
// and turbulences have one child, and leaves end a branch and carry its surface. The geometric
// operations run a step for one node over edit_node and all below it, and report a change only if
// some node took the step. A cancelable edit goes from proptree_backup through
// proptree_backup_restore, which can be repeated, to proptree_backup_drop. Both row enumerations
// fill the same two lists, so a second call overwrites the results of the first.
static struct {
    PropNode *tree; // a clone of the node edited when the edit began
    int exists;
} proptree_edit_backup = {nullptr, 0};

// The lists of proptree_rows_enum, kept between enumerations.
static struct {
    // Borrowed pointers into the enumerated tree: the lists free nothing, and once that tree is
    // freed they are stale until the next enumeration.
    std::vector<PropLeaf *> leaves;
    std::vector<PropMapping *> maps;
} rows;

constexpr double degrees_to_radians = 0.017453293;
constexpr int map_turn_degrees = 15; // one turn of proptree_cycle_axes on an image map

// ---- The walk ---------------------------------------------------------------------------------

// Calls visit on every node below node in walk order; stops, returning true, when visit does.
template <class Visit> static bool proptree_walk(PropNode *node, Visit &&visit) {
    // The child pointer is read after visit returns, so a visitor may change a node's fields but
    // must not free the node. A null root simply gives false.
    while (node) {
        if (visit(node))
            return true;
        switch (node->kind) {
        case 'm':
            node = static_cast<PropMapping *>(node)->child;
            break;
        case 't':
            node = static_cast<PropTurbulence *>(node)->child;
            break;
        case 'c':
            // A stop inside subtree A has to be passed up here, or the walk would go on into
            // subtree B after the visitor had finished.
            if (proptree_walk(static_cast<PropSolid *>(node)->child, visit))
                return true;
            node = static_cast<PropSolid *>(node)->child2;
            break;
        default:
            return false;
        }
    }
    return false;
}

// The child slot of a node that has one ('c' gives subtree A); null for 'e' and other letters.
static PropNode **proptree_child_slot(PropNode *node) {
    // Gives the address of the pointer rather than the child itself, so that proptree_unlink can
    // write a new child through it.
    switch (node->kind) {
    case 'c':
        return &static_cast<PropSolid *>(node)->child;
    case 'm':
        return &static_cast<PropMapping *>(node)->child;
    case 't':
        return &static_cast<PropTurbulence *>(node)->child;
    default:
        return nullptr;
    }
}

// ---- Nodes ------------------------------------------------------------------------------------

static void surface_init(Surface *s) {
    std::memset(s, 0, sizeof *s);
    s->spec_exponent = 6.0;
    s->refraction_index = 1.0;
    // The inverse is stored beside the index, so the two must change together; here both are 1.
    s->inv_refraction_index = 1.0;
}

static void vec3_set(double *v, double x, double y, double z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// Hands out zeroed memory. The init functions rely on that: they write only the fields that start
// as something other than zero, and leave children and tables null.
void *proptree_node_alloc(std::size_t bytes) {
    void *block = mem_alloc(bytes);
    if (!block)
        throw_std_exception(); // the shortage was reported by mem_alloc
    std::memset(block, 0, bytes);
    return block;
}

// Expects a zeroed block. The children and the three profiles are not set here, so stale bytes in
// them would later be taken for pointers by proptree_free.
void proptree_init_c(PropSolid *node) {
    node->kind = 'c';
    vec3_set(node->axis_u, 1.0, 1.0, 1.0);
    vec3_set(node->threshold, 0.5, 0.5, 0.5);
    surface_init(&node->blend);
}

void proptree_init_e(PropLeaf *node) {
    node->kind = 'e';
    surface_init(&node->surface);
}

void proptree_init_m(PropMapping *node) {
    node->kind = 'm';
    node->offset_u = 0.5;
    node->offset_v = 0.5;
    // -1 means no texture, because 0 is a usable index: clone_mapping registers a user from 0 up,
    // and rows_admits refuses only negative ones.
    node->texture = -1;
    surface_init(&node->surface);
    // Has to follow surface_init, which clears the whole surface, diffuse included.
    for (int &channel : node->surface.diffuse)
        channel = 127;
}

void proptree_init_t(PropTurbulence *node) {
    node->kind = 't';
    vec3_set(node->amplitude, 1.0, 1.0, 1.0);
}

template <class Node> static Node *proptree_alloc_kind() {
    return static_cast<Node *>(proptree_node_alloc(sizeof(Node)));
}

// The new node has no children and belongs to the caller. An unknown letter gives null and
// allocates nothing.
PropNode *proptree_new_node(char kind) {
    switch (kind) {
    case 'c': {
        auto *node = proptree_alloc_kind<PropSolid>();
        proptree_init_c(node);
        return node;
    }
    case 'e': {
        auto *node = proptree_alloc_kind<PropLeaf>();
        proptree_init_e(node);
        return node;
    }
    case 'm': {
        auto *node = proptree_alloc_kind<PropMapping>();
        proptree_init_m(node);
        return node;
    }
    case 't': {
        auto *node = proptree_alloc_kind<PropTurbulence>();
        proptree_init_t(node);
        return node;
    }
    default:
        return nullptr;
    }
}

// Releases the one block only. Children, tables and texture references stay as they are;
// proptree_free is the call that deals with those.
void proptree_node_free(PropNode *node) { mem_free(node); }

// ---- Freeing ----------------------------------------------------------------------------------

static void profile_free(PropProfile *profile) {
    profile->values = (float *)mem_free(profile->values);
    profile->count = 0;
}

// Frees the node and everything it owns below it, recursing into subtree A of a solid and looping
// down the other links. Each node's next link is read before its block is released. The tree must
// already be out of use: nothing here checks whether a material still holds it.
void proptree_free(PropNode *node) {
    while (node) {
        PropNode *next = nullptr;
        switch (node->kind) {
        case 'c': {
            auto *solid = static_cast<PropSolid *>(node);
            profile_free(&solid->profile_u);
            profile_free(&solid->profile_v);
            profile_free(&solid->profile_w);
            proptree_free(solid->child);
            next = solid->child2;
            break;
        }
        case 'm': {
            auto *map = static_cast<PropMapping *>(node);
            next = map->child;
            mip_chain_free(map->mip_chain); // the map's own chain, when a render left one
            map->mip_chain = nullptr;
            // An unregistered map took no reference of its own (clone_mapping returns before
            // acquiring one), so releasing here would give back a reference that belongs to
            // someone else.
            if (!(map->map_flags & map_flag_unregistered))
                texture_release(map->texture, map);
            break;
        }
        case 't': {
            auto *turbulence = static_cast<PropTurbulence *>(node);
            turbulence->table = (float *)mem_free(turbulence->table);
            next = turbulence->child;
            break;
        }
        case 'e':
            break;
        default:
            return; // another letter frees nothing
        }
        proptree_node_free(node);
        node = next;
    }
}

// Compares addresses, not contents, so a clone of the node does not count. The root itself does
// count.
int proptree_contains(PropNode *root, PropNode *node) {
    if (!node)
        return 0;
    return proptree_walk(root, [node](PropNode *n) { return n == node; }) ? 1 : 0;
}

// Looks for the node in the tree of every material and frees it only if none contains it. The cost
// grows with the number of materials and the size of their trees.
void proptree_safe_free(PropNode *node) {
    if (!node)
        return;
    for (int i = 0; i < material_table.count; ++i) {
        if (proptree_contains(material_table.records[i].tree, node)) {
            fatal_error("Safe_kill_node anormal!");
            return; // fatal_error acts once; a later call must still not free a material's tree
        }
    }
    proptree_free(node);
}

// ---- Cloning ----------------------------------------------------------------------------------

static float *floats_copy(const float *values, int count) {
    // No values or a count of 0 or less gives null instead of an empty block; the callers then set
    // their own count to 0 so that count and pointer agree.
    if (!values || count <= 0)
        return nullptr;
    auto *copy = static_cast<float *>(proptree_node_alloc(sizeof(float) * (std::size_t)count));
    std::memcpy(copy, values, sizeof(float) * (std::size_t)count);
    return copy;
}

// A copy of one node block with tag 0 and no children or tables of its own yet, so that freeing
// it at any later step is sound.
template <class Node> static Node *proptree_copy_block(const Node *from) {
    auto *copy = proptree_alloc_kind<Node>();
    // The raw copy brings the source's pointers along. The clone functions must null them before
    // any step that can throw, otherwise freeing the unfinished copy would free the source's
    // children and tables.
    std::memcpy((void *)copy, (const void *)from, sizeof(Node));
    copy->tag = 0;
    return copy;
}

// All three value pointers are nulled before the first allocation. If the copy of profile_v then
// fails, proptree_free finds the new profile_u values, two nulls and no children, and the source
// is untouched.
static PropSolid *clone_solid(const PropSolid *from) {
    PropSolid *copy = proptree_copy_block(from);
    copy->child = copy->child2 = nullptr;
    PropProfile *profiles[3] = {&copy->profile_u, &copy->profile_v, &copy->profile_w};
    for (PropProfile *p : profiles)
        p->values = nullptr;
    try {
        const PropProfile *sources[3] = {&from->profile_u, &from->profile_v, &from->profile_w};
        for (int k = 0; k < 3; ++k) {
            profiles[k]->values = floats_copy(sources[k]->values, sources[k]->count);
            if (!profiles[k]->values)
                profiles[k]->count = 0;
        }
    } catch (...) {
        proptree_free(copy);
        throw;
    }
    return copy;
}

// The copy takes its own reference on the texture, found again by the old record's name and
// folder (the copy may outlive the old record's other users).
static PropMapping *clone_mapping(const PropMapping *from, int register_users) {
    PropMapping *copy = proptree_copy_block(from);
    copy->child = nullptr;
    copy->mip_chain = nullptr; // a chain belongs to one map; the copy builds its own
    // The copy keeps the same texture index and the unregistered flag, so proptree_free will not
    // release a reference for it either.
    if (from->map_flags & map_flag_unregistered)
        return copy;
    const Texture *old = texture_record(from->texture);
    // When the old record is gone the copy gets -1 and stays in the tree as a map without a
    // texture.
    copy->texture = old ? texture_acquire(old->name, old->folder_volume, old->folder_path) : -1;
    if (copy->texture >= 0) {
        texture_ensure_loaded(copy->texture);
        // Without registration the copy holds its reference but is not entered as a user of the
        // texture; proptree_backup clones this way, and the restore registers its own clone.
        if (register_users)
            texture_user_add(copy->texture, copy);
    }
    return copy;
}

static PropTurbulence *clone_turbulence(const PropTurbulence *from) {
    PropTurbulence *copy = proptree_copy_block(from);
    copy->child = nullptr;
    copy->table = nullptr;
    try {
        copy->table = floats_copy(from->table, from->table_count);
    } catch (...) {
        proptree_free(copy);
        throw;
    }
    if (!copy->table)
        copy->table_count = 0;
    return copy;
}

// Copies the tree in walk order by writing each new node through `slot`, the link still waiting
// for one. With keep_maps 0, only maps flagged as own are copied: an unflagged map above a leaf
// yields just the leaf. For a solid over a leaf and a turbulence, the recursion fills child, then
// slot moves to child2 and the turbulence is linked there. On failure everything copied so far is
// freed and the exception goes on.
PropNode *proptree_clone(PropNode *node, int keep_maps, int register_users) {
    PropNode *head = nullptr;
    PropNode **slot = &head; // where the next copy is linked
    try {
        while (node) {
            switch (node->kind) {
            case 'c': {
                auto *from = static_cast<PropSolid *>(node);
                PropSolid *copy = clone_solid(from);
                *slot = copy;
                // The copy is already linked to the head at this point. If the recursion throws,
                // it frees its own part and child stays null, so the catch below can free the rest
                // from the head without freeing anything twice.
                copy->child = proptree_clone(from->child, keep_maps, register_users);
                slot = &copy->child2;
                node = from->child2;
                break;
            }
            case 'e':
                *slot = proptree_copy_block(static_cast<PropLeaf *>(node));
                return head;
            case 'm': {
                auto *from = static_cast<PropMapping *>(node);
                if (keep_maps || (from->map_flags & map_flag_own)) {
                    PropMapping *copy = clone_mapping(from, register_users);
                    *slot = copy;
                    slot = &copy->child;
                }
                node = from->child; // a map left out: the copy goes on with its child
                break;
            }
            case 't': {
                auto *from = static_cast<PropTurbulence *>(node);
                PropTurbulence *copy = clone_turbulence(from);
                *slot = copy;
                slot = &copy->child;
                node = from->child;
                break;
            }
            default:
                // An unknown letter ends the branch, and the link that would have held its copy
                // stays null.
                return head;
            }
        }
    } catch (...) {
        proptree_free(head);
        throw;
    }
    return head;
}

// ---- Parents and unlinking ----------------------------------------------------------------------

PropNode *proptree_find_parent(PropNode *root, PropNode *node, int *which) {
    // The root has no parent, so it gives null just as a node outside the tree does. `which` is
    // written only when a parent is found: 0 for the single child or subtree A, 1 for subtree B.
    if (!node || node == root)
        return nullptr;
    PropNode *parent = nullptr;
    int side = 0;
    proptree_walk(root, [&](PropNode *n) {
        PropNode **slot = proptree_child_slot(n);
        if (slot && *slot == node) {
            parent = n;
            side = 0;
        } else if (n->kind == 'c' && static_cast<PropSolid *>(n)->child2 == node) {
            parent = n;
            side = 1;
        }
        return parent != nullptr;
    });
    if (parent && which)
        *which = side;
    return parent;
}

// Takes the node out by letting its child move up into the parent's link. For a solid only subtree
// A moves up; subtree B remains reachable through the removed node alone. The node is neither
// freed nor changed and still points at its child, so passing it to proptree_free as it is would
// also free what stayed in the tree. The root and leaves cannot be unlinked and give 0.
int proptree_unlink(PropNode *root, PropNode *node) {
    if (!node || node->kind == 'e')
        return 0;
    PropNode **own = proptree_child_slot(node);
    if (!own)
        return 0;
    int which = 0;
    PropNode *parent = proptree_find_parent(root, node, &which);
    if (!parent)
        return 0;
    PropNode **slot = which ? &static_cast<PropSolid *>(parent)->child2 : proptree_child_slot(parent);
    *slot = *own;
    return 1;
}

// ---- Replacing the current material's tree ------------------------------------------------------

// A relief map: bump not 0 on an own map, or on any map when own_only is 0.
static int proptree_has_relief(PropNode *tree, int own_only) {
    return proptree_walk(tree, [own_only](PropNode *n) {
        if (n->kind != 'm')
            return false;
        auto *map = static_cast<PropMapping *>(n);
        return map->bump != 0.0 && (!own_only || (map->map_flags & map_flag_own));
    });
}

// The last of the leading image maps without 0x100, which a partial replacement keeps.
static PropMapping *proptree_last_kept_map(PropNode *tree) {
    // For unflagged map, unflagged map, own map, leaf, this returns the second map: the two above
    // stay, and everything from the own map down is replaced. Null means the tree does not start
    // with an unflagged map.
    PropMapping *kept = nullptr;
    for (PropNode *n = tree; n && n->kind == 'm';) {
        auto *map = static_cast<PropMapping *>(n);
        if (map->map_flags & map_flag_own)
            break;
        kept = map;
        n = map->child;
    }
    return kept;
}

// On 1 the material owns new_tree and the replaced nodes are freed; on 0 nothing has changed and
// the caller still owns new_tree. A partial replacement keeps the leading unflagged maps and hangs
// the new tree under the last of them.
int proptree_replace_current(PropNode *new_tree, int replace_all) {
    if (!material_has_current())
        return 0;
    int current = material_current_index();
    PropNode *old_tree = material_cur_tree();
    int own_only = replace_all ? 0 : 1;
    // Has to be asked before the old nodes are freed below. Both trees count, since taking a
    // relief away matters as much as adding one.
    int relief = proptree_has_relief(old_tree, own_only) || proptree_has_relief(new_tree, own_only);
    PropMapping *kept = replace_all ? nullptr : proptree_last_kept_map(old_tree);
    if (kept) {
        // The root stays the same in this case, so the material's tree pointer needs no update.
        proptree_free(kept->child);
        kept->child = new_tree;
    } else {
        proptree_free(old_tree);
        material_cur_set_tree(new_tree);
    }
    // The tree view's row, node and map go back to 0, because the nodes that they were chosen from
    // may just have been freed.
    material_cur_set_tree_view_row(0);
    material_cur_set_tree_view_node(0);
    material_cur_set_tree_view_map(0);
    edit_select_material(current);
    // Until this line edit_node may still point into the freed tree. edit_tree is read only after
    // the material has been selected again.
    edit_node = edit_tree;
    shader_select_node();
    preview_mark_deps_current();
    if (relief)
        preview_rehit_current();
    material_changed();
    return 1;
}

// ---- Walks ------------------------------------------------------------------------------------

Surface *proptree_leaf_surface(PropNode *node) {
    // Passes through maps and turbulences to the one leaf below them. A solid gives null, since it
    // has two branches and so no single leaf; that is why this does not use proptree_walk, which
    // would enter both.
    while (node) {
        switch (node->kind) {
        case 'e':
            return &static_cast<PropLeaf *>(node)->surface;
        case 'm':
            node = static_cast<PropMapping *>(node)->child;
            break;
        case 't':
            node = static_cast<PropTurbulence *>(node)->child;
            break;
        default:
            return nullptr;
        }
    }
    return nullptr;
}

// rgb is both input and output, so the caller sets its starting value. A leaf that exceeds it in
// at least one channel replaces all three: from (100, 50, 0), a leaf of (20, 60, 10) gives (20,
// 60, 10). The result can therefore depend on the order of the leaves.
void proptree_max_diffuse(PropNode *node, std::int32_t rgb[3]) {
    proptree_walk(node, [rgb](PropNode *n) {
        if (n->kind != 'e')
            return false;
        const std::int32_t *diffuse = static_cast<PropLeaf *>(n)->surface.diffuse;
        if (rgb[0] < diffuse[0] || rgb[1] < diffuse[1] || rgb[2] < diffuse[2])
            for (int k = 0; k < 3; ++k)
                rgb[k] = diffuse[k];
        return false;
    });
}

Texture *proptree_first_own_map(PropNode *node) {
    PropMapping *own = nullptr;
    proptree_walk(node, [&own](PropNode *n) {
        if (n->kind == 'm' && (static_cast<PropMapping *>(n)->map_flags & map_flag_own))
            own = static_cast<PropMapping *>(n);
        // Stops at the first hit in walk order, so subtree A of a solid goes before subtree B.
        return own != nullptr;
    });
    return own ? texture_record(own->texture) : nullptr;
}

// Adds to the counter without clearing it: the caller sets it to 0 first, or lets it run on over
// several trees.
void proptree_count_maps(PropNode *node, int *counter) {
    if (!counter)
        return;
    proptree_walk(node, [counter](PropNode *n) {
        if (n->kind == 'm')
            ++*counter;
        return false;
    });
}

void proptree_collect_map_files(PropNode *node, const char *prefix, int source_volume,
                                const char *source_folder, int dest_volume, const char *dest_folder) {
    proptree_walk(node, [&](PropNode *n) {
        if (n->kind != 'm')
            return false;
        auto *map = static_cast<PropMapping *>(n);
        const Texture *t = texture_record(map->texture);
        if (!t)
            return false;
        bool own = map->map_flags & map_flag_own;
        // Own maps are taken from the source folder passed in, the others from the folder in their
        // texture record.
        shaderlib_copy_renamed_file(1, t->name, own ? source_volume : t->folder_volume,
                                    own ? source_folder : t->folder_path, prefix, dest_volume, dest_folder);
        return false;
    });
}

void proptree_rename_textures(PropNode *node) {
    proptree_walk(node, [](PropNode *n) {
        if (n->kind != 'm')
            return false;
        Texture *t = texture_record(static_cast<PropMapping *>(n)->texture);
        if (!t)
            return false;
        // The new name goes into the texture record, not into the map, so other maps with the same
        // index see it too. The pointer test comes first because the lookup may hand back t->name
        // itself, which must not be copied onto itself.
        const char *renamed = name_subst_lookup(t->name);
        if (renamed && renamed != t->name && std::strcmp(renamed, t->name) != 0)
            str_copy_bounded(t->name, renamed, sizeof t->name);
        return false;
    });
}

// ---- Geometric steps on one node ------------------------------------------------------------

void mapping_update_axes(PropMapping *node) {
    // The axes are always computed from the unturned base_u and base_v, so repeated turns do not
    // pile up rounding errors. Call this after every change of angle, normal or base.
    double m[16];
    mat4_rotate_axis(node->normal[0], node->normal[1], node->normal[2], node->angle * degrees_to_radians, m);
    mat3_apply_vector(node->axis_u, m, node->base_u);
    mat3_apply_vector(node->axis_v, m, node->base_v);
}

// Half the difference of cell and origin on each axis: origin 2 and cell 10 give 4. The field is
// derived, so whoever moves the origin must call this afterwards.
void box_half_sizes(PropSolid *node) {
    for (int k = 0; k < 3; ++k)
        node->centre[k] = (node->cell[k] - node->origin[k]) / 2;
}

int proptree_rotate_node(PropNode *node, const double *matrix) {
    if (node->kind != 'c')
        return 0;
    auto *solid = static_cast<PropSolid *>(node);
    double *vectors[4] = {solid->axis_u, solid->axis_v, solid->axis_w, solid->origin};
    // Source and target are the same array, so mat3_apply_vector has to read the whole vector
    // before it writes.
    for (double *v : vectors)
        mat3_apply_vector(v, matrix, v);
    box_half_sizes(solid);
    return 1;
}

static void vec3_add_to(double *v, const double d[3]) {
    for (int k = 0; k < 3; ++k)
        v[k] += d[k];
}

// Only the origin moves; the axes and frequencies do not depend on position. The return value
// tells the caller whether the node took the step.
int proptree_translate_node(PropNode *node, const double d[3]) {
    switch (node->kind) {
    case 'c':
        vec3_add_to(static_cast<PropSolid *>(node)->origin, d);
        box_half_sizes(static_cast<PropSolid *>(node));
        return 1;
    case 't':
        vec3_add_to(static_cast<PropTurbulence *>(node)->origin, d);
        return 1;
    default:
        return 0; // image maps stay where they are
    }
}

static void vec3_scale_by(double *v, double f) {
    for (int k = 0; k < 3; ++k)
        v[k] *= f;
}

// A size of 0 gets an inverse of 0 instead of a division by zero.
static double inverse_or_zero(double x) { return x != 0.0 ? 1.0 / x : 0.0; }

// The saved sizes and gaps are scaled with the live ones so that both stay in the same proportion.
// The inverses come last because they are taken from the new sizes.
static void mapping_scale(PropMapping *map, double f) {
    vec3_scale_by(map->origin, f);
    double *lengths[] = {&map->size_u, &map->size_v, &map->size_u_saved, &map->size_v_saved,
                         &map->gap_u,  &map->gap_v,  &map->gap_u_saved,  &map->gap_v_saved};
    for (double *x : lengths)
        *x *= f;
    map->inv_size_u = inverse_or_zero(map->size_u);
    map->inv_size_v = inverse_or_zero(map->size_v);
}

// f must not be 0, because the frequencies are multiplied by 1/f; proptree_scale filters that out.
// With f = 2 lengths double and frequencies halve, so the pattern grows with the object.
int proptree_scale_node(PropNode *node, double f, int maps_too) {
    switch (node->kind) {
    case 'c': {
        auto *solid = static_cast<PropSolid *>(node);
        vec3_scale_by(solid->origin, f);
        vec3_scale_by(solid->cell, f);
        // Scaling centre directly agrees with box_half_sizes: origin 2 and cell 10 become 4 and 20
        // for f = 2, and half their difference is 8, twice the old 4.
        vec3_scale_by(solid->centre, f);
        vec3_scale_by(solid->freq, 1.0 / f);
        return 1;
    }
    case 't': {
        auto *turbulence = static_cast<PropTurbulence *>(node);
        vec3_scale_by(turbulence->origin, f);
        vec3_scale_by(turbulence->freq, 1.0 / f);
        turbulence->strength *= f;
        return 1;
    }
    case 'm':
        if (!maps_too)
            return 0;
        mapping_scale(static_cast<PropMapping *>(node), f);
        return 1;
    default:
        return 0;
    }
}

// (x, y, z) -> (y, z, x)
static void vec3_cycle(double *v) {
    double x = v[0];
    v[0] = v[1];
    v[1] = v[2];
    v[2] = x;
}

// Works in two steps: the components of every vector are cycled, then the axes swap places (u
// takes v, v takes w, w takes u). With unit axes, cycling turns u, v, w into (0, 0, 1), (1, 0, 0),
// (0, 1, 0), and the swap restores the original frame. What has changed is which axis each origin,
// cell and frequency value belongs to.
static void solid_cycle(PropSolid *solid) {
    double *vectors[] = {solid->origin, solid->axis_u, solid->axis_v,    solid->axis_w,
                         solid->cell,   solid->freq,   solid->threshold, solid->centre};
    for (double *v : vectors)
        vec3_cycle(v);
    // u is saved first because the next copy overwrites it, and w needs it at the end.
    double u[3];
    std::memcpy(u, solid->axis_u, sizeof u);
    std::memcpy(solid->axis_u, solid->axis_v, sizeof u);
    std::memcpy(solid->axis_v, solid->axis_w, sizeof u);
    std::memcpy(solid->axis_w, u, sizeof u);
}

// A whole number of degrees; out-of-range and NaN angles (from files) saturate instead of
// overflowing the conversion.
static int angle_whole_degrees(double angle) {
    // NaN is the one value that differs from itself. It must be caught here, since it would fail
    // both range tests below and reach the conversion.
    if (!(angle == angle))
        return 0;
    // The margin of 360 leaves room for the caller to add its turn without overflowing an int.
    if (angle >= (double)INT_MAX - 360)
        return INT_MAX - 360;
    if (angle <= (double)INT_MIN + 360)
        return INT_MIN + 360;
    // The fraction is cut off towards zero: 44.9 becomes 44.
    return (int)angle;
}

// The map's turn, wrapped once each way: above 360 it drops by 360, below 0 it rises by 360, so
// that 360 itself stays.
static void mapping_turn(PropMapping *map, int turn_degrees) {
    // With turns of 15: 350 goes to 365 and wraps to 5, 345 goes to 360 and stays, and 5 turned
    // back goes to -10 and becomes 350. A single wrap does not bring a far larger angle into
    // range.
    int angle = angle_whole_degrees(map->angle) + turn_degrees;
    if (angle > 360)
        angle -= 360;
    if (angle < 0)
        angle += 360;
    map->angle = (float)angle;
    mapping_update_axes(map);
}

// Solids and turbulences have their components cycled; a map is turned about its normal by
// turn_degrees instead, and only when maps_too is set.
int proptree_cycle_node(PropNode *node, int maps_too, int turn_degrees) {
    switch (node->kind) {
    case 'c':
        solid_cycle(static_cast<PropSolid *>(node));
        return 1;
    case 't': {
        auto *turbulence = static_cast<PropTurbulence *>(node);
        vec3_cycle(turbulence->origin);
        vec3_cycle(turbulence->freq);
        vec3_cycle(turbulence->amplitude);
        return 1;
    }
    case 'm':
        if (!maps_too)
            return 0;
        mapping_turn(static_cast<PropMapping *>(node), turn_degrees);
        return 1;
    default:
        return 0;
    }
}

// ---- Geometric operations on the edited node --------------------------------------------------

// Runs a step on edit_node and everything below it; 1 when some node changed.
template <class Step> static int proptree_edit_apply(Step &&step) {
    int changed = 0;
    proptree_walk(edit_node, [&](PropNode *n) {
        // The step runs for each node whatever `changed` already holds, because |= does not
        // short-circuit. Returning false keeps the walk going to the end; a null edit_node gives
        // 0.
        changed |= step(n);
        return false;
    });
    return changed;
}

static void proptree_changed_if(int changed) {
    if (changed)
        material_changed();
}

void proptree_rotate(const double *matrix) {
    if (!matrix)
        return;
    proptree_changed_if(
        proptree_edit_apply([matrix](PropNode *n) { return proptree_rotate_node(n, matrix); }));
}

void proptree_translate(double dx, double dy, double dz) {
    if (dx == 0.0 && dy == 0.0 && dz == 0.0)
        return;
    const double d[3] = {dx, dy, dz};
    proptree_changed_if(proptree_edit_apply([&d](PropNode *n) { return proptree_translate_node(n, d); }));
}

void proptree_scale(double f, int maps_too) {
    // Scaling by 1 would change nothing, and 0 would divide by zero in the frequencies.
    if (f == 1.0 || f == 0.0)
        return;
    int changed =
        proptree_edit_apply([f, maps_too](PropNode *n) { return proptree_scale_node(n, f, maps_too); });
    proptree_changed_if(changed);
    if (material_cur_flags() & material_flag_transparent)
        preview_mark_deps_current();
}

void proptree_cycle_axes(int maps_too) {
    // Control reverses the turn of the maps only; solids and turbulences cycle the same way either
    // way.
    int turn = key_control_down() ? -map_turn_degrees : map_turn_degrees;
    proptree_changed_if(proptree_edit_apply(
        [maps_too, turn](PropNode *n) { return proptree_cycle_node(n, maps_too, turn); }));
}

// ---- Cancelable edit --------------------------------------------------------------------------

PropNode *proptree_backup() {
    // Without an edited node an earlier backup is left as it was.
    if (!edit_node)
        return nullptr;
    // There is one backup at a time, so the old one goes first. The flag is set only after the
    // clone has succeeded; if cloning throws, there is simply no backup.
    proptree_backup_drop();
    material_spare_save(1, material_current_index());
    proptree_edit_backup.tree = proptree_clone(edit_node, 1, 0);
    proptree_edit_backup.exists = 1;
    return proptree_edit_backup.tree;
}

void proptree_backup_restore() {
    if (!proptree_edit_backup.exists)
        return;
    // The material gets a clone of the backup, not the backup itself, so the same state can be
    // restored again until proptree_backup_drop.
    PropNode *clone = proptree_clone(proptree_edit_backup.tree, 1, 1);
    if (!proptree_replace_current(clone, 1)) {
        proptree_free(clone); // no current material to take it
        return;
    }
    // Slot 1 still holds the tree, description and picker of the time of the backup, which may
    // have been freed since; the restore keeps the record's own.
    material_spare_restore(1, material_current_index());
    material_cur_set_tree(clone);
    traite_block_map(0);
}

void proptree_backup_drop() {
    if (!proptree_edit_backup.exists)
        return;
    // The record is emptied before the tree is freed, so proptree_backup_tree cannot hand out a
    // tree that is going away, even if proptree_safe_free refuses to free it.
    PropNode *tree = proptree_edit_backup.tree;
    proptree_edit_backup.tree = nullptr;
    proptree_edit_backup.exists = 0;
    proptree_safe_free(tree);
}

PropNode *proptree_backup_tree() { return proptree_edit_backup.exists ? proptree_edit_backup.tree : nullptr; }

// The lists grow by ten entries when full and keep their storage between enumerations.
template <class T> void rows_append(std::vector<T *> &list, T *item) {
    if (list.size() == list.capacity())
        list.reserve(list.capacity() + 10);
    list.push_back(item);
}

namespace {
bool rows_admits(const PropMapping *m, int mode) {
    // Maps without a texture are left out in every mode. Otherwise mode 0 admits maps not flagged
    // as own, mode 1 own maps only, and other values both.
    if (m->texture < 0)
        return false;
    bool own = (m->map_flags & map_flag_own) != 0;
    return mode == 0 ? !own : mode == 1 ? own : true;
}

// A walk of its own, because it counts depth: the root is 0, and each step down adds 1 on either
// side of a solid. Nodes deeper than PROPTREE_MAX_DEPTH are left out, which also bounds the
// recursion.
void rows_enum_walk(PropNode *node, int mode, int depth) {
    while (node && depth <= PROPTREE_MAX_DEPTH) {
        switch (node->kind) {
        case 'c':
            rows_enum_walk(static_cast<PropSolid *>(node)->child, mode, depth + 1);
            node = static_cast<PropSolid *>(node)->child2;
            break;
        case 'e':
            rows_append(rows.leaves, static_cast<PropLeaf *>(node));
            return;
        case 'm': {
            auto *m = static_cast<PropMapping *>(node);
            if (rows_admits(m, mode))
                rows_append(rows.maps, m);
            node = m->child;
            break;
        }
        case 't':
            node = static_cast<PropTurbulence *>(node)->child;
            break;
        default:
            return;
        }
        ++depth;
    }
}
} // namespace

static void rows_fill(PropNode *tree, int *leaf_count, PropLeaf ***leaves, int *map_count, PropMapping ***maps,
                      int mode) {
    // Clearing keeps the storage, so the arrays handed out hold good only until the next
    // enumeration, for whichever material. Each output pointer may be null if not wanted. Go by
    // the counts, since an empty list need not give a null array.
    rows.leaves.clear();
    rows.maps.clear();
    rows_enum_walk(tree, mode, 0);
    if (leaf_count)
        *leaf_count = (int)rows.leaves.size();
    if (leaves)
        *leaves = rows.leaves.data();
    if (map_count)
        *map_count = (int)rows.maps.size();
    if (maps)
        *maps = rows.maps.data();
}

void proptree_rows_enum(int *leaf_count, PropLeaf ***leaves, int *map_count, PropMapping ***maps, int mode) {
    rows_fill(material_cur_tree(), leaf_count, leaves, map_count, maps, mode);
}

void proptree_rows_get(int material, int *leaf_count, PropLeaf ***leaves, int *map_count, PropMapping ***maps,
                       int mode) {
    // An invalid index is enumerated as an empty tree: both counts are 0 and the previous rows are
    // gone.
    rows_fill(material_index_valid(material) ? material_tree(material) : nullptr, leaf_count, leaves, map_count,
              maps, mode);
}
