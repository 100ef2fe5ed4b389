// Window procedures and message pumps (see winproc.h). State: the input flags, the two guards,
// the kept pointers, the shortcut table and the about-item text, here at the top.
#include "app/winproc.h"

#include <exception>
#include <string>

#include "app/about.h"
#include "app/commands.h"
#include "app/draw.h"
#include "app/itf_window.h"
#include "app/window_table.h"
#include "core/errors.h"
#include "platform/message_box.h"
#include "scene/document_openers.h"

// Letters have to be stored in upper case, since Ctrl characters are turned into codes 64 to 96
// before the search. Digits are reached through Alt. A cleared entry has character 0, which the
// search refuses, so unused slots can't fire a command.
ShortcutEntry shortcut_table[SHORTCUT_TABLE_SIZE];
char about_item_text[256];

// Static storage starts this zeroed: no button or modifier held, no procedure running, idle calls
// allowed. The window procedures write it and the pumps read it back for loops that wait on the
// pointer or button.
static struct {
    // In frame client coordinates, whereas window_pointer is relative to the window that was
    // active when the event came in. The two can't be mixed without a conversion.
    PlatPoint frame_pointer;
    PlatPoint window_pointer;
    int button_held;
    int shift, ctrl, alt;
    int in_dispatch;
    bool idle_closed;
    unsigned char frame_shortcut; // the last shortcut characters, kept apart as the original did
    unsigned char child_shortcut;
    bool shortcut_overflow_logged;
    PlatWindow wheel_window; // the window the kept wheel steps were turned over
    int wheel_steps;
} wp;

struct KeyCode {
    PlatKey key;
    int code;
};
// A key that is missing here makes no key callback on key_down; if it types something, it reaches
// the callback as a character event instead.
constexpr KeyCode key_codes[] = {
    {PlatKey::escape, KEY_ESCAPE},   {PlatKey::down, KEY_DOWN},
    {PlatKey::up, KEY_UP},           {PlatKey::left, KEY_LEFT},
    {PlatKey::right, KEY_RIGHT},     {PlatKey::delete_key, KEY_DELETE},
    {PlatKey::insert, KEY_INSERT},   {PlatKey::page_down, KEY_PAGE_DOWN},
    {PlatKey::page_up, KEY_PAGE_UP}, {PlatKey::end, KEY_END},
    {PlatKey::tab, KEY_TAB},         {PlatKey::home, KEY_HOME},
};

constexpr int command_quit = 999;
constexpr int command_about = 666;
constexpr int about_window = 18;           // the about box's interface window
constexpr int grow_box_side = 17;          // the bottom-right square that starts a resize
constexpr int min_window_y = 70;           // a moved window's origin stays below this line
constexpr std::size_t max_drop_path = 255; // the original's 256-byte path buffer
constexpr std::uint32_t frame_background = 0xD3D3D3;
constexpr int frame_paint_margin = 2;

// ---- Guards ---------------------------------------------------------------------------------------

// A window procedure runs: pumps inside it make no idle call. Nested procedures restore the flag
// of the one they interrupted.
class InDispatch {
  public:
    InDispatch() : previous(wp.in_dispatch) { wp.in_dispatch = 1; }
    ~InDispatch() { wp.in_dispatch = previous; }
    InDispatch(const InDispatch &) = delete;
    InDispatch &operator=(const InDispatch &) = delete;

  private:
    int previous;
};

// Clearing the flag instead of restoring it is enough, because idle_call builds this guard only
// after finding the flag false. A closing made through pump_set_idle_guard inside the idle
// callback therefore ends when that callback returns.
class IdleGuard {
  public:
    IdleGuard() { wp.idle_closed = true; }
    ~IdleGuard() { wp.idle_closed = false; }
    IdleGuard(const IdleGuard &) = delete;
    IdleGuard &operator=(const IdleGuard &) = delete;
};

// The active window's idle callback, never entered twice.
static int idle_call() {
    WindowRecord *active = win_layer.active;
    if (wp.idle_closed || !active || !active->idle)
        return 0;
    // Held across the callback: an idle callback that pumps messages comes back here through the
    // pumps or a pointer move, and without the guard would recurse.
    IdleGuard guard;
    return active->idle(active);
}

int pump_in_dispatch() { return wp.in_dispatch; }

