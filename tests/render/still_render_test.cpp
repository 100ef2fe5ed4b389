// The still render driver and the render output in the test process: the output names, the
// unique names, the progress window's fit and texts, the message 183 check, the shading
// switches and the material marks, and whole renders of small scenes through render_still
// (switch exchange, shadow-map rule, browser freeze, empty scene, job records, failed close).
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/cameras.h"
#include "editors/lights.h"
#include "imagefiles/mif.h"
#include "jobs/batch_queue.h"
#include "library/browser.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the still render driver inside the test process, with a scene built in memory and the
// results read back from the disk. Each test sets the global settings and usually a current camera
// record, calls render_still, then checks the global state, the picture and the job's working
// file. Tests that must act in the middle of a render hang a function on render_progress_watch,
// which compares the count of written lines with a chosen line. Settings, switches and hooks are
// process-wide, so SetUp resets many of them and the tests put back what else they change.
class StillRenderTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        // Each test has a folder of its own, named after it and emptied first, so that pictures of
        // an earlier run cannot affect the unique names. HOME must be set.
        folder =
            fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        fs::create_directories(folder);
        render_settings_reset();
        // Comes after the reset of the settings, so that the reset cannot replace the test's
        // folder.
        set_folder(folder.string());
        // Drops any unique name remembered from an earlier render, so that the next one is worked
        // out from the files present.
        render_out.unique_valid = 0;
        render_out.resume = 0;
        camera_table_reset();
        trig_tables_init();
        for (int &o : preview_options)
            o = 0;
    }
    // An aborted render can leave a queued job behind. The queue is emptied and the job pointer
    // cleared so that the next test starts without either, and the clock runs by itself again.
    void TearDown() override {
        batch_clear_queue();
        render_state.job = nullptr;
        plat_clock_set_manual(false);
        RenderTest::TearDown();
    }

  public:
    fs::path folder;
    static void set_folder(const std::string &path) {
        std::snprintf(still_settings.output_folder, sizeof still_settings.output_folder, "%s", path.c_str());
    }
    // The stream is a temporary, so the file is written and closed by the end of the statement.
    void touch(const char *name) const { std::ofstream((folder / name).string()) << "x"; }
    static void name(const char *text) {
        std::snprintf(still_settings.output_name, sizeof still_settings.output_name, "%s", text);
    }
    // A camera record looking at the origin from -z.
    static CameraRecord &record(int flags, double z = -300) {
        // Appends to the shared table and returns a reference into it. The next reset of the table
        // gives the same slot out again, so a reference must not be used past it.
        CameraRecord &r = camera_table.records[camera_table.count++];
        r = CameraRecord{};
        r.eye[2] = z;
        r.up[1] = 1;
        r.fov = 40;
        r.flags = flags;
        return r;
    }
};

// Names are tried against files that really exist: the ones touched here decide which numbers are
// taken.
TEST_F(StillRenderTest, OutputNamesFollowTheTypeTableAndTheUniqueRule) {
    touch("pic.tga");
    touch("pic#2.tga");
    struct Case {
        const char *what;
        const char *name;
        int keep_extension;
        const char *expected;
    };
    // With pic.tga and pic#2.tga present the first free number is 3. Starting from pic#2.tga gives
    // pic#3.tga too, and not a second number after the first.
    const Case unique[] = {{"base name", "pic.tga", 1, "pic#3.tga"},
                           {"a numbered name starts from its base", "pic#2.tga", 1, "pic#3.tga"},
                           {"keep extension clear", "pic.tga", 0, "pic#3"},
                           {"a free name stays", "other.tga", 1, "other.tga"}};
    // The unique-name function gets bare file names here, which are looked up in the current
    // directory.
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    for (const Case &c : unique) {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s", c.name);
        // Without this the name found for the previous case could be handed out again.
        render_out.unique_valid = 0;
        render_unique_output_name(buffer, c.keep_extension);
        EXPECT_STREQ(buffer, c.expected) << c.what;
    }

    struct NameCase {
        const char *what;
        const char *name;
        int type;
        int view;
        int renumber;
        int selected_views;
        const char *output;
        const char *kept; // null: the output name
    };
    // Makes the default Targa name taken. Only the type 9 case ends in .tga with that base, so it
    // alone moves on to image#2.tga, while the .bmp and .jpg names remain free.
    touch("image.tga");
    const NameCase names[] = {
        {"empty, type 4", "", 4, -1, 0, 0, "image.bmp", nullptr},
        {"empty, type 5", "", 5, -1, 0, 0, "image.jpg", nullptr},
        {"empty, type 8", "", 8, -1, 0, 0, "image", nullptr},
        {"NULL", "NULL", 4, -1, 0, 0, "image.bmp", nullptr},
        {"nil", "nil", 5, -1, 0, 0, "image.jpg", nullptr},
        {"type 9, empty: made unique (mend)", "", 9, -1, 0, 0, "image#2.tga", "Image (PICT)"},
        {"type 0: a Targa name", "photo", 0, -1, 0, 0, "photo.tga", "photo"},
        {"view 0", "pic", 2, 0, 0, 1, "pic_000.tga", nullptr},
        {"view 2", "pic", 2, 2, 1, 1, "pic_002.tga", nullptr},
        {"renumbered for view 2", "pic_001.tga", 2, 2, 1, 1, "pic_002.tga", nullptr},
        {"an extension is replaced", "shot.bmp", 7, -1, 0, 0, "shot.tif", nullptr},
    };
    for (const NameCase &c : names) {
        // The call under test writes its results into the settings, so every case starts from
        // reset ones.
        render_settings_reset();
        set_folder(folder.string());
        render_out.unique_valid = 0;
        name(c.name);
        still_settings.output_type = c.type;
        still_settings.render_selected_views = c.selected_views;
        // A view number is appended as three digits: view 2 turns pic into pic_002. With renumber
        // set, an existing _001 is replaced, so the result is not pic_001_002.
        render_output_names(c.view, c.renumber);
        EXPECT_STREQ(still_settings.output_name, c.output) << c.what;
        EXPECT_STREQ(still_kept_name, c.kept ? c.kept : c.output) << c.what;
    }

    char padded[256] = "ab";
    // The two-letter name is filled up with underscores to four characters before the extension is
    // added.
    render_name_set_extension(2, 1, padded, 2);
    EXPECT_STREQ(padded, "ab__.tga");
    char movie[256] = "clip.tga";
    render_name_set_extension(1, 0, movie, 6);
    EXPECT_STREQ(movie, "clip") << "a movie frame of type 6 takes no extension";

    // An output folder that cannot be entered: the document's folder, else the default folder.
    FolderRef document = dirs_folders.document;
    fs::create_directories(folder / "doc");
    std::snprintf(dirs_folders.document.path, sizeof dirs_folders.document.path, "%s",
                  (folder / "doc").c_str());
    // The list holds pointers into the live folder records. In the first round the document's
    // folder exists and is chosen; the end of that round spoils it, so the second has to fall
    // through to the default.
    for (const char *expected : {dirs_folders.document.path, dirs_folders.default_output.path}) {
        // Copied before the call, because the buffer behind the pointer is rewritten at the end of
        // the round.
        std::string want = expected;
        render_settings_reset();
        set_folder("/no/such/folder");
        name("pic");
        render_output_names(-1, 0);
        EXPECT_STREQ(still_settings.output_folder, want.c_str());
        std::snprintf(dirs_folders.document.path, sizeof dirs_folders.document.path,
                      "/no/such/document/folder");
    }
    // The folder records outlive the test, so the saved one is put back.
    dirs_folders.document = document;
}

