// The text input and alert windows (see dlg_text_input.h). State: one static struct shared by the
// two windows (open flag, window, prompt, result text, controls, layout and key results,
// validator, end callback, length limit), kept whole so that a rebuilt window can come back, and
// the record of the last alert asked for.
#include "app/dlg_text_input.h"

#include <cstring>

#include "app/commands.h"
#include "app/controls.h"
#include "app/error_window.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu_rules.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "preview/preview_window.h"

// Runs one dialog at a time in either of two windows. An opening call stores its parameters in
// dlg, builds the window from them and, when modal, turns an event loop until dlg.open falls to 0.
// Buttons, keys and the close box lead to the window's end function, which fills the result,
// closes the dialog and only then calls the end callback. A close request instead closes without a
// callback and keeps the typed text, from which the reopen function builds the window again. The
// file-name functions at the end don't use this state; one of them fits as a validator.
constexpr int text_input_window = 15;
constexpr int alert_window = 21;
constexpr int first_prompt_item = 0; // items 0 to 3 hold the prompt lines
constexpr int last_prompt_item = 3;
constexpr int max_prompt_lines = 4;
constexpr int field_base_item = 11; // plus the number of prompt lines
constexpr int field_item_without_prompt = 12;
constexpr int first_alert_button = 22; // 22, 23, 24 give 0, 1, 2
constexpr int key_return = 13;
constexpr int error_forbidden_character = 137;
constexpr int result_bytes = 256;

// The parameters outlive dlg_close, since a reopen reads them again. The control pointers are not
// cleared there, so they count only while open is 1; the next opening sets them anew.
static struct {
    int open = 0;
    int window = -1; // 15 or 21 while open
    WindowRecord *record = nullptr;
    char prompt[256] = {};
    bool has_prompt = false;
    bool has_field = false;
    char result[result_bytes] = {};
    Control *lines[max_prompt_lines] = {};
    Control *field = nullptr;
    Control *buttons[3] = {}; // text input: cancelling, accepting; alert: items 22, 23, 24
    int mode = 0;
    int return_result = 1, escape_result = 0;
    DlgValidator validator = nullptr;
    DlgEndCallback end = nullptr;
    int limit = 0;
    int modal = 0;
    char kept_field[256] = {}; // the field's text when a global close took the window
    int label = -1;            // the alert's first button
} dlg;

DlgAlertCall dlg_alert_last;

static void dlg_text_input_end(Control *button);
static void dlg_alert_end(Control *button);

// ---- Opening and closing ------------------------------------------------------------------------

static void dlg_close() {
    if (!dlg.open)
        return;
    // Erasing is off while the controls go, as the whole window closes right after. The earlier
    // value is put back rather than 1, because a caller may have turned it off already.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control *&button : dlg.buttons)
        if (button)
            ctl_destroy(button);
    if (dlg.field)
        ctl_destroy(dlg.field);
    for (Control *&line : dlg.lines)
        if (line)
            ctl_destroy(line);
    ctl_erase_enabled = erase;
    itf_window_close(dlg.window);
    dlg.record = nullptr;
    // This ends dlg_modal_loop at its next test and lets another dialog open.
    dlg.open = 0;
}

static int text_input_key(WindowRecord *, int key);
static int alert_key(WindowRecord *, int key);

// A quit under the dialog: the dialog's Escape.
static void dlg_cancel_for_quit() {
    if (!dlg.open)
        return;
    // The request takes the ordinary key path, so a validator is still asked and may refuse, and a
    // text input whose escape_result is neither 0 nor 1 stays open.
    if (dlg.window == text_input_window)
        text_input_key(nullptr, KEY_ESCAPE);
    else
        alert_key(nullptr, KEY_ESCAPE);
}

// The menus are restricted while the dialog is up and computed again afterwards.
static void dlg_modal_loop() {
    menu_modal_state();
    ModalCancel cancel(dlg_cancel_for_quit);
    // Only the value after each turn counts. A close and a reopen within one turn leave open at 1
    // and the loop goes on; so does a non-modal dialog that the end callback opens, which then
    // holds this loop until it ends too.
    while (dlg.open) {
        ctl_event_loop();
        timer_run_due();
    }
    menu_update_all();
}

static void wrap_prompt(int window) {
    // Cleared first so that lines of an earlier dialog are neither counted by prompt_lines nor
    // destroyed a second time.
    for (Control *&line : dlg.lines)
        line = nullptr;
    if (dlg.has_prompt)
        msg_wrap_into_items(window, first_prompt_item, last_prompt_item, dlg.prompt, dlg.lines);
}

