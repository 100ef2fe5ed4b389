// The display layer: what the program expects of a windowing and drawing system, built on one SDL
// window (the screen) and our own compositor. It owns the frame (the screen below a 22-pixel menu
// strip), the program's windows as 32-bit surfaces in z-order with their decorations, each
// surface's drawing state and primitives, text through SDL2_ttf, the cursor table, the event queue
// with its native behaviours (raise on press, caption moves, close and zoom boxes), present and
// read-back. The shell (window table, ports, window procedures) is built on it; this layer knows
// nothing of the program's records, callbacks, key codes or modal rules.
//
// Coordinates: screen coordinates are the SDL window's. Frame-client coordinates are screen
// coordinates minus (0, PLAT_MENU_STRIP_HEIGHT). A window's client coordinates have (0, 0) at the
// top left of its client area. Colours are 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Handles -------------------------------------------------------------------------------------

// A window handle. Handles are never reused, so a stale handle simply names nothing.
using PlatWindow = int;
constexpr PlatWindow PLAT_NO_WINDOW = -1;
constexpr PlatWindow PLAT_FRAME = 0;       // the frame window; its surface is the frame client area
constexpr PlatWindow PLAT_MENU_STRIP = -2; // the menu strip's surface (drawing only, not a window)

constexpr int PLAT_MENU_STRIP_HEIGHT = 22;
constexpr std::uint32_t PLAT_FRAME_BACKGROUND = 0xD3D3D3;  // frame class background
constexpr std::uint32_t PLAT_WINDOW_BACKGROUND = 0xDDDDDD; // child window class background

// Window kinds and their decorations (sizes are ours).
constexpr int PLAT_KIND_CAPTIONED = 0;  // 3-px frame, 20-px caption, close and zoom boxes
constexpr int PLAT_KIND_TOOL = 1;       // 3-px frame, 16-px tool caption, 2-px sunken edge, close box
constexpr int PLAT_KIND_DIALOG = 2;     // 3-px frame, 2-px edge, no caption; topmost band
constexpr int PLAT_KIND_BORDERLESS = 3; // no decoration; topmost band