// Asking for the keyword has side effects that later steps depend on: it can change the output
// type and it sets the two animation picture flags.
TEST_F(StillRenderTest, KeywordsFollowTheTypeAndTheAlphaSwitch) {
    struct Case {
        int type, alpha;
        const char *keyword;
        int type_after;
        int picture, first;
    };
    // Alpha chooses the 32-bit form where there is one: type 3 gives utga24 or utga32, but type 5
    // stays jpeg. Types 8 and 9 are written as Targa, so the type itself becomes 2. The picture
    // flag is set for types 0 and 1, the first-type flag for 0 alone.
    const Case cases[] = {{0, 0, "tga", 0, 1, 1},    {1, 1, "tga32", 1, 1, 0},  {2, 1, "tga32", 2, 0, 0},
                          {3, 0, "utga24", 3, 0, 0}, {3, 1, "utga32", 3, 0, 0}, {5, 1, "jpeg", 5, 0, 0},
                          {7, 1, "tiff32", 7, 0, 0}, {8, 0, "tga", 2, 0, 0},    {9, 1, "tga32", 2, 0, 0}};
    for (const Case &c : cases) {
        still_settings.output_type = c.type;
        still_settings.alpha = c.alpha;
        name("x");
        EXPECT_STREQ(render_writer_keyword(), c.keyword) << c.type;
        EXPECT_EQ(still_settings.output_type, c.type_after) << c.type;
        EXPECT_EQ(anim_picture_output, c.picture) << c.type;
        EXPECT_EQ(anim_picture_output_first_type, c.first) << c.type;
    }
}

TEST_F(StillRenderTest, ProgressWindowFitsTheScreenClassesAndCentres) {
    ASSERT_TRUE(plat_display_init(PlatDisplayConfig{800, 600, ""}));
    EXPECT_EQ(screen_width_class(), 800);
    EXPECT_EQ(screen_height_class(), 600);
    // An x of -1 means that the window has no place yet and is to be centred.
    render_progress.x = -1;
    camera.region.width = 1000;
    render_out.output_height = 10;
    render_progress_fit(0);
    // 1000 columns are cut to the 730 that this screen class allows, and 10 lines shrink by the
    // same factor to 7.3, kept as 7. Centred, x is (800 - 730) / 2 = 35.
    EXPECT_EQ(render_progress.width, 730);
    EXPECT_EQ(render_progress.height, 7);
    EXPECT_EQ(render_progress.x, 35);
    EXPECT_EQ(render_progress.y, 306);
    // A size that fits stays whole; a moved window keeps its place while one side is unchanged.
    render_progress.x = 10, render_progress.y = 20;
    camera.region.width = 200;
    // The same 7 lines as the fitted height before, so that only the width changes.
    render_out.output_height = 7;
    render_progress_fit(0);
    EXPECT_EQ(render_progress.width, 200);
    EXPECT_EQ(render_progress.height, 7);
    EXPECT_EQ(render_progress.x, 10) << "the height did not change: the user's place stays";
    // One pixel wide or high: the scales are 0, not a division by zero (mend).
    camera.region.width = 1;
    render_out.output_height = 1;
    render_progress_fit(0);
    // The scales are worked out here, not in the fit, so the allocation has to come before they
    // are read.
    render_progress_alloc();
    EXPECT_EQ(render_progress.scale_x, 0.0);
    EXPECT_EQ(render_progress.scale_y, 0.0);
    render_progress_free();
    plat_display_shutdown();
}

