// The sun study's frames: one table of frame counts, frame times, dates and movie rates of a
// HeliodonRange, with a 28-day February, including the movie length that a 16-bit product would
// wrap; the study's render, its working file and resume, and its movies on a prepared frame folder
// (frame order, QuickTime formats, a stop during the build).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <functional>

#include "animation/sun.h"
#include "jobs/rendering_parameter.h"
#include "jobs/sun_study.h"

namespace {

// The length of February and the document's sun are shared by the whole process. The fixture fixes
// the one at 28 days, so the day counts below do not depend on the current year, and puts both
// back afterwards.
class SunStudyFramesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kept_february = month_lengths[1];
        month_lengths[1] = 28;
        kept_sun = sun_settings_get();
    }
    void TearDown() override {
        month_lengths[1] = kept_february;
        sun_settings_set(kept_sun);
    }
    std::int8_t kept_february = 28;
    SunSettings kept_sun{};
};

TEST_F(SunStudyFramesTest, CountsTimesDatesAndRates) {
    // Each case changes a freshly reset range, then gives the expected count and the values of one
    // chosen frame. The markers -1 and 0 skip a check that does not matter for the case.
    struct Case {
        const char *what;
        std::function<void(HeliodonRange &)> set;
        int frames;
        int frame;        // the frame whose values follow
        int time;         // minutes, -1 not checked
        int month, day;   // 0 not checked
        float rate;       // below 0 not checked
    };
    // Setting dates also switches the range to stepping by date, since otherwise the times would
    // decide the count.
    auto dates = [](HeliodonRange &r, int sd, int sm, int ed, int em) {
        r.set_step_by_date(1);
        r.set_dates(sd, sm, ed, em);
    };
    // Times run on past midnight: the fifth frame from 22:00 by hours is at 26 * 60 = 1560
    // minutes. Ten-day steps put frame 9 at 90 days after 1 March, which is 30 May. Thirty-day
    // steps put frame 12 at 360 days after 1 January, which is 27 December. Outside length mode
    // the movie rate is frames by seconds, 21 / 6 = 3.5. The longest movies ask for 99 * 5999 =
    // 593901 frames and are held at 32767.
    const Case cases[] = {
        {"defaults, first", [](HeliodonRange &) {}, 21, 0, 600, 0, 0, -1},
        {"defaults, last", [](HeliodonRange &) {}, 21, 20, 900, 0, 0, 21.0f / 6},
        {"over midnight by hours", [](HeliodonRange &r) { r.set_times(22, 0, 2, 0), r.set_time_step_mode(1); }, 5, 4,
         26 * 60, 0, 0, -1},
        {"spring by 10 days",
         [&](HeliodonRange &r) { dates(r, 1, 3, 31, 5), r.set_day_step(10); }, 10, 9, -1, 5, 30, -1},
        {"spring by months", [&](HeliodonRange &r) { dates(r, 1, 3, 31, 5), r.set_date_step_mode(1); }, 3, 2, -1, 5, 0,
         -1},
        {"over new year by months",
         [&](HeliodonRange &r) { dates(r, 15, 11, 14, 2), r.set_date_step_mode(1); }, 3, 2, -1, 1, 0, -1},
        {"over new year by 30 days", [&](HeliodonRange &r) { dates(r, 1, 11, 28, 2), r.set_day_step(30); }, 4, 3, -1,
         1, 30, -1},
        {"a year by 30 days", [&](HeliodonRange &r) { dates(r, 1, 1, 31, 12), r.set_day_step(30); }, 13, 12, -1, 12,
         27, -1},
        {"movie length", [](HeliodonRange &r) { r.set_time_step_mode(2); }, 150, 0, 600, 0, 0, 25.0f},
        {"one time", [](HeliodonRange &r) { r.set_one_time(1); }, 1, 0, 13 * 60 + 20, 0, 0, -1},
        {"the longest movie", [](HeliodonRange &r) { r.set_time_step_mode(2), r.set_frame_rate(99), r.set_frames(5999, 0); },
         32767, 0, -1, 0, 0, 99.0f},
        {"the longest movie by dates",
         [&](HeliodonRange &r) { dates(r, 1, 1, 31, 12), r.set_date_step_mode(2), r.set_frame_rate(99), r.set_frames(5999, 500); },
         32767, 0, -1, 1, 1, 99.0f},
    };
    for (const Case &c : cases) {
        SunSettings sun = sun_settings_get();
        // The sun gets a time and date that differ from the range's defaults, so the single-time
        // case can only reach 13 * 60 + 20 = 800 minutes by reading the sun.
        sun.hour = 13, sun.minute = 20, sun.day = 9, sun.month = 7;
        sun_settings_set(sun);
        HeliodonRange r;
        r.reset();
        c.set(r);
        EXPECT_EQ(r.frame_count(), c.frames) << c.what;
        if (c.time >= 0) {
            EXPECT_EQ(r.frame_time(c.frame), c.time) << c.what;
        }
        if (c.month) {
            EXPECT_EQ(r.frame_month(c.frame), c.month) << c.what;
        }
        if (c.day) {
            EXPECT_EQ(r.frame_day(c.frame), c.day) << c.what;
        }
        if (c.rate >= 0) {
            EXPECT_FLOAT_EQ(r.movie_rate(), c.rate) << c.what;
        }
    }
}

