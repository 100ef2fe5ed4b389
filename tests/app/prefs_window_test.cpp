// Tests of the preferences window on the shipped description: the proposed preview size, the
// precision buttons, the hints, Cancel, undo and OK with the save.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/about.h"
#include "app/menu.h"
#include "app/menu_rules.h"

#include "app/prefs.h"
#include "app/prefs_window.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/units.h"
#include "library/browser.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "render/render_still.h"
#include "scene/import_host.h"
#include "tests/app/standard_windows_fixture.h"

namespace {

// The settings, units and preview values are globals that outlive a test, so SetUp gives each test
// the same start: an 800 × 600 render, centimetres with precision 2, a 320 × 240 preview and an
// empty status line.
class PrefsWindowTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        // The last argument replaces a value already set, so what OK saves lands under the test's
        // root, where OkWithTheSameSizeRedrawsAndSaves reads it back.
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        kept_w = still_settings.width;
        kept_h = still_settings.height;
        // The expected preview sizes rest on this 4:3 shape: a proposed height is the width times
        // 600 / 800.
        still_settings.width = 800;
        still_settings.height = 600;
        // Deleted here and again in TearDown, so that what a test writes through prefs_object()
        // does not reach the next one.
        prefs_holder_delete();
        units_set(unit_cm);
        units_set_second(2);
        preview_reflection_depth = 2;
        preview_refraction_depth = 6;
        preview_box_width = 320;
        preview_box_height = 240;
        preview_window_open(320, 240, 1);
        status_window_open();
        status_clear();
        drain();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body early, perhaps with the panel still open, so the
        // windows are closed here and not left to the tests.
        prefs_window_close();
        preview_window_close();
        still_settings.width = kept_w;
        still_settings.height = kept_h;
        prefs_holder_delete();
        unsetenv("XDG_CONFIG_HOME");
        StandardWindows::TearDown();
    }
    static Control *slider(int item) { return item_control(19, item); }
    // Works through the control and not the setting behind it, so the panel reacts before this
    // returns: the tests read the preview size or an item's text straight afterwards, without a
    // drain.
    static void set_slider(int item, double v) {
        ctl_set_values(slider(item), v, v, CTL_WHEN_CHANGED, CTL_ALWAYS);
    }
    static void preview_size(int *w, int *h) { win_get_size(preview_window_record, w, h); }
    // Counts the pixels of pure red in the preview's client area. The size is asked for on each
    // call because the size slider changes it, and the mask drops the top byte, which is no part
    // of the colour.
    static int red_pixels() {
        int w = 0, h = 0, n = 0;
        preview_size(&w, &h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                n += (plat_get_pixel(preview_window_record->handle, x, y) & 0xFFFFFF) == 0xFF0000;
        return n;
    }
    int kept_w = 0, kept_h = 0;
};

TEST_F(PrefsWindowTest, TheSliderProposesASizeFittedToTheRenderSize) {
    prefs_window_open();
    ASSERT_TRUE(prefs_window_is_open());
    EXPECT_EQ(current_panel_id, 10);
    EXPECT_EQ(preview_suspended, 1);
    // The width runs from 128 to 640 over the slider: 128 + 512 × 0.5 = 384, and 384 × 600 / 800 =
    // 288.
    set_slider(10, 0.5);
    int w = 0, h = 0;
    preview_size(&w, &h);
    EXPECT_EQ(w, 384);
    EXPECT_EQ(h, 288);
    EXPECT_GT(red_pixels(), 0) << "384 × 288 is slow: red";
    EXPECT_EQ(status_line().text, std::string(msg_text_hint(6)));
    struct Case {
        double v;
        int w, h;
    };
    // The ends give 128 and 640. At 0.1 the plain sum is 128 + 51.2 = 179.2 but 192 is expected,
    // so the width moves in steps. This case must stay last, since the check for red after the
    // loop looks at the size it leaves.
    for (const Case &c : {Case{0.0, 128, 96}, Case{1.0, 640, 480}, Case{0.1, 192, 144}}) {
        set_slider(10, c.v);
        preview_size(&w, &h);
        EXPECT_EQ(w, c.w) << c.v;
        EXPECT_EQ(h, c.h) << c.v;
    }
    EXPECT_EQ(red_pixels(), 0) << "192 × 144 is drawn in black";
}