TEST_F(StillRenderTest, ProgressTextsShowElapsedPercentAndRemaining) {
    // The clock must be under manual control before the timer starts, or the elapsed time would
    // include real time.
    plat_clock_set_manual(true);
    plat_clock_set(1000LL * 1000);
    render_timer_start(0);
    render_mark_start_time();
    render_progress.free_megabytes = 512;
    // The clock counts in milliseconds: 3723 seconds are 1 hour, 2 minutes and 3 seconds.
    plat_clock_advance(3723LL * 1000);
    char text[256];
    // At 0 percent there is nothing to divide by, so the remaining time is shown as dashes.
    render_progress_text(text, sizeof text);
    EXPECT_STREQ(text, "01:02:03 elapsed 0% --:--:-- left  (512 MB free)");
    // The rounded 11160 seconds are 3 hours and 6 minutes.
    render_progress_set(25, 100);
    render_progress_text(text, sizeof text);
    // Remaining: 3723 × 75 / 25 = 11169, rounded down to tens.
    EXPECT_STREQ(text, "01:02:03 elapsed 25% 03:06:00 left  (512 MB free)");

    // The animation form: the whole animation's figures and the frame's place.
    anim_frame_loop_running = 1;
    // Frames 0 to 3 are four frames, and frame 1 is the second of them, hence 2/4.
    anim_first_frame = 0, anim_last_frame = 3, anim_current_frame = 1;
    // The start lies 100 seconds back, shown as 00:01:40; the render timer's own 3723 seconds must
    // not appear in this form.
    anim_start_time = render_time_now() - 100;
    render_progress_text(text, sizeof text);
    // Cleared before the check, so that a failure here cannot leave later tests in the animation
    // form.
    anim_frame_loop_running = 0;
    // p = (1 + 0.25) × 100 / 4 = 31.25; remaining = trunc(100 × 68.75 / 31.25) = 220.
    EXPECT_STREQ(text, "00:01:40 elapsed 31% 00:03:40 left   (2/4)");
}

// The prefix is used as a format, so its conversions must match the arguments: a string, a number
// and a string, in that order and with no fourth. A text with %d and %s swapped is refused, as is
// one too short to be cut.
TEST_F(StillRenderTest, TheCutPrefixOfMessage183IsChecked) {
    struct Case {
        const char *text;
        int valid;
    };
    const Case cases[] = {
        {"%s elapsed %d%% %s left  (%.0f MB free)", 1},
        {"%s écoulé %d%% %s reste  (%.0f Mo)", 1},
        {"%s elapsed %d%% %s lefé (%.0f)", 0}, // the cut falls inside "é"
        {"%s elapsed %d%% left %s ... %.0f", 1},
        {"%s elapsed %d%% remaining %s", 0}, // the third conversion is cut in half
        {"%d elapsed %s%% %s left  xxxxxxxxx", 0},
        {"%s %d %s %s %s %s %s %s %s", 0},
        {"short", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render_progress_prefix_valid(c.text), c.valid) << c.text;
}

TEST_F(StillRenderTest, SwitchesSetDuringARenderTakeEffectAtTheNextApply) {
    int glass = material(material_flag_transparent | material_flag_refractive);
    int pane = material(material_flag_transparent);
    int solid = material(0);
    struct Case {
        int ray_tracing, transparency;
        bool glass_marked, pane_marked;
    };
    // The refractive glass is marked only without ray tracing, the plain pane whenever
    // transparency is on. The third case follows one that marked both, so it also proves that the
    // marking takes old marks away.
    const Case cases[] = {
        {0, 0, false, false}, {0, 1, true, true}, {1, 1, false, true}, {1, 0, false, false}};
    for (const Case &c : cases) {
        render_switch_ray_tracing = c.ray_tracing;
        render_switch_transparency = c.transparency;
        render_mark_transparent_materials();
        EXPECT_EQ((material_flags(glass) & material_flag_seethrough) != 0, c.glass_marked) << c.ray_tracing;
        EXPECT_EQ((material_flags(pane) & material_flag_seethrough) != 0, c.pane_marked) << c.ray_tracing;
        EXPECT_EQ(material_flags(solid) & material_flag_seethrough, 0u);
    }
    // During a render only the copy changes; the line loop's apply takes it over.
    final_render_active = 1;
    preview_options[1] = 0;
    // Takes the copy from the live switches, so the apply right after it finds no difference and
    // returns 0. A copy left from earlier would show up as a change.
    render_shading_switches_keep();
    EXPECT_EQ(render_shading_switches_apply(), 0);
    render_shading_switch_set(1, 1);
    EXPECT_EQ(preview_options[1], 0) << "the live switch waits for the next line";
    // The return value tells the line loop whether something changed: 1 once, with the live switch
    // and the renderer's own both updated, then 0 until the next change.
    EXPECT_EQ(render_shading_switches_apply(), 1);
    EXPECT_EQ(preview_options[1], 1);
    EXPECT_EQ(render_switch_transparency, 1);
    EXPECT_EQ(render_shading_switches_apply(), 0);
    final_render_active = 0;
    render_shading_switch_set(0, 1);
    EXPECT_EQ(preview_options[0], 1) << "without a render the live switch follows at once";
}

// A whole render in the process: the settings' switches are exchanged with the preview's for the
// render and back, the shadow maps follow the rule both ways, the browser is thawed again and a
// completed render leaves no working file.
TEST_F(StillRenderTest, RenderStillExchangesTheSwitchesAndFollowsTheShadowMapRule) {
    // The camera record faces a single quad. The scene needs something that can cast a shadow,
    // since the test counts the builds of shadow maps.
    int m = material(0, {200, 100, 50});
    quad(m, 0);
    record(1 | 2, -5);
    camera_table.current = &camera_table.records[0];
    struct Case {
        int preview_shadows, render_shadows, preview_transparency, render_transparency;
        long builds, frees; // during the render and after it
    };
    // Preview without and render with shadows: one build for the render, one free after it. The
    // other way round, the maps are freed for the render and built again afterwards. With shadows
    // on both sides nothing happens, unless transparency differs: then the maps are built anew for
    // the render and once more for the preview, without a free.
    const Case cases[] = {
        {0, 1, 0, 0, 1, 1}, {1, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 2, 0}, {0, 0, 0, 0, 0, 0}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n++);
        preview_options[0] = 0;
        preview_options[1] = c.preview_transparency;
        preview_options[2] = c.preview_shadows;
        still_settings.transparency = c.render_transparency;
        still_settings.shadows = c.render_shadows;
        // The preview's ray tracing is 0 in every case, so this switch differs each time and a
        // missed exchange in either direction shows.
        still_settings.ray_tracing = 1;
        still_settings.width = 8, still_settings.height = 6;
        name(("s" + std::to_string(n)).c_str());
        // The counters run on through the whole process, so only the differences from here count.
        ShadowMapCounts before = shadow_map_counts;
        render_still(1, nullptr, 0, -1);
        EXPECT_EQ(render_state.image_failed, 0);
        EXPECT_EQ(shadow_map_counts.builds - before.builds, c.builds);
        EXPECT_EQ(shadow_map_counts.frees - before.frees, c.frees);
        EXPECT_EQ(preview_options[0], 0) << "the preview's switches are back";
        EXPECT_EQ(preview_options[1], c.preview_transparency);
        EXPECT_EQ(preview_options[2], c.preview_shadows);
        EXPECT_EQ(still_settings.ray_tracing, 1) << "the settings' switches are back";
        EXPECT_EQ(still_settings.shadows, c.render_shadows);
        EXPECT_EQ(browser_freeze_depth(), 0);
        EXPECT_EQ(final_render_active, 0);
        EXPECT_EQ(render_still_running, 0);
    }
    int volume = 0;
    // The working file lies in the scripts folder, not beside the picture.
    const char *scripts = dirs_scripts_folder(&volume);
    EXPECT_FALSE(fs::exists(fs::path(scripts) / "Interrupted.txt"))
        << "a completed render leaves no working file";
}

