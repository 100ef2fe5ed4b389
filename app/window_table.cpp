// The window table (see window_table.h). State: the 15 records, the frame's record, the layer's
// globals (win_layer) and the port stack, all here at the top.
#include "app/window_table.h"

#include <algorithm>

#include "app/draw.h"
#include "app/winproc.h"
#include "platform/message_box.h"

// Windows are known by the address of their record. win_layer, the port stack and previous_active
// all keep such pointers, and a closed record's slot is used again, so win_close has to clear
// every one of them.
WindowRecord win_table[WIN_MAX_WINDOWS];
WindowRecord win_frame_record;
WinLayer win_layer;

constexpr int port_stack_size = 5;
// The stack only borrows its records; win_close takes a closing one out again.
static struct {
    WindowRecord *ports[port_stack_size];
    int depth;
} port_stack;

constexpr const char *error_box_title = "An Error occursed in :";
constexpr int min_window_y = 70;    // below the original's menu bar and tool strip
constexpr int screen_margin = 5;    // a window's origin stays this far inside the screen
constexpr int zoom_max_width = 450; // dialogs up to this size zoom open and closed
constexpr int zoom_max_height = 350;
constexpr int zoom_open_steps = 40;  // 2.5 % of the final size a step
constexpr int zoom_close_steps = 20; // 5 % of the initial size a step

// ---- Records --------------------------------------------------------------------------------------

void win_table_clear() {
    // Only the bookkeeping is reset, and no native window is destroyed here. A default record has
    // to count as free, because free_slot looks at kind alone.
    for (WindowRecord &record : win_table)
        record = WindowRecord{};
    win_frame_record = WindowRecord{};
    win_layer.active = nullptr;
    win_layer.current_port = nullptr;
    win_layer.dc = PLAT_NO_WINDOW;
    win_layer.pen_x = win_layer.pen_y = 0;
    win_layer.modal = win_layer.previous_modal = PLAT_NO_WINDOW;
    win_layer.paint_default = nullptr;
    win_layer.front = nullptr;
    port_stack.depth = 0;
}

// Tests only that the address lies in the table, so a closed record passes and the frame's record
// does not. win_is_open adds the test that the slot is in use.
bool win_is_slot(const WindowRecord *record) {
    return record && record >= win_table && record < win_table + WIN_MAX_WINDOWS;
}

static bool win_is_open(const WindowRecord *record) {
    return win_is_slot(record) && record->kind != WIN_KIND_FREE;
}

WindowRecord *win_find(PlatWindow handle) {
    // No handle must never match a record, so it is refused before the search.
    if (handle == PLAT_NO_WINDOW)
        return nullptr;
    for (WindowRecord &record : win_table) {
        if (record.kind != WIN_KIND_FREE && record.handle == handle)
            return &record;
    }
    return nullptr;
}

// The reverse of tes_color_to_int: the code for transparent has to come back as a default
// tes_color and not as a colour with that number.
static tes_color color_from_int(std::uint32_t value) {
    return value == tes_color_transparent_code ? tes_color() : tes_color((int)value);
}

// ---- Opening --------------------------------------------------------------------------------------

static WindowRecord *free_slot() {
    for (WindowRecord &record : win_table) {
        if (record.kind == WIN_KIND_FREE)
            return &record;
    }
    return nullptr;
}

static void table_full() {
    plat_beep();
    plat_message_box(error_box_title, "MAX_WINDOWS is too small !", PlatIcon::stop);
}

// -1 centres on the screen, below -1 counts from the right (or bottom) edge.
static int place_axis(int v, int size, int screen) {
    // For size 400 on a 1920 screen, -1 gives 760, -2 gives 1520, flush with the right edge, and
    // -12 gives 1510.
    if (v == -1)
        return (screen - size) >> 1;
    if (v < -1)
        return screen - size + v + 2;
    return v;
}

