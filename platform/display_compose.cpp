// The compositor: the dirty areas of the screen, the composition of the frame, the menu strip and
// the windows bottom to top with the decorations we draw around their client surfaces, the present
// into the SDL window surface, read-back and screenshots. State: the dirty lists and the composite
// in the shared display state. Drawing marks areas dirty; the event part presents at most once per
// event handed out, so many small blits cost one screen update.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/display_internal.h"

// Decoration sizes, in pixels.
constexpr int frame_border = 3;
constexpr int client_edge = 2;
constexpr int caption_height = 20;
constexpr int tool_caption_height = 16;
constexpr int max_dirty_rects = 16; // beyond this, areas are merged: one present stays cheap

// Decoration colours.
constexpr std::uint32_t face_colour = 0xD4D0C8;
constexpr std::uint32_t light_colour = 0xFFFFFF;
constexpr std::uint32_t shadow_colour = 0x808080;
constexpr std::uint32_t dark_colour = 0x404040;
constexpr std::uint32_t glyph_colour = 0x000000;
constexpr std::uint32_t active_caption = 0x0A246A;
constexpr std::uint32_t active_title = 0xFFFFFF;
constexpr std::uint32_t inactive_caption = 0x808080;
constexpr std::uint32_t inactive_title = 0xD4D0C8;

// How far the decoration reaches beyond the client area on each side. The caption and edge values
// are already counted in top and the sides; they are kept apart so that the drawing code can place
// those parts.
struct Insets {
    int left, top, right, bottom, caption, edge;
};

static Insets insets_of(int kind) {
    switch (kind) {
    case PLAT_KIND_CAPTIONED:
        return {frame_border, frame_border + caption_height, frame_border, frame_border, caption_height, 0};
    case PLAT_KIND_TOOL: {
        int side = frame_border + client_edge;
        // The top stacks border, caption and sunken edge: 3 + 16 + 2 = 21 pixels, against 3 + 2 =
        // 5 on the other sides.
        return {side,       frame_border + tool_caption_height + client_edge, side, side, tool_caption_height,
                client_edge};
    }
    case PLAT_KIND_DIALOG: {
        int side = frame_border + client_edge;
        return {side, side, side, side, 0, client_edge};
    }
    // Borderless windows land here, as does a kind not listed above: the outer rectangle then
    // equals the client area and no decoration is drawn.
    default:
        return {0, 0, 0, 0, 0, 0};
    }
}

// ---- Decoration geometry --------------------------------------------------------------------------

PlatRect display_outer_rect(const DisplayWindow &w) {
    Insets in = insets_of(w.kind);
    return {w.client.x - in.left, w.client.y - in.top, w.client.w + in.left + in.right,
            w.client.h + in.top + in.bottom};
}

// Lies just inside the outer border and is empty for kinds without a caption; the close box and
// the title drawing rely on that emptiness to skip such windows. For the 200 x 150 client at (100,
// 100) it is (100, 80), 200 x 20.
PlatRect display_caption_rect(const DisplayWindow &w) {
    Insets in = insets_of(w.kind);
    if (in.caption == 0)
        return {};
    PlatRect outer = display_outer_rect(w);
    return {outer.x + frame_border, outer.y + frame_border, outer.w - 2 * frame_border, in.caption};
}

// Boxes sit at the right end of the caption, 2 pixels in, the zoom box left of the close box.
static int box_side(const DisplayWindow &w) { return insets_of(w.kind).caption - 4; }

PlatRect display_close_box_rect(const DisplayWindow &w) {
    PlatRect caption = display_caption_rect(w);
    if (rect_empty(caption) || !w.close_box)
        return {};
    int s = box_side(w);
    // With a 20-pixel caption at x 100, width 200, the side is 16, so the box starts at 100 + 200
    // - 2 - 16 = 282.
    return {caption.x + caption.w - 2 - s, caption.y + 2, s, s};
}