TEST_F(SunStudyFramesTest, DaysBetweenAndTheModes) {
    HeliodonRange r;
    r.reset();
    r.set_step_by_date(1);
    r.set_dates(1, 3, 31, 5);
    // The distance leaves out the first day: 30 days to the end of March, 30 for April and 31 for
    // May make 91. A full year therefore gives 364.
    EXPECT_EQ(heliodon_days_between(r), 91);
    r.set_dates(1, 1, 31, 12);
    EXPECT_EQ(heliodon_days_between(r), 364);
    EXPECT_TRUE(r.is_sequence());
    EXPECT_FALSE(r.is_length_mode());
    // While stepping by date, it is the date mode that decides whether the movie's length sets the
    // count.
    r.set_date_step_mode(2);
    EXPECT_TRUE(r.is_length_mode());
    // A single date overrides the mode, which is still 2 here: the range is then neither a
    // sequence nor ruled by its length, and has one frame.
    r.set_one_date(1);
    EXPECT_FALSE(r.is_length_mode());
    EXPECT_FALSE(r.is_sequence());
    EXPECT_EQ(r.frame_count(), 1);
    // The date of a single frame is the sun's.
    EXPECT_EQ(r.frame_month(0), sun_settings.month);
    // A day is checked against its new month.
    r.set_dates(31, 4, 31, 2);
    // Month and day are judged separately. The month is taken, and a day too large for it leaves
    // the earlier day in place: 1 from 1 January, 31 from 31 December.
    EXPECT_EQ(r.start_month, 4);
    EXPECT_EQ(r.start_day, 1) << "31 April is refused";
    EXPECT_EQ(r.end_month, 2);
    EXPECT_EQ(r.end_day, 31) << "31 February is refused: the day stays";
    // The 28th is the last day accepted for February here, as the fixture fixes its length.
    r.set_dates(28, 2, 28, 2);
    EXPECT_EQ(r.start_day, 28);
}

} // namespace

// ---- the study's render ----

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/commands.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_job.h"
#include "jobs/batch_queue.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "tests/render/render_fixture.h"
#include "tools/render/render_scenes.h"

namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, so two pictures can be compared exactly. A missing file gives an
// empty string.
std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returning a set makes the comparison independent of the listing order, and a missing folder
// gives an empty set.
std::set<std::string> files_in(const fs::path &folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

// Prepares a small scene and a three-frame study for the tests below: 64 x 48, format 2, 21 June
// from 9:30 to 10:00. Parameter, sun and February are global and are put back after each test.
class SunStudyRenderTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        // The folders must be set up before the scripts folder is asked for below.
        dirs_init();
        kept_february = month_lengths[1];
        month_lengths[1] = 28;
        // The folder carries the test's name, so tests do not find each other's output.
        root = fs::path(std::getenv("HOME")) /
               ("sun_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "out");
        scripts = dirs_scripts_folder(nullptr);
        // The scripts folder is emptied because the tests count its files: one left from an
        // earlier run would look like this study's working file.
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
        ASSERT_TRUE(render_scene_build("arch-small", root.string()));
        rayscene_octree_build();
        // The parameter and the sun are copied before they are changed, as TearDown writes these
        // copies back.
        kept_parameter = heliodon_parameter;
        kept_sun = sun_settings;
        heliodon_parameter.reset();
        heliodon_parameter.set_output("rendering", 0, (root / "out").string().c_str());
        heliodon_parameter.set_width(64);
        heliodon_parameter.set_height(48);
        heliodon_parameter.set_format(2);
        // The study takes its day and month from this sun, which is why the frame names contain
        // 21-6. The hour of 12 lies outside the range, so a sun left at a frame's time would be
        // noticed.
        SunSettings s = sun_settings;
        s.day = 21, s.month = 6, s.hour = 12, s.minute = 0;
        sun_settings = s;
        heliodon_parameter.range.set_times(9, 30, 10, 0);
    }
    void TearDown() override {
        heliodon_parameter = kept_parameter;
        sun_settings = kept_sun;
        month_lengths[1] = kept_february;
        batch_clear_queue();
        batch_forget_running_name();
        // A stopped render leaves this flag set, and a watch function left in place would be
        // called by the next test's render.
        render_abort = 0;
        render_progress_watch = nullptr;
        fs::remove_all(root);
        RenderTest::TearDown();
    }
    fs::path root, scripts;
    HeliodonParameter kept_parameter;
    SunSettings kept_sun{};
    std::int8_t kept_february = 28;
};

// What the working file holds while the second frame renders.
int watch_lines = 0, watch_pictures = 0, recorded_last = -2, recorded_total = -2;
fs::path watch_scripts;
// Called while a picture is rendered. The number of lines written falls when a new picture begins,
// so each fall counts one picture, and a count of 1 means the second frame is being rendered.
void look_at_the_working_file() {
    int now = render_lines_written();
    if (now < watch_lines)
        ++watch_pictures;
    watch_lines = now;
    // The starting value -2 means that nothing has been recorded yet, so the file is read until
    // one parse succeeds and then no more. A text that does not parse is simply tried again at the
    // next call.
    if (watch_pictures != 1 || recorded_last != -2)
        return;
    for (const auto &e : fs::directory_iterator(watch_scripts)) {
        std::string reason;
        int line = 0;
        RenderJob *job = batch_parse_job(read_all(e.path()), e.path().filename().c_str(), &reason, &line);
        if (job) {
            recorded_last = job->last_rendered, recorded_total = job->last_to_render;
            delete job;
        }
    }
}

TEST_F(SunStudyRenderTest, ThreeFramesNamedByTheirSunAndTheSunPutBack) {
    heliodon_parameter.range.set_minute_step(15);
    int sun = sun_index();
    ASSERT_GE(sun, 0) << "the scene has a sun";
    // The light is brought in line with the sun before it is copied. Otherwise the study's own
    // update could show up as a difference.
    sun_light_update(); // the sun light as the document's sun puts it
    LightRecord light_before = LightTable[sun];
    SunSettings before = sun_settings;
    // The watch keeps its state in globals, which have to start afresh for each study.
    watch_lines = 0, watch_pictures = 0, recorded_last = recorded_total = -2;
    watch_scripts = scripts;
    render_progress_watch = look_at_the_working_file;
    sun_study_run();
    render_progress_watch = nullptr;
    EXPECT_EQ(files_in(root / "out"), std::set<std::string>{"rendering"});
    // The frames go into a folder named after the output. From 9:30 to 10:00 is 30 minutes, and 30
    // / 15 + 1 = 3 files.
    EXPECT_EQ(files_in(root / "out" / "rendering"),
              (std::set<std::string>{"rend0001(21-6 9h30).tga", "rend0002(21-6 9h45).tga", "rend0003(21-6 10h00).tga"}));
    // The recorded index counts from 0, unlike the numbers in the file names, so 1 stands for
    // rend0002.
    EXPECT_EQ(recorded_last, 1) << "the frame being rendered";
    EXPECT_EQ(recorded_total, 3);
    EXPECT_EQ(files_in(scripts).size(), 0u) << "a complete study leaves no working file";
    EXPECT_EQ(std::memcmp(&sun_settings, &before, sizeof before), 0) << "the document's sun is unchanged";
    EXPECT_EQ(std::memcmp(LightTable[sun].direction, light_before.direction, sizeof light_before.direction), 0);
    EXPECT_EQ(LightTable[sun].red, light_before.red);
    EXPECT_EQ(LightTable[sun].blue, light_before.blue);
    EXPECT_EQ(LightTable[sun].power, light_before.power);
}