// The screen position of the client origin. Borderless windows do not count from the edges, and
// their coordinates are frame-client ones, except that -1 centres them on the screen as the
// progress popups expect.
static PlatPoint open_position(int x, int y, int width, int height, int kind, bool absolute) {
    // Absolute positions skip the centring, the menu strip limit and the margins, as a full-screen
    // window needs.
    if (absolute)
        return {x, y};
    PlatScreen screen = plat_screen();
    PlatPoint p{x, y};
    if (kind != PLAT_KIND_BORDERLESS) {
        p = {place_axis(x, width, screen.width), place_axis(y, height, screen.height)};
    } else {
        if (x == -1)
            p.x = (screen.width - width) >> 1;
        if (y == -1)
            p.y = (screen.height - height) >> 1;
    }
    // Negative values stand for computed places and count as 1 here, so only a literal 0 in x or y
    // escapes the minimum height. A captioned window asked for at (100, 20) opens at y 70, while
    // one at (0, 20) keeps y 20 and then gets x 5 from the margin.
    int test_x = x < 0 ? 1 : x, test_y = y < 0 ? 1 : y;
    if (kind != PLAT_KIND_BORDERLESS && test_x > 0 && test_y > 0)
        p.y = std::max(p.y, min_window_y);
    // The inner max keeps the upper bound from falling below the lower one on a tiny screen, which
    // std::clamp does not allow. Only the origin is bounded; the window may still reach past the
    // far edge.
    p.x = std::clamp(p.x, screen_margin, std::max(screen_margin, screen.width - screen_margin));
    p.y = std::clamp(p.y, screen_margin, std::max(screen_margin, screen.height - screen_margin));
    if (kind == PLAT_KIND_BORDERLESS) {
        // Each axis is decided alone: a given coordinate is converted from the frame to the
        // screen, while a centred one was worked out in screen terms and must not be shifted
        // again.
        PlatPoint s = plat_frame_to_screen(p);
        if (x != -1)
            p.x = s.x;
        if (y != -1)
            p.y = s.y;
    }
    return p;
}

// Asked both at opening and at closing, the second time with the record's size of that moment, so
// a dialog resized past the limit closes without the animation.
static bool zooms(int kind, int width, int height) {
    return win_layer.deep_colour && kind == PLAT_KIND_DIALOG && width <= zoom_max_width &&
           height <= zoom_max_height;
}

// Grows the window from nothing at the centre of its final rectangle, then places it exactly.
static void zoom_open(PlatWindow handle, PlatRect final_rect) {
    int cx = final_rect.x + final_rect.w / 2, cy = final_rect.y + final_rect.h / 2;
    // Each step is worked out from the final size, so rounding does not add up. A 400 wide window
    // grows by 10 pixels a step, and presenting after each step makes the growth visible.
    for (int step = 1; step <= zoom_open_steps; ++step) {
        int w = final_rect.w * step / zoom_open_steps, h = final_rect.h * step / zoom_open_steps;
        plat_window_set_rect(handle, {cx - w / 2, cy - h / 2, w, h});
        plat_present_now();
    }
    plat_window_set_rect(handle, final_rect);
}

static PlatWindow create_native(int kind, PlatRect client, const char *title, WinCallback close,
                                WinCallback zoom) {
    // A box in the title bar appears only when there is a callback to serve it and the kind can
    // carry it.
    bool close_box = close && (kind == PLAT_KIND_CAPTIONED || kind == PLAT_KIND_TOOL);
    bool zoom_box = zoom && kind == PLAT_KIND_CAPTIONED;
    bool animate = zooms(kind, client.w, client.h);
    // An animated window is created empty at its centre, so it does not flash at full size before
    // it starts to grow.
    PlatRect start = animate ? PlatRect{client.x + client.w / 2, client.y + client.h / 2, 0, 0} : client;
    PlatWindow handle = plat_window_create(kind, start, title ? title : "", close_box, zoom_box);
    if (handle != PLAT_NO_WINDOW && animate)
        zoom_open(handle, client);
    return handle;
}

static void fill_record(WindowRecord *r, PlatWindow handle, int id, int kind, int modal, WinCallback draw,
                        WinCallback close, WinCallback resize, WinCallback zoom, WinMovedCallback moved) {
    *r = WindowRecord{};
    r->handle = handle;
    r->kind = kind;
    r->id = id;
    // The modal window before this one is remembered, so that closing this one hands the role
    // back. It must be saved before modal is overwritten.
    if (modal) {
        win_layer.previous_modal = win_layer.modal;
        win_layer.modal = handle;
    }
    // Position and size are read back from the platform instead of taken from the request, so the
    // record holds what the window really got. The position is kept relative to the frame.
    PlatRect client = plat_window_rect(handle);
    PlatPoint origin = plat_screen_to_frame({client.x, client.y});
    r->x = origin.x;
    r->y = origin.y;
    r->width = client.w;
    r->height = client.h;
    r->modal = modal;
    r->color = tes_color(-1);
    r->background = tes_color(-1);
    r->rop = 0;
    r->draw = draw;
    r->close = close;
    r->resize = resize;
    r->zoom = zoom;
    r->moved = moved;
}