PlatRect display_zoom_box_rect(const DisplayWindow &w) {
    if (w.kind != PLAT_KIND_CAPTIONED || !w.zoom_box)
        return {};
    PlatRect caption = display_caption_rect(w);
    int s = box_side(w);
    // Without a close box the zoom box takes its place at the caption's end. With one at x 282,
    // right is 280 and the zoom box starts at 264.
    int right = w.close_box ? display_close_box_rect(w).x - 2 : caption.x + caption.w - 2;
    return {right - s, caption.y + 2, s, s};
}

// ---- Dirty areas ----------------------------------------------------------------------------------

static long long area(const PlatRect &r) { return (long long)r.w * r.h; }

// Adds r to a list whose areas don't overlap and keeps it at max_dirty_rects entries or fewer. It
// serves both the areas waiting for composition and those waiting for the present.
static void add_rect(std::vector<PlatRect> &list, PlatRect r) {
    // United with every area it overlaps, so no pixel is composed twice.
    for (std::size_t i = 0; i < list.size();) {
        if (!rect_empty(rect_intersect(list[i], r))) {
            r = rect_union(r, list[i]);
            list.erase(list.begin() + (std::ptrdiff_t)i);
            // The union may reach areas already passed over, so the scan starts again. Each
            // restart follows a removal, so the loop ends.
            i = 0;
        } else {
            ++i;
        }
    }
    if ((int)list.size() < max_dirty_rects) {
        list.push_back(r);
        return;
    }
    // The list is full: pick the area that grows least when united with r, the earliest one on a
    // tie. A 10 x 10 area at (0, 0) joined with one at (20, 0) becomes 30 x 10, a growth of 200
    // pixels.
    std::size_t best = 0;
    long long best_growth = -1;
    for (std::size_t i = 0; i < list.size(); ++i) {
        long long growth = area(rect_union(list[i], r)) - area(list[i]);
        if (best_growth < 0 || growth < best_growth)
            best = i, best_growth = growth;
    }
    PlatRect merged = rect_union(list[best], r);
    list.erase(list.begin() + (std::ptrdiff_t)best);
    // The merged rectangle may now overlap other areas, so it goes through the whole insertion
    // again. One entry has just been removed, so this second pass finds room and goes no deeper.
    add_rect(list, merged);
}

void display_mark_dirty(PlatRect screen_rect) {
    if (!display.up)
        return;
    // Clipping here matters for memory as well as cost: composition uses these coordinates to
    // index the composite, so an area beyond the screen must not enter the list.
    PlatRect r = rect_intersect(screen_rect, {0, 0, display.width, display.height});
    if (!rect_empty(r))
        add_rect(display.dirty, r);
}

// Translates from the surface's own coordinates to the screen's, so drawing code can report what
// it touched without knowing where its window lies.
void display_mark_surface_dirty(PlatWindow surface, PlatRect surface_rect) {
    PlatPoint origin = display_surface_origin(surface);
    surface_rect.x += origin.x;
    surface_rect.y += origin.y;
    display_mark_dirty(surface_rect);
}

// ---- Composition ----------------------------------------------------------------------------------

static void copy_surface(const DisplaySurface &s, PlatPoint origin, PlatRect clip) {
    PlatRect r = rect_intersect(clip, {origin.x, origin.y, s.width, s.height});
    for (int y = r.y; y < r.y + r.h; ++y) {
        // Screen pixel (x, y) comes from surface pixel (x - origin.x, y - origin.y). The frame has
        // its origin at (0, 22), so screen row 30 reads its row 8. Source and destination have
        // different row widths, hence the copy row by row.
        const std::uint32_t *src = s.pixels.data() + (std::size_t)(y - origin.y) * s.width + (r.x - origin.x);
        std::memcpy(display.composite.data() + (std::size_t)y * display.width + r.x, src,
                    (std::size_t)r.w * sizeof(std::uint32_t));
    }
}

static void fill(PlatRect clip, PlatRect r, std::uint32_t colour) {
    display_fill_pixels(display.composite.data(), display.width, clip, r, colour);
}

