// Events of the display layer: the layer's own queue, the translation of SDL events into it (one
// SDL event at a time, only when the queue is empty, so the pointer, button and modifier state is
// the state as of the event handed out), the synthesised characters, paints from the windows'
// pending rectangles, the native behaviours (raise and focus on a press, caption moves, close and
// zoom boxes, caption double clicks), waiting without spinning, and injection for tests. State:
// the queue, the input state, the tracking of a move or an armed box, the last caption press and
// the drop being collected. Called by the shell's pumps and by tests.
#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/clock.h"
#include "platform/dnd.h"
#include "platform/script.h"
#include "platform/url_open.h"
#include "platform/display_menu.h"
#include "platform/display_internal.h"

constexpr int double_click_ms = 500;        // a second caption press this soon ...
constexpr int double_click_px = 4;          // ... and this near is a double click
constexpr std::size_t max_drop_path = 4095; // PATH_MAX with its NUL: longer dropped names are not paths

enum class Track { none, move, close_box, zoom_box };

static struct {
    std::deque<PlatEvent> queue;
    PlatPoint pointer;
    bool button = false;
    unsigned modifiers = 0;
    Track track = Track::none;
    PlatWindow track_window = PLAT_NO_WINDOW;
    PlatPoint track_pointer; // pointer and client origin when the move began
    PlatPoint track_origin;
    PlatWindow last_caption = PLAT_NO_WINDOW;
    PlatPoint last_caption_at;
    std::int64_t last_caption_ms = 0;
    std::vector<std::string> drop_paths;
    std::string drop_text; // the texts of the drop being collected, joined
    PlatPoint injected_pointer; // where injected button events happen
    bool injected_button = false;
    // One entry per injected drop not yet complete, in order: its screen point, or none.
    std::deque<std::optional<PlatPoint>> injected_drops;
} events;

void display_events_reset() {
    events = {};
    display_menu_reset();
}

void display_events_forget(PlatWindow window) {
    std::erase_if(events.queue, [&](const PlatEvent &e) { return e.target == window; });
    if (events.track_window == window)
        events.track = Track::none, events.track_window = PLAT_NO_WINDOW;
    if (events.last_caption == window)
        events.last_caption = PLAT_NO_WINDOW;
}

static PlatEvent make_event(PlatEventType type, PlatWindow target) {
    PlatEvent e;
    e.type = type;
    e.target = target;
    e.modifiers = events.modifiers;
    return e;
}

static void queue_event(PlatEvent e) { events.queue.push_back(std::move(e)); }

static PlatWindow key_target() { return display.focused; }

// ---- Pointer --------------------------------------------------------------------------------------

// A pointer event in client coordinates for a client area, else a non-client one in screen
// coordinates with the part hit.
static void queue_pointer_event(PlatEventType client_type, PlatEventType nc_type, const PlatHit &hit, int x,
                                int y) {
    if (hit.part == PlatPart::client) {
        PlatEvent e = make_event(client_type, hit.window);
        PlatPoint c = plat_screen_to_client(hit.window, {x, y});
        e.x = c.x;
        e.y = c.y;
        e.part = PlatPart::client;
        queue_event(std::move(e));
        return;
    }
    PlatEvent e = make_event(nc_type, hit.window);
    e.x = x;
    e.y = y;
    e.part = hit.part;
    queue_event(std::move(e));
}

static void on_motion(int x, int y) {
    events.pointer = {x, y};
    if (display_menu_tracking()) {
        display_menu_pointer(x, y);
        return;
    }
    if (events.track == Track::move) {
        if (DisplayWindow *w = display_window(events.track_window)) {
            display_move_window(*w, events.track_origin.x + x - events.track_pointer.x,
                                events.track_origin.y + y - events.track_pointer.y);
        }
        return;
    }
    if (events.track != Track::none)
        return; // an armed box keeps the pointer, as natively
    PlatHit hit = plat_window_at(x, y);
    if (hit.part != PlatPart::nowhere)
        queue_pointer_event(PlatEventType::pointer_move, PlatEventType::nc_move, hit, x, y);
}

