// The object-view render: the frames of a view from the frame-camera function, the object
// movie's node values, and renders of the built-in room at 32 x 32 with a small orbit (4 columns,
// 3 rows): render now, every marked view, a resumed queued job, format 10's kept JPEG frames and
// the failing movie writer, whose frames stay. Files are checked with ImageMagick's identify.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "app/commands.h"
#include "app/viewer.h"
#include "jobs/batch_job.h"
#include "render/render_progress.h"
#include "imagefiles/qt_movie.h"
#include "imagefiles/qtvr_object.h"
#include "jobs/batch_queue.h"
#include "jobs/render_frames.h"
#include "jobs/rendering_parameter.h"
#include "jobs/view_object.h"
#include "jobs/view_object_render.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "tests/render/render_fixture.h"
#include "tools/render/render_scenes.h"

namespace {

namespace fs = std::filesystem;

// Runs identify through a pipe and returns its format and size, such as "TGA 32x32". Its error
// output is dropped, so a missing or unreadable picture gives an empty string and the caller's
// comparison fails with that.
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

// A file that can't be opened gives an empty string. The error-log checks rely on this: they
// remove the log first, and a log that was never written again then holds no error text.
std::string read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file names of a folder, sorted.
std::set<std::string> names_in(const fs::path &folder) {
    std::set<std::string> names;
    // With an error code the iterator doesn't throw, so a missing folder gives an empty set and
    // shows up as a plain mismatch in the test.
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

// Four digits is a minimum width: 5 gives view0005.tga, but 10001 gives view10001.tga. The stem
// must match the output name that SetUp gives to view_object_parameter.
std::string frame(int i, const char *ext = ".tga") {
    char name[32];
    std::snprintf(name, sizeof name, "view%04d%s", i, ext);
    return name;
}

// A partial sweep has a frame at both ends: 90 / 30 + 1 = 4 columns and 20 / 10 + 1 = 3 rows, so
// 12 frames. Both sweeps are whole multiples of their steps, because setting a step can trim a
// sweep that isn't.
ViewObject small_orbit() {
    ViewObject v;
    v.set_sweep_h(90);
    v.set_step_h(30);
    v.set_step_v(10);
    v.set_sweep_v(20);
    return v;
}

// A full turn needs no closing column, so 360 / 10 gives 36 columns, while the rows include both
// poles: 180 / 10 + 1 = 19. That makes 684 frames, numbered 0 to 683.
TEST(ViewObjectFrames, TheDefaultOrbitAndAZeroSweep) {
    ViewObject v;
    v.set_distance(500);
    int columns = 0, rows = 0;
    view_object_frame_grid(v, &columns, &rows);
    EXPECT_EQ(columns, 36);
    EXPECT_EQ(rows, 19);
    double eye[3], a = 0, e = 0;
    // Rows run from the top down. The pole rows come back as 89.99 and -89.99, not as a full 90.
    ASSERT_TRUE(view_object_frame_camera(v, 0, eye, &a, &e));
    EXPECT_DOUBLE_EQ(e, 89.99);
    ASSERT_TRUE(view_object_frame_camera(v, 683, eye, &a, &e));
    EXPECT_DOUBLE_EQ(e, -89.99);
    // 684 is the first number past the grid, and the function reports it by returning false.
    EXPECT_FALSE(view_object_frame_camera(v, 684, eye, &a, &e));
    // Frame i = row x 36 + column: row 2 is at 70 degrees, column 5 five steps round the ring.
    ASSERT_TRUE(view_object_frame_camera(v, 2 * 36 + 5, eye, &a, &e));
    EXPECT_DOUBLE_EQ(e, 70.0);
    double first[3], expect[3];
    // The expected eye is built by another road: the row's column 0 is snapped back to its
    // azimuth, moved five steps and placed by eye_at. The test thus needs no start azimuth of its
    // own. The angle outputs may be null.
    view_object_frame_camera(v, 2 * 36, first, nullptr, nullptr);
    double a0 = 0, e0 = 0;
    v.snap_angles(first, &a0, &e0);
    v.eye_at(v.next_azimuth(a0, 5), 70.0, expect);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(eye[k], expect[k], 1e-6);

    v.set_sweep_h(0);
    view_object_frame_grid(v, &columns, &rows);
    EXPECT_EQ(columns, 1);
}

TEST(ViewObjectFrames, TheMovieNodeOfAView) {
    struct Case {
        int sweep_h, step_h;
        int columns, wrap;
        double pan_width;
    };
    // Only the full turn wraps and drops the closing column. A sweep of 90 at step 30 has 4
    // columns, and a sweep of 0 has one column but still a pan range 1 degree wide.
    for (Case c : {Case{360, 10, 36, 1, 360.0}, Case{90, 30, 4, 0, 90.0}, Case{0, 10, 1, 0, 1.0}}) {
        ViewObject v;
        v.set_step_h(c.step_h);
        v.set_sweep_h(c.sweep_h);
        QtvrObjectNode n;
        view_object_movie_node(v, &n);
        EXPECT_EQ(n.columns, c.columns) << c.sweep_h;
        EXPECT_EQ(n.rows, 19) << c.sweep_h;
        EXPECT_EQ(n.wrap, c.wrap) << c.sweep_h;
        EXPECT_DOUBLE_EQ(n.end_pan - n.start_pan, c.pan_width) << c.sweep_h;
        // The node states the full tilt of 90 and -90, unlike the frame cameras, which stop at
        // 89.99.
        EXPECT_DOUBLE_EQ(n.top_tilt, 90.0);
        EXPECT_DOUBLE_EQ(n.bottom_tilt, -90.0);
        EXPECT_DOUBLE_EQ(n.field_of_view, v.lens());
        double end = 0, start = 0;
        // The end comes first in the argument list, then the start.
        v.azimuth_range(&end, &start);
        EXPECT_DOUBLE_EQ(n.start_pan, start) << c.sweep_h;
    }
}

// Each test renders the built-in room into its own folder under HOME. The queue, the view table,
// the render settings and the abort flag are globals shared by the tests, so SetUp puts them in a
// known state and TearDown clears or restores what a test may have changed.
class ObjectRenderTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        root = fs::path(std::getenv("HOME")) / ("vo_" + std::string(::testing::UnitTest::GetInstance()
                                                                         ->current_test_info()
                                                                         ->name()));
        // A run that broke off may have left frames here, and they would spoil the exact
        // comparisons of folder contents.
        fs::remove_all(root);
        fs::create_directories(root / "out");
        scripts = dirs_scripts_folder(nullptr);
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
        rayscene_octree_build();
        view_objects_clear();
        // Saved before the reset so that TearDown can put the earlier settings back.
        kept = view_object_parameter;
        view_object_parameter.reset();
        view_object_parameter.set_output("view", 0, (root / "out").string().c_str());
        view_object_parameter.set_width(32);
        view_object_parameter.set_height(32);
        // The tests that keep this format expect TGA frames; the others set 9 or 10 after SetUp.
        view_object_parameter.set_format(3);
    }
    void TearDown() override {
        view_objects_clear();
        view_object_parameter = kept;
        batch_clear_queue();
        batch_forget_running_name();
        // stop_in_frame leaves this at 1, and a later render must not start with an abort pending.
        render_abort = 0;
        fs::remove_all(root);
        RenderTest::TearDown();
    }
    // Views named A, B, C... with the small orbit round the room's middle; marked as given.
    void add_views(std::initializer_list<bool> marks) {
        // A one-letter string whose letter advances for unmarked views too: marks {true, false,
        // true} give A, B and C, with B unmarked.
        char name[2] = {'A', 0};
        for (bool mark : marks) {
            ViewObject v = small_orbit();
            v.set_name(name);
            double t[3] = {0, 100, 0};
            v.set_target(t);
            v.set_distance(600);
            v.set_flags(mark ? view_object_marked_flag : 0);
            view_objects_insert_copy(view_objects_count(), v);
            ++name[0];
        }
    }
    // The range is half open: frames(5, 12) names view0005 to view0011, seven files.
    std::set<std::string> frames(int from, int to, const char *ext = ".tga") const {
        std::set<std::string> s;
        for (int i = from; i < to; ++i)
            s.insert(frame(i, ext));
        return s;
    }
    fs::path out() const { return root / "out"; }
    int working_files() const {
        int n = 0;
        for (const auto &e : fs::directory_iterator(scripts))
            (void)e, ++n;
        return n;
    }

