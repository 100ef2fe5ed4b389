// The frame loop base: a test kind that renders three frames of the room, the frame files and
// their folders, the running job's working file between frames, abort and resume, queued runs,
// the state given back after a run, the event turns while faces are projected, the focus-blur
// window between frames, and the names the loop makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/commands.h"
#include "app/menu.h"
#include "app/timers.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "editors/lights.h"
#include "jobs/batch_queue.h"
#include "jobs/frame_folder.h"
#include "jobs/render_frames.h"
#include "jobs/rendering_parameter.h"
#include "library/browser.h"
#include "materials/mipmap.h"
#include "render/camera.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "tests/render/render_fixture.h"
#include "tools/render/render_scenes.h"

namespace {

namespace fs = std::filesystem;

// The smallest parameter the loop can run with. Its 64 x 48 is the size the tests expect of the
// frame files.
class TestParameter : public RenderingParameter {
  public:
    TestParameter() : RenderingParameter(64, 48) {}
    void check_format(int &code) const override { render_format_normalize(code); }
};

// Renders frames 0..count-1 (from first_frame when resuming), recording the job before each.
class FrameRender : public Render {
  public:
    // The default of three frames gives numbers 0 to 2; a test that needs another range passes its
    // own count.
    explicit FrameRender(RenderingParameter *p, int count = 3) : Render(p), count_(count) {}
    void render_all() override {
        // A run without a given first frame leaves first_frame negative, and the loop then starts
        // at 0.
        int from = first_frame >= 0 ? first_frame : 0;
        begin_sequence(-1, count_);
        for (int i = from; i < count_ && !render_aborted(); ++i) {
            // The job is recorded before its frame is rendered. An abort during or just after
            // frame i therefore leaves a working file that names i, and a resume takes up that
            // frame again.
            render_job_record_running(*parameter, resume_view, "", i, count_ - 1);
            if (before_frame)
                before_frame(i);
            rendered.push_back(i);
            render_frame(i, count_);
            // Here the name is the member function of Render; the fixtures below reset the global
            // flag of the same name. The loop condition sees the abort before another frame is
            // recorded, so the working file still names this one.
            if (i == abort_after)
                render_abort();
        }
        // Runs after an abort too, so that the sequence opened above is closed in either case. The
        // working file is dropped only after a complete run, because an aborted one needs it for
        // its resume.
        end_sequence();
        if (!render_aborted())
            render_job_forget_running();
    }
    int view_type() override { return 0; }

    int count_;
    // -1 matches no frame number, so a run is not aborted unless a test sets this.
    int abort_after = -1;
    std::vector<int> rendered;
    // Called once the job is recorded and before the frame is rendered, which lets a test read the
    // working file or set the camera for that frame. An empty function is skipped.
    std::function<void(int)> before_frame;
};

// Reads raw bytes for comparing pictures. A missing file reads as an empty string, so a bare
// equality does not prove that either file exists.
std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives for example "TGA 64x48" from ImageMagick, or an empty string if the tool cannot read the
// file, so one comparison checks presence, type and size together.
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

class FrameLoopTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        root = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers of an earlier run would make the loop number its folders, "rendering#2"
        // instead of "rendering", so the test's folder is emptied first.
        fs::remove_all(root);
        fs::create_directories(root / "out");
        scripts = dirs_scripts_folder(nullptr);
        fs::remove_all(scripts);
        fs::create_directories(scripts);
        batch_clear_queue();
        batch_forget_running_name();
        camera_table_reset();
        trig_tables_init();
        // The switches are globals that other tests may have changed; all are off before the room
        // is built.
        for (int &o : preview_options)
            o = 0;
        render_out.resume = 0;
        render_out.unique_valid = 0;
        render_set_wait_after(0);
        ASSERT_TRUE(render_scene_build("room", root.string()));
        rayscene_octree_build();
        parameter.set_output("rendering", 0, (root / "out").string().c_str());
        parameter.set_format(3);
    }
    void TearDown() override {
        batch_clear_queue();
        batch_forget_running_name();
        // A test that aborts leaves this global set, and the next test's loop would then stop
        // early.
        render_abort = 0;
        RenderTest::TearDown();
    }
    // The one working file of Scripts ("" when none).
    std::string working_file() const {
        std::string text;
        int n = 0;
        for (const auto &e : fs::directory_iterator(scripts))
            text = read_file(e.path()), ++n;
        // With more than one file the text is "several", which fails each search for a line and
        // shows the reason in the message.
        return n == 1 ? text : n == 0 ? "" : "several";
    }
    fs::path out() const { return root / "out"; }

    fs::path root, scripts;
    TestParameter parameter;
};

