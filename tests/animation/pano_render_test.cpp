// One panorama picture through pano_render_picture: the picture sizes by resolution, Targa
// files read back by ImageMagick at two antialiasing levels and with alpha, the render flag
// inside and after the render, an abort after 100 lines and its resume compared byte for byte
// with an uninterrupted render, the see-through tint, and the pools of a second picture.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "animation/pano_projection.h"
#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "animation/panorama.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "render/antialias.h"
#include "render/backdrop_lookup.h"
#include "render/itembuf.h"
#include "render/render_progress.h"
#include "tests/render/render_fixture.h"

namespace {

namespace fs = std::filesystem;

// Returns whatever the command prints, or an empty string when the pipe cannot be opened. The exit
// status is dropped, so callers judge a command by its text alone; identify() therefore folds
// stderr in, and an error message then shows up in the failed comparison.
std::string run_capture(const std::string &command) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    if (!p)
        return text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    ::pclose(p);
    return text;
}

// Binary mode keeps the bytes untranslated, which the byte-for-byte comparison relies on. A file
// that cannot be opened gives an empty string.
std::string file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Shared by the watcher, which takes no arguments, and the tests. SetUp puts them back before each
// test; an abort_after of -1 never matches, because lines_seen counts up from 0.
int lines_seen = 0, abort_after = -1, active_inside = -1;
void watch_lines() {
    ++lines_seen;
    // Takes the first value seen, then lets only a 0 replace it. A sequence 1, 0, 1 ends as 0, so
    // a final 1 means the flag held on every line watched.
    if (active_inside < 0 || pano_render_active == 0)
        active_inside = pano_render_active;
    // Equality raises the abort on one line only, so a test can clear render_abort afterwards
    // without the watcher setting it again.
    if (lines_seen == abort_after)
        render_abort = 1;
}

class PanoRenderTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        trig_tables_init();
        // The folder carries the running test's name, so tests do not share pictures. It is
        // emptied first because a run that died before TearDown may have left files in it.
        folder = fs::path(std::getenv("HOME")) /
                 (std::string("pano_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        saved_camera = camera;
        pano_render_settings_reset();
        // Set after the reset, which chooses resolution 1. Setting 0 gives 384x1248, the size and
        // pixel positions the tests below count on.
        pano_render_settings.resolution = 0;
        render_out.resume = 0;
        render_out.unique_valid = 0;
        lines_seen = 0, abort_after = -1, active_inside = -1;
        render_progress_watch = watch_lines;
    }
    void TearDown() override {
        // The hook and the abort flag outlive a test, so both are cleared here. A test that stops
        // early after an abort would otherwise hand a raised flag to the next render.
        render_progress_watch = nullptr;
        render_out.resume = 0;
        render_abort = 0;
        render_free_buffers();
        camera = saved_camera;
        pano_render_settings_reset();
        fs::remove_all(folder);
        RenderTest::TearDown();
    }

  public:
    // A closed room of two materials, a glass pane ahead of the eye, the view camera on a node
    // made from a camera record at (20, 60, 50) looking along +z.
    void room(bool with_glass = false) {
        int wall = material(0, {180, 170, 160}), floor_material = material(0, {40, 90, 200});
        double r = 500;
        PagedRef v[8];
        // The three low bits of i choose the signs of x, y and z: i = 5 (binary 101) gives (r, -r,
        // r).
        for (int i = 0; i < 8; ++i)
            v[i] = vertex(i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? r : -r);
        // Each row goes round the edge of one wall, so corners 0-1-2 and 0-2-3 of the row split it
        // along a diagonal into two triangles that do not overlap.
        const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (int q = 0; q < 6; ++q) {
            int m = q == 2 ? floor_material : wall; // quad 2 is the floor, y = -r
            face(m, v[quads[q][0]], v[quads[q][1]], v[quads[q][2]]);
            face(m, v[quads[q][0]], v[quads[q][2]], v[quads[q][3]]);
        }
        if (with_glass) {
            glass = material(material_flag_transparent, {0, 0, 0}, {60, 255, 60});
            // The pane stands at z = 300, between the eye at z = 50 and the wall at z = 500. It is
            // 240 wide and centred on the eye's x of 20, so it reaches about 26 degrees to either
            // side.
            PagedRef a = vertex(-100, -100, 300), b = vertex(140, -100, 300), c = vertex(140, 200, 300),
                     d = vertex(-100, 200, 300);
            face(glass, a, b, c);
            face(glass, a, c, d);
        }
        // Runs after the last face, so that the bounds and the octree take in the pane as well as
        // the walls.
        scene_bounds_update();
        rayscene_octree_build();
        CameraRecord record{};
        std::strcpy(record.name, "Entrance");
        record.eye[0] = 20, record.eye[1] = 60, record.eye[2] = 50;
        // The target shares x and y with the eye, so the view direction is exactly +z and the
        // middle of the picture falls on the pane.
        record.target[0] = 20, record.target[1] = 60, record.target[2] = 500;
        PanoramaNode node{};
        pano_node_from_camera(&record, &node);
        pano_camera_from_node(&node);
    }
    // Returns 1 for a finished picture and 0 for a failed or aborted one. The level is set on each
    // call, so nothing carries over from the picture before.
    int render(const char *name, int level, const char *keyword = "tga") {
        pano_render_settings.antialiasing = level;
        return pano_render_picture(name, 0, folder.c_str(), name, keyword);
    }
    std::string identify(const char *name, const char *format = "%m:%wx%h") {
        return run_capture(std::string("identify -format ") + format + " " + (folder / name).string() + " 2>&1");
    }
    fs::path folder;
    CameraState saved_camera;
    int glass = -1;
};

