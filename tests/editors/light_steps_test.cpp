// The light-changed steps over the preview: an edit of a light that is off neither invalidates
// the preview nor rebuilds bounce points (counted); one of a light that is on with bounce points
// rebuilds them, then invalidates the preview, in that order; the blinking marker follows the light into and out of the
// preview; a mapped spot's map is rebuilt by each edit while maps are enabled; a document reset
// leaves no light, map or bounce array to the next document.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "editors/lights.h"
#include "editors/shadow_maps.h"
#include "editors/bounce.h"
#include "preview/document_reset.h"
#include "preview/marker.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "render/camera.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"
#include "tools/render/render_scenes.h"

namespace {

class LightSteps : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        preview_at(160, 120);
        build_scene();
        fixture_cast_samples(160, 120); // the materials' masks, and so the union
        preview_masks_union_build();
        light_table_reset();
        LightRecord &l = LightTable[light_count++];
        l.kind = light_kind_omni;
        l.flags = LIGHT_ON | LIGHT_BOUNCE;
        l.red = l.green = l.blue = 255;
        l.bounce_quality = 0;
        for (int k = 0; k < 3; ++k)
            l.position[k] = camera.target[k];
        l.position[1] += 20;
        light_select_current(0);
    }
    void TearDown() override {
        marker_stop();
        light_begin_undoable_edit(-1);
        light_clear_current();
        light_table_reset();
        shadow_maps_enabled = 0;
        PreviewTest::TearDown();
    }
    // Raises the union mask's bits and lowers the request, so an invalidation shows again.
    static void settle() {
        settle_idle();
        preview_refresh_requested = 0;
    }
};

TEST_F(LightSteps, OffLightsChangeNothingAndOnLightsRebuildTheirPoints) {
    LightRecord &l = LightTable[0];
    struct Row {
        const char *name;
        std::uint32_t flags;
        bool rebuilt, invalidated;
    };
    const Row rows[] = {
        {"off", LIGHT_BOUNCE, false, false},
        {"on with bounce points", LIGHT_ON | LIGHT_BOUNCE, true, true},
        {"on without", LIGHT_ON, false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        light_bounce_free(&l);
        l.flags = r.flags;
        settle();
        const LightChangedCounts before = light_changed_counts;
        light_set_position_axis(0, l.position[0] + 1);
        const LightChangedCounts &after = light_changed_counts;
        EXPECT_EQ(l.bounce_count > 0, r.rebuilt);
        EXPECT_EQ(preview_refresh_requested != 0, r.invalidated);
        EXPECT_EQ(after.bounce_rebuilds - before.bounce_rebuilds, r.rebuilt ? 1 : 0);
        EXPECT_EQ(after.invalidations - before.invalidations, r.invalidated ? 1 : 0);
        if (r.rebuilt && r.invalidated) {
            EXPECT_LT(after.last_bounce_rebuild, after.last_invalidation)
                << "the bounce points are rebuilt before the preview is invalidated";
            EXPECT_GT(after.last_bounce_rebuild, before.calls);
        }
    }
}

TEST_F(LightSteps, TheMarkerFollowsTheLightIntoAndOutOfThePreview) {
    LightRecord &l = LightTable[0];
    light_set_position_axis(0, l.position[0]);
    int x = 0, y = 0;
    ASSERT_EQ(project_to_preview(l.position, &x, &y), 0) << "the light stands in the picture";
    preview_to_window_xy(&x, &y);
    EXPECT_TRUE(marker_state().active);
    EXPECT_EQ(marker_state().mode, 2);
    EXPECT_EQ(marker_state().x, x);
    EXPECT_EQ(marker_state().y, y);
    // Far to the side: outside the picture, the marker stops.
    light_set_position_axis(0, l.position[0] + 1e6);
    ASSERT_NE(project_to_preview(l.position, &x, &y), 0);
    EXPECT_FALSE(marker_state().active);
}

TEST_F(LightSteps, AMappedSpotIsRebuiltOnceAnEditWhileMapsAreOn) {
    LightRecord &l = LightTable[0];
    l.kind = light_kind_spot;
    l.flags = LIGHT_ON;
    l.half_angle = 30;
    l.shadow_mode = 2;
    l.shadow_buffer.size_mode = 13;
    shadow_maps_enabled = 0;
    light_set_position_axis(0, l.position[0] + 1);
    EXPECT_FALSE(l.shadow_buffer.owned) << "maps off: nothing built";
    shadow_maps_enabled = 1;
    light_set_position_axis(0, l.position[0] + 1);
    ASSERT_TRUE(l.shadow_buffer.owned);
    EXPECT_EQ(l.shadow_buffer.width, 16);
    EXPECT_DOUBLE_EQ(l.shadow_buffer.view[0][3] + l.shadow_buffer.view[0][0] * l.position[0] +
                         l.shadow_buffer.view[0][1] * l.position[1] + l.shadow_buffer.view[0][2] * l.position[2],
                     0)
        << "the map's frame is that of the moved light";
}

} // namespace

namespace {

// A document with a mapped spot and bounce points, reset: no light, no current light, no grid
// or bounce array held; the next document (the render tool's room) then has only its own lights,
// and only its own spot gets a map.
TEST_F(LightSteps, AResetDocumentLeavesNoLightsForTheNext) {
    LightRecord &spot = LightTable[light_count++];
    spot.kind = light_kind_spot;
    spot.flags = LIGHT_ON | LIGHT_BOUNCE;
    spot.position[1] = 300;
    spot.half_angle = 30;
    spot.shadow_mode = 2;
    spot.shadow_buffer.size_mode = 12;
    shadow_maps_enabled = 1;
    light_build_all_shadow_maps();
    light_build_bounce_points(&LightTable[0]);
    light_select_current(1);
    ASSERT_TRUE(spot.shadow_buffer.owned);
    ASSERT_GT(LightTable[0].bounce_count, 0);
    document_state_reset();
    EXPECT_EQ(light_count, 0);
    EXPECT_EQ(current_light, nullptr);
    EXPECT_EQ(current_light_index, -1);
    for (const LightRecord &l : LightTable) {
        EXPECT_FALSE(l.shadow_buffer.owned);
        EXPECT_EQ(l.bounce_points, nullptr);
        EXPECT_EQ(l.bounce_owned, 0);
    }
    ASSERT_TRUE(render_scene_build("room", TESSARINE_BUILD_DIR));
    light_build_all_shadow_maps();
    EXPECT_EQ(light_count, 2) << "the room's omni light and spot";
    int maps = 0;
    for (int i = 0; i < light_table_size; ++i) {
        maps += LightTable[i].shadow_buffer.owned;
        if (i >= light_count) {
            EXPECT_FALSE(LightTable[i].shadow_buffer.owned) << i;
        }
    }
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(LightTable[1].shadow_buffer.width, 128) << "the room spot's own size mode";
}

} // namespace
