// The error window (interface window 50): error_show's window road, its closing road and three
// handlers, and the word wrap that lays a text over the static items of an interface window.
// State: error_window with its open and ready flags and its controls. Called through
// error_show by every module that reports an error, and by the text input and alert windows for
// their prompts.
#include "app/error_window.h"

#include <cctype>
#include <cstring>

#include "app/app.h"
#include "app/commands.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/prefs.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/strings.h"
#include "preview/preview_window.h"

constexpr int error_window_number = 50;
constexpr int error_first_line = 0; // items 0 to 5 hold the lines
constexpr int error_last_line = 5;
constexpr int error_ok_item = 10;
constexpr int hint_error_shown = 18; // status hint while the window is up
constexpr int key_return = 13;

ErrorWindowState error_window;

// ---- Word wrap ----------------------------------------------------------------------------------

static bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Width of text[start, end) in the font.
static int span_width(const char *text, int start, int end, const FontEntry *font) {
    char line[256];
    int n = end - start;
    std::memcpy(line, text + start, (std::size_t)n);
    line[n] = '\0';
    return gr_text_width(line, font);
}

// The end of the line that starts at start: the whole rest when it fits, else cut at the blank
// furthest right that makes it fit (not under Japanese), else between characters, never inside a
// UTF-8 sequence. At least one character stays on the line, so that every line moves on.
static int wrap_line_end(const char *text, int start, int width, const FontEntry *font, bool by_words) {
    int end = (int)std::strlen(text);
    if (span_width(text, start, end, font) <= width)
        return end;
    if (by_words) {
        for (int blank = end - 1; blank > start; --blank) {
            if (!std::isspace((unsigned char)text[blank]))
                continue;
            end = blank;
            if (span_width(text, start, end, font) <= width)
                return end;
        }
    }
    while (end > start && span_width(text, start, end, font) > width) {
        int previous = end - 1;
        while (previous > start && is_continuation((unsigned char)text[previous]))
            --previous;
        if (previous == start)
            break; // one character left: it stays, even when it does not fit
        end = previous;
    }
    return end;
}

int msg_wrap_into_items(int window, int first_item, int last_item, const char *text, Control **controls) {
    if (!text || !controls)
        return 0;
    char buffer[256];
    str_copy_bounded(buffer, text, sizeof buffer);
    const int length = (int)std::strlen(buffer);
    const bool by_words = std::strcmp(prefs_current_language_name(), "Japanese") != 0;
    int lines = 0;
    int start = 0;
    for (int item = first_item; item <= last_item; ++item) {
        while (start < length && std::isspace((unsigned char)buffer[start]))
            ++start;
        if (start >= length)
            break;
        int width = 0, height = 0;
        FontEntry *font = nullptr;
        itf_item_size(window, item, &width, &height);
        itf_item_font(window, item, &font);
        int end = wrap_line_end(buffer, start, width, font, by_words);
        char line[256];
        std::memcpy(line, buffer + start, (std::size_t)(end - start));
        line[end - start] = '\0';
        Control *control = itf_create_item_widget(window, item, CTL_LIST, line);
        if (control) {
            ctl_set_latched(control, 1);
            ctl_show(control, 1);
            controls[lines++] = control;
        }
        start = end;
    }
    return lines;
}

// ---- The window ---------------------------------------------------------------------------------

static void hooks_before() {
    if (preview_draw_hooks.before)
        preview_draw_hooks.before();
    if (preview_drag_hooks.before)
        preview_drag_hooks.before();
}

static void hooks_after() {
    if (preview_draw_hooks.after)
        preview_draw_hooks.after();
    if (preview_drag_hooks.after)
        preview_drag_hooks.after();
}

void error_window_close() {
    if (!error_window.open)
        return;
    for (Control *&line : error_window.lines)
        if (line)
            ctl_destroy(line);
    if (error_window.ok_button)
        ctl_destroy(error_window.ok_button);
    itf_window_close(error_window_number);
    error_window.open = 0;
}

void error_window_on_close(WindowRecord *) { error_window_close(); }

void error_window_on_ok(Control *) { error_window_close(); }

int error_window_on_key(WindowRecord *, int key) {
    if (key == key_return || key == KEY_ESCAPE) {
        error_window_close();
        return 1;
    }
    return key_sequence_hook(key);
}

static void error_window_build() {
    itf_window_set_callback(error_window_number, error_window_on_key);
    win_raise(itf_window_handle(error_window_number));
    Control *ok = itf_create_item_widget(error_window_number, error_ok_item, CTL_PUSH_BUTTON, nullptr);
    if (ok) {
        ctl_enable(ok, 1);
        ctl_on_mouse_up(ok, callback_plain(error_window_on_ok));
        ctl_set_redraw_on_press(ok, 1);
        ctl_set_latched(ok, 1);
        ctl_show(ok, 1);
    }
    error_window.ok_button = ok;
    for (Control *&line : error_window.lines)
        line = nullptr;
    msg_wrap_into_items(error_window_number, error_first_line, error_last_line, msg_buffer,
                        error_window.lines);
}

// A quit under the window: its Escape.
static void error_window_cancel() { error_window_on_key(nullptr, KEY_ESCAPE); }

// Runs the window until it closes. Shortcuts still dispatch under a modal window, so the menus
// are put into their modal state for the loop and the enabled set before it comes back exactly.
static void error_window_run() {
    ui_beep();
    status_show_text(msg_text_hint(hint_error_shown), 0);
    ui_set_cursor(0);
    int in_dispatch = pump_set_in_dispatch(0);
    cmd_enabled_push();
    menu_modal_state();
    ModalCancel cancel(error_window_cancel);
    while (error_window.open == 1) {
        ctl_event_loop();
        timer_run_due();
    }
    cmd_enabled_pop();
    pump_set_in_dispatch(in_dispatch);
}

void error_show(int quit) {
    if (msg_buffer[0] == '\0')
        str_copy_bounded(msg_buffer, "Unknown error !", sizeof msg_buffer);
    if (!error_interface_up) {
        error_show_in_log(quit);
        return;
    }
    // A call from inside a running error_show (its hooks, its window's handlers) shows nothing
    // and does not end the program.
    if (error_window.open || !error_window.ready)
        return;
    error_window.open = 1;
    error_window.ready = 0;
    hooks_before();
    dirs_chdir_library();
    if (!itf_window_open(error_window_number, itf_window_draw_callback, error_window_on_close,
                         error_window_on_close, nullptr, nullptr, itf_window_moved_callback, nullptr)) {
        error_window.open = 0;
        error_window.ready = 1;
        error_show_in_log(quit);
        return;
    }
    error_window_build();
    error_window_run();
    status_clear();
    hooks_after();
    error_window.ready = 1;
    if (quit)
        app_quit(APP_EXIT_FAILURE);
}
