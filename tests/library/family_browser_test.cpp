// The family browser on a temporary library: new families' names, deleting only an empty family,
// renames (another family's name, only the letter case), scrolling many families with the slider
// and the arrows, choosing a row, and a library item dragged from the library browser onto a row.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/dlg_text_input.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "platform/clock.h"
#include "tests/library/browser_fixture.h"

namespace {

using browsertest::BrowserTest;
namespace fs = std::filesystem;

// Tests the family browser and the library browser together on real folders. A test first creates
// its families with family(), because open_both() then opens both windows on what is there. It
// acts by calling the browser's functions or by injecting pointer input, and turns() lets the
// program work through the results. The checks compare the family table (families()), the text in
// the list control (rows()) and the folders under root, which must agree after a change.
class FamilyBrowserTest : public BrowserTest {
  protected:
    // The library browser comes first, on the family given, then the family browser. The return
    // type has to be void because ASSERT_TRUE returns from the function when it fails.
    void open_both(const std::string &current) {
        open_on(current);
        family_browser_show();
        ASSERT_TRUE(family_browser_is_open());
        turns();
    }
    static std::vector<std::string> families() {
        std::vector<std::string> out;
        for (int i = 0; i < family_count(); ++i)
            out.push_back(family_name(i, 1));
        return out;
    }
    // Asks the list for as many items as the table has families, so place i means the same family
    // in rows() and families() and the two can be compared directly.
    static std::vector<std::string> rows() {
        std::vector<std::string> out;
        Control *list = family_browser_control(family_item_list);
        for (int i = 0; i < family_count(); ++i)
            out.push_back(ctl_item_by_index(list, i)->text);
        return out;
    }
    // Steps 20 right and 5 down from the item's corner, so the point lies inside the row and not
    // on its edge.
    static PlatPoint row_point(int row) {
        Control *list = family_browser_control(family_item_list);
        int x = 0, y = 0;
        ctl_item_position(list, row, &x, &y);
        return screen_of(list->window, x + 20, y + 5);
    }
};

TEST_F(FamilyBrowserTest, ANewFamilyTakesTheFirstFreeNumberedName) {
    // The base name is read from the message table, so the test follows that text. With the plain
    // name and "1" both taken, the next free name is the one with "2".
    std::string base = msg_text(90);
    family("Stone", 1);
    family(base, 0);
    family(base + " 1", 0);
    open_both("Stone");
    family_new();
    EXPECT_EQ(std::string(shaderlib_current_family_name()), base + " 2");
    EXPECT_TRUE(fs::is_directory(root + "/" + base + " 2"));
    EXPECT_EQ(rows(), families()) << "the list shows the table";
    EXPECT_EQ(ctl_get_selected_index(family_browser_control(family_item_list)), family_current());
}

TEST_F(FamilyBrowserTest, OnlyAnEmptyFamilyIsDeleted) {
    family("Brick", 2);
    family("Empty", 0);
    family("Stone", 1);
    open_both("Brick");
    std::vector<std::string> before = families();
    // Cleared first, so that the text checked below can only come from the refused delete.
    status_line_reset();
    family_delete();
    EXPECT_EQ(families(), before);
    EXPECT_EQ(std::string(status_line().text), msg_text_b2(16));
    EXPECT_TRUE(fs::exists(root + "/Brick/item0.TXT"));

    family_show(family_index_by_name("Empty"));
    int at = family_current();
    family_delete();
    EXPECT_EQ(family_index_by_name("Empty"), -1);
    EXPECT_FALSE(fs::exists(root + "/Empty"));
    EXPECT_EQ(family_count(), 2);
    // Two families remain, at 0 and 1. If "Empty" was at 1, the next family moves up into 1 and is
    // current; had it been last, at 2, the choice falls back to 1.
    EXPECT_EQ(family_current(), std::min(at, 1)) << "the row of the same place";
    EXPECT_EQ(rows(), families());
}

TEST_F(FamilyBrowserTest, RenamesRefuseAnotherFamilysNameAndFollowACaseChange) {
    family("Brick", 2);
    family("Stone", 1);
    open_both("Brick");
    int place = family_current();
    // Another family's name in other letters: error 157, nothing changes.
    family_rename_done("STONE");
    EXPECT_NE(log_text().find("A family named STONE exists already."), std::string::npos) << log_text();
    EXPECT_EQ(std::string(shaderlib_current_family_name()), "Brick");
    EXPECT_TRUE(fs::is_directory(root + "/Brick"));

    // Only the case: the family keeps its place and its folder follows.
    family_rename_done("BRICK");
    EXPECT_EQ(family_current(), place);
    EXPECT_EQ(std::string(family_name(place, 1)), "BRICK");
    EXPECT_TRUE(fs::is_directory(root + "/BRICK"));
    // Holds only where file names are case-sensitive; elsewhere "Brick" would find the folder
    // "BRICK".
    EXPECT_FALSE(fs::exists(root + "/Brick"));
    EXPECT_EQ(rows()[place], "BRICK");
    EXPECT_EQ(browser_state.count, 2) << "the browser shows the family";

    // Through the dialog: a new name.
    family_rename();
    ASSERT_TRUE(dlg_is_open());
    EXPECT_EQ(browser_open, 0) << "cleared while the text is typed";
    ctl_set_item_text(dlg_field(), 0, "Clay", CTL_NEVER);
    // Calls the button's release handler directly, without a pointer. The results are checked only
    // after turns() has run.
    dlg_button(1)->on_up(dlg_button(1));
    turns();
    EXPECT_EQ(browser_open, 1);
    EXPECT_EQ(std::string(shaderlib_current_family_name()), "Clay");
    EXPECT_TRUE(fs::exists(root + "/Clay/item1.TXT"));
}

TEST_F(FamilyBrowserTest, TheSliderAndArrowsScrollManyFamilies) {
    // Gives "F10" to "F39", all with two digits, so order by text and order by number agree. With
    // "Stone" there are 31 families.
    for (int i = 0; i < 30; ++i)
        family("F" + std::to_string(10 + i), 0);
    family("Stone", 1);
    open_both("Stone");
    int visible = family_browser_visible_rows();
    ASSERT_GE(visible, 10);
    // Ten visible rows: the list's height cut to them.
    Control *list = family_browser_control(family_item_list);
    int n = family_count();
    Control *slider = family_browser_control(family_item_slider);
    ASSERT_TRUE(ctl_is_enabled(slider));
    // The slider's value runs upward: 1 is the top of the list and 0 the bottom. With 31 families
    // and 10 visible rows, the bottom means first row 21.
    ctl_set_y(slider, 0, 1, 1, CTL_NEVER);
    family_list_scrolled();
    EXPECT_EQ(family_browser_first_row(), 0) << "the top";
    ctl_set_y(slider, 0, 1, 0, CTL_NEVER);
    family_list_scrolled();
    EXPECT_EQ(family_browser_first_row(), n - visible) << "the bottom";
    // The arrows step once per 125 ms.
    plat_clock_advance(1000);
    // Both calls happen at the same clock time, so only the first one scrolls.
    family_scroll_up();
    family_scroll_up();
    EXPECT_EQ(family_browser_first_row(), n - visible - 1);
    plat_clock_advance(130);
    family_scroll_up();
    EXPECT_EQ(family_browser_first_row(), n - visible - 2);
    // From two rows above the end, two steps down reach the last position and the third must
    // change nothing. With 31 families and 10 visible rows: 19, 20, 21, 21.
    plat_clock_advance(130);
    family_scroll_down();
    plat_clock_advance(130);
    family_scroll_down();
    plat_clock_advance(130);
    family_scroll_down();
    EXPECT_EQ(family_browser_first_row(), n - visible) << "not past the last";
    (void)list;
}

TEST_F(FamilyBrowserTest, AClickOnARowShowsThatFamily) {
    family("Brick", 2, "brick");
    family("Stone", 3, "stone");
    open_both("Brick");
    win_activate(family_browser_window());
    turns();
    click(row_point(family_index_by_name("Stone")));
    EXPECT_EQ(std::string(shaderlib_current_family_name()), "Stone");
    // The families differ in size, so a count of 3 shows that the cells were reloaded as well as
    // the name.
    EXPECT_EQ(browser_state.count, 3);
}

TEST_F(FamilyBrowserTest, AnItemDroppedOnAnotherFamilysRowMovesThere) {
    family("Brick", 3, "brick");
    family("Stone", 1, "stone");
    open_both("Brick");
    int stone = family_index_by_name("Stone");
    drag(cell_picture(1), row_point(family_index_by_name("Brick")));
    EXPECT_EQ(order(), (std::vector<std::string>{"brick0.SDR", "brick1.SDR", "brick2.SDR"}))
        << "a drop on the current family's row does nothing";
    // Cell 1 still holds "brick1", since the drop before left the order alone.
    drag(cell_picture(1), row_point(stone));
    EXPECT_EQ(std::string(shaderlib_current_family_name()), "Brick");
    EXPECT_EQ(order(), (std::vector<std::string>{"brick0.SDR", "brick2.SDR"}));
    EXPECT_EQ(browser_state.count, 2) << "the browser shows the current family without it";
    EXPECT_TRUE(fs::exists(root + "/Stone/brick1.SDR"));
    EXPECT_FALSE(fs::exists(root + "/Brick/brick1.SDR"));
    // "Stone" is not on show, so its order is read from disk; the moved item goes to the end.
    EXPECT_EQ(order_on_disk("Stone"), (std::vector<std::string>{"stone0.SDR", "brick1.SDR"}));
}

} // namespace

