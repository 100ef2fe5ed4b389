// Tests of the application preferences: loading with its clamping and fallbacks, the window
// states, the language setters and the save road.
#include <map>
#include <optional>

#include "app/prefs.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/threads.h"
#include "core/units.h"
#include "editors/sun_place.h"
#include "preview/preview_size.h"
#include "render/raycast.h"
#include "scene/import_host.h"
#include "tests/app/prefs_fixture.h"

namespace {

// Builds on the temporary store and adds the process-wide state that loading preferences changes.
// That state is put to known values before and after each test, since it would otherwise carry
// over from one test to the next. Tests plant files with the two helpers, call prefs_load, and
// then compare the preference object with the values that reached the preview, the ray caster and
// the unit module.
class PrefsTest : public TempConfigTest {
  protected:
    void SetUp() override {
        TempConfigTest::SetUp();
        dirs_init();
        shell_paths_set(TESSARINE_SOURCE_DIR "/data", nullptr);
        reset();
    }
    void TearDown() override {
        reset();
        shell_paths_set(nullptr, nullptr);
        TempConfigTest::TearDown();
    }
    // Drops the preference object and gives the globals the values that the tests expect when a
    // key is missing or refused: depths 2 and 6, a 320 by 240 box, centimetres and a precision of
    // 2. Changing a number here changes those expectations. Tests also call it between two loads,
    // to show that a value comes from the files and not from the load before.
    static void reset() {
        prefs_holder_delete();
        preview_box_width = 320;
        preview_box_height = 240;
        preview_reflection_depth = 2;
        preview_refraction_depth = 6;
        preview_set_position(20, 40);
        units_set(unit_cm);
        units_set_second(2);
    }
    // Writes the tagged file directly, so a test can store numbers that the setters would have
    // clamped.
    void integer(const std::string &name, int v) { write_raw(name, "<integer>" + std::to_string(v)); }
    void text(const std::string &name, const std::string &v) { write_raw(name, "<string>" + v); }
};

TEST_F(PrefsTest, StoredValuesLoadClampedOrWithTheirDefaults) {
    struct Case {
        std::map<std::string, int> stored;
        int reflections, refractions, depth, split;
    };
    // Out-of-range numbers move to the nearest bound: 9 reflections become 6 and -3 become 0, 40
    // refractions become 16, a grid depth of 1 becomes 2 and one of 9 becomes 8, and a split of 0
    // becomes 1. The columns a case does not store show the defaults 2, 6, 8 and 2.
    const Case cases[] = {
        {{{"nb_reflexions", 9}}, 6, 6, 8, 2},
        {{{"nb_reflexions", -3}}, 0, 6, 8, 2},
        {{{"nb_refractions", 16}}, 2, 16, 8, 2},
        {{{"nb_refractions", 40}}, 2, 16, 8, 2},
        {{{"profondeur_bsp", 1}}, 2, 6, 2, 2},
        {{{"profondeur_bsp", 9}}, 2, 6, 8, 2},
        {{{"bsp_split", 37}}, 2, 6, 8, 37},
        {{{"bsp_split", 0}}, 2, 6, 8, 1},
        {{}, 2, 6, 8, 2}, // all missing
    };
    for (const Case &c : cases) {
        // The files of the previous case are removed, so the one key written below is the only one
        // present.
        std::filesystem::remove_all(store_folder());
        reset();
        for (const auto &[name, v] : c.stored)
            integer(name, v);
        prefs_load();
        const AppPreferences &p = prefs_object();
        std::string what = c.stored.empty() ? "missing" : c.stored.begin()->first;
        EXPECT_EQ(p.load_state, 1);
        EXPECT_EQ(p.reflections, c.reflections) << what;
        EXPECT_EQ(preview_reflection_depth, c.reflections) << what;
        EXPECT_EQ(p.refractions, c.refractions) << what;
        EXPECT_EQ(preview_refraction_depth, c.refractions) << what;
        EXPECT_EQ(p.grid_depth, c.depth) << what;
        // Each value is checked twice, in the preference object and where it is used, because
        // loading has to pass it on as well as store it.
        EXPECT_EQ(raycast_grid_params_get()->depth, c.depth) << what;
        EXPECT_EQ(p.grid_split, c.split) << what;
        EXPECT_EQ(raycast_grid_params_get()->split, c.split) << what;
    }
}

TEST_F(PrefsTest, ThePreviewBoxIsRoundedAndMadeSquareFromTheWidth) {
    // The object and the preview box are listed apart because they differ: 350 by 250 is kept as
    // 320 by 248 in the object, while the preview box takes its height from the width and becomes
    // 320 by 320. A width of 20 or a height of 700 is not accepted and gives the default 320 or
    // 240.
    struct Case {
        std::optional<int> w, h;
        int box_w, box_h, preview_box;
        int preview_box_h;
    };
    const Case cases[] = {
        {350, 250, 320, 248, 320, 320},
        {20, 240, 320, 240, 320, 320},
        {640, 700, 640, 240, 640, 640},
        {std::nullopt, 250, 0, 0, 320, 240}, // a missing key: nothing of the step
    };
    for (const Case &c : cases) {
        std::filesystem::remove_all(store_folder());
        reset();
        if (c.w)
            integer("preview_w", *c.w);
        if (c.h)
            integer("preview_h", *c.h);
        prefs_load();
        const AppPreferences &p = prefs_object();
        EXPECT_EQ(p.box_width, c.box_w) << c.w.value_or(-1);
        EXPECT_EQ(p.box_height, c.box_h) << c.w.value_or(-1);
        EXPECT_EQ(preview_box_width, c.preview_box) << c.w.value_or(-1);
        EXPECT_EQ(preview_box_height, c.preview_box_h) << c.w.value_or(-1);
    }
}

TEST_F(PrefsTest, WindowStatesStopAtZeroAndSkipBadRecords) {
    // The list is read up to the 0, so window 19 is not loaded although its records are good.
    // Window 7 is dropped for its short record without ending the reading, which leaves window 12
    // alone.
    text("liste_itf", "12\t7\t0\t19");
    text("itf_numero_12", "1\t2\t3\t4");
    text("itf_numero_12_stat", "3");
    text("itf_numero_7", "1\t2\t3"); // three numbers: skipped
    text("itf_numero_7_stat", "1");
    text("itf_numero_19", "5\t6\t7\t8");
    text("itf_numero_19_stat", "1");
    prefs_load();
    const std::vector<PrefsWindowState> &states = prefs_window_states();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].n, 12);
    EXPECT_EQ(states[0].x, 1);
    EXPECT_EQ(states[0].y, 2);
    EXPECT_EQ(states[0].h, 3) << "the text holds h before w";
    EXPECT_EQ(states[0].w, 4);
    // The state is kept as the character '3', not as the number 3.
    EXPECT_EQ(states[0].state, '3');
}

