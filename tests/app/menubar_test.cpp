// Tests of the drawn menu bar, driven by injected events through the frame procedure and checked
// on the read-back: the titles in the strip, opening and choosing by pointer and by keys, check
// marks, disabled rows, closing, timers while a popup is open, and the frame's shortcuts.
#include <SDL2/SDL.h>

#include "app/timers.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "platform/display_menu.h"
#include "tests/app/menu_fixture.h"
#include "tests/app/shell_fixture.h"

namespace {

class MenuBarTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        dirs_init();
        menu_state_reset();
        timer_table_clear();
    }
    void TearDown() override {
        plat_menubar_close();
        timer_table_clear();
        menu_state_reset();
        shell_paths_set(nullptr, nullptr);
        ShellTest::TearDown();
    }

    static void load_shipped_and_enable() {
        load_shipped_menus();
        menu_update_all();
        drain();
    }

    // The index of the menu with that title in the drawn bar, and of the row carrying a command.
    static int menu_index(const std::string &title) {
        for (int i = 0; i < plat_menubar_count(); ++i) {
            if (plat_menubar_menu(i)->title == title)
                return i;
        }
        ADD_FAILURE() << "no menu " << title;
        return 0;
    }
    static int row_of(int menu, int command) {
        const PlatMenu *m = plat_menubar_menu(menu);
        for (std::size_t i = 0; i < m->items.size(); ++i) {
            if (!m->items[i].separator && m->items[i].command == command)
                return (int)i;
        }
        ADD_FAILURE() << "no row for " << command;
        return 0;
    }
    static PlatPoint centre(PlatRect r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

    // Pixels of a screen rectangle on the composite that differ from colour.
    static int pixels_other_than(PlatRect r, std::uint32_t colour) {
        std::vector<std::uint32_t> pixels((std::size_t)r.w * r.h);
        plat_present_now();
        if (!plat_read_composite(r, pixels.data()))
            return -1;
        int n = 0;
        for (std::uint32_t p : pixels)
            n += (p & 0xFFFFFF) != colour;
        return n;
    }

    // The check column of a row of the open popup.
    static PlatRect check_column(int row) {
        PlatRect r = plat_menubar_row_rect(row);
        return {r.x + 2, r.y + 1, 16, r.h - 2};
    }

    static void release_at(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(false);
        drain();
    }
};

TEST_F(MenuBarTest, TheTitlesOfTheShippedMenusAreDrawnInTheStrip) {
    load_shipped_and_enable();
    const char *titles[] = {"File", "Edit", "Tools", "View", "Render", "Library"};
    ASSERT_EQ(plat_menubar_count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(plat_menubar_menu(i)->title, titles[i]);
        PlatRect r = plat_menubar_title_rect(i);
        EXPECT_GT(r.w, 20) << titles[i];
        EXPECT_GT(pixels_other_than(r, PLAT_MENU_STRIP_COLOUR), 20) << titles[i] << " is drawn";
    }
    PlatRect system = plat_menubar_title_rect(PLAT_MENUBAR_SYSTEM);
    EXPECT_EQ(system.x, 2);
    EXPECT_LT(system.x + system.w, plat_menubar_title_rect(0).x + 1)
        << "the system entry sits at the left end";
    // The strip ends with its darker line, across the whole screen.
    EXPECT_EQ(pixels_other_than({0, PLAT_MENU_STRIP_HEIGHT - 1, 1280, 1}, PLAT_MENU_STRIP_LINE_COLOUR), 0);
    plat_screenshot(std::string(TESSARINE_BUILD_DIR) + "/menubar_strip.tga");
}