TEST_F(PrefsWindowTest, ThePrecisionButtonsFollowPrecisionAndUnit) {
    struct Case {
        int p, unit;
        int down, up;
    };
    // Precision 6 can only go down and 0 only up. At precision 3 the unit decides: unit 5 disables
    // both buttons, unit 1 enables both.
    for (const Case &c : {Case{6, 0, 1, 0}, Case{0, 0, 0, 1}, Case{3, 5, 0, 0}, Case{3, 1, 1, 1}}) {
        // Unit and precision are set while the panel is closed, so each case checks the button
        // states that the opening itself works out.
        units_set(c.unit);
        units_set_second(c.p);
        prefs_window_open();
        EXPECT_EQ(ctl_is_enabled(item_control(19, 56)), c.down) << c.p << " " << c.unit;
        EXPECT_EQ(ctl_is_enabled(item_control(19, 57)), c.up) << c.p << " " << c.unit;
        prefs_window_close();
    }
    units_set(unit_cm);
    units_set_second(2);
    prefs_window_open();
    // One click raises the precision from 2 to 3, and both the stored value and the text of item 7
    // must follow.
    click_control(item_control(19, 57));
    EXPECT_EQ(units_get_second(), 3);
    EXPECT_NE(item_text(19, 7).find('3'), std::string::npos) << item_text(19, 7);
}

TEST_F(PrefsWindowTest, HighCurvePrecisionShowsItsHint) {
    prefs_window_open();
    // Value 2 of the group brings up hint 0; choosing value 1 afterwards must take it away again.
    toggle_set(3000, 2, 1, 1);
    EXPECT_EQ(status_line().text, std::string(msg_text_hint(0)));
    toggle_set(3000, 1, 1, 1);
    EXPECT_NE(status_line().text, std::string(msg_text_hint(0))) << "the others clear the line";
}

std::vector<std::function<void()>> script;
std::size_t script_step;
// Runs one step per timer tick and starts the timer again only while steps remain. With two steps,
// the first tick moves the pointer and the second releases the button, so the move is handled
// before the release.
void script_tick() {
    if (script_step < script.size())
        script[script_step++]();
    if (script_step < script.size())
        timer_start(callback_plain(script_tick), 0, 1);
}

TEST_F(PrefsWindowTest, TheUnitPopupSetsTheUnitItIsReleasedOn) {
    prefs_window_open();
    Control *unit = item_control(19, 55);
    ASSERT_NE(unit, nullptr);
    // Row 3 of the popup is "inch"; the popup's window is id 103.
    script = {
        [] {
            // The popup exists only while the button is held, so its window is looked up by id
            // when the step runs. The last live control found in that window is taken as the list.
            for (WindowRecord &r : win_table)
                if (r.kind != WIN_KIND_FREE && r.id == popup_window_id) {
                    Control *list = nullptr;
                    for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
                        if (c->window == &r)
                            list = c;
                    // The first item's height serves for all rows. Rows count from 0, so 3 * row +
                    // row / 2 is the middle of row 3: with a height of 16, 56 pixels below the
                    // list's top.
                    int row = list->first_item->h;
                    PlatPoint p = plat_client_to_screen(r.handle, {list->x + 5, list->y + 3 * row + row / 2});
                    plat_inject_pointer(p.x, p.y);
                }
        },
        [] { plat_inject_button(false); }};
    script_step = 0;
    // Started before the button goes down, so that the steps arrive by timer while turns() is
    // handling the press.
    timer_start(callback_plain(script_tick), 0, 1);
    PlatPoint p = screen_of(unit->window, unit->x + unit->w / 2, unit->y + unit->h / 2);
    plat_inject_pointer(p.x, p.y);
    plat_inject_button(true);
    turns();
    // The choice has to show in three places: the unit in force, the text of the popup's item and
    // the preferences object.
    EXPECT_EQ(units_get(), unit_inch);
    EXPECT_EQ(item_text(19, 55), msg_text(624));
    EXPECT_EQ(prefs_object().unit, unit_inch);
}