    fs::path root, scripts;
    ViewObjectParameter kept;
};

TEST_F(ObjectRenderTest, RenderNowWritesEveryFrameOfTheCurrentView) {
    add_views({true});
    // Null names and -1 numbers give no resume point, so the render starts at the view's first
    // frame.
    view_object_render(nullptr, nullptr, -1, -1);
    EXPECT_EQ(names_in(out()), std::set<std::string>{"view"});
    EXPECT_EQ(names_in(out() / "view"), frames(0, 12));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(identify(out() / "view" / frame(i)), "TGA 32x32") << i;
    EXPECT_EQ(working_files(), 0);
}

TEST_F(ObjectRenderTest, EveryMarkedViewGoesIntoAFolderLetteredByItsPlace) {
    add_views({true, false, true});
    view_object_parameter.set_render_all(1);
    view_object_render(nullptr, nullptr, -1, -1);
    // The third view is the second one rendered, yet its folder is view_C: the unmarked view still
    // uses up its letter.
    EXPECT_EQ(names_in(out()), (std::set<std::string>{"view_A", "view_C"}));
    EXPECT_EQ(names_in(out() / "view_C"), frames(0, 12));
}

TEST_F(ObjectRenderTest, AResumedJobSkipsToItsViewAndFrame) {
    add_views({true, true, true});
    view_object_parameter.set_render_all(1);
    // Stands in for the folder an interrupted run would have left behind.
    fs::create_directories(out() / "view_B");
    render_out.resume = 1;
    // View A comes before the resume point and is passed over. B goes on at frame 5, and C, which
    // follows it, is rendered from frame 0.
    view_object_render("B", "view_B", 5, 1);
    render_out.resume = 0;
    EXPECT_EQ(names_in(out()), (std::set<std::string>{"view_B", "view_C"})) << "A is skipped";
    // The folder started empty, so the absence of frames 0 to 4 shows that they were not rendered
    // again.
    EXPECT_EQ(names_in(out() / "view_B"), frames(5, 12));
    EXPECT_EQ(names_in(out() / "view_C"), frames(0, 12));
    EXPECT_EQ(working_files(), 0) << "a complete job leaves no working file";
}

