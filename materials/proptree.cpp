// The property tree (see proptree.h). No state of its own: trees belong to their holders.
#include "materials/proptree.h"

#include <cstring>

#include "core/memory.h"

static PropNode *proptree_node_alloc(std::size_t bytes) {
    void *block = mem_alloc(bytes);
    if (block) std::memset(block, 0, bytes);
    return static_cast<PropNode *>(block);
}

void proptree_init_e(PropLeaf *leaf) {
    leaf->kind = 'e';
    leaf->tag = 0;
    leaf->surface = Surface{};
    leaf->surface.spec_exponent = 6.0;
    leaf->surface.refraction_index = 1.0;
    leaf->surface.inv_refraction_index = 1.0;
}

PropNode *proptree_new_node(char kind) {
    if (kind != 'e') return nullptr;
    auto *leaf = static_cast<PropLeaf *>(proptree_node_alloc(sizeof(PropLeaf)));
    if (leaf) proptree_init_e(leaf);
    return leaf;
}

void proptree_free(PropNode *node) {
    if (node && node->kind == 'e') mem_free(node);
}

Surface *proptree_leaf_surface(PropNode *node) {
    if (!node || node->kind != 'e') return nullptr;
    return &static_cast<PropLeaf *>(node)->surface;
}

void proptree_backup() {}
void proptree_backup_restore() {}
void proptree_view_close() {}

int proptree_panel_for_kind(int kind) {
    switch (kind) {
    case 'c':
        return 2;
    case 't':
        return 3;
    case 'm':
        return 4;
    default:
        return 1;
    }
}
