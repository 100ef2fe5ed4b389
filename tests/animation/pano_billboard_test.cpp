// The billboards of a panorama render turn toward the node's position, as they do for any
// camera that is not a parallel one, even when a parallel view was the last one shown.
#include <cmath>
#include <filesystem>

#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "library/billboard.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "tests/library/billboard_fixture.h"

namespace {

using namespace bbtest;

void stop_at_once() { render_abort = 1; }

TEST_F(BillboardTest, APanoramaTurnsTheBillboardsTowardTheNode) {
    Description d;
    billboard *bb = place(d, 300, 200);
    ASSERT_NE(bb, nullptr);
    auto *turning = static_cast<bb_unitexture *>(bb);
    turning->set_turns_to_camera(true);
    pano_reset();
    pano_render_settings_reset();
    std::snprintf(pano_render_settings.folder, sizeof pano_render_settings.folder, "%s", folder.c_str());
    pano_render_settings.output_type = 2;
    PanoramaNode n = pano_node_default();
    n.position[0] = 0, n.position[1] = 100, n.position[2] = 0;
    n.direction[0] = 1;
    pano_node_init_defaults(&n);
    n.flags |= pano_flag_current;
    pano_node_add(&n);
    camera.view_type = view_parallel;     // the last view shown was a parallel one
    render_progress_watch = stop_at_once; // the turn happens before the picture
    render_panorama(0, 0, 0);
    render_progress_watch = nullptr;
    render_abort = 0;
    vec3f toward = bb_right_vector(bb->position() - vec3f{0, 100, 0});
    vec3f along = bb_right_vector(vec3f{1, 0, 0});
    vec3f got = turning->horizontal_direction();
    EXPECT_NEAR(got.x, toward.x, 1e-4f);
    EXPECT_NEAR(got.z, toward.z, 1e-4f);
    EXPECT_GT(std::fabs(got.x - along.x) + std::fabs(got.z - along.z), 0.1f)
        << "not along the node's direction";
    pano_reset();
    pano_render_settings_reset();
}

} // namespace