TEST_F(PrefsTest, AGoneLanguageSelectsTheFirstOne) {
    text("langue", "Klingon");
    prefs_load();
    ASSERT_FALSE(prefs_object().languages.empty());
    EXPECT_EQ(prefs_current_language_name(), prefs_object().languages[0].name);
    EXPECT_EQ(prefs_language_number(), prefs_object().languages[0].number);
    EXPECT_EQ(msg_language, prefs_language_number()) << "the language was applied";
    // The shipped list holds language 1 alone: a number must also be below the count of entries.
    ASSERT_EQ(prefs_object().languages.size(), 1u);
    // The only entry has number 1, but 1 is not below the count of 1, so no name is given. Once a
    // second entry is added, the same number passes that test and finds the first entry.
    EXPECT_EQ(prefs_language_name(1), nullptr);
    // The new entry stands at position 1 but carries number 0, so the checks below can tell a
    // search by number from plain indexing.
    prefs_object().languages.push_back(LanguageRecord{"Second", 0, {}, 1});
    EXPECT_STREQ(prefs_language_name(1), prefs_object().languages[0].name.c_str());
    EXPECT_STREQ(prefs_language_name(0), "Second");
    EXPECT_EQ(prefs_language_name(7), nullptr);
    EXPECT_EQ(prefs_language_name(-1), nullptr);
}

TEST_F(PrefsTest, ApplyingALanguageReachesEveryModuleThatFollowsIt) {
    // The counters run on for the whole process, so the test notes their values first and compares
    // differences. The structure is copied for the same reason.
    long plugs = plug_set_language_calls;
    SunPlaceCalls sun = sun_place_calls;
    prefs_load();
    EXPECT_EQ(plug_set_language_calls, plugs + 1);
    EXPECT_EQ(sun_place_calls.city_loads, sun.city_loads + 1);
    EXPECT_EQ(sun_place_calls.place_changes, sun.place_changes + 1);
    EXPECT_EQ(msg_language, prefs_language_number());
    prefs_set_language_by_number(prefs_language_number(), 0); // without apply: nothing is reached
    EXPECT_EQ(plug_set_language_calls, plugs + 1);
}

TEST_F(PrefsTest, UnitsAndPrecisionAreSetWhenTheModuleTakesThem) {
    integer("unitee", 3);
    // A precision out of range is not clamped to 6; the 2 set by reset stays.
    integer("precision", 9); // outside 0 to 6: ignored
    prefs_load();
    EXPECT_EQ(units_get(), unit_inch);
    EXPECT_EQ(units_get_second(), 2);
    std::filesystem::remove_all(store_folder());
    // Without this the inches from the first load would remain, and the refused unit below could
    // not be seen to leave centimetres in place.
    reset();
    integer("unitee", 42); // refused by the unit module: ignored
    integer("precision", 4);
    prefs_load();
    EXPECT_EQ(units_get(), unit_cm);
    EXPECT_EQ(units_get_second(), 4);
}

