// The light gizmo: one handle per light by the kind table, the view camera's handle, hidden
// handles for lights that are off, and a drag of the current light's handle.
#include "tests/editors/planview_fixture.h"

#include <map>

#include "editors/lights.h"

using namespace plan_test;

namespace {

// Puts four lights of different kinds in slots 0 to 3, with the spot in slot 1 current and only
// the parallel light in slot 2 off, so a handle's type alone tells which light it stands for.
class LightGizmo : public PlanViewTest {
  protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        light_table_reset();
        box(0, -300, -1, -300, 300, 0, 300);
        add_light(light_kind_omni, LIGHT_ON, {0, 200, 0});
        add_light(light_kind_spot, LIGHT_ON, {100, 250, 50});
        add_light(light_kind_parallel, 0, {-100, 300, 0}); // off
        add_light(light_kind_sun, LIGHT_ON, {0, 1000, 0});
        light_select_current(1);
    }
    void TearDown() override {
        // The gizmo goes first, while the lights behind its handles are still in the table.
        light_gizmo_hide();
        light_clear_current();
        light_table_reset();
        PlanViewTest::TearDown();
    }
    static void add_light(int kind, std::uint32_t flags, std::array<double, 3> p) {
        LightRecord &l = LightTable[light_count++];
        l.kind = kind;
        l.flags = flags;
        l.half_angle = 25;
        l.fade_start = 50, l.fade_end = 400;
        for (int k = 0; k < 3; ++k)
            l.position[k] = p[k];
        // The direction derives from the position, so it is updated only after all three
        // coordinates are stored.
        light_update_direction(&l);
    }
};

TEST_F(LightGizmo, HandlesFollowTheKindTableAndTheOnFlag) {
    light_gizmo_show();
    ASSERT_TRUE(light_gizmo_is_shown());
    // Keyed by type, which works only while no two lights share a kind: a second omni would
    // overwrite the first one's entry.
    std::map<std::uint32_t, const PlanHandle *> by_type;
    for (const PlanHandle *h = light_gizmo_view->handles; h; h = h->next)
        by_type[h->type] = h;
    struct Row {
        std::uint32_t type;
        bool visible;
    };
    const Row rows[] = {{PLAN_OMNI, true}, {PLAN_SPOT, true}, {PLAN_PARALLEL, false}, {PLAN_SUN, true}, {PLAN_EYE, false}};
    for (const Row &r : rows) {
        // Checked before the lookup below, since operator[] would insert a null handle for a
        // missing type.
        ASSERT_TRUE(by_type.count(r.type)) << "type " << r.type;
        if (r.type != PLAN_EYE) { // the camera's handle has flags 0
            EXPECT_EQ((by_type[r.type]->flags & PlanHandleFlags::visible) != 0, r.visible) << "type " << r.type;
        }
    }
    // The ids are indexed by table slot, and slot 1 holds the spot.
    EXPECT_EQ(light_handle_ids[1], by_type[PLAN_SPOT]->id);
    light_gizmo_hide();
    EXPECT_FALSE(light_gizmo_is_shown());
}

TEST_F(LightGizmo, DraggingTheCurrentLightIsOneUndoableMove) {
    light_gizmo_show();
    ASSERT_TRUE(light_gizmo_view);
    PlanHandle *h = planview_find_handle(light_gizmo_view, light_handle_ids[1]);
    ASSERT_TRUE(h && h->on_moved);
    const double to[3] = {40, 250, -30};
    // Calls the handle's callback directly, without mouse input; x goes from 100 to 40 and z from
    // 50 to -30, while the height stays 250.
    h->on_moved(light_gizmo_view, h->id, to, nullptr, 0, 0);
    EXPECT_EQ(current_light->position[0], 40);
    EXPECT_EQ(current_light->position[2], -30);
    EXPECT_EQ(light_edit_kind(), 11);
    EXPECT_EQ(light_undo_copy().position[0], 100) << "the copy holds the light before the drag";
    const double again[3] = {60, 250, -30};
    h->on_moved(light_gizmo_view, h->id, again, nullptr, 0, 0);
    // A copy taken anew by the second move would hold 40 here.
    EXPECT_EQ(light_undo_copy().position[0], 100) << "the same drag: still one copy";
    // TearDown does not end the edit, so kind 11 would otherwise stay open for the next test.
    light_begin_undoable_edit(-1);
}

} // namespace