TEST_F(FrameLoopTest, ThreeFramesLandInTheSequenceFolderAndARerunNumbersIt) {
    // The runs are identical. Since none is given a sub-folder, each makes a new one, and the
    // number goes on the folder while the frame names stay the same.
    for (const char *folder : {"rendering", "rendering#2", "rendering#3"}) {
        FrameRender r(&parameter);
        r.run("", nullptr, -1, -1);
        EXPECT_FALSE(Render::render_aborted());
        for (const char *frame : {"rend0000.tga", "rend0001.tga", "rend0002.tga"})
            EXPECT_EQ(identify(out() / folder / frame), "TGA 64x48") << folder << "/" << frame;
        EXPECT_FALSE(fs::exists(out() / folder / "rend0003.tga"));
    }
    EXPECT_EQ(working_file(), "") << "a complete run leaves no working file";
}

TEST_F(FrameLoopTest, BetweenFramesTheWorkingFileHoldsTheFrame) {
    FrameRender r(&parameter);
    std::vector<std::string> seen;
    r.before_frame = [&](int i) {
        std::string text = working_file();
        seen.push_back(text);
        EXPECT_NE(text.find("-PercentDone 50\n"), std::string::npos) << i;
        EXPECT_NE(text.find("-LastRendered " + std::to_string(i) + "\n"), std::string::npos) << text;
        // The last frame is stored as an index: three frames give 2.
        EXPECT_NE(text.find("-LastToRender 2\n"), std::string::npos) << text;
    };
    r.run("", nullptr, -1, -1);
    // The checks above sit inside the callback, so without this count the test would pass even if
    // the callback were not called.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(working_file(), "");
}