TEST_F(PrefsTest, SavingBeforeALoadWritesNothingAndLoadSaveLoadKeepsTheValues) {
    // Nothing has been loaded yet, so saving must not create files; otherwise it could replace
    // stored preferences with values that were never read.
    prefs_save();
    EXPECT_FALSE(std::filesystem::exists(store_folder() / "nb_reflexions"));
    integer("nb_reflexions", 4);
    integer("nb_refractions", 9);
    integer("profondeur_bsp", 5);
    integer("bsp_split", 37);
    integer("preview_w", 448);
    integer("preview_h", 336);
    integer("preview_x", 60);
    integer("preview_y", 70);
    integer("unitee", 4);
    integer("precision", 1);
    prefs_load();
    // The structure takes the width 300 before the height 200, while the saved text holds the
    // height first, so the record reads 10, 20, 200, 300.
    prefs_record_window_state(12, PrefsWindowState{12, 10, 20, 300, 200, '2'});
    prefs_save();
    // The load state is 1 after a load and 2 once the preferences have been saved.
    EXPECT_EQ(prefs_load_state(), 2);
    EXPECT_EQ(read_raw("nb_reflexions"), "<integer>4");
    EXPECT_EQ(read_raw("preview_w"), "<integer>448");
    EXPECT_EQ(read_raw("preview_h"), "<integer>448") << "the square box is saved";
    EXPECT_EQ(read_raw("itf_numero_12"), "<string>10\t20\t200\t300");
    EXPECT_EQ(read_raw("itf_numero_12_stat"), "<string>2");
    EXPECT_EQ(read_raw("liste_itf"), "<string>12");
    EXPECT_EQ(read_raw("langue"), "<string>" + std::string(prefs_current_language_name()));

    // This has to be a copy: reset deletes the object that a reference would point to.
    AppPreferences first = prefs_object();
    reset();
    prefs_load();
    const AppPreferences &second = prefs_object();
    EXPECT_EQ(second.reflections, first.reflections);
    EXPECT_EQ(second.refractions, first.refractions);
    EXPECT_EQ(second.grid_depth, first.grid_depth);
    EXPECT_EQ(second.grid_split, first.grid_split);
    EXPECT_EQ(second.position_x, 60);
    EXPECT_EQ(second.position_y, 70);
    EXPECT_EQ(second.unit, 4);
    EXPECT_EQ(second.precision, 1);
    EXPECT_EQ(second.language.name, first.language.name);
    ASSERT_EQ(second.window_states.size(), 1u);
    EXPECT_EQ(second.window_states[0].w, 300);
    EXPECT_EQ(second.window_states[0].h, 200);
}

// The shading worker count: absent means every core (0), a stored count is loaded (clamped to
// 0..256) and saved back.
TEST_F(PrefsTest, TheShadingWorkerCountLoadsAndSaves) {
    struct Case {
        std::optional<int> stored;
        int loaded;
    };
    const Case cases[] = {{std::nullopt, 0}, {6, 6}, {-2, 0}, {100000, 256}};
    for (const Case &c : cases) {
        reset();
        // Only this key is removed; the other files saved by the previous round may stay, as they
        // do not affect the count.
        std::filesystem::remove(store_folder() / pref_key_render_workers);
        if (c.stored)
            integer(pref_key_render_workers, *c.stored);
        // 99 is a value that no case expects, so a load that left the count alone would be
        // noticed, also in the case without a stored key.
        Quenor::outils::shading_worker_preference_set(99);
        prefs_load();
        EXPECT_EQ(Quenor::outils::shading_worker_preference(), c.loaded);
        prefs_save();
        // The clamped number is what gets saved: a stored 100000 is loaded as 256 and written back
        // as 256.
        EXPECT_EQ(read_raw(pref_key_render_workers), "<integer>" + std::to_string(c.loaded));
    }
    // The fixture's reset does not cover the worker count, so it is put back to 0 here for the
    // tests that follow.
    Quenor::outils::shading_worker_preference_set(0);
}

TEST_F(PrefsTest, SettersClampAndLanguagesChangeByNumberOnly) {
    prefs_load();
    prefs_set_reflections(9);
    EXPECT_EQ(preview_reflection_depth, 6);
    prefs_set_refractions(-2);
    EXPECT_EQ(preview_refraction_depth, 0);
    // Kept as a string of its own, so the later comparison does not depend on a pointer into the
    // preferences.
    std::string before = prefs_current_language_name();
    prefs_set_language_by_number(17, 1); // no such language: nothing changes
    EXPECT_EQ(std::string(prefs_current_language_name()), before);
    // A window state with number 0, the number that ends a stored list, must not make the
    // conversion raise.
    prefs_object().window_states.push_back(PrefsWindowState{0, 1, 1, 1, 1, '1'});
    EXPECT_NO_THROW(prefs_window_states_to_table());
    prefs_holder_delete();
    // The conversion needs the preference object: once that is deleted it raises instead of
    // creating a new one.
    EXPECT_THROW(prefs_window_states_to_table(), std::exception);
}

} // namespace