static int prompt_lines() {
    int n = 0;
    for (Control *line : dlg.lines)
        n += line != nullptr;
    return n;
}

// The end functions tell the buttons apart by pointer, so the control returned here has to be
// stored in dlg.buttons. Null, when the control can't be made, is skipped by dlg_close.
static Control *push_button(int window, int item, void (*up)(Control *)) {
    Control *button = itf_create_item_widget(window, item, CTL_PUSH_BUTTON, nullptr);
    if (!button)
        return nullptr;
    ctl_enable(button, 1);
    ctl_on_mouse_up(button, callback_plain(up));
    ctl_set_release_on_up(button, 1);
    ctl_set_text_over_image(button, 1);
    ctl_show(button, 1);
    return button;
}

// The close request of a global close: the dialog goes without a result, keeping what was typed
// for the reopen.
static void dlg_on_close_request(WindowRecord *) {
    // The text has to be copied before dlg_close destroys the field. An alert has no field and
    // keeps an empty text. The end callback is not called, so a caller hears nothing of this
    // closing.
    ControlItem *item = dlg.field ? ctl_item_by_index(dlg.field, 0) : nullptr;
    str_copy_bounded(dlg.kept_field, item ? item->text : "", sizeof dlg.kept_field);
    dlg_close();
}

// In mode 0 the close box acts as the cancelling button, in the other modes as the accepting one;
// the validator is asked either way.
static void text_input_on_close_box(WindowRecord *) {
    dlg_text_input_end(dlg.buttons[dlg.mode != 0 ? 1 : 0]);
}
static void alert_on_close_box(WindowRecord *) { dlg_alert_end(dlg.buttons[1]); }

static void text_input_reopen(int);
static void alert_reopen(int);

// Opens window 15 from the state already stored; the text field starts with initial.
static int text_input_open(const char *initial, int modal) {
    ItfWindow *description = itf_window_find(text_input_window);
    // Only a flag that was set is cleared, so that the restore below never makes a window modal
    // that was not described so.
    bool cleared = !modal && description && description->modale;
    if (cleared)
        description->modale = 0; // an ordinary window for this opening
    int opened = itf_window_open(text_input_window, itf_window_draw_callback, dlg_on_close_request,
                                 text_input_on_close_box, nullptr, nullptr, itf_window_moved_callback,
                                 text_input_reopen);
    // Put back before the result is tested, so a failed opening also leaves the description as it
    // was for the next modal use.
    if (cleared)
        description->modale = 1;
    if (!opened)
        return 0;
    dlg.window = text_input_window;
    dlg.record = itf_window_handle(text_input_window);
    itf_window_set_callback(text_input_window, text_input_key);
    win_activate(dlg.record); // keys typed from now on, also those already queued, reach the field
    wrap_prompt(text_input_window);
    // The field moves down with the wrapped prompt but never above item 12: no prompt or one line
    // gives 12, three lines give 14, four give 15. This needs the controls that wrap_prompt has
    // just stored.
    int field_item = field_item_without_prompt;
    if (dlg.has_prompt && field_base_item + prompt_lines() > field_item)
        field_item = field_base_item + prompt_lines();
    dlg.field = nullptr;
    dlg.has_field = dlg.limit > 0;
    if (dlg.has_field) {
        dlg.field = itf_create_item_widget(text_input_window, field_item, CTL_LIST, nullptr);
        // A limit of 8 gives 9 bytes; from 255 on it is 256, the size of dlg.result.
        int limit = dlg.limit < result_bytes ? dlg.limit + 1 : result_bytes; // the terminator too
        itf_widget_set_styled_text(text_input_window, dlg.field, field_item, initial ? initial : "", limit, 1,
                                   CTL_ITEM_EDITABLE);
        ctl_show(dlg.field, 1);
        if (ControlItem *item = dlg.field ? ctl_item_by_index(dlg.field, 0) : nullptr) {
            ctl_text_begin_edit(dlg.field, item, 0);
            ctl_text_select_all();
        }
    }
    // From here on the index carries the meaning, 0 cancelling and 1 accepting, whichever items
    // the mode picks. Mode 2, for example, takes items 23 and 25.
    dlg.buttons[0] = push_button(text_input_window, dlg.mode == 1 ? 22 : 23, dlg_text_input_end);
    dlg.buttons[1] = push_button(text_input_window, dlg.mode != 0 ? 25 : 24, dlg_text_input_end);
    dlg.buttons[2] = nullptr;
    // Set last, so until the window is complete the end functions and the accessors treat the
    // dialog as closed.
    dlg.open = 1;
    return 1;
}