TEST_F(ObjectRenderTest, Format10KeepsItsJpegFramesAndMakesNoMovie) {
    add_views({true});
    view_object_parameter.set_format(10);
    fs::remove(error_log_path());
    view_object_render(nullptr, nullptr, -1, -1);
    EXPECT_EQ(names_in(out()), std::set<std::string>{"view"});
    EXPECT_EQ(names_in(out() / "view"), frames(0, 12, ".jpg"));
    EXPECT_EQ(identify(out() / "view" / frame(11, ".jpg")), "JPEG 32x32");
    EXPECT_EQ(read_file(error_log_path()).find(msg_text_error(130)), std::string::npos) << "no error";
}

// The writer answers 0: the movie is in the output folder and the frames are gone.
TEST_F(ObjectRenderTest, AWrittenObjectMovieTakesTheFramesPlace) {
    add_views({true});
    // The two flags are global, so they are saved, both switched on for this render and put back
    // before the checks.
    int kept_available = qt_available(), kept_vr = qt_vr_available();
    qt_flags_set(1, 1);
    view_object_parameter.set_format(9);
    fs::remove(error_log_path());
    view_object_render(nullptr, nullptr, -1, -1);
    qt_flags_set(kept_available, kept_vr);
    std::set<std::string> names = names_in(out());
    // A frame folder left beside the movie would make this 2. The assertion also guards the use of
    // names.begin() below.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(fs::path(*names.begin()).extension(), ".mov") << *names.begin();
    EXPECT_EQ(read_file(error_log_path()).find(msg_text_error(130)), std::string::npos);
}

