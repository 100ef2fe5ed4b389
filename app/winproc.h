// Window procedures and message pumps: the frame's and the child windows' procedures turn the
// platform's events into the program's own (commands to the dispatcher, keys and characters to
// the active window's key callback with the program's key codes, shortcuts through the shortcut
// table, pointer moves into the two kept pointer positions, presses into activation, and paint,
// close, move, zoom and title double clicks into the window record's callbacks); the pumps take
// one event each and run the active window's idle callback under the in-dispatch flag and the
// idle guard. State: the kept pointers, the button and modifier flags, the two guards, the
// shortcut table with the last shortcut characters and the about-item text, all in winproc.cpp.
// Called by every waiting loop and long piece of work; the procedures only by the pumps.
#pragma once

#include "platform/display.h"

// ---- Key codes and characters ---------------------------------------------------------------------

// Key codes given to key callbacks on a key press.
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_DOWN = 258;
constexpr int KEY_UP = 259;
constexpr int KEY_LEFT = 260;
constexpr int KEY_RIGHT = 261;
constexpr int KEY_HOME = 262; // the text fields' caret home and the chooser's first line
constexpr int KEY_DELETE = 330;
constexpr int KEY_INSERT = 331;
constexpr int KEY_PAGE_DOWN = 338;
constexpr int KEY_PAGE_UP = 339;
constexpr int KEY_END = 347;
constexpr int KEY_TAB = 391;

// Characters reach key callbacks as their code: ASCII and control characters as themselves, a code
// point from U+0080 on with this flag, so no character collides with a key code (256 and above
// without the flag are key codes).
constexpr int KEY_UNICODE_CHAR = 0x01000000;

// ---- Shortcuts ------------------------------------------------------------------------------------

constexpr int SHORTCUT_TABLE_SIZE = 65;
struct ShortcutEntry {
    unsigned char character; // 0: empty
    int command;
};
extern ShortcutEntry shortcut_table[SHORTCUT_TABLE_SIZE];

// Empties the table at the start of a menu build.
void shortcut_table_clear();
// Registrations beyond the table are ignored, with one line in the error log per menu build.
void shortcut_set(int index, int character, int command);

extern char about_item_text[256]; // the text of the about item (command 666), from the menu file

// ---- Procedures and pumps -------------------------------------------------------------------------

int frame_window_proc(const PlatEvent &event);
int child_window_proc(const PlatEvent &event);

// One event, then the active window's idle callback: its result, 0 without one, 1 while a window
// procedure runs (no idle call then).
int pump_message();
int pump_message_modal();
// One event and the idle call even inside a window procedure; the pointer in the active window's
// client coordinates.
void pump_message_pointer(int *x, int *y);
// One event and the idle call with the in-dispatch flag set; whether the button is held.
int pump_message_button();
// The same; the pointer in frame client coordinates.
void pump_message_tracking(int *x, int *y);
// One event and the idle call, then the window under the pointer is activated.
void pump_message_activate_hovered();

// The in-dispatch flag and the idle guard, for loops that must change them for a while; each
// setter returns the previous value.
int pump_in_dispatch();
int pump_set_in_dispatch(int on);
int pump_set_idle_guard(int closed);

// ---- Input state ----------------------------------------------------------------------------------

int key_control_down(); // the key's state now, also stored in its flag
int key_shift_down();
int key_alt_down();
void mouse_button_state_clear();
void mouse_button_state_set();
int mouse_button_held();
PlatPoint pointer_in_frame();  // the kept pointer, frame client coordinates
PlatPoint pointer_in_window(); // the kept pointer, the active window's client coordinates
// The wheel steps turned over the window since the last take (up > 0), then 0 until more come.
struct WindowRecord;
int mouse_wheel_take(const WindowRecord *window);
// Shift, Ctrl, Alt and the button flag cleared (the entry's start state).
void winproc_clear_input_state();

// Empty: long loops call it next to the pumps.
void ui_idle_hook();