// Hands back the old value so that a caller can put it back afterwards. Setting 0 inside a running
// procedure lets pump_message make idle calls and carry out a kept quit there.
int pump_set_in_dispatch(int on) {
    int previous = wp.in_dispatch;
    wp.in_dispatch = on;
    return previous;
}

// Returns the previous state as 1 or 0, to be passed back in when the caller is done. While
// closed, idle_call gives 0 without looking at the active window's callback.
int pump_set_idle_guard(int closed) {
    int previous = wp.idle_closed ? 1 : 0;
    wp.idle_closed = closed != 0;
    return previous;
}

// ---- Input state ----------------------------------------------------------------------------------

int key_control_down() { return wp.ctrl = (plat_modifiers() & PLAT_MOD_CTRL) ? 1 : 0; }
// Asks the platform and refreshes the kept flag in passing, because the flags set by key events
// can go stale: a modal window makes the filter drop key_down and key_up for other windows.
int key_shift_down() { return wp.shift = (plat_modifiers() & PLAT_MOD_SHIFT) ? 1 : 0; }
int key_alt_down() { return wp.alt = (plat_modifiers() & PLAT_MOD_ALT) ? 1 : 0; }
void mouse_button_state_clear() { wp.button_held = 0; }
void mouse_button_state_set() { wp.button_held = 1; }
int mouse_button_held() { return wp.button_held; }
PlatPoint pointer_in_frame() { return wp.frame_pointer; }
PlatPoint pointer_in_window() { return wp.window_pointer; }

// Forgets presses and modifiers whose release may never be delivered. The pointers, the guards and
// the wheel steps are left as they are.
void winproc_clear_input_state() { wp.shift = wp.ctrl = wp.alt = wp.button_held = 0; }

void ui_idle_hook() {}

static void show_cursor_unless_busy() {
    if (!ui_busy_forced())
        plat_cursor_show();
}

// Both kept pointers from a screen position; the window pointer relative to the active window,
// else to fallback when there is one.
static void update_pointers(PlatPoint screen, PlatWindow fallback) {
    wp.frame_pointer = plat_screen_to_frame(screen);
    // With neither an active window nor a fallback, the window pointer keeps its last value while
    // the frame pointer still moves.
    if (win_layer.active)
        wp.window_pointer = plat_screen_to_client(win_layer.active->handle, screen);
    else if (fallback != PLAT_NO_WINDOW)
        wp.window_pointer = plat_screen_to_client(fallback, screen);
}

// Runs the callback and nothing more: win_layer.active still names the same window afterwards, so
// keys and idle calls keep going to it.
static void deactivate_active() {
    if (WindowRecord *active = win_layer.active; active && active->deactivate)
        active->deactivate(active);
}

// ---- Shortcuts ------------------------------------------------------------------------------------

void shortcut_table_clear() {
    for (ShortcutEntry &entry : shortcut_table)
        entry = {};
    wp.shortcut_overflow_logged = false;
}

// The character is cut to 8 bits. An index outside the table is ignored and logged once; further
// ones stay silent until shortcut_table_clear resets the flag, so a long list of shortcuts doesn't
// flood the log.
void shortcut_set(int index, int character, int command) {
    if (index < 0 || index >= SHORTCUT_TABLE_SIZE) {
        if (!wp.shortcut_overflow_logged)
            error_log_printf("Shortcut %d ignored: the shortcut table holds %d entries", index,
                             SHORTCUT_TABLE_SIZE);
        wp.shortcut_overflow_logged = true;
        return;
    }
    shortcut_table[index] = {(unsigned char)character, command};
}

// The first entry with the character dispatches its command; the empty character matches none.
static bool shortcut_search(unsigned char character) {
    if (character == 0)
        return false;
    for (const ShortcutEntry &entry : shortcut_table) {
        if (entry.character == character) {
            cmd_dispatch(entry.command);
            // With duplicate characters the lowest index wins. Leaving at once also means the loop
            // doesn't go on over a table that the command may have changed.
            return true;
        }
    }
    return false;
}

// ---- Keys and characters --------------------------------------------------------------------------

static int key_code_of(PlatKey key) {
    for (const KeyCode &k : key_codes) {
        if (k.key == key)
            return k.code;
    }
    // 0 stands for "no code" and on_key_down tests for it, so no entry of key_codes may use 0 as
    // its code.
    return 0;
}

static void call_key_callback(int code) {
    if (WindowRecord *active = win_layer.active; active && active->key)
        active->key(active, code);
}

