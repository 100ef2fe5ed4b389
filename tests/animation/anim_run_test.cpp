// The animation frame driver and its render road in the test process: frame files, folders and
// names, QuickTime and AVI movies read by ffprobe and ffmpeg, the frame range and the cameras of
// the frames, two animations in one run, stop and resume through the queue job, movie building
// failures and the mended cases, real-time play on the manual clock and the probes.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "animation/anim_output.h"
#include "animation/anim_run.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "app/app.h"
#include "app/callback.h"
#include "app/commands.h"
#include "app/itf_reader.h"
#include "app/progress.h"
#include "app/timers.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/cameras.h"
#include "editors/lights.h"
#include "imagefiles/avi.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_queue.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "preview/quickview_redraw.h"
#include "render/render_output.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "tests/imagefiles/image_test_util.h"
#include "tests/render/render_fixture.h"
#include "tools/render/render_scenes.h"

namespace {

namespace fs = std::filesystem;
using imgtest::command_run;
using imgtest::shell_quoted;

// A 1.0 second animation at the fixture's 10 frames per second gives 10 frames. The tests that add
// such an animation compare against this number, so it has to move together with s.fps in SetUp.
constexpr int frames_per_anim = 10;

// What ffprobe reads of a movie's video stream.
struct MovieInfo {
    // The -1 stays when ffprobe prints no frame count, as for a missing or unreadable movie, so a
    // failed probe can't pass for a movie with some number of frames.
    int frames = -1, width = 0, height = 0;
    std::string codec, rate;
};

// Runs ffprobe with -count_frames, so the frame number comes from reading the stream through and
// not from what the header claims. The answer is a list of key=value lines. Keys that are not
// printed leave their fields at the defaults.
MovieInfo probe(const std::string &path) {
    MovieInfo info;
    std::string out = command_run(std::string(imgtest::tool_ffprobe) +
                                  " -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames,width,height,codec_name,r_frame_rate -of default=nw=1 " +
                                  shell_quoted(path));
    // Each turn cuts one line off the text. A last line without a newline is taken to the end of
    // the text, and setting `at` to the size then ends the loop.
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "nb_read_frames")
            info.frames = std::atoi(value.c_str());
        else if (key == "width")
            info.width = std::atoi(value.c_str());
        else if (key == "height")
            info.height = std::atoi(value.c_str());
        else if (key == "codec_name")
            info.codec = value;
        else if (key == "r_frame_rate")
            info.rate = value;
    }
    return info;
}

// Judges a movie by ffmpeg's exit status after decoding it into the null output. The status starts
// at -1, so a command that never sets it counts as a failure.
bool decodes(const std::string &path) {
    int status = -1;
    command_run(std::string(imgtest::tool_ffmpeg) + " -v error -i " + shell_quoted(path) + " -f null - 2>&1",
                &status);
    return status == 0;
}

std::string identify(const std::string &path) {
    return command_run(std::string(imgtest::tool_identify) + " -format '%wx%h' " + shell_quoted(path));
}