// A 3-D edge one pixel wide around r: light on the top and left, dark on the bottom and right.
static void edge_ring(PlatRect clip, PlatRect r, std::uint32_t top_left, std::uint32_t bottom_right) {
    fill(clip, {r.x, r.y, r.w, 1}, top_left);
    fill(clip, {r.x, r.y, 1, r.h}, top_left);
    // Drawn after the light sides, so the top right and bottom left corner pixels take the
    // bottom_right colour.
    fill(clip, {r.x, r.y + r.h - 1, r.w, 1}, bottom_right);
    fill(clip, {r.x + r.w - 1, r.y, 1, r.h}, bottom_right);
}

static PlatRect grown(PlatRect r, int by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

static void draw_close_glyph(PlatRect clip, PlatRect box) {
    // A captioned window's 16-pixel box gets margin 4 and eight rows; a tool window's 12-pixel box
    // gets margin 3 and six. Each row puts a two-pixel dash on both diagonals.
    int margin = box.w >= 16 ? 4 : 3;
    for (int i = 0; i < box.w - 2 * margin; ++i) {
        fill(clip, {box.x + margin + i, box.y + margin + i, 2, 1}, glyph_colour);
        fill(clip, {box.x + box.w - margin - 2 - i, box.y + margin + i, 2, 1}, glyph_colour);
    }
}

static void draw_zoom_glyph(PlatRect clip, PlatRect box) {
    PlatRect g{box.x + 3, box.y + 3, box.w - 6, box.h - 6};
    edge_ring(clip, g, glyph_colour, glyph_colour);
    // A second dark row under the top edge makes the outline look like a small window with a title
    // bar.
    fill(clip, {g.x, g.y + 1, g.w, 1}, glyph_colour);
}

static void draw_box(PlatRect clip, PlatRect box, bool close) {
    if (rect_empty(box))
        return;
    fill(clip, box, face_colour);
    edge_ring(clip, box, light_colour, dark_colour);
    if (close)
        draw_close_glyph(clip, box);
    else
        draw_zoom_glyph(clip, box);
}

static void draw_caption(const DisplayWindow &w, PlatRect clip) {
    PlatRect caption = display_caption_rect(w);
    if (rect_empty(rect_intersect(caption, clip)))
        return;
    bool active = display.focused == w.id;
    fill(clip, caption, active ? active_caption : inactive_caption);
    int text_right = caption.x + caption.w - 2;
    PlatRect close = display_close_box_rect(w), zoom = display_zoom_box_rect(w);
    // The zoom box lies left of the close box, so when present it is the one that limits the
    // title.
    if (!rect_empty(zoom))
        text_right = zoom.x - 2;
    else if (!rect_empty(close))
        text_right = close.x - 2;
    bool tool = w.kind == PLAT_KIND_TOOL;
    PlatFont *font = plat_font("System", tool ? 11 : 13, 700);
    if (font && !w.title.empty()) {
        PlatRect text_box{caption.x + 4, caption.y, text_right - (caption.x + 4), caption.h};
        int y = caption.y + (caption.h - plat_font_height(font)) / 2;
        // Clipping to the text box as well as the dirty area cuts a long title off before the
        // boxes instead of running under them.
        display_text_blend(display.composite.data(), display.width, rect_intersect(clip, text_box), font,
                           text_box.x, y, active ? active_title : inactive_title, w.title);
    }
    draw_box(clip, zoom, false);
    draw_box(clip, close, true);
}

// Everything of the outer rectangle but the client area, which the client surface covers after.
static void draw_decoration(const DisplayWindow &w, PlatRect clip) {
    Insets in = insets_of(w.kind);
    if (in.left == 0 && in.top == 0)
        return;
    PlatRect outer = display_outer_rect(w);
    fill(clip, {outer.x, outer.y, outer.w, in.top}, face_colour);
    fill(clip, {outer.x, outer.y + outer.h - in.bottom, outer.w, in.bottom}, face_colour);
    fill(clip, {outer.x, w.client.y, in.left, w.client.h}, face_colour);
    fill(clip, {w.client.x + w.client.w, w.client.y, in.right, w.client.h}, face_colour);
    edge_ring(clip, outer, light_colour, dark_colour);
    edge_ring(clip, grown(outer, -1), face_colour, shadow_colour);
    if (in.edge > 0) {
        // These two rings fill exactly the client_edge pixels around the client area. Dark on the
        // top left and light on the bottom right makes the client look sunken, the reverse of the
        // outer border.
        edge_ring(clip, grown(w.client, 2), shadow_colour, light_colour);
        edge_ring(clip, grown(w.client, 1), dark_colour, face_colour);
    }
    draw_caption(w, clip);
}

// Repaints one screen area from back to front: later copies overwrite earlier ones, so the order
// of display.windows, bottom to top, decides what is visible. Nothing is blended between windows.
static void compose_rect(PlatRect r) {
    copy_surface(display.frame, {0, PLAT_MENU_STRIP_HEIGHT}, r);
    copy_surface(display.menu, {0, 0}, r);
    for (const auto &w : display.windows) {
        PlatRect clip = rect_intersect(r, display_outer_rect(*w));
        if (rect_empty(clip))
            continue;
        draw_decoration(*w, clip);
        copy_surface(w->surface, {w->client.x, w->client.y}, clip);
    }
}

// Brings the composite up to date without showing it. The areas move on to display.unpresented, so
// a read-back or screenshot between two presents doesn't make the next present miss them.
void display_compose_pending() {
    if (!display.up)
        return;
    std::vector<PlatRect> dirty;
    dirty.swap(display.dirty);
    for (const PlatRect &r : dirty) {
        compose_rect(r);
        add_rect(display.unpresented, r);
    }
}

// ---- Present --------------------------------------------------------------------------------------

static bool native_layout(const SDL_Surface *out) {
    const SDL_PixelFormat *f = out->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
}

static void copy_to_window_surface(SDL_Surface *out, const PlatRect &r) {
    PlatRect c = rect_intersect(r, {0, 0, out->w, out->h});
    if (rect_empty(c))
        return;
    const std::uint32_t *src = display.composite.data() + (std::size_t)c.y * display.width + c.x;
    auto *dst = static_cast<std::uint8_t *>(out->pixels) + (std::size_t)c.y * out->pitch +
                (std::size_t)c.x * out->format->BytesPerPixel;
    if (native_layout(out)) {
        for (int y = 0; y < c.h; ++y) {
            // The window surface's pitch counts bytes and may include padding, while the
            // composite's stride counts pixels, so the two advance separately.
            std::memcpy(dst + (std::size_t)y * out->pitch, src + (std::size_t)y * display.width,
                        (std::size_t)c.w * 4);
        }
    } else {
        SDL_ConvertPixels(c.w, c.h, SDL_PIXELFORMAT_XRGB8888, src, display.width * 4, out->format->format,
                          dst, out->pitch);
    }
}

// Composes what is dirty, copies the unpresented areas to the SDL window and updates just those.
// False means that nothing had changed or the display is down, and the present count then stays as
// it was.
bool display_present_pending() {
    if (!display.up)
        return false;
    display_compose_pending();
    if (display.unpresented.empty())
        return false;
    // Asked for at each present, since SDL invalidates the window surface when the window is
    // resized.
    SDL_Surface *out = SDL_GetWindowSurface(display.sdl_window);
    if (out && SDL_LockSurface(out) == 0) {
        std::vector<SDL_Rect> rects;
        for (const PlatRect &r : display.unpresented) {
            copy_to_window_surface(out, r);
            rects.push_back({r.x, r.y, r.w, r.h});
        }
        SDL_UnlockSurface(out);
        SDL_UpdateWindowSurfaceRects(display.sdl_window, rects.data(), (int)rects.size());
    }
    display.unpresented.clear();
    ++display.present_count;
    return true;
}

void plat_present_now() { display_present_pending(); }

long plat_present_count() { return display.present_count; }

// ---- Read-back ------------------------------------------------------------------------------------

static bool inside(const PlatRect &r, int width, int height) {
    // Subtracting the size from the limit, instead of adding it to the position, avoids overflow
    // with huge coordinates. On a 1280-pixel width a 100-pixel rectangle may start at 1180 at
    // most. Empty rectangles pass.
    return r.w >= 0 && r.h >= 0 && r.x >= 0 && r.y >= 0 && r.x <= width - r.w && r.y <= height - r.h;
}

bool plat_read_composite(PlatRect r, std::uint32_t *out) {
    if (!display.up || !out || !inside(r, display.width, display.height))
        return false;
    // Drawing still waiting in the dirty list must reach the composite first, or the caller would
    // read old pixels.
    display_compose_pending();
    for (int y = 0; y < r.h; ++y) {
        std::memcpy(out + (std::size_t)y * r.w,
                    display.composite.data() + (std::size_t)(r.y + y) * display.width + r.x,
                    (std::size_t)r.w * sizeof(std::uint32_t));
    }
    return true;
}

// Reads the surface's own pixels, so windows lying above it and decorations do not show up in the
// result. Rows are packed r.w pixels apart in out.
bool plat_read_surface(PlatWindow surface, PlatRect r, std::uint32_t *out) {
    DisplaySurface *s = display_surface(surface);
    if (!s || !out || !inside(r, s->width, s->height))
        return false;
    for (int y = 0; y < r.h; ++y) {
        std::memcpy(out + (std::size_t)y * r.w, s->pixels.data() + (std::size_t)(r.y + y) * s->width + r.x,
                    (std::size_t)r.w * sizeof(std::uint32_t));
    }
    return true;
}

// ---- Screenshots ----------------------------------------------------------------------------------

static bool ends_with_nocase(const std::string &text, const char *suffix) {
    std::size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    return SDL_strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Uncompressed true-colour Targa, 24 bits, rows stored top first (descriptor bit 5).
static void write_tga_header(std::FILE *f) {
    std::uint8_t h[18] = {};
    h[2] = 2;
    // Sizes are stored low byte first: a width of 1280 (0x500) becomes 0x00, 0x05.
    h[12] = (std::uint8_t)(display.width & 0xFF);
    h[13] = (std::uint8_t)(display.width >> 8);
    h[14] = (std::uint8_t)(display.height & 0xFF);
    h[15] = (std::uint8_t)(display.height >> 8);
    h[16] = 24;
    h[17] = 0x20;
    std::fwrite(h, 1, sizeof h, f);
}

bool plat_screenshot(const std::string &path) {
    if (!display.up)
        return false;
    bool tga = ends_with_nocase(path, ".tga");
    if (!tga && !ends_with_nocase(path, ".ppm"))
        return false;
    // Targa has 16 bits for each side; PPM writes its sizes as text and needs no such limit. Like
    // the name checks, this comes before the file is opened, so a refused call creates or
    // truncates nothing.
    if (tga && (display.width > 0xFFFF || display.height > 0xFFFF))
        return false;
    display_compose_pending();
    std::FILE *f = std::fopen(path.c_str(), "wbe");
    if (!f)
        return false;
    if (tga)
        write_tga_header(f);
    else
        std::fprintf(f, "P6\n%d %d\n255\n", display.width, display.height);
    std::vector<std::uint8_t> row((std::size_t)display.width * 3);
    for (int y = 0; y < display.height; ++y) {
        const std::uint32_t *src = display.composite.data() + (std::size_t)y * display.width;
        for (int x = 0; x < display.width; ++x) {
            std::uint8_t r = (std::uint8_t)(src[x] >> 16), g = (std::uint8_t)(src[x] >> 8),
                         b = (std::uint8_t)src[x];
            std::uint8_t *p = &row[(std::size_t)x * 3];
            p[0] = tga ? b : r; // Targa stores blue, green, red
            p[1] = g;
            p[2] = tga ? r : b;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // The error flag must be read before fclose ends the stream's life. fclose stands first in the
    // result so that it runs even after a failed write, and its own failure counts because it
    // flushes the last buffered bytes.
    bool ok = !std::ferror(f);
    return std::fclose(f) == 0 && ok;
}
