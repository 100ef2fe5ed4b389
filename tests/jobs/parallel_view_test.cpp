// The parallel-view set and its render: the equivalent field of view, the scaled picture size,
// the naming of new views, the orientation rule on the scene's box, the list's errors, the
// panel's enter and close; renders of the built-in room at 32 x 24: every marked view, a second
// run beside the first, and a queued job resumed in the middle of view 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/commands.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "jobs/batch_job.h"
#include "jobs/batch_queue.h"
#include "jobs/parallel_view.h"
#include "jobs/parallel_view_set.h"
#include "jobs/render_frames.h"
#include "jobs/rendering_parameter.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "scene/geometry.h"
#include "tests/render/render_fixture.h"
#include "tools/render/render_scenes.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, since pictures are compared byte for byte. A file that
// cannot be opened gives an empty string, so two missing files compare equal; the tests check that
// the files exist before trusting an equality.
std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The error-code form of the iterator turns a missing folder into an empty set instead of an
// exception. The set sorts the names, so a comparison does not depend on the order in which the
// folder lists them.
std::set<std::string> names_in(const fs::path &folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

// Asks ImageMagick's identify for type and size, for example "TGA 32x24". The format has no line
// end, so the answer can be compared whole. Error output is dropped: a missing tool or an
// unreadable picture gives an empty string, which fails the comparison.
std::string identify(const fs::path &p) {
    std::string command = "identify -format '%m %wx%h' '" + p.string() + "' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    char buffer[128] = {};
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

class ParallelViewSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        parallel_view_reset();
        kept_bounds = scene_bounds;
    }
    // current_camera is a global pointer. If a test left it on the view set's own camera, it goes
    // back to the first table record before the set is reset, so the next test does not start from
    // that camera.
    void TearDown() override {
        scene_bounds = kept_bounds;
        if (parallel_view_camera_is_current())
            current_camera = &camera_table.records[0];
        parallel_view_reset();
    }
    static void add(const char *name, const double eye[3], const double target[3], double width, int orientation) {
        parallel_view_insert(width, eye, target, name, orientation, parallel_view_count());
    }
    Box3d kept_bounds{};
};

TEST_F(ParallelViewSetTest, FieldOfViewAndScaledSize) {
    const double eye[3] = {0, 0, 50}, target[3] = {0, 0, 0};
    // The eye is 50 from the target and half the width is 50, so the angle is 2 x atan(50 / 50) =
    // 90 degrees.
    EXPECT_NEAR(parallel_view_equivalent_fov(100, eye, target), 90.0, 1e-6);
    EXPECT_NEAR(parallel_width_from_fov(eye, target, 90.0), 100.0, 1e-4) << "the way back";
    add("A", eye, target, 100, 2);
    EXPECT_NEAR(parallel_view_fov(0), 90.0, 1e-6);
    parallel_view_select(0);
    EXPECT_NEAR(parallel_view_camera_fov(), 90.0, 1e-6) << "the camera is loaded from the view";
    // A new width on the current view must reach the camera too: half of 200 over the distance 50
    // is 2, so the angle becomes 2 x atan(2), about 126.87 degrees.
    parallel_view_set_width(200);
    EXPECT_NEAR(parallel_view_camera_fov(), 2 * std::atan(2.0) * 57.29577951499999955, 1e-9);
    EXPECT_EQ(parallel_view_width(0), 200);

    // The view width is divided by the scale, so a smaller scale number gives a larger picture.
    // For 50, 300, 400: 400 / 50 = 8, and 300 x 0.3937008 x 8 = 944.88, cut to 944. Zero or
    // negative scale and zero resolution are refused.
    struct Case {
        int scale, resolution;
        double view_width;
        int width, height; // 0 0: throws
    } cases[] = {
        {100, 72, 1000, 283, 212}, // 72 x 0.3937008 x 10 = 283.46
        {50, 300, 400, 944, 708},
        {0, 72, 1000, 0, 0},
        {100, 0, 1000, 0, 0},
        {-5, 72, 1000, 0, 0},
        {1, 72, 1e300, 0, 0}, // no picture can be that wide
    };
    for (const Case &c : cases) {
        tes_parallel_view_param p;
        // The parameter's own size gives the result its proportion: 375 / 500 = 0.75, so 944 wide
        // becomes 708 high and 283 wide becomes 212, fractions dropped.
        p.set_width(500), p.set_height(375);
        p.set_scale(c.scale), p.set_resolution(c.resolution);
        int w = -1, h = -1;
        if (c.width == 0) {
            EXPECT_THROW(parallel_view_scaled_size(p, c.view_width, &w, &h), std::runtime_error) << c.scale;
            continue;
        }
        parallel_view_scaled_size(p, c.view_width, &w, &h);
        EXPECT_EQ(w, c.width) << c.scale;
        EXPECT_EQ(h, c.height) << c.scale;
    }
}