TEST_F(PanoRenderTest, PictureSizesFollowTheResolutionSetting) {
    struct Case {
        int resolution, first, second;
    };
    // Each step from 0 to 2 doubles both sides: 384x1248, 768x2496, 1536x4992. Values outside that
    // range, here 3 and -1, give the size of setting 0.
    const Case cases[] = {{0, 384, 1248}, {1, 768, 2496}, {2, 1536, 4992}, {3, 384, 1248}, {-1, 384, 1248}};
    for (const Case &c : cases) {
        pano_render_settings.resolution = c.resolution;
        int first = 0, second = 0;
        pano_image_size(&first, &second);
        EXPECT_EQ(first, c.first) << c.resolution;
        EXPECT_EQ(second, c.second) << c.resolution;
    }
    EXPECT_EQ(pano_vertical_fov(), 87);
    // The background lookup sizes itself from the panorama picture of the setting.
    pano_render_settings.resolution = 1;
    // Both flags are globals that other code reads, so their values are kept here and put back
    // after the lookup has been checked.
    int active = pano_render_active, rendering = final_render_active;
    pano_render_active = 1, final_render_active = 1;
    // Only the width is supplied by hand. The height of 2496 must come from resolution setting 1,
    // and the ratio is then 768 / 2496, about 0.308.
    aa_state.internal_width = 768;
    backdrop_image_prepare();
    EXPECT_EQ(backdrop_derived.internal_height, 2496);
    EXPECT_DOUBLE_EQ(backdrop_derived.pano_ratio, 768.0 / 2496);
    pano_render_active = active, final_render_active = rendering;
}

TEST_F(PanoRenderTest, PicturesAreReadByImageMagickAtTheirSize) {
    room();
    struct Case {
        const char *name;
        int level;
        const char *keyword;
        const char *channels;
    };
    const Case cases[] = {{"plain.tga", 0, "tga", "srgb"}, {"smooth.tga", 2, "tga", "srgb"},
                          {"alpha.tga", 0, "tga32", "srgba"}};
    for (const Case &c : cases) {
        // Cleared for each picture; otherwise the 1 left by the previous one would satisfy the
        // check below even if no line were watched.
        active_inside = -1;
        EXPECT_EQ(render(c.name, c.level, c.keyword), 1) << c.name;
        EXPECT_EQ(identify(c.name), "TGA:384x1248") << c.name;
        EXPECT_EQ(identify(c.name, "%[channels]").substr(0, std::string(c.channels).size()), c.channels) << c.name;
        EXPECT_EQ(active_inside, 1) << "the flag is set while lines are written";
        EXPECT_EQ(pano_render_active, 0) << c.name;
        // The progress window shows the picture turned: wider than high, its columns filled.
        const RenderProgressState &p = render_progress;
        EXPECT_EQ(p.rotated, 1);
        EXPECT_GT(p.width, p.height);
        int grey = 0;
        // Rows are offset by render_progress_band, and the first and last columns are left out.
        // Fewer than a tenth of the window's pixels may still be grey.
        for (int y = render_progress_band; y < p.height + render_progress_band; ++y)
            for (int x = 1; x < p.width - 1; ++x)
                grey += p.picture[(std::size_t)y * p.width + x] == render_progress_grey;
        EXPECT_LT(grey, p.width * p.height / 10) << c.name;
    }
}

