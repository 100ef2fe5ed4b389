// The standard windows on the shipped interface description, driven headless through scripted
// input: the text input and alert windows with their shared state and the file-name check, the
// progress window with its pumping and its rebuild after a reload, and the status window with its
// timers and colours, read back from the composite.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_version.h"
#include "app/commands.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/event_turn.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/progress.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/timers.h"
#include "core/errors.h"
#include "core/strings.h"
#include "preview/preview_window.h"
#include "tests/app/standard_windows_fixture.h"

namespace {

using namespace std_windows;

// ---- Text input -----------------------------------------------------------------------------------

struct EndLog {
    // Stays 0 while an end is refused or ignored, so a test can tell "not called" from "called
    // with some result".
    int calls = 0;
    // -1 is a result no case here ends with, so finding it afterwards shows that the callback
    // never ran.
    int last = -1;
    std::set<int> enabled_during; // the commands enabled when the end callback ran
};
// File-wide because the windows take a plain function as end callback, which can carry no state of
// its own. Each test that checks results assigns a fresh EndLog before opening the window.
EndLog ends;

// Handed to dlg_text_input and dlg_alert as the end callback. It records the enabled commands at
// once, since a modal window's restriction of the menus is lifted again before the opening call
// returns to the test.
void record_end(int result) {
    ends.calls++;
    ends.last = result;
    ends.enabled_during = enabled_commands();
}

// Each row opens window 15, types, ends it in one way and compares the callback count, the result,
// the text and whether the window is still open. Rows share one process state, so a row must leave
// the dialog closed before the next can open.
TEST_F(StandardWindows, TextInputEndsAsItsSetUpAndInputSay) {
    struct Case {
        const char *what;
        int mode, return_result, escape_result;
        DlgValidator validator;
        int limit;
        const char *typed;
        enum { ret, esc, close_box } ending;
        int end_calls, result;
        const char *text;
        bool open_after;
    };
    // In the first row the '/' in "a/b" makes the validator refuse the Return: no end call, last
    // stays -1, the window stays open. The two close box rows differ only in mode, which alone
    // turns the result from 1 to 0. In the last row a Return result of 5 ends nothing, with no
    // validator involved.
    const Case cases[] = {
        {"a forbidden character", 1, 1, 0, filename_validator, 32, "a/b", Case::ret, 0, -1, "a/b", true},
        {"a good name", 1, 1, 0, filename_validator, 32, "ab", Case::ret, 1, 1, "ab", false},
        {"Escape cancels", 1, 1, 0, filename_validator, 32, "xy", Case::esc, 1, 0, "xy", false},
        {"no field", 1, 1, 0, nullptr, 0, "", Case::ret, 1, 1, "", false},
        {"close box, mode 1", 1, 1, 0, nullptr, 32, "cb", Case::close_box, 1, 1, "cb", false},
        {"close box, mode 0", 0, 1, 0, nullptr, 32, "cd", Case::close_box, 1, 0, "cd", false},
        {"Return result 5 does nothing", 1, 5, 0, nullptr, 32, "q", Case::ret, 0, -1, "q", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ends = EndLog{};
        // Emptied so that the message compared below can only come from this row's refusal.
        msg_buffer[0] = '\0';
        ASSERT_EQ(dlg_text_input(-1, "initial", c.mode, c.return_result, c.escape_result, c.validator,
                                 record_end, c.limit, 0),
                  1);
        // A limit of 0 opens the window without a text field, so dlg_field() is null and nothing
        // can be typed.
        EXPECT_EQ(dlg_field() != nullptr, c.limit > 0);
        type(c.typed);
        if (c.ending == Case::ret) {
            queue_key(SDLK_RETURN);
            // Both keys must be queued before the drain: the first Return opens the error window,
            // whose own loop then waits for the second. Only the row with "a/b" has a validator
            // and expects no end call.
            if (c.validator && !c.end_calls)
                queue_key(SDLK_RETURN); // closes the error window that the refusal shows
            drain();
        } else if (c.ending == Case::esc) {
            key(SDLK_ESCAPE);
        } else {
            // Calling the record's close function takes the same road as the close box without
            // needing a caption to click on.
            WindowRecord *record = itf_window_handle(15); // a dialog's close request
            ASSERT_NE(record->close, nullptr);
            record->close(record);
        }
        EXPECT_EQ(ends.calls, c.end_calls);
        EXPECT_EQ(ends.last, c.result);
        EXPECT_EQ(dlg_is_open() != 0, c.open_after);
        if (c.open_after) {
            EXPECT_EQ(field_text(), c.text);
            if (c.validator) {
                // The message must name the offending character, here '/', and not just report
                // some error.
                EXPECT_EQ(std::string(msg_buffer), std::string(msg_format_error(137, '/')));
                EXPECT_FALSE(error_window.open);
            }
            // Clears the way for the next row. It works although the field may still hold "a/b",
            // because the validator lets a cancelling end through.
            key(SDLK_ESCAPE);
            EXPECT_FALSE(dlg_is_open());
        } else {
            // The typed text must outlive the window, and it is kept after Escape too: the "xy"
            // row ends with 0 and still reads "xy".
            EXPECT_EQ(std::string(dlg_text_result()), c.text);
            EXPECT_EQ(itf_window_handle(15), nullptr);
        }
    }
}

TEST_F(StandardWindows, TextInputPromptFieldAndModalFlag) {
    // The description is shared by every opening of window 15. A non-modal opening must therefore
    // leave its modale flag as it was, or later openings would inherit the change.
    ItfWindow *description = itf_window_find(15);
    ASSERT_NE(description, nullptr);
    // Without this starting value the check after the opening would prove nothing.
    ASSERT_EQ(description->modale, 1);
    ASSERT_EQ(dlg_text_input_text("Name of the view", "v1", 1, 1, 0, nullptr, record_end, 32, 0), 1);
    EXPECT_EQ(description->modale, 1) << "set again after the opening";
    EXPECT_EQ(itf_window_handle(15)->modal, 0) << "opened as an ordinary window";
    // One prompt line: the field takes item 12, editing with the whole text selected.
    int x = 0, y = 0;
    itf_item_position(15, 12, &x, &y);
    // Only the height is compared: the row of item 12 is what shows which place the field took.
    EXPECT_EQ(dlg_field()->y, y);
    ControlItem *item = ctl_item_by_index(dlg_field(), 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ctl_edited_item(), item);
    EXPECT_EQ(item->sel_start, 0);
    // "v1" has two characters, so the selection from 0 to 2 covers it all and the first key typed
    // replaces it.
    EXPECT_EQ(item->sel_end, 2);
    // The alert and the text input share one dialog state, so while either is open both opening
    // calls return 0 and leave the open one alone.
    EXPECT_EQ(dlg_alert(-1, record_end, 0, 697), 0) << "one dialog at a time";
    EXPECT_EQ(dlg_text_input(-1, nullptr, 1, 1, 0, nullptr, nullptr, 8, 0), 0);
    key(SDLK_ESCAPE);
    EXPECT_FALSE(dlg_is_open());
}

TEST_F(StandardWindows, ATextInputComesBackAfterAReloadWithWhatWasTyped) {
    ends = EndLog{};
    ASSERT_EQ(dlg_text_input(692, "v", 1, 1, 0, nullptr, record_end, 32, 0), 1);
    // The initial "v" is selected as a whole, so typing replaces it and the field holds "abc", not
    // "vabc".
    type("abc");
    // Plays the part of a reload: by the time this returns, the dialog has been closed and built
    // again with its typed text and its callback, which the Return below still reaches.
    itf_windows_close_all();
    ASSERT_TRUE(dlg_is_open());
    EXPECT_EQ(ends.calls, 0) << "closed without a result";
    EXPECT_EQ(field_text(), "abc");
    EXPECT_EQ(itf_window_handle(15)->modal, 0) << "still an ordinary window";
    key(SDLK_RETURN);
    EXPECT_EQ(ends.last, 1);
    EXPECT_EQ(std::string(dlg_text_result()), "abc");
}

TEST_F(StandardWindows, ModalTextInputRestrictsTheMenusForItsLoop) {
    // Command 999 has to be on beforehand, otherwise finding it on after the loop would not show
    // that the menus were restored.
    menu_update_all();
    ASSERT_EQ(cmd_is_enabled(999), 1);
    ends = EndLog{};
    // With the last argument 1, dlg_text_input returns only when the dialog has ended. All input
    // must be in the queue before the call, or the loop would wait without end.
    plat_inject_text("ab"); // queued: the modal loop consumes it
    queue_key(SDLK_RETURN);
    ASSERT_EQ(dlg_text_input(-1, nullptr, 1, 1, 0, filename_validator, record_end, 32, 1), 1);
    EXPECT_EQ(ends.calls, 1);
    EXPECT_EQ(ends.last, 1);
    EXPECT_EQ(std::string(dlg_text_result()), "ab");
    // Taken inside the callback, so it shows the restricted set; 999 is missing from it and is
    // back once the call has returned.
    EXPECT_EQ(ends.enabled_during, (std::set<int>{11, 12, 20, 21, 22, 23, 25}));
    EXPECT_EQ(cmd_is_enabled(999), 1) << "menu_update_all ran after the loop";
}

TEST_F(StandardWindows, AlertButtonsKeysAndCloseBox) {
    // The first three values must stay 0, 1 and 2 in this order, because they are cast to the
    // index given to dlg_button.
    enum How { button22, button23, button24, ret, esc, close_box };
    struct Case {
        How how;
        int result;
    };
    // Return gives the same result as the third button, 2. Escape and the close box both give that
    // of the second, 1.
    const Case cases[] = {{button22, 0}, {button23, 1}, {button24, 2}, {ret, 2}, {esc, 1}, {close_box, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        ends = EndLog{};
        ASSERT_EQ(dlg_alert(-1, record_end, 0, 698), 1);
        ControlItem *label = ctl_item_by_index(dlg_button(0), 0);
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->text, msg_text(698)) << "item 22 takes the given label";
        // Looked up while the alert is open; after the end the lookup for window 21 gives null.
        WindowRecord *record = itf_window_handle(21);
        switch (c.how) {
        case button22:
        case button23:
        case button24: {
            click_control(dlg_button((int)c.how));
            break;
        }
        case ret:
            key(SDLK_RETURN);
            break;
        case esc:
            key(SDLK_ESCAPE);
            break;
        case close_box:
            record->close(record);
            break;
        }
        EXPECT_EQ(ends.calls, 1);
        EXPECT_EQ(ends.last, c.result);
        EXPECT_FALSE(dlg_is_open());
        EXPECT_EQ(itf_window_handle(21), nullptr);
    }
}

TEST_F(StandardWindows, OneEscapeClosesOnlyTheAlert) {
    WindowRecord *below = open_recorded(3, 40, 60, 300, 200, 0);
    ASSERT_NE(below, nullptr);
    // Lets the lower window handle its opening events first, so that they don't mix with those of
    // the alert.
    drain();
    ends = EndLog{};
    ASSERT_EQ(dlg_alert(-1, record_end, 0, 697), 1);
    drain();
    // Emptied after both windows have settled, so any key found in the log afterwards can only be
    // the Escape below.
    call_log.clear();
    key(SDLK_ESCAPE);
    EXPECT_EQ(ends.last, 1);
    EXPECT_TRUE(call_log.keys.empty()) << "the window below never saw the key";
}

TEST_F(StandardWindows, ForbiddenFileNameCharacters) {
    // The text is shortened in place, so it needs a writable array and not a string literal.
    char name[] = "x*y?z";
    filename_strip_forbidden(name);
    EXPECT_STREQ(name, "xyz");
    // Two equal characters and a different one show that every occurrence goes, not just the first
    // of each kind.
    char repeated[] = "a|b|c<d";
    filename_strip_forbidden(repeated);
    EXPECT_STREQ(repeated, "abcd");
    EXPECT_EQ(filename_check_and_warn("plan: level 2", 0), 0) << "the colon is allowed";
    // Accented letters and the euro sign are several bytes each in UTF-8; none of those bytes may
    // be taken for a forbidden character.
    EXPECT_EQ(filename_check_and_warn("caf\xC3\xA9 \xE2\x82\xAC", 0), 0);
    // The first forbidden character after a multi-byte character is the one named.
    queue_key(SDLK_RETURN); // closes the error window
    // The name holds both '>' and '*', and the earlier one is reported. The Return is queued first
    // because the call does not come back until its error window is closed.
    EXPECT_EQ(filename_check_and_warn("\xC3\xA9t\xC3\xA9>x*", 1), 1);
    EXPECT_EQ(std::string(msg_buffer), std::string(msg_format_error(137, '>')));
    // The two functions answer in opposite senses: filename_check_and_warn returns 1 when it finds
    // a forbidden character, the validator returns 1 when the end may go ahead. Result 0 is the
    // cancelling end here.
    EXPECT_EQ(filename_validator(0, "a/b"), 1) << "a cancelling end is never refused";
}

// ---- Progress -------------------------------------------------------------------------------------

TEST_F(StandardWindows, ProgressBarsRangesLabelsAndCounts) {
    ASSERT_EQ(progress_open(693, "plan.qdl"), 1);
    EXPECT_EQ(progress_open(693, nullptr), 1) << "already open";
    ASSERT_EQ(progress_bar_init(0, 0, 690, 1), 1);
    EXPECT_EQ(progress_bar(0).slider->axis_x.maximum, 1) << "maximum 0 gives the range 0 to 1";
    EXPECT_STREQ(progress_bar_label(0), "OK") << "no count without a maximum";

    // A bar that is not marked dirty shows only its maximum in the label, hence "OK (10)".
    ASSERT_EQ(progress_bar_init(1, 10, 690, 1), 1);
    EXPECT_STREQ(progress_bar_label(1), "OK (10)");
    // From 0, a step of 15 on a bar of 10 would overshoot, so the slider stops at 10.
    progress_advance(1, 15);
    EXPECT_EQ(ctl_get_x(progress_bar(1).slider), 10) << "kept at the maximum";

    // A known word in place of text 600 makes the label predictable; the object puts the old text
    // back when the test ends.
    CatalogueText frames(600, "Frames");
    ASSERT_EQ(progress_bar_init(2, 20, 600, 1), 1);
    // From here on the label shows the value reached as well as the maximum: five steps of 1 give
    // "(5/20)".
    progress_bar_mark_dirty(2);
    for (int i = 0; i < 5; ++i)
        progress_advance(2, 1);
    EXPECT_STREQ(progress_bar_label(2), "Frames (5/20)");
    progress_complete(2);
    EXPECT_STREQ(progress_bar_label(2), "Frames (20/20)");
    // Raising the maximum keeps the value reached, so 20 of 20 becomes 20 of 40.
    progress_set_max(2, 40);
    EXPECT_STREQ(progress_bar_label(2), "Frames (20/40)");

    progress_advance(4, 1); // an empty slot does nothing
    EXPECT_EQ(progress_close(), 1);
    // The second close finds no window and says so with 0, so closing twice does no harm.
    EXPECT_EQ(progress_close(), 0);
    progress_advance(1, 1); // closed: nothing
}

TEST_F(StandardWindows, ProgressPictureBoxMoveAndDestroy) {
    ASSERT_EQ(progress_open(693, nullptr), 1);
    ASSERT_EQ(progress_bar_init(1, 10, 690, 0), 1);
    progress_bar_draw_extra(1, 300, 60, 16, 16);
    Control *extra = progress_bar(1).extra;
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->kind, CTL_CHECK_BUTTON);
    // Disabled but shown: the box serves as a picture and takes no clicks.
    EXPECT_FALSE(ctl_is_enabled(extra));
    EXPECT_TRUE(ctl_is_shown(extra));
    // The control keeps this pointer and makes no copy, so the pixels must live until the bar or
    // the window is gone.
    std::vector<std::uint32_t> pixels(16 * 16, 0x00FF00);
    progress_bar_image(1, 16, 16, pixels.data());
    EXPECT_EQ(ctl_get_image_pixels(extra, CTL_IMAGE_TRACK), pixels.data());
    // The move is by an offset and not to a position, so the starting places are needed for
    // comparison.
    int sx = progress_bar(1).slider->x, sy = progress_bar(1).slider->y, ly = progress_bar(1).label->y;
    progress_bar_move(1, 5, 7);
    EXPECT_EQ(progress_bar(1).slider->x, sx + 5);
    EXPECT_EQ(progress_bar(1).slider->y, sy + 7);
    EXPECT_EQ(progress_bar(1).label->y, ly + 7);
    progress_advance(1, 6);
    progress_bar_destroy(1);
    EXPECT_EQ(progress_bar(1).slider, nullptr);
    EXPECT_EQ(progress_bar(1).label, nullptr);
    EXPECT_EQ(progress_bar(1).extra, nullptr);
    // The value outlives the controls: 6 was reached before the bar was destroyed and can still be
    // read.
    EXPECT_EQ(progress_bar(1).kept_value, 6);
    progress_advance(1, 1); // a destroyed bar does nothing
    progress_close();
}

TEST_F(StandardWindows, ProgressPumpsOncePerSecondAfterItsClockStarts) {
    ASSERT_EQ(progress_open(-1, nullptr), 1);
    ASSERT_EQ(progress_bar_init(0, 100, -1, 0), 1);
    // The queue has to be empty here, because the test tells a pump by whether the injected
    // pointer event is still waiting.
    drain();
    plat_inject_pointer(5, 5);
    plat_clock_advance(5000);
    // Returns 1 to carry on and 0 once the abort flag is set, whether or not it pumped.
    EXPECT_EQ(progress_advance_pump(0, 1), 1);
    EXPECT_TRUE(plat_wait_event(0)) << "no pumping before the clock starts";
    progress_abort = 1;
    EXPECT_EQ(progress_advance_pump(0, 1), 0) << "the abort flag is still reported";
    progress_abort = 0;

    progress_clock_start();
    // One millisecond short of the interval; the step of 1 further down completes the 1000.
    plat_clock_advance(999);
    progress_advance_pump(0, 1);
    EXPECT_TRUE(plat_wait_event(0)) << "999 ms: not yet";
    plat_clock_advance(1);
    progress_advance_pump(0, 1);
    EXPECT_FALSE(plat_wait_event(0)) << "1000 ms: one pump";
    // A new event is needed because the pump just before consumed the last one.
    plat_inject_pointer(6, 6);
    progress_advance_pump(0, 1);
    EXPECT_TRUE(plat_wait_event(0)) << "the next pump is a second away";
    // Five calls of one step each give 5: the bar moves on every call, including those that did
    // not pump and the one that reported the abort.
    EXPECT_EQ(ctl_get_x(progress_bar(0).slider), 5);
    progress_close();
}

TEST_F(StandardWindows, EscapeAbortsOnlyWhileTheProgressWindowIsActive) {
    WindowRecord *other = open_recorded(3, 40, 60, 300, 200, 0);
    ASSERT_EQ(progress_open(693, nullptr), 1);
    drain();
    progress_abort = 0;
    // The progress window was opened last and would get the Escape, so the other one is brought
    // forward first.
    win_activate(other);
    drain();
    key(SDLK_ESCAPE);
    EXPECT_EQ(progress_abort, 0);
    win_activate(itf_window_handle(17));
    drain();
    key(SDLK_ESCAPE);
    EXPECT_EQ(progress_abort, 1);
    EXPECT_EQ(progress_stop_flag, 1) << "the same flag";
    // The flag is global and stays set until someone clears it.
    progress_abort = 0;
    progress_close();
}

TEST_F(StandardWindows, ProgressBarsComeBackAfterAReload) {
    ASSERT_EQ(progress_open(693, "x"), 1);
    ASSERT_EQ(progress_bar_init(0, 50, 690, 1), 1);
    // Slot 1 is left empty on purpose, to show that bars return to their own slots and gaps stay
    // gaps.
    ASSERT_EQ(progress_bar_init(2, 20, 690, 1), 1);
    progress_advance(0, 3);
    progress_advance(2, 7);
    progress_bar_mark_dirty(2);
    // 7 before the mark and 1 after it make 8, so the rebuilt label "(8/20)" proves that value,
    // maximum and dirty mark were all carried over.
    progress_advance(2, 1);
    itf_windows_close_all();
    ASSERT_TRUE(progress_window());
    ASSERT_NE(progress_bar(0).slider, nullptr);
    ASSERT_NE(progress_bar(2).slider, nullptr);
    EXPECT_EQ(progress_bar(1).slider, nullptr);
    EXPECT_EQ(ctl_get_x(progress_bar(0).slider), 3);
    EXPECT_EQ(ctl_get_x(progress_bar(2).slider), 8);
    EXPECT_EQ(progress_bar(2).maximum, 20);
    // Bar 0 stands at 3 but was never marked dirty, so its label gives the maximum alone.
    EXPECT_STREQ(progress_bar_label(0), "OK (50)");
    EXPECT_STREQ(progress_bar_label(2), "OK (8/20)");
    progress_close();
}

// ---- A quit under a modal window -----------------------------------------------------------------

// A quit (the close event that the close box and SIGTERM send) that arrives under a modal window
// acts as that window's Escape through the window's own loop; the program quits at the next pump,
// once the window is gone and the command is on again.
TEST_F(StandardWindows, AQuitUnderAModalWindowCancelsItThenQuits) {
    struct Case {
        const char *what;
        std::function<void()> run; // opens the window and returns when its loop ends
        int end_result;            // the end callback's result, -1 for none
    };
    // The last row swaps the two results, Return 0 and Escape 1. Its expected 1 shows that a quit
    // takes the window's Escape result and not a fixed 0.
    const Case cases[] = {
        {"the error window",
         [] {
             std::strcpy(msg_buffer, "Trouble");
             error_show(0);
             EXPECT_EQ(error_window.open, 0);
         },
         -1},
        {"an alert", [] { ASSERT_EQ(dlg_alert(-1, record_end, 1, 698), 1); }, 1},
        {"a text input, Escape cancelling",
         [] { ASSERT_EQ(dlg_text_input(-1, "x", 1, 1, 0, nullptr, record_end, 32, 1), 1); }, 0},
        {"a text input, Escape accepting",
         [] { ASSERT_EQ(dlg_text_input(-1, "y", 1, 0, 1, nullptr, record_end, 32, 1), 1); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        quit_reset();
        // The quit can go through only while command 999 is enabled, so each row starts with the
        // full menus.
        menu_update_all();
        ASSERT_EQ(cmd_is_enabled(999), 1);
        ends = EndLog{};
        plat_inject_quit(); // queued: the modal loop takes it
        c.run();
        EXPECT_FALSE(dlg_is_open());
        // The error window has no end callback: its row expects no call, and last then stays -1.
        EXPECT_EQ(ends.calls, c.end_result < 0 ? 0 : 1);
        EXPECT_EQ(ends.last, c.end_result);
        EXPECT_EQ(quit_requested, 0) << "not under the window";
        EXPECT_EQ(quit_kept(), 1);
        // The loop has given the menus back, so this pump finds 999 enabled and turns the kept
        // quit into a request.
        pump_message();
        EXPECT_EQ(quit_requested, 1) << "once the program can";
        EXPECT_EQ(quit_kept(), 0);
    }
    // The request is global and must not reach the tests that follow.
    quit_reset();
}

// Under the progress window the quit stops the work as Escape does; with an alert over the progress
// window, the alert is cancelled first and the work stopped when the alert has gone; a modal window
// that opens while a quit is kept closes at once.
TEST_F(StandardWindows, AQuitCancelsNestedModalWindowsInTurn) {
    quit_reset();
    ASSERT_EQ(progress_open(693, nullptr), 1);
    menu_modal_state(); // the work that shows progress restricts the menus
    drain();
    progress_abort = 0;
    plat_inject_quit();
    pump_message();
    EXPECT_EQ(progress_abort, 1);
    EXPECT_EQ(quit_kept(), 1);
    EXPECT_EQ(progress_window(), 1) << "the work closes its window itself";

    progress_abort = 0;
    // Drops the quit kept from the first part, so the next one is seen from its arrival.
    quit_reset();
    ends = EndLog{};
    plat_inject_quit();
    ASSERT_EQ(dlg_alert(-1, record_end, 1, 698), 1);
    EXPECT_EQ(ends.last, 1) << "the alert on top went first";
    // One quit works through both levels: it cancelled the alert with 1 and, still kept, reached
    // the progress window before the call returned.
    EXPECT_EQ(progress_abort, 1) << "then the work below it";

    ends = EndLog{};
    // No new quit is injected: the one kept since the alert ends this loop, which has no other
    // input to wait for.
    ASSERT_EQ(dlg_text_input(-1, "z", 1, 1, 0, nullptr, record_end, 32, 1), 1);
    EXPECT_EQ(ends.last, 0) << "opened under a kept quit: cancelled at once";
    progress_close();
    // The menus were restricted by hand above, so they must be restored by hand before the pump
    // can let the quit through.
    menu_update_all();
    pump_message();
    EXPECT_EQ(quit_requested, 1);
    quit_reset();
}

// ---- Status ---------------------------------------------------------------------------------------

TEST_F(StandardWindows, AnErrorShowsForFourSecondsThenThePreviousTextReturns) {
    status_window_open();
    ASSERT_TRUE(status_window_is_open());
    status_show_text("Ready", 0);
    drain();
    EXPECT_EQ(status_text_back(), colour_of("light"));
    // The count runs on from earlier tests, so only the difference means anything.
    long beeps = plat_beep_count();
    std::strcpy(msg_buffer, "Trouble");
    status_show_pending(1, 1, 1);
    drain();
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(status_text(), "Trouble");
    EXPECT_EQ(status_text_back(), colour_of("red"));
    EXPECT_EQ(busy_state().count, 1);
    // 3900 ms is just inside the four seconds; the 200 added below make 4100 and pass them. Moving
    // the clock alone runs nothing, timer_run_due does.
    plat_clock_advance(3900);
    timer_run_due();
    EXPECT_EQ(status_text(), "Trouble");
    plat_clock_advance(200);
    timer_run_due();
    // The item's text changes at once, but its colour is read from the composite and needs the
    // repaint to have happened.
    drain();
    EXPECT_EQ(status_text(), "Ready");
    EXPECT_EQ(status_text_back(), colour_of("light"));
    EXPECT_EQ(busy_state().count, 0);
    EXPECT_EQ(status_restore_timer(), -1);
}

TEST_F(StandardWindows, AnInformationDuringAnErrorStaysAndLeavesTheBusyState) {
    status_window_open();
    status_show_text("Ready", 0);
    std::strcpy(msg_buffer, "Trouble");
    status_show_pending(1, 1, 1);
    // Halfway through the error's four seconds, with its restore timer still running.
    plat_clock_advance(2000);
    timer_run_due();
    status_info_msg(18);
    EXPECT_EQ(busy_state().count, 0) << "the stopped restore timer left the busy state";
    // 2000 and 3000 ms make 5000, past the moment when the timer would have brought back "Ready".
    // The information still standing shows that the timer was really stopped.
    plat_clock_advance(3000);
    timer_run_due();
    drain();
    EXPECT_EQ(status_text(), msg_text_hint(18));
    EXPECT_EQ(status_text_back(), colour_of("light"));
    EXPECT_EQ(busy_state().count, 0);
}

TEST_F(StandardWindows, StatusWindowClosesAndReopensWithItsText) {
    status_window_open();
    EXPECT_EQ(cmd_is_checked(71), 1);
    status_show_text("Kept", 0);
    std::strcpy(msg_buffer, "Trouble");
    status_show_pending(1, 0, 1);
    int restore = status_restore_timer();
    // A live timer has a number from 0 up; -1 means none.
    ASSERT_GE(restore, 0);
    status_window_close(itf_window_handle(8));
    EXPECT_FALSE(status_window_is_open());
    EXPECT_EQ(cmd_is_checked(71), 0);
    EXPECT_EQ(status_restore_timer(), -1);
    EXPECT_EQ(status_memory_timer(), -1);
    EXPECT_EQ(busy_state().count, 0);
    EXPECT_EQ(timer_live_count(), 0) << "both timers stopped";
    status_window_open();
    drain();
    // Closing stopped the restore timer, so the error's text was never replaced by "Kept" and is
    // what the reopened window shows.
    EXPECT_EQ(status_text(), "Trouble");
    EXPECT_EQ(cmd_is_checked(71), 1);
    status_clear();
    EXPECT_EQ(status_text(), version_text()) << "the default text";
}

TEST_F(StandardWindows, MemoryFigureAndItsColours) {
    struct Case {
        long long bytes;
        const char *text;
    };
    // The figure is in units of 2^20 bytes and is cut off, not rounded: one byte less than 1 MB
    // gives "0.0", where rounding would give "1.0".
    const Case cases[] = {{512LL << 20, "512.0"},
                          {(512LL << 20) + 1, "512.0"},
                          {(1LL << 20) - 1, "0.0"},
                          {3LL << 30, "3072.0"}};
    for (const Case &c : cases) {
        char text[32];
        status_memory_text(c.bytes, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.bytes;
    }
    status_window_open();
    drain();
    EXPECT_EQ(memory_back(), colour_of("light"));
    // Mode 2 is checked before mode 1, so each change goes straight to a different colour: red,
    // amber, then light again.
    status_set_mode(2);
    drain();
    EXPECT_EQ(memory_back(), colour_of("red"));
    status_set_mode(1);
    drain();
    EXPECT_EQ(memory_back(), colour_of("amber"));
    status_set_mode(0);
    drain();
    EXPECT_EQ(memory_back(), colour_of("light"));
}

} // namespace

namespace {

using namespace std_windows;

// The caption above a window's client area holds its title: pixels of more than one colour.
int caption_colours(WindowRecord *record) {
    // The caption's height is the distance from the window's outer top edge to the top of its
    // client area. A window without a caption gives next to nothing there and returns 0, which
    // fails a caller that expects colours.
    PlatRect outer = plat_window_outer_rect(record->handle);
    PlatPoint client = plat_client_to_screen(record->handle, {0, 0});
    int h = client.y - outer.y;
    if (h <= 2)
        return 0;
    std::vector<std::uint32_t> px((std::size_t)outer.w * h);
    if (!plat_read_composite({outer.x, outer.y, outer.w, h}, px.data()))
        return 0;
    std::set<std::uint32_t> colours;
    for (std::uint32_t p : px)
        colours.insert(p & 0xFFFFFF);
    return (int)colours.size();
}

// Dark pixels (the label's text) inside a control, read from the composite.
int dark_pixels(Control *c) {
    // Control places are relative to the client area, while the composite is read in screen
    // coordinates. The window must therefore be open and fully visible.
    PlatPoint at = plat_client_to_screen(c->window->handle, {c->x, c->y});
    std::vector<std::uint32_t> px((std::size_t)c->w * c->h);
    if (!plat_read_composite({at.x, at.y, c->w, c->h}, px.data()))
        return 0;
    int n = 0;
    for (std::uint32_t p : px)
        n += (p & 0xFFFFFF) < 0x404040;
    return n;
}

// Has an outside program read the picture, as proof that the file is valid beyond this code. Error
// output is joined to the normal output, so a missing tool or an unreadable file gives text that
// differs from the screen's size and the result is false.
bool identify_reads(const std::string &path) {
    std::string command = "identify -format '%w %h' '" + path + "' 2>&1";
    FILE *p = ::popen(command.c_str(), "r");
    if (!p)
        return false;
    // Zero-filled, and one byte is held back from the read, so the text stays terminated.
    char out[128] = {};
    std::size_t got = std::fread(out, 1, sizeof out - 1, p);
    ::pclose(p);
    PlatScreen screen = plat_screen();
    return std::string(out, got) == std::to_string(screen.width) + " " + std::to_string(screen.height);
}

// Where each window opens for the screenshot, so that none covers another.
void place(int n, int x, int y) { itf_window_set_pos(n, x, y); }

// Dark pixels (text) in the read-back of item id of open window n.
int item_dark_pixels(int n, int id) {
    // Window n must be open, because its handle is used without a check. A size of zero or less
    // returns 0 before anything is read.
    int x = 0, y = 0, w = 0, h = 0;
    itf_item_position(n, id, &x, &y);
    itf_item_size(n, id, &w, &h);
    PlatPoint at = plat_client_to_screen(itf_window_handle(n)->handle, {x, y});
    std::vector<std::uint32_t> px((std::size_t)w * h);
    if (w <= 0 || h <= 0 || !plat_read_composite({at.x, at.y, w, h}, px.data()))
        return 0;
    int dark = 0;
    for (std::uint32_t p : px)
        dark += (p & 0xFFFFFF) < 0x404040;
    return dark;
}

// Windows 8, 15 and 17 in a first picture, 21 and 50 in a second. Dialog windows have no caption
// on this screen: their texts are checked in their items (the progress window's title item, the
// prompts and the error lines), the status window's title in its caption.
TEST_F(StandardWindows, AScreenshotShowsEveryStandardWindowWithItsTextsAndButtons) {
    // The place has to be set before the opening, since it is the position at which the window
    // will open.
    place(8, 20, 900);
    status_window_open();
    status_show_text("Ready", 0);
    place(17, 700, 60);
    ASSERT_EQ(progress_open(693, "plan.qdl"), 1);
    progress_bar_init(0, 10, 690, 1);
    progress_advance(0, 4);
    place(15, 40, 60);
    ASSERT_EQ(dlg_text_input(692, "View 1", 1, 1, 0, filename_validator, nullptr, 32, 0), 1);
    // All three windows must have painted before the composite is read or the picture taken.
    drain();
    EXPECT_GT(caption_colours(itf_window_handle(8)), 2) << "the status window's title";
    EXPECT_GT(item_dark_pixels(8, 10), 10) << "the status text";
    EXPECT_GT(item_dark_pixels(17, 0), 10) << "the progress title";
    EXPECT_GT(item_dark_pixels(17, 20), 10) << "the bar's label";
    EXPECT_GT(item_dark_pixels(15, 0), 10) << "the prompt";
    for (int k = 0; k < 2; ++k)
        EXPECT_GT(dark_pixels(dlg_button(k)), 10) << "text input button " << k;
    EXPECT_GT(dark_pixels(dlg_field()), 10) << "the field shows its text";
    std::string first = root + "/standard_windows_1.ppm";
    ASSERT_TRUE(plat_screenshot(first));
    EXPECT_TRUE(identify_reads(first));
    // The text input was opened last and takes the Escape; the progress window stays and is closed
    // on its own.
    key(SDLK_ESCAPE);
    ASSERT_FALSE(dlg_is_open());
    progress_close();

    place(21, 40, 400);
    place(50, 600, 400);
    ASSERT_EQ(dlg_alert(694, nullptr, 0, 697), 1);
    drain();
    EXPECT_GT(item_dark_pixels(21, 0), 10) << "the alert's prompt";
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(dark_pixels(dlg_button(k)), 10) << "alert button " << k;
    // Static because the timer callback below is a lambda without captures, turned into a plain
    // function pointer by the +, and can reach only names that need no capture.
    static std::string second;
    second = root + "/standard_windows_2.ppm";
    // Long enough to break over two lines, since the callback looks for text in both lines[0] and
    // lines[1].
    str_copy_bounded(msg_buffer,
                     "The picture file 'wall.tga' cannot be found; the wall is drawn in its colour.",
                     sizeof msg_buffer);
    // error_show does not return while its window is open, so the checks and the picture must run
    // from a timer inside its loop. The timer is started first, and the callback closes the window
    // itself; otherwise the loop would never end.
    timer_start(callback_plain(+[] {
                    drain();
                    EXPECT_GT(dark_pixels(error_window.ok_button), 10);
                    EXPECT_GT(dark_pixels(error_window.lines[0]), 10);
                    EXPECT_GT(dark_pixels(error_window.lines[1]), 10);
                    EXPECT_TRUE(plat_screenshot(second));
                    error_window_close();
                }),
                0, 1);
    error_show(0);
    EXPECT_TRUE(identify_reads(second));
    // The alert was open beneath the error window all along, so it appears in the second picture
    // and is closed only now.
    key(SDLK_ESCAPE);
    EXPECT_FALSE(dlg_is_open());
}

} // namespace
