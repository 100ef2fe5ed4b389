// The library browser window on a temporary library: the layout of its grid, the pictures its
// cells show (read back through the display layer), paging on the manual clock, the freeze and
// thaw, and its keys with type-ahead.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/draw.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/controls.h"
#include "core/memory.h"
#include "library/rle.h"
#include "library/shaderlib_edit.h"
#include "core/utf8.h"
#include "platform/clock.h"
#include "tests/library/browser_fixture.h"

namespace {

using browsertest::BrowserTest;
using libtest::spit;

// ---- layout ----

TEST_F(BrowserTest, TheLayoutFitsColumnsAndRowsAndSnapsTheSize) {
    // The grid item is redefined for each case because browser_layout receives only the window's
    // size and takes the origin and margins from the item. A cell is 82 by 98 pixels, so 1000 / 82
    // gives 12 columns, while a width of 100 would hold one and is raised to the least count, 4.
    struct Case {
        const char *name;
        int origin_x, origin_y, margin_r, margin_b;
        // Minus one in both asks for the default size, 6 columns by 2 rows: 10 + 6 * 82 + 10 = 512
        // wide and 8 + 2 * 98 + 34 = 238 high. In the 11-column case ten rows would make 110
        // cells, so the rows are cut to 9, yet the height still covers all 10.
        int w, h;
        int columns, rows, cells, snapped_h;
    } cases[] = {
        {"1000 wide, no margins", 0, 0, 0, 0, 1000, 98, 12, 1, 12, 98},
        {"too narrow", 0, 0, 0, 0, 100, 98, 4, 1, 4, 98},
        {"11 columns with room for 10 rows", 0, 0, 0, 0, 11 * 82, 10 * 98, 11, 9, 99, 10 * 98},
        {"the described window", 10, 34, 10, 8, -1, -1, 6, 2, 12, 8 + 2 * 98 + 34},
    };
    for (const Case &c : cases) {
        itf_item_define(browser_window_number, browser_item_grid, nullptr, c.origin_x, c.origin_y, c.margin_r,
                        c.margin_b, -1, nullptr, nullptr, "grid");
        BrowserLayout l = browser_layout(c.w, c.h);
        EXPECT_EQ(l.columns, c.columns) << c.name;
        EXPECT_EQ(l.rows, c.rows) << c.name;
        EXPECT_EQ(l.cells, c.cells) << c.name;
        EXPECT_EQ(l.height, c.snapped_h) << c.name;
        // The width is rebuilt from the column count, so 1000 snaps down to 12 * 82 = 984 and the
        // too narrow 100 grows to 4 * 82 = 328.
        EXPECT_EQ(l.width, c.margin_r + c.columns * 82 + c.origin_x) << c.name;
    }
}

// ---- drawing ----

std::vector<std::uint32_t> cell_pixels(int cell) {
    // The window must be open, since its handle is read here. The cell's picture area may be
    // larger than a preview, so half the spare space on each side is skipped to reach the prw_side
    // square in its middle.
    const LibraryBrowser &b = browser_state;
    int x = 0, y = 0;
    browser_cell_picture_place(cell, &x, &y);
    x += (b.picture_w - browser_picture_side) / 2;
    y += (b.picture_h - browser_picture_side) / 2;
    std::vector<std::uint32_t> out(prw_pixels);
    EXPECT_TRUE(plat_read_surface(b.window->handle, {x, y, prw_side, prw_side}, out.data()));
    // The top byte is cleared so that pixels compare by colour alone. Expected pictures loaded
    // from files need the same mask before they are compared with this result.
    for (std::uint32_t &p : out)
        p &= 0xFFFFFF;
    return out;
}

// Builds a preview with an explicit size: two 0xDD marker bytes, then width and height with the
// high byte first, then the run-length data. For 160 x 120 the size bytes are 00 A0 00 78. It
// allows sizes other than the prw_side square that prw_write takes in these tests.
void write_sized_prw(const std::string &path, int w, int h, std::uint32_t colour) {
    std::vector<std::uint32_t> pixels((std::size_t)w * h, colour);
    int length = 0;
    unsigned char *data = rle_encode_rgba(pixels.data(), w * h, 0, &length, prw_tolerance);
    std::string bytes = {(char)0xDD, (char)0xDD, (char)(w >> 8), (char)(w & 255), (char)(h >> 8), (char)(h & 255)};
    bytes.append((const char *)data, (std::size_t)length);
    spit(path, bytes);
}

TEST_F(BrowserTest, CellsShowThePreviewsOrTheNoPictureSquare) {
    family("Tiles", 4);
    std::string folder = root + "/Tiles";
    std::vector<std::uint32_t> stripes(prw_pixels);
    // Even lines are 0xC08020 and odd ones 0x2040C0, so a picture shifted by one line or scaled
    // would no longer match.
    for (int i = 0; i < prw_pixels; ++i)
        stripes[i] = (i / prw_side) % 2 ? 0x2040C0 : 0xC08020;
    // The preview is addressed by its shader's path. Items 0 and 3 get none, and item 0 stands
    // below for the case without a preview.
    ASSERT_EQ(prw_write((folder + "/item1.SDR").c_str(), stripes.data()), 1);
    write_sized_prw(folder + "/item2.PRW", 160, 120, 0xC00000);
    open_on("Tiles");

    int w = 0, h = 0, error = 0;
    std::uint32_t *none = nullptr;
    ASSERT_EQ(simage_read_image_file((dirs_app_folder() + "/pictures/rien.tga").c_str(), 4096, &w, &h, &none, &error),
              1);
    ASSERT_EQ(w, prw_side);
    std::vector<std::uint32_t> rien(none, none + prw_pixels);
    mem_free(none);
    for (std::uint32_t &p : rien)
        p &= 0xFFFFFF;
    EXPECT_EQ(cell_pixels(0), rien) << "no .PRW: the no-picture square";
    EXPECT_EQ(cell_pixels(1), stripes) << "an 80 x 80 preview unchanged";
    std::vector<std::uint32_t> big = cell_pixels(2);
    EXPECT_EQ(big[0], prw_background) << "above the picture";
    EXPECT_EQ(big[9 * prw_side + 40], prw_background);
    EXPECT_EQ(big[10 * prw_side + 40], 0xC00000u) << "80 x 60 from line 10";
    EXPECT_EQ(big[69 * prw_side + 40], 0xC00000u);
    EXPECT_EQ(big[70 * prw_side + 40], prw_background) << "below it";
}

TEST_F(BrowserTest, ABillboardShowsItsPictureWithTheBadgeOfItsBehaviour) {
    family("Trees", 0);
    std::string folder = root + "/Trees";
    struct Case {
        const char *file, *behaviour;
        const char *badge; // null: none
    } cases[] = {{"flat.bb", "flat", "bb_plat.tga"},
                 {"one.bb", "uniface", "bb_uniface.tga"},
                 {"many.bb", "multifaces", "bb_multiface.tga"}};
    for (const Case &c : cases)
        billboard("Trees", c.file, c.behaviour);
    open_on("Trees");
    ASSERT_EQ(browser_state.count, 3);
    for (int i = 0; i < 3; ++i) {
        // The order of the items in the family is not assumed: each one is matched to its case by
        // file name, and a file that matches no case stops the test.
        std::string file = item_file(family_current(), i);
        const Case *c = nullptr;
        for (const Case &k : cases)
            if (file == k.file)
                c = &k;
        ASSERT_NE(c, nullptr) << file;
        std::vector<std::uint32_t> px = cell_pixels(i);
        EXPECT_EQ(px[40 * prw_side + 40], 0x00A000u) << file << ": the picture centred";
        EXPECT_EQ(px[5 * prw_side + 5], (std::uint32_t)browser_state.background.value & 0xFFFFFFu) << file << ": around it";
        std::uint32_t corner = px[2 * prw_side + 77];
        if (c->badge) {
            int bw = 0, bh = 0, e = 0;
            std::uint32_t *badge = nullptr;
            ASSERT_EQ(simage_read_image_file((dirs_app_folder() + "/pictures/" + c->badge).c_str(), 64, &bw, &bh,
                                             &badge, &e),
                      1);
            EXPECT_EQ(corner, badge[2 * bw + bw - 3] & 0xFFFFFF) << file << ": its badge";
            mem_free(badge);
        } else {
            EXPECT_EQ(corner, (std::uint32_t)browser_state.background.value & 0xFFFFFFu) << file << ": no badge";
        }
    }
}

TEST_F(BrowserTest, ABillboardPictureOutsideItsFamilyFolderIsNotShown) {
    family("Trees", 0);
    billboard("Trees", "tree.bb");
    // The description names a picture beside the family's folder instead of inside it.
    std::string text = libtest::slurp(root + "/Trees/tree.bb");
    const std::string inside = "<Preview Name=\"tree.tga\"";
    // The replacement is made in the finished description, so only the picture's place differs
    // from a billboard that shows normally.
    text.replace(text.find(inside), inside.size(), "<Preview Name=\"../out.tga\"");
    spit(root + "/Trees/tree.bb", text);
    // The picture really exists and can be read, made by ImageMagick's convert program. The
    // no-picture square below is therefore due to where the file lies and not to its absence.
    ASSERT_EQ(std::system(("convert -size 40x40 xc:'#00A000' " + root + "/out.tga").c_str()), 0);
    open_on("Trees");
    ASSERT_EQ(browser_state.count, 1);
    int w = 0, h = 0, error = 0;
    std::uint32_t *none = nullptr;
    ASSERT_EQ(simage_read_image_file((dirs_app_folder() + "/pictures/rien.tga").c_str(), 4096, &w, &h, &none, &error),
              1);
    std::vector<std::uint32_t> rien(none, none + prw_pixels);
    mem_free(none);
    for (std::uint32_t &p : rien)
        p &= 0xFFFFFF;
    EXPECT_EQ(cell_pixels(0), rien);
}

// ---- paging ----

TEST_F(BrowserTest, AHeldPageButtonTurnsEveryQuarterSecondUntilTheEnd) {
    // With 60 cells a page, 250 items give pages starting at 0, 60, 120, 180 and 240, the last
    // holding 10 items.
    family("Many", 250);
    // 10 columns by 6 rows: 60 cells.
    itf_window_resize(browser_window_number, 10 + 10 * 82 + 10, 8 + 6 * 98 + 34);
    open_on("Many");
    ASSERT_EQ(browser_state.cells, 60);
    struct Case {
        const char *name;
        // Both ways of paging have to obey the same pause and the same ends, so they run through
        // one loop. The second case relies on the first having returned to item 0.
        void (*forward)();
        void (*back)();
    } cases[] = {{"the buttons", browser_page_forward, browser_page_back},
                 {"Left and Right", [] { browser_key(browser_state.window, KEY_RIGHT); },
                  [] { browser_key(browser_state.window, KEY_LEFT); }}};
    for (const Case &c : cases) {
        std::vector<int> firsts;
        std::vector<long long> times;
        // Forty calls 50 ms apart imitate a held button. At one turn per quarter second, two
        // seconds leave room for more than the four turns needed, so the surplus calls also test
        // that paging stops at the last page.
        for (int t = 0; t < 2000; t += 50) {
            plat_clock_advance(50);
            int before = browser_first_visible();
            c.forward();
            // Only calls that really turned the page are recorded. Most are swallowed by the
            // pause, and the gaps between the recorded times are what is measured against
            // browser_page_pause_ms.
            if (browser_first_visible() != before) {
                firsts.push_back(browser_first_visible());
                times.push_back(plat_clock_ms());
            }
        }
        EXPECT_EQ(firsts, (std::vector<int>{60, 120, 180, 240})) << c.name;
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], browser_page_pause_ms) << c.name;
        EXPECT_FALSE(ctl_is_enabled(browser_state.forward)) << c.name;
        EXPECT_TRUE(ctl_is_enabled(browser_state.back)) << c.name;
        for (int t = 0; t < 2000; t += 50) {
            plat_clock_advance(50);
            c.back();
        }
        EXPECT_EQ(browser_first_visible(), 0) << c.name;
        EXPECT_FALSE(ctl_is_enabled(browser_state.back)) << c.name;
    }
}