TEST_F(ObjectRenderTest, TheMovieTakesFramesByTheirNumbers) {
    // Made in another order, told apart by their widths: frame 9998 is 1 pixel wide, 10001 is 4.
    fs::path folder = root / "frames";
    fs::create_directories(folder);
    // Sorted as text, view10000 and view10001 come before view9998, so this set tells an order by
    // number from an order by name.
    for (int n : {10001, 9999, 10000, 9998}) {
        std::string command = "convert -size " + std::to_string(n - 9997) + "x2 xc:red '" +
                              (folder / frame(n)).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The viewer's folder is global state; it is put back at the end of the test.
    FolderRef kept_folder = viewer_folder();
    viewer_set_folder(0, folder.string().c_str());
    QtvrFrameProvider provider = view_object_frame_provider(folder.string().c_str());
    for (int i = 0; i < 4; ++i) {
        int w = 0, h = 0;
        EXPECT_NE(provider(i, &w, &h), nullptr) << i;
        EXPECT_EQ(w, i + 1) << "frame " << i << " is picture " << 9998 + i;
        EXPECT_EQ(h, 2);
    }
    int w = 0, h = 0;
    // One past the last picture gives null.
    EXPECT_EQ(provider(4, &w, &h), nullptr);
    viewer_set_folder(kept_folder.volume, kept_folder.path);
}

// Stops the render once frame 5 has fed a few lines (frames are 32 lines high).
int frame_of_stop = 0, pictures_seen = 0, lines_seen = 0;
// Called through render_progress_watch. The line count falls when a new picture begins, so each
// fall counts one finished picture. With frame_of_stop at 5, the fifth fall means frame 5,
// counting from 0, is under way, and the abort is set once it has at least 8 lines.
void stop_in_frame() {
    int now = render_lines_written();
    if (now < lines_seen)
        ++pictures_seen;
    lines_seen = now;
    if (pictures_seen == frame_of_stop && now >= 8)
        render_abort = 1;
}

TEST_F(ObjectRenderTest, AnAbortInFormat9KeepsTheFramesAndTheJob) {
    add_views({true});
    int kept_available = qt_available(), kept_vr = qt_vr_available();
    qt_flags_set(1, 1);
    view_object_parameter.set_format(9);
    fs::remove(error_log_path());
    // The counters are globals and must start from zero, or the stop would land in another frame.
    frame_of_stop = 5, pictures_seen = 0, lines_seen = 0;
    render_progress_watch = stop_in_frame;
    view_object_render(nullptr, nullptr, -1, -1);
    render_progress_watch = nullptr;
    qt_flags_set(kept_available, kept_vr);
    EXPECT_EQ(names_in(out()), std::set<std::string>{"view"}) << "no movie";
    // Frame 5 was cut short, but its file is there as well, which makes six.
    EXPECT_EQ(names_in(out() / "view"), frames(0, 6)) << "frames 0-5 stay";
    EXPECT_EQ(read_file(error_log_path()).find(msg_text_error(130)), std::string::npos) << "no error 130";
    // The job's working file stays, so that the queue resumes it at frame 5.
    std::set<std::string> kept_files = names_in(scripts);
    ASSERT_EQ(kept_files.size(), 1u);
    std::string reason;
    int line = 0;
    RenderJob *job = batch_parse_job(read_file(fs::path(scripts) / *kept_files.begin()), kept_files.begin()->c_str(),
                                     &reason, &line);
    ASSERT_NE(job, nullptr) << reason << " line " << line;
    EXPECT_EQ(job->kind, job_kind_object);
    // The number is that of the interrupted frame, not of the last whole one, so a resume makes
    // frame 5 again. last_to_render is 12, one past the last frame number, 11.
    EXPECT_EQ(job->last_rendered, 5);
    EXPECT_EQ(job->last_to_render, 12);
    // The parsed job belongs to the caller.
    delete job;
}

} // namespace