static int on_key_down(const PlatEvent &e) {
    switch (e.key) {
    case PlatKey::shift:
        wp.shift = 1;
        break;
    case PlatKey::control:
        wp.ctrl = 1;
        break;
    case PlatKey::alt:
        wp.alt = 1;
        break;
    default:
        break;
    }
    // Shift, Control and Alt have no entry in key_codes, so pressing them alone changes the kept
    // flags without reaching the key callback.
    if (int code = key_code_of(e.key))
        call_key_callback(code);
    return 0;
}

static int on_key_up(const PlatEvent &e) {
    switch (e.key) {
    case PlatKey::shift:
        wp.shift = 0;
        break;
    case PlatKey::control:
        wp.ctrl = 0;
        break;
    case PlatKey::alt:
        wp.alt = 0;
        break;
    default:
        break;
    }
    return 0;
}

// ASCII goes through unchanged, so "A" is 65. From 0x80 on the KEY_UNICODE_CHAR bit is added, so
// 0xE9 arrives as KEY_UNICODE_CHAR | 0xE9 and a key callback has to expect the flag.
static int character_code(std::uint32_t character) {
    return character < 0x80 ? (int)character : (int)(KEY_UNICODE_CHAR | character);
}

// Ctrl+A arrives as 1 and is the shortcut "A"; other characters are no shortcut.
static unsigned char shortcut_character(std::uint32_t character) {
    // 1 + 64 = 65 is "A" and 26 + 64 = 90 is "Z". Enter, character 13, also becomes "M", which is
    // why on_character checks that Ctrl is down before searching.
    return character <= 32 ? (unsigned char)(character + 64) : 0;
}

static int on_character(const PlatEvent &e, unsigned char *last_shortcut) {
    // A character typed during a press is kept from the callback, but the shortcut search below
    // still runs. With no button held, Ctrl+S does both: the callback gets 19, then the table is
    // searched for "S".
    if (!wp.button_held)
        call_key_callback(character_code(e.character));
    *last_shortcut = shortcut_character(e.character);
    if (key_control_down())
        shortcut_search(*last_shortcut);
    return 0;
}

// Left Alt with a digit is the shortcut of that digit; an unmatched one (Alt with a letter) gets
// the default handling, where the menu bar opens the menu of that mnemonic.
static int on_sys_character(const PlatEvent &e, unsigned char *last_shortcut) {
    if (!wp.button_held)
        call_key_callback(character_code(e.character));
    bool digit = e.character >= '0' && e.character <= '9';
    *last_shortcut = digit ? (unsigned char)e.character : shortcut_character(e.character);
    // The default handling is skipped only when a command was dispatched. Alt+5 with an entry for
    // "5" stops here; without one it goes on to the default handling, as does Alt+S, whose
    // shortcut character is 0.
    if (key_alt_down() && shortcut_search(*last_shortcut))
        return 0;
    plat_default_handling(e);
    return 0;
}

// ---- Shared rows ----------------------------------------------------------------------------------

static void about_command() {
    about_open();
    // Marks the whole client area of the about window as painted, so no pending paint draws over
    // it. The lookup may give null, in which case there is nothing to validate.
    if (WindowRecord *about = itf_window_handle(about_window))
        plat_validate(about->handle, {0, 0, about->width, about->height});
}

static bool modal_exists() { return win_layer.modal != PLAT_NO_WINDOW; }

// ---- The frame ------------------------------------------------------------------------------------

static void frame_paint(const PlatEvent &e) {
    PlatRect r = e.rect;
    // Grows the rectangle by the margin on each side: 20 by 20 at (10, 10) becomes 24 by 24 at (8,
    // 8). The same grown area is filled and validated, so nothing is marked as painted that wasn't
    // filled.
    PlatRect grown{r.x - frame_paint_margin, r.y - frame_paint_margin, r.w + 2 * frame_paint_margin,
                   r.h + 2 * frame_paint_margin};
    gr_fill_copy(PLAT_FRAME, grown, frame_background);
    plat_validate(PLAT_FRAME, grown);
}

static void frame_activation(const PlatEvent &e) {
    // When the program comes back to the front, the modal window is raised first so that it isn't
    // left behind windows that refuse input on its account.
    if (e.type == PlatEventType::app_active && modal_exists())
        plat_window_raise(win_layer.modal);
    // The frame is the screen itself: bringing it to the top has nothing to do.
    plat_default_handling(e);
}