// ---- freezing ----

TEST_F(BrowserTest, FreezesNestAndOnlyTheLastThawReopens) {
    family("Stone", 3);
    struct Case {
        const char *name;
        bool open_before;
        // One step for each entry of open_after. With f f t t the first thaw only lowers the depth
        // from 2 to 1 and the window stays closed; the second brings it to 0 and reopens it.
        std::vector<char> steps; // f freeze, t thaw
        std::vector<bool> open_after;
    } cases[] = {
        {"two nested with the browser open", true, {'f', 'f', 't', 't'}, {false, false, false, true}},
        {"closed before", false, {'f', 't'}, {false, false}},
    };
    for (const Case &c : cases) {
        if (c.open_before)
            open_on("Stone");
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            if (c.steps[i] == 'f')
                browser_freeze();
            else
                browser_thaw();
            // The menus are refreshed before command 51 is looked at, because its enabled state
            // has to follow the freeze depth. It is disabled even when the browser was closed
            // before the freeze.
            menu_update_all();
            EXPECT_EQ(browser_is_up() != 0, c.open_after[i]) << c.name << " step " << i;
            EXPECT_EQ(cmd_is_enabled(51) != 0, browser_freeze_depth() == 0) << c.name << " step " << i;
        }
        // Closes the window that the first case leaves open, so that the next case really starts
        // with a closed browser.
        browser_close_and_notify();
    }
}