// The error code form of the iterator makes a missing folder give an empty list and not an
// exception. The iterator's order is unspecified, so the names are sorted to be comparable with
// frame_names.
std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that can't be opened reads as an empty string, so comparing it with the expected text
// fails the check without an exception.
std::string bytes_of(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The frames abort: the renderer's abort flag is raised while frame `abort_at` renders.
int abort_at = 0;
// Runs as a timer callback while the driver renders. Because it waits for an exact frame number,
// the frames before it are complete: with abort_at 5, frames 1 to 4 are finished and frame 5 is
// cut off. Zero disarms it.
void abort_tick() {
    if (abort_at && anim_current_frame == abort_at)
        render_abort = 1;
}

// Gives each test a folder of its own under HOME, the "room" scene, small and cheap render
// settings and a queue without jobs. The driver, the timers, the clock and the queue keep their
// state in globals shared by the whole process, so SetUp and TearDown both reset them. A test that
// changes another global has to put it back itself or have it reset here.
class AnimRunTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        // The movie builders' progress window.
        ASSERT_TRUE(plat_display_init(PlatDisplayConfig{800, 600, ""}));
        ASSERT_EQ(itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"), 1);
        dirs_init();
        ASSERT_EQ(::chdir(std::getenv("HOME")), 0);
        folder = fs::path(std::getenv("HOME")) /
                 ("anim-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an earlier run have to go first: an output name that is already taken gets
        // a "#2" name, and the checks on exact names would then fail.
        fs::remove_all(folder);
        fs::create_directories(folder);
        render_settings_reset();
        render_out.unique_valid = 0;
        render_out.resume = 0;
        trig_tables_init();
        for (int &o : preview_options)
            o = 0;
        // The animation table is global, so it is emptied before the scene is built. A test then
        // finds only the animations it adds itself, which matters because frame numbers run on
        // across the table.
        anim_free_all();
        ASSERT_TRUE(render_scene_build("room", folder.string()));
        AnimRenderSettings &s = anim_render_settings;
        anim_render_settings_init(&s);
        std::snprintf(s.folder, sizeof s.folder, "%s", folder.c_str());
        // With render_all set, the first and last frame given to render() do not limit the run,
        // which is why its defaults of 0 and 0 render everything. A test that wants a range clears
        // render_all first.
        s.width = 64, s.height = 48, s.antialiasing = 0, s.fps = 10, s.render_all = 1;
        s.shadows = s.ray_tracing = s.transparency = 0;
        set_output(2, "shot.tga");
        // A play starts at anim_frame_index and a raised anim_stop ends it after one frame, so
        // values left by an earlier test would change what the next one sees.
        anim_stop = 0, anim_running = 0, anim_frame_index = 0;
        // Turns the QuickTime writer back on, since the test of the build failures switches it off
        // through the same process-wide flags.
        qt_flags_set(1, 1);
        batch_clear_queue();
        abort_at = 0;
    }
    void TearDown() override {
        // The timers go first, so that abort_tick or play_tick can't be called while the rest of
        // the state is being taken down.
        timer_table_clear();
        avi_close();
        batch_clear_queue();
        batch_forget_running_name();
        render_state.job = nullptr;
        anim_free_all();
        anim_current = nullptr;
        // The manual clock belongs to the whole process. Left on, it would freeze time for a later
        // test that expects the real clock.
        plat_clock_set_manual(false);
        plat_display_shutdown();
        RenderTest::TearDown();
    }

  public:
    fs::path folder;
    // The types used here are 2 for numbered .tga files, 6 for raw QuickTime, 7 for QuickTime with
    // the codec from the settings and 8 for AVI. A name longer than its field is cut by snprintf.
    static void set_output(int type, const char *name) {
        anim_render_settings.output_type = type;
        std::snprintf(anim_render_settings.name, sizeof anim_render_settings.name, "%s", name);
    }
    // A marked animation of the given duration along a straight path across the room, looking at
    // the room's middle.
    static Animation *add_anim(double duration, double x0 = -120, double x1 = 120) {
        // Builds one path of four points with a single key and appends it. The path and the keys
        // are allocated here and are not freed here after the append. The pointer returned leads
        // into anim_table itself, and it is null when the append gives a negative index.
        Animation a{};
        a.duration = (float)duration;
        // Flag value 2 marks the animation for rendering and play. Without it the animation has no
        // frames, as the end of the camera test shows.
        a.flags = 2;
        a.path = anim_path_new(4);
        for (int i = 0; i < 4; ++i) {
            // Spaces the points evenly from x0 to x1. With the defaults they lie at -120, -40, 40
            // and 120.
            a.path->points[i][0] = x0 + (x1 - x0) * i / 3;
            a.path->points[i][1] = -290;
            a.path->points[i][2] = 160;
        }
        a.key_count = 1;
        a.keys = new AnimationKey[1];
        KeySpec spec{4, 0, 0};
        spec.target[2] = 90;
        spec.fov = 60;
        a.keys[0] = make_key(spec);
        int index = anim_table_append(a);
        return index >= 0 ? &anim_table[index] : nullptr;
    }
    // The leading 0 asks the driver to render and not to play. A result of 0 doesn't mean the
    // output is complete: a stopped run and a failed movie build return 0 too, and only anim_stop
    // and the job left in the queue tell them apart. A refused output name returns 1.
    int render(int first = 0, int last = 0, int resume = 0) {
        return anim_run_frames(0, nullptr, nullptr, resume, first, last, nullptr);
    }
    // %04d pads to four digits but doesn't cut, so frame 10000 would get five. When `from` is
    // greater than `to`, the list is empty.
    static std::vector<std::string> frame_names(const char *prefix, int from, int to, const char *ext) {
        std::vector<std::string> names;
        for (int n = from; n <= to; ++n) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%04d%s", prefix, n, ext);
            names.push_back(name);
        }
        return names;
    }
};

TEST_F(AnimRunTest, FrameFilesLandInTheirFolderUnderTheirNames) {
    add_anim(1.0);
    struct Case {
        const char *what;
        const char *name;
        const char *folder;
        const char *prefix;
    };
    // The order matters, because the second case needs the folder the first one made. The folder
    // takes the name without its extension, and the file prefix is filled up to four characters
    // with underscores, so "ab" gives ab__0001.tga.
    const Case cases[] = {
        {"image sequence", "shot.tga", "shot", "shot"},
        {"the same again takes the next folder", "shot.tga", "shot#2", "shot"},
        {"a short name is padded", "ab", "ab", "ab__"},
    };
    for (const Case &c : cases) {
        set_output(2, c.name);
        ASSERT_EQ(render(), 0) << c.what;
        fs::path frames = folder / c.folder;
        EXPECT_EQ(names_in(frames), frame_names(c.prefix, 1, frames_per_anim, ".tga")) << c.what;
        EXPECT_EQ(identify((frames / (std::string(c.prefix) + "0001.tga")).string()), "64x48") << c.what;
        EXPECT_EQ(identify((frames / (std::string(c.prefix) + "0010.tga")).string()), "64x48") << c.what;
        // Emptying the queue in memory and loading it again makes the count show what was saved,
        // not what this process still happened to hold.
        batch_clear_queue();
        batch_load_queue();
        EXPECT_EQ(batch_queue_count(), 0) << c.what << ": a finished render keeps no job";
    }
    EXPECT_EQ(anim_last_frame, frames_per_anim) << "the last frame number stays after the run";
    EXPECT_EQ(anim_running, 0);
}