// Once the third frame renders, the first frame's file becomes a picture of another size,
// which the movie writer refuses.
int shrink_lines = 0, shrink_pictures = 0;
fs::path shrink_folder;
// Counts pictures by the fall in lines written, as above. The count reaches 2 when the third frame
// starts, and by then the first file is complete and can be replaced.
void shrink_the_first_frame() {
    int now = render_lines_written();
    if (now < shrink_lines)
        ++shrink_pictures;
    shrink_lines = now;
    if (shrink_pictures != 2)
        return;
    // Raising the count to 3 makes the replacement happen once, and the test reads that value as
    // proof that it took place.
    ++shrink_pictures;
    // The set sorts the paths, so its first entry is the frame with the lowest number.
    std::set<std::string> frames;
    for (const auto &e : fs::directory_iterator(shrink_folder))
        frames.insert(e.path().string());
    if (!frames.empty())
        std::system(("convert -size 8x8 xc:red -depth 8 -type TrueColor 'tga:" + *frames.begin() + "'").c_str());
}

TEST_F(SunStudyRenderTest, AFailedMovieKeepsItsFrames) {
    int kept_available = qt_available(), kept_vr = qt_vr_available();
    // The flags must be on before the format is set, since set_format would otherwise replace 7.
    // The old values are kept because the flags are global.
    qt_flags_set(1, 1); // the movie formats are offered
    heliodon_parameter.set_format(7);
    ASSERT_EQ(heliodon_parameter.format(), 7);
    heliodon_parameter.range.set_minute_step(15);
    // An entry from an earlier test would satisfy the search for error 130 at the end, so the log
    // is removed first.
    fs::remove(error_log_path());
    shrink_lines = 0, shrink_pictures = 0;
    shrink_folder = root / "out" / "rendering";
    render_progress_watch = shrink_the_first_frame;
    sun_study_run();
    render_progress_watch = nullptr;
    qt_flags_set(kept_available, kept_vr);
    EXPECT_EQ(shrink_pictures, 3) << "the first frame was replaced";
    EXPECT_EQ(files_in(root / "out"), std::set<std::string>{"rendering"}) << "no movie";
    EXPECT_EQ(files_in(root / "out" / "rendering").size(), 3u) << "the frames stay";
    EXPECT_NE(read_all(error_log_path()).find(msg_text_error(130)), std::string::npos);
}

// Stops the study once its second frame has fed a few lines.
int stop_lines = 0, stop_pictures = 0;
// Waits for at least 8 lines of the second picture before it stops the render, so the stop falls
// inside a frame and not between two.
void stop_in_second_frame() {
    int now = render_lines_written();
    if (now < stop_lines)
        ++stop_pictures;
    stop_lines = now;
    if (stop_pictures == 1 && now >= 8)
        render_abort = 1;
}

