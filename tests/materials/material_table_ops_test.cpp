// Table operations of the material table: growth and its limits (including a refused
// reallocation and the insert into a full table), removal with the current index, the remove and
// undo road through spare slot 2, preview masks shared with a spare slot, and the document
// reset's freeing of trees, descriptions and pickers.
#include <functional>
#include <vector>

#include "tests/materials/materials_fixture.h"

namespace {

using MaterialTableOps = MaterialsTest;

// Fills the table to `count` records with the capacity the adds give.
void fill_to(int count) { ASSERT_EQ(materials_add(count), count); }

TEST_F(MaterialTableOps, GrowthAndLimits) {
    struct Case {
        const char *name;
        std::function<void()> before;
        std::function<int()> action;
        int result, count, capacity;
    };
    const Case cases[] = {
        {"add 30 grows by n", [] {}, [] { return materials_add(30); }, 30, 30, 30},
        {"then add 1 grows by 20", [] { fill_to(30); }, [] { return materials_add(1); }, 1, 31, 50},
        {"add 5 grows by 20", [] {}, [] { return materials_add(5); }, 5, 5, 20},
        {"add 1 at 65534", [] { fill_to(65534); }, [] { return materials_add(1); }, 1, 65535, 65534 + 20},
        {"add 1 at 65535", [] { fill_to(65535); }, [] { return materials_add(1); }, 0, 65535, 65535},
        {"add 0", [] { fill_to(3); }, [] { return materials_add(0); }, 0, 3, 20},
        {"add -3", [] { fill_to(3); }, [] { return materials_add(-3); }, 0, 3, 20},
        {"refused reallocation",
         [] {
             fill_to(20);
             material_select(7);
             mem_fail_fatal = 0;
             plat_heap_refuse_after(0);
         },
         [] { return materials_add(1); }, 0, 20, 20},
        {"insert into a full table grows",
         [] {
             fill_to(20);
             material_table.spares[2].flags = 0x80;
         },
         [] { return material_insert_from_spare(2, 20); }, 1, 21, 40},
        {"insert at 65535 is refused",
         [] {
             fill_to(65535);
             material_table.spares[2].flags = 0x80;
         },
         [] { return material_insert_from_spare(2, 0); }, 0, 65535, 65535},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        c.before();
        Material *records = material_table.records;
        int current = material_current_index();
        EXPECT_EQ(c.action(), c.result);
        plat_heap_reset();
        EXPECT_EQ(material_table.count, c.count);
        EXPECT_EQ(material_table.capacity, c.capacity);
        if (c.result == 0) {
            EXPECT_EQ(material_table.records, records);
            EXPECT_EQ(material_current_index(), current);
        }
    }
    // The insert that grew put the spare at the end and emptied the spare; the refused one kept it.
    reset_all();
    fill_to(20);
    material_table.spares[2].flags = 0x80;
    ASSERT_EQ(material_insert_from_spare(2, 20), 1);
    EXPECT_EQ(material_flags(20), 0x80u);
    EXPECT_EQ(material_table.spares[2].flags, 0u);
}

TEST_F(MaterialTableOps, RemovingTheCurrentMaterialLeavesItsIndex) {
    materials_add(3);
    for (int i = 0; i < 3; ++i)
        material_set_name(i, i == 0 ? "zero" : i == 1 ? "one" : "two");
    material_alloc_preview_mask(1, 4);
    material_select(1);
    EXPECT_EQ(material_remove(1), 1);
    EXPECT_EQ(material_current_index(), 1);
    EXPECT_STREQ(material_cur_name(), "two");
    EXPECT_EQ(material_table.count, 2);
    // The freed last record is a default record again.
    EXPECT_STREQ(material_table.records[2].name, "");
    EXPECT_EQ(material_table.records[2].preview_mask, nullptr);
    EXPECT_EQ(material_remove(1), 1);
    EXPECT_EQ(material_has_current(), 0); // the current index names no record now
    EXPECT_EQ(material_remove(5), 0);
    EXPECT_EQ(material_remove(-1), 0);
}

TEST_F(MaterialTableOps, RemoveKeepThenInsertGivesTheTableBack) {
    materials_add(4);
    for (int i = 0; i < 4; ++i) {
        material_set_flags(i, (MaterialFlags)(1u << i));
        material_set_use_count(i, 10 + i);
        material_alloc_preview_mask(i, 2)[0] = 0xA0u + i;
    }
    material_set_tree(2, leaf(9, 9, 9));
    std::vector<Material> before(material_table.records, material_table.records + 4);

    ASSERT_EQ(material_remove_keep(2, 2), 1);
    EXPECT_EQ(material_table.count, 3);
    EXPECT_EQ(material_use_count(2), 13);
    ASSERT_EQ(material_insert_from_spare(2, 2), 1);

    ASSERT_EQ(material_table.count, 4);
    EXPECT_EQ(std::memcmp(material_table.records, before.data(), sizeof(Material) * 4), 0);
    materials_add(1); // a fresh default record to compare the spare with
    EXPECT_EQ(std::memcmp(&material_table.spares[2], &material_table.records[4], sizeof(Material)), 0);
    EXPECT_EQ(material_remove_keep(2, 9), 0);
    EXPECT_EQ(material_insert_from_spare(3, 0), 0);
    EXPECT_EQ(material_insert_from_spare(2, 6), 0);
}

TEST_F(MaterialTableOps, AMaskSharedWithSpareOneIsFreedOnce) {
    struct Road {
        const char *name;
        std::function<void()> free_it;
        bool record_keeps_it; // false: the record forgets the mask; true: the spare does
    };
    const Road roads[] = {
        {"remove the record", [] { material_remove(0); }, true},
        {"clear the table", [] { materials_clear(); }, true},
        {"free every mask", [] { materials_free_preview_masks(); }, true},
        {"a new mask for the record", [] { material_alloc_preview_mask(0, 8); }, true},
        {"free the spare", [] { material_spare_free(1); }, false},
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        reset_all();
        materials_add(2);
        std::uint32_t *mask = material_alloc_preview_mask(0, 4);
        ASSERT_NE(mask, nullptr);
        ASSERT_EQ(material_spare_save(1, 0), 1);
        road.free_it();
        if (road.record_keeps_it) {
            EXPECT_EQ(material_table.spares[1].preview_mask, nullptr);
        } else {
            EXPECT_EQ(material_preview_mask(0), nullptr);
        }
        // Every other road now runs too: a second free of the same mask would trip ASan.
        material_spare_free(1);
        materials_clear();
    }
}

TEST_F(MaterialTableOps, ClearLeavesNoMaterial) {
    materials_add(5);
    material_select(3);
    material_alloc_preview_mask(3, 16);
    materials_clear();
    EXPECT_EQ(material_table.count, 0);
    EXPECT_EQ(material_current_index(), -1);
    EXPECT_EQ(material_has_current(), 0);
    EXPECT_EQ(material_cur_preview_mask(), nullptr);
}

TEST_F(MaterialTableOps, FreeingTheTreesBeforeTheClearLeaksNothing) {
    static char pickers[2];
    ShaderDesc *desc_a = shader_desc_new();
    ShaderDesc *desc_b = shader_desc_new();
    auto *picker_a = reinterpret_cast<CustomPicker *>(&pickers[0]);
    materials_add(4);
    material_set_tree(0, map(solid(leaf(), map(leaf(), "b.tga", map_flag_own)), "a.tga"));
    material_set_tree(1, turbulence(map(leaf(), "a.tga")));
    material_select(0);
    material_cur_set_shader_ui(desc_a);
    material_cur_set_picker(picker_a);
    material_copy(0, 2); // a shallow copy shares the tree, description and picker
    material_select(3);
    material_cur_set_shader_ui(desc_b);
    material_cur_set_picker(picker_a);
    material_alloc_preview_mask(1, 8);
    material_spare_save(1, 0);
    ASSERT_EQ(refs("a.tga"), 2);

    materials_free_trees();
    materials_clear();

    EXPECT_EQ(shader_desc_free_calls, 2);
    EXPECT_EQ(cpk_free_calls, 1);
    EXPECT_EQ(texture_table.live, 0); // every map gave its reference back
    EXPECT_EQ(material_table.spares[1].tree, nullptr);
    EXPECT_EQ(material_table.spares[1].shader_desc, nullptr);
    EXPECT_EQ(material_table.spares[1].picker, nullptr);
}

} // namespace