static bool is_caption_double_click(const PlatHit &hit, int x, int y) {
    if (hit.part != PlatPart::caption) {
        events.last_caption = PLAT_NO_WINDOW;
        return false;
    }
    std::int64_t now = plat_clock_ms();
    bool twice = events.last_caption == hit.window && now - events.last_caption_ms < double_click_ms &&
                 std::abs(x - events.last_caption_at.x) <= double_click_px &&
                 std::abs(y - events.last_caption_at.y) <= double_click_px;
    events.last_caption = twice ? PLAT_NO_WINDOW : hit.window;
    events.last_caption_at = {x, y};
    events.last_caption_ms = now;
    return twice;
}

// The native behaviour comes first: the window pressed rises in its band and takes the focus.
static void on_press(int x, int y) {
    PlatHit hit = plat_window_at(x, y);
    if (hit.part == PlatPart::nowhere)
        return;
    if (hit.window != PLAT_FRAME)
        plat_window_raise(hit.window);
    plat_window_focus(hit.window);
    if (is_caption_double_click(hit, x, y)) {
        PlatEvent e = make_event(PlatEventType::nc_double_click, hit.window);
        e.x = x;
        e.y = y;
        e.part = hit.part;
        queue_event(std::move(e));
        return;
    }
    queue_pointer_event(PlatEventType::press, PlatEventType::nc_press, hit, x, y);
}

// A release ends a move (one move event when the window moved) or an armed box (its event when
// released on the same box); those releases are the native loop's own and are not handed out.
static void on_release(int x, int y) {
    Track track = events.track;
    PlatWindow window = events.track_window;
    events.track = Track::none;
    events.track_window = PLAT_NO_WINDOW;
    if (track == Track::move) {
        DisplayWindow *w = display_window(window);
        if (w && (w->client.x != events.track_origin.x || w->client.y != events.track_origin.y)) {
            PlatEvent e = make_event(PlatEventType::move, window);
            e.x = w->client.x;
            e.y = w->client.y;
            queue_event(std::move(e));
        }
        return;
    }
    if (track == Track::close_box || track == Track::zoom_box) {
        PlatHit hit = plat_window_at(x, y);
        PlatPart armed = track == Track::close_box ? PlatPart::close_box : PlatPart::zoom_box;
        if (hit.window == window && hit.part == armed) {
            queue_event(
                make_event(track == Track::close_box ? PlatEventType::close : PlatEventType::zoom, window));
        }
        return;
    }
    PlatHit hit = plat_window_at(x, y);
    if (hit.part != PlatPart::nowhere)
        queue_pointer_event(PlatEventType::release, PlatEventType::nc_release, hit, x, y);
}

static void on_button(const SDL_MouseButtonEvent &b) {
    if (b.button != SDL_BUTTON_LEFT)
        return; // right, middle and the wheel are not the program's
    events.pointer = {b.x, b.y};
    bool down = b.type == SDL_MOUSEBUTTONDOWN;
    events.button = down;
    if (display_menu_tracking()) {
        display_menu_button(b.x, b.y, down);
        return;
    }
    if (down)
        on_press(b.x, b.y);
    else
        on_release(b.x, b.y);
}

// A wheel turn goes to the window under the pointer: y steps, positive away from the user.
static void on_wheel(const SDL_MouseWheelEvent &w) {
    int steps = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
    PlatHit hit = plat_window_at(events.pointer.x, events.pointer.y);
    if (steps == 0 || hit.part != PlatPart::client || display_menu_tracking())
        return;
    PlatEvent e = make_event(PlatEventType::wheel, hit.window);
    PlatPoint c = plat_screen_to_client(hit.window, events.pointer);
    e.x = c.x;
    e.y = c.y;
    e.command = steps;
    queue_event(std::move(e));
}

// ---- Keys -----------------------------------------------------------------------------------------

