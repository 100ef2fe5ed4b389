// A shadow-map build while the quick view is open: the build draws on a context of its own, so
// the quick view's context, its tangent, the current camera record, the renderer's view type and
// the quick view's picture are the same before and after it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/commands.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "preview/quickview_raster.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "tests/preview/preview_fixture.h"

namespace {

class ShadowMapQuickViewTest : public PreviewTest {
  protected:
    // The base fixture comes first, since the scene and the preview are built on what it prepares.
    // The preview box, the preview and the later quickview_enter all use 160 x 120.
    void SetUp() override {
        PreviewTest::SetUp();
        preview_box_width = 160, preview_box_height = 120;
        quickview_keep_caches = 0;
        preview_at(160, 120);
        build_scene();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once with the quick view still open; after a
        // full run it has already been left.
        if (quickview_active)
            quickview_leave();
        quickview_keep_caches = 0;
        transparency_enabled = 0;
        light_table_reset();
        PreviewTest::TearDown();
    }
    // Returns a copy, because the next redraw writes into the same frame.
    static std::vector<std::uint32_t> picture() {
        const QuickViewData &q = quickview_data();
        return std::vector<std::uint32_t>(q.frame, q.frame + q.pixel_count);
    }
    // Compares whole objects without naming their fields. Pointers count by address and padding is
    // included, so it suits one object before and after a call, not two separate objects.
    template <class T> static std::vector<unsigned char> bytes(const T &value) {
        std::vector<unsigned char> out(sizeof value);
        std::memcpy(out.data(), &value, sizeof value);
        return out;
    }
};

TEST_F(ShadowMapQuickViewTest, AnOpenQuickViewLooksTheSameAfterABuild) {
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        QuickViewMode = mode;
        quickview_enter(160, 120);
        ASSERT_TRUE(quickview_active);
        quickview_prepare_mode(mode);
        quickview_redraw();
        std::vector<std::uint32_t> before = picture();
        // Counts the pixels that differ from the first one. Two blank pictures would also be
        // equal, so the comparison needs a visible scene.
        int drawn = 0;
        for (std::uint32_t p : before)
            drawn += p != before[0];
        ASSERT_GT(drawn, 100) << "the scene is in the picture";
        // The snapshots are taken after the redraw, so that only the build stands between them and
        // the later checks.
        std::vector<unsigned char> context = bytes(quickview_raster());
        ASSERT_NE(camera_current_record(), nullptr);
        std::vector<unsigned char> record = bytes(*camera_current_record());
        double tangent = quickview_data().tan_half_fov;
        std::int32_t view_type = camera.view_type;

        LightRecord &spot = LightTable[light_count++];
        spot.kind = light_kind_spot;
        spot.flags = LIGHT_ON;
        spot.position[0] = 50, spot.position[1] = 400, spot.position[2] = -50;
        spot.half_angle = 40;
        spot.shadow_mode = 2;
        spot.shadow_buffer.size_mode = 3;
        transparency_enabled = 1;
        light_build_all_shadow_maps();
        // Shows that a map was really built; if the light had been skipped, the unchanged state
        // below would prove nothing.
        ASSERT_TRUE(spot.shadow_buffer.owned);

        EXPECT_EQ(bytes(quickview_raster()), context) << "the quick view's context";
        EXPECT_EQ(bytes(*camera_current_record()), record) << "the current camera";
        EXPECT_EQ(quickview_data().tan_half_fov, tangent);
        EXPECT_EQ(camera.view_type, view_type);
        // Drawing again also catches changed inputs that the old frame would not reveal.
        quickview_redraw();
        EXPECT_EQ(picture(), before) << "the quick view's picture";
        // The maps are freed while the light records that hold them still exist; resetting the
        // table comes after.
        light_free_shadow_maps();
        light_table_reset();
        quickview_leave();
    }
}

} // namespace