// ---- keys ----

TEST_F(BrowserTest, EscapeClosesAndRunsTheCloseHook) {
    family("Stone", 2);
    open_on("Stone");
    browser_set_close_hook(browsertest::count_close);
    EXPECT_EQ(browser_key(browser_state.window, KEY_ESCAPE), 1);
    EXPECT_FALSE(browser_is_up());
    EXPECT_EQ(browsertest::close_hook_calls, 1);
    EXPECT_EQ(browser_open, 0);
}

TEST_F(BrowserTest, UpAndDownWrapAndStepOncePerQuarterSecond) {
    for (const char *name : {"Alpha", "Beta", "Gamma"})
        family(name, 1, name);
    open_on("Gamma");
    int last = family_count() - 1;
    ASSERT_EQ(family_current(), last);
    // Moves the clock well past the pause, so that the first key cannot be swallowed by it.
    plat_clock_advance(1000);
    browser_key(browser_state.window, KEY_DOWN);
    EXPECT_EQ(family_current(), 0) << "after the last comes the first";
    plat_clock_advance(100);
    browser_key(browser_state.window, KEY_DOWN);
    EXPECT_EQ(family_current(), 0) << "a second press within 250 ms does nothing";
    // This makes 400 ms since the last accepted press, so the key works again. The ignored press
    // at 100 ms comes between the two.
    plat_clock_advance(300);
    browser_key(browser_state.window, KEY_UP);
    EXPECT_EQ(family_current(), last) << "before the first comes the last";
    EXPECT_STREQ(family_name(family_current(), 1), "Gamma");
    EXPECT_EQ(browser_state.count, 1) << "the browser shows the chosen family";
}