struct KeyEntry {
    SDL_Keycode sym;
    PlatKey key;
};
constexpr KeyEntry key_table[] = {
    {SDLK_BACKSPACE, PlatKey::backspace},
    {SDLK_TAB, PlatKey::tab},
    {SDLK_RETURN, PlatKey::return_key},
    {SDLK_KP_ENTER, PlatKey::return_key},
    {SDLK_ESCAPE, PlatKey::escape},
    {SDLK_SPACE, PlatKey::space},
    {SDLK_LEFT, PlatKey::left},
    {SDLK_RIGHT, PlatKey::right},
    {SDLK_UP, PlatKey::up},
    {SDLK_DOWN, PlatKey::down},
    {SDLK_HOME, PlatKey::home},
    {SDLK_END, PlatKey::end},
    {SDLK_PAGEUP, PlatKey::page_up},
    {SDLK_PAGEDOWN, PlatKey::page_down},
    {SDLK_INSERT, PlatKey::insert},
    {SDLK_DELETE, PlatKey::delete_key},
    {SDLK_LSHIFT, PlatKey::shift},
    {SDLK_RSHIFT, PlatKey::shift},
    {SDLK_LCTRL, PlatKey::control},
    {SDLK_RCTRL, PlatKey::control},
    {SDLK_LALT, PlatKey::alt},
    {SDLK_RALT, PlatKey::alt},
    {SDLK_F1, PlatKey::f1},
    {SDLK_F2, PlatKey::f2},
    {SDLK_F3, PlatKey::f3},
    {SDLK_F4, PlatKey::f4},
    {SDLK_F5, PlatKey::f5},
    {SDLK_F6, PlatKey::f6},
    {SDLK_F7, PlatKey::f7},
    {SDLK_F8, PlatKey::f8},
    {SDLK_F9, PlatKey::f9},
    {SDLK_F10, PlatKey::f10},
    {SDLK_F11, PlatKey::f11},
    {SDLK_F12, PlatKey::f12},
};

static PlatKey key_from_sdl(SDL_Keycode sym) {
    if (sym >= SDLK_a && sym <= SDLK_z)
        return (PlatKey)('A' + (sym - SDLK_a));
    if (sym >= SDLK_0 && sym <= SDLK_9)
        return (PlatKey)('0' + (sym - SDLK_0));
    for (const KeyEntry &entry : key_table) {
        if (entry.sym == sym)
            return entry.key;
    }
    return PlatKey::none;
}

static unsigned modifiers_from_sdl(Uint16 mod) {
    unsigned m = 0;
    if (mod & KMOD_SHIFT)
        m |= PLAT_MOD_SHIFT;
    if (mod & KMOD_CTRL)
        m |= PLAT_MOD_CTRL;
    if (mod & KMOD_LALT)
        m |= PLAT_MOD_ALT;
    if (mod & (KMOD_RALT | KMOD_MODE))
        m |= PLAT_MOD_ALTGR;
    return m;
}

static Uint16 modifiers_to_sdl(unsigned m) {
    Uint16 mod = 0;
    if (m & PLAT_MOD_SHIFT)
        mod |= KMOD_LSHIFT;
    if (m & PLAT_MOD_CTRL)
        mod |= KMOD_LCTRL;
    if (m & PLAT_MOD_ALT)
        mod |= KMOD_LALT;
    if (m & PLAT_MOD_ALTGR)
        mod |= KMOD_RALT;
    return mod;
}

// The modifier state is the event's own; a modifier key sets or clears its bit as it goes.
static void update_modifiers(const SDL_KeyboardEvent &k, bool down) {
    unsigned m = modifiers_from_sdl(k.keysym.mod), bit = 0;
    switch (k.keysym.sym) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        bit = PLAT_MOD_SHIFT;
        break;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        bit = PLAT_MOD_CTRL;
        break;
    case SDLK_LALT:
        bit = PLAT_MOD_ALT;
        break;
    case SDLK_RALT:
        bit = PLAT_MOD_ALTGR;
        break;
    default:
        break;
    }
    events.modifiers = down ? (m | bit) : (m & ~bit);
}

static void queue_character(PlatEventType type, std::uint32_t ch) {
    PlatEvent e = make_event(type, key_target());
    e.character = ch;
    queue_event(std::move(e));
}