TEST_F(AnimRunTest, MoviesHoldEveryFrameInTheirCodec) {
    add_anim(1.0);
    // Takes the name a later case asks for. The render has to move on to taken#2.mov, and the last
    // check of the test makes sure that this file kept its bytes.
    std::ofstream(folder / "taken.mov") << "the user's";
    struct Case {
        const char *what;
        int type;
        const char *name;
        std::uint32_t codec;
        bool open_avi_first;
        const char *movie;
        const char *gone;
        const char *expected_codec;
    };
    // `gone` is the folder that holds the frames until a QuickTime movie is built from them: the
    // movie's name with _tmp added. It is null for the AVI cases, which have no such folder to
    // check.
    const Case cases[] = {
        {"QuickTime, raw", 6, "film.mov", 0, false, "film.mov", "film.mov_tmp", "rawvideo"},
        {"an existing movie gets the next name", 6, "taken.mov", 0, false, "taken#2.mov", "taken#2.mov_tmp",
         "rawvideo"},
        {"QuickTime with the codec", 7, "jfilm.mov", avi_code("jpeg"), false, "jfilm.mov", "jfilm.mov_tmp",
         "mjpeg"},
        {"AVI opened first, as the dialog does", 8, "film.avi", 0, true, "film.avi", nullptr, "mjpeg"},
        {"AVI with no movie open (a queued fresh render)", 8, "queued.avi", 0, false, "queued.avi", nullptr,
         "mjpeg"},
    };
    for (const Case &c : cases) {
        set_output(c.type, c.name);
        anim_render_settings.codec = c.codec;
        // An AVI render can start with its movie already open or has to open one itself. When it
        // is opened here, the size and rate must match the render settings, 64 x 48 at 10, since
        // the same checks follow for both roads.
        if (c.open_avi_first) {
            avi_options = avi_options_default;
            avi_options.handler = avi_code("MJPG");
            avi_set_frame_size(64, 48);
            avi_set_rate(10);
            char path[avi_path_bytes];
            std::snprintf(path, sizeof path, "%s/%s", folder.c_str(), c.name);
            ASSERT_EQ(avi_create_batch(path), 1);
        }
        ASSERT_EQ(render(), 0) << c.what;
        std::string movie = (folder / c.movie).string();
        MovieInfo info = probe(movie);
        EXPECT_EQ(info.frames, frames_per_anim) << c.what;
        EXPECT_EQ(info.width, 64) << c.what;
        EXPECT_EQ(info.height, 48) << c.what;
        EXPECT_EQ(info.codec, c.expected_codec) << c.what;
        // ffprobe prints the rate as a fraction, so 10 frames per second reads as "10/1".
        EXPECT_EQ(info.rate, "10/1") << c.what;
        EXPECT_TRUE(decodes(movie)) << c.what;
        if (c.gone) {
            EXPECT_FALSE(fs::exists(folder / c.gone)) << c.what;
        }
        batch_clear_queue();
        batch_load_queue();
        EXPECT_EQ(batch_queue_count(), 0) << c.what;
    }
    EXPECT_EQ(bytes_of(folder / "taken.mov"), "the user's");
}

TEST_F(AnimRunTest, ARangeRendersOnlyItsFramesWithTheWholeRunsCameras) {
    add_anim(1.0);
    set_output(2, "all.tga");
    ASSERT_EQ(render(), 0);
    set_output(2, "part.tga");
    // Only now do the frame numbers passed to render() count. The files keep the numbers of the
    // whole run: the range 3 to 5 gives part0003 to part0005, not 0001 to 0003.
    anim_render_settings.render_all = 0;
    ASSERT_EQ(render(3, 5), 0);
    EXPECT_EQ(names_in(folder / "part"), frame_names("part", 3, 5, ".tga"));
    // Same camera, same pixels: whole-run frame n of both runs is the same picture.
    for (int n = 3; n <= 5; ++n) {
        // "all" has three letters and gets one underscore as padding, while "part" already has the
        // four the prefix needs.
        char all[32], part[32];
        std::snprintf(all, sizeof all, "all/all_%04d.tga", n);
        std::snprintf(part, sizeof part, "part/part%04d.tga", n);
        imgtest::Bytes a = imgtest::decode_convert((folder / all).string());
        // Two pictures that both failed to decode would be equal, so the comparison below means
        // something only when this one holds pixels.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, imgtest::decode_convert((folder / part).string())) << "frame " << n;
    }
    // The camera moves along the path.
    EXPECT_NE(imgtest::decode_convert((folder / "all/all_0001.tga").string()),
              imgtest::decode_convert((folder / "all/all_0010.tga").string()));
}

// The job runner's road for an ANIM job: its settings in the animation render settings, its name
// running, the driver called with its frames.
void run_anim_job(const RenderJob &job) {
    // The job's values overwrite the global settings for the length of the run. The copy puts the
    // test's own settings back, so later renders in the same test are not affected by the job.
    AnimRenderSettings kept = anim_render_settings;
    AnimRenderSettings &s = anim_render_settings;
    const RenderJobSettings &j = job.settings;
    std::snprintf(s.folder, sizeof s.folder, "%s", j.output_folder);
    std::snprintf(s.name, sizeof s.name, "%s", j.output_name);
    // The job stores its render type in the queue's own numbering, so it is converted before the
    // driver sees it.
    s.output_type = job_type_to_anim(j.render_type);
    s.render_all = j.render_all, s.first_frame = j.anim_start, s.last_frame = j.anim_end;
    batch_set_running_name(job.name);
    // The run goes on with the frame after the last finished one. A job stopped in frame 5 has
    // last_rendered 4 and starts at 5. A job whose movie build failed has last_rendered 11 for 10
    // frames, so it starts at 12, past the end, and only the movie is left to build.
    anim_run_frames(0, nullptr, nullptr, job.percent_done > 0, job.last_rendered + 1, job.last_to_render, nullptr);
    batch_forget_running_name();
    anim_render_settings = kept;
}

// Loads the queue afresh and expects exactly one job in it. The caller gets a copy, which stays
// usable after the queue is cleared or changed by the resumed run. With no job, the count check
// fails and an empty job comes back, so no null pointer is followed.
RenderJob only_job() {
    batch_clear_queue();
    batch_load_queue();
    EXPECT_EQ(batch_queue_count(), 1);
    RenderJob *job = batch_job_at(0);
    RenderJob copy = job ? *job : RenderJob{};
    copy.saved.clear();
    return copy;
}

