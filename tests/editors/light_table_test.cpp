// The light table's ownership rule (every shadow grid and bounce array has one owning slot,
// copies own nothing) across copies and the three shifts, and the derived direction.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "editors/lights.h"

namespace {

class LightTableTest : public ::testing::Test {
  protected:
    void SetUp() override { light_table_reset(); }
    void TearDown() override {
        light_clear_current();
        light_table_reset();
    }
    // Appends a light named by tag whose map and bounce arrays are its own.
    static LightRecord &add(int tag, int points) {
        LightRecord &l = LightTable[light_count++];
        l.kind = light_kind_spot;
        l.red = tag;
        shadow_buffer_alloc(&l.shadow_buffer, 16, 16);
        light_bounce_alloc(&l, points);
        l.bounce_colours[0][0] = tag;
        return l;
    }
};

TEST_F(LightTableTest, ACopyOwnsAndPointsAtNoArray) {
    LightRecord &light = add(7, 12);
    LightRecord copy(light);
    LightRecord assigned;
    light_bounce_alloc(&assigned, 3); // assignment frees what the target held
    assigned = light;
    for (const LightRecord *c : {&copy, &assigned}) {
        EXPECT_EQ(c->red, 7);
        EXPECT_EQ(c->bounce_points, nullptr);
        EXPECT_EQ(c->bounce_normals, nullptr);
        EXPECT_EQ(c->bounce_colours, nullptr);
        EXPECT_EQ(c->bounce_distances, nullptr);
        EXPECT_EQ(c->bounce_count, 0);
        EXPECT_EQ(c->bounce_owned, 0);
        EXPECT_EQ(c->shadow_buffer.owned, 0);
        EXPECT_EQ(c->shadow_buffer.depths, nullptr);
    }
    // The light rebuilds its points: the copies read nothing freed (ASan) and free nothing twice.
    light_bounce_alloc(&light, 20);
    light_bounce_free(&light);
    EXPECT_EQ(copy.bounce_colours, nullptr);
}

// Each row: the shifts applied to five lights tagged 0..4, the tags left in slot order.
struct ShiftCase {
    const char *name;
    int op; // 0 insert a copy of slot a at b, 1 remove a, 2 move a to b
    int a, b;
    std::vector<int> tags;
};

TEST_F(LightTableTest, ShiftsKeepOneOwnerPerArray) {
    const ShiftCase cases[] = {
        {"insert at the front", 0, 2, 0, {2, 0, 1, 2, 3, 4}},
        {"insert at the end", 0, 0, 5, {0, 1, 2, 3, 4, 0}},
        {"remove the first", 1, 0, 0, {1, 2, 3, 4}},
        {"remove the last", 1, 4, 0, {0, 1, 2, 3}},
        {"move forward", 2, 0, 3, {1, 2, 3, 0, 4}},
        {"move back", 2, 4, 1, {0, 4, 1, 2, 3}},
    };
    for (const ShiftCase &c : cases) {
        SCOPED_TRACE(c.name);
        light_table_reset();
        for (int t = 0; t < 5; ++t)
            add(t, 4 + t);
        const void *arrays_before = LightTable[c.a].bounce_points;
        int ok = c.op == 0 ? light_insert_at(c.b, LightTable[c.a]) : c.op == 1 ? light_remove_at(c.a) : light_move(c.a, c.b);
        ASSERT_EQ(ok, 1);
        ASSERT_EQ(light_count, (int)c.tags.size());
        std::set<const void *> owned;
        for (int i = 0; i < light_count; ++i) {
            const LightRecord &l = LightTable[i];
            EXPECT_EQ(l.red, c.tags[(std::size_t)i]) << "slot " << i;
            if (l.bounce_owned) {
                EXPECT_EQ(l.bounce_colours[0][0], l.red) << "slot " << i << " reads its own points";
                EXPECT_TRUE(owned.insert(l.bounce_points).second) << "two slots own one array";
                EXPECT_TRUE(owned.insert(l.shadow_buffer.depths).second);
            }
        }
        for (int i = light_count; i < light_table_size; ++i) {
            EXPECT_EQ(LightTable[i].bounce_points, nullptr) << "a free slot forgot its arrays";
            EXPECT_EQ(LightTable[i].shadow_buffer.owned, 0);
        }
        if (c.op == 2) { // the moved light took its arrays along
            EXPECT_EQ(LightTable[c.b].bounce_points, arrays_before);
        }
        if (c.op == 0) { // the inserted copy owns nothing
            EXPECT_EQ(LightTable[c.b].bounce_owned, 0);
        }
    }
    // Resetting the table then frees every array once (ASan: no double free, no leak).
}

TEST_F(LightTableTest, ShiftsOutOfRangeChangeNothing) {
    add(1, 2);
    add(2, 2);
    LightRecord fresh;
    EXPECT_EQ(light_insert_at(3, fresh), 0);
    EXPECT_EQ(light_insert_at(-1, fresh), 0);
    EXPECT_EQ(light_remove_at(2), 0);
    EXPECT_EQ(light_move(0, 2), 0);
    EXPECT_EQ(light_count, 2);
    light_count = light_table_size;
    EXPECT_EQ(light_insert_at(0, fresh), 0) << "a full table takes no light";
    EXPECT_EQ(LightTable[0].red, 1);
}

TEST_F(LightTableTest, DirectionIsTheUnitVectorTowardThePosition) {
    struct Row {
        double position[3], target[3], direction[3];
    };
    const Row rows[] = {
        {{0, 200, 0}, {0, 0, 0}, {0, 1, 0}},
        {{3, 0, 4}, {0, 0, 0}, {0.6, 0, 0.8}},
        {{5, 5, 5}, {5, 5, 5}, {0, 0, 0}}, // on its target
    };
    for (const Row &r : rows) {
        LightRecord l;
        l.kind = light_kind_spot;
        l.range = 10;
        std::copy(r.position, r.position + 3, l.position);
        std::copy(r.target, r.target + 3, l.target);
        light_update_direction(&l);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(l.direction[k], r.direction[k], 1e-7) << k;
        double s = 0;
        for (int k = 0; k < 3; ++k)
            s += (r.position[k] - r.target[k]) * (r.position[k] - r.target[k]);
        EXPECT_EQ(l.target_distance_sq, s);
    }
    EXPECT_EQ(light_fade_none(), 1000000.0);
}

} // namespace