TEST_F(StillRenderTest, AnEmptySceneRendersTheBackgroundAlone) {
    backdrop_settings.colour_a[0] = 10, backdrop_settings.colour_a[1] = 20,
    backdrop_settings.colour_a[2] = 30;
    // Both backdrop colours are equal, so a blend between them would change nothing and every
    // pixel has one known value.
    for (int k = 0; k < 3; ++k)
        backdrop_settings.colour_b[k] = backdrop_settings.colour_a[k];
    still_settings.width = 5, still_settings.height = 3;
    still_settings.output_type = 3;
    name("empty");
    render_still(1, nullptr, 0, -1);
    EXPECT_EQ(render_state.image_failed, 0);
    MifImage *image = mif_open_read(nullptr, (folder / "empty.tga").c_str(), -1, 0, nullptr);
    // The image is used right below, so a missing file has to end the test here.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    std::uint32_t line[5];
    for (int y = 0; y < 3; ++y) {
        ASSERT_EQ(mif_read_line(image, line, 5), 5);
        // The top byte is masked off; the rest is red, green and blue from high to low, so 10, 20,
        // 30 reads as 0A 14 1E.
        for (std::uint32_t p : line)
            EXPECT_EQ(p & 0xFFFFFFu, 0x0A141Eu);
    }
    mif_close(image);
}

// Two equal cubes at different distances come out the same size in the parallel view of a
// current camera record with flag 0x200, and of different sizes in the perspective view.
TEST_F(StillRenderTest, ACameraRecordWithFlag0x200RendersInTheParallelView) {
    int m = material(0, {250, 250, 250});
    // Each one is a square of two triangles, 20 units wide and facing the camera. From z = -300
    // they stand 300 and 400 units away, so in perspective the near one is about 4/3 as wide.
    auto cube = [&](double x, double z) {
        PagedRef a = vertex(x - 10, -10, z), b = vertex(x + 10, -10, z), c = vertex(x + 10, 10, z),
                 d = vertex(x - 10, 10, z);
        face(m, a, b, c);
        face(m, a, c, d);
    };
    cube(-30, 0);
    cube(30, 100);
    // A black backdrop, so that a bright pixel can only belong to a square.
    for (int k = 0; k < 3; ++k)
        backdrop_settings.colour_a[k] = backdrop_settings.colour_b[k] = 0;
    for (int flags : {0x200, 0}) {
        // The helper appends to the table, so it is emptied first and the record is again the
        // first one.
        camera_table_reset();
        CameraRecord &r = record(1 | 2 | flags, -300);
        r.fov = 30;
        camera_table.current = &r;
        // The live camera is brought in line with the record, so that both describe the same view
        // and only the flag differs between the rounds.
        for (int k = 0; k < 3; ++k)
            camera.eye[k] = r.eye[k], camera.target[k] = r.target[k], camera.up[k] = r.up[k];
        camera.field_of_view = r.fov;
        camera.roll = 0;
        still_settings.width = 120, still_settings.height = 60;
        still_settings.output_type = 3;
        name(flags ? "parallel" : "perspective");
        render_still(1, nullptr, 0, -1);
        MifImage *image = mif_open_read(
            nullptr, (folder / (flags ? "parallel.tga" : "perspective.tga")).c_str(), -1, 0, nullptr);
        ASSERT_NE(image, nullptr);
        // The squares stand left and right of the middle, so counting bright pixels in columns 0
        // to 59 and 60 to 119 measures each one's size.
        int left = 0, right = 0;
        std::uint32_t line[120];
        for (int y = 0; y < 60; ++y) {
            mif_read_line(image, line, 120);
            for (int x = 0; x < 120; ++x)
                if ((line[x] & 0xFF) > 200)
                    (x < 60 ? left : right)++;
        }
        mif_close(image);
        EXPECT_GT(left, 0);
        if (flags)
            EXPECT_EQ(left, right) << "parallel: the same size";
        else
            EXPECT_GT(left, right) << "perspective: the far cube is smaller";
    }
}