TEST_F(AnimRunTest, AStoppedMovieRenderResumesFromItsQueueJob) {
    add_anim(1.0);
    set_output(6, "film.mov");
    // The manual clock moves on by one millisecond at each reading. The timer with interval 0
    // therefore comes due again and again during the render, without depending on the speed of the
    // machine.
    plat_clock_set_manual(true);
    plat_clock_set_auto_step(1);
    abort_at = 5;
    ASSERT_GE(timer_start(callback_plain(abort_tick), 0, 0), 0);
    // A stop is not an error to the driver, so the result is 0 and the checks below look at
    // anim_stop and the queue.
    ASSERT_EQ(render(), 0);
    timer_table_clear();
    abort_at = 0;
    fs::path frames = folder / "film.mov_tmp";
    std::vector<std::string> names = names_in(frames);
    // The frame that was cut off may or may not have left a file, so at least four names are asked
    // for and only the first four compared. The list is sorted, so those are the lowest frame
    // numbers.
    ASSERT_GE(names.size(), 4u);
    names.resize(4);
    EXPECT_EQ(names, frame_names("film", 1, 4, ".tga")) << "the frames before the stop stay";
    EXPECT_FALSE(fs::exists(folder / "film.mov"));
    EXPECT_EQ(anim_stop, 1);
    RenderJob job = only_job();
    EXPECT_EQ(job.kind, job_kind_anim);
    // Frame 5 was cut off and doesn't count as rendered, so the job will render it again from the
    // start.
    EXPECT_EQ(job.last_rendered, 4);
    std::string first_frame = bytes_of(frames / "film0001.tga");

    // The resumed run renders frames 5 to 10 and builds the movie from all ten, the four old ones
    // included. Only after that is the frames folder removed.
    run_anim_job(job);
    MovieInfo info = probe((folder / "film.mov").string());
    EXPECT_EQ(info.frames, frames_per_anim) << "the movie under the first run's name";
    EXPECT_TRUE(decodes((folder / "film.mov").string()));
    EXPECT_FALSE(fs::exists(frames));
    batch_clear_queue();
    batch_load_queue();
    EXPECT_EQ(batch_queue_count(), 0);
    EXPECT_FALSE(first_frame.empty());
}

TEST_F(AnimRunTest, MovieBuildFailuresKeepTheFramesAndTheJob) {
    add_anim(1.0);
    struct Case {
        const char *what;
        bool writer_available;
        int error;
    };
    const Case cases[] = {
        {"the movie writer not available", false, 125},
    };
    for (const Case &c : cases) {
        set_output(6, "fail.mov");
        // Both flags are turned off here, so the frames are rendered in full and the failure comes
        // when the movie is to be built.
        qt_flags_set(c.writer_available, c.writer_available);
        // Emptied first, so that a text left by an earlier error can't satisfy the comparison.
        msg_buffer[0] = 0;
        ASSERT_EQ(render(), 0) << c.what;
        EXPECT_STREQ(msg_buffer, msg_text_error(c.error)) << c.what;
        EXPECT_EQ(anim_stop, 1) << c.what;
        EXPECT_FALSE(fs::exists(folder / "fail.mov")) << c.what;
        EXPECT_EQ(names_in(folder / "fail.mov_tmp"), frame_names("fail", 1, frames_per_anim, ".tga")) << c.what;
        RenderJob job = only_job();
        EXPECT_EQ(job.kind, job_kind_anim) << c.what;
        // One past the last frame, 11 here, marks that no frame is left to render. A value of 10
        // would not tell this state from a plain stop after the last frame.
        EXPECT_EQ(job.last_rendered, frames_per_anim + 1) << c.what << ": the resume only builds the movie";
        qt_flags_set(1, 1);
        // The job builds the movie from the frames kept.
        run_anim_job(job);
        EXPECT_EQ(probe((folder / "fail.mov").string()).frames, frames_per_anim) << c.what;
        EXPECT_FALSE(fs::exists(folder / "fail.mov_tmp")) << c.what;
        batch_clear_queue();
        batch_load_queue();
        EXPECT_EQ(batch_queue_count(), 0) << c.what;
    }

    // The same job with its frames folder gone: no pictures, no movie, the job kept.
    set_output(6, "gone.mov");
    // The writer is off only for the first run, to get a job with all frames done. It is on again
    // before the resume, so the missing folder alone makes that run fail.
    qt_flags_set(0, 0);
    ASSERT_EQ(render(), 0);
    qt_flags_set(1, 1);
    RenderJob job = only_job();
    fs::remove_all(folder / "gone.mov_tmp");
    run_anim_job(job);
    EXPECT_EQ(anim_stop, 1);
    EXPECT_FALSE(fs::exists(folder / "gone.mov"));
    // The failed resume must leave the job as it was, still at 11, so that it can be tried again.
    EXPECT_EQ(only_job().last_rendered, frames_per_anim + 1);
}

