// The error window with the interface up, on the shipped description: a queued key closes it, the
// text is wrapped over its six line items and shown, a second call while it is up returns at once,
// the menus come back exactly as they were; and the word wrap itself, by blanks, by characters
// and under "Japanese", never inside a UTF-8 sequence.
#include <cstring>
#include <string>

#include "app/app_version.h"
#include "app/draw.h"
#include "app/prefs.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "tests/app/standard_windows_fixture.h"

namespace {

using namespace std_windows;

// Drives the error window through its modal call. error_show takes its text from msg_buffer and,
// once the window is open, returns only after something has closed it, so a test arranges the
// closing first: a key queued beforehand, or a timer whose check runs inside the window's loop and
// then closes it. Results are read from the shared error_window record, the window table, the
// status line and the log. The wrap test leaves the loop out: it opens window 50 itself and calls
// msg_wrap_into_items directly.
class ErrorWindow : public StandardWindows {
  protected:
    // The language name is global and the wrap test leaves it at "Japanese"; without this reset
    // later tests would wrap between characters.
    void TearDown() override {
        prefs_set_current_language_name("English");
        StandardWindows::TearDown();
    }
    // Runs check once the window is up (from the first timer pass of its loop), then closes it.
    static void show_and_inspect(const char *text, void (*check)()) {
        // error_show has no text parameter, so the message must be in the buffer before the call;
        // a longer text is cut to the buffer's size.
        str_copy_bounded(msg_buffer, text, sizeof msg_buffer);
        inspect = check;
        // Started before error_show, which blocks: the timer pass inside its loop is where the
        // check gets its turn.
        timer_start(callback_plain(run_inspection), 0, 1);
        error_show(0);
    }
    // A failed ASSERT inside the check returns from the check alone, so the close below still runs
    // and the loop still ends.
    static void run_inspection() {
        inspect();
        error_window_close();
    }
    static int line_count() {
        int n = 0;
        for (Control *c : error_window.lines)
            n += c != nullptr;
        return n;
    }
    // Gives an empty text for a missing control or item, so a wrong line count shows up as a
    // failed comparison and not as a crash.
    static std::string line_text(Control *c) {
        ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
        return item ? item->text : "";
    }
    // The timer callback takes no argument, so the check reaches it through this static;
    // show_and_inspect sets it anew each time.
    static inline void (*inspect)() = nullptr;
};

TEST_F(ErrorWindow, AQueuedReturnClosesIt) {
    // The beep count is a running total, so the test compares the difference: exactly one beep for
    // one error.
    long beeps = plat_beep_count();
    queue_key(SDLK_RETURN);
    str_copy_bounded(msg_buffer, "The picture cannot be read.", sizeof msg_buffer);
    error_show(0);
    // After the call the record must be back at rest, with no control pointers kept and no handle
    // for window 50.
    EXPECT_EQ(error_window.open, 0);
    EXPECT_EQ(error_window.ready, 1);
    EXPECT_EQ(error_window.ok_button, nullptr);
    EXPECT_EQ(line_count(), 0);
    EXPECT_EQ(itf_window_handle(50), nullptr);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_STREQ(status_line().text, version_text()) << "the status line is cleared afterwards";

    // With the status window up (the hint raises it), the keys still reach the error window.
    status_window_open();
    queue_key(SDLK_ESCAPE);
    // With no text at all the call must still return and leave the window closed.
    msg_buffer[0] = '\0';
    error_show(0);
    EXPECT_EQ(error_window.open, 0) << "Escape closes it too";
    EXPECT_STREQ(status_text().c_str(), version_text());
}

TEST_F(ErrorWindow, ShowsTheWrappedLinesAndIgnoresASecondCall) {
    show_and_inspect("The shader file plan.sdr is damaged near line 12 and was not read; the scene keeps the "
                     "shaders it had before.",
                     [] {
                         ASSERT_EQ(error_window.open, 1);
                         EXPECT_EQ(error_window.ready, 0);
                         EXPECT_STREQ(status_line().text, msg_text_hint(18));
                         EXPECT_EQ(cmd_is_enabled(999), 0) << "the menus are in their modal state";
                         int lines = line_count();
                         EXPECT_EQ(lines, 2);
                         WindowRecord *record = itf_window_handle(50);
                         std::string joined;
                         // Each line must belong to window 50 and lie inside it. The wrap drops
                         // the blank at which it cuts, so joining the lines with one blank must
                         // give the message back.
                         for (int i = 0; i < lines; ++i) {
                             Control *c = error_window.lines[i];
                             EXPECT_EQ(c->window, record);
                             EXPECT_GE(c->x, 0);
                             EXPECT_LE(c->x + c->w, record->width);
                             EXPECT_LE(c->y + c->h, record->height);
                             if (i)
                                 joined += ' ';
                             joined += line_text(c);
                         }
                         EXPECT_EQ(joined, std::string(msg_buffer));
                         ASSERT_NE(error_window.ok_button, nullptr);
                         EXPECT_STREQ(ctl_item_by_index(error_window.ok_button, 0)->text, "OK");
                         // The first line is drawn: black text pixels inside its control.
                         drain();
                         Control *first = error_window.lines[0];
                         PlatPoint at = screen_of(record, first->x, first->y);
                         // One 32-bit value per pixel of the line's control, read from the
                         // composed screen and not from the window's own surface.
                         std::vector<std::uint32_t> px((std::size_t)first->w * first->h);
                         ASSERT_TRUE(plat_read_composite({at.x, at.y, first->w, first->h}, px.data()));
                         // The mask drops the top byte, so just red, green and blue are compared;
                         // asking for more than 20 black pixels keeps a few stray ones from
                         // passing as text.
                         int dark = 0;
                         for (std::uint32_t p : px)
                             dark += (p & 0xFFFFFF) == 0;
                         EXPECT_GT(dark, 20);
                         // A second call while the window is up shows nothing and changes nothing.
                         Control *kept = error_window.lines[0];
                         // This overwrites the message, so the comparison with msg_buffer above
                         // has to come first.
                         str_copy_bounded(msg_buffer, "second", sizeof msg_buffer);
                         error_show(0);
                         EXPECT_EQ(error_window.lines[0], kept);
                         EXPECT_EQ(error_window.open, 1);
                     });
    EXPECT_EQ(error_window.open, 0);
}

TEST_F(ErrorWindow, ATextLongerThanSixLinesShowsSix) {
    // Seven characters a round: 34 rounds give 238, still under 240, so the text ends at 245
    // characters, too many of this wide letter for six lines.
    std::string text;
    while (text.size() < 240)
        text += "MMMMMM ";
    show_and_inspect(text.c_str(), [] { EXPECT_EQ(line_count(), 6); });
}

TEST_F(ErrorWindow, TheEnabledSetComesBackExactly) {
    for (int c : {1, 5, 40, 71, 999})
        menu_enable(c, 1);
    menu_enable(11, 0); // one of the modal state's commands, off before
    // Taken after the changes above and before the window opens. Command 11 is off and 999 is on,
    // so restoring by switching the modal commands all on or all off would give a different set.
    std::set<int> before = enabled_commands();
    queue_key(SDLK_RETURN);
    str_copy_bounded(msg_buffer, "Not enough memory for this operation.", sizeof msg_buffer);
    error_show(0);
    EXPECT_EQ(enabled_commands(), before);
}

TEST_F(ErrorWindow, AWindowThatCannotOpenSendsTheTextToTheLog) {
    WindowRecord *other = open_recorded(3, 40, 60, 300, 200, 0);
    ASSERT_NE(other, nullptr);
    itf_window_find(50)->live = other; // marked open: the opening fails
    str_copy_bounded(msg_buffer, "logged instead", sizeof msg_buffer);
    error_show(0);
    // The mark is taken away again so that nothing later takes the other window's record for an
    // open window 50.
    itf_window_find(50)->live = nullptr;
    EXPECT_EQ(error_window.open, 0);
    EXPECT_EQ(error_window.ready, 1);
    EXPECT_NE(itf_test::read_log().find("logged instead\n"), std::string::npos);
}

// ---- Word wrap ------------------------------------------------------------------------------------

TEST_F(ErrorWindow, WrapCutsAWideWordBetweenCharactersNeverInsideASequence) {
    ASSERT_EQ(
        itf_window_open(50, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        1);
    int width = 0;
    // The wrap is judged by the width and font of item 0, the same item the lines are built from.
    itf_item_size(50, 0, &width, nullptr);
    FontEntry *font = nullptr;
    itf_item_font(50, 0, &font);
    struct Case {
        const char *what;
        std::string text;
        const char *language;
    };
    // Each round adds a 2-byte and a 3-byte character: 300 bytes and 120 characters without a
    // blank, so a cut made by counting bytes would soon land inside a sequence.
    std::string wide;
    for (int i = 0; i < 60; ++i)
        wide += "\xC3\xA9\xE2\x82\xAC"; // é€
    const Case cases[] = {
        {"one word wider than the item", wide, "English"},
        {"the same under Japanese", wide, "Japanese"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prefs_set_current_language_name(c.language);
        Control *lines[6] = {};
        // Items 0 to 5 allow six lines at most; the result is the number of lines made.
        int n = msg_wrap_into_items(50, 0, 5, c.text.c_str(), lines);
        ASSERT_GE(n, 2);
        std::string joined;
        for (int i = 0; i < n; ++i) {
            std::string line = line_text(lines[i]);
            EXPECT_TRUE(utf8_valid(line.c_str())) << i;
            EXPECT_LE(gr_text_width(line.c_str(), font), width) << i;
            joined += line;
        }
        // Six lines need not hold the whole word, so the joined text is compared with the start of
        // the source: no byte may be lost or doubled at a cut.
        EXPECT_EQ(joined, c.text.substr(0, joined.size()));
        for (Control *&line : lines)
            ctl_destroy(line);
    }
    // Words: English cuts at the blank, Japanese between characters.
    const char *words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
    prefs_set_current_language_name("English");
    Control *english[6] = {};
    msg_wrap_into_items(50, 0, 5, words, english);
    // The first line's length is also the index of the source character after it, so a blank there
    // proves that the cut fell between words.
    std::string first = line_text(english[0]);
    EXPECT_EQ(words[first.size()], ' ') << "ends at a blank: " << first;
    prefs_set_current_language_name("Japanese");
    Control *japanese[6] = {};
    // Item 0 alone gives one line. Cutting between characters can fill the width further than
    // cutting at blanks, so this line is at least as long as the English one.
    msg_wrap_into_items(50, 0, 0, words, japanese);
    EXPECT_GE(line_text(japanese[0]).size(), first.size());
    for (Control *&line : english)
        ctl_destroy(line);
    ctl_destroy(japanese[0]);
    itf_window_close(50);
}

} // namespace