WindowRecord *win_open(int id, int x, int y, int width, int height, int kind, const char *title, int modal,
                       int absolute, WinCallback draw, WinCallback close, WinCallback resize,
                       WinCallback zoom, WinMovedCallback moved) {
    // The slot is looked for before the native window is made, so a full table leaves nothing to
    // undo.
    WindowRecord *record = free_slot();
    if (!record) {
        table_full();
        return nullptr;
    }
    PlatPoint at = open_position(x, y, width, height, kind, absolute != 0);
    // The flag is up only while the native window is being created, a time when no record exists
    // yet that could tell it is modal.
    win_layer.creating_modal = modal != 0;
    PlatWindow handle = create_native(kind, {at.x, at.y, width, height}, title, close, zoom);
    win_layer.creating_modal = false;
    // The record has not been touched yet, so the slot simply stays free.
    if (handle == PLAT_NO_WINDOW)
        return nullptr;
    fill_record(record, handle, id, kind, modal, draw, close, resize, zoom, moved);
    plat_window_focus(handle); // a window takes the keyboard focus when it is created
    win_set_current(record);
    // Popup kinds go through win_activate, which remembers the window below them in
    // previous_active and calls its deactivate callback. This has to come before active is set, or
    // win_activate would take the record for already active and return at once. Other kinds become
    // active without either step.
    if (kind == PLAT_KIND_DIALOG || kind == PLAT_KIND_BORDERLESS)
        win_activate(record);
    win_layer.active = record;
    plat_validate(handle, {0, 0, record->width, record->height});
    return record;
}

// ---- Closing --------------------------------------------------------------------------------------

static void port_stack_remove(const WindowRecord *record) {
    // Closes the gaps in place and keeps the order of the rest. A record pushed more than once
    // loses all its entries.
    int kept = 0;
    for (int i = 0; i < port_stack.depth; ++i) {
        if (port_stack.ports[i] != record)
            port_stack.ports[kept++] = port_stack.ports[i];
    }
    port_stack.depth = kept;
}

// Clears every pointer to the closing record. It must run while the record still has its handle,
// because the modal fields are compared by handle.
static void forget_references(WindowRecord *record) {
    for (WindowRecord &other : win_table) {
        if (other.previous_active == record)
            other.previous_active = nullptr;
    }
    if (win_layer.active == record)
        win_layer.active = nullptr;
    port_stack_remove(record);
    // Closing the upper of two modal windows gives the role back to the lower one; closing the
    // lower one first only forgets it.
    if (win_layer.modal == record->handle) {
        win_layer.modal = win_layer.previous_modal;
        win_layer.previous_modal = PLAT_NO_WINDOW;
    } else if (win_layer.previous_modal == record->handle) {
        win_layer.previous_modal = PLAT_NO_WINDOW;
    }
    // The port is dropped without saving its state, and the next win_set_current then has no old
    // port to save into.
    if (win_layer.current_port == record) {
        win_layer.current_port = nullptr;
        win_layer.dc = PLAT_NO_WINDOW;
    }
    if (win_layer.front == record)
        win_layer.front = nullptr;
    if (win_layer.paint_default == record)
        win_layer.paint_default = nullptr;
}

// Shrinks the window towards its centre; the moves are the program's own, so no moved callback.
static void zoom_close(const WindowRecord *record) {
    PlatRect start = plat_window_rect(record->handle);
    win_layer.moved_suppressed = true;
    // Each step is taken from the starting size: a 400 wide dialog goes to 380 first and reaches 0
    // at step 20. The offsets keep its centre in place.
    for (int step = 1; step <= zoom_close_steps; ++step) {
        int w = start.w - start.w * step / zoom_close_steps, h = start.h - start.h * step / zoom_close_steps;
        plat_window_set_rect(record->handle,
                             {start.x + (start.w - w) / 2, start.y + (start.h - h) / 2, w, h});
        plat_present_now();
    }
    win_layer.moved_suppressed = false;
}