TEST_F(AnimRunTest, OnlyTheRunsFramesAreTakenAndDeleted) {
    add_anim(1.0);
    // The frames folder already holds a picture of the user's and frames numbered past 9999.
    set_output(6, "film.mov");
    // The folder name the render would use is now taken, so its frames go to film.mov_tmp#2.
    // Cleaning up after the movie may remove that folder but nothing in this one.
    fs::create_directories(folder / "film.mov_tmp");
    std::ofstream(folder / "film.mov_tmp" / "holiday.jpg") << "a picture";
    ASSERT_EQ(render(), 0);
    // The folder existed, so the frames went into the next one.
    EXPECT_EQ(probe((folder / "film.mov").string()).frames, frames_per_anim);
    EXPECT_EQ(bytes_of(folder / "film.mov_tmp" / "holiday.jpg"), "a picture");
    EXPECT_FALSE(fs::exists(folder / "film.mov_tmp#2"));

    // Frames 9998 to 10001 go in frame order, and the user's picture stays with its folder.
    fs::path frames = folder / "numbers";
    fs::create_directories(frames);
    // Written out of order, and with numbers of four and five digits. Sorting by name would put
    // film10000 before film9998, so only an order by number gives the right movie.
    const int numbers[] = {10001, 9998, 10000, 9999};
    for (int n : numbers) {
        char name[32];
        std::snprintf(name, sizeof name, "film%04d.tga", n);
        imgtest::Picture p;
        p.width = 64, p.height = 48;
        // The red value tells which frame a picture is: (n - 9990) * 20 gives 160 for frame 9998
        // and 220 for frame 10001. The steps of 20 are much wider than the tolerance of 2 in the
        // check below.
        p.pixels.assign(64 * 48, 0xFF000000u | (std::uint32_t)(n - 9990) * 20u << 16);
        ASSERT_TRUE(imgtest::picture_write("utga24", (frames / name).string(), p));
    }
    std::ofstream(frames / "holiday.jpg") << "a picture";
    std::string movie = (folder / "numbers.mov").string();
    ASSERT_EQ(movie_from_frames(movie.c_str(), frames.c_str(), 0, "film"), 0);
    EXPECT_EQ(probe(movie).frames, 4);
    imgtest::Bytes decoded = imgtest::decode_ffmpeg(movie);
    // Four frames of 64 x 48 pixels at 4 bytes each, 49152 bytes. The loop then reads the first
    // byte of each frame, its red value, and expects 160, 180, 200 and 220 in that order.
    ASSERT_EQ(decoded.size(), (std::size_t)4 * 64 * 48 * 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(decoded[(std::size_t)i * 64 * 48 * 4], (8 + i) * 20, 2) << "frame " << i;
    // Deletes by prefix and number, so the four film files go while holiday.jpg, which doesn't fit
    // that pattern, stays.
    EXPECT_EQ(movie_delete_temp_frames(frames.c_str(), 0, "film"), 0);
    EXPECT_EQ(names_in(frames), std::vector<std::string>{"holiday.jpg"});

    // A frame of another size fails the build with error 130 and leaves no movie.
    fs::path odd = folder / "odd";
    fs::create_directories(odd);
    for (int n = 1; n <= 2; ++n) {
        imgtest::Picture p;
        // The first picture is 64 x 48 and the second 32 x 24, so the build gets through one frame
        // before it meets the size that doesn't fit.
        p.width = n == 1 ? 64 : 32, p.height = n == 1 ? 48 : 24;
        p.pixels.assign((std::size_t)p.width * p.height, 0xFF808080u);
        char name[32];
        std::snprintf(name, sizeof name, "film%04d.tga", n);
        ASSERT_TRUE(imgtest::picture_write("utga24", (odd / name).string(), p));
    }
    std::string odd_movie = (folder / "odd.mov").string();
    // A file already stands under the movie's name. A build that fails must leave it with its old
    // content, not cut it short or delete it.
    std::ofstream(odd_movie) << "the user's file";
    msg_buffer[0] = 0;
    EXPECT_EQ(movie_from_frames(odd_movie.c_str(), odd.c_str(), 0, "film"), 1);
    EXPECT_STREQ(msg_buffer, msg_text_error(130));
    EXPECT_EQ(bytes_of(odd_movie), "the user's file") << "a failed build removes no file";
    EXPECT_EQ(names_in(odd).size(), 2u);
}

TEST_F(AnimRunTest, OutputNamesThatLeaveTheFolderAreRefused) {
    add_anim(1.0);
    const char *names[] = {"../x.mov", "a/b", "..", "a\\b.tga"};
    for (const char *name : names) {
        set_output(6, name);
        EXPECT_EQ(render(), 1) << name;
        EXPECT_TRUE(names_in(folder).empty()) << name << ": nothing created";
        // The refusal has to happen with both state flags down. One left up would make the driver
        // look busy although no render is running.
        EXPECT_EQ(anim_output_active, 0);
        EXPECT_EQ(anim_render_busy, 0);
    }
    // An output folder that cannot be entered, no document: the default output folder.
    fs::path fallback = fs::path(dirs_folders.default_output.path) / "fallback";
    // This folder lies outside the test's own one, so SetUp doesn't clear it. It is removed before
    // the render, or the output would go to "fallback#2", and again at the end.
    fs::remove_all(fallback);
    std::snprintf(anim_render_settings.folder, sizeof anim_render_settings.folder, "%s",
                  (folder / "missing").c_str());
    set_output(2, "fallback.tga");
    ASSERT_EQ(render(), 0);
    EXPECT_EQ(names_in(fallback).size(), (std::size_t)frames_per_anim);
    fs::remove_all(fallback);
}

TEST_F(AnimRunTest, TwoAnimationsNumberTheirFramesInTableOrder) {
    // At 10 frames per second the animations give 25, 0 and 50 frames. The numbers run on from one
    // to the next, so the second long animation starts at frame 26 and the last file is 75.
    add_anim(2.5, -120, 0);
    add_anim(0.05); // below one frame: no frame, no number
    add_anim(5.0, 0, 120);
    anim_render_settings.fps = 10;
    set_output(2, "two.tga");
    ASSERT_EQ(render(), 0);
    EXPECT_EQ(names_in(folder / "two"), frame_names("two_", 1, 75, ".tga"));
    // Plot mode hands over the same 75 eyes.
    static int plotted;
    // A lambda without captures can count only in a static variable, and a static keeps its value
    // between calls, so it is set to 0 by hand.
    plotted = 0;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, [](const double *, void *) { ++plotted; });
    EXPECT_EQ(plotted, 75);
}