TEST_F(MenuBarTest, DraggingFromViewOntoARowFlipsOption62AndItsCheckMarkShows) {
    load_shipped_and_enable();
    int view = menu_index("View");
    press_at(centre(plat_menubar_title_rect(view)));
    ASSERT_EQ(plat_menubar_open_menu(), view);
    PlatWindow popup = plat_menubar_popup_window();
    EXPECT_TRUE(plat_window_exists(popup));
    int row62 = row_of(view, 62), row60 = row_of(view, 60);
    int unchecked_pixels = pixels_other_than(check_column(row62), 0xF5F5F5);
    plat_inject_pointer(centre(plat_menubar_row_rect(row62)).x, centre(plat_menubar_row_rect(row62)).y);
    drain();
    EXPECT_EQ(plat_menubar_highlighted(), row62);
    plat_screenshot(std::string(TESSARINE_BUILD_DIR) + "/menubar_view_open.tga");
    release_at(centre(plat_menubar_row_rect(row62)));
    EXPECT_EQ(plat_menubar_open_menu(), PLAT_MENUBAR_NONE);
    EXPECT_FALSE(plat_window_exists(popup));
    EXPECT_EQ(shadow_maps_enabled, 1) << "the command reached the dispatcher";
    EXPECT_EQ(cmd_is_checked(62), 1);

    // Clicked open this time: press and release on the title, then the check mark shows.
    click_at(centre(plat_menubar_title_rect(view)));
    ASSERT_EQ(plat_menubar_open_menu(), view) << "a click on a title leaves it open";
    EXPECT_TRUE(plat_menubar_menu(view)->items[(std::size_t)row62].checked);
    EXPECT_GT(pixels_other_than(check_column(row62), 0xF5F5F5), unchecked_pixels + 5)
        << "a check mark is drawn";
    EXPECT_EQ(pixels_other_than(check_column(row60), 0xF5F5F5), unchecked_pixels);
    plat_screenshot(std::string(TESSARINE_BUILD_DIR) + "/menubar_view_checked.tga");
    // A click on a row chooses it as well: 62 back off.
    click_at(centre(plat_menubar_row_rect(row62)));
    EXPECT_EQ(shadow_maps_enabled, 0);
}

TEST_F(MenuBarTest, ADisabledRowPostsNothingAndEscapeCloses) {
    load_shipped_and_enable();
    menu_enable(62, 0);
    int view = menu_index("View");
    click_at(centre(plat_menubar_title_rect(view)));
    ASSERT_EQ(plat_menubar_open_menu(), view);
    EXPECT_FALSE(plat_menubar_menu(view)->items[(std::size_t)row_of(view, 62)].enabled);
    click_at(centre(plat_menubar_row_rect(row_of(view, 62))));
    EXPECT_EQ(shadow_maps_enabled, 0);
    EXPECT_EQ(plat_menubar_open_menu(), view) << "a disabled row leaves the popup open";
    PlatWindow popup = plat_menubar_popup_window();
    key(SDLK_ESCAPE);
    EXPECT_EQ(plat_menubar_open_menu(), PLAT_MENUBAR_NONE);
    EXPECT_FALSE(plat_window_exists(popup));
    // Escape went to the menu only, not to the program's windows.
    EXPECT_TRUE(call_log.keys.empty());
}

TEST_F(MenuBarTest, AltWithAMnemonicOpensThatMenuAndKeysChoose) {
    load_shipped_and_enable();
    int view = menu_index("View");
    key(SDLK_v, PLAT_MOD_ALT);
    ASSERT_EQ(plat_menubar_open_menu(), view);
    EXPECT_EQ(plat_menubar_highlighted(), 0);
    // Right switches to the next menu, Left back; Down moves over the separator.
    key(SDLK_RIGHT);
    EXPECT_EQ(plat_menubar_open_menu(), menu_index("Render"));
    key(SDLK_LEFT);
    EXPECT_EQ(plat_menubar_open_menu(), view);
    int row60 = row_of(view, 60);
    ASSERT_EQ(row60, 4) << "Zoom, Zoom out, Full view, a separator, then Ray tracing";
    for (int i = 0; i < 3; ++i)
        key(SDLK_DOWN);
    EXPECT_EQ(plat_menubar_highlighted(), row60) << "the separator is skipped";
    key(SDLK_RETURN);
    EXPECT_EQ(ray_tracing_enabled, 1);
    EXPECT_EQ(plat_menubar_open_menu(), PLAT_MENUBAR_NONE);
    // The row's own mnemonic letter chooses it ("Shadow maps").
    key(SDLK_v, PLAT_MOD_ALT);
    key(SDLK_s);
    EXPECT_EQ(shadow_maps_enabled, 1);
    key(SDLK_f, PLAT_MOD_ALT);
    EXPECT_EQ(plat_menubar_open_menu(), menu_index("File"));
    plat_screenshot(std::string(TESSARINE_BUILD_DIR) + "/menubar_file_open.tga");
}

