// What the display layer's sources (display_*.cpp) share: the one display state (defined in
// display_screen.cpp), the surface and window records, rectangle helpers and the calls the parts
// make of each other. Nothing outside platform/display_*.cpp includes it.
#pragma once

#include <SDL2/SDL.h>

#include <memory>

#include "platform/display.h"

struct DisplaySurface {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, top-down rows of width pixels
    std::uint32_t pen = 0;
    std::uint32_t text_colour = 0;
    PlatRop rop = PlatRop::copy;
    int pen_x = 0, pen_y = 0;
};

struct DisplayWindow {
    PlatWindow id = PLAT_NO_WINDOW;
    int kind = PLAT_KIND_CAPTIONED;
    PlatRect client; // screen coordinates
    std::string title;
    bool close_box = false, zoom_box = false;
    DisplaySurface surface;
    PlatRect invalid; // pending paint, client coordinates; w == 0 when none
};

struct DisplayState {
    bool up = false;
    SDL_Window *sdl_window = nullptr;
    int width = 0, height = 0;
    DisplaySurface frame; // frame client area
    DisplaySurface menu;  // the menu strip
    PlatRect frame_invalid;
    std::vector<std::unique_ptr<DisplayWindow>> windows; // z-order, bottom to top
    PlatWindow next_id = 1;
    PlatWindow focused = PLAT_FRAME;
    std::vector<std::uint32_t> composite; // the screen as composed, width × height
    std::vector<PlatRect> dirty;          // screen areas to compose again
    std::vector<PlatRect> unpresented;    // composed areas not yet copied to the SDL window
    long present_count = 0;
};
extern DisplayState display;

// Rectangles.
inline bool rect_empty(const PlatRect &r) { return r.w <= 0 || r.h <= 0; }
PlatRect rect_intersect(const PlatRect &a, const PlatRect &b);
PlatRect rect_union(const PlatRect &a, const PlatRect &b); // an empty side is ignored
bool rect_contains(const PlatRect &r, int x, int y);

// Windows and surfaces (display_screen.cpp).
DisplayWindow *display_window(PlatWindow window);
DisplaySurface *display_surface(PlatWindow surface);
PlatPoint display_surface_origin(PlatWindow surface); // screen position of the surface's (0, 0)
bool display_is_topmost_kind(int kind);
void display_surface_resize(DisplaySurface &surface, int width, int height, std::uint32_t fill);
void display_resize_screen(int width, int height);             // the SDL window changed size
void display_move_window(DisplayWindow &window, int x, int y); // client origin, screen coordinates

// Decoration geometry (display_compose.cpp), screen coordinates.
PlatRect display_outer_rect(const DisplayWindow &window);
PlatRect display_caption_rect(const DisplayWindow &window); // w == 0 for kinds without caption
PlatRect display_close_box_rect(const DisplayWindow &window);
PlatRect display_zoom_box_rect(const DisplayWindow &window);

// Dirty areas and composition (display_compose.cpp).
void display_mark_dirty(PlatRect screen_rect);
void display_mark_surface_dirty(PlatWindow surface, PlatRect surface_rect);
void display_compose_pending();
bool display_present_pending(); // composes and presents; false when nothing was dirty

// Drawing helpers shared with the compositor (display_draw.cpp).
void display_fill_pixels(std::uint32_t *pixels, int stride, PlatRect clip, PlatRect rect,
                         std::uint32_t colour);

// Text (display_text.cpp).
bool display_text_init(const std::string &font_folder);
void display_text_shutdown();
// Blends text into a pixel buffer of the given stride, clipped to clip; (x, y) the cell's top left.
void display_text_blend(std::uint32_t *pixels, int stride, PlatRect clip, PlatFont *font, int x, int y,
                        std::uint32_t colour, std::string_view utf8);
// Decodes one code point from text at *pos, advancing it; invalid bytes give U+FFFD.
std::uint32_t display_utf8_next(std::string_view text, std::size_t *pos);

// Events and cursors (display_events.cpp, display_cursor.cpp).
void display_events_reset();
void display_events_forget(PlatWindow window);
// What the drag loop (dnd.cpp) shares with the pump: the translation of one SDL event into the
// queue, and the input state an input event leaves without queueing anything.
void display_translate(SDL_Event &event);
void display_track_input(const SDL_Event &event);
// The drag loop's side (dnd.cpp): a desktop drop the target under its point takes (true), the
// registrations of a destroyed window, and every registration dropped when the display goes.
bool dnd_desktop_drop(const PlatEvent &event);
// A desktop drop's text waits in the drag layer until its drop event is taken: the drop event
// carries the serial given here in its command field (0: a drop without text).
int dnd_drop_text_keep(std::string text);
void dnd_window_destroyed(PlatWindow window);
void dnd_reset();
void display_cursor_shutdown();

// The drawn menu bar (display_menu.cpp): drawing the strip after a resize, and the input it takes
// while a popup is open (screen coordinates).
void display_menu_draw_strip();
bool display_menu_tracking();
void display_menu_pointer(int x, int y);
void display_menu_button(int x, int y, bool down);
void display_menu_key(PlatKey key);
void display_menu_reset();