struct PlatRect {
    int x = 0, y = 0, w = 0, h = 0;
};
struct PlatPoint {
    int x = 0, y = 0;
};
inline bool operator==(const PlatRect &a, const PlatRect &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline bool operator==(const PlatPoint &a, const PlatPoint &b) { return a.x == b.x && a.y == b.y; }

// ---- Life cycle and screen ------------------------------------------------------------------------

struct PlatDisplayConfig {
    int width = 1280, height = 1024; // screen size under the dummy driver
    std::string font_folder;         // where the DejaVu fonts are; empty: the system's folders
};

// Starts SDL video and SDL2_ttf and opens the screen. False, with nothing left half-made, when SDL,
// the TTF library or the fonts are missing. Calling it while the display is up changes nothing.
bool plat_display_init(const PlatDisplayConfig &config = {});
void plat_display_shutdown();
bool plat_display_up();

struct PlatScreen {
    int width = 0, height = 0;
    int bits_per_pixel = 32;
    int planes = 1;
    int ppi_x10 = 960, ppi_y10 = 960; // logical pixels per inch times 10
    bool deep_colour = true;
};
PlatScreen plat_screen();

// ---- The frame ------------------------------------------------------------------------------------

void plat_frame_set_title(const std::string &title);
PlatPoint plat_screen_to_frame(PlatPoint screen);
PlatPoint plat_frame_to_screen(PlatPoint frame_client);

// ---- Windows --------------------------------------------------------------------------------------

// A window of the given kind whose client area is client (screen coordinates); PLAT_NO_WINDOW for
// an unknown kind. Its surface starts in the class background and no paint is queued for it.
// Sides are clamped to 0..PLAT_MAX_WINDOW_SIDE.
constexpr int PLAT_MAX_WINDOW_SIDE = 8192;
PlatWindow plat_window_create(int kind, PlatRect client, const std::string &title, bool close_box,
                              bool zoom_box);
void plat_window_destroy(PlatWindow window); // also drops every queued event addressed to it
bool plat_window_exists(PlatWindow window);
void plat_window_set_title(PlatWindow window, const std::string &title);
std::string plat_window_title(PlatWindow window); // empty for no window
// The in-process picture clipboard (0x00RRGGBB, top row first): other programs do not see it.
// The getter answers null and 0 x 0 while it is empty.
void plat_clipboard_set_image(int width, int height, const std::uint32_t *pixels);
const std::uint32_t *plat_clipboard_image(int *width, int *height);
// Moves and sizes the client area; the surface keeps its pixels at the top left, new area is filled
// with the class background and queued for painting.
void plat_window_set_rect(PlatWindow window, PlatRect client);
PlatRect plat_window_rect(PlatWindow window);       // client area in screen coordinates
PlatRect plat_window_outer_rect(PlatWindow window); // with decorations, screen coordinates
void plat_window_raise(PlatWindow window);          // to the top of its band
void plat_window_focus(PlatWindow window);          // PLAT_FRAME gives the focus to the frame
PlatWindow plat_focused();                          // PLAT_FRAME when no window has the focus
std::vector<PlatWindow> plat_window_order();        // program windows, bottom to top
PlatPoint plat_screen_to_client(PlatWindow window, PlatPoint screen);
PlatPoint plat_client_to_screen(PlatWindow window, PlatPoint client);

// Paint requests (client coordinates; frame-client coordinates for the frame). Requests of one
// window are united into one rectangle.
void plat_invalidate(PlatWindow window, PlatRect rect);
void plat_validate(PlatWindow window, PlatRect rect);
PlatRect plat_invalid_rect(PlatWindow window); // w == 0 when nothing waits

enum class PlatPart { nowhere, client, caption, close_box, zoom_box, border, menu_strip };
struct PlatHit {
    PlatWindow window = PLAT_NO_WINDOW;
    PlatPart part = PlatPart::nowhere;
};
PlatHit plat_window_at(int x, int y); // the topmost window or the frame at a screen point

// ---- Surface state and primitives -----------------------------------------------------------------
// Every surface (frame, menu strip, windows) keeps its own pen colour (also the brush), text colour,
// raster mode and pen position. All primitives clip to the surface; an unknown handle is ignored.

enum class PlatRop { copy, or_pen, xor_pen, and_not_pen }; // and-not: destination AND NOT pen

void plat_set_pen(PlatWindow surface, std::uint32_t colour);
std::uint32_t plat_pen(PlatWindow surface);
void plat_set_text_colour(PlatWindow surface, std::uint32_t colour);
void plat_set_rop(PlatWindow surface, PlatRop rop);
PlatRop plat_rop(PlatWindow surface);
void plat_move_to(PlatWindow surface, int x, int y);
PlatPoint plat_pen_position(PlatWindow surface);

void plat_line_to(PlatWindow surface, int x, int y); // end pixel not drawn; the pen moves there
void plat_polyline(PlatWindow surface, const PlatPoint *points, int count); // as move to + line tos
void plat_fill_rect(PlatWindow surface, int x, int y, int w, int h);        // [x, x+w) × [y, y+h)
void plat_ellipse(PlatWindow surface, int left, int top, int right, int bottom, bool filled);
void plat_set_pixel(PlatWindow surface, int x, int y, std::uint32_t colour); // ignores the mode
std::uint32_t plat_get_pixel(PlatWindow surface, int x, int y);              // 0xFFFFFFFF outside the surface
// A top-down block of width × lines 32-bit pixels at the pen position, copied whatever the mode;
// the stretch makes each pixel a factor × factor block.
void plat_blit(PlatWindow surface, int width, int lines, const std::uint32_t *pixels);
// The same, leaving the surface unchanged under every pixel equal to key (a picture's key colour).
void plat_blit_masked(PlatWindow surface, int width, int lines, const std::uint32_t *pixels,
                      std::uint32_t key);
void plat_stretch(PlatWindow surface, int width, int lines, const std::uint32_t *pixels, int factor);
// Inverts the outline of a screen rectangle on the frame surface and on every window's client
// surface (not on decorations), so a rubber band crosses windows; a second call restores them.
void plat_xor_rect_everywhere(PlatRect screen_rect);

// ---- Text -----------------------------------------------------------------------------------------

struct PlatFont;
// A cached font for a face and a cell height in pixels: the largest point size whose font height
// does not exceed the cell height. "System" is DejaVu Sans Bold, "Arial" and any other face DejaVu
// Sans; weight 600 or more picks the bold file. Null while the display is down. Fonts live until
// the display shuts down.
PlatFont *plat_font(std::string_view face, int cell_height, int weight);
int plat_font_height(const PlatFont *font);
int plat_text_width(PlatFont *font, std::string_view utf8);
// Draws transparently with (x, y) the top left of the text's cell, in the surface's text colour;
// the raster mode is ignored. Invalid UTF-8 bytes draw as U+FFFD.
void plat_text_draw(PlatWindow surface, PlatFont *font, int x, int y, std::string_view utf8);

// ---- Cursors --------------------------------------------------------------------------------------

constexpr int PLAT_CURSOR_COUNT = 28;
bool plat_cursor_set(int index); // false for an index outside the table
void plat_cursor_show();         // shows the current cursor again
int plat_cursor_current();
int plat_cursor_resource(int index); // the resource id behind an index (0 for system cursors)

// ---- Events ---------------------------------------------------------------------------------------

enum class PlatEventType {
    none,
    pointer_move, // client coordinates
    press,        // left button, client coordinates
    release,
    nc_move, // non-client: screen coordinates, part set
    nc_press,
    nc_release,
    nc_double_click, // a second caption press within 500 ms and 4 px
    key_down,        // key, modifiers, repeat
    key_up,
    character,     // character (a code point)
    sys_character, // left Alt with a letter or digit
    paint,         // rect in client coordinates
    close,         // close box, or the quit request for the frame
    move,          // the new client origin in screen coordinates
    zoom,          // zoom box
    command,       // command number, posted by the menu bar
    sys_command,
    drop,       // paths, to the frame; x, y: the screen point of the drop
    app_active, // the application gained or lost the focus
    app_inactive,
    wheel, // the wheel under the pointer: client coordinates, command holds the steps (up > 0)
};

// Modifier bits. Alt is the left Alt key; AltGr (right Alt) types text and is kept apart.
constexpr unsigned PLAT_MOD_SHIFT = 1;
constexpr unsigned PLAT_MOD_CTRL = 2;
constexpr unsigned PLAT_MOD_ALT = 4;
constexpr unsigned PLAT_MOD_ALTGR = 8;

// Keys: letters and digits are their upper-case ASCII codes ('A', '7').
enum class PlatKey : int {
    none = 0,
    backspace = 8,
    tab = 9,
    return_key = 13,
    escape = 27,
    space = 32,
    left = 256,
    right,
    up,
    down,
    home,
    end,
    page_up,
    page_down,
    insert,
    delete_key,
    shift,
    control,
    alt,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

struct PlatEvent {
    PlatEventType type = PlatEventType::none;
    PlatWindow target = PLAT_NO_WINDOW;
    PlatPart part = PlatPart::nowhere;
    int x = 0, y = 0;
    PlatKey key = PlatKey::none;
    bool repeat = false;
    std::uint32_t character = 0;
    unsigned modifiers = 0;
    PlatRect rect;
    int command = 0;
    std::vector<std::string> paths;
};

// Hands out one event; false when none waits. Never blocks. Presents the screen first when
// something was drawn since the last present. A paint comes only when no other event waits and
// is handed out again until its rectangle is validated, as the original's paint messages were.
bool plat_next_event(PlatEvent *event);
void plat_post_event(const PlatEvent &event); // the menu bar's commands
// What the original platform's default window handling did with an event: caption presses start a
// move, close and zoom boxes arm, paints fill with the class background and validate.
void plat_default_handling(const PlatEvent &event);
// True at once when an event waits; otherwise presents what was drawn and sleeps until an event
// comes or ms pass. With the manual clock it never sleeps: the clock moves on by ms instead.
bool plat_wait_event(int ms);
// Ends a plat_wait_event at once, from any thread (an event of its own that the pump ignores);
// without the display it does nothing. Workers call it when they leave work for the event turn.
void plat_wake();

// The input state as of the last event handed out.
PlatPoint plat_pointer(); // screen coordinates
// Keeps the pointer's events coming to the program while the button is held outside the screen
// window (a drag that ends beyond it still sees its release); off again at the release.
void plat_capture_pointer(bool on);
bool plat_button_held();
unsigned plat_modifiers();

// Injection for tests: each pushes the SDL event so the same translation runs.
void plat_inject_pointer(int x, int y);
void plat_inject_button(bool down);
void plat_inject_key(int sdl_keycode, unsigned modifiers, bool down);
void plat_inject_wheel(int steps); // at the injected pointer; up > 0
void plat_inject_text(std::string_view utf8);
// Without a point the drop lands where SDL says the pointer is; with one, at that screen point.
void plat_inject_drop(const std::vector<std::string> &paths);
void plat_inject_drop(const std::vector<std::string> &paths, PlatPoint screen);
void plat_inject_quit();
void plat_inject_focus(bool gained);

// ---- Present and read-back ------------------------------------------------------------------------

void plat_present_now();
long plat_present_count(); // presents since the display came up
// Copies a rectangle of the composite (the screen as shown); false when it is not inside the screen.
bool plat_read_composite(PlatRect screen_rect, std::uint32_t *out);
// Copies a rectangle of a surface's pixels; false when it is not inside the surface.
bool plat_read_surface(PlatWindow surface, PlatRect rect, std::uint32_t *out);
bool plat_surface_size(PlatWindow surface, int *width, int *height);
// Writes the composite as uncompressed 24-bit Targa (".tga") or binary PPM (".ppm").
bool plat_screenshot(const std::string &path);
