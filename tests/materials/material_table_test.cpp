// The material table: growth, default records and the fallbacks of every accessor for an index
// that is not valid, which the geometry store relies on for faces without a material.
#include <gtest/gtest.h>

#include "materials/material.h"

namespace {

// Checks the table's growth, its defaults and its refusals through plain calls on the global
// material_table, without the larger shared fixture. Each test adds the records it needs, and the
// teardown clears them so that the next one starts with none and without a current material.
class MaterialTableTest : public ::testing::Test {
  protected:
    void TearDown() override { materials_clear(); }
};

TEST_F(MaterialTableTest, GrowthAndCap) {
    EXPECT_EQ(materials_add(0), 0);
    EXPECT_EQ(materials_add(30), 30); // grows by n when n > 20
    // Expects no capacity beforehand, since growth happens only when the records do not fit. The
    // next add needs 31 and gets 30 + 20 = 50.
    EXPECT_EQ(material_table.capacity, 30);
    EXPECT_EQ(materials_add(1), 1); // then by 20
    EXPECT_EQ(material_table.capacity, 50);
    materials_clear();
    EXPECT_EQ(material_table.count, 0);
    EXPECT_EQ(materials_add(65534), 65534);
    // The result is the number of records really added: 65534 + 5 would pass the cap, so only one
    // fits.
    EXPECT_EQ(materials_add(5), 1); // capped at 65535
    EXPECT_EQ(materials_add(1), 0);
    EXPECT_EQ(material_table.count, material_count_max);
}

TEST_F(MaterialTableTest, NewRecordsHoldTheDefaults) {
    // Record 0 is changed before the clear, so old values surviving into the records added next
    // would be seen.
    materials_add(2);
    material_set_flags(0, 0x81);
    material_set_smooth_cos(0, 0.5);
    material_use_count_add(0);
    materials_clear(); // records become defaults again
    materials_add(3);
    for (int i = 0; i < 3; ++i) {
        const Material &m = material_table.records[i];
        EXPECT_EQ(m.flags, 0u);
        EXPECT_EQ(m.face_count, 0);
        EXPECT_EQ(m.name[0], '\0');
        EXPECT_EQ(m.smooth_cos, -1.0);
        EXPECT_EQ(m.texture_scale, 1.0);
        EXPECT_EQ(m.tree, nullptr);
        EXPECT_EQ(m.box.xmin, 1e20);
        EXPECT_EQ(m.box.xmax, -1e20);
        EXPECT_EQ(m.box.zmin, 1e20);
        EXPECT_EQ(m.box.zmax, -1e20);
    }
}

TEST_F(MaterialTableTest, AccessorsAndTheirFallbacks) {
    materials_add(2);
    EXPECT_EQ(material_set_flags(1, 0x80), 1);
    EXPECT_EQ(material_set_flags(1, 0x100), 1); // ORs
    // 0x80 | 0x100 is 0x180; clearing 0x80 then leaves 0x100.
    EXPECT_EQ(material_flags(1), 0x180u);
    EXPECT_EQ(material_clear_flags(1, 0x80), 1);
    EXPECT_EQ(material_flags(1), 0x100u);
    EXPECT_EQ(material_use_count_add(1), 1);
    EXPECT_EQ(material_use_count(1), 1);
    EXPECT_EQ(material_set_smooth_cos(1, 0.25), 1);
    EXPECT_EQ(material_smooth_cos(1), 0.25);
    EXPECT_EQ(material_bbox(1), &material_table.records[1].box);

    // 0xFFFF is 65535, the maximum count, so it is not a valid index even in a full table, whose
    // last index is 65534.
    for (int bad : {-1, 2, 0xFFFF}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(material_flags(bad), 0u);
        EXPECT_EQ(material_set_flags(bad, 1), 0);
        EXPECT_EQ(material_clear_flags(bad, 1), 0);
        // -1 tells a bad index from a record with a count of 0.
        EXPECT_EQ(material_use_count(bad), -1);
        EXPECT_EQ(material_use_count_add(bad), 0);
        EXPECT_EQ(material_bbox(bad), nullptr);
        EXPECT_EQ(material_smooth_cos(bad), -1.0);
        EXPECT_EQ(material_set_smooth_cos(bad, 0.5), 0);
        EXPECT_EQ(material_tree(bad), nullptr);
    }

    EXPECT_EQ(material_current_index(), -1);
    EXPECT_EQ(material_select(1), 1);
    EXPECT_EQ(material_current_index(), 1);
    // A refused selection also drops the earlier one, so the index goes from 1 to -1.
    EXPECT_EQ(material_select(2), 0);
    EXPECT_EQ(material_current_index(), -1);
}

} // namespace
