// Tests of the interface windows: resolving and sizing, drawing read back from the composite,
// opening twice, the close-all cycle, frame edits and the saved window states.
#include <string>
#include <vector>

#include "app/itf_window.h"
#include "app/prefs.h"
#include "core/memory.h"
#include "tests/app/itf_fixture.h"

using namespace itf_test;

namespace {

// The tests load the descriptions of runtime.itf, change or open windows by number, and compare
// what comes back from the records, the saved states or the shown pixels. The fixture puts the
// saved states and the two globals below back before each load, so a test starts from the file's
// own values. The globals carry results out of plain function callbacks: count_draw counts draws,
// while close_for_reload and reopen write the order of their calls into cycle_log.
std::vector<std::string> cycle_log;
int draw_calls = 0;

// Passes the record on to the standard callback, so a window opened with it still paints itself.
// The counter shows only draws that go through the callback, not the drawing done by the open.
void count_draw(WindowRecord *record) {
    ++draw_calls;
    itf_window_draw_callback(record);
}

class ItfWindowTest : public ItfTest {
  protected:
    void SetUp() override {
        ItfTest::SetUp();
        // The saved states go before the load, because a load applies them to the descriptions. A
        // state left by an earlier test would change positions and sizes here.
        itf_window_states_clear();
        itf_window_states_reset_applied();
        prefs_window_states_forget();
        ASSERT_EQ(load("runtime.itf"), 1);
        draw_calls = 0;
        cycle_log.clear();
    }
    void TearDown() override {
        // The list also holds windows that are described but not open, so only live ones are
        // closed. The loop reads w->next after the close, which means closing must leave the
        // record in the list.
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            if (w->live)
                itf_window_close(w->number);
        ItfTest::TearDown();
    }
    static int open(int n) {
        return itf_window_open(n, count_draw, nullptr, nullptr, nullptr, nullptr, itf_window_moved_callback,
                               nullptr);
    }
    // The colour of client pixel (x, y) of window n as shown on the screen.
    static std::uint32_t pixel(int n, int x, int y) {
        // Window n must be open, since its handle is used unchecked.
        WindowRecord *r = itf_window_handle(n);
        PlatPoint s = plat_client_to_screen(r->handle, {x, y});
        // Presenting first brings pending drawing into the composite that is read back.
        plat_present_now();
        std::uint32_t out = 0;
        EXPECT_TRUE(plat_read_composite(PlatRect{s.x, s.y, 1, 1}, &out));
        // The top byte is dropped, so callers compare with plain red, green, blue values such as
        // 0xFF0000 for red.
        return out & 0xFFFFFF;
    }
};

TEST(ItfResolve, PositionsAndSizesFollowTheEdgeRules) {
    // -1 centres: (400 - 100) / 2 = 150. An extent larger than its parent gives a negative start:
    // (400 - 500) / 2 = -50. -2 aligns to the far edge: 400 - 100 = 300. Other values pass
    // through.
    EXPECT_EQ(itf_resolve_position(-1, 100, 400), 150);
    EXPECT_EQ(itf_resolve_position(-1, 101, 400), 149); // toward zero
    EXPECT_EQ(itf_resolve_position(-1, 500, 400), -50);
    EXPECT_EQ(itf_resolve_position(-2, 100, 400), 300);
    EXPECT_EQ(itf_resolve_position(7, 100, 400), 7);
    // -3 means one less than the parent, 400 - 1. The codes -1 and -2 come back unchanged, so the
    // caller has to resolve them.
    EXPECT_EQ(itf_resolve_size(-3, 400), 399);
    EXPECT_EQ(itf_resolve_size(-1, 400), -1);
    EXPECT_EQ(itf_resolve_size(-2, 400), -2);
    EXPECT_EQ(itf_resolve_size(30, 400), 30);
}

TEST_F(ItfWindowTest, ItemsResolveAgainstTheWindowAndTheirLook) {
    ItfWidgetLook *l100 = itf_widget_get(itf_widget_find("look100"));
    ItfWidgetLook *l60 = itf_widget_get(itf_widget_find("look60"));
    ASSERT_TRUE(l100 && l60);
    l100->width = 100;
    l60->width = 60;
    struct Case {
        // stored_w is what the record must still hold after the query. Item 4 reads as 399 but
        // keeps -3, and item 5 reads as 400 but keeps -1, so these codes are resolved on each call
        // and not written back.
        int id, x, w, stored_w;
    } cases[] = {{1, 150, 100, 100}, {2, 300, 100, 100}, {3, 290, 100, 100}, {4, 0, 399, -3},
                 {5, 0, 400, -1},    {6, 0, 60, 60},     {7, 0, -2, -2}};
    for (const Case &c : cases) {
        // No expected value is -99, so an output that was not written fails the comparison.
        int x = -99, y = -99, w = -99, h = -99;
        ASSERT_EQ(itf_item_position(1, c.id, &x, &y), 1) << c.id;
        ASSERT_EQ(itf_item_size(1, c.id, &w, &h), 1) << c.id;
        EXPECT_EQ(x, c.x) << "item " << c.id;
        EXPECT_EQ(w, c.w) << "item " << c.id;
        EXPECT_EQ(itf_item_find(itf_window_find(1), c.id)->w, c.stored_w) << "item " << c.id;
    }
    int v = 0;
    EXPECT_EQ(itf_item_size(1, 99, &v, &v), 0);
    EXPECT_EQ(itf_item_size(77, 1, &v, &v), 0);
}

TEST_F(ItfWindowTest, SizeComesFromThePicturesOrDefaultsTo100) {
    std::uint32_t *a = static_cast<std::uint32_t *>(mem_alloc(200 * 100 * 4));
    std::uint32_t *b = static_cast<std::uint32_t *>(mem_alloc(100 * 50 * 4));
    std::fill(a, a + 200 * 100, 0x00FF00u);
    std::fill(b, b + 100 * 50, 0x0000FFu);
    simage_define("big", a, 200, 100, -1, -1, 1);
    simage_define("small", b, 100, 50, -1, -1, 1);
    ASSERT_EQ(itf_window_add_picture(4, "big", 0), 1);
    ASSERT_EQ(itf_window_add_picture(4, "small", 0), 1);
    // Moving the small picture makes the window grow to hold both: max(200, 150 + 100) = 250 wide
    // and max(100, 80 + 50) = 130 high. Pixel (240, 120) lies in the small picture only.
    itf_window_find(4)->pictures[1].x = 150;
    itf_window_find(4)->pictures[1].y = 80;
    ASSERT_EQ(open(4), 1);
    int w = 0, h = 0;
    win_get_size(itf_window_handle(4), &w, &h);
    EXPECT_EQ(w, 250);
    EXPECT_EQ(h, 130);
    EXPECT_EQ(pixel(4, 10, 10), 0x00FF00u) << "picture drawn on open";
    EXPECT_EQ(pixel(4, 240, 120), 0x0000FFu);

    // Adding a picture that cannot be found still succeeds. It gives no size, so the window falls
    // back to 100 by 100.
    ASSERT_EQ(itf_window_add_picture(5, "nowhere.tga", 0), 1);
    ASSERT_EQ(open(5), 1);
    win_get_size(itf_window_handle(5), &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
}

TEST_F(ItfWindowTest, OpeningShowsBackgroundTextAndFrameRings) {
    int message = 2;
    // msg_text may return null, and a std::string must not be built from null, so that test comes
    // first. A very short text might leave no red pixel to count below.
    while (message < 400 && (!msg_text(message) || std::string(msg_text(message)).size() < 6))
        ++message;
    ASSERT_EQ(itf_window_add_text(2, message, 70, 50, 40, 20, itf_style_find("label")), 1);
    ASSERT_EQ(open(2), 1);
    EXPECT_EQ(draw_calls, 0) << "the open draws itself";
    struct Case {
        int x, y;
        // The colour goes into the red byte, so 1 is read back as 0x010000. Going inward from the
        // left, x = 7, 8, 9 gives 1, 2, 3; from the right, x = 62, 61, 60 gives 6, 5, 4. The
        // corner (62, 7) belongs to neither side and keeps the background.
        std::uint32_t colour;
    } cases[] = {{7, 25, 1}, {30, 7, 1},  {30, 42, 6}, {62, 25, 6}, {8, 25, 2}, {61, 25, 5},
                 {9, 25, 3}, {60, 25, 4}, {62, 7, 0},  {30, 30, 0}, {5, 5, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(pixel(2, c.x, c.y), c.colour << 16) << c.x << "," << c.y;
    int red_inside = 0, red_outside = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 60; x < 120; ++x) {
            // The text box is 40 by 20 at (70, 50), and the scan covers ten more pixels on each
            // side to catch text that runs out. Only pure red counts, so blended glyph edges fall
            // in neither counter.
            bool inside = x >= 70 && x < 110 && y >= 50 && y < 70;
            if (pixel(2, x, y) == 0xFF0000u)
                ++(inside ? red_inside : red_outside);
        }
    EXPECT_GT(red_inside, 0) << "the static text is drawn in its style colour";
    EXPECT_EQ(red_outside, 0);
    EXPECT_EQ(open(2), 0) << "already open";
    EXPECT_EQ(draw_calls, 0);
}

TEST_F(ItfWindowTest, ATransparentBackgroundBecomesLightGrey) {
    ASSERT_EQ(open(3), 1);
    EXPECT_EQ(pixel(3, 30, 20), 0xDDDDDDu);
    // The open changes the description itself: the transparent flag is off afterwards and the
    // stored colour is the grey.
    EXPECT_FALSE(itf_window_find(3)->background.transparent);
    EXPECT_EQ(itf_window_colour(3).value, 0xDDDDDD);
    EXPECT_EQ(itf_window_colour(77).value, -1);
}

TEST_F(ItfWindowTest, RemovingAFrameOfACadreUsedTwiceRemovesTheFirst) {
    int cadre = itf_cadre_find("bev");
    ItfWindow *w = itf_window_find(6);
    ASSERT_EQ(w->frame_count, 2);
    EXPECT_EQ(itf_window_remove_frame(6, cadre), 1);
    ASSERT_EQ(w->frame_count, 1);
    // The frame left is the second one, moved down to index 0. One call removes a single frame
    // even when two use the same cadre.
    EXPECT_EQ(w->frames[0].x, 40);
    EXPECT_EQ(itf_window_remove_frame(6, cadre + 5), 0);
}

// Close-all leaves the closing to this callback, so it must close the window itself.
void close_for_reload(WindowRecord *r) {
    cycle_log.push_back("close " + std::to_string(r->id));
    itf_window_close(r->id);
}

// Hands over the same two callbacks again, so the reopened window can go through another
// close-all.
void reopen(int n) {
    cycle_log.push_back("reopen " + std::to_string(n));
    itf_window_open(n, itf_window_draw_callback, close_for_reload, nullptr, nullptr, nullptr, nullptr,
                    reopen);
}

TEST_F(ItfWindowTest, CloseAllCyclesOldestFirstAndReversesTheList) {
    for (int n : {1, 2, 3})
        ASSERT_EQ(itf_window_open(n, itf_window_draw_callback, close_for_reload, nullptr, nullptr, nullptr,
                                  nullptr, reopen),
                  1);
    itf_windows_close_all();
    // Each window is reopened before the next one is closed. Afterwards the window reopened last
    // stands first in the list.
    std::vector<std::string> expected = {"close 1", "reopen 1", "close 2", "reopen 2", "close 3", "reopen 3"};
    EXPECT_EQ(cycle_log, expected);
    std::vector<int> order;
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        if (w->live)
            order.push_back(w->number);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST_F(ItfWindowTest, SavedStatesRestoreMovedWindows) {
    // A moved window, closed and collected, reopens at its place after a fresh load.
    ASSERT_EQ(open(2), 1);
    itf_window_moved_callback(itf_window_handle(2), 222, 144);
    itf_window_close(2);
    itf_window_states_collect();
    bool found = false;
    for (const PrefsWindowState &s : prefs_window_states())
        if (s.n == 2) {
            found = true;
            // The state is kept as a digit character, hence the subtraction below. 1 stands for
            // open, 2 for moved and 3 for both, so this window was moved and is closed.
            EXPECT_EQ(s.state, '2');
            itf_window_state_set(2, s.x, s.y, 500, 400, s.state - '0');
        }
    ASSERT_TRUE(found);
    itf_window_state_set(3, 20, 30, 70, 45, 1);        // open, resizeable
    itf_window_state_set(1, 20, 30, 70, 45, 1);        // open, not resizeable
    itf_window_state_set(300, 20, 30, 70, 45, 1);      // no state kept
    itf_window_state_set(6, 30000, -30000, 80, 60, 3); // moved off-screen
    itf_window_states_reset_applied();
    // The states must be set before this load, which merges them into the descriptions read below.
    ASSERT_EQ(load("runtime.itf"), 1);
    ASSERT_EQ(open(2), 1);
    int x = 0, y = 0, w = 0, h = 0;
    win_get_position(itf_window_handle(2), &x, &y);
    PlatPoint at = plat_client_to_screen(itf_window_handle(2)->handle, {0, 0});
    EXPECT_TRUE(itf_window_has_flag(2, itf_flag_moved));
    EXPECT_EQ(itf_window_described_pos(2, &x, &y), 1);
    EXPECT_EQ(x, 222);
    EXPECT_EQ(y, 144);
    (void)at;
    itf_window_described_size(1, &w, &h);
    EXPECT_EQ(w, 400) << "not resizeable";
    itf_window_described_size(3, &w, &h);
    EXPECT_EQ(w, 70);
    // The second argument is the answer for a window without a saved state, as the 7 for windows 4
    // and 300 shows. States 1 and 3 give 1, state 2 gives 0.
    EXPECT_EQ(itf_window_was_open(3, 7), 1);
    EXPECT_EQ(itf_window_was_open(2, 7), 0);
    EXPECT_EQ(itf_window_was_open(4, 7), 7);
    EXPECT_EQ(itf_window_was_open(300, 7), 7);
    PlatScreen screen = plat_screen();
    itf_window_described_pos(6, &x, &y);
    // The saved 30000 and -30000 are pulled back to at most width - 5 and at least 5, so part of
    // the window can still be reached.
    EXPECT_LE(x, screen.width - 5) << "clamped";
    EXPECT_GE(y, 5);
    EXPECT_EQ(itf_window_was_open(6, 7), 1);
}

} // namespace

namespace {

TEST_F(ItfWindowTest, DefinedItemsUpdateOrJoinTheHead) {
    ItfWindow *w = itf_window_find(2);
    ASSERT_EQ(itf_item_define(2, 9, "look100", 1, 2, 3, 4, 5, "label", "nocadre", "nine"), 1);
    ASSERT_EQ(w->items->id, 9);
    EXPECT_EQ(w->items->widget, itf_widget_find("look100"));
    EXPECT_EQ(w->items->style, itf_style_find("label"));
    EXPECT_EQ(w->items->cadre, -1) << "undefined name";
    EXPECT_EQ(w->items->w0, 3);
    // The same id again overwrites the item in place. The text "NULL" means no widget, and a null
    // name is stored as an empty string.
    ASSERT_EQ(itf_item_define(2, 9, "NULL", 7, 2, 3, 4, 5, nullptr, "bev", nullptr), 1);
    EXPECT_EQ(w->items->widget, -1);
    EXPECT_EQ(w->items->x, 7);
    EXPECT_EQ(w->items->cadre, itf_cadre_find("bev"));
    EXPECT_STREQ(w->items->name, "");
    EXPECT_EQ(w->items->next, nullptr) << "updated, not added";
    int m = 0;
    EXPECT_EQ(itf_item_value(2, 9, &m), 1);
    // -1 stands for no value, so the next read returns 0.
    EXPECT_EQ(itf_item_set_value(2, 9, -1), 1);
    EXPECT_EQ(itf_item_value(2, 9, &m), 0);
    EXPECT_EQ(itf_item_define(77, 9, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0);
}

TEST_F(ItfWindowTest, AScreenshotOfADescribedWindowIsARealImage) {
    ASSERT_EQ(open(2), 1);
    std::string path = root + "/shot.ppm";
    ASSERT_TRUE(plat_screenshot(path));
    // An outside program, identify of ImageMagick, has to decode the file. Its error output is
    // joined to the result, so a failure shows up in the comparison.
    std::string command = "identify -format '%w %h' '" + path + "' 2>&1";
    FILE *p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[128] = {};
    std::size_t got = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    PlatScreen screen = plat_screen();
    EXPECT_EQ(std::string(out, got), std::to_string(screen.width) + " " + std::to_string(screen.height));
}

} // namespace