// Only the first path is opened; a path longer than the original's buffer is refused whole rather
// than cut into another path.
static void frame_drop(const PlatEvent &e) {
    if (e.paths.empty())
        return;
    const std::string &path = e.paths.front();
    // Counts bytes, not characters: 255 are accepted and 256 are refused with a beep.
    if (path.size() > max_drop_path) {
        plat_beep();
        return;
    }
    // A document that cannot be opened was reported by its opener; what it threw is logged, so
    // that a refused file leaves a trace.
    try {
        opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, 0), -1);
    } catch (const std::exception &ex) {
        error_log_printf("Exception : %s", ex.what());
    } catch (...) {
        error_log_append("Exception");
    }
}

static void frame_pointer_move(const PlatEvent &e) {
    show_cursor_unless_busy();
    // The event is relative to the frame, so it goes through screen coordinates to become relative
    // to the active window. With no active window the old window pointer stays.
    PlatPoint screen = plat_frame_to_screen({e.x, e.y});
    wp.frame_pointer = {e.x, e.y};
    if (win_layer.active)
        wp.window_pointer = plat_screen_to_client(win_layer.active->handle, screen);
}

// A case that returns has consumed the event, while one that breaks goes on to the default
// handling at the end. While a modal window exists, pointer moves and presses take that second way
// and leave the kept pointers and the button state alone. Close is the one event answered with 1.
int frame_window_proc(const PlatEvent &e) {
    InDispatch dispatching;
    switch (e.type) {
    case PlatEventType::paint:
        frame_paint(e);
        return 0;
    case PlatEventType::close:
        cmd_dispatch(command_quit);
        return 1;
    case PlatEventType::app_active:
        frame_activation(e);
        return 0;
    case PlatEventType::app_inactive:
        // While an external dialog is flagged, losing the activation is swallowed without the
        // default handling.
        if (!win_layer.external_dialog)
            plat_default_handling(e);
        return 0;
    case PlatEventType::nc_move:
        if (modal_exists())
            break;
        show_cursor_unless_busy();
        update_pointers({e.x, e.y}, PLAT_NO_WINDOW);
        return 0;
    case PlatEventType::nc_press:
        deactivate_active();
        break;
    case PlatEventType::release:
    case PlatEventType::nc_release:
        wp.button_held = 0;
        return 0;
    case PlatEventType::nc_double_click:
        return 0;
    case PlatEventType::key_down:
        return on_key_down(e);
    case PlatEventType::key_up:
        return on_key_up(e);
    case PlatEventType::character:
        return on_character(e, &wp.frame_shortcut);
    case PlatEventType::sys_character:
        return on_sys_character(e, &wp.frame_shortcut);
    case PlatEventType::command:
        cmd_dispatch(e.command);
        break;
    case PlatEventType::sys_command:
        if (e.command == command_about)
            about_command();
        break;
    case PlatEventType::pointer_move:
        if (modal_exists())
            break;
        frame_pointer_move(e);
        return 0;
    case PlatEventType::press:
        if (modal_exists())
            break;
        wp.button_held = 1;
        frame_pointer_move(e);
        deactivate_active();
        return 0;
    case PlatEventType::drop:
        frame_drop(e);
        return 0;
    default:
        break;
    }
    plat_default_handling(e);
    return 0;
}

// ---- Child windows --------------------------------------------------------------------------------

static WindowRecord *record_of(PlatWindow handle) {
    // The current port is tried first, which spares the table search for events of the window
    // being drawn on.
    WindowRecord *port = win_layer.current_port;
    if (port && port->handle == handle)
        return port;
    return win_find(handle);
}

// While a modal window exists, other windows only paint, follow the application's activation,
// take caption presses and pass typed characters to the active window. A borderless window is a
// popup the modal window's own code opened over it (a popup list), and gets everything; a
// release anywhere still ends the press, or the button would stay held for the program.
static bool modal_filter_drops(const PlatEvent &e) {
    // While the modal window is still being created, win_layer.modal may not name it yet, so
    // creating_modal lets everything through. Without that, the new window's own first events
    // could be dropped.
    if (!modal_exists() || win_layer.creating_modal || e.target == win_layer.modal)
        return false;
    if (const WindowRecord *r = win_find(e.target); r && r->kind == PLAT_KIND_BORDERLESS)
        return false;
    switch (e.type) {
    case PlatEventType::paint:
    case PlatEventType::app_active:
    case PlatEventType::app_inactive:
    case PlatEventType::nc_press:
    case PlatEventType::character:
    case PlatEventType::release:
    case PlatEventType::nc_release:
        return false;
    default:
        // Dropped events end in child_window_proc without even the default handling. This includes
        // close, so a window behind the modal one can't be closed by the user meanwhile.
        return true;
    }
}