TEST_F(PrefsWindowTest, TwoUndosReturnToTheStateBeforeTheFirst) {
    prefs_window_open();
    set_slider(30, 4); // reflections
    EXPECT_EQ(item_text(19, 32), "4");
    // Undo swaps the current state with the kept one: the first call brings back the depth of 2
    // from SetUp, the second undoes that undo and returns to 4.
    prefs_window_undo();
    EXPECT_EQ(item_text(19, 32), "2");
    prefs_window_undo();
    EXPECT_EQ(item_text(19, 32), "4");
}

TEST_F(PrefsWindowTest, CancelKeepsTheUnitAndTheOldPreviewSize) {
    prefs_window_open();
    // Takes the preview to 640 × 480, so the 320 × 240 found at the end can only come from Cancel
    // putting it back.
    set_slider(10, 1.0);
    units_set(unit_inch); // a unit takes effect when chosen
    // The panel is made the active window first, so that the Escape goes to it.
    win_activate(itf_window_handle(19));
    queue_key(SDLK_ESCAPE);
    drain();
    EXPECT_FALSE(prefs_window_is_open());
    EXPECT_NE(current_panel_id, 10) << "the default tool took over";
    EXPECT_EQ(units_get(), unit_inch);
    int w = 0, h = 0;
    preview_size(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(preview_suspended, 0);
}

// The library browser's freeze of the opening is given back once, whichever road ends the panel.
TEST_F(PrefsWindowTest, AnotherToolEndingThePanelGivesTheLibraryBackItsCommand) {
    // The depth is compared with its value at the start and not with zero, so a freeze held from
    // elsewhere does not disturb the test.
    int depth = browser_freeze_depth();
    prefs_window_open();
    EXPECT_EQ(browser_freeze_depth(), depth + 1);
    tool_select(30); // another tool closes the preferences
    drain();
    EXPECT_FALSE(prefs_window_is_open());
    EXPECT_EQ(browser_freeze_depth(), depth);
    // The menu rules are run again before the command is read, as its enabled state depends on the
    // freeze depth.
    menu_update_all();
    EXPECT_EQ(cmd_is_enabled(51), depth == 0 ? 1 : 0);
    // The panel has already ended here. A second release on this tool change would bring the depth
    // to one below its start.
    tool_default();
    EXPECT_EQ(browser_freeze_depth(), depth) << "released only once";
    prefs_window_open();
    win_activate(itf_window_handle(19));
    queue_key(SDLK_ESCAPE);
    drain();
    EXPECT_EQ(browser_freeze_depth(), depth) << "and once on Cancel";
}

TEST_F(PrefsWindowTest, CancelAfterALanguageChangeRestoresIt) {
    // Two catalogues: the shipped one as language 1 and a copy named "Deutch" as language 2.
    std::string folder = root + "/lang";
    std::string mes = itf_test::read_file(TESSARINE_SOURCE_DIR "/data/1.mes");
    std::string mnu = itf_test::read_file(TESSARINE_SOURCE_DIR "/data/1.mnu");
    itf_test::write_file(folder + "/1.mes", mes);
    // The first line of a catalogue holds the language's name. The copy replaces it and keeps
    // everything from the first line break on, so the two differ only in name.
    itf_test::write_file(folder + "/2.mes", "\"Deutch\"" + mes.substr(mes.find('\n')));
    itf_test::write_file(folder + "/1.mnu", mnu);
    itf_test::write_file(folder + "/2.mnu", mnu);
    shell_paths_set(folder.c_str(), nullptr);
    // Built after the folder is set, because the list comes from the catalogues found there.
    prefs_object().languages = language_list_build();
    ASSERT_EQ(prefs_object().languages.size(), 2u);
    prefs_set_language_by_number(1, 1);
    prefs_window_open();
    // Taken while language 1 is still in force; this is the state that Cancel goes back to.
    prefs_window_snapshot(4);
    prefs_set_language_by_number(2, 1); // what the language popup does; the panel is rebuilt
    EXPECT_TRUE(prefs_window_is_open());
    EXPECT_STREQ(prefs_current_language_name(), "Deutch");
    EXPECT_EQ(item_text(19, 50), "Deutch");
    // The handle is asked for after the language change, since the panel has been rebuilt by then.
    win_activate(itf_window_handle(19));
    queue_key(SDLK_ESCAPE);
    drain();
    EXPECT_FALSE(prefs_window_is_open());
    EXPECT_EQ(prefs_language_number(), 1);
    EXPECT_EQ(msg_language, 1);
    shell_paths_set(nullptr, nullptr);
}

TEST_F(PrefsWindowTest, OkWithTheSameSizeRedrawsAndSaves) {
    prefs_object().load_state = 1;
    prefs_object().language.name = "English";
    // 320 × 240 is what the slider proposes for v = (320 - 128) / 512 with an 800 × 600 render.
    prefs_window_open();
    set_slider(30, 5);
    // The record alone does not prove that the window stayed open, because a reopened one could
    // get the same record again. The count of openings settles it.
    WindowRecord *record = preview_window_record;
    long opens = preview_window_opens();
    click_control(item_control(19, 71));
    EXPECT_FALSE(prefs_window_is_open());
    EXPECT_EQ(preview_window_record, record);
    EXPECT_EQ(preview_window_opens(), opens) << "not reopened";
    EXPECT_EQ(preview_reflection_depth, 5);
    EXPECT_EQ(get_tessellation_quality(), 1024) << "512 segments read as the high index";
    // Each preference is a file of its own below the configuration folder, holding its type in
    // angle brackets and then the value.
    std::ifstream in(root + "/config/tessarine/nb_reflexions");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "<integer>5");
    EXPECT_EQ(preview_box_width, 320) << "the box is kept when the size is unchanged";
}

