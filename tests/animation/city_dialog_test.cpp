// The city dialog on window 200 of the shipped interface: the fields and their edits, the
// toggles, new, delete and rename, the keys and the three ways of closing.
#include "tests/app/standard_windows_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "animation/city_dialog.h"
#include "animation/city_list.h"
#include "app/toggles.h"
#include "editors/sun_place.h"
#include "preview/preview_keys.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"

namespace {

// Opens the city dialog on a list of three known cities and works it as a user would: through key
// codes, button actions, toggles and text set into fields. The results are read back from the
// global city list, the fields, the beep counter and the recorded sun refresh calls. SetUp brings
// up the windows first, then points the user data folder at a temporary one and fills the list, so
// that saving never reaches the real user's files. TearDown undoes this in reverse and closes a
// dialog that a test left open.
class CityDialog : public std_windows::StandardWindows {
  protected:
    std::filesystem::path root;
    std::string saved_xdg;
    bool had_xdg = false;

    void SetUp() override {
        StandardWindows::SetUp();
        char pattern[] = "/tmp/tes-citydlg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        if (const char *v = std::getenv("XDG_DATA_HOME")) {
            // An unset variable and an empty one are different states, so the flag is kept beside
            // the text. The text is copied because setenv may invalidate the pointer from getenv.
            had_xdg = true;
            saved_xdg = v;
        }
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        city_list_clear();
        // The numbers are the zone, longitude and latitude in minutes, so 290 is 4 degrees 50. The
        // names sort as Lyon 0, Paris 1, Rome 2, and the tests rely on these indexes.
        add("Lyon", 60, 290, 2745, 1);
        add("Paris", 60, 140, 2932, 1);
        add("Rome", 60, 749, 2514, 1);
        sun_refresh_calls = SunRefreshCalls{};
        preview_suspended = 0;
    }
    void TearDown() override {
        // Escape closes the dialog while the list it works on is still filled.
        if (city_dialog_is_open())
            city_dialog_key(27);
        city_list_clear();
        if (had_xdg)
            setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        // With an error code the removal reports failure without throwing, so the rest of the
        // teardown still runs.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        StandardWindows::TearDown();
    }
    static void add(const char *name, int zone, int lon, int lat, int summer) {
        City c(name, zone, lon, lat, summer);
        city_list_insert_sorted(&c);
    }
    // A missing control or item reads as empty text, so the comparison in the test fails instead
    // of a null pointer being followed.
    static std::string field(int item) {
        Control *c = city_dialog_control(item);
        ControlItem *it = c ? ctl_item_by_index(c, 0) : nullptr;
        return it ? it->text : "";
    }
    // Text typed into a field reaches the dialog through the field's change callback.
    static void enter(int item, const char *text) {
        ctl_set_item_text(city_dialog_control(item), 0, text, CTL_ALWAYS);
    }
    // Calls the button's action directly, without a mouse event and without regard to whether the
    // button is enabled. The assertion leaves only this helper, not the test that called it.
    static void press(int item) {
        Control *c = city_dialog_control(item);
        ASSERT_NE(c, nullptr) << item;
        c->on_action(c);
    }
    // Looked up again at each use, because new, delete and rename change both the list and the
    // selected index.
    static City *current() { return city_list_item(city_dialog_current()); }
    static std::string names() {
        std::string out;
        for (int i = 0; i < city_list_count(); ++i)
            out += std::string(i ? "," : "") + city_list_item(i)->name;
        return out;
    }
};