// The characters the original platform's key translation made from a key press: control
// characters for the editing keys and Ctrl+letter, system characters for left Alt+letter or digit.
// Ctrl with left Alt is neither, so no key gives two characters.
static void synthesise_characters(PlatKey key) {
    bool ctrl = events.modifiers & PLAT_MOD_CTRL, alt = events.modifiers & PLAT_MOD_ALT;
    bool shift = events.modifiers & PLAT_MOD_SHIFT;
    int code = (int)key;
    switch (key) {
    case PlatKey::backspace:
    case PlatKey::tab:
    case PlatKey::return_key:
    case PlatKey::escape:
        if (!ctrl && !alt)
            queue_character(PlatEventType::character, (std::uint32_t)code);
        return;
    default:
        break;
    }
    bool letter = code >= 'A' && code <= 'Z', digit = code >= '0' && code <= '9';
    if (letter && ctrl && !alt)
        queue_character(PlatEventType::character, (std::uint32_t)(code - 'A' + 1));
    if ((letter || digit) && alt && !ctrl) {
        std::uint32_t ch = letter && !shift ? (std::uint32_t)(code - 'A' + 'a') : (std::uint32_t)code;
        queue_character(PlatEventType::sys_character, ch);
    }
}

static void on_key(const SDL_KeyboardEvent &k) {
    bool down = k.type == SDL_KEYDOWN;
    update_modifiers(k, down);
    PlatKey key = key_from_sdl(k.keysym.sym);
    if (key == PlatKey::none)
        return;
    if (display_menu_tracking()) {
        if (down)
            display_menu_key(key);
        return;
    }
    PlatEvent e = make_event(down ? PlatEventType::key_down : PlatEventType::key_up, key_target());
    e.key = key;
    e.repeat = k.repeat != 0;
    queue_event(std::move(e));
    if (down)
        synthesise_characters(key);
}

// Typed text, one character per code point. Dropped while Ctrl or left Alt is held: those keys
// already gave their characters above. AltGr text passes.
static void on_text(const SDL_TextInputEvent &t) {
    if (events.modifiers & (PLAT_MOD_CTRL | PLAT_MOD_ALT) || display_menu_tracking())
        return;
    std::string_view text(t.text, ::strnlen(t.text, sizeof t.text));
    for (std::size_t pos = 0; pos < text.size();)
        queue_character(PlatEventType::character, display_utf8_next(text, &pos));
}

// ---- Drops, quit and window events ----------------------------------------------------------------

// A dropped name is kept as valid UTF-8 (invalid bytes become U+FFFD); one longer than any path
// can be is no file and is left out.
static void add_drop_path(const char *file) {
    std::string_view raw(file, ::strnlen(file, max_drop_path + 1));
    if (raw.empty() || raw.size() > max_drop_path)
        return;
    std::string path;
    for (std::size_t pos = 0; pos < raw.size();) {
        std::size_t start = pos;
        std::uint32_t ch = display_utf8_next(raw, &pos);
        if (ch == 0xFFFD && pos - start == 1)
            path += "\xEF\xBF\xBD"; // an invalid byte
        else
            path.append(raw.substr(start, pos - start));
    }
    events.drop_paths.push_back(std::move(path));
}

// Where a drop landed, in screen coordinates. The desktop's drag holds the pointer, so the
// program saw no motion for it: the pointer is asked of SDL now. An injected drop given a point
// lands there (injected drops complete in the order they were injected).
static PlatPoint drop_point() {
    std::optional<PlatPoint> injected;
    if (!events.injected_drops.empty()) {
        injected = events.injected_drops.front();
        events.injected_drops.pop_front();
    }
    if (injected)
        return *injected;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    if (display.sdl_window)
        SDL_GetWindowPosition(display.sdl_window, &wx, &wy);
    return {gx - wx, gy - wy};
}

static void on_drop(const SDL_DropEvent &d) {
    switch (d.type) {
    case SDL_DROPBEGIN:
        events.drop_paths.clear();
        events.drop_text.clear();
        break;
    case SDL_DROPFILE:
        if (d.file)
            add_drop_path(d.file);
        break;
    case SDL_DROPTEXT:
        if (d.file)
            events.drop_text += d.file;
        break;
    case SDL_DROPCOMPLETE:
        if (PlatPoint at = drop_point(); !events.drop_paths.empty() || !events.drop_text.empty()) {
            PlatEvent e = make_event(PlatEventType::drop, PLAT_FRAME);
            e.x = at.x;
            e.y = at.y;
            e.paths.swap(events.drop_paths);
            if (!events.drop_text.empty())
                e.command = dnd_drop_text_keep(std::move(events.drop_text));
            queue_event(std::move(e));
        }
        events.drop_paths.clear();
        events.drop_text.clear();
        break;
    default:
        break;
    }
    if (d.file)
        SDL_free(d.file);
}