// Real-time play on the manual clock: what each frame shown saw.
struct Shown {
    // `index` is anim_frame_index at the moment of the tick and `ms` the manual clock's time, so
    // the tests can check both the order of the frames and when they came.
    int index;
    long long ms;
};
std::vector<Shown> shown;
int stop_after = 0;
// Called once from play_tick, at the third frame shown, to do something else in the middle of a
// play. It points to a function for one test only and is set back to null by the tests that use
// it.
void (*during_play)() = nullptr;
void play_tick() {
    // The timer also fires outside the play and inside a render started from it. Counting those
    // ticks would put extra entries into `shown` and stop the play too early.
    if (anim_no_pump || !anim_running || anim_render_busy)
        return; // not a frame of the play
    shown.push_back({anim_frame_index, (long long)plat_clock_ms()});
    // The list grows by one with each counted tick, so the size is 3 only once and the hook can't
    // run a second time.
    if ((int)shown.size() == 3 && during_play)
        during_play();
    if ((int)shown.size() >= stop_after)
        anim_stop = 1;
}

TEST_F(AnimRunTest, PlayShowsEachFrameWhenDueAndWraps) {
    add_anim(1.0);
    // One second at 25 frames per second makes 25 frames of 40 ms each. Stopping after 30 shows
    // the wrap: entries 25 to 29 are frames 0 to 4 again.
    anim_render_settings.fps = 25;
    plat_clock_set_manual(true);
    shown.clear();
    stop_after = 30;
    during_play = nullptr;
    // Interval 0 lets the callback fire whenever the play serves the timers. It has to be started
    // before anim_run_frames, which doesn't return until the callback raises anim_stop.
    ASSERT_GE(timer_start(callback_plain(play_tick), 0, 0), 0);
    long redraws = quickview_redraws;
    long long start = plat_clock_ms();
    anim_stop = 0;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, nullptr);
    ASSERT_EQ(shown.size(), 30u);
    EXPECT_EQ(quickview_redraws - redraws, 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(shown[i].index, i % 25) << i;
    for (int i = 0; i < 25; ++i) {
        // Frame i ends its 40 ms slot at start + (i + 1) * 40 and may be shown up to 200 ms before
        // that. Frame 24 is due at start + 1000 and has to appear between start + 800 and start +
        // 810. For frames 0 to 4 the early limit is not after the start, so they have to come
        // within 10 ms of it. Only the first round is timed.
        long long due = start + (i + 1) * 40;
        EXPECT_GE(shown[i].ms, due - 200) << "frame " << i << " shown too early";
        EXPECT_LE(shown[i].ms, std::max(start, due - 200) + 10) << "frame " << i << " shown late";
    }
    EXPECT_EQ(anim_frame_index, 4) << "a stopped play stays on the last frame shown";
    EXPECT_EQ(anim_running, 0);

    // With the stop set before the call exactly the frame of the index is shown.
    timer_table_clear();
    // The timers are cleared above so that play_tick can't interfere. The index 7 has to be shown
    // once and then left where it is, not moved on.
    anim_stop = 1;
    anim_frame_index = 7;
    redraws = quickview_redraws;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, nullptr);
    EXPECT_EQ(quickview_redraws - redraws, 1);
    EXPECT_EQ(anim_frame_index, 7);
}

TEST_F(AnimRunTest, TheFrameDotsDuringPlayLetThePlayGoOn) {
    add_anim(1.0);
    anim_render_settings.fps = 25;
    plat_clock_set_manual(true);
    shown.clear();
    stop_after = 8;
    static int dots;
    dots = 0;
    // Plots the frames while the play is in the middle of its loop. Both work with the driver's
    // globals, so the plotting has to leave the play's frame index and running state as it found
    // them.
    during_play = [] { anim_plot_frames([](const double *, void *) { ++dots; }); };
    ASSERT_GE(timer_start(callback_plain(play_tick), 0, 0), 0);
    anim_stop = 0;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, nullptr);
    // One second at 25 frames per second, plotted once from the hook.
    EXPECT_EQ(dots, 25);
    ASSERT_EQ(shown.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shown[i].index, i) << "the play goes on from its current frame";
    during_play = nullptr;
}