TEST_F(BrowserTest, TypedLettersWithinASecondSearchTogether) {
    for (const char *name : {"Brick", "Marble", "Metal", "Stone"})
        family(name, 1, name);
    open_on("Brick");
    // Each letter goes through the window's key handler, so the clock set before the call decides
    // whether it extends the typed text or starts a new one.
    auto type = [](char c) { browser_key(browser_state.window, c); };
    auto current = [] { return std::string(family_name(family_current(), 1)); };
    plat_clock_set(10000);
    type('s');
    EXPECT_EQ(current(), "Stone");
    plat_clock_set(12000); // two seconds later: a new search
    type('m');
    EXPECT_EQ(current(), "Marble");
    // Half a second after the m, the E joins it. A fresh search for e alone would have found
    // Marble, the first name at or after e, so Metal proves that both letters were used.
    plat_clock_set(12500);
    type('E');
    EXPECT_EQ(current(), "Metal") << "\"me\": both letters";
    EXPECT_STREQ(browser_state.typed, "me") << "lowered where it is kept";
    plat_clock_set(20000);
    type('z');
    EXPECT_EQ(current(), "Stone") << "after every name: the last family";
    // The buffer keeps whole characters and at most 31 bytes.
    plat_clock_set(30000);
    // The clock stands still, so all forty characters belong to one search. Fifteen of them take
    // 30 bytes and a sixteenth would need 32, so the text stops at 30 instead of filling byte 31
    // with half a character.
    for (int i = 0; i < 40; ++i)
        browser_key(browser_state.window, KEY_UNICODE_CHAR | 0x00E9); // é, two bytes
    EXPECT_EQ(std::strlen(browser_state.typed), 30u);
    EXPECT_TRUE(utf8_valid(browser_state.typed));
}

} // namespace
