// The display's life cycle, the screen, the frame and the program's windows: creation, z-order in
// two bands, focus, geometry, conversions, paint requests and hit testing. State: the one
// DisplayState that every display_*.cpp shares (the SDL window, the surfaces, the window list in
// z-order). Called by the shell and by the event part for the native behaviours.
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <vector>

#include "platform/display_internal.h"

// The one shared instance. Its window list runs from bottom to top: the last entry is drawn over
// the others' positions and is hit first, and windows of the topmost kinds stay grouped at the
// end.
DisplayState display;

// ---- Rectangles -----------------------------------------------------------------------------------

PlatRect rect_intersect(const PlatRect &a, const PlatRect &b) {
    // Right and bottom edges are exclusive. For {0,0,10,10} and {6,4,10,10} the corners come out
    // as 6,4 and 10,10, which gives {6,4,4,6}.
    int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    // Rectangles that merely touch count as not overlapping. The default result also keeps a
    // negative width or height from reaching callers, who pass in rectangles with negative sizes
    // on purpose.
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

PlatRect rect_union(const PlatRect &a, const PlatRect &b) {
    // An empty operand must not take part in the min and max below: {0,0,0,0} joined with
    // {50,50,10,10} would otherwise stretch to {0,0,60,60} instead of staying the small square.
    if (rect_empty(a))
        return b;
    if (rect_empty(b))
        return a;
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool rect_contains(const PlatRect &r, int x, int y) {
    // The far edges are excluded, so two rectangles side by side never both claim a pixel: x = 5
    // with w = 10 covers 5 to 14.
    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
}

// ---- Life cycle -----------------------------------------------------------------------------------

static bool dummy_driver() {
    // SDL returns null here while no video driver is initialised, hence the test before the
    // comparison.
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && SDL_strcmp(driver, "dummy") == 0;
}

// Under a real display the screen fills the usable display bounds (maximised; without a window
// manager the explicit size does it). Under the dummy driver it takes the configured size.
static SDL_Window *open_screen_window(const PlatDisplayConfig &config) {
    if (dummy_driver()) {
        int w = std::clamp(config.width, 1, PLAT_MAX_WINDOW_SIDE);
        // One row more than the strip is the least height, so the frame starts with some client
        // area.
        int h = std::clamp(config.height, PLAT_MENU_STRIP_HEIGHT + 1, PLAT_MAX_WINDOW_SIDE);
        return SDL_CreateWindow("Tessarine", 0, 0, w, h, 0);
    }
    // The configured size at 0,0 is filled in first and stands as the fallback, because the result
    // of the bounds query is not checked.
    SDL_Rect bounds{0, 0, config.width, config.height};
    SDL_GetDisplayUsableBounds(0, &bounds);
    return SDL_CreateWindow("Tessarine", bounds.x, bounds.y, bounds.w, bounds.h,
                            SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED);
}

// Leaves the SDL window pointer and the up flag alone; init and shutdown set those themselves,
// after or around this call. Ids start again at 1, so a handle kept from an earlier run may name a
// different window in the next one.
static void reset_state() {
    display.windows.clear();
    display.frame = {};
    display.menu = {};
    display.composite.clear();
    display.composite.shrink_to_fit();
    display.dirty.clear();
    display.unpresented.clear();
    display.frame_invalid = {};
    display.focused = PLAT_FRAME;
    display.next_id = 1;
    display.present_count = 0;
    display.width = display.height = 0;
}

// Brings the layers up in order: SDL video, SDL_ttf, the text part, the window. A failing step
// undoes the earlier ones in reverse and leaves the display down. A call while it is already up
// succeeds and ignores the new configuration.
bool plat_display_init(const PlatDisplayConfig &config) {
    if (display.up)
        return true;
    // Events are read one at a time; SDL's poll sentinel would end a read at a batch boundary
    // with events still waiting.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    if (TTF_Init() != 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (!display_text_init(config.font_folder)) {
        TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_Window *window = open_screen_window(config);
    if (!window) {
        display_text_shutdown();
        TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    reset_state();
    display.sdl_window = window;
    // Until this flag is set display_surface returns null for every handle, the frame and the
    // strip included, so it goes up before the first resize and draw.
    display.up = true;
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_StartTextInput();
    display_events_reset();
    int w = 0, h = 0;
    // The window manager may grant another size than the one asked for, so the surfaces are sized
    // from what the window really has.
    SDL_GetWindowSize(window, &w, &h);
    display_resize_screen(w, h); // fills the frame and queues its first paint
    return true;
}

// The parts that rest on SDL are closed before SDL_ttf and the video subsystem they use. A call
// while the display is down does nothing, which keeps the subsystem quit calls paired with init.
void plat_display_shutdown() {
    if (!display.up)
        return;
    dnd_reset();
    display_events_reset();
    display_cursor_shutdown();
    display_text_shutdown();
    SDL_StopTextInput();
    SDL_DestroyWindow(display.sdl_window);
    display.sdl_window = nullptr;
    reset_state();
    display.up = false;
    TTF_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool plat_display_up() { return display.up; }

PlatScreen plat_screen() {
    PlatScreen screen;
    screen.width = display.width;
    screen.height = display.height;
    return screen;
}

// ---- Surfaces -------------------------------------------------------------------------------------

void display_surface_resize(DisplaySurface &surface, int width, int height, std::uint32_t fill) {
    // A negative side must become 0 before the cast to size_t, where it would turn into a huge
    // allocation.
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<std::uint32_t> pixels((std::size_t)width * (std::size_t)height, fill);
    // The picture stays anchored at the top left. Going from 100x50 to 80x60 keeps 80 columns and
    // 50 rows; the ten new rows hold the fill colour.
    int keep_w = std::min(width, surface.width), keep_h = std::min(height, surface.height);
    for (int y = 0; y < keep_h; ++y) {
        // Copied row by row because the two buffers have different row lengths: the source steps
        // by the old width, the destination by the new one.
        std::copy_n(surface.pixels.data() + (std::size_t)y * surface.width, keep_w,
                    pixels.data() + (std::size_t)y * width);
    }
    surface.pixels.swap(pixels);
    surface.width = width;
    surface.height = height;
}

// The screen, the frame client area and the menu strip follow the SDL window's size; the frame is
// painted again as a whole, as after a native resize.
void display_resize_screen(int width, int height) {
    // With the height held to at least the strip's, the frame below may shrink to zero rows but
    // never to a negative count.
    width = std::max(width, 1);
    height = std::max(height, PLAT_MENU_STRIP_HEIGHT);
    display.width = width;
    display.height = height;
    display_surface_resize(display.frame, width, height - PLAT_MENU_STRIP_HEIGHT, PLAT_FRAME_BACKGROUND);
    display_surface_resize(display.menu, width, PLAT_MENU_STRIP_HEIGHT, PLAT_FRAME_BACKGROUND);
    // Unlike the two surfaces, the composed picture keeps nothing: its row length has changed, and
    // marking the whole screen dirty below has it built again. The program's windows keep their
    // place and size.
    display.composite.assign((std::size_t)width * (std::size_t)height, 0);
    display.unpresented.clear();
    display.dirty.clear();
    display_mark_dirty({0, 0, width, height});
    display.frame_invalid = {0, 0, display.frame.width, display.frame.height};
    display_menu_draw_strip();
}

DisplayWindow *display_window(PlatWindow window) {
    // Program windows get ids counting up from 1, so zero and negative handles cannot match one.
    if (window <= 0)
        return nullptr;
    // The list owns the window. The returned pointer survives a raise, which moves only the owning
    // pointer, but not plat_window_destroy.
    for (auto &w : display.windows) {
        if (w->id == window)
            return w.get();
    }
    return nullptr;
}

DisplaySurface *display_surface(PlatWindow surface) {
    if (!display.up)
        return nullptr;
    if (surface == PLAT_FRAME)
        return &display.frame;
    if (surface == PLAT_MENU_STRIP)
        return &display.menu;
    DisplayWindow *w = display_window(surface);
    return w ? &w->surface : nullptr;
}

// An unknown handle yields a default point instead of an error, and the conversions between client
// and screen coordinates use it as the origin.
PlatPoint display_surface_origin(PlatWindow surface) {
    if (surface == PLAT_FRAME)
        return {0, PLAT_MENU_STRIP_HEIGHT};
    if (surface == PLAT_MENU_STRIP)
        return {0, 0};
    DisplayWindow *w = display_window(surface);
    return w ? PlatPoint{w->client.x, w->client.y} : PlatPoint{};
}

bool plat_surface_size(PlatWindow surface, int *width, int *height) {
    DisplaySurface *s = display_surface(surface);
    if (!s)
        return false;
    // Either output may be null when the caller wants one side only; for an unknown surface
    // neither is written.
    if (width)
        *width = s->width;
    if (height)
        *height = s->height;
    return true;
}

// ---- The frame ------------------------------------------------------------------------------------

void plat_frame_set_title(const std::string &title) {
    if (display.up)
        SDL_SetWindowTitle(display.sdl_window, title.c_str());
}

PlatPoint plat_screen_to_frame(PlatPoint screen) { return {screen.x, screen.y - PLAT_MENU_STRIP_HEIGHT}; }

PlatPoint plat_frame_to_screen(PlatPoint frame_client) {
    return {frame_client.x, frame_client.y + PLAT_MENU_STRIP_HEIGHT};
}

// ---- Windows --------------------------------------------------------------------------------------

bool display_is_topmost_kind(int kind) { return kind == PLAT_KIND_DIALOG || kind == PLAT_KIND_BORDERLESS; }

// Only the size is limited, and zero is allowed; the position may lie outside the screen.
static PlatRect clamp_client(PlatRect client) {
    client.w = std::clamp(client.w, 0, PLAT_MAX_WINDOW_SIDE);
    client.h = std::clamp(client.h, 0, PLAT_MAX_WINDOW_SIDE);
    return client;
}

// The index in the z-order where a window of this band goes when it comes to the top of its band.
static std::size_t band_top_index(bool topmost) {
    // With two captioned windows followed by a dialog, a captioned window goes to index 2, just
    // under the dialog, and another dialog goes to index 3, the end.
    if (topmost)
        return display.windows.size();
    std::size_t i = 0;
    while (i < display.windows.size() && !display_is_topmost_kind(display.windows[i]->kind))
        ++i;
    return i;
}

PlatWindow plat_window_create(int kind, PlatRect client, const std::string &title, bool close_box,
                              bool zoom_box) {
    // The range test relies on the kind constants being consecutive, with captioned the lowest and
    // borderless the highest.
    if (!display.up || kind < PLAT_KIND_CAPTIONED || kind > PLAT_KIND_BORDERLESS)
        return PLAT_NO_WINDOW;
    auto window = std::make_unique<DisplayWindow>();
    window->id = display.next_id++;
    window->kind = kind;
    window->client = clamp_client(client);
    window->title = title;
    window->close_box = close_box;
    window->zoom_box = zoom_box;
    display_surface_resize(window->surface, window->client.w, window->client.h, PLAT_WINDOW_BACKGROUND);
    // The id is saved, and the area marked dirty, before the window is moved into the list; the
    // local pointer is null afterwards. Creating a window does not give it the focus.
    PlatWindow id = window->id;
    display_mark_dirty(display_outer_rect(*window));
    display.windows.insert(display.windows.begin() +
                               (std::ptrdiff_t)band_top_index(display_is_topmost_kind(kind)),
                           std::move(window));
    return id;
}

void plat_window_destroy(PlatWindow window) {
    auto it = std::find_if(display.windows.begin(), display.windows.end(),
                           [&](const auto &w) { return w->id == window; });
    if (it == display.windows.end())
        return;
    // The area has to be marked while the window still exists, since erasing the entry frees it
    // together with its surface.
    display_mark_dirty(display_outer_rect(**it));
    display.windows.erase(it);
    if (display.focused == window)
        display.focused = PLAT_FRAME;
    // The event and drag parts are told last, when the window has left the list and a lookup of
    // its handle already finds nothing.
    display_events_forget(window);
    dnd_window_destroyed(window);
}

bool plat_window_exists(PlatWindow window) { return display_window(window) != nullptr; }

void plat_window_set_title(PlatWindow window, const std::string &title) {
    DisplayWindow *w = display_window(window);
    if (!w)
        return;
    w->title = title;
    display_mark_dirty(display_caption_rect(*w));
}

std::string plat_window_title(PlatWindow window) {
    DisplayWindow *w = display_window(window);
    return w ? w->title : std::string();
}

// The program's own clipboard for pictures: SDL carries only text on the desktop's clipboard.
static struct {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
} clipboard_image;

void plat_clipboard_set_image(int width, int height, const std::uint32_t *pixels) {
    // A side that is not positive, or null pixels, makes the width 0, then the height 0, and the
    // copied range empty, so bad input clears the clipboard picture. Otherwise the pixels are
    // copied and the caller keeps its own buffer.
    clipboard_image.width = width > 0 && height > 0 && pixels ? width : 0;
    clipboard_image.height = clipboard_image.width ? height : 0;
    clipboard_image.pixels.assign(pixels, pixels + (std::size_t)clipboard_image.width * clipboard_image.height);
}

const std::uint32_t *plat_clipboard_image(int *width, int *height) {
    if (width)
        *width = clipboard_image.width;
    if (height)
        *height = clipboard_image.height;
    // The pointer refers to the stored copy and holds only until the next
    // plat_clipboard_set_image.
    return clipboard_image.width ? clipboard_image.pixels.data() : nullptr;
}

void display_move_window(DisplayWindow &window, int x, int y) {
    if (window.client.x == x && window.client.y == y)
        return;
    // Both the place left and the place reached need composing. The surface is untouched, so a
    // move asks for no repaint from the owner.
    display_mark_dirty(display_outer_rect(window));
    window.client.x = x;
    window.client.y = y;
    display_mark_dirty(display_outer_rect(window));
}

void plat_window_set_rect(PlatWindow window, PlatRect client) {
    DisplayWindow *w = display_window(window);
    if (!w)
        return;
    client = clamp_client(client);
    int old_w = w->client.w, old_h = w->client.h;
    display_mark_dirty(display_outer_rect(*w));
    w->client = client;
    display_mark_dirty(display_outer_rect(*w));
    // A pure move ends here: the pixels travel with the window and its pending paint area, held in
    // client coordinates, stays right.
    if (client.w == old_w && client.h == old_h)
        return;
    display_surface_resize(w->surface, client.w, client.h, PLAT_WINDOW_BACKGROUND);
    PlatRect whole{0, 0, client.w, client.h};
    // After shrinking, a pending area beyond the new edge would ask for paint where no surface is
    // left.
    w->invalid = rect_intersect(w->invalid, whole);
    // The new area (right of the old width, below the old height) is painted by its owner.
    w->invalid = rect_union(w->invalid, rect_intersect(whole, {old_w, 0, client.w - old_w, client.h}));
    // Growing 100x50 to 120x50 adds only {100,0,20,50}. Growing to 120x60 adds that column at full
    // height and {0,50,120,10}, whose union is the whole window. When a side shrinks, its strip
    // has a negative size, the intersection is empty and the union ignores it.
    w->invalid = rect_union(w->invalid, rect_intersect(whole, {0, old_h, client.w, client.h - old_h}));
}

PlatRect plat_window_rect(PlatWindow window) {
    if (window == PLAT_FRAME && display.up) {
        return {0, PLAT_MENU_STRIP_HEIGHT, display.frame.width, display.frame.height};
    }
    DisplayWindow *w = display_window(window);
    return w ? w->client : PlatRect{};
}

PlatRect plat_window_outer_rect(PlatWindow window) {
    if (window == PLAT_FRAME && display.up)
        return {0, 0, display.width, display.height};
    DisplayWindow *w = display_window(window);
    return w ? display_outer_rect(*w) : PlatRect{};
}

void plat_window_raise(PlatWindow window) {
    auto it = std::find_if(display.windows.begin(), display.windows.end(),
                           [&](const auto &w) { return w->id == window; });
    if (it == display.windows.end())
        return;
    // Ownership is taken out first, because erasing the entry would otherwise destroy the window.
    // The emptied slot must then go before band_top_index runs, which reads the kind through the
    // entries.
    std::unique_ptr<DisplayWindow> moving = std::move(*it);
    display.windows.erase(it);
    display_mark_dirty(display_outer_rect(*moving));
    // Computed after the erase, when the indexes have shifted. Raising A in A, B, dialog leaves B,
    // dialog, and index 1 puts A above B but still under the dialog.
    std::size_t at = band_top_index(display_is_topmost_kind(moving->kind));
    display.windows.insert(display.windows.begin() + (std::ptrdiff_t)at, std::move(moving));
}

// The focused window's caption shows the active colour, so both captions are composed again.
void plat_window_focus(PlatWindow window) {
    if (!display.up)
        return;
    // An unknown handle leaves the focus where it was, so the focus cannot pass to a window that
    // does not exist.
    if (window != PLAT_FRAME && !display_window(window))
        return;
    if (window == display.focused)
        return;
    if (DisplayWindow *old = display_window(display.focused))
        display_mark_dirty(display_caption_rect(*old));
    display.focused = window;
    if (DisplayWindow *now = display_window(window))
        display_mark_dirty(display_caption_rect(*now));
}

PlatWindow plat_focused() { return display.focused; }

std::vector<PlatWindow> plat_window_order() {
    std::vector<PlatWindow> order;
    for (auto &w : display.windows)
        order.push_back(w->id);
    return order;
}

PlatPoint plat_screen_to_client(PlatWindow window, PlatPoint screen) {
    PlatPoint origin = display_surface_origin(window);
    return {screen.x - origin.x, screen.y - origin.y};
}

PlatPoint plat_client_to_screen(PlatWindow window, PlatPoint client) {
    PlatPoint origin = display_surface_origin(window);
    return {client.x + origin.x, client.y + origin.y};
}

// ---- Paint requests -------------------------------------------------------------------------------

static PlatRect *invalid_rect_of(PlatWindow window, PlatRect *bounds) {
    // Returns a pointer into the shared state so that callers change the pending area in place,
    // with the bounds in client coordinates. On null the bounds are not filled in, so callers test
    // the pointer first.
    if (!display.up)
        return nullptr;
    if (window == PLAT_FRAME) {
        *bounds = {0, 0, display.frame.width, display.frame.height};
        return &display.frame_invalid;
    }
    DisplayWindow *w = display_window(window);
    if (!w)
        return nullptr;
    *bounds = {0, 0, w->client.w, w->client.h};
    return &w->invalid;
}

void plat_invalidate(PlatWindow window, PlatRect rect) {
    PlatRect bounds;
    PlatRect *invalid = invalid_rect_of(window, &bounds);
    // The pending area is a single bounding box: {0,0,10,10} joined with {90,90,10,10} becomes
    // {0,0,100,100}, covering pixels nobody named. A request wholly outside the bounds adds
    // nothing.
    if (invalid)
        *invalid = rect_union(*invalid, rect_intersect(rect, bounds));
}

// The pending area is one rectangle, so a validated rectangle removes only what leaves a
// rectangle behind: all of it, or a band across its full width or height.
void plat_validate(PlatWindow window, PlatRect rect) {
    PlatRect bounds;
    PlatRect *invalid = invalid_rect_of(window, &bounds);
    if (!invalid || rect_empty(*invalid))
        return;
    PlatRect r = *invalid;
    PlatRect cut = rect_intersect(r, rect);
    if (rect_empty(cut))
        return;
    // A cut that fits none of these cases, such as a corner or a band through the middle, leaves
    // the pending area whole, so something may be painted twice but no pending part is lost.
    if (cut == r) {
        *invalid = {};
    } else if (cut.x == r.x && cut.w == r.w) {
        // With {0,0,100,50} pending, validating the top 20 rows leaves {0,20,100,30}; validating
        // the bottom 20 leaves {0,0,100,30}.
        if (cut.y == r.y)
            *invalid = {r.x, cut.y + cut.h, r.w, r.y + r.h - (cut.y + cut.h)};
        else if (cut.y + cut.h == r.y + r.h)
            *invalid = {r.x, r.y, r.w, cut.y - r.y};
    } else if (cut.y == r.y && cut.h == r.h) {
        if (cut.x == r.x)
            *invalid = {cut.x + cut.w, r.y, r.x + r.w - (cut.x + cut.w), r.h};
        else if (cut.x + cut.w == r.x + r.w)
            *invalid = {r.x, r.y, cut.x - r.x, r.h};
    }
}

PlatRect plat_invalid_rect(PlatWindow window) {
    PlatRect bounds;
    PlatRect *invalid = invalid_rect_of(window, &bounds);
    return invalid ? *invalid : PlatRect{};
}

// ---- Hit testing ----------------------------------------------------------------------------------

static PlatPart window_part_at(const DisplayWindow &w, int x, int y) {
    // The client area is tested first, then the caption; what remains of the outer rectangle is
    // border. The boxes lie in the caption, so they are tested before it is reported, and only if
    // the window has them.
    if (rect_contains(w.client, x, y))
        return PlatPart::client;
    PlatRect caption = display_caption_rect(w);
    if (!rect_contains(caption, x, y))
        return PlatPart::border;
    if (w.close_box && rect_contains(display_close_box_rect(w), x, y))
        return PlatPart::close_box;
    if (w.zoom_box && rect_contains(display_zoom_box_rect(w), x, y))
        return PlatPart::zoom_box;
    return PlatPart::caption;
}

PlatHit plat_window_at(int x, int y) {
    if (!display.up || !rect_contains({0, 0, display.width, display.height}, x, y))
        return {};
    // Walks from the end of the list, the top of the z-order, so the first window containing the
    // point is the uppermost one there.
    for (auto it = display.windows.rbegin(); it != display.windows.rend(); ++it) {
        const DisplayWindow &w = **it;
        if (rect_contains(display_outer_rect(w), x, y))
            return {w.id, window_part_at(w, x, y)};
    }
    // Reached only when no window covers the point, so a window lying over the menu strip takes
    // the hit before the strip does.
    if (y < PLAT_MENU_STRIP_HEIGHT)
        return {PLAT_FRAME, PlatPart::menu_strip};
    return {PLAT_FRAME, PlatPart::client};
}
