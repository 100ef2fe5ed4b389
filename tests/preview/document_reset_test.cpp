// The document reset as far as its modules exist: the tree backup, the materials with their trees
// and the textures go, and a new scene root takes the old one's place.
#include <gtest/gtest.h>

#include "preview/preview_store.h"
#include "app/app.h"
#include "core/pages.h"

#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "preview/document_reset.h"
#include "scene/scene_document.h"

namespace {

TEST(DocumentReset, EmptiesTheMaterialsTexturesAndBackup) {
    swapper_create(app_memory_alert); // the scene root's pools live on the page provider
    document_state_reset();
    ASSERT_NE(scene_root, nullptr);
    materials_add(3);
    auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
    map->child = proptree_new_node('e');
    map->texture = texture_acquire("wall.tga", 0, "/pics");
    material_set_tree(1, map);
    material_select(1);
    edit_select_material(1);
    edit_node = edit_tree;
    ASSERT_NE(proptree_backup(), nullptr);
    material_alloc_preview_mask(2, 8);

    document_state_reset();

    EXPECT_EQ(materials_count(), 0);
    EXPECT_EQ(material_current_index(), -1);
    EXPECT_EQ(proptree_backup_tree(), nullptr);
    EXPECT_EQ(texture_table.live, 0);
    EXPECT_NE(scene_root, nullptr);
    edit_tree = edit_node = nullptr;
    delete scene_root;
    scene_root = nullptr;
    preview_store_free(); // the line store's pages live on the provider
    swapper_destroy();
}

} // namespace
