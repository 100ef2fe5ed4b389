// The sun-study render dialog on the shipped window 39: the sun light's check, the single-time
// fields, day limits by month, the format list's movie entries and the codec's cancel, the
// stepping switches that change a movie format, the whole year, the sunrise button, the undo of
// the sun's own date, the frame-count refusal, OK into the global sun, and the close.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "animation/sun.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/lights.h"
#include "imagefiles/qt_movie.h"
#include "jobs/rendering_parameter.h"
#include "jobs/ui_render.h"
#include "jobs/ui_render_heliodon.h"
#include "platform/answers.h"
#include "platform/message_box.h"
#include "platform/display.h"
#include "scene/geometry.h"
#include "tests/app/menu_fixture.h"
#include "tests/app/shipped_interface.h"
#include "tests/preview/preview_fixture.h"

namespace {

// The dialog is one object owned by the program and not made by the fixture, so the tests share it
// and each must leave it closed.
UIRenderHeliodon &d() { return *ui_render_heliodon_dialog(); }



// Gives each test a scene with a lit sun, default study parameters and default sun settings. These
// are program globals, so SetUp keeps the old values and TearDown writes them back.
class SunDialogTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        menu_state_reset();
        toggles_clear();
        preview_at(320, 240);
        build_scene();
        scene_bounds_update();
        // Taken before the init calls and sun_add below overwrite these globals. The light count
        // is read without the sun, so restoring it drops the sun's entry again.
        kept_lights = light_count;
        kept_sun = sun_settings;
        kept_parameter = heliodon_parameter;
        kept_qt = qt_available(), kept_vr = qt_vr_available();
        heliodon_parameter_init();
        sun_settings_init(&sun_settings);
        sun_add(0);
        // The dialog refuses to open while the sun's light is off, so the fixture lights it for
        // the tests that call open().
        sun_on(true);
    }
    void TearDown() override {
        // A test may have closed the dialog itself or never opened it. The close comes before the
        // restores, while the dialog's globals still hold the test's values.
        if (d().is_open())
            ui_render_close(32);
        current_panel_id = 0;
        light_count = kept_lights;
        sun_settings = kept_sun;
        heliodon_parameter = kept_parameter;
        qt_flags_set(kept_qt, kept_vr);
        // A scripted codec answer that a failed test did not use up would otherwise be taken by a
        // later one.
        plat_codec_answer_clear();
        toggles_clear();
        PreviewTest::TearDown();
    }
    // Changes the LIGHT_ON bit alone and keeps the light's other flags. The index check guards the
    // table access when the scene has no sun.
    static void sun_on(bool on) {
        int s = sun_index();
        ASSERT_GE(s, 0);
        LightTable[s].flags = on ? (LightTable[s].flags | LIGHT_ON) : (LightTable[s].flags & ~LIGHT_ON);
    }
    // Window 39 runs as panel 32, which is why the closes in this fixture pass 32 and not the
    // window number.
    static void open() {
        ui_render_heliodon_open(1);
        ASSERT_TRUE(d().is_open());
        ASSERT_EQ(current_panel_id, 32);
    }
    // Takes one of the hf_ indices. The result is null while the dialog is closed, and also when
    // its window lacks the study's items.
    static Control *field(int f) { return d().fields[f]; }
    // The text typed into a field, then its change handler, as an edit gives.
    static void type(int f, const char *text) {
        // The press comes before the text changes, as with a real click into the field. The text
        // is then set with CTL_NEVER and the change handler called by hand.
        Control *c = field(f);
        ASSERT_NE(c, nullptr) << f;
        d().on_field_press(c);
        ctl_set_item_text(c, 0, text, CTL_NEVER);
        c->on_item_change(c, 0);
    }
    // A missing control or item reads as an empty string, so a comparison with an expected text
    // fails and nothing is dereferenced.
    static std::string shown(Control *c) {
        ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
        return item ? item->text : "";
    }
    static std::string shown(int f) { return shown(field(f)); }
    static bool visible(Control *c) { return c && ctl_is_shown(c); }
    // format_index is a position in the format list, not a format code. The two differ at entry 8,
    // which is code 11.
    static int format_code() { return d().format_of_item(d().format_index); }
    int kept_lights = 0, kept_qt = 0, kept_vr = 0;
    SunSettings kept_sun = {};
    HeliodonParameter kept_parameter;
};

TEST_F(SunDialogTest, WithTheSunOffTheDialogStaysClosedWithWarning27) {
    sun_on(false);
    // The beep count is a running total over the whole program, so the tests compare it with a
    // value read just before the step.
    long beeps = plat_beep_count();
    ui_render_heliodon_open(1);
    EXPECT_FALSE(d().is_open());
    EXPECT_NE(current_panel_id, 32);
    EXPECT_GT(plat_beep_count(), beeps) << "the status error beeps";
    EXPECT_STREQ(status_line().text, msg_text_b2(27));
}