TEST_F(CityDialog, FillsTheFieldsOfTheCity) {
    city_dialog_open(1);
    ASSERT_TRUE(city_dialog_is_open());
    EXPECT_EQ(preview_suspended, 1);
    // Paris has longitude 140, shown as 2 degrees and 20 minutes.
    EXPECT_EQ(field(200), "2");
    EXPECT_EQ(field(201), "20");
    // The toggles carry the signs that the fields leave out: 13000 and 19000 stand at 0 for a
    // positive longitude and latitude. 20000 stands at 1 for summer time.
    EXPECT_TRUE(toggle_is_on(13000, 0));
    EXPECT_TRUE(toggle_is_on(19000, 0));
    EXPECT_TRUE(toggle_is_on(20000, 1));

    // The hours field carries the sign for the whole zone: -330 is "-5" and "30". Between -59 and
    // -1 the hours are zero, so the sign has to be written as "-0", or -30 and 30 would look
    // alike.
    struct Case {
        int zone;
        const char *hours, *minutes;
    } cases[] = {{-330, "-5", "30"}, {60, "+1", "0"}, {-30, "-0", "30"}, {30, "+0", "30"}};
    for (const Case &c : cases) {
        current()->time_zone = (std::int16_t)c.zone;
        // The record was changed behind the dialog's back; stepping to the previous city and back
        // fills the fields from it again.
        city_dialog_key(260);
        city_dialog_key(261);
        EXPECT_EQ(field(204), c.hours) << c.zone;
        EXPECT_EQ(field(205), c.minutes) << c.zone;
    }
}

TEST_F(CityDialog, FieldEditsAndTheirRanges) {
    city_dialog_open(1);
    // An edit replaces one part of the value and keeps the other: 140 with 3 degrees is 3 * 60 +
    // 20 = 200, and -140 becomes -200. Sixty minutes are still taken (2 * 60 + 60 = 180), 61 is
    // refused with a beep, and text without a number is ignored silently. For the zone the sign
    // comes from the typed hours, so "0" turns -330 into 30 and "-0" turns 30 into -30.
    struct Case {
        int start_lon, start_zone, item;
        const char *text;
        int lon, zone;
        bool beep;
    } cases[] = {
        {140, 60, 200, "3", 200, 60, false},     {140, 60, 201, "61", 140, 60, true},
        {140, 60, 201, "60", 180, 60, false},    {140, 60, 200, "181", 140, 60, true},
        {-140, 60, 200, "3", -200, 60, false},   {140, -330, 204, "0", 140, 30, false},
        {140, 30, 204, "-0", 140, -30, false},   {140, 60, 204, "13", 140, 60, true},
        {140, -30, 205, "45", 140, -45, false},  {140, 60, 200, "abc", 140, 60, false},
    };
    for (const Case &c : cases) {
        // The record is set without filling the fields again, so the part that an edit keeps has
        // to come from the record and not from the text of the other field.
        current()->longitude = (std::int16_t)c.start_lon;
        current()->time_zone = (std::int16_t)c.start_zone;
        // The counter runs on over the whole process, so only its growth counts.
        long beeps = plat_beep_count();
        enter(c.item, c.text);
        EXPECT_EQ(current()->longitude, c.lon) << c.item << " " << c.text;
        EXPECT_EQ(current()->time_zone, c.zone) << c.item << " " << c.text;
        EXPECT_EQ(plat_beep_count() - beeps, c.beep ? 1 : 0) << c.item << " " << c.text;
    }
    EXPECT_TRUE(city_dialog_modified());

    current()->longitude = 140;
    // The toggle changes the sign only; the 140 minutes stay as they are.
    toggle_set(13000, 1, 1, 1);
    EXPECT_EQ(current()->longitude, -140);
    toggle_set(13000, 0, 1, 1);
    EXPECT_EQ(current()->longitude, 140);
    toggle_set(19000, 1, 1, 1);
    EXPECT_EQ(current()->latitude, -2932);
    toggle_set(20000, 0, 1, 1);
    EXPECT_EQ(current()->summer_time, 0);
}

TEST_F(CityDialog, NewDeleteAndTheLastCity) {
    city_dialog_open(0);
    press(21);
    EXPECT_EQ(city_list_count(), 2);
    // With two cities left delete is still allowed. After the next one a single city remains and
    // the button goes grey.
    EXPECT_EQ(ctl_is_enabled(city_dialog_control(21)), 1);
    press(21);
    EXPECT_EQ(city_list_count(), 1);
    EXPECT_EQ(ctl_is_enabled(city_dialog_control(21)), 0);
    // The key is queued before the press, because the error window has to find it waiting in order
    // to close.
    queue_key(SDLK_RETURN); // closes the error window
    // The button is disabled by now, but press calls its action anyway and so reaches the action's
    // own check for the last city.
    press(21);
    EXPECT_EQ(city_list_count(), 1);
    EXPECT_STREQ(msg_buffer, msg_text_error(40));

    press(20);
    EXPECT_EQ(city_list_count(), 2);
    EXPECT_STREQ(current()->name, msg_text(489));
    EXPECT_EQ(current()->longitude, 0);
    press(20);
    // The default name is already taken by the first new city, so the second is numbered.
    EXPECT_EQ(std::string(current()->name), std::string(msg_text(489)) + "#2");
}