void win_close(WindowRecord *record) {
    if (!win_is_open(record))
        return;
    forget_references(record);
    if (zooms(record->kind, record->width, record->height))
        zoom_close(record);
    // Has to be read before the record is cleared below. It is null when that window was itself
    // closed in the meantime, since forget_references clears it then.
    WindowRecord *previous = record->previous_active;
    plat_window_destroy(record->handle);
    *record = WindowRecord{};
    // If the closed window was the active one, active is already null here, so the window below is
    // activated without any old window and keeps its own previous_active.
    if (previous)
        win_activate(previous);
    // Comes last, so that a modal window still open ends up with the focus and in front whatever
    // was activated above.
    if (win_layer.modal != PLAT_NO_WINDOW) {
        plat_window_focus(win_layer.modal);
        plat_window_raise(win_layer.modal);
    }
}

// ---- Activation -----------------------------------------------------------------------------------

static bool is_popup_kind(int kind) { return kind == PLAT_KIND_DIALOG || kind == PLAT_KIND_BORDERLESS; }

int win_activate(WindowRecord *record) {
    // Returns 0 both for a window that is already active and for a refusal, and 1 only when the
    // active window really changed.
    if (!win_is_open(record) || record == win_layer.active)
        return 0;
    win_layer.dc = record->handle;
    plat_set_pen(record->handle, win_layer.color & 0xFFFFFF);
    WindowRecord *old = win_layer.active;
    // An active modal window lets only popup kinds take over, so a dialog can open above a modal
    // dialog while other windows just beep.
    if (old && old->modal && !is_popup_kind(record->kind)) {
        plat_beep();
        return 0;
    }
    // Re-activated when a popup above it closed, no window is active: it keeps its own previous
    // window, so closing a chain of popups ends on the window active before the first.
    if (is_popup_kind(record->kind) && old)
        record->previous_active = old;
    // The old window's callback runs while it is still the active one; the new window's runs after
    // active and the focus have moved to it.
    if (old && old->deactivate)
        old->deactivate(old);
    win_layer.active = record;
    plat_window_focus(record->handle);
    if (record->activate)
        record->activate(record);
    return 1;
}

void win_raise(WindowRecord *record) {
    if (win_is_open(record))
        plat_window_raise(record->handle);
}

void win_bring_to_top(WindowRecord *record) {
    if (!win_is_open(record))
        return;
    plat_window_raise(record->handle);
    // Unlike win_raise, this also remembers the window as the front one, until it closes or
    // another takes its place.
    win_layer.front = record;
}

// ---- The current port -----------------------------------------------------------------------------

static void save_port(WindowRecord *port) {
    // While a port is current its pen and colours live in win_layer, and the values in the record
    // are out of date until they are saved here.
    port->pen_x = win_layer.pen_x;
    port->pen_y = win_layer.pen_y;
    port->rop = win_layer.rop;
    port->color = color_from_int(win_layer.color);
    port->background = win_layer.background;
}

void win_set_current(WindowRecord *record) {
    if (!win_is_open(record))
        return;
    // Saved before the new values are loaded, even when the record is already the current port:
    // its pen and colours then come back unchanged, where loading alone would undo everything
    // since the last switch.
    if (win_layer.current_port)
        save_port(win_layer.current_port);
    win_layer.current_port = record;
    win_layer.dc = record->handle;
    win_layer.color = record->color.tes_color_to_int();
    // The record does not hold the device colour, so it is worked out again from the colour just
    // loaded.
    win_layer.device_color = gr_device_color(win_layer.color);
    win_layer.background = record->background;
    win_layer.pen_x = record->pen_x;
    win_layer.pen_y = record->pen_y;
    win_layer.rop = record->rop;
    gr_select_state(record->handle);
}

WindowRecord *win_current_port() { return win_layer.current_port; }
WindowRecord *win_active() { return win_layer.active; }

// ---- Geometry and flags ---------------------------------------------------------------------------

void win_get_size(const WindowRecord *record, int *width, int *height) {
    // Each output is optional, and for a pointer outside the table neither is written, so a caller
    // has to preset them.
    if (!win_is_slot(record))
        return;
    if (width)
        *width = record->width;
    if (height)
        *height = record->height;
}

void win_get_position(const WindowRecord *record, int *x, int *y) {
    if (!win_is_slot(record))
        return;
    if (x)
        *x = record->x;
    if (y)
        *y = record->y;
}