namespace {

// A reload of the interface (a language change) closes both windows and opens them again.
TEST_F(FamilyBrowserTest, AReloadReopensBothBrowsersOnTheSameFamily) {
    family("Brick", 2, "brick");
    family("Stone", 3, "stone");
    open_both("Stone");
    WindowRecord *before = browser_state.window;
    ASSERT_NE(before, nullptr);
    itf_windows_close_all();
    // The test does not reopen anything itself; both windows have to come back during these turns.
    turns();
    ASSERT_TRUE(browser_is_up());
    ASSERT_TRUE(family_browser_is_open());
    EXPECT_EQ(std::string(shaderlib_current_family_name()), "Stone");
    EXPECT_EQ(browser_state.count, 3);
    EXPECT_STREQ(ctl_item_by_index(browser_state.labels[0], 0)->text, "stone0");
    EXPECT_TRUE(ctl_is_pressed(browser_state.toggle)) << "the toggle shows the family browser open";
    EXPECT_EQ(browser_open, 1);
}

} // namespace

namespace {

// The library browser's "Families" toggle opens the family browser and closes it again; the close
// box of the family browser brings the toggle back up.
TEST_F(FamilyBrowserTest, TheTogglePressedOpensAndReleasedClosesTheFamilyBrowser) {
    family("Brick", 2, "brick");
    open_on("Brick");
    click(control_middle(browser_state.toggle));
    EXPECT_TRUE(family_browser_is_open());
    EXPECT_TRUE(ctl_is_pressed(browser_state.toggle));
    // The family browser was opened last, so the library browser is made active again before its
    // toggle is clicked.
    browser_activate();
    turns();
    click(control_middle(browser_state.toggle));
    EXPECT_FALSE(family_browser_is_open());
    EXPECT_FALSE(ctl_is_pressed(browser_state.toggle));
    // Closing the library browser with notice closes the family browser too.
    click(control_middle(browser_state.toggle));
    ASSERT_TRUE(family_browser_is_open());
    browser_close_and_notify();
    EXPECT_FALSE(family_browser_is_open());
    EXPECT_EQ(browser_open, 0);
}

} // namespace

