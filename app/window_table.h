// The window table: every window of the program other than the frame is one of 15 records, each
// with its platform window, kind, place, kept drawing state and callbacks. The module opens and
// closes windows (with the zoom animations of small dialogs), activates them under the rule of the
// modal window, switches the current drawing port (saving and loading its pen, raster mode and
// colours) and keeps the port stack. State: the table, the frame's own record and the globals of
// the window layer (win_layer), shared with the drawing module (draw.cpp) and the window
// procedures (winproc.cpp). Called by every module that opens or draws on a window.
#pragma once

#include <cstdint>

#include "core/color.h"
#include "platform/display.h"

struct WindowRecord;

using WinCallback = void (*)(WindowRecord *);
using WinIdleCallback = int (*)(WindowRecord *);
using WinMovedCallback = void (*)(WindowRecord *, int x, int y);
using WinKeyCallback = int (*)(WindowRecord *, int key);

constexpr int WIN_MAX_WINDOWS = 15;
constexpr int WIN_KIND_FREE = -1;
constexpr int WIN_FLAG_DRAG_TARGET = 1; // accepts dragged items

struct WindowRecord {
    PlatWindow handle = PLAT_NO_WINDOW; // the platform window
    int id = 0;                         // the caller's number (interface windows: their number)
    int kind = WIN_KIND_FREE;           // 0 captioned, 1 tool popup, 2 dialog, 3 borderless
    int x = 0, y = 0;                   // client origin, frame client coordinates
    int width = 0, height = 0;          // client size
    int pen_x = 0, pen_y = 0;           // kept while the port is switched away
    int rop = 0;                        // kept raster mode 0..5
    tes_color color, background;
    int modal = 0;
    std::uint32_t flags = 0;
    WinIdleCallback idle = nullptr;
    WinCallback activate = nullptr;
    WinCallback deactivate = nullptr;
    WinCallback draw = nullptr;
    WinCallback close = nullptr;
    WinCallback resize = nullptr; // a press in the grow box
    WinCallback zoom = nullptr;
    WinCallback title_dblclick = nullptr;
    WinMovedCallback moved = nullptr;
    WinKeyCallback key = nullptr;
    WindowRecord *previous_active = nullptr; // kinds 2 and 3: re-activated when this one closes
    void *owner = nullptr; // the object that receives this window's events (CITFWindow), if any
};

extern WindowRecord win_table[WIN_MAX_WINDOWS];
extern WindowRecord win_frame_record; // drawing across windows; not one of the slots

// The globals of the window layer.
struct WinLayer {
    WindowRecord *current_port = nullptr;
    WindowRecord *active = nullptr; // receives keys and idle calls
    PlatWindow dc = PLAT_NO_WINDOW; // the surface drawing goes to ("current device context")
    std::uint32_t color = 0;        // 0x00RRGGBB, a transparent colour as 0xF0000000
    std::uint32_t device_color = 0; // 0x00BBGGRR
    tes_color background;
    int rop = 0;
    int pen_x = 0, pen_y = 0; // the kept pen position
    PlatWindow modal = PLAT_NO_WINDOW;
    PlatWindow previous_modal = PLAT_NO_WINDOW;
    bool creating_modal = false;
    bool deep_colour = true; // 32-bit surfaces: the zoom animations always run
    bool frame_drawing = false;
    WindowRecord *paint_default = nullptr; // its next paint is the default handling
    bool moved_suppressed = false;         // during a closing animation
    int external_dialog = 0;               // ui_set_modal_flag
    WindowRecord *front = nullptr;         // win_bring_to_top
};
extern WinLayer win_layer;

// All 15 slots free, the frame's record cleared, no active window, no current port, pen at 0.
void win_table_clear();

// A record of the table (null, and every pointer outside the table, is not).
bool win_is_slot(const WindowRecord *record);
WindowRecord *win_find(PlatWindow handle);

WindowRecord *win_open(int id, int x, int y, int width, int height, int kind, const char *title, int modal,
                       int absolute, WinCallback draw, WinCallback close, WinCallback resize,
                       WinCallback zoom, WinMovedCallback moved);
void win_close(WindowRecord *record);
int win_activate(WindowRecord *record);
void win_raise(WindowRecord *record);
void win_bring_to_top(WindowRecord *record);

void win_set_current(WindowRecord *record);
WindowRecord *win_current_port();
WindowRecord *win_active();

void win_get_size(const WindowRecord *record, int *width, int *height);
void win_get_position(const WindowRecord *record, int *x, int *y);
void win_set_size(WindowRecord *record, int width, int height);
void win_set_position(WindowRecord *record, int screen_x, int screen_y);
long win_get_flags(const WindowRecord *record); // -1 for a record that is not a slot
void win_change_flags(WindowRecord *record, std::uint32_t bits, int set);
void win_set_text(WindowRecord *record, const char *text);

void win_set_idle_callback(WindowRecord *record, WinIdleCallback callback);
void win_set_activate_callback(WindowRecord *record, WinCallback callback);
void win_set_deactivate_callback(WindowRecord *record, WinCallback callback);
void win_set_title_dblclick_callback(WindowRecord *record, WinCallback callback);
void win_set_key_callback(WindowRecord *record, WinKeyCallback callback);

// Pumps one message with the idle call, then the record of the window under the pointer (the
// current port first), whose surface becomes the one drawing goes to; null when none.
WindowRecord *track_mouse_window();

// The port stack of 5: a push beyond it is refused with a beep and a message box, a pop of an
// empty stack only beeps (and gives null).
void win_port_push(WindowRecord *record);
WindowRecord *win_port_pop();
int win_port_depth();