// A close that fails (the last buffer of a Targa file written past a soft file-size limit) shows
// error text 2 and counts as aborted: the job record stays for a resume (mend).
TEST_F(StillRenderTest, AFailedCloseCountsAsAnAbortAndKeepsTheJob) {
    int m = material(0, {200, 100, 50});
    quad(m, 0);
    record(1 | 2, -5);
    camera_table.current = &camera_table.records[0];
    // 64 x 64 x 3 bytes are 12288, far above the limit of 2000 set below, so the picture cannot be
    // written whole.
    still_settings.width = 64, still_settings.height = 64;
    // Uncompressed (12 KB): the working file, saved whole or not at all, fits under the limit.
    still_settings.output_type = 3;
    name("limited");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process. Once it is ignored, a write past the limit fails
    // with an error, which the render can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, which is what lets an ordinary process
    // raise the soft limit again.
    small.rlim_cur = 2000;
    setrlimit(RLIMIT_FSIZE, &small);
    render_still(1, nullptr, 0, -1);
    // Restored before any check, since the limit holds for every file the process writes, the
    // test's own reports included.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(render_state.image_failed, 1);
    int volume = 0;
    EXPECT_TRUE(fs::exists(fs::path(dirs_scripts_folder(&volume)) / "Interrupted.txt")) << "the job stays";
    std::ifstream job((fs::path(dirs_scripts_folder(&volume)) / "Interrupted.txt").string());
    std::string text((std::istreambuf_iterator<char>(job)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("-PercentDone 50"), std::string::npos);
    // SetUp empties only the test's picture folder, so the working file is removed by hand;
    // otherwise a later test could find it.
    fs::remove(fs::path(dirs_scripts_folder(&volume)) / "Interrupted.txt");
}

// The working file of a render records the render's own switches, not the preview's that the
// driver holds in the settings while it runs: a resumed render goes on with the shadows, ray
// tracing and transparency it started with.
void abort_at_first_line() { render_abort = 1; }

TEST_F(StillRenderTest, TheWorkingFileRecordsTheRendersSwitches) {
    int m = material(0, {200, 100, 50});
    quad(m, 0);
    record(1 | 2, -5);
    camera_table.current = &camera_table.records[0];
    struct Case {
        int render_switches, preview_switches;
    };
    // The two rounds are mirror images. Whichever set of switches were recorded, a mix-up would
    // fail at least one of them.
    for (Case c : {Case{1, 0}, Case{0, 1}}) {
        still_settings.width = 16, still_settings.height = 16;
        still_settings.output_type = 3;
        still_settings.ray_tracing = still_settings.transparency = still_settings.shadows = c.render_switches;
        for (int &o : preview_options)
            o = c.preview_switches;
        name("switches");
        render_out.unique_valid = 0;
        // Stopping at the first line keeps the working file, which a finished render would remove.
        render_progress_watch = abort_at_first_line;
        render_still(1, nullptr, 0, -1);
        // The hook is global, so it is taken off at once; left in place it would abort the next
        // render as well.
        render_progress_watch = nullptr;
        int volume = 0;
        fs::path file = fs::path(dirs_scripts_folder(&volume)) / "Interrupted.txt";
        std::ifstream job(file.string());
        std::string text((std::istreambuf_iterator<char>(job)), std::istreambuf_iterator<char>());
        // Ends the test if the file is missing or empty. Otherwise the second round, which expects
        // the switch lines to be absent, would pass with nothing to read.
        ASSERT_NE(text.find("-PercentDone 50"), std::string::npos) << text;
        for (const char *line : {"-RayTracing\n", "-Transparency\n", "-Shadows\n"})
            EXPECT_EQ(text.find(line) != std::string::npos, c.render_switches == 1) << line << text;
        EXPECT_EQ(still_settings.shadows, c.render_switches) << "the settings are given back";
        EXPECT_EQ(preview_options[2], c.preview_switches);
        // The file and the queued job are both cleared, so that the second round reads only what
        // its own render wrote.
        fs::remove(file);
        batch_clear_queue();
    }
}

// Types 6 and 7 write no job record.
TEST_F(StillRenderTest, TiffAndVuriOutputsWriteNoJobRecord) {
    int m = material(0, {200, 100, 50});
    quad(m, 0);
    record(1 | 2, -5);
    camera_table.current = &camera_table.records[0];
    still_settings.width = 8, still_settings.height = 8;
    still_settings.output_type = 7;
    name("nojob");
    render_still(1, nullptr, 0, -1);
    // Both places are checked: neither a current job nor a queued one may remain.
    EXPECT_EQ(render_state.job, nullptr);
    EXPECT_EQ(batch_queue_count(), 0);
}

} // namespace