TEST_F(SunDialogTest, TheOpenDialogHasItsControlsAndTheCloseTakesThemAway) {
    open();
    for (Control *c : d().fields)
        EXPECT_NE(c, nullptr);
    for (int group : {heliodon_stepping_radio, heliodon_time_range, heliodon_date_range})
        EXPECT_NE(toggle_find(group, 0), nullptr) << group;
    EXPECT_EQ(d().can_queue, 0);
    // Five hours hold 20 steps of 15 minutes, and both ends are rendered, which gives 21 frames.
    EXPECT_EQ(shown(d().labels_563_567[2]), std::string(msg_format(479, 21))) << "10:00 to 15:00 by 15 minutes";
    EXPECT_EQ(shown(hf_start_hour), "10");
    EXPECT_EQ(shown(hf_end_minute), "00");
    ui_render_close(32);
    EXPECT_FALSE(d().is_open());
    // The close clears the pointers as well as the controls, so a later field() gives null and not
    // a freed control.
    EXPECT_EQ(d().fields[hf_sun_day], nullptr);
    EXPECT_EQ(toggle_find(heliodon_stepping_radio, 0), nullptr);
}

TEST_F(SunDialogTest, WithOneTimeTheStartFieldsEditTheSunsTime) {
    // Set before open(), which takes its values from the global parameter. The sun's 9:05 differs
    // from the range's 10:00, so the checks show which of the two the fields read.
    heliodon_parameter.range.set_one_time(1);
    sun_settings.hour = 9, sun_settings.minute = 5;
    open();
    EXPECT_EQ(shown(hf_start_hour), "09");
    EXPECT_EQ(shown(hf_start_minute), "05");
    EXPECT_FALSE(visible(field(hf_end_hour))) << "no end time for a single time";
    type(hf_start_hour, "14");
    type(hf_start_minute, "30");
    EXPECT_EQ(d().sun.hour, 14);
    EXPECT_EQ(d().sun.minute, 30);
    // Times of the range are minutes after midnight: 600 is 10:00. The typed 14:30 went to the
    // dialog's sun instead.
    EXPECT_EQ(d().range.start_time, 600) << "the range keeps its own start";
    // Until here the edits live in the dialog's own copy of the sun, and apply() is what writes
    // them to sun_settings.
    d().apply();
    EXPECT_EQ(sun_settings.hour, 14) << "OK copies the sun into the global settings";
    EXPECT_EQ(sun_settings.minute, 30);
}

// Days are limited by their month (a 28-day February); a typed value outside beeps and shows the
// nearer limit, an unreadable one the old value.
TEST_F(SunDialogTest, FieldLimits) {
    heliodon_parameter.range.set_step_by_date(1);
    open();
    struct Case {
        int field;
        const char *typed;
        const char *shown;
        bool beep;
    };
    // The rows run in this order on one open dialog and build on each other. April cuts day 31 to
    // 30, December lets 31 stand, and February then needs that 31 to cut. The unreadable frame
    // rate gives back 25 because no earlier row changed it, so it must stay before the row that
    // leaves 99.
    const Case cases[] = {
        {hf_end_month, "4", "4", false},  {hf_end_day, "31", "30", true},  // April has 30 days
        {hf_end_day, "31", "30", true},   {hf_end_month, "12", "12", false},
        {hf_end_day, "31", "31", false},  {hf_end_month, "2", "2", false}, // the day follows February
        {hf_minute_step, "0", "1", true}, {hf_minute_step, "101", "15", true},
        {hf_hour_step, "24", "2", true},  {hf_day_step, "120", "99", true},
        {hf_month_step, "13", "12", true}, {hf_frame_rate, "x", "25", true},
        {hf_frame_rate, "150", "99", true}, {hf_start_hour, "30", "24", true},
    };
    for (const Case &c : cases) {
        long beeps = plat_beep_count();
        type(c.field, c.typed);
        EXPECT_EQ(shown(c.field), c.shown) << c.field << " " << c.typed;
        EXPECT_EQ(plat_beep_count() > beeps, c.beep) << c.field << " " << c.typed;
    }
    // The month's row checked the month field alone. The day was shortened as a side effect and
    // without a beep, both on screen and in the range.
    EXPECT_EQ(shown(hf_end_day), "28") << "end month 2 with day 31 gives the length of February";
    EXPECT_EQ(d().range.end_day, 28);
}

