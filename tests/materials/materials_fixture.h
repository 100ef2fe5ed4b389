// Shared fixture of the materials tests: every test starts and ends with an empty material table,
// empty spare slots, no texture, no backup, no edited node, a heap that never refuses and the
// stand-ins' counters at zero, the preview's B and C planes clear; and small builders of property
// trees.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "app/shell_services.h"
#include "core/memory.h"
#include "library/shaderlib.h"
#include "materials/custom_picker.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "materials/texture.h"
#include "platform/heap.h"
#include "materials/material.h"
#include "preview/preview_refresh.h"

class MaterialsTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_all(); }
    void TearDown() override { reset_all(); }

  public:
    static void reset_all() {
        plat_heap_reset();
        mem_fail_fatal = 1;
        proptree_backup_drop();
        materials_free_trees();
        materials_clear();
        material_table.records = (Material *)mem_free(material_table.records); // back to an empty table
        material_table.capacity = 0;
        material_spare_free(0);
        material_spare_free(2);
        // Slot 1 mirrors a record, whose tree the reset above has freed; only forget it.
        material_table.spares[1].tree = nullptr;
        material_spare_free(1);
        texture_free_all();
        edit_tree = edit_node = nullptr;
        shader_select_node();
        material_changed_suspended = 0;
        material_changed_calls = 0;
        preview_marks_reset();
        shader_desc_free_calls = 0;
        cpk_free_calls = 0;
        shaderlib_copy_calls.clear();
    }

    // The preview's marks on a small picture of two plane words: B and C clear, and every material
    // given a mask of two pixels of its own. Run again after adding materials.
    static void preview_marks_reset() {
        preview_geometry.plane_words = 2;
        preview_planes_reset();
        for (int w = 0; w < 2; ++w)
            preview_planes.rebuild[w] = preview_planes.dependency[w] = 0;
        for (int i = 0; i < materials_count(); ++i) {
            std::uint32_t *mask = material_preview_mask(i);
            if (!mask)
                mask = material_alloc_preview_mask(i, 2);
            mask[0] = 3u << (2 * (i % 16));
            mask[1] = (std::uint32_t)i;
        }
    }
    // 1 when exactly one material's pixels (the material current at the edit) are set in the
    // plane, 0 when no bit is, -1 for any other bits.
    static int plane_marks(const std::uint32_t *plane) {
        if (!plane[0] && !plane[1])
            return 0;
        for (int i = 0; i < materials_count(); ++i) {
            const std::uint32_t *mask = material_preview_mask(i);
            if (mask && plane[0] == mask[0] && plane[1] == mask[1])
                return 1;
        }
        return -1;
    }
    static int rehit_marked() { return plane_marks(preview_planes.rebuild); }
    static int deps_marked() { return plane_marks(preview_planes.dependency); }

  public:
    // Builders. Each map takes its own reference on the texture of that name.
    static PropLeaf *leaf(int r = 0, int g = 0, int b = 0) {
        auto *node = static_cast<PropLeaf *>(proptree_new_node('e'));
        node->surface.diffuse[0] = r;
        node->surface.diffuse[1] = g;
        node->surface.diffuse[2] = b;
        return node;
    }
    static PropMapping *map(PropNode *child, const char *texture, MapFlags flags = 0,
                            const char *folder = "/pics") {
        auto *node = static_cast<PropMapping *>(proptree_new_node('m'));
        node->child = child;
        node->map_flags = flags;
        if (texture)
            node->texture = texture_acquire(texture, 3, folder);
        return node;
    }
    static PropSolid *solid(PropNode *a, PropNode *b) {
        auto *node = static_cast<PropSolid *>(proptree_new_node('c'));
        node->child = a;
        node->child2 = b;
        return node;
    }
    static PropTurbulence *turbulence(PropNode *child) {
        auto *node = static_cast<PropTurbulence *>(proptree_new_node('t'));
        node->child = child;
        return node;
    }
    static int refs(const char *texture) {
        const Texture *t = texture_get(texture);
        return t ? t->refs : 0;
    }
    static int users(const char *texture, const PropMapping *node) {
        int n = 0;
        if (const Texture *t = texture_get(texture))
            for (const TextureUser *cell = t->users; cell; cell = cell->next)
                n += cell->mapping == node;
        return n;
    }
};