TEST_F(ParallelViewSetTest, NewViewsTakeTheLowestFreeNumber) {
    for (int i = 0; i < 3; ++i)
        parallel_view_new(parallel_view_count());
    ASSERT_EQ(parallel_view_count(), 3);
    EXPECT_EQ(parallel_view_name(0), "View 1");
    EXPECT_EQ(parallel_view_name(2), "View 3");
    // 514 is 0x202, the value add_views gives a marked view further down, so a new view starts out
    // marked.
    EXPECT_EQ(parallel_view_flags(0), 514u);
    EXPECT_EQ(parallel_view_at(0).orientation, 2) << "no current view: free";
    EXPECT_EQ(parallel_view_width(0), 1000.0) << "the camera's width";
    // Removing index 1 takes "View 2" away and leaves "View 1" and "View 3". The next new view
    // therefore fills the gap with 2, although it is inserted at the front.
    parallel_view_remove(1);
    EXPECT_EQ(parallel_view_new(0), 0);
    EXPECT_EQ(parallel_view_name(0), "View 2");
    // The list now reads View 2, View 1, View 3, so this selects "View 1".
    parallel_view_select(1);
    parallel_view_set_orientation(1);
    // Index -1 appends: the new view is found at index 3. With 1 to 3 in use, the lowest free
    // number is 4.
    parallel_view_new(-1);
    EXPECT_EQ(parallel_view_name(3), "View 4");
    EXPECT_EQ(parallel_view_at(3).orientation, 1) << "the current view's orientation";
}

TEST_F(ParallelViewSetTest, TheOrientationRulePlacesThePointsOnTheBox) {
    scene_bounds = Box3d{-100, 300, 0, 250, -50, 150}; // centre (100, 125, 50)
    struct Case {
        const char *what;
        double eye[3], target[3];
        // Orientation 0 is elevation, 1 is plan and 2 is free. Each case starts from an
        // orientation other than the one it sets, so that the call is a real change.
        int from, to;
        // Plan puts x and z of both points on the box's centre; elevation puts both heights on it.
        // Where that would make eye and target coincide, the target goes to the centre and the eye
        // a tenth of the box's extent outside it: 250 + 25 = 275 above, or -50 - 20 = -70 in
        // front.
        double eye_after[3], target_after[3];
    } cases[] = {
        {"plan keeps a height", {0, 400, 500}, {10, 20, 30}, 0, 1, {100, 400, 50}, {100, 20, 50}},
        {"plan raises a level eye", {0, 80, 500}, {10, 80, 30}, 0, 1, {100, 275, 50}, {100, 125, 50}},
        {"elevation keeps its sides", {0, 400, 500}, {10, 20, 30}, 1, 0, {0, 125, 500}, {10, 125, 30}},
        {"elevation of a plumb line", {7, 400, 9}, {7, 20, 9}, 1, 0, {100, 125, -70}, {100, 125, 50}},
        {"free leaves the points", {1, 2, 3}, {4, 5, 6}, 0, 2, {1, 2, 3}, {4, 5, 6}},
    };
    for (const Case &c : cases) {
        parallel_view_reset();
        add(c.what, c.eye, c.target, 300, c.from);
        // A roll other than zero is planted so that the check below proves the change of
        // orientation clears it, even for a free view whose points stay put.
        parallel_view_at(0).roll = 0.5;
        parallel_view_select(0);
        parallel_view_set_orientation(c.to);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(parallel_view_eye(0)[k], c.eye_after[k], 1e-9) << c.what << " eye " << k;
            EXPECT_NEAR(parallel_view_target(0)[k], c.target_after[k], 1e-9) << c.what << " target " << k;
            // The camera holds its own copy of the points, so it must be refreshed when the rule
            // moves those of the current view.
            EXPECT_EQ(parallel_view_camera_eye()[k], parallel_view_eye(0)[k]) << c.what;
        }
        EXPECT_EQ(parallel_view_roll(0), 0) << c.what;
        EXPECT_EQ(parallel_view_at(0).orientation, c.to) << c.what;
        EXPECT_NEAR(parallel_view_camera_fov(), parallel_view_fov(0), 1e-9) << c.what;
    }
}