namespace {

// After a render the progress window's picture holds the output reduced column by column: two
// vertical stripes come out as two stripes, with the frame and the text band above them.
TEST_F(StillRenderTest, TheProgressPictureIsTheReducedOutput) {
    // The display must exist before the render, because the progress picture's size is fitted to
    // the screen.
    ASSERT_TRUE(plat_display_init(PlatDisplayConfig{800, 600, ""}));
    int red = material(0, {250, 10, 10}), blue = material(0, {10, 10, 250});
    auto stripe = [&](int m, double x0, double x1) {
        PagedRef a = vertex(x0, -500, 0), b = vertex(x1, -500, 0), c = vertex(x1, 500, 0),
                 d = vertex(x0, 500, 0);
        face(m, a, b, c);
        face(m, a, c, d);
    };
    // The stripes meet at x = 0, the middle of the view, and reach far beyond its edges, so no
    // backdrop shows.
    stripe(red, -500, 0);
    stripe(blue, 0, 500);
    CameraRecord &r = record(1 | 2 | 0x200, -300);
    camera_table.current = &r;
    for (int k = 0; k < 3; ++k)
        camera.eye[k] = r.eye[k], camera.target[k] = r.target[k], camera.up[k] = r.up[k];
    camera.field_of_view = 40;
    camera.roll = 0;
    for (int type : {2, 7}) {
        SCOPED_TRACE(type);
        // 1000 columns are reduced to 730, and 40 lines by the same factor to 29.2, kept as 29.
        still_settings.width = 1000, still_settings.height = 40;
        still_settings.output_type = type;
        name(type == 2 ? "stripes" : "stripes7");
        render_progress.x = -1;
        render_still(1, nullptr, 0, -1);
        ASSERT_EQ(render_state.image_failed, 0);
        const RenderProgressState &p = render_progress;
        ASSERT_EQ(p.width, 730);
        ASSERT_EQ(p.height, 29);
        // Checked before the picture is indexed. The text band's rows come first, and the 29
        // picture rows follow them.
        ASSERT_EQ(p.picture.size(), (std::size_t)730 * (29 + render_progress_band));
        EXPECT_EQ(p.picture[0], 0u) << "the black outline of the band";
        EXPECT_EQ(p.picture[(std::size_t)730 * 5 + 5], render_progress_grey) << "the band";
        // One line short of 29 is accepted, because the last one may remain undrawn.
        EXPECT_GE(p.drawn_lines, 28);
        for (int y = render_progress_band; y < render_progress_band + 29; ++y) {
            // Columns 100 and 630 lie far from the border at 365, so no reduced pixel mixes the
            // two colours. The tolerance of 1 leaves room for rounding in the averaging.
            std::uint32_t left = p.picture[(std::size_t)y * 730 + 100],
                          right = p.picture[(std::size_t)y * 730 + 630];
            if (left == render_progress_grey)
                continue; // the last window line is drawn only when a next line comes
            EXPECT_NEAR((int)(left >> 16), 250, 1) << y;
            EXPECT_NEAR((int)(right & 0xFF), 250, 1) << y;
        }
    }
    plat_display_shutdown();
}

} // namespace

namespace {

// The line count at which the hook acts; -1 matches no count and so disarms it.
int escape_at_line = -1;
// Stays at -1 if the window could not be read back, so a comparison that did not take place is
// told apart from one that found no difference.
int readback_mismatches = -1;
void inject_escape_once() {
    // The hook is called repeatedly while the render runs, so it waits for the exact count of
    // lines.
    if (render_lines_written() == escape_at_line) {
        // The window's picture area, read back through the display layer, is the kept picture.
        const RenderProgressState &p = render_progress;
        WindowRecord *record = itf_window_handle(110);
        if (record) {
            int w = p.width, h = p.height + render_progress_band;
            std::vector<std::uint32_t> pixels((std::size_t)w * h);
            if (plat_read_surface(record->handle, PlatRect{0, 0, w, h}, pixels.data())) {
                readback_mismatches = 0;
                for (int y = render_progress_band; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        std::uint32_t a = pixels[(std::size_t)y * w + x],
                                      b = p.picture[(std::size_t)y * w + x];
                        // Each colour channel is compared by itself and may differ by 1, which
                        // allows for rounding on the way through the display.
                        for (int shift : {0, 8, 16})
                            if (std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)) > 1)
                                ++readback_mismatches;
                    }
                if (const char *shot = std::getenv("TESSARINE_PROGRESS_SHOT")) // a look at it: a .tga path
                    plat_screenshot(shot);
            }
        }
        // Press and release are both injected, so the key does not remain down for the next
        // render.
        plat_inject_key(27, 0, true);
        plat_inject_key(27, 0, false);
        // Disarmed after one use: a second call at the same count must not inject another key.
        escape_at_line = -1;
    }
}