static int alert_open() {
    // The label goes into the item before the window and its buttons are built from it, and again
    // at each reopen.
    itf_item_set_value(alert_window, first_alert_button, dlg.label);
    if (!itf_window_open(alert_window, itf_window_draw_callback, dlg_on_close_request, alert_on_close_box,
                         nullptr, nullptr, itf_window_moved_callback, alert_reopen))
        return 0;
    dlg.window = alert_window;
    dlg.record = itf_window_handle(alert_window);
    itf_window_set_callback(alert_window, alert_key);
    win_activate(dlg.record);
    wrap_prompt(alert_window);
    dlg.field = nullptr;
    dlg.has_field = false;
    for (int k = 0; k < 3; ++k)
        dlg.buttons[k] = push_button(alert_window, first_alert_button + k, dlg_alert_end);
    dlg.open = 1;
    return 1;
}

// A rebuilt window (a language change) comes back with the state kept; the caller's modal loop,
// if any, is still running.
static void text_input_reopen(int) {
    // Calls the opening step and not dlg_text_input_text, which would store the parameters again
    // and start a second modal loop.
    if (!dlg.open)
        text_input_open(dlg.kept_field, dlg.modal);
}

static void alert_reopen(int) {
    if (!dlg.open)
        alert_open();
}

static void set_prompt(const char *prompt) {
    // Null and empty differ: an empty prompt still counts as one and goes through wrapping.
    dlg.has_prompt = prompt != nullptr;
    str_copy_bounded(dlg.prompt, prompt ? prompt : "", sizeof dlg.prompt);
}

int dlg_text_input_text(const char *prompt, const char *initial, int mode, int return_result,
                        int escape_result, DlgValidator validator, DlgEndCallback end, int limit, int modal) {
    // Tested before anything is stored, because the record belongs to the dialog that is open.
    if (dlg.open)
        return 0;
    set_prompt(prompt);
    dlg.mode = mode;
    dlg.return_result = return_result;
    dlg.escape_result = escape_result;
    dlg.validator = validator;
    dlg.end = end;
    dlg.limit = limit;
    dlg.modal = modal;
    if (!text_input_open(initial, modal))
        return 0;
    // A modal call returns only after the dialog has closed, a non-modal one at once. In both
    // cases 1 means that the window opened, not that the user accepted; the answer goes to the end
    // callback.
    if (modal)
        dlg_modal_loop();
    return 1;
}

int dlg_text_input(int prompt, const char *initial, int mode, int return_result, int escape_result,
                   DlgValidator validator, DlgEndCallback end, int limit, int modal) {
    return dlg_text_input_text(prompt >= 0 ? msg_text(prompt) : nullptr, initial, mode, return_result,
                               escape_result, validator, end, limit, modal);
}

int dlg_text_input_msg_plain(int prompt, int mode, int return_result, int escape_result, DlgEndCallback end,
                             int modal) {
    return dlg_text_input(prompt, nullptr, mode, return_result, escape_result, nullptr, end, 0, modal);
}

// This is the buffer itself, not a copy: the next text input to end overwrites it, and so does one
// whose validator refuses. An alert that ends empties it.
const char *dlg_text_result() { return dlg.result; }

int dlg_alert(int prompt, DlgEndCallback end, int modal, int label) {
    // Recorded before the test for an open dialog, so refused alerts count as well.
    dlg_alert_last = {dlg_alert_last.count + 1, prompt, modal, label, end};
    if (dlg.open)
        return 0;
    set_prompt(prompt >= 0 ? msg_text(prompt) : nullptr);
    dlg.end = end;
    dlg.label = label;
    dlg.validator = nullptr;
    if (!alert_open())
        return 0;
    if (modal)
        dlg_modal_loop();
    return 1;
}

int dlg_is_open() { return dlg.open; }
Control *dlg_button(int k) { return dlg.open && k >= 0 && k < 3 ? dlg.buttons[k] : nullptr; }
Control *dlg_field() { return dlg.open ? dlg.field : nullptr; }

// ---- Ending -------------------------------------------------------------------------------------

// The field's text, at most 255 bytes, never cut inside a UTF-8 sequence; "" without a field.
static void take_field_text(char (&out)[result_bytes]) {
    out[0] = '\0';
    ControlItem *item = dlg.field ? ctl_item_by_index(dlg.field, 0) : nullptr;
    if (!item)
        return;
    // Leaves room for the terminator: a two-byte character in bytes 255 and 256 is dropped whole
    // and 254 bytes are kept.
    std::size_t n = utf8_cut(item->text, result_bytes - 1);
    std::memcpy(out, item->text, n);
    out[n] = '\0';
}