static void child_paint(WindowRecord *r, const PlatEvent &e) {
    if (r == win_layer.paint_default) {
        // Cleared before the handling, so the exception covers a single paint and the next one
        // calls draw again.
        win_layer.paint_default = nullptr;
        plat_default_handling(e);
        return;
    }
    if (!r->draw) {
        plat_default_handling(e); // a window that draws nothing still validates its paint
        return;
    }
    r->draw(r);
    // Validates the whole client area, not just the event's rectangle, so draw has to paint the
    // complete window. Without it the area would stay invalid and be painted again and again.
    plat_validate(r->handle, {0, 0, r->width, r->height});
}

static void child_move(WindowRecord *r, const PlatEvent &e) {
    if (win_layer.moved_suppressed)
        return;
    int x = e.x, y = e.y;
    // An origin left of the screen or beyond its width is moved to the left edge; x equal to the
    // width still passes.
    if (x < 0 || x > plat_screen().width)
        x = 0;
    win_activate(r);
    // The callback gets screen coordinates before the record changes, so it can still read the old
    // place in r->x and r->y. It also sees y before the limit below: a frame y of 40 is stored as
    // 70.
    if (r->moved)
        r->moved(r, x, y);
    PlatPoint origin = plat_screen_to_frame({x, y});
    r->x = origin.x;
    r->y = origin.y < min_window_y ? min_window_y : origin.y;
}

static void child_pointer_move(WindowRecord *r, const PlatEvent &e) {
    show_cursor_unless_busy();
    // A release outside the program's windows may never arrive as an event, so the real button
    // state corrects the kept one on each move.
    if (!plat_button_held())
        wp.button_held = 0;
    PlatPoint screen = plat_client_to_screen(r->handle, {e.x, e.y});
    wp.frame_pointer = plat_screen_to_frame(screen);
    if (WindowRecord *active = win_layer.active) {
        wp.window_pointer = plat_screen_to_client(active->handle, screen);
        // Runs although a procedure is active, so the active window can follow the pointer while
        // messages keep coming. Only the idle guard holds it back.
        idle_call();
    } else {
        wp.window_pointer = {e.x, e.y};
    }
}

static void child_press(WindowRecord *r, const PlatEvent &e) {
    wp.button_held = 1;
    win_activate(r);
    // Set directly because the result of win_activate isn't looked at: the pressed window receives
    // keys and idle calls whatever that call decided.
    win_layer.active = r;
    wp.frame_pointer = plat_screen_to_frame(plat_client_to_screen(r->handle, {e.x, e.y}));
    wp.window_pointer = {e.x, e.y};
    // In a 200 by 100 client area the test passes from x = 184 and y = 84 on. Windows without a
    // resize callback treat the corner as an ordinary press.
    if (r->resize && e.x > r->width - grow_box_side && e.y > r->height - grow_box_side) {
        deactivate_active();
        // Set again because the deactivate callback may have cleared it, for instance by pumping a
        // release, and a resize loop that waits on the button would end at once.
        wp.button_held = 1;
        r->resize(r);
    }
}