TEST_F(CityDialog, NewWithAFullList) {
    // Starts from the cities already there, so that the list ends exactly at its limit.
    for (int i = city_list_count(); i < city_list_max; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "T%03d", i);
        add(name, 0, 0, 0, 0);
    }
    city_dialog_open(0);
    long beeps = plat_beep_count();
    press(20);
    // A full list gives one beep and no new city.
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(city_list_count(), city_list_max);
}

TEST_F(CityDialog, Rename) {
    city_dialog_open(1); // Paris
    Control *list = city_dialog_control(10);
    ASSERT_NE(list, nullptr);
    // A double click on the list opens the rename prompt with the current name in its field.
    list->on_double_click(list);
    ASSERT_TRUE(dlg_is_open());
    ASSERT_NE(dlg_field(), nullptr);
    EXPECT_EQ(field_text(), "Paris");
    // A forbidden character: error 137, the prompt stays.
    ctl_set_item_text(dlg_field(), 0, "Pa?ris", CTL_NEVER);
    // This Return is for the error window, not for the prompt, which has to stay open with the
    // list unchanged.
    queue_key(SDLK_RETURN);
    dlg_button(1)->on_up(dlg_button(1));
    EXPECT_TRUE(dlg_is_open());
    EXPECT_EQ(names(), "Lyon,Paris,Rome");
    // A name that differs from Lyon only by case is numbered, Lyon stays.
    ctl_set_item_text(dlg_field(), 0, "lyon", CTL_NEVER);
    dlg_button(1)->on_up(dlg_button(1));
    EXPECT_FALSE(dlg_is_open());
    // The new name sorts behind Lyon and so takes the old place of Paris at index 1. The longitude
    // 140 below shows that it is still the same city.
    EXPECT_EQ(names(), "Lyon,lyon#2,Rome");
    EXPECT_STREQ(current()->name, "lyon#2");
    EXPECT_EQ(current()->longitude, 140);

    // The first 23 characters, never a part of one.
    city_dialog_control(10)->on_double_click(city_dialog_control(10));
    // Five two-byte letters make 25 characters in 30 bytes. The cut after 23 characters keeps
    // three of them: 20 + 3 * 2 = 26 bytes, so a limit counted in bytes would give a different
    // name.
    std::string long_name = "Saint-Germain-en-Lay";  // 20 characters
    for (int i = 0; i < 5; ++i)
        long_name += "\xc3\xa9";
    ctl_set_item_text(dlg_field(), 0, long_name.c_str(), CTL_NEVER);
    dlg_button(1)->on_up(dlg_button(1));
    EXPECT_EQ(std::string(current()->name), long_name.substr(0, 26)); // 23 characters, 26 bytes
}

TEST_F(CityDialog, KeysWrapAround) {
    city_dialog_open(0);
    // Key 260 steps back and 261 forward; with three cities, going back from 0 lands on 2, and
    // forward from 2 on 0.
    city_dialog_key(260);
    EXPECT_EQ(city_dialog_current(), 2);
    city_dialog_key(261);
    EXPECT_EQ(city_dialog_current(), 0);
    city_dialog_key(261);
    EXPECT_EQ(city_dialog_current(), 1);
    EXPECT_EQ(field(200), "2");
}

TEST_F(CityDialog, EscapePutsTheListBack) {
    // Put in before the dialog opens, so Escape has to restore the list as it was in memory.
    // Reading the file again would lose this city.
    City picked("Picked place", 0, 10, 10, 0); // a city that was never in a file
    city_list_insert_sorted(&picked);
    city_dialog_open(0);
    press(20);
    // The new city is the selected one, so this edit goes to it and Lyon keeps 290.
    enter(200, "7");
    city_dialog_key(27);
    EXPECT_FALSE(city_dialog_is_open());
    EXPECT_EQ(names(), "Lyon,Paris,Picked place,Rome");
    EXPECT_EQ(city_list_item(0)->longitude, 290);
    EXPECT_EQ(sun_refresh_calls.count, 1);
    // Flag 0 goes with a cancelled dialog; after Enter the flag is 1 and the call carries the
    // place of the selected city.
    EXPECT_EQ(sun_refresh_calls.flag, 0);
    EXPECT_EQ(preview_suspended, 0);
    EXPECT_EQ(preview_key_callback(), &preview_key_default) << "the preview's own keys again";
}