void win_set_size(WindowRecord *record, int width, int height) {
    if (!win_is_open(record))
        return;
    PlatRect client = plat_window_rect(record->handle);
    plat_window_set_rect(record->handle, {client.x, client.y, width, height});
    // The platform may grant another size than the one asked for, so the record takes the size
    // read back. The origin stays where it was.
    PlatRect now = plat_window_rect(record->handle);
    record->width = now.w;
    record->height = now.h;
    win_layer.paint_default = record;
}

void win_set_position(WindowRecord *record, int screen_x, int screen_y) {
    // A null record beeps, while a pointer outside the table is ignored silently.
    if (!record) {
        plat_beep();
        return;
    }
    if (!win_is_slot(record))
        return;
    // The position is kept on the screen and below the menu strip: (-20, 30) becomes (0, 70). The
    // record stores it relative to the frame, while the native window is moved in screen terms.
    PlatPoint screen = {std::max(screen_x, 0), std::max(screen_y, min_window_y)};
    PlatPoint origin = plat_screen_to_frame(screen);
    record->x = origin.x;
    record->y = origin.y;
    // An open window moves there too, as a size change resizes it.
    if (win_is_open(record)) {
        PlatRect client = plat_window_rect(record->handle);
        plat_window_set_rect(record->handle, {screen.x, screen.y, client.w, client.h});
    }
}

long win_get_flags(const WindowRecord *record) { return win_is_slot(record) ? (long)record->flags : -1; }

void win_change_flags(WindowRecord *record, std::uint32_t bits, int set) {
    if (!win_is_slot(record))
        return;
    // With flags 5 and bits 4, clearing leaves 1 and setting leaves 5; bits not named are
    // untouched.
    record->flags = set ? (record->flags | bits) : (record->flags & ~bits);
}

void win_set_text(WindowRecord *record, const char *text) {
    if (win_is_open(record))
        plat_window_set_title(record->handle, text ? text : "");
}

// ---- Callbacks ------------------------------------------------------------------------------------

void win_set_idle_callback(WindowRecord *record, WinIdleCallback callback) {
    // Like the other callback setters this needs a slot, not an open window. Opening and closing
    // both reset the whole record, so callbacks must be set after win_open.
    if (win_is_slot(record))
        record->idle = callback;
}
void win_set_activate_callback(WindowRecord *record, WinCallback callback) {
    if (win_is_slot(record))
        record->activate = callback;
}
void win_set_deactivate_callback(WindowRecord *record, WinCallback callback) {
    if (win_is_slot(record))
        record->deactivate = callback;
}
void win_set_title_dblclick_callback(WindowRecord *record, WinCallback callback) {
    if (win_is_slot(record))
        record->title_dblclick = callback;
}
void win_set_key_callback(WindowRecord *record, WinKeyCallback callback) {
    if (win_is_slot(record))
        record->key = callback;
}

// ---- Tracking and the port stack ------------------------------------------------------------------

WindowRecord *track_mouse_window() {
    // Pending messages are handled before the pointer is read and the window looked up, since a
    // callback may close or move windows.
    pump_message();
    PlatPoint at = plat_pointer();
    PlatHit hit = plat_window_at(at.x, at.y);
    WindowRecord *record = nullptr;
    // The current port is tried first, which spares the table search while the pointer stays in
    // it.
    if (win_layer.current_port && win_layer.current_port->handle == hit.window)
        record = win_layer.current_port;
    else
        record = win_find(hit.window);
    if (record)
        win_layer.dc = record->handle;
    return record;
}

void win_port_push(WindowRecord *record) {
    // A sixth push is refused with a message and leaves the stack as it was.
    if (port_stack.depth >= port_stack_size) {
        plat_beep();
        plat_message_box(error_box_title, "Windows PUSH OVERFLOW", PlatIcon::stop);
        return;
    }
    // Neither push nor pop changes the current port; a caller hands the popped record to
    // win_set_current itself.
    port_stack.ports[port_stack.depth++] = record;
}

WindowRecord *win_port_pop() {
    // An empty stack beeps and gives null, which win_set_current ignores.
    if (port_stack.depth == 0) {
        plat_beep();
        return nullptr;
    }
    return port_stack.ports[--port_stack.depth];
}

int win_port_depth() { return port_stack.depth; }