TEST_F(SunStudyRenderTest, AnInterruptedStudyResumesAsASunJob) {
    heliodon_parameter.range.set_minute_step(15);
    // The first run is complete and serves as the reference. Its folder is renamed so that the
    // second run starts with an empty output folder and the two can be compared.
    sun_study_run();
    fs::path whole = root / "whole";
    fs::rename(root / "out" / "rendering", whole);
    SunSettings before = sun_settings;

    stop_lines = 0, stop_pictures = 0;
    render_progress_watch = stop_in_second_frame;
    sun_study_run();
    render_progress_watch = nullptr;
    // The stop leaves the abort flag set, and it has to be cleared before the job is resumed.
    render_abort = 0;
    std::set<std::string> kept = files_in(scripts);
    ASSERT_EQ(kept.size(), 1u) << "the interrupted study keeps its working file";
    std::string text = read_all(scripts / *kept.begin());
    std::string reason;
    int line = 0;
    RenderJob *job = batch_parse_job(text, kept.begin()->c_str(), &reason, &line);
    ASSERT_NE(job, nullptr) << reason << " line " << line;
    EXPECT_EQ(job->kind, job_kind_sun);
    EXPECT_NE(text.find("-BEGIN SUN"), std::string::npos);
    // The file has to hold enough to go on from: the frame that was interrupted, index 1 of 3, and
    // the study's own range in minutes, 570 to 600.
    EXPECT_EQ(job->percent_done, 50);
    EXPECT_EQ(job->last_rendered, 1);
    EXPECT_EQ(job->last_to_render, 3);
    EXPECT_EQ(job->settings.sun_range.start_time, 9 * 60 + 30);
    EXPECT_EQ(job->settings.sun_range.end_time, 10 * 60);
    fs::path frames = root / "out" / "rendering";
    // The first frame is read before the resume, so it can be compared afterwards.
    std::string first = read_all(frames / "rend0001(21-6 9h30).tga");

    // The study is resumed from another study's settings: the job's own are taken.
    heliodon_parameter.range.set_times(6, 0, 18, 0);
    batch_run_job(nullptr); // the queue fills its run branches in at its first call
    const JobKindRow *row = job_kind_row(job_kind_sun);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->run, nullptr);
    // The job is run through its row in the table of kinds, the same way the queue finds it, and 0
    // means success.
    EXPECT_EQ(row->run(*job), 0);
    EXPECT_EQ(render_abort, 0) << "the resumed study runs to its end";
    delete job;
    EXPECT_EQ(heliodon_parameter.range.start_time, 6 * 60) << "the parameter is put back";
    EXPECT_EQ(files_in(frames), files_in(whole));
    // The resumed study must give the same bytes as the uninterrupted one, including the frame
    // that was cut off halfway.
    for (const std::string &name : files_in(whole))
        EXPECT_TRUE(read_all(frames / name) == read_all(whole / name)) << name;
    EXPECT_TRUE(read_all(frames / "rend0001(21-6 9h30).tga") == first) << "frame 0 is not rendered again";
    EXPECT_EQ(files_in(scripts).size(), 0u);
    EXPECT_EQ(std::memcmp(&sun_settings, &before, sizeof before), 0);
}

TEST_F(SunStudyRenderTest, SunFilesAreCheckedAsTheyAreRead) {
    RenderJob job{};
    std::int32_t kind = 0;
    heliodon_parameter.range.set_step_by_date(1);
    heliodon_parameter.range.set_dates(15, 11, 14, 2);
    // The job is filled from the parameter, written as text and parsed back. The text must survive
    // this unchanged before damaged copies of it can prove anything.
    heliodon_parameter.store_settings(job.settings, kind);
    job.kind = kind;
    EXPECT_EQ(kind, job_kind_sun);
    std::string text = batch_job_text(job);
    std::string reason;
    int line = 0;
    RenderJob *back = batch_parse_job(text, "sunjob", &reason, &line);
    ASSERT_NE(back, nullptr) << reason;
    EXPECT_EQ(back->settings.sun_range.start_month, 11);
    EXPECT_EQ(back->settings.sun_range.step_by_date, 1);
    EXPECT_FLOAT_EQ(back->settings.sun_range.frame_rate, 25.0f);
    delete back;
    // Removes one whole line, from the keyword through its line break.
    auto without = [&](const std::string &keyword) {
        std::size_t at = text.find(keyword);
        std::size_t end = text.find('\n', at);
        return text.substr(0, at) + text.substr(end + 1);
    };
    // Replaces the first match in a copy of the text. If the wording were not found, replace would
    // throw, so a case cannot pass by leaving the text undamaged.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Each text breaks one rule: a missing line of dates or times, a 31st of April, a 13th month,
    // a step of 0, a mode above 2, a length above 5999 seconds, or a rate of 0.
    const std::string damaged[] = {
        without("-SunDates"), without("-SunTimes"), replaced("-SunDates 15 11 14 2", "-SunDates 31 4 14 2"),
        replaced("-SunDates 15 11 14 2", "-SunDates 15 13 14 2"), replaced("-SunSteps 15", "-SunSteps 0"),
        replaced("-SunModes 0 0", "-SunModes 3 0"), replaced("-SunMovie 6 0", "-SunMovie 6000 0"),
        replaced("-FrameRate 25.000", "-FrameRate 0"),
    };
    for (const std::string &t : damaged) {
        RenderJob *j = batch_parse_job(t, "sunjob", &reason, &line);
        EXPECT_EQ(j, nullptr) << t;
        // The pointer is null when the text was refused as expected, and deleting null does
        // nothing.
        delete j;
    }
}

} // namespace