namespace {

// Steps to run while the popup is up, one per timer tick. They are globals because the timer
// callback is a plain function and cannot capture.
std::vector<std::function<void()>> popup_script;
std::size_t popup_step;
// Runs the next step and starts the timer again only while steps remain, so a script of two steps
// takes two ticks.
void popup_tick() {
    if (popup_step < popup_script.size())
        popup_script[popup_step++]();
    if (popup_step < popup_script.size())
        timer_start(callback_plain(popup_tick), 0, 1);
}

// The family button's popup lists the families; the row the button is released on is shown.
TEST_F(FamilyBrowserTest, TheFamilyButtonsPopupShowsTheChosenFamily) {
    family("Brick", 2, "brick");
    family("Clay", 1, "clay");
    family("Stone", 3, "stone");
    open_on("Brick");
    int stone = family_index_by_name("Stone");
    popup_script = {[stone] {
                        for (WindowRecord &r : win_table)
                            if (r.kind != WIN_KIND_FREE && r.id == popup_window_id) {
                                Control *list = nullptr;
                                // There is no break, so the last live control found in the popup's
                                // window is taken as its list.
                                for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
                                    if (c->window == &r)
                                        list = c;
                                int row = list->first_item->h;
                                // Aims at the middle of the row: with rows 16 high and "Stone" at
                                // 2, that is 2 * 16 + 8 = 40 below the list's top.
                                PlatPoint p = plat_client_to_screen(
                                    r.handle, {list->x + 5, list->y + stone * row + row / 2});
                                plat_inject_pointer(p.x, p.y);
                            }
                    },
                    [] { plat_inject_button(false); }};
    popup_step = 0;
    // Started before the press, because the button is let go only by the script's second step.
    timer_start(callback_plain(popup_tick), 0, 1);
    PlatPoint p = control_middle(browser_state.family);
    plat_inject_pointer(p.x, p.y);
    plat_inject_button(true);
    turns();
    EXPECT_EQ(std::string(shaderlib_current_family_name()), "Stone");
    EXPECT_EQ(browser_state.count, 3);
    EXPECT_STREQ(ctl_item_by_index(browser_state.family, 0)->text, "Stone") << "the button names the family";
}

} // namespace