static void dlg_text_input_end(Control *button) {
    // A press that arrives after the dialog has closed, or while the alert is up, does nothing.
    if (!dlg.open || dlg.window != text_input_window)
        return;
    // Read first, since the validator needs the text and dlg_close destroys the field that holds
    // it.
    take_field_text(dlg.result);
    int ok = button != dlg.buttons[0] ? 1 : 0;
    // The validator is asked on cancelling too, with ok 0, and can hold the dialog open then as
    // well. It may also close the dialog itself, so open is tested again before the field is
    // touched.
    if (dlg.validator && !dlg.validator(ok, dlg.result)) {
        // Refused: the dialog stays, with the field as it was.
        if (dlg.open && dlg.field)
            ctl_set_item_text(dlg.field, 0, dlg.result, CTL_NEVER);
        return;
    }
    DlgEndCallback end = dlg.end;
    // The dialog is closed before the callback runs, so the callback can open the next one and
    // still read dlg_text_result.
    dlg_close();
    if (end)
        end(ok);
}

static void dlg_alert_end(Control *button) {
    if (!dlg.open || dlg.window != alert_window)
        return;
    // A control that is none of the three buttons gives 1, the same answer as Escape.
    int result = 1;
    for (int k = 0; k < 3; ++k)
        if (button == dlg.buttons[k])
            result = k;
    dlg.result[0] = '\0';
    DlgEndCallback end = dlg.end;
    dlg_close();
    if (end)
        end(result);
}

static int text_input_key(WindowRecord *, int key) {
    if (key == key_return || key == KEY_ESCAPE) {
        // A result other than 0 or 1 swallows the key: with return_result 2, Return does nothing
        // and is not passed on to key_sequence_hook.
        int result = key == key_return ? dlg.return_result : dlg.escape_result;
        if (result == 1)
            dlg_text_input_end(dlg.buttons[1]);
        else if (result == 0)
            dlg_text_input_end(dlg.buttons[0]);
        return 1;
    }
    return key_sequence_hook(key);
}

static int alert_key(WindowRecord *, int key) {
    if (key == key_return) {
        dlg_alert_end(dlg.buttons[2]);
        return 1;
    }
    if (key == KEY_ESCAPE) {
        dlg_alert_end(dlg.buttons[1]);
        return 1;
    }
    return key_sequence_hook(key);
}

// ---- File names ---------------------------------------------------------------------------------

constexpr char forbidden_characters[] = {'*', '/', '\\', '?', '"', '<', '>', '|'};

static bool is_forbidden(unsigned char c) {
    for (char f : forbidden_characters)
        if (c == (unsigned char)f)
            return true;
    return false;
}

// The first forbidden character of text, 0 when none; multi-byte sequences are skipped whole.
static char find_forbidden(const char *text) {
    for (const unsigned char *p = (const unsigned char *)text; *p;) {
        if (*p < 0x80) {
            if (is_forbidden(*p))
                return (char)*p;
            ++p;
            continue;
        }
        // Steps over the lead byte and then every byte of the form 10xxxxxx. In "é?" two bytes are
        // passed and the question mark is found. The terminator doesn't have that form, so the
        // scan can't run past the end.
        ++p;
        while ((*p & 0xC0) == 0x80)
            ++p;
    }
    return 0;
}

int filename_check_and_warn(const char *text, int warn) {
    // Null text counts as having no forbidden character.
    char c = text ? find_forbidden(text) : 0;
    if (!c)
        return 0;
    if (warn) {
        msg_format_error(error_forbidden_character, c);
        error_show(0);
    }
    return 1;
}

void filename_strip_forbidden(char *text) {
    if (!text)
        return;
    // Each pass removes one byte, the last occurrence of the first forbidden character: "a?b*c?"
    // becomes "a?b*c", "ab*c" and then "abc". The byte search can't hit the inside of a multi-byte
    // character, whose bytes are all 0x80 or above.
    while (char c = find_forbidden(text)) {
        char *last = std::strrchr(text, c);
        // The ranges overlap, hence memmove; the added 1 carries the terminator along.
        std::memmove(last, last + 1, std::strlen(last + 1) + 1);
    }
}

// ok is tested first, so cancelling with a bad name neither warns nor is refused.
int filename_validator(int ok, const char *text) { return ok && filename_check_and_warn(text, 1) ? 0 : 1; }