TEST_F(PrefsWindowTest, OkWithANewSizeMakesTheBoxSquareAndReopens) {
    prefs_object().load_state = 1;
    prefs_window_open();
    set_slider(10, 0.5);
    // Counted after the slider has moved, so the one further opening expected below is the one
    // made by OK.
    long opens = preview_window_opens();
    win_activate(itf_window_handle(19));
    queue_key(SDLK_RETURN);
    drain();
    EXPECT_FALSE(prefs_window_is_open());
    // The box takes the longer side both ways, 384 × 384, while the picture fitted into it keeps
    // the render's shape, 384 × 288.
    EXPECT_EQ(preview_box_width, 384);
    EXPECT_EQ(preview_box_height, 384);
    EXPECT_EQ(preview_window_opens(), opens + 1);
    EXPECT_EQ(preview_width, 384);
    EXPECT_EQ(preview_height, 288);
}

// The about box and the preferences panel side by side, read back and by ImageMagick.
TEST_F(PrefsWindowTest, AScreenshotShowsTheAboutBoxAndThePanel) {
    // The windows are placed before they open, because the checks below read the composed screen,
    // where one window lying over another would hide its items.
    itf_window_set_pos(18, 20, 60);
    itf_window_set_pos(19, 460, 60);
    preview_set_position(460, 420);
    preview_window_open(320, 240, 1);
    ASSERT_EQ(about_open(), 1);
    prefs_window_open();
    set_slider(10, 0.5);
    drain();
    // Counts the dark pixels in an item's rectangle on the composed screen, which shows that its
    // text was drawn. If the read fails the count stays 0 and the check fails with it.
    auto dark = [](int n, int id) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(n, id, &x, &y);
        itf_item_size(n, id, &w, &h);
        PlatPoint at = plat_client_to_screen(itf_window_handle(n)->handle, {x, y});
        std::vector<std::uint32_t> px((std::size_t)w * h);
        int count = 0;
        if (plat_read_composite({at.x, at.y, w, h}, px.data()))
            for (std::uint32_t p : px)
                count += (p & 0xFFFFFF) < 0x404040;
        return count;
    };
    EXPECT_GT(dark(18, 2), 10) << "the materials line";
    EXPECT_GT(dark(19, 1), 10) << "the preview size label";
    EXPECT_GT(dark(19, 71), 10) << "OK";
    EXPECT_EQ(plat_get_pixel(preview_window_record->handle, 10, 10) & 0xFFFFFF, 0xC9C9C9u)
        << "the proposed size outlives the paint of the new size";
    EXPECT_GT(red_pixels(), 0);
    std::string path = root + "/about_and_preferences.ppm";
    ASSERT_TRUE(plat_screenshot(path));
    // Error output is joined to the result, so if the tool fails, its message appears in the
    // failed comparison.
    std::string command = "identify -format '%w %h' '" + path + "' 2>&1";
    FILE *p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[128] = {};
    std::size_t got = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    // The screenshot covers the whole screen, so its size is compared with the screen's and not
    // with a window's.
    PlatScreen screen = plat_screen();
    EXPECT_EQ(std::string(out, got), std::to_string(screen.width) + " " + std::to_string(screen.height));
    // When the variable names a path, the picture is copied there for a look by eye, replacing an
    // earlier one.
    if (const char *keep = std::getenv("TESSARINE_KEEP_SCREENSHOT"))
        std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
    about_close();
}

} // namespace