TEST_F(PanoRenderTest, AFailedRenderClearsTheFlagAndFreesEverything) {
    room();
    // The output folder is never created, so the picture cannot be opened there. The second path
    // is where it would land if the folder were ignored, and an old file there is removed so that
    // the last check speaks for this call only.
    fs::path missing = folder / "missing" / "deeper", standing = fs::current_path() / "x.tga";
    fs::remove(standing);
    pano_render_settings.antialiasing = 0;
    EXPECT_EQ(pano_render_picture("x.tga", 0, missing.c_str(), "x", "tga"), 0);
    EXPECT_EQ(pano_render_active, 0);
    EXPECT_EQ(pano_line_sin(), nullptr);
    EXPECT_EQ(pano_depth_line(), nullptr);
    EXPECT_FALSE(fs::exists(standing)) << "nothing is written where the program stands";
}

TEST_F(PanoRenderTest, AnAbortedPictureResumesToTheSameFile) {
    room();
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        std::string whole = "whole" + std::to_string(level) + ".tga", cut = "cut" + std::to_string(level) + ".tga";
        ASSERT_EQ(render(whole.c_str(), level), 1);
        // The watcher raises render_abort on the 100th line, well before the 1248 lines of a whole
        // picture, so the render returns 0 and leaves a short file for the resume.
        lines_seen = 0, abort_after = 100;
        EXPECT_EQ(render(cut.c_str(), level), 0);
        EXPECT_EQ(pano_render_active, 0);
        EXPECT_LT(fs::file_size(folder / cut), fs::file_size(folder / whole)) << "an incomplete file";
        // The abort flag must be down and abort_after out of reach before the resume, or the
        // second run could be stopped as well.
        render_abort = 0;
        lines_seen = 0, abort_after = -1;
        render_out.resume = 1;
        EXPECT_EQ(render(cut.c_str(), level), 1);
        // Switched off again so that the next level starts its whole picture from the first line.
        render_out.resume = 0;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both files' bytes into the
        // log.
        EXPECT_TRUE(file_bytes(folder / cut) == file_bytes(folder / whole)) << "cmp equal";
    }
}

TEST_F(PanoRenderTest, TheGlassTintShowsOnTheWallBehindIt) {
    room(true);
    render_switch_transparency = 1;
    ASSERT_EQ(render("glass.tga", 0), 1);
    EXPECT_TRUE(material_flags(glass) & material_flag_seethrough);
    // Ahead (turn angle 0, the middle line), at the horizon (the middle pixel), the wall is seen
    // through the green pane; beside the pane it is plain grey. Rows of the file are lines.
    auto pixel = [&](int x, int y) {
        // Crops a single pixel and prints its channels as integers from 0 to 255, which the
        // callers read back with sscanf; anything other than three numbers stops the test.
        return run_capture("convert " + (folder / "glass.tga").string() + " -crop 1x1+" + std::to_string(x) + "+" +
                           std::to_string(y) + " -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:");
    };
    int r = 0, g = 0, b = 0, r2 = 0, g2 = 0, b2 = 0;
    // The centre is (384 / 2, 1248 / 2) = (192, 624). The second sample moves 300 lines round the
    // turn at the same height, past the edge of the pane.
    ASSERT_EQ(std::sscanf(pixel(192, 624).c_str(), "%d %d %d", &r, &g, &b), 3);
    ASSERT_EQ(std::sscanf(pixel(192, 624 + 300).c_str(), "%d %d %d", &r2, &g2, &b2), 3);
    // The wall is (180, 170, 160) and the pane's colour (60, 255, 60). Red falls to about 180 * 60
    // / 255 = 42 while green passes nearly whole, so both limits leave a wide margin.
    EXPECT_GT(g, r + 40) << "tinted green: " << r << " " << g << " " << b;
    EXPECT_LT(r, 100) << "the pane keeps a quarter of the red";
    EXPECT_NEAR(r2, 180, 3) << "the plain wall beside the pane";
    EXPECT_NEAR(g2, 170, 3);
}

TEST_F(PanoRenderTest, ASecondPictureTakesNoNewPoolBlock) {
    room(true);
    render_switch_transparency = 1;
    // The first picture fills the pools. The second has the same scene, size and level, so it must
    // manage with the blocks already there.
    ASSERT_EQ(render("first.tga", 2), 1);
    PanoPoolCounts pano = pano_pool_counts();
    ItembufPoolCounts items = itembuf_pool_counts();
    ASSERT_EQ(render("second.tga", 2), 1);
    EXPECT_EQ(pano_pool_counts().active_blocks, pano.active_blocks);
    EXPECT_EQ(itembuf_pool_counts().fragment_blocks, items.fragment_blocks);
    // Keeps the equality above from passing merely because no fragment block was ever taken.
    EXPECT_GT(items.fragment_blocks, 0);
}

} // namespace