// As in frame_window_proc, break means the default handling follows and return means it doesn't.
// The callbacks for close, zoom and the title double-click are followed by a return at once, so
// the record isn't used after a callback that may have closed it.
static int child_rows(WindowRecord *r, const PlatEvent &e) {
    switch (e.type) {
    case PlatEventType::close:
        // Without a callback the request is ignored: the default handling doesn't get it, so the
        // window stays open.
        if (r->close)
            r->close(r);
        return 0;
    case PlatEventType::paint:
        child_paint(r, e);
        return 0;
    case PlatEventType::move:
        child_move(r, e);
        break;
    case PlatEventType::nc_move:
        show_cursor_unless_busy();
        update_pointers({e.x, e.y}, r->handle);
        break;
    case PlatEventType::nc_release:
        wp.button_held = 0;
        break;
    case PlatEventType::nc_double_click:
        if (r->title_dblclick)
            r->title_dblclick(r);
        return 0;
    case PlatEventType::key_down:
        return on_key_down(e);
    case PlatEventType::key_up:
        return on_key_up(e);
    case PlatEventType::character:
        return on_character(e, &wp.child_shortcut);
    case PlatEventType::sys_character:
        return on_sys_character(e, &wp.child_shortcut);
    case PlatEventType::command:
        cmd_dispatch(e.command);
        return 0;
    case PlatEventType::sys_command:
        if (e.command != command_about)
            break;
        about_command();
        return 0;
    case PlatEventType::zoom:
        if (r->zoom)
            r->zoom(r);
        return 0;
    case PlatEventType::pointer_move:
        child_pointer_move(r, e);
        return 0;
    case PlatEventType::press:
        child_press(r, e);
        return 0;
    case PlatEventType::release:
        wp.button_held = 0;
        return 0;
    case PlatEventType::wheel:
        // Steps belong to one window at a time. Three untaken steps over window A are discarded
        // when the wheel turns over B, so B doesn't scroll by A's steps.
        if (wp.wheel_window != r->handle)
            wp.wheel_steps = 0;
        wp.wheel_window = r->handle;
        wp.wheel_steps += e.command;
        return 0;
    default:
        break;
    }
    plat_default_handling(e);
    return 0;
}

// Taking the steps empties the store, so a second call gives 0 until the wheel turns again. A null
// window or one the wheel wasn't turned over also gives 0, and the steps stay for their own
// window.
int mouse_wheel_take(const WindowRecord *window) {
    if (!window || wp.wheel_window != window->handle)
        return 0;
    int steps = wp.wheel_steps;
    wp.wheel_steps = 0;
    return steps;
}

int child_window_proc(const PlatEvent &e) {
    InDispatch dispatching;
    if (modal_filter_drops(e))
        return 0;
    WindowRecord *r = record_of(e.target);
    if (!r) {
        plat_default_handling(e);
        return 0;
    }
    return child_rows(r, e);
}

// ---- Pumps ----------------------------------------------------------------------------------------

static void take_one_message() {
    PlatEvent e;
    if (!plat_next_event(&e))
        return;
    // Events without a target are treated as the frame's. At most one event is handled per call,
    // and none waiting is no error.
    if (e.target == PLAT_FRAME || e.target == PLAT_NO_WINDOW)
        frame_window_proc(e);
    else
        child_window_proc(e);
}

int pump_message() {
    take_one_message();
    // Inside a window procedure a kept quit and the idle call both wait for the outermost pump,
    // since carrying them out here would happen under code that is still working on its window.
    // Callers there get 1, elsewhere the idle callback's result, or 0 without one.
    if (wp.in_dispatch)
        return 1;
    quit_kept_carry_out();
    return idle_call();
}

int pump_message_modal() { return pump_message(); }

// Gives the position relative to the active window, and either pointer may be null. Unlike
// pump_message it makes the idle call even inside a window procedure and never carries out a kept
// quit.
void pump_message_pointer(int *x, int *y) {
    take_one_message();
    idle_call();
    if (x)
        *x = wp.window_pointer.x;
    if (y)
        *y = wp.window_pointer.y;
}

// Raises the flag for the whole turn, so a pump_message called from the idle callback returns
// early instead of carrying out a quit in the middle of a drag. The idle call itself still runs,
// as it doesn't look at this flag.
static void pump_in_dispatch_turn() {
    InDispatch dispatching;
    take_one_message();
    idle_call();
}

// Meant as a loop condition: it stays 1 until a release, or a move with the real button up, has
// cleared the kept state.
int pump_message_button() {
    pump_in_dispatch_turn();
    return wp.button_held;
}

// Gives frame coordinates, where pump_message_pointer gives window ones, so the values stay
// comparable while the active window itself moves.
void pump_message_tracking(int *x, int *y) {
    pump_in_dispatch_turn();
    if (x)
        *x = wp.frame_pointer.x;
    if (y)
        *y = wp.frame_pointer.y;
}

void pump_message_activate_hovered() {
    pump_message();
    // Read after the message was handled, because its callbacks may have opened, closed or moved
    // windows, and the window found must be the one there now.
    PlatPoint at = plat_pointer();
    if (WindowRecord *r = record_of(plat_window_at(at.x, at.y).window))
        win_activate(r);
}