TEST_F(CityDialog, EnterSavesIntoTheUserDataFolder) {
    city_dialog_open(2);
    city_dialog_key(13);
    EXPECT_FALSE(city_dialog_is_open());
    std::ifstream in(city_list_user_path(sun_cities_file_name()));
    std::stringstream s;
    s << in.rdbuf();
    // The file has latitude before longitude and the zone after them, while the City constructor
    // takes zone, longitude, latitude.
    EXPECT_EQ(s.str(), "\"Lyon\" 2745 290 60 1\n\"Paris\" 2932 140 60 1\n\"Rome\" 2514 749 60 1\n");
    EXPECT_EQ(sun_refresh_calls.flag, 1);
    EXPECT_EQ(sun_refresh_calls.longitude, 749);
    EXPECT_EQ(sun_refresh_calls.latitude, 2514);
}

TEST_F(CityDialog, CloseBoxAsksWhenChanged) {
    struct Case {
        int answer_button; // 1 Yes, 0 No
        // No has to come first: it puts Lyon back to 290, which the second round starts from,
        // while Yes leaves the changed value in the list.
        bool saved;
    } cases[] = {{0, false}, {1, true}};
    for (const Case &c : cases) {
        // Removes what an earlier round may have saved, so that the file's presence tells about
        // this round alone.
        std::filesystem::remove(city_list_user_path(sun_cities_file_name()));
        city_dialog_open(0);
        enter(200, "9");
        city_dialog_close();
        ASSERT_TRUE(dlg_is_open());
        dlg_button(c.answer_button)->on_up(dlg_button(c.answer_button));
        EXPECT_FALSE(city_dialog_is_open());
        EXPECT_EQ(std::filesystem::exists(city_list_user_path(sun_cities_file_name())), c.saved);
        // Typing 9 degrees keeps the 50 minutes of 290 (4 * 60 + 50), so a saved edit gives 590.
        EXPECT_EQ(city_list_item(0)->longitude, c.saved ? 9 * 60 + 50 : 290);
    }
    // Unchanged: no question.
    city_dialog_open(0);
    city_dialog_close();
    EXPECT_FALSE(dlg_is_open());
    EXPECT_FALSE(city_dialog_is_open());
}

TEST_F(CityDialog, AFailedSaveIsShown) {
    // The user data folder is a file: nothing can be written there.
    std::filesystem::create_directories(root / "data");
    // A plain file stands where the program's own folder would have to be, so the folder cannot be
    // made, whatever rights the user has.
    std::ofstream(root / "data" / "tessarine") << "in the way";
    city_dialog_open(0);
    // Closes the message about the failed save, which appears while Enter is being handled.
    queue_key(SDLK_RETURN);
    city_dialog_key(13);
    EXPECT_FALSE(city_dialog_is_open());
    EXPECT_NE(std::string(msg_buffer).find("cities"), std::string::npos) << msg_buffer;
    // The failure does not keep the dialog open and takes no city from the list.
    EXPECT_EQ(city_list_count(), 3);
}

} // namespace

namespace {

TEST_F(CityDialog, DrawsItsWindow) {
    city_dialog_open(1);
    // Lets the waiting events and painting finish; the pixels are read from the screen afterwards.
    drain();
    // A point of the window's background, between the list's slider and the fields.
    WindowRecord *record = itf_window_handle(city_dialog_window);
    ASSERT_NE(record, nullptr);
    PlatPoint p = screen_of(record, 184, 300);
    std::uint32_t px = 0;
    plat_read_composite({p.x, p.y, 1, 1}, &px);
    // The mask drops the top byte, so only the three colour channels are compared.
    EXPECT_EQ(px & 0xFFFFFF, colour_of("grey"));
    // The list is painted with its style's background.
    EXPECT_EQ(item_pixel(city_dialog_window, 10, 1, 4), colour_of("white"));
}

} // namespace