TEST_F(ParallelViewSetTest, ListErrorsCarryTheirTexts) {
    // Sorts the outcome of a call into three kinds: the text of a runtime_error, "plain" for
    // another standard exception, and an empty string when nothing was thrown. The runtime_error
    // handler has to come first, because the second one would catch it as well.
    auto message = [](auto &&call) -> std::string {
        try {
            call();
        } catch (const std::runtime_error &e) {
            return e.what();
        } catch (const std::exception &) {
            return "plain";
        }
        return "";
    };
    EXPECT_EQ(message([] { parallel_view_current(); }), "f_parallel_view_list empty");
    EXPECT_EQ(message([] { parallel_view_set_width(5); }), "plain") << "no current view";
    parallel_view_new(0);
    EXPECT_EQ(message([] { parallel_view_name(1); }), "f_parallel_view_list::index out of range");
    EXPECT_EQ(message([] { parallel_view_select(-1); }), "f_parallel_view_list::index out of range");
    EXPECT_EQ(message([] { parallel_view_remove(3); }), "f_parallel_view_list::index out of range");
    EXPECT_EQ(message([] { parallel_view_save(2); }), "f_parallel_view_list::index out of range");
    // Nothing has been saved since the reset, and the refused save above does not count as one, so
    // there is nothing to swap with.
    EXPECT_EQ(message([] { parallel_view_swap_saved(); }), "plain");
    // The failed calls leave the list usable: its single view is the current one, and setting the
    // width, refused while the list was empty, now goes through.
    EXPECT_EQ(parallel_view_current(), 0);
    EXPECT_EQ(message([] { parallel_view_set_width(5); }), "");
}

TEST_F(ParallelViewSetTest, TheSavedViewSwapsWithTheCurrentOne) {
    parallel_view_new(0);
    parallel_view_select(0);
    parallel_view_save(0);
    parallel_view_set_width(77);
    // The swap exchanges the two copies instead of overwriting one: the list gets 1000 back and
    // the saved view now holds 77. That is why a second swap works as a redo.
    parallel_view_swap_saved();
    EXPECT_EQ(parallel_view_width(0), 1000.0) << "undone";
    EXPECT_EQ(parallel_view_camera_width(), 1000.0) << "the camera follows";
    parallel_view_swap_saved();
    EXPECT_EQ(parallel_view_width(0), 77.0) << "redone";
    // After two swaps the saved copy is the one with width 1000 again. It goes in at index 0 and
    // pushes the view with width 77 to index 1.
    parallel_view_insert_saved(0);
    EXPECT_EQ(parallel_view_count(), 2);
    EXPECT_EQ(parallel_view_width(0), 1000.0);
}

class ParallelRenderTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        // Each test works in a folder named after itself, so the files of one test cannot change
        // the names another one gets; an occupied name would bring a "#2".
        root = fs::path(std::getenv("HOME")) /
               ("pv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "out");
        scripts = dirs_scripts_folder(nullptr);
        // The tests count the working files in this folder, so it has to start empty.
        fs::remove_all(scripts);
        fs::create_directories(scripts);
        batch_clear_queue();
        batch_forget_running_name();
        camera_table_reset();
        trig_tables_init();
        for (int &o : preview_options)
            o = 0;
        render_out.resume = 0;
        render_out.unique_valid = 0;
        render_set_wait_after(0);
        ASSERT_TRUE(render_scene_build("room", root.string()));
        // The octree is built from the scene's contents, so this step has to follow the building
        // of the room.
        rayscene_octree_build();
        parallel_view_reset();
        out_to(root / "out");
    }
    void TearDown() override {
        if (parallel_view_camera_is_current())
            current_camera = &camera_table.records[0];
        parallel_view_reset();
        batch_clear_queue();
        batch_forget_running_name();
        // The abort flag and the watch hook are globals. Left set, they would stop or disturb the
        // renders of the next test.
        render_abort = 0;
        render_progress_watch = nullptr;
        fs::remove_all(root);
        RenderTest::TearDown();
    }
    // Also called in the middle of a test to send the next render to a fresh folder, where its
    // base names are free again. Format 3 writes .tga files.
    void out_to(const fs::path &folder) {
        fs::create_directories(folder);
        tes_parallel_view_param &p = parallel_view_set_parameter();
        p.set_output("name", 0, folder.string().c_str());
        p.set_use_scale(0);
        p.set_width(32);
        p.set_height(24);
        p.set_format(3);
        p.set_render_all(1);
    }
    // Views round the room's middle from four sides, marked as given.
    void add_views(std::initializer_list<bool> marks) {
        // The eyes stand 600 from the middle at the target's height, on +z, +x, -z and -x in turn;
        // a fifth view would start round again.
        const double sides[4][3] = {{0, 100, 600}, {600, 100, 0}, {0, 100, -600}, {-600, 100, 0}};
        int i = 0;
        for (bool mark : marks) {
            const double target[3] = {0, 100, 0};
            char name[8];
            std::snprintf(name, sizeof name, "V%d", i);
            parallel_view_insert(700, sides[i % 4], target, name, 0, parallel_view_count());
            // The mark is bit 0x2. Using i as the list index requires the set to be empty on
            // entry, since the views are appended.
            parallel_view_set_flags(i, mark ? 0x202u : 0x200u);
            ++i;
        }
    }
    int working_files() const {
        int n = 0;
        for (const auto &e : fs::directory_iterator(scripts))
            (void)e, ++n;
        return n;
    }
    fs::path root, scripts;
};

TEST_F(ParallelRenderTest, EveryMarkedViewAndASecondRunBesideIt) {
    add_views({true, false, true});
    // The file number is the view's index in the list, not a running count: the unmarked view 1
    // leaves a gap between 000 and 002.
    parallel_view_render(nullptr, nullptr, -1, -1);
    EXPECT_EQ(names_in(root / "out"), (std::set<std::string>{"name_000.tga", "name_002.tga"}));
    EXPECT_EQ(identify(root / "out" / "name_002.tga"), "TGA 32x24");
    parallel_view_render(nullptr, nullptr, -1, -1);
    EXPECT_EQ(names_in(root / "out"), (std::set<std::string>{"name_000.tga", "name_002.tga", "name_000#2.tga",
                                                             "name_002#2.tga"}));
    EXPECT_EQ(working_files(), 0) << "a complete render leaves no working file";
    EXPECT_EQ(parallel_view_set_parameter().width(), 32) << "the size is put back";
}

TEST_F(ParallelRenderTest, TheCurrentViewAtItsDrawingScale) {
    // No view is marked, so a picture can come only from the current view chosen below.
    add_views({false, false});
    parallel_view_select(1);
    tes_parallel_view_param &p = parallel_view_set_parameter();
    p.set_render_all(0);
    p.set_use_scale(1);
    p.set_scale(100);
    p.set_resolution(10); // 10 x 0.3937008 x 7 = 27.56: 27 x 20
    // As the queue runs it (render now would wait for the progress window to be closed).
    parallel_view_render("V1", "", -1, 1);
    // A single picture takes the plain base name without a view number.
    EXPECT_EQ(names_in(root / "out"), std::set<std::string>{"name.tga"});
    EXPECT_EQ(identify(root / "out" / "name.tga"), "TGA 27x20");
    EXPECT_EQ(p.width(), 32) << "the parameter's own size is put back";
    EXPECT_EQ(camera.view_type, view_parallel);
}

// Stops the render once the picture of view 2 (the third) has fed a few lines.
int pictures_seen = 0, lines_seen = 0;
void stop_in_third_picture() {
    int now = render_lines_written();
    // The line count falls when the next picture starts, so each fall is one finished picture. Two
    // falls mean the third picture is under way.
    if (now < lines_seen)
        ++pictures_seen;
    lines_seen = now;
    // Waiting for 8 of the 24 lines leaves a partly written picture, so the resume has to continue
    // inside it.
    if (pictures_seen == 2 && now >= 8)
        render_abort = 1;
}

