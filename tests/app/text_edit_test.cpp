// Text editing: typed characters against the length limit and the field kinds, the deleting and
// moving keys over UTF-8 text, Shift selections with the private clipboard, the paste refusals,
// moves between fields, the conditions under which keys are taken, and the caret drawn and
// blinking. Keys and characters are injected through the platform and reach the editing through
// the window's key callback and the preview's key hook, as in the program.
#include <SDL2/SDL.h>

#include "app/timers.h"
#include "core/units.h"
#include "platform/message_box.h"
#include "tests/app/item_fixture.h"

namespace {

using TextEditTest = ItemTest;

TEST_F(TextEditTest, TheLengthLimitCountsBytesWithTheTerminator) {
    struct Case {
        const char *held, *typed;
        bool accepted;
        const char *after;
    };
    const Case cases[] = {
        {"abcdefg", "x", false, "abcdefg"}, // 7 bytes and the terminator fill a limit of 8
        {"abcdef", "é", false, "abcdef"},   // two bytes would need 9
        {"abcde", "é", true, "abcdeé"},     // 7 bytes
    };
    for (const Case &k : cases) {
        Control *c = field(20, 20, {k.held}, 0, 8);
        edit_at(c, 0, (int)std::strlen(k.held));
        long beeps = plat_beep_count();
        log.calls.clear();
        type(k.typed);
        EXPECT_EQ(text_of(c, 0), k.after) << k.held;
        EXPECT_EQ(plat_beep_count() - beeps, k.accepted ? 0 : 1) << k.held;
        EXPECT_EQ(log.count("item 0 " + log.name(c)), k.accepted ? 1 : 0) << k.held;
        ctl_destroy(c);
    }
}

TEST_F(TextEditTest, BackspaceDeletesWholeCharactersOrShowsHiddenText) {
    Control *c = field(20, 20, {"abcdef"});
    edit_at(c, 0, 0);
    ctl_item_scroll_text(c, 0, 3);
    key(SDLK_BACKSPACE);
    EXPECT_EQ(text_of(c, 0), "abcdef") << "the text is kept";
    EXPECT_EQ(ctl_item_by_index(c, 0)->first_shown, 2) << "one more byte shown on the left";
    EXPECT_EQ(caret(), 0);

    ctl_set_item_text(c, 0, "aé", CTL_NEVER);
    edit_at(c, 0, 3); // after "é"
    key(SDLK_BACKSPACE);
    EXPECT_EQ(text_of(c, 0), "a") << "both bytes of the character go";
    EXPECT_EQ(caret(), 1);
}

TEST_F(TextEditTest, NumericFieldsTakeNumbersOnly) {
    struct Case {
        const char *typed, *after;
    };
    const Case cases[] = {
        {"a", ""}, {"1,5", "1.5"}, {",", "."}, {"-1-2", "-12"}, // a sign only at the start
        {"é", ""},
    };
    for (const Case &k : cases) {
        Control *c = field(20, 20, {""}, CTL_ITEM_NUMERIC);
        edit_at(c, 0, 0);
        for (const char *p = k.typed; *p;) {
            int n = (*p & 0x80) ? 2 : 1;
            type(std::string(p, (std::size_t)n));
            p += n;
        }
        EXPECT_EQ(text_of(c, 0), k.after) << k.typed;
        ctl_destroy(c);
    }
    // With the length flag the display unit's filter decides: metres take no letters.
    units_set(0);
    Control *length = field(20, 20, {""}, CTL_ITEM_NUMERIC | CTL_ITEM_LENGTH);
    edit_at(length, 0, 0);
    type("1");
    type("m");
    type(",");
    EXPECT_EQ(text_of(length, 0), "1,");
}

TEST_F(TextEditTest, TypedCharactersBecomeUtf8AndKeysNeverText) {
    Control *c = field(20, 20, {""});
    edit_at(c, 0, 0);
    type("aé€😀");
    EXPECT_EQ(text_of(c, 0), "aé€😀");
    EXPECT_EQ(caret(), 10);
    EXPECT_EQ(ctl_text_key(0xE9), 1) << "an unflagged Latin-1 code";
    EXPECT_EQ(text_of(c, 0), "aé€😀é");
    const int refused[] = {
        KEY_UNICODE_CHAR | 0xD800, KEY_UNICODE_CHAR | 0x110000, KEY_INSERT, KEY_TAB, 3, 27};
    for (int code : refused)
        EXPECT_EQ(ctl_text_key(code), 0) << code;
    EXPECT_EQ(text_of(c, 0), "aé€😀é");
}

TEST_F(TextEditTest, DeletingAndMovingKeys) {
    struct Case {
        const char *text;
        int caret, first_shown;
        int key;
        const char *after;
        int caret_after, first_after;
    };
    const Case cases[] = {
        {"abcdef", 2, 0, 11, "ab", 2, 0},                  // the rest goes
        {"ab cd", 0, 0, CTL_KEY_DELETE_WORD, " cd", 0, 0}, // the character and the letters after it
        {"abcdef", 2, 3, CTL_KEY_HOME, "abcdef", 0, 0},    // back to the start of the view
        {"aéb", 1, 0, KEY_RIGHT, "aéb", 3, 0},             // over both bytes
        {"aéb", 3, 0, KEY_LEFT, "aéb", 1, 0},
        {"aéb", 1, 0, KEY_DELETE, "ab", 1, 0},
        {"abcdef", 0, 2, KEY_LEFT, "abcdef", 0, 1}, // left of the view scrolls it
        {"abcdef", 1, 0, KEY_END, "abcdef", 6, 0},
        {"abc", 3, 0, KEY_RIGHT, "abc", 3, 0}, // never past the end
    };
    for (const Case &k : cases) {
        Control *c = field(20, 20, {k.text});
        edit_at(c, 0, 0);
        ctl_item_scroll_text(c, 0, k.first_shown);
        ctl_text_set_caret(k.caret, tes_color(0xFFFFFF), tes_color(0), tes_color(0xFFFFFF), 500);
        EXPECT_EQ(ctl_text_key(k.key), 1) << k.text << " " << k.key;
        EXPECT_EQ(text_of(c, 0), k.after) << k.text << " " << k.key;
        EXPECT_EQ(caret(), k.caret_after) << k.text << " " << k.key;
        EXPECT_EQ(ctl_item_by_index(c, 0)->first_shown, k.first_after) << k.text << " " << k.key;
        ctl_destroy(c);
    }
    // Ctrl+K types 11 through the window layer.
    Control *c = field(20, 20, {"abcdef"});
    edit_at(c, 0, 4);
    key(SDLK_k, PLAT_MOD_CTRL);
    EXPECT_EQ(text_of(c, 0), "abcd");
}

TEST_F(TextEditTest, ShiftSelectsCopyAndPasteElsewhere) {
    Control *from = field(20, 20, {"aébcd"});
    Control *to = field(20, 80, {"xy"});
    edit_at(from, 0, 0);
    for (int i = 0; i < 3; ++i)
        key(SDLK_RIGHT, PLAT_MOD_SHIFT);
    const ControlItem *item = ctl_item_by_index(from, 0);
    EXPECT_EQ(item->sel_start, 0);
    EXPECT_EQ(item->sel_end, 4);
    EXPECT_EQ(ctl_text_copy(), 1);
    EXPECT_STREQ(ctl_text_clipboard(), "aéb") << "three characters";
    key(SDLK_LEFT, PLAT_MOD_SHIFT);
    EXPECT_EQ(item->sel_end, 3) << "the selection shrinks back from its anchor";
    key(SDLK_LEFT);
    EXPECT_LT(item->sel_start, 0) << "without Shift the selection goes";

    log.calls.clear();
    edit_at(to, 0, 1);
    EXPECT_EQ(log.count("edit end 0 " + log.name(to)), 1) << "the first field heard that editing moved";
    log.calls.clear();
    EXPECT_EQ(ctl_text_paste(), 1);
    EXPECT_EQ(text_of(to, 0), "xaéby");
    EXPECT_EQ(caret(), 5) << "past the pasted text";
    EXPECT_EQ(log.count("item 0 " + log.name(to)), 1);

    // Cut deletes without the item-change callback; the clipboard keeps what was cut.
    ctl_set_edited_selection(0, 2);
    log.calls.clear();
    EXPECT_EQ(ctl_text_cut(), 1);
    EXPECT_EQ(text_of(to, 0), "éby");
    EXPECT_STREQ(ctl_text_clipboard(), "xa");
    EXPECT_EQ(caret(), 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(TextEditTest, PasteRefusals) {
    Control *text = field(20, 20, {"ab"});
    edit_at(text, 0, 0);
    ctl_set_edited_selection(0, 1);
    ASSERT_EQ(ctl_text_copy(), 1);

    Control *numeric = field(20, 80, {"12"}, CTL_ITEM_NUMERIC);
    edit_at(numeric, 0, 1);
    EXPECT_EQ(ctl_text_paste(), 0) << "a letter into a numeric field";
    EXPECT_EQ(text_of(numeric, 0), "12");

    Control *full = field(20, 140, {"1234"}, 0, 5); // 4 + 1 bytes would reach the limit
    edit_at(full, 0, 0);
    long beeps = plat_beep_count();
    EXPECT_EQ(ctl_text_paste(), 0);
    EXPECT_EQ(plat_beep_count() - beeps, 1);
    EXPECT_EQ(text_of(full, 0), "1234");

    ctl_text_clipboard_clear();
    EXPECT_EQ(ctl_text_paste(), 1) << "an empty clipboard pastes nothing and succeeds";
    EXPECT_EQ(text_of(full, 0), "1234");
}

TEST_F(TextEditTest, MovesBetweenItemsAndFields) {
    Control *first = field(20, 20, {"one", "two", "three"});
    Control *second = field(20, 120, {"four", "five"});
    ctl_set_item_editable(second, 1, 0); // "five" is only text
    struct Case {
        Control *from;
        int index;
        int key;
        Control *to;
        int to_index;
    };
    const Case cases[] = {
        {first, 0, KEY_DOWN, first, 1},       // the next item of the field
        {first, 1, 9, first, 2},              // Tab
        {first, 2, 13, second, 0},            // past the last item: the next field
        {second, 0, 9, first, 0},             // its last editable item: around to the first field
        {second, 0, KEY_UP, first, 2},        // the first field's last editable item
        {first, 0, KEY_PAGE_DOWN, second, 0}, // the next field's first editable item
        {first, 1, KEY_PAGE_UP, second, 0},   // the previous field, around the window
    };
    for (const Case &k : cases) {
        edit_at(k.from, k.index, 0);
        log.calls.clear();
        EXPECT_EQ(ctl_text_key(k.key), 1);
        Control *c = nullptr;
        int index = -1;
        ctl_edit_state(&c, &index, nullptr);
        EXPECT_EQ(c, k.to) << k.key;
        EXPECT_EQ(index, k.to_index) << k.key;
        const ControlItem *item = ctl_edited_item();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->sel_start, 0) << "whole text selected";
        EXPECT_EQ(item->sel_end, (int)std::strlen(item->text));
        EXPECT_EQ(log.count("change " + log.name(k.to)), 0) << "no change callback during the move";
    }
    EXPECT_EQ(ctl_notify_enabled, 1);
}

TEST_F(TextEditTest, TabInTheOnlyFieldSelectsItsFirstItem) {
    Control *only = field(20, 20, {"alpha", "beta"});
    edit_at(only, 1, 0);
    key(SDLK_TAB); // the window layer gives 391 (no text) and then 9
    EXPECT_EQ(ctl_edited_item(), ctl_item_by_index(only, 0));
    EXPECT_EQ(ctl_edited_item()->sel_end, 5);
    EXPECT_EQ(text_of(only, 0), "alpha");
}

TEST_F(TextEditTest, KeysAreTakenOnlyWhileAnItemIsEditedInTheActiveWindow) {
    Control *c = field(20, 20, {"abc"});
    EXPECT_EQ(ctl_text_key('x'), 0) << "nothing edited";
    edit_at(c, 0, 0);
    ctl_text_caret_off();
    EXPECT_EQ(ctl_text_key('x'), 0) << "caret switch off";
    ctl_text_caret_on();
    WindowRecord *other = open_recorded(2, 700, 100, 200, 200, 0);
    win_activate(other);
    EXPECT_EQ(ctl_text_key('x'), 0) << "another window is active";
    win_activate(window);
    EXPECT_EQ(ctl_text_key('x'), 1);
    EXPECT_EQ(text_of(c, 0), "xabc");
    ctl_text_end_edit();
    EXPECT_EQ(ctl_edited_item(), nullptr);
    EXPECT_EQ(ctl_text_key('y'), 0);
    EXPECT_FALSE(ctl_item_by_index(c, 0)->flags & CTL_ITEM_SELECTED);
}

TEST_F(TextEditTest, EditingEndsWithItsControl) {
    Control *a = field(20, 20, {"abc"});
    Control *b = field(20, 80, {"def"});
    edit_at(b, 0, 0);
    ctl_enable_item(b, 0, 0);
    EXPECT_EQ(ctl_edited_item(), nullptr) << "disabling the edited item ends the editing";
    edit_at(a, 0, 0);
    ctl_show(a, 0);
    EXPECT_EQ(ctl_edited_item(), nullptr) << "hiding its control ends it";
    ctl_show(a, 1);
    edit_at(a, 0, 0);
    log.calls.clear();
    ctl_destroy(a);
    EXPECT_EQ(ctl_edited_item(), nullptr);
    EXPECT_TRUE(log.calls.empty()) << "no edit-end callback";
    edit_at(b, 0, 0);
    EXPECT_EQ(ctl_edited_item(), nullptr) << "a disabled item is not clicked";
    ctl_enable_item(b, 0, 1);
    edit_at(b, 0, 0);
    ctl_delete_item(b, 0);
    EXPECT_EQ(ctl_edited_item(), nullptr) << "deleting the edited item ends it";
}

// A press on the field puts the caret at the character under the pointer; a drag selects.
TEST_F(TextEditTest, CaretAndSelectionFromThePointer) {
    Control *c = field(20, 20, {"mmmmmmmm"});
    int x4 = c->x + ctl_item_text_width(ctl_item_by_index(c, 0), "mmmm", 4);
    press(x4 + 1, 28);
    release(x4 + 1, 28);
    EXPECT_EQ(ctl_edited_item(), ctl_item_by_index(c, 0));
    EXPECT_EQ(caret(), 4);
    plat_clock_advance(1000); // no double click
    press(x4 + 1, 28);
    int x7 = c->x + ctl_item_text_width(ctl_item_by_index(c, 0), "mmmmmmm", 7);
    pointer(x7 + 1, 28);
    settle();
    release(x7 + 1, 28);
    EXPECT_EQ(ctl_edited_item()->sel_start, 4);
    EXPECT_EQ(ctl_edited_item()->sel_end, 7);
}

TEST_F(TextEditTest, TheCaretIsDrawnAndBlinks) {
    Control *c = field(20, 20, {"ab"});
    edit_at(c, 0, 0);
    ASSERT_TRUE(ctl_text_caret_visible());
    ctl_text_set_caret_toggle_time(plat_clock_ms());
    const ControlItem *item = ctl_edited_item();
    int x = c->x + item->x + ctl_item_boundary_x(item, 0), y = c->y + item->y + 1;
    EXPECT_EQ(pixel(x, y + 3), 0xFFFFFFu) << "a white caret";
    plat_clock_advance(400);
    timer_run_due();
    EXPECT_TRUE(ctl_text_caret_visible()) << "not yet 500 ms";
    plat_clock_advance(200);
    timer_run_due();
    EXPECT_FALSE(ctl_text_caret_visible());
    EXPECT_EQ(pixel(x, y + 3), selected_back.tes_color_to_int()) << "hidden in the selected background";
    ctl_text_select_all();
    plat_clock_advance(600);
    timer_run_due();
    EXPECT_FALSE(ctl_text_caret_visible()) << "no caret over a selection";
}

} // namespace
