// The parallel render's lighting on the sample room document: an elevation facing a wall lit by
// the ceiling light shows that wall as bright as a perspective render from the same eye does.
// The perspective picture is the same job with its view type switched, so eye, target, field of
// view and size are shared, and the wall's plane through the target covers the same pixels in
// both pictures. ImageMagick reads the pictures back and takes the mean of the wall's region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/dirs.h"
#include "editors/camera_table.h"
#include "jobs/batch_queue.h"
#include "jobs/parallel_view_render.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/rayscene.h"
#include "render/render_still.h"
#include "scene/geometry.h"
#include "tests/scene/document_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string command_output(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

// ImageMagick's mean (0..1) of the region w x h at x, y.
double region_mean(const fs::path &picture, int x, int y, int w, int h) {
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", w, h, x, y);
    std::string out = command_output("convert '" + picture.string() + "' -crop " + geometry +
                                     " +repage -colorspace Gray -format '%[fx:mean]' info: 2>/dev/null");
    return out.empty() ? -1.0 : std::atof(out.c_str());
}

// The same job as the parallel render, with the perspective view type.
class PerspectiveOfTheView : public tes_parallel_view_render {
  public:
    using tes_parallel_view_render::tes_parallel_view_render;
    int view_type() override { return 0; }
};

class ParallelLightingTest : public DocumentFixture {
  protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        root = fs::path(test_root()) / "parallel_lighting";
        fs::remove_all(root);
        fs::create_directories(root / "out");
        dirs_init();
        batch_clear_queue();
        batch_forget_running_name();
        render_out.resume = 0;
        render_out.unique_valid = 0;
        render_set_wait_after(0);
        ASSERT_TRUE(open_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl"));
        parallel_view_reset();
    }
    void TearDown() override {
        if (parallel_view_camera_is_current())
            current_camera = &camera_table.records[0];
        parallel_view_reset();
        batch_clear_queue();
        batch_forget_running_name();
        rayscene_octree_free();
        fs::remove_all(root);
        DocumentFixture::TearDown();
    }
    fs::path root;
};

// Renders the one marked view into out/name_000.tga with the job given.
template <class Job> fs::path render_with(const fs::path &folder) {
    fs::create_directories(folder);
    tes_parallel_view_param &p = parallel_view_set_parameter();
    p.set_output("wall", 0, folder.string().c_str());
    p.set_use_scale(0);
    p.set_width(160);
    p.set_height(120);
    p.set_format(3);
    p.set_render_all(1);
    Job job(&p, -1);
    job.run(nullptr, nullptr, -1, -1);
    return folder / "wall_000.tga";
}

// The room is 600 x 260 x 400 with the ceiling light at its middle; the wall at z = 0 has a window
// (x 220 to 380, y 90 to 210). Both eyes face the far wall (z = 400) at the wall's middle height:
// one inside the room, one outside behind the window, seeing the far wall through it. The region
// compared lies on the far wall in both projections (under the window's top, above the table).
TEST_F(ParallelLightingTest, AnElevationShowsTheLitWallAsBrightAsThePerspective) {
    ASSERT_EQ(scene_bounds.zmax, 400.0) << "the sample room as this test knows it";
    struct Case {
        const char *what;
        double eye_z;
    };
    const Case cases[] = {{"inside the room", 60}, {"outside, through the window", -300}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double eye[3] = {300, 130, c.eye_z}, target[3] = {300, 130, scene_bounds.zmax};
        parallel_view_reset();
        parallel_view_insert(300, eye, target, "Wall", 0, 0);
        parallel_view_set_flags(0, 0x202u);
        std::string k = std::to_string(n++);
        fs::path parallel = render_with<tes_parallel_view_render>(root / ("parallel" + k));
        fs::path perspective = render_with<PerspectiveOfTheView>(root / ("perspective" + k));
        double p = region_mean(parallel, 50, 26, 60, 44), q = region_mean(perspective, 50, 26, 60, 44);
        EXPECT_GT(q, 0.25) << "the wall is lit in the perspective";
        EXPECT_NEAR(p, q, 0.15 * q) << "the parallel view shows it as bright";
    }
}

} // namespace