TEST_F(ParallelRenderTest, AQueuedJobResumesInTheMiddleOfItsView) {
    add_views({true, true, true, true});
    parallel_view_render(nullptr, nullptr, -1, -1); // the pictures of an uninterrupted render
    fs::path whole = root / "out";

    // A second folder keeps the reference pictures untouched and lets the interrupted run use the
    // same file names.
    out_to(root / "again");
    pictures_seen = 0, lines_seen = 0;
    render_progress_watch = stop_in_third_picture;
    parallel_view_render(nullptr, nullptr, -1, -1);
    render_progress_watch = nullptr;
    ASSERT_TRUE(fs::exists(root / "again" / "name_002.tga"));
    EXPECT_FALSE(fs::exists(root / "again" / "name_003.tga"));
    std::set<std::string> kept = names_in(scripts);
    ASSERT_EQ(kept.size(), 1u) << "the interrupted render keeps its working file";
    std::string reason;
    int line = 0;
    RenderJob *job = batch_parse_job(read_file(scripts / *kept.begin()), kept.begin()->c_str(), &reason, &line);
    ASSERT_NE(job, nullptr) << reason << " line " << line;
    EXPECT_EQ(job->kind, job_kind_parallel);
    EXPECT_EQ(job->last_rendered, 2);
    EXPECT_EQ(job->last_to_render, 999);
    // The frame loop's tests find the same 50 at every frame, so it does not count views, although
    // two of four happen to be done here.
    EXPECT_EQ(job->percent_done, 50);
    EXPECT_STREQ(job->settings.view_name, "V2");
    std::string first_picture = read_file(root / "again" / "name_000.tga");

    // The queue's road: the job's settings, then the render from view 2.
    parallel_view_set_parameter().load_settings(job->settings);
    // The resume flag is raised after the job's settings are loaded and lowered straight after the
    // render; it is a global that later renders would see.
    render_out.resume = 1;
    parallel_view_render(job->settings.view_name, "", job->last_rendered, 999);
    render_out.resume = 0;
    // The parsed job belongs to the caller. It is deleted after the render because the call above
    // reads the view name out of it.
    delete job;
    EXPECT_EQ(names_in(root / "again"),
              (std::set<std::string>{"name_000.tga", "name_001.tga", "name_002.tga", "name_003.tga"}))
        << "view 3 under the base name";
    EXPECT_EQ(read_file(root / "again" / "name_000.tga"), first_picture) << "view 0 is not rendered again";
    EXPECT_EQ(read_file(root / "again" / "name_002.tga"), read_file(whole / "name_002.tga"))
        << "the continued picture equals an uninterrupted one";
    EXPECT_EQ(read_file(root / "again" / "name_003.tga"), read_file(whole / "name_003.tga"));
    EXPECT_EQ(working_files(), 0);
}

TEST_F(ParallelRenderTest, EnteringThePanelTakesTheCurrentCamera) {
    // The distance is 50 and the angle 90 degrees, so entering must give a view 2 x 50 x tan(45) =
    // 100 wide. The roll of 0.3 is there to show that the panel's camera does not take it over.
    CameraRecord c = camera_record_default();
    c.eye[0] = 0, c.eye[1] = 0, c.eye[2] = 50;
    c.target[0] = c.target[1] = c.target[2] = 0;
    c.fov = 90, c.roll = 0.3;
    current_camera = &c;
    int kept_panel = current_panel_id;
    parallel_view_enter();
    EXPECT_EQ(current_panel_id, 42);
    EXPECT_TRUE(parallel_view_camera_is_current());
    EXPECT_STREQ(current_camera->name, "temporary parallel view");
    EXPECT_EQ(current_camera->roll, 0);
    EXPECT_EQ(current_camera->flags, 0x200u);
    ASSERT_EQ(parallel_view_count(), 1) << "a first view";
    EXPECT_EQ(parallel_view_name(0), "View 1");
    EXPECT_NEAR(parallel_view_width(0), 100.0, 1e-4) << "the width that shows what the camera showed";
    EXPECT_EQ(parallel_view_current_index(), 0);
    EXPECT_EQ(parallel_view_saved().name, "View 1") << "kept for the undo";
    parallel_view_dlog_close();
    // The first close ended the dialog, so a second one is an error and not a silent repeat.
    EXPECT_THROW(parallel_view_dlog_close(), std::runtime_error);
    // The record c is a local of this test, so the global pointer must not be left on it when the
    // test returns.
    current_camera = &camera_table.records[0];
    current_panel_id = kept_panel;
}

} // namespace