// Escape pressed in window 110 stops the render after the current line; the output keeps the
// lines written so far and the job's working file stays with "-PercentDone 50".
TEST_F(StillRenderTest, EscapeInTheProgressWindowStopsAfterTheCurrentLine) {
    ASSERT_TRUE(plat_display_init(PlatDisplayConfig{800, 600, ""}));
    // The window descriptions must be loaded first, or window 110 could not open and there would
    // be nothing to receive the key.
    ASSERT_EQ(itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"), 1);
    int m = material(0, {200, 100, 50});
    quad(m, 0);
    record(1 | 2, -5);
    camera_table.current = &camera_table.records[0];
    still_settings.width = 40, still_settings.height = 100;
    still_settings.output_type = 3;
    name("escaped");
    escape_at_line = 50;
    render_progress_watch = inject_escape_once;
    render_still(1, nullptr, 0, -1);
    render_progress_watch = nullptr;
    EXPECT_EQ(render_state.image_failed, 1);
    EXPECT_EQ(readback_mismatches, 0) << "the window shows the reduced picture";
    EXPECT_EQ(itf_window_handle(110), nullptr) << "the window is closed again";
    // The uncompressed Targa file holds the lines written before the loop stopped.
    auto bytes = fs::file_size(folder / "escaped.tga");
    // An 18-byte header is followed by 40 x 3 = 120 bytes a line: 6018 bytes are 50 lines. The
    // division drops a partial line. Up to two more lines are accepted, since the key is handled a
    // little after it is injected.
    int lines = (int)((bytes - 18) / (40 * 3));
    EXPECT_GE(lines, 50);
    EXPECT_LE(lines, 52);
    int volume = 0;
    std::ifstream job((fs::path(dirs_scripts_folder(&volume)) / "Interrupted.txt").string());
    std::string text((std::istreambuf_iterator<char>(job)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("-PercentDone 50"), std::string::npos);
    fs::remove(fs::path(dirs_scripts_folder(&volume)) / "Interrupted.txt");
    plat_display_shutdown();
}

// With several shading workers, Escape still stops the render after the line in hand and a
// failed write still fails the image: at aa 0 and 2, with 1 and 4 workers, the file holds the
// lines written before the stop, the job's working file stays, and the workers are idle again
// (the next render runs to its end).
TEST_F(StillRenderTest, EscapeAndAFailedWriteStopEveryWorker) {
    ASSERT_TRUE(plat_display_init(PlatDisplayConfig{800, 600, ""}));
    ASSERT_EQ(itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"), 1);
    int m = material(0, {200, 100, 50});
    quad(m, 0);
    record(1 | 2, -5);
    camera_table.current = &camera_table.records[0];
    int volume = 0;
    fs::path job = fs::path(dirs_scripts_folder(&volume)) / "Interrupted.txt";
    for (int workers : {1, 4})
        for (int level : {0, 2}) {
            std::string what = std::to_string(workers) + " workers, aa " + std::to_string(level);
            // Set before the renders of each round, so that all three of them run with this number
            // of workers.
            setenv("TESSARINE_WORKERS", std::to_string(workers).c_str(), 1);
            still_settings.width = 40, still_settings.height = 100;
            still_settings.antialiasing = level;
            still_settings.output_type = 3;
            std::string escaped = "escaped" + std::to_string(workers) + std::to_string(level);
            name(escaped.c_str());
            // Armed anew in every round, because the hook disarms itself.
            escape_at_line = 50;
            render_progress_watch = inject_escape_once;
            render_still(1, nullptr, 0, -1);
            render_progress_watch = nullptr;
            EXPECT_EQ(render_state.image_failed, 1) << what;
            int lines = (int)((fs::file_size(folder / (escaped + ".tga")) - 18) / (40 * 3));
            EXPECT_GE(lines, 50) << what;
            EXPECT_LE(lines, 52) << what;
            EXPECT_TRUE(fs::exists(job)) << what;
            // Removed between the renders, so that the next one neither finds this job nor is
            // credited with its file.
            fs::remove(job);

            // A write past a soft file-size limit fails the image.
            std::string limited = "limited" + std::to_string(workers) + std::to_string(level);
            name(limited.c_str());
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            small.rlim_cur = 2000;
            setrlimit(RLIMIT_FSIZE, &small);
            render_still(1, nullptr, 0, -1);
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, old_handler);
            EXPECT_EQ(render_state.image_failed, 1) << what;
            // The file may hold what fitted, but not a byte beyond the limit.
            EXPECT_LE(fs::file_size(folder / (limited + ".tga")), 2000u) << what;
            fs::remove(job);

            std::string whole = "whole" + std::to_string(workers) + std::to_string(level);
            name(whole.c_str());
            // Runs without hook or limit straight after two failures. A stop flag or a worker left
            // over from them would show as a failed image or a size other than 18 + 12000 bytes.
            render_still(1, nullptr, 0, -1);
            EXPECT_EQ(render_state.image_failed, 0) << what;
            EXPECT_EQ(fs::file_size(folder / (whole + ".tga")), 18u + 40 * 100 * 3) << what;
        }
    // The variable would otherwise set the number of workers for later tests too.
    unsetenv("TESSARINE_WORKERS");
    plat_display_shutdown();
}

} // namespace

namespace {

// With -1 no count matches, and the hook leaves the render's switches alone.
int switch_at_line = -1;
void switch_transparency_on() {
    // The request goes through the render's copy of the switches, not the live one, so the line in
    // hand keeps its look.
    if (render_lines_written() == switch_at_line)
        render_shading_switch_set(1, 1);
}

// The lines of an uncompressed 24-bit Targa file in stored order.
std::vector<std::string> stored_lines(const fs::path &path, int width) {
    std::ifstream in(path.string(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    // The pixels start after the 18-byte header. A partial line at the end is left out, and a file
    // that cannot be opened yields no lines, which the size checks then catch.
    for (std::size_t at = 18; at + (std::size_t)width * 3 <= bytes.size(); at += (std::size_t)width * 3)
        lines.push_back(bytes.substr(at, (std::size_t)width * 3));
    return lines;
}

// Transparency switched on with render_shading_switch_set during a render changes the marks
// from the next line: the pane is see-through only in the lines written after the switch.
TEST_F(StillRenderTest, ASwitchChangedDuringARenderTakesEffectFromTheNextLine) {
    int red = material(0, {250, 0, 0});
    int pane = material(material_flag_transparent, {0, 0, 200}, {200, 200, 200});
    // Each square spans 1000 units, far more than the view takes in at about 300 units, so the
    // pane covers every line of the picture.
    auto square = [&](int m, double z) {
        PagedRef a = vertex(-500, -500, z), b = vertex(500, -500, z), c = vertex(500, 500, z),
                 d = vertex(-500, 500, z);
        face(m, a, b, c);
        face(m, a, c, d);
    };
    // The camera is at z = -300, so the pane at -20 stands in front of the red square at 20 and
    // hides it unless it is see-through.
    square(red, 20);
    square(pane, -20);
    CameraRecord &r = record(1 | 2, -300);
    camera_table.current = &r;
    for (int k = 0; k < 3; ++k)
        camera.eye[k] = r.eye[k], camera.target[k] = r.target[k], camera.up[k] = r.up[k];
    camera.field_of_view = 40;
    camera.roll = 0;
    still_settings.width = 16, still_settings.height = 40;
    still_settings.output_type = 3;
    // Each render sets its transparency and the hook's line afresh, because the run before may
    // have changed both.
    auto render = [&](const char *file, int transparency, int switch_line) {
        name(file);
        still_settings.transparency = transparency;
        switch_at_line = switch_line;
        render_progress_watch = switch_transparency_on;
        render_still(1, nullptr, 0, -1);
        render_progress_watch = nullptr;
        EXPECT_EQ(render_state.image_failed, 0) << file;
        return stored_lines(folder / (std::string(file) + ".tga"), 16);
    };
    // Two plain renders serve as references. The third starts with transparency off and switches
    // it on once 20 lines are written.
    std::vector<std::string> off = render("off", 0, -1), on = render("on", 1, -1),
                             mixed = render("mixed", 0, 20);
    ASSERT_EQ(off.size(), 40u);
    ASSERT_EQ(mixed.size(), 40u);
    // If both references looked alike, the comparisons below would pass without proving anything.
    ASSERT_NE(off[0], on[0]) << "the pane looks different when it is see-through";
    for (int y = 0; y < 40; ++y) {
        if (y < 20) {
            EXPECT_EQ(mixed[y], off[y]) << "before the switch, line " << y;
        } else if (y > 20) {
            EXPECT_EQ(mixed[y], on[y]) << "after the switch, line " << y;
        }
    }
    EXPECT_EQ(still_settings.transparency, 1)
        << "the render's switch, as changed, goes back into the settings";
    EXPECT_EQ(preview_options[1], 0) << "the preview's switch is put back";
}

// With antialiasing and several workers the lines below the one in hand are built ahead, in
// bands: a switch changed during the render drops them, so that the lines below take the
// change a line or two later as on one worker, rather than a whole batch of bands later.
TEST_F(StillRenderTest, ASwitchChangedDuringAnAntialiasedRenderReachesTheLinesBuiltAhead) {
    int red = material(0, {250, 0, 0});
    int pane = material(material_flag_transparent, {0, 0, 200}, {200, 200, 200});
    auto square = [&](int m, double z) {
        PagedRef a = vertex(-500, -500, z), b = vertex(500, -500, z), c = vertex(500, 500, z),
                 d = vertex(-500, 500, z);
        face(m, a, b, c);
        face(m, a, c, d);
    };
    square(red, 20);
    square(pane, -20);
    CameraRecord &r = record(1 | 2, -300);
    camera_table.current = &r;
    for (int k = 0; k < 3; ++k)
        camera.eye[k] = r.eye[k], camera.target[k] = r.target[k], camera.up[k] = r.up[k];
    camera.field_of_view = 40;
    camera.roll = 0;
    still_settings.width = 16, still_settings.height = 40;
    still_settings.antialiasing = 2;
    still_settings.output_type = 3;
    // One worker shows the plain delay of an antialiased render; three bring in the lines built
    // ahead. Both must meet the same bounds.
    for (int workers : {1, 3}) {
        setenv("TESSARINE_WORKERS", std::to_string(workers).c_str(), 1);
        auto render = [&](const std::string &file, int transparency, int switch_line) {
            name(file.c_str());
            still_settings.transparency = transparency;
            switch_at_line = switch_line;
            render_progress_watch = switch_transparency_on;
            render_still(1, nullptr, 0, -1);
            render_progress_watch = nullptr;
            EXPECT_EQ(render_state.image_failed, 0) << file;
            return stored_lines(folder / (file + ".tga"), 16);
        };
        std::string n = std::to_string(workers);
        // The number of workers is part of each file name, so the second round does not meet the
        // first round's files and get numbered names.
        std::vector<std::string> off = render("off" + n, 0, -1), on = render("on" + n, 1, -1),
                                 mixed = render("mixed" + n, 0, 20);
        ASSERT_EQ(mixed.size(), 40u) << workers;
        ASSERT_NE(off[30], on[30]) << "the pane looks different when it is see-through";
        for (int y = 0; y < 40; ++y) {
            if (y < 19) {
                EXPECT_EQ(mixed[y], off[y]) << workers << " workers: before the switch, line " << y;
            } else if (y > 23) {
                EXPECT_EQ(mixed[y], on[y]) << workers << " workers: after the switch, line " << y;
            }
        }
    }
    unsetenv("TESSARINE_WORKERS");
}

} // namespace