TEST_F(MenuBarTest, MovingAlongTheStripSwitchesPopupsAndAPressOutsideCloses) {
    load_shipped_and_enable();
    click_at(centre(plat_menubar_title_rect(0)));
    ASSERT_EQ(plat_menubar_open_menu(), 0);
    PlatPoint edit = centre(plat_menubar_title_rect(1));
    plat_inject_pointer(edit.x, edit.y);
    drain();
    EXPECT_EQ(plat_menubar_open_menu(), 1);
    plat_inject_pointer(900, 700);
    plat_inject_button(true);
    drain();
    EXPECT_EQ(plat_menubar_open_menu(), PLAT_MENUBAR_NONE);
    EXPECT_EQ(mouse_button_held(), 0) << "the closing press went to the menu";
    plat_inject_button(false);
    drain();
}

TEST_F(MenuBarTest, TheSystemEntryOpensTheAboutCommand) {
    load_shipped_and_enable();
    EXPECT_STREQ(about_item_text, "About Tessarine…");
    click_at(centre(plat_menubar_title_rect(PLAT_MENUBAR_SYSTEM)));
    ASSERT_EQ(plat_menubar_open_menu(), PLAT_MENUBAR_SYSTEM);
    PlatRect row = plat_menubar_row_rect(0);
    // The choice posts system command 666 to the frame, which the frame takes on its next pump.
    plat_inject_pointer(centre(row).x, centre(row).y);
    plat_inject_button(true);
    plat_inject_button(false);
    PlatEvent e;
    bool posted = false;
    for (int i = 0; i < 100 && plat_next_event(&e); ++i)
        posted =
            posted || (e.type == PlatEventType::sys_command && e.command == 666 && e.target == PLAT_FRAME);
    EXPECT_TRUE(posted);
}

int timer_runs = 0;
void count_timer_run() { timer_runs++; }

TEST_F(MenuBarTest, APeriodicTimerKeepsFiringWhileAPopupIsOpen) {
    load_shipped_and_enable();
    timer_runs = 0;
    ASSERT_GE(timer_start(callback_plain(count_timer_run), 1, 0), 0);
    click_at(centre(plat_menubar_title_rect(menu_index("View"))));
    ASSERT_NE(plat_menubar_open_menu(), PLAT_MENUBAR_NONE);
    for (int i = 0; i < 10; ++i) {
        plat_clock_advance(100);
        plat_inject_pointer(600 + i, 100); // the menu's own input keeps coming
        pump_message();
        timer_run_due();
    }
    EXPECT_NE(plat_menubar_open_menu(), PLAT_MENUBAR_NONE);
    EXPECT_EQ(timer_runs, 10);
}

TEST_F(MenuBarTest, FrameShortcutsOfAMenuFileReachTheDispatcher) {
    load_menus(10);
    menu_enable(999, 1);
    menu_enable(32, 1);
    materials_add(1);
    key(SDLK_q, PLAT_MOD_CTRL);
    EXPECT_EQ(quit_requested, 1);
    key(SDLK_3, PLAT_MOD_ALT);
    EXPECT_EQ(current_tool, 32) << "Alt+3 is the lights tool's shortcut";
    EXPECT_EQ(current_panel_id, 0) << "without an interface description window 3 cannot open";
    EXPECT_EQ(plat_menubar_open_menu(), PLAT_MENUBAR_NONE) << "a digit stays a shortcut";
}

} // namespace