TEST_F(AnimRunTest, TheCameraAtThePathPosition) {
    // Three segments along +x in path axes.
    Animation a{};
    a.duration = 1.0f;
    a.flags = 2;
    // Ten points make three joined segments: four for the first and three more for each of the
    // others, which share their first point with the one before. Positions on this path thus run
    // from 0 to 3.
    a.path = anim_path_new(10);
    for (int i = 0; i < 10; ++i) {
        a.path->points[i][0] = -150 + 30.0 * i;
        // The points alternate between -290 and -270, so the path is not a straight line and a
        // wrong position also shows up in this coordinate.
        a.path->points[i][1] = -290 + (i % 2) * 20;
        a.path->points[i][2] = 160;
    }
    a.key_count = 1;
    a.keys = new AnimationKey[1];
    KeySpec spec{4, 0, 0};
    spec.target[2] = 90;
    a.keys[0] = make_key(spec);
    Animation *anim = &anim_table[anim_table_append(a)];
    anim_current = anim;
    anim_render_settings.fps = 10;
    anim_cursor_state = 0;
    // Position 1.5 is the middle of the second segment.
    anim_path_position = 1.5;
    EXPECT_EQ(anim_camera_at_position(0), 0);
    double expected[3];
    anim_path_point(anim->path, 1.5, expected);
    // Path points are stored with y and z the other way round from the camera's eye, so they are
    // swapped before the two can be compared.
    vec3_swap_yz(expected);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(anim_probe_camera.eye[c], expected[c], 1e-6) << c;
    EXPECT_DOUBLE_EQ(anim_path_position, 1.5);
    // The nearest frame by the frame cursor, and the cursor state from its path parameter.
    int frames = anim_frame_count(anim, anim_render_settings.fps);
    double span = anim_time_span(frames, anim_render_settings.fps);
    AnimTimeTable table = {0, nullptr};
    anim_time_table_build(anim, &span, &table, 0);
    AnimFrameCursor cursor;
    anim_frame_cursor_begin(&cursor, anim, &table, frames, span);
    // Finds the nearest frame independently of the code under test: it walks all frames of the
    // animation and keeps the one whose path parameter u lies closest to 1.5. The strict
    // comparison keeps the earlier frame when two are equally close.
    double eye[3], target[3], roll, fov, u, best = 1e10, best_u = 0;
    int nearest = -1;
    for (int k = 0; anim_frame_cursor_next(&cursor, eye, target, &roll, &fov, &u); ++k)
        if (std::fabs(u - 1.5) < best)
            best = std::fabs(u - 1.5), best_u = u, nearest = k;
    anim_time_table_free(&table);
    ASSERT_GE(nearest, 0);
    EXPECT_EQ(anim_frame_index, nearest);
    // The state tells on which side of the position the nearest frame lies: 255 when its parameter
    // is at or past 1.5, otherwise 1.
    EXPECT_EQ(anim_cursor_state, best_u >= 1.5 ? 255 : 1);

    // Inside a play the play goes on, with its stop request raised.
    anim_running = 1;
    anim_stop = 0;
    anim_stop_request = 0;
    anim_cursor_state = 0;
    // During a play the call returns 1 and only raises anim_stop_request. anim_running and
    // anim_stop must stay as they were, since the play loop still depends on them.
    EXPECT_EQ(anim_camera_at_position(0), 1);
    EXPECT_EQ(anim_running, 1);
    EXPECT_EQ(anim_stop, 0);
    EXPECT_EQ(anim_stop_request, 1);
    anim_running = 0;
    EXPECT_EQ(anim->key_count, 1) << "the keys are put back";
    EXPECT_FLOAT_EQ(anim->duration, 1.0f);

    // An unmarked current animation has no frame: the index becomes 0.
    anim->flags = 0;
    anim_frame_index = 5;
    anim_cursor_state = 0;
    anim_camera_at_position(0);
    EXPECT_EQ(anim_frame_index, 0);
}

TEST_F(AnimRunTest, ARenderPutsBackWhatItChangedAndBracketsTheShadowMaps) {
    add_anim(0.3);
    // Values of the test's own go into the still settings before the copy is taken, so that a
    // render that borrows them and doesn't put them back shows in the comparison.
    std::snprintf(still_settings.output_name, sizeof still_settings.output_name, "%s", "still.tga");
    still_settings.width = 200;
    StillRenderSettings still = still_settings;
    CameraState view = camera;
    current_camera = &camera_table.records[0];
    CameraRecord record = *current_camera;
    // The global switch is off while the animation settings ask for shadows. The render has to
    // turn it on for its own run and then set it back to 0.
    render_switch_shadows = 0;
    anim_render_settings.shadows = 1;
    // The counters run through the whole process, so only the difference counts. One build and one
    // free for three frames show that the maps are made once for the run and not for each frame.
    ShadowMapCounts before = shadow_map_counts;
    set_output(2, "shadows.tga");
    ASSERT_EQ(render(), 0);
    EXPECT_EQ(shadow_map_counts.builds - before.builds, 1) << "maps built for the render";
    EXPECT_EQ(shadow_map_counts.frees - before.frees, 1) << "and freed after it";
    EXPECT_EQ(render_switch_shadows, 0);
    EXPECT_EQ(std::memcmp(&still, &still_settings, sizeof still), 0) << "the still settings";
    EXPECT_EQ(std::memcmp(camera.eye, view.eye, sizeof view.eye), 0);
    EXPECT_EQ(std::memcmp(camera.target, view.target, sizeof view.target), 0);
    EXPECT_EQ(camera.roll, view.roll);
    EXPECT_EQ(camera.field_of_view, view.field_of_view);
    EXPECT_EQ(std::memcmp(&record, current_camera, sizeof record), 0) << "the current camera record";
    EXPECT_EQ(names_in(folder / "shadows").size(), 3u);
}

// Four frames of 64 x 48 in a folder of their own.
fs::path four_frames(const fs::path &folder) {
    // Frame n is filled with green n * 50, from 50 to 200. The write is checked with EXPECT_TRUE
    // because the ASSERT macros can't be used in a function that returns a value.
    fs::create_directories(folder);
    for (int n = 1; n <= 4; ++n) {
        imgtest::Picture p;
        p.width = 64, p.height = 48;
        p.pixels.assign(64 * 48, 0xFF000000u | (std::uint32_t)(n * 50) << 8);
        char name[32];
        std::snprintf(name, sizeof name, "film%04d.tga", n);
        EXPECT_TRUE(imgtest::picture_write("utga24", (folder / name).string(), p));
    }
    return folder;
}