namespace {

// Returns width, height and number of frames as one line such as 64,48,3. The frames are counted
// by decoding them, not taken from the file's header. The result is empty if the movie cannot be
// read.
std::string ffprobe(const fs::path &p) {
    std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                          "stream=nb_read_frames,width,height -of csv=p=0 '" + p.string() + "' 2>/dev/null";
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

TEST_F(SunStudyRenderTest, AnAviStudyBecomesOneMovieAndItsFramesGo) {
    // Format 11 is kept without touching the QuickTime flags, so this test sets none.
    heliodon_parameter.set_format(11);
    ASSERT_EQ(heliodon_parameter.format(), 11);
    heliodon_parameter.range.set_minute_step(15);
    fs::remove(error_log_path());
    sun_study_run();
    EXPECT_EQ(files_in(root / "out"), std::set<std::string>{"rendering.avi"}) << "the frames and their folder go";
    EXPECT_EQ(ffprobe(root / "out" / "rendering.avi"), "64,48,3\n");
    EXPECT_EQ(read_all(error_log_path()).find(msg_text_error(130)), std::string::npos) << "no error";
    EXPECT_EQ(files_in(scripts).size(), 0u);
    // A second study must not overwrite the first movie: it takes the next free name, with #2
    // before the extension.
    sun_study_run();
    EXPECT_EQ(files_in(root / "out"), (std::set<std::string>{"rendering.avi", "rendering#2.avi"}));
}

} // namespace

// ---- the movie steps on a prepared frame folder ----

#include "platform/clock.h"
#include "../app/shipped_interface.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/progress.h"
#include "app/window_table.h"
#include "platform/display.h"

#include <SDL2/SDL.h>

namespace {

// One picture of a single colour per name, written by ImageMagick into the study's frame folder.
struct PreparedFrame {
    const char *name;
    const char *colour; // ImageMagick's colour name
    int red, green, blue;
};
// The numbers cross from four digits to five. Sorted as text, rend10000 comes before rend9998, so
// a movie built in name order would show the colours in the wrong order.
constexpr PreparedFrame prepared_frames[] = {
    {"rend9998.tga", "#ff0000", 255, 0, 0},
    {"rend9999.tga", "#00ff00", 0, 255, 0},
    {"rend10000.tga", "#0000ff", 0, 0, 255},
    {"rend10001.tga", "#ffffff", 255, 255, 255},
};
constexpr int prepared_count = (int)(sizeof prepared_frames / sizeof prepared_frames[0]);

// Reads blocks of bytes instead of lines, because raw video contains zero bytes, at which a text
// read would cut it off.
std::string command_output(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Tests the movie steps alone. The frames are made beforehand, so no rendering is needed and each
// frame can be recognised by its colour.
class SunStudyMovieTest : public SunStudyRenderTest {
  protected:
    // A study of the prepared frames in format: its folder and names as the frame loop leaves them.
    void prepare(RenderHeliodon &job, int format, int seconds = 1) {
        heliodon_parameter.set_format(format);
        // The movie formats are kept only while the QuickTime flags are on, so a caller that wants
        // 6 or 7 has to set them first.
        ASSERT_EQ(heliodon_parameter.format(), format);
        // Four frames, 9:30 to 10:00 by 10 minutes, in a movie of one second: 4 frames a second.
        heliodon_parameter.range.set_minute_step(10);
        heliodon_parameter.range.set_frames(seconds, 0);
        // From 9:30 to 10:00 by 10 minutes is 30 / 10 + 1 = 4, which has to match the number of
        // prepared pictures.
        ASSERT_EQ(heliodon_parameter.range.frame_count(), prepared_count);
        ASSERT_FLOAT_EQ(heliodon_parameter.range.movie_rate(), 4.0f / seconds);
        fs::path folder = root / "out" / "rendering";
        fs::create_directories(folder);
        for (const PreparedFrame &f : prepared_frames)
            ASSERT_EQ(std::system(("convert -size 64x48 'xc:" + std::string(f.colour) + "' -depth 8 -type TrueColor '" +
                                   (folder / f.name).string() + "'").c_str()),
                      0);
        char name[32] = {};
        // This fills the job's output folder from the parameter. The frame folder set next lies
        // inside it, on the same volume.
        heliodon_parameter.get_output(name, &job.output_folder_volume, job.output_folder_path);
        job.frame_folder_volume = job.output_folder_volume;
        std::snprintf(job.frame_folder_path, sizeof job.frame_folder_path, "%s", folder.string().c_str());
        // The movie takes this name together with the extension below, so the tests look for
        // sun.avi or sun.mov.
        std::snprintf(job.sequence_name, sizeof job.sequence_name, "sun");
        std::snprintf(job.output_ext, sizeof job.output_ext, "%s", format == 11 ? ".avi" : ".mov");
        render_abort = 0;
        fs::current_path(root); // the movie steps enter the application folder after deleting
    }
};

// The colour nearest to the middle pixel of every frame ffmpeg decodes from the movie.
std::vector<int> decoded_order(const fs::path &movie) {
    std::string raw = command_output("ffmpeg -v error -i '" + movie.string() + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    std::vector<int> order;
    // A frame has 64 * 48 * 3 = 9216 bytes. The middle pixel is in row 24, column 32, at byte (24
    // * 64 + 32) * 3 = 4704.
    const std::size_t frame_bytes = 64 * 48 * 3, middle = (24 * 64 + 32) * 3;
    // A piece at the end shorter than a whole frame is left out.
    for (std::size_t at = 0; at + frame_bytes <= raw.size(); at += frame_bytes) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(raw.data() + at + middle);
        int best = -1, best_distance = 1 << 30;
        for (int k = 0; k < prepared_count; ++k) {
            int dr = p[0] - prepared_frames[k].red, dg = p[1] - prepared_frames[k].green,
                db = p[2] - prepared_frames[k].blue;
            // The nearest colour is taken by squared distance because video coding shifts the
            // values a little. The largest possible distance, 3 * 255 * 255 = 195075, is far below
            // the starting value, so the first colour is always accepted.
            int d = dr * dr + dg * dg + db * db;
            if (d < best_distance)
                best = k, best_distance = d;
        }
        order.push_back(best);
    }
    return order;
}

TEST_F(SunStudyMovieTest, MoviesTakeTheFramesInNumberOrderNotNameOrder) {
    const int formats[] = {11, 6, 7};
    int kept_available = qt_available(), kept_vr = qt_vr_available();
    // The flags stay on for the whole loop, since formats 6 and 7 need them, and are put back
    // after it.
    qt_flags_set(1, 1);
    for (int format : formats) {
        SCOPED_TRACE(format);
        RenderHeliodon job(&heliodon_parameter);
        prepare(job, format);
        if (format == 11)
            job.avi_movie(prepared_count);
        else
            job.quicktime_movie(prepared_count, format);
        // The movie steps change the current folder, so it is set back before the results are
        // checked.
        fs::current_path(root);
        fs::path movie = root / "out" / (format == 11 ? "sun.avi" : "sun.mov");
        EXPECT_EQ(files_in(root / "out"), std::set<std::string>{movie.filename().string()})
            << "the frames and their folder go once the movie is whole";
        EXPECT_EQ(render_abort, 0);
        EXPECT_EQ(ffprobe(movie), "64,48,4\n");
        EXPECT_EQ(decoded_order(movie), (std::vector<int>{0, 1, 2, 3})) << "9998, 9999, 10000, 10001";
        // The movie is removed so that the next format starts with an empty output folder; the
        // check above expects exactly one file.
        fs::remove(movie);
    }
    qt_flags_set(kept_available, kept_vr);
}

// A QuickTime study lasts the seconds asked whatever its rate: a whole rate is the time scale,
// any other (fewer frames than seconds among them, which truncated to a time scale of 0 and
// made every such movie fail) takes frames of 600 / rate units of a 600 scale.
TEST_F(SunStudyMovieTest, AQuickTimeStudyLastsItsSecondsAtAnyRate) {
    struct Case {
        int seconds;
        // Four frames in 1 second are a whole rate, so the scale is 4 and each frame lasts 1 unit.
        // In 3 seconds a frame lasts 600 / (4 / 3) = 450 units, and 4 * 450 / 600 = 3 seconds. In
        // 10 seconds the rate is 0.4, a frame lasts 1500 units, and 4 * 1500 / 600 = 10.
        std::int32_t time_scale, frame_duration;
    } cases[] = {{1, 4, 1}, {3, 600, 450}, {10, 600, 1500}};
    int kept_available = qt_available(), kept_vr = qt_vr_available();
    qt_flags_set(1, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        // Both values start at -1, which is not a valid result, so the checks show that the call
        // filled them in.
        std::int32_t scale = -1, duration = -1;
        sun_movie_timing(4.0f / c.seconds, &scale, &duration);
        EXPECT_EQ(scale, c.time_scale);
        EXPECT_EQ(duration, c.frame_duration);
        RenderHeliodon job(&heliodon_parameter);
        prepare(job, 7, c.seconds);
        job.quicktime_movie(prepared_count, 7);
        fs::current_path(root);
        fs::path movie = root / "out" / "sun.mov";
        ASSERT_EQ(files_in(root / "out"), std::set<std::string>{"sun.mov"}) << "the movie is written";
        EXPECT_EQ(ffprobe(movie), "64,48,4\n");
        std::string length = command_output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                            movie.string() + "' 2>/dev/null");
        // The length is read from the finished file, which shows that the timing also reached the
        // movie.
        EXPECT_NEAR(std::atof(length.c_str()), c.seconds, 0.01) << length;
        EXPECT_EQ(decoded_order(movie), (std::vector<int>{0, 1, 2, 3}));
        fs::remove(movie);
    }
    std::int32_t scale = -1, duration = -1;
    // Zero, negative, infinite and undefined rates give no usable frame duration, and the scale of
    // 0 reports this.
    for (float none : {0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        sun_movie_timing(none, &scale, &duration);
        EXPECT_EQ(scale, 0) << none;
    }
    qt_flags_set(kept_available, kept_vr);
}

// The shipped interface for one test: an empty description replaces it before its pictures go,
// so that the tests after this one find no window of it (as they would in a process of their own).
struct OwnScreen {
    explicit OwnScreen(std::string empty) : empty(std::move(empty)) {}
    // The body of a destructor runs before the members are destroyed, so the empty description is
    // loaded while the shipped interface still exists. Opening the file for writing and closing it
    // at once is enough to create it empty.
    ~OwnScreen() {
        std::fclose(std::fopen(empty.c_str(), "wb"));
        itf_load_file(0, empty.c_str());
    }
    std::string empty;
    ShippedInterface screen;
};

TEST_F(SunStudyMovieTest, AStopDuringTheQuickTimeBuildAbortsTheRenderAndKeepsTheFrames) {
    int kept_available = qt_available(), kept_vr = qt_vr_available();
    qt_flags_set(1, 1);
    RenderHeliodon job(&heliodon_parameter);
    prepare(job, 7);
    // With the log removed, the last check can tell that this stop wrote no error.
    fs::remove(error_log_path());
    // Escape pressed in the active progress window during the build: the pump between frames
    // takes it. The window is opened (and activated, as a click on it does) before the build,
    // which finds it open.
    OwnScreen screen((root / "none.itf").string());
    ASSERT_EQ(progress_open(68, nullptr), 1);
    WindowRecord *window = itf_window_handle(17);
    ASSERT_NE(window, nullptr);
    // The key goes to the active window, so the progress window has to be active before Escape is
    // injected.
    win_activate(window);
    ASSERT_EQ(win_active(), window);
    // With a manual clock, time does not depend on the speed of the machine. The automatic step
    // moves it forward at each reading, so the key is taken during the build however fast that is.
    plat_clock_set_manual(true);
    plat_clock_set_auto_step(1000); // every progress call pumps one message
    // The key is queued before the build starts and waits there until a progress call fetches it.
    plat_inject_key(SDLK_ESCAPE, 0, true);
    job.quicktime_movie(prepared_count, 7);
    // The real clock comes back before the checks, because later tests in the process use it too.
    plat_clock_set_manual(false);
    qt_flags_set(kept_available, kept_vr);
    EXPECT_EQ(render_abort, 1) << "the render is marked aborted: the study stays queued";
    EXPECT_EQ(files_in(root / "out"), std::set<std::string>{"rendering"}) << "no movie under its final name";
    EXPECT_EQ(files_in(root / "out" / "rendering").size(), (std::size_t)prepared_count) << "the frames stay";
    EXPECT_EQ(read_all(error_log_path()).find(msg_text_error(130)), std::string::npos) << "a stop is no failure";
    // The stop leaves this global flag set, and the next progress window would start out stopped.
    progress_abort = 0;
}

} // namespace