// Quit requests that arrive together (window close and signals) make one close event.
static void on_quit() {
    SDL_FlushEvent(SDL_QUIT);
    bool queued = std::any_of(events.queue.begin(), events.queue.end(), [](const PlatEvent &e) {
        return e.type == PlatEventType::close && e.target == PLAT_FRAME;
    });
    if (!queued)
        queue_event(make_event(PlatEventType::close, PLAT_FRAME));
}

static void on_window_event(const SDL_WindowEvent &w) {
    switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        queue_event(make_event(PlatEventType::app_active, PLAT_FRAME));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        queue_event(make_event(PlatEventType::app_inactive, PLAT_FRAME));
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        display_mark_dirty({0, 0, display.width, display.height});
        plat_invalidate(PLAT_FRAME, {0, 0, display.frame.width, display.frame.height});
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (w.data1 != display.width || w.data2 != display.height)
            display_resize_screen(w.data1, w.data2);
        break;
    default:
        break;
    }
}

void display_translate(SDL_Event &e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
        on_motion(e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        on_button(e.button);
        break;
    case SDL_MOUSEWHEEL:
        on_wheel(e.wheel);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        on_key(e.key);
        break;
    case SDL_TEXTINPUT:
        on_text(e.text);
        break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
        on_drop(e.drop);
        break;
    case SDL_QUIT:
        on_quit();
        break;
    case SDL_WINDOWEVENT:
        on_window_event(e.window);
        break;
    default:
        break;
    }
}

// ---- Handing out ----------------------------------------------------------------------------------

// Paints wait in the windows' pending rectangles and are handed out, frame first, until validated.
static bool take_paint(PlatEvent *out) {
    PlatWindow target = PLAT_NO_WINDOW;
    if (!rect_empty(display.frame_invalid))
        target = PLAT_FRAME;
    for (std::size_t i = 0; target == PLAT_NO_WINDOW && i < display.windows.size(); ++i) {
        if (!rect_empty(display.windows[i]->invalid))
            target = display.windows[i]->id;
    }
    if (target == PLAT_NO_WINDOW)
        return false;
    *out = make_event(PlatEventType::paint, target);
    out->rect = plat_invalid_rect(target);
    return true;
}

static bool paint_pending() {
    if (!rect_empty(display.frame_invalid))
        return true;
    return std::any_of(display.windows.begin(), display.windows.end(),
                       [](const auto &w) { return !rect_empty(w->invalid); });
}

static bool is_pointer_move(PlatEventType type) {
    return type == PlatEventType::pointer_move || type == PlatEventType::nc_move;
}

// A run of pointer moves of one kind for one window, with nothing else between them, is handed out
// as its last move, as the original platform merged queued mouse moves: a loop that takes one event
// a turn then follows the pointer instead of replaying its path. Moves still in SDL's queue are
// translated on the way, so the pointer state stays that of the event handed out; the first event
// that ends the run stays queued. Presses, releases, keys and characters are never merged.
// Whether a motion still in SDL's queue gives a move of the same kind for the same window, so that
// it may be translated now without changing the state of an event that is not handed out.
static bool motion_continues(const SDL_Event &e, const PlatEvent &move) {
    if (e.type != SDL_MOUSEMOTION || display_menu_tracking() || events.track != Track::none)
        return false;
    PlatHit hit = plat_window_at(e.motion.x, e.motion.y);
    PlatEventType type = hit.part == PlatPart::client ? PlatEventType::pointer_move : PlatEventType::nc_move;
    return hit.part != PlatPart::nowhere && hit.window == move.target && type == move.type;
}

static void merge_pointer_moves(PlatEvent *event) {
    if (!is_pointer_move(event->type))
        return;
    for (;;) {
        if (events.queue.empty()) {
            SDL_Event e;
            if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 ||
                !motion_continues(e, *event))
                return;
            SDL_PollEvent(&e);
            display_translate(e);
            continue;
        }
        const PlatEvent &next = events.queue.front();
        if (next.type != event->type || next.target != event->target)
            return;
        *event = std::move(events.queue.front());
        events.queue.pop_front();
    }
}