TEST_F(SunDialogTest, AMovieLengthBeyondTheFrameIndexIsRefused) {
    heliodon_parameter.range.set_time_step_mode(2);
    open();
    // The rate is lowered first because the limit applies to rate times length: 25 frames a second
    // for an hour would be 90,000 frames.
    type(hf_frame_rate, "9");
    type(hf_movie_minutes, "60");
    // Typing the minutes replaces just that part of the length. The 6 seconds already there
    // remain, so 60 x 60 + 6 = 3606, and 9 x 3606 = 32,454 frames still pass.
    EXPECT_EQ(d().range.movie_seconds, 3606);
    long beeps = plat_beep_count();
    type(hf_movie_minutes, "61"); // 9 frames a second for 61 minutes: 32,940 frames
    EXPECT_GT(plat_beep_count(), beeps);
    EXPECT_EQ(shown(hf_movie_minutes), "60") << "the old value";
    EXPECT_EQ(d().range.movie_seconds, 3606);
    beeps = plat_beep_count();
    // The same limit is checked from the other side: the length stays and the rate is what gets
    // refused and put back.
    type(hf_frame_rate, "10"); // 36,000 frames
    EXPECT_GT(plat_beep_count(), beeps);
    EXPECT_EQ(shown(hf_frame_rate), "9");
    EXPECT_LE(d().range.frame_count(), heliodon_frame_count_max);
    EXPECT_EQ(shown(d().labels_563_567[2]), std::string(msg_format(479, (int)d().range.frame_count())));
}

TEST_F(SunDialogTest, TheFormatListAndTheCodecCancel) {
    // The code of each list entry by position. Entries 0 to 7 equal their codes and entry 8 breaks
    // the run.
    constexpr int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 11};
    for (int entry = 0; entry < 9; ++entry) {
        EXPECT_EQ(d().format_of_item(entry), codes[entry]);
        EXPECT_EQ(d().item_of_format(codes[entry]), entry);
    }
    // An entry past the list and a code that is not in it both fall back to 5, which is JPEG in
    // either numbering.
    EXPECT_EQ(d().format_of_item(12), 5);
    EXPECT_EQ(d().item_of_format(13), 5);
    // The init has to rebuild format_enabled for the flags of this pass. The size check would
    // catch entries added to those of the pass before.
    for (int qt : {1, 0}) {
        qt_flags_set(qt, qt);
        ui_render_heliodon_init();
        ASSERT_EQ(d().format_enabled.size(), 9u);
        for (int entry = 0; entry < 9; ++entry) {
            bool movie_qt = codes[entry] == 6 || codes[entry] == 7;
            // Codes 0 and 1 are never offered, 6 and 7 need QuickTime, and AVI, code 11, is
            // offered without it.
            bool offered = codes[entry] > 1 && (!movie_qt || qt);
            EXPECT_EQ(d().format_enabled[(std::size_t)entry] != 0, offered) << entry << " qt " << qt;
        }
    }
    // The loop ended with QuickTime off, and the codec step below needs its entries back.
    qt_flags_set(1, 1);
    ui_render_heliodon_init();
    int index = 0;
    d().adjust_format_choice(index);
    EXPECT_EQ(index, 1);
    index = 6;
    // The cancel must be queued before the choice, because choosing entry 6 asks for the codec at
    // once. The index is passed by reference and comes back as entry 7.
    plat_codec_answer_push_cancel();
    d().adjust_format_choice(index);
    EXPECT_EQ(d().format_of_item(index), 7) << "cancelled: the uncompressed QuickTime entry";
}

TEST_F(SunDialogTest, ASingleFrameTurnsAMovieFormatIntoAPicture) {
    heliodon_parameter.set_format(11); // AVI
    // A single time over a range of dates still gives several frames, so AVI is valid when the
    // dialog opens. Switching to the times of one day leaves one frame.
    heliodon_parameter.range.set_step_by_date(1);
    heliodon_parameter.range.set_one_time(1);
    open();
    ASSERT_EQ(format_code(), 11) << heliodon_parameter.format();
    long beeps = plat_beep_count();
    ASSERT_EQ(d().range.one_time, 1);
    ASSERT_EQ(d().range.step_by_date, 1);
    toggle_set(heliodon_stepping_radio, 0, 1, 1); // to the times of one day, a single time
    EXPECT_EQ(d().range.step_by_date, 0);
    EXPECT_EQ(format_code(), 5) << "JPEG";
    EXPECT_GT(plat_beep_count(), beeps);
    EXPECT_EQ(d().format_enabled[8], 0) << "no movie entry for a single frame";

    // The format was just changed to JPEG, so AVI is put back to give the second switch a movie
    // format to replace.
    d().set_format_code(11);
    toggle_set(heliodon_time_range, 0, 1, 1); // a range of times
    EXPECT_EQ(d().range.one_time, 0);
    EXPECT_EQ(d().format_enabled[8], 1);
    beeps = plat_beep_count();
    // The handler is called directly here. This way to a single frame ends in Targa, while the
    // stepping switch above ended in JPEG.
    d().on_time_range(0, 0); // the range switched off (a click on the toggle)
    EXPECT_EQ(format_code(), 3) << "Targa";
    EXPECT_GT(plat_beep_count(), beeps);
}