TEST_F(FrameLoopTest, AnAbortedRunKeepsItsPointAndTheResumeEqualsAnUninterruptedRun) {
    {
        FrameRender whole(&parameter);
        whole.run("", nullptr, -1, -1);
    }
    // Moving the reference away frees the name "rendering", so the next run writes there and not
    // to "rendering#2".
    fs::rename(out() / "rendering", root / "whole");
    FrameRender first(&parameter);
    first.abort_after = 1;
    first.run("", nullptr, -1, -1);
    EXPECT_TRUE(Render::render_aborted());
    std::string text = working_file();
    // Frame 1 is finished, but the record for frame 2 was not written, so the kept point is 1.
    EXPECT_NE(text.find("-PercentDone 50\n"), std::string::npos) << text;
    EXPECT_NE(text.find("-LastRendered 1\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(out() / "rendering" / "rend0002.tga")) << "no third frame";

    FrameRender resumed(&parameter);
    // The working file's point is passed back as the first frame, together with the sub-folder of
    // the aborted run. Frame 1 is gone through again and frame 2 added; frame 0 stays as the first
    // run wrote it.
    resumed.run("", "rendering", 1, 1);
    EXPECT_FALSE(Render::render_aborted());
    EXPECT_EQ(resumed.rendered, (std::vector<int>{1, 2}));
    for (const char *frame : {"rend0000.tga", "rend0001.tga", "rend0002.tga"})
        EXPECT_EQ(read_file(out() / "rendering" / frame), read_file(root / "whole" / frame)) << frame;
    EXPECT_FALSE(fs::exists(out() / "rendering#2")) << "the given sub-folder is reused";
}

TEST_F(FrameLoopTest, QueuedRunsTakeTheirFirstFrameAndSubFolderAndCheckTheirNames) {
    fs::create_directories(out() / "given");
    // Seven frames counted from 5 leave 5 and 6, which shows that the count is the end of the
    // range and not the number of frames to render.
    FrameRender late(&parameter, 7);
    late.run("view", "given", 5, 1);
    EXPECT_EQ(late.rendered, (std::vector<int>{5, 6}));
    EXPECT_FALSE(fs::exists(out() / "given" / "rend0004.tga"));
    EXPECT_EQ(identify(out() / "given" / "rend0005.tga"), "TGA 64x48");
    EXPECT_STREQ(late.resume_view, "view");

    FrameRender refused(&parameter, 1);
    // 32 characters are refused for the view name and for the sub-folder alike. A null view name
    // is refused too, while an empty one is accepted further down.
    std::string long_name(32, 'v');
    EXPECT_THROW(refused.run(long_name.c_str(), nullptr, 0, 1), std::runtime_error);
    EXPECT_THROW(refused.run("v", long_name.c_str(), 0, 1), std::runtime_error);
    EXPECT_THROW(refused.run(nullptr, nullptr, 0, 1), std::runtime_error);
    // The names have to be checked before the run changes shared state: a depth of 0 shows that
    // the browser was not left frozen by the exception.
    EXPECT_EQ(browser_freeze_depth(), 0) << "a refused job changed nothing";
    EXPECT_TRUE(refused.rendered.empty());

    FrameRender empty_view(&parameter, 1);
    empty_view.run("", nullptr, 0, 1);
    EXPECT_EQ(empty_view.rendered, (std::vector<int>{0}));
}

TEST_F(FrameLoopTest, TheRunGivesBackSwitchesRegionCameraAndShadowMaps) {
    struct Case {
        int kept_shadows, kept_transparency, shadows, transparency;
        // Shadows switched on by the run are built at its start and freed at its end, and the
        // other way round when it switches them off. In the third case shadows stay on but
        // transparency changes, and that alone costs a rebuild at both ends. Equal settings cost
        // nothing.
        long builds_during, frees_during, builds_after, frees_after;
    };
    // Builds and frees of the run's start, then of its end.
    constexpr Case cases[] = {
        {0, 0, 1, 0, 1, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 1, 0}, {1, 0, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 1, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Entries 0, 1 and 2 go with ray tracing, transparency and shadows. Ray tracing is on here
        // and off in the parameter, so finding it on afterwards shows that it was put back.
        preview_options[0] = 1;
        preview_options[1] = c.kept_transparency;
        preview_options[2] = c.kept_shadows;
        render_switch_ray_tracing = 1;
        render_switch_transparency = c.kept_transparency;
        render_switch_shadows = c.kept_shadows;
        parameter.set_ray_tracing(0);
        parameter.set_transparency(c.transparency);
        parameter.set_shadows(c.shadows);
        camera.crop = 1;
        camera.region.width = 20, camera.region.height = 10;
        current_camera = &camera_table.records[1];
        // The counters are global and keep growing from case to case, so differences are compared.
        // The copy taken before the frame separates the work of the run's start from that of its
        // end.
        ShadowMapCounts before = shadow_map_counts, during{};
        FrameRender r(&parameter, 1);
        r.before_frame = [&](int) {
            during = shadow_map_counts;
            EXPECT_EQ(render_switch_shadows, c.shadows);
            // Menu item 62 shows the shadow switch and item 60 the ray tracing switch; both have
            // to follow the values in force.
            EXPECT_EQ(cmd_is_checked(62), c.shadows);
            EXPECT_EQ(camera.crop, 0) << "the region is cleared for the run";
        };
        r.run("", nullptr, -1, -1);
        EXPECT_EQ(during.builds - before.builds, c.builds_during);
        EXPECT_EQ(during.frees - before.frees, c.frees_during);
        EXPECT_EQ(shadow_map_counts.builds - during.builds, c.builds_after);
        EXPECT_EQ(shadow_map_counts.frees - during.frees, c.frees_after);
        EXPECT_EQ(preview_options[0], 1);
        EXPECT_EQ(preview_options[2], c.kept_shadows);
        EXPECT_EQ(render_switch_shadows, c.kept_shadows);
        EXPECT_EQ(render_switch_transparency, c.kept_transparency);
        EXPECT_EQ(cmd_is_checked(60), 1);
        EXPECT_EQ(cmd_is_checked(62), c.kept_shadows);
        EXPECT_EQ(camera.crop, 1);
        EXPECT_EQ(camera.region.width, 20);
        EXPECT_EQ(current_camera, &camera_table.records[1]);
        EXPECT_EQ(texture_mipmaps_built(), 0);
        EXPECT_EQ(browser_freeze_depth(), 0);
        EXPECT_EQ(final_render_active, 0);
        // The crop region belongs to the global camera, so it is cleared here and does not reach a
        // later test.
        camera.crop = 0;
        camera.region = RenderRegion{};
    }
}

long turns;
void count_turn() { ++turns; }

// Projects the scene's faces once, as a frame does, without rendering lines.
class ProjectOnly : public Render {
  public:
    using Render::Render;
    void render_all() override {
        // A frame count of 0 opens the sequence without making a folder, since nothing is written
        // here.
        begin_sequence(-1, 0);
        camera_setup(0);
        render_buffers_alloc(0);
        // Zeroed after the buffers are allocated and read before they are freed, so that turns run
        // by those steps are not counted as part of the projection.
        turns = 0;
        project_all_faces();
        counted = turns;
        render_buffers_free(0);
        end_sequence();
    }
    int view_type() override { return 0; }
    // -1 remains if the loop was not reached, which tells that apart from a projection without
    // turns.
    long counted = -1;
};

TEST_F(FrameLoopTest, ProjectingFacesRunsAnEventTurnEvery512Faces) {
    int m = material(0);
    // The room already has faces, so the loop runs on the scene's total and not on a number of its
    // own. The check below fails if the room alone went beyond 1500.
    for (int i = 0; scene_root->faces.count < 1500; ++i)
        face(m, vertex(0, i * 0.01, 0), vertex(1, i * 0.01, 0), vertex(0, i * 0.01, 1));
    ASSERT_EQ(scene_root->faces.count, 1500);
    // An empty table makes count_turn the one timer a turn can call. It is cleared again after the
    // run so that the callback does not stay registered.
    timer_table_clear();
    ASSERT_GE(timer_start(callback_plain(count_turn), 0, 0), 0);
    ProjectOnly r(&parameter);
    r.run("", nullptr, -1, -1);
    timer_table_clear();
    // The next turn would come before face 1536, which is past the end of 1500 faces.
    EXPECT_EQ(r.counted, 3) << "before faces 0, 512 and 1024";
}

TEST_F(FrameLoopTest, AFocusFrameStartsWithAnEmptyBlurWindow) {
    ASSERT_GT(camera_table.count, 2);
    camera_table.current = &camera_table.records[2];
    // The test needs a camera with the focus flag 0x80; without it the blur window would not be
    // exercised.
    ASSERT_TRUE(camera_table.current->flags & 0x80);
    // FrameRender does not set up a camera itself, so this copies the record before each frame.
    // The direction update comes last because it works from the points just written.
    auto apply = [](int) {
        const CameraRecord &r = camera_table.records[2];
        for (int k = 0; k < 3; ++k)
            camera.eye[k] = r.eye[k], camera.target[k] = r.target[k], camera.up[k] = r.up[k];
        camera.roll = r.roll;
        camera.field_of_view = r.fov;
        camera_view_direction_update();
    };
    FrameRender three(&parameter);
    three.before_frame = apply;
    three.run("", nullptr, -1, -1);
    fs::create_directories(out() / "alone");
    // With a count of 2 and a first frame of 1, this run renders frame 1 without a frame before
    // it. Its picture must match the one that followed frame 0 in the sequence.
    FrameRender alone(&parameter, 2);
    alone.before_frame = apply;
    alone.run("", "alone", 1, 1);
    std::string sequence = read_file(out() / "rendering" / "rend0001.tga");
    // Needed because a missing file reads as empty, and two empty strings would pass the
    // comparison below.
    ASSERT_FALSE(sequence.empty());
    EXPECT_TRUE(sequence == read_file(out() / "alone" / "rend0001.tga")) << "no line of frame 0 leaks into frame 1";
    // Set by this test and read through a global table, so it is put back to none.
    camera_table.current = nullptr;
}

// ---- names ----

class NamesTest : public RenderTest {
  protected:
    // No scene is built, because these tests look at names and folders and render nothing.
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        folder = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    fs::path folder;
};

class NameRender : public Render {
  public:
    using Render::Render;
    // Left empty: the tests call the naming methods directly and do not go through run.
    void render_all() override {}
    int view_type() override { return 0; }
};

TEST_F(NamesTest, FrameSequenceAndOutputNames) {
    struct Case {
        const char *name;
        int format;
        const char *base, *output_ext, *frame_ext, *frame0;
    };
    // An extension in the given name is cut off and the format decides the new one, so "sun.avi"
    // with format 12 becomes .epx. Formats 10 and 11 pack frames of another type, .jpg and .tga. A
    // frame's name is up to four characters of the base and a four-digit number.
    constexpr Case cases[] = {
        {"rendering", 3, "rendering", ".tga", ".tga", "rend0000.tga"},
        {"ab", 3, "ab", ".tga", ".tga", "ab0000.tga"},
        {"sun.avi", 11, "sun", ".avi", ".tga", "sun0000.tga"},
        {"sun.avi", 12, "sun", ".epx", ".epx", "sun0000.epx"},
        {"clip", 10, "clip", ".ivr", ".jpg", "clip0000.jpg"},
    };
    for (const Case &c : cases) {
        TestParameter p;
        p.set_output(c.name, 0, folder.string().c_str());
        p.set_format(c.format);
        NameRender r(&p);
        EXPECT_STREQ(r.base_name, c.base) << c.name << " " << c.format;
        EXPECT_STREQ(r.output_ext, c.output_ext) << c.name << " " << c.format;
        EXPECT_STREQ(r.frame_ext, c.frame_ext) << c.name << " " << c.format;
        r.frame_name(0);
        EXPECT_STREQ(r.frame_file, c.frame0) << c.name << " " << c.format;
    }
}

TEST_F(NamesTest, SequenceFoldersAndUniqueNamesStayBoundedAndUnique) {
    TestParameter p;
    p.set_output("sun.avi", 0, folder.string().c_str());
    p.set_format(11);
    NameRender r(&p);
    // The index picks a letter counted from A, so 2 gives "_C"; -1 adds none. The last round
    // leaves a folder "sun" behind, which the folder numbering below relies on.
    for (auto [index, expected] : {std::pair{0, "sun_A"}, std::pair{2, "sun_C"}, std::pair{-1, "sun"}}) {
        r.begin_sequence(index, 1);
        r.end_sequence();
        EXPECT_STREQ(r.sequence_name, expected);
        EXPECT_STREQ(r.sequence_folder, expected) << "made in the output folder";
        EXPECT_TRUE(fs::is_directory(folder / expected));
    }
    r.begin_sequence(0, 0);
    r.end_sequence();
    EXPECT_STREQ(r.sequence_name, "sun") << "no frame count: no letter and no folder";
    EXPECT_EQ(fs::path(r.frame_folder_path), folder);
    std::ofstream(folder / "sun.avi") << "x";
    std::ofstream(folder / "sun#2.avi") << "x";
    char out[32];
    // The name is written straight into the object to set the starting point. "sun.avi" and
    // "sun#2.avi" are taken, so 3 is the first free number.
    std::strcpy(r.sequence_name, "sun");
    r.unique_output_name(out);
    EXPECT_STREQ(out, "sun#3.avi");
    // Without cutting the old number off first, the result would be of the form "sun#2#2".
    std::strcpy(r.sequence_name, "sun#2");
    r.unique_output_name(out);
    EXPECT_STREQ(out, "sun#3.avi") << "cut back to sun first";

    // A folder sun exists: sun#2, then sun#3.
    std::strcpy(r.sequence_name, "sun");
    r.make_frame_folder();
    EXPECT_STREQ(r.sequence_folder, "sun#2");
    // sequence_name is still "sun", so the second call numbers from the same stem again and finds
    // "sun#2" taken by the first.
    r.make_frame_folder();
    EXPECT_STREQ(r.sequence_folder, "sun#3");
    EXPECT_EQ(r.frame_folder_path, (folder / "sun#3").string());

    // A 31-byte base (with a two-byte character across the cut) keeps its suffixes whole.
    std::string base = std::string(26, 'b') + "\xC3\xA9" + "ccc";
    // 26 + 2 + 3 = 31 bytes, the longest name these checks accept. "_A" leaves 29 for the stem:
    // the 26 letters, the two-byte character and one c. "_A#2" leaves 27, which would split the
    // character, so the cut falls back to 26 and the name ends up with 30 bytes.
    ASSERT_EQ(base.size(), 31u);
    NameRender longer(&p);
    std::strcpy(longer.base_name, base.c_str());
    longer.begin_sequence(0, 1);
    std::string first = longer.sequence_folder;
    longer.make_frame_folder();
    std::string second = longer.sequence_folder;
    longer.end_sequence();
    EXPECT_LE(first.size(), 31u);
    EXPECT_EQ(first.substr(first.size() - 2), "_A");
    EXPECT_LE(second.size(), 31u);
    EXPECT_EQ(second.substr(second.size() - 4), "_A#2");
    EXPECT_EQ(second.substr(0, second.size() - 4), std::string(26, 'b')) << "cut before the two-byte character";
    EXPECT_EQ(first, std::string(26, 'b') + "\xC3\xA9" + "c_A");
    EXPECT_TRUE(fs::is_directory(folder / first) && fs::is_directory(folder / second));
}

TEST_F(NamesTest, AFrameFolderPathThatDoesNotFitStopsTheJob) {
    fs::path deep = folder;
    // The loop stops at 240 characters or more. A separator and the 26 characters of the sequence
    // name then make at least 267, too long for the frame folder's path.
    while (deep.string().size() < 240)
        deep /= "dddddddddddddddddddd";
    fs::create_directories(deep);
    TestParameter p;
    p.set_output("rendering", 0, deep.string().c_str());
    NameRender r(&p);
    std::strcpy(r.sequence_name, "rendering_with_a_long_name");
    // Starting from 0 shows that the 1 below comes from the call. The path is left empty and not
    // cut short, so no frame can land in a wrong folder. The flag is cleared at the end because
    // this fixture does not do it.
    render_abort = 0;
    r.make_frame_folder();
    EXPECT_EQ(render_abort, 1);
    EXPECT_STREQ(r.frame_folder_path, "");
    render_abort = 0;
}

TEST_F(NamesTest, FramesAreListedInFrameNumberOrder) {
    // A plain text sort would put rend10000 before rend9999, because '1' sorts before '9'. The
    // fifth digit makes the test tell number order from text order.
    for (const char *name : {"rend10000.tga", "rend9999.tga", "rend0002.tga", "rend0010.tga"})
        std::ofstream(folder / name) << "x";
    std::vector<std::string> names;
    for (const std::string &path : render_frames_in_order(folder.string().c_str()))
        names.push_back(fs::path(path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"rend0002.tga", "rend0010.tga", "rend9999.tga", "rend10000.tga"}));
}

} // namespace