void display_track_input(const SDL_Event &e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
        events.pointer = {e.motion.x, e.motion.y};
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
            events.pointer = {e.button.x, e.button.y};
            events.button = e.type == SDL_MOUSEBUTTONDOWN;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        update_modifiers(e.key, e.type == SDL_KEYDOWN);
        break;
    default:
        break;
    }
}

static bool is_input(PlatEventType type) {
    switch (type) {
    case PlatEventType::pointer_move:
    case PlatEventType::press:
    case PlatEventType::release:
    case PlatEventType::nc_move:
    case PlatEventType::nc_press:
    case PlatEventType::nc_release:
    case PlatEventType::nc_double_click:
    case PlatEventType::key_down:
    case PlatEventType::key_up:
    case PlatEventType::character:
    case PlatEventType::sys_character:
    case PlatEventType::wheel:
        return true;
    default:
        return false;
    }
}

// While a drag runs its loop owns the input: the keyboard and mouse events stay in SDL's queue
// for it, and input queued before the drag waits for its end.
static bool next_event_during_drag(PlatEvent *event) {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_KEYDOWN - 1) == 1 ||
           SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_MOUSEWHEEL + 1, SDL_LASTEVENT) == 1)
        display_translate(e);
    for (auto it = events.queue.begin(); it != events.queue.end(); ++it) {
        if (!is_input(it->type)) {
            *event = std::move(*it);
            events.queue.erase(it);
            return true;
        }
    }
    return take_paint(event);
}

// A drop from the desktop over a window with a drop target is that target's; others go out.
static bool next_queued_event(PlatEvent *event) {
    while (!events.queue.empty()) {
        *event = std::move(events.queue.front());
        events.queue.pop_front();
        if (event->type == PlatEventType::drop && dnd_desktop_drop(*event))
            continue;
        merge_pointer_moves(event);
        return true;
    }
    return false;
}

bool plat_next_event(PlatEvent *event) {
    if (!display.up || !event)
        return false;
    display_present_pending();
    plat_script_run_due();
    plat_url_reap();
    if (plat_drag_running())
        return next_event_during_drag(event);
    SDL_Event e;
    for (;;) {
        while (events.queue.empty() && SDL_PollEvent(&e))
            display_translate(e);
        if (events.queue.empty())
            return take_paint(event);
        if (next_queued_event(event))
            return true;
    }
}

void plat_post_event(const PlatEvent &event) {
    if (display.up)
        events.queue.push_back(event);
}

bool plat_wait_event(int ms) {
    if (!display.up)
        return false;
    if (!events.queue.empty() || paint_pending())
        return true;
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        return true;
    // A scripted step wakes the wait when it falls due.
    long script_due = plat_script_ms_until_due();
    if (script_due == 0) {
        plat_script_run_due();
        return true;
    }
    if (script_due > 0 && script_due < ms)
        ms = (int)script_due;
    if (ms <= 0)
        return false;
    if (plat_clock_is_manual()) {
        plat_sleep_ms(ms); // the manual clock moves on as if the wait had timed out
        return false;
    }
    display_present_pending(); // what was drawn shows while the program sleeps
    return SDL_WaitEventTimeout(nullptr, ms) == 1;
}

void plat_wake() {
    static const Uint32 wake_type = SDL_RegisterEvents(1); // thread-safe initialisation
    if (wake_type == (Uint32)-1 || !SDL_WasInit(SDL_INIT_EVENTS))
        return;
    SDL_Event e{};
    e.type = wake_type;
    SDL_PushEvent(&e); // safe from any thread; display_translate ignores the type
}

PlatPoint plat_pointer() { return events.pointer; }
bool plat_button_held() { return events.button; }
void plat_capture_pointer(bool on) {
    if (plat_display_up())
        SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); // refused by drivers without a pointer: harmless
}
unsigned plat_modifiers() { return events.modifiers; }

// ---- Default handling -----------------------------------------------------------------------------

static void start_tracking(Track track, PlatWindow window, const PlatEvent &e) {
    DisplayWindow *w = display_window(window);
    if (!w || !events.button)
        return;
    events.track = track;
    events.track_window = window;
    events.track_pointer = {e.x, e.y};
    events.track_origin = {w->client.x, w->client.y};
}