TEST_F(SunDialogTest, TheWholeYearByThirtyDaysGivesThirteenFrames) {
    heliodon_parameter.range.set_step_by_date(1);
    open();
    ASSERT_NE(d().year_button, nullptr);
    d().on_whole_year(d().year_button);
    EXPECT_EQ(shown(hf_start_day), "1");
    EXPECT_EQ(shown(hf_end_day), "31");
    EXPECT_EQ(shown(hf_end_month), "12");
    type(hf_day_step, "30");
    // From 1 January in steps of 30 the days are 1, 31 and so on to 361. That is 12 steps within
    // the year plus the first day, so 13 frames.
    EXPECT_EQ(d().range.frame_count(), 13);
    EXPECT_EQ(shown(d().labels_563_567[2]), std::string(msg_format(479, 13)));
}

TEST_F(SunDialogTest, TheHeldSunriseButtonTakesTheSunsDayAndLocksTheTimes) {
    open();
    ASSERT_NE(d().sunrise_button, nullptr);
    SunState state = {};
    // The expected times are computed from the dialog's own sun and the current location, so the
    // test holds no fixed sunrise that would depend on defaults.
    sun_compute(&state, d().sun, sun_location, 1, 0);
    d().on_sunrise_press(d().sunrise_button);
    EXPECT_EQ(d().sunrise_held, 1);
    EXPECT_EQ(d().range.start_time, state.sunrise);
    EXPECT_EQ(d().range.end_time, state.sunset);
    char text[8];
    // Sunset is in minutes after midnight, so the remainder by 60 is the minute field, padded to
    // two digits as the dialog shows it.
    std::snprintf(text, sizeof text, "%02d", state.sunset % 60);
    EXPECT_EQ(shown(hf_end_minute), text);
    for (int f : {hf_start_hour, hf_start_minute, hf_end_hour, hf_end_minute})
        EXPECT_FALSE(ctl_is_enabled(field(f))) << f;
    // While held, a change of the sun's day computes them again.
    type(hf_sun_day, "1");
    // Copied after the typing, so it holds day 1. The comparison fails if the range still has the
    // times of the earlier day.
    SunSettings first = d().sun;
    sun_compute(&state, first, sun_location, 1, 0);
    EXPECT_EQ(d().range.start_time, state.sunrise);
    d().on_sunrise_release(nullptr);
    EXPECT_EQ(d().sunrise_held, 0);
    for (int f : {hf_start_hour, hf_start_minute, hf_end_hour, hf_end_minute})
        EXPECT_TRUE(ctl_is_enabled(field(f))) << f;
}

TEST_F(SunDialogTest, UndoOfTheSunsDayAndItsRedo) {
    open();
    type(hf_sun_day, "21");
    EXPECT_EQ(d().sun.day, 21);
    ui_render_heliodon_revert();
    // 15 is the day from sun_settings_init. The revert swaps the old and new day, which is why the
    // next one brings 21 back.
    EXPECT_EQ(d().sun.day, 15) << "back to the sun's day";
    EXPECT_EQ(shown(hf_sun_day), "15");
    ui_render_heliodon_revert();
    EXPECT_EQ(d().sun.day, 21) << "a second undo redoes";
    EXPECT_EQ(shown(hf_sun_day), "21");
    EXPECT_EQ(sun_settings.day, 15) << "the global sun changes only with OK";
}

TEST_F(SunDialogTest, AWindowWithoutTheStudysItemsKeepsTheCommonControls) {
    // Losing one item is enough to drop all the study's controls. Taking out the last one built
    // means the earlier ones already exist and have to be removed again.
    std::string file = shipped_window_without(39, 902); // the last item the dialog builds
    ASSERT_EQ(itf_load_file(0, file.c_str()), 1);
    std::remove(file.c_str());
    open();
    EXPECT_NE(d().name_field, nullptr) << "the common controls stay";
    for (Control *c : d().fields)
        EXPECT_EQ(c, nullptr);
    EXPECT_EQ(d().sunrise_button, nullptr);
    for (int group : {heliodon_stepping_radio, heliodon_time_range, heliodon_date_range})
        EXPECT_EQ(toggle_find(group, 0), nullptr) << group;
    ui_render_close(32);
    EXPECT_FALSE(d().is_open());
    // Slot 0 still holds the cut description, so the shipped one is loaded again.
    ASSERT_EQ(itf_load(0), 1);
}

} // namespace