TEST_F(AnimRunTest, AMovieThatCannotBeWrittenShowsItsErrorAndLeavesNoFile) {
    // By default this signal ends the process when a write goes past the file size limit. Ignored,
    // it lets the write fail with an error that the movie writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct Case {
        const char *what;
        rlim_t limit; // soft file size limit while the movie is written
        const char *movie;
        int error;
        bool with_name;
    };
    const Case cases[] = {
        {"the writer fails part way", 20000, "limited.mov", 130, false},
        {"the writer fails at its first frame", 0, "limited.mov", 130, false},
        {"the movie cannot be created", RLIM_INFINITY, "missing/limited.mov", 21, true},
    };
    int i = 0;
    for (const Case &c : cases) {
        fs::path frames = four_frames(folder / ("frames" + std::to_string(i++)));
        std::string movie = (folder / c.movie).string();
        struct rlimit kept;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
        // set again without special rights.
        struct rlimit low = kept;
        if (c.limit != RLIM_INFINITY)
            low.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
        msg_buffer[0] = 0;
        int r = movie_from_frames(movie.c_str(), frames.c_str(), 0, "film");
        // Copied at once, because msg_format_error below writes the expected text into the same
        // buffer.
        std::string shown_text = msg_buffer;
        // The limit holds for all files the process writes, so it is lifted before the checks,
        // which may print their own output.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &kept), 0);
        EXPECT_EQ(r, 1) << c.what;
        if (c.with_name) {
            msg_format_error(c.error, movie.c_str());
            EXPECT_EQ(shown_text, std::string(msg_buffer)) << c.what;
        } else {
            EXPECT_EQ(shown_text, std::string(msg_text_error(c.error))) << c.what;
        }
        EXPECT_FALSE(fs::exists(movie)) << c.what;
        EXPECT_EQ(names_in(frames).size(), 4u) << c.what << ": the frames stay";
        // `i` was already raised for this case, so it equals the number of frames folders made so
        // far. One more entry would be a movie or a temporary file left behind.
        EXPECT_EQ(names_in(folder).size(), (std::size_t)i) << c.what << ": no temporary left";
    }
    std::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(AnimRunTest, AnimationsWithoutFramesAndADocumentWithoutAnimations) {
    // Below one frame, and unusable (no path): no frame and no number used.
    add_anim(0.05);
    // Value initialisation leaves the path null. The animation is marked and one second long, so
    // it is the missing path alone that makes it unusable.
    Animation broken{};
    broken.duration = 1.0f;
    broken.flags = 2;
    anim_table_append(broken);
    add_anim(0.3);
    set_output(2, "few.tga");
    ASSERT_EQ(render(), 0);
    // At 10 frames per second the 0.05 second animation is below one frame and the 0.3 second one
    // gives three. They are numbered from 1, as if the two before them were not in the table.
    EXPECT_EQ(names_in(folder / "few"), frame_names("few_", 1, 3, ".tga"));

    // No animation at all: one is made from the cameras and rendered.
    anim_free_all();
    set_output(2, "made.tga");
    ASSERT_EQ(render(), 0);
    EXPECT_GE(anim_count, 1);
    // How long the animation made from the cameras lasts is not set here, so the files are
    // compared with the driver's own total and the total is checked to be above 0.
    EXPECT_EQ(names_in(folder / "made").size(), (std::size_t)anim_total_frames());
    EXPECT_GT(anim_total_frames(), 0);
}

// A render started by a timer while the play runs.
void render_during_play() {
    // The play runs at 25 frames per second and goes on reading the same settings, so the rate is
    // changed only for the render, which then makes 10 frames, and put back after it. The output
    // type and name stay changed.
    AnimRenderSettings &s = anim_render_settings;
    float fps = s.fps;
    s.fps = 10;
    s.output_type = 2;
    std::snprintf(s.name, sizeof s.name, "%s", "inplay.tga");
    anim_run_frames(0, nullptr, nullptr, 0, 0, 0, nullptr);
    s.fps = fps;
}

TEST_F(AnimRunTest, ARenderStartedDuringPlayLetsThePlayGoOn) {
    add_anim(1.0);
    anim_render_settings.fps = 25;
    plat_clock_set_manual(true);
    shown.clear();
    stop_after = 8;
    // The render is called from inside play_tick, so the driver is entered a second time before
    // the first call has returned. Ticks during the render are not counted, because
    // anim_render_busy is up.
    during_play = render_during_play;
    ASSERT_GE(timer_start(callback_plain(play_tick), 0, 0), 0);
    anim_stop = 0;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, nullptr);
    during_play = nullptr;
    EXPECT_EQ(names_in(folder / "inplay").size(), (std::size_t)frames_per_anim) << "the render ran whole";
    ASSERT_EQ(shown.size(), 8u);
    // The render uses frame numbers of its own. The play must still show 0 to 7 without a gap or a
    // jump back after the hook ran at its third frame.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(shown[i].index, i) << "the play goes on from its current frame";
    EXPECT_EQ(anim_running, 0);
}

TEST_F(AnimRunTest, EscapeInTheProgressWindowStopsTheMovieBuild) {
    fs::path frames = four_frames(folder / "frames");
    std::string movie = (folder / "stopped.mov").string();
    // Every clock read moves a second on, so the build pumps a message after every frame.
    plat_clock_set_manual(true);
    plat_clock_set_auto_step(1000);
    // The press and release of Escape, key code 27, wait in the input queue before the build
    // starts, and the build finds them when it first pumps messages.
    plat_inject_key(27, 0, true);
    plat_inject_key(27, 0, false);
    EXPECT_EQ(movie_from_frames(movie.c_str(), frames.c_str(), 0, "film"), 1);
    EXPECT_FALSE(fs::exists(movie));
    EXPECT_EQ(names_in(frames).size(), 4u);
    EXPECT_EQ(names_in(folder).size(), 1u) << "no temporary left";
    // Without the key the same build goes through.
    EXPECT_EQ(movie_from_frames(movie.c_str(), frames.c_str(), 0, "film"), 0);
    EXPECT_EQ(probe(movie).frames, 4);
}

} // namespace