// Fills with the class brush, whatever the surface's raster mode, and validates.
static void paint_background(const PlatEvent &e) {
    DisplaySurface *s = display_surface(e.target);
    if (!s)
        return;
    std::uint32_t brush = e.target == PLAT_FRAME ? PLAT_FRAME_BACKGROUND : PLAT_WINDOW_BACKGROUND;
    PlatRect r = rect_intersect(e.rect, {0, 0, s->width, s->height});
    display_fill_pixels(s->pixels.data(), s->width, {0, 0, s->width, s->height}, r, brush);
    display_mark_surface_dirty(e.target, r);
    plat_validate(e.target, e.rect);
}

void plat_default_handling(const PlatEvent &e) {
    switch (e.type) {
    case PlatEventType::nc_press:
        if (e.part == PlatPart::caption)
            start_tracking(Track::move, e.target, e);
        else if (e.part == PlatPart::close_box)
            start_tracking(Track::close_box, e.target, e);
        else if (e.part == PlatPart::zoom_box)
            start_tracking(Track::zoom_box, e.target, e);
        else if (e.part == PlatPart::menu_strip)
            plat_menubar_press(e.x, e.y); // the menu bar tracks it from here
        break;
    case PlatEventType::sys_character:
        plat_menubar_mnemonic(e.character); // Alt with a letter opens the menu of that mnemonic
        break;
    case PlatEventType::paint:
        paint_background(e);
        break;
    default:
        break;
    }
}

// ---- Injection ------------------------------------------------------------------------------------

static void push(SDL_Event &e) { SDL_PushEvent(&e); }

static Uint32 window_id() { return display.up ? SDL_GetWindowID(display.sdl_window) : 0; }

void plat_inject_pointer(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id();
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = x - events.injected_pointer.x;
    e.motion.yrel = y - events.injected_pointer.y;
    e.motion.state = events.injected_button ? SDL_BUTTON_LMASK : 0;
    events.injected_pointer = {x, y};
    push(e);
}

void plat_inject_button(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_id();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = events.injected_pointer.x;
    e.button.y = events.injected_pointer.y;
    events.injected_button = down;
    push(e);
}

void plat_inject_wheel(int steps) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window_id();
    e.wheel.y = steps;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    push(e);
}

void plat_inject_key(int sdl_keycode, unsigned modifiers, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sdl_keycode;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sdl_keycode);
    e.key.keysym.mod = modifiers_to_sdl(modifiers);
    push(e);
}

// SDL carries text in pieces of at most 31 bytes; pieces end on character boundaries.
void plat_inject_text(std::string_view utf8) {
    constexpr std::size_t piece = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
    for (std::size_t start = 0; start < utf8.size();) {
        std::size_t end = start, pos = start;
        while (pos < utf8.size()) {
            display_utf8_next(utf8, &pos);
            if (pos - start > piece)
                break;
            end = pos;
        }
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id();
        utf8.copy(e.text.text, end - start, start);
        push(e);
        start = end;
    }
}

void plat_inject_drop(const std::vector<std::string> &paths, PlatPoint screen) {
    plat_inject_drop(paths);
    events.injected_drops.back() = screen;
}

// One desktop drop as SDL delivers it: its beginning, each file, its text, its end.
static void push_drop(const std::vector<std::string> &paths, const std::string *text) {
    SDL_Event e{};
    e.drop.windowID = window_id();
    e.type = SDL_DROPBEGIN;
    push(e);
    auto push_named = [&](Uint32 type, const std::string &name) {
        e.type = type;
        e.drop.file = SDL_strdup(name.c_str());
        if (SDL_PushEvent(&e) != 1)
            SDL_free(e.drop.file);
    };
    for (const std::string &path : paths)
        push_named(SDL_DROPFILE, path);
    if (text)
        push_named(SDL_DROPTEXT, *text);
    e.type = SDL_DROPCOMPLETE;
    e.drop.file = nullptr;
    push(e);
}

void plat_inject_drop(const std::vector<std::string> &paths) {
    events.injected_drops.emplace_back();
    push_drop(paths, nullptr);
}

void plat_inject_drop_text(const std::string &text, PlatPoint screen, const std::vector<std::string> &paths) {
    events.injected_drops.emplace_back(screen);
    push_drop(paths, &text);
}

void plat_inject_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
}

void plat_inject_focus(bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_id();
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    push(e);
}