// The sliders' pictures have magenta key-colour edges: on screen they show the window's own
// background, before and after a value change erases and redraws the slider.
TEST_F(PrefsWindowTest, SlidersShowNoKeyColourAndNoEraseBlack) {
    prefs_window_open();
    drain();
    WindowRecord *window = itf_window_handle(19);
    ASSERT_NE(window, nullptr);
    std::uint32_t background = (std::uint32_t)itf_window_colour(19).tes_color_to_int() & 0xFFFFFF;
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step == 0 ? "as opened" : "after a change");
        // Items that are missing or are no sliders are skipped in the loop, so the count is
        // checked afterwards; otherwise the test could pass without looking at a single pixel.
        int sliders = 0;
        for (int item : {10, 30, 40}) {
            Control *c = slider(item);
            if (!c || !(c->klass & CTL_CLASS_SLIDER))
                continue;
            ++sliders;
            // No magenta and no black is not enough, as the edges could have another wrong colour;
            // some pixels must also match the window's background.
            int key_pixels = 0, black = 0, shown_background = 0;
            for (int y = c->y; y < c->y + c->h; ++y)
                for (int x = c->x; x < c->x + c->w; ++x) {
                    std::uint32_t p = plat_get_pixel(window->handle, x, y) & 0xFFFFFF;
                    key_pixels += p == 0xFF00FF;
                    black += p == 0;
                    shown_background += p == background;
                }
            EXPECT_EQ(key_pixels, 0) << "item " << item;
            EXPECT_EQ(black, 0) << "item " << item;
            EXPECT_GT(shown_background, 0) << "item " << item;
        }
        EXPECT_EQ(sliders, 3);
        // Gives the second pass two redrawn sliders to look at. The drain lets the painting finish
        // before the pixels are read again.
        set_slider(30, 4);
        set_slider(40, 3);
        drain();
    }
}
