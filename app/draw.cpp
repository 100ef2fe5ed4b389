// Drawing on the current port, fonts, text, cursors and the graphics life cycle (see draw.h).
// State: the interface fonts, the font table, the cursor state and the started flag, here at the
// top; the pen, colours and raster mode are the window layer's (win_layer).
#include "app/draw.h"

#include <cstring>
#include <string_view>

#include "app/window_table.h"
#include "app/winproc.h"
#include "core/strings.h"
#include "platform/message_box.h"

// Carries colours, pen position and font entries over to the platform's drawing calls on the
// surface in win_layer.dc, which gr_begin_frame_drawing switches to the frame and
// gr_end_frame_drawing back to the current port. Most primitives start at the pen position kept in
// win_layer. Text is measured and drawn with fonts looked up from table entries, which font_define
// or font_set_by_name fill. graphics_init has to run before fonts are defined, because each call
// empties the font table, while only the first call after a graphics_end restores the interface
// fonts and the frame's record.
constexpr FontEntry free_font = {"", "", FONT_KIND_FREE, 0, 0, 0, {0, 0}};
FontEntry font_table[FONT_TABLE_SIZE] = {free_font, free_font, free_font, free_font, free_font,
                                         free_font, free_font, free_font, free_font, free_font};

constexpr InterfaceFont default_interface_fonts[2] = {
    {"System", 16, 6, 600}, // the title font
    {"Arial", 12, 5, 300},  // the text font
};
// Entry 0 serves the title kind and entry 1 every other kind. Defining a font changes the entry of
// its kind.
InterfaceFont gr_interface_fonts[2] = {default_interface_fonts[0], default_interface_fonts[1]};

// While busy_forced is set, ui_set_cursor ignores requests, so the busy cursor stays until
// ui_set_wait_cursor(0).
static struct {
    bool started;
    bool busy_forced;
    int cursor;
} gfx;

constexpr std::uint32_t colour_bits = 0xFFFFFF;
constexpr int port_fill_width = 1280; // the original filled a fixed screen-sized rectangle
constexpr int port_fill_height = 1024;
constexpr const char *font_sample = "AaBbCcDdEeFfGgHh"; // 16 characters: width >> 4 is the average
constexpr int font_sample_shift = 4;
constexpr int cursor_arrow = 0;
constexpr int cursor_busy = 1;

// ---- Colours and the surface drawing goes to ------------------------------------------------------

std::uint32_t gr_device_color(std::uint32_t color) {
    // Swaps the first and third of the low bytes and drops the top one: 0x112233 becomes 0x332211.
    // A second call gives the first value back, so it converts both ways.
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

static PlatWindow dc() { return win_layer.dc; }

static void select_pen(PlatWindow surface) {
    plat_set_pen(surface, win_layer.color & colour_bits);
    // Text has a colour of its own on the surface; setting both keeps text in the pen's colour.
    plat_set_text_colour(surface, win_layer.color & colour_bits);
}

// Brings a surface in line with the state kept in win_layer, for use after drawing has been
// switched to it.
void gr_select_state(PlatWindow surface) {
    select_pen(surface);
    // A mode outside the table leaves the surface's own mode in place.
    if (win_layer.rop >= 0 && win_layer.rop < GR_ROP_COUNT)
        plat_set_rop(surface, rop_table[win_layer.rop]);
    plat_move_to(surface, win_layer.pen_x, win_layer.pen_y);
}

void gr_set_color(const tes_color &color) {
    WindowRecord *port = win_layer.current_port;
    // Without a current port nothing changes, not even the kept colour. gr_set_rop and
    // gr_set_background differ: they store their value in the layer regardless.
    if (!port)
        return;
    win_layer.color = color.tes_color_to_int();
    win_layer.device_color = gr_device_color(win_layer.color & colour_bits);
    port->color = color;
    select_pen(dc());
}

void gr_set_background(const tes_color &color) {
    // Only stored; it shows when gr_draw_text_in_box fills its box.
    win_layer.background = color;
    if (win_layer.current_port)
        win_layer.current_port->background = color;
}

void gr_set_rop(int mode) {
    if (mode == win_layer.rop || mode < 0 || mode >= GR_ROP_COUNT)
        return;
    win_layer.rop = mode;
    if (win_layer.current_port)
        win_layer.current_port->rop = mode;
    plat_set_rop(dc(), rop_table[mode]);
}

int gr_get_rop() { return win_layer.rop; }

// ---- Primitives -----------------------------------------------------------------------------------

void gr_move_to(int x, int y) {
    win_layer.pen_x = x;
    win_layer.pen_y = y;
    plat_move_to(dc(), x, y);
}

void gr_move_by(int dx, int dy) { gr_move_to(win_layer.pen_x + dx, win_layer.pen_y + dy); }

void gr_line_to(int x, int y) {
    // The platform's position is set again first, because it may have moved since the last
    // gr_move_to. The pen then follows to the end point, so successive calls draw a connected
    // line.
    plat_move_to(dc(), win_layer.pen_x, win_layer.pen_y);
    plat_line_to(dc(), x, y);
    win_layer.pen_x = x;
    win_layer.pen_y = y;
}

void gr_line_by(int dx, int dy) { gr_line_to(win_layer.pen_x + dx, win_layer.pen_y + dy); }

void gr_draw_rect(int w, int h) { plat_fill_rect(dc(), win_layer.pen_x, win_layer.pen_y, w, h); }

void gr_drag_rect(int w, int h) {
    int x = win_layer.pen_x, y = win_layer.pen_y;
    if (win_layer.frame_drawing) {
        // During frame drawing the outline is XORed on the screen, which needs screen coordinates;
        // the same call again removes it.
        PlatPoint s = plat_frame_to_screen({x, y});
        plat_xor_rect_everywhere({s.x, s.y, w, h});
        return;
    }
    // The far edges lie inside the size: x 5 and w 10 give 14. The fifth point closes the outline.
    int x1 = x + w - 1, y1 = y + h - 1;
    const PlatPoint outline[5] = {{x, y}, {x1, y}, {x1, y1}, {x, y1}, {x, y}};
    plat_polyline(dc(), outline, 5);
    plat_move_to(dc(), x, y);
}

static void ellipse(int r, bool filled) {
    int x = win_layer.pen_x, y = win_layer.pen_y;
    plat_ellipse(dc(), x - r, y - r, x + r, y + r, filled);
}

void gr_circle(int r) { ellipse(r, false); }
void gr_disc(int r) { ellipse(r, true); }

void gr_plot() { plat_set_pixel(dc(), win_layer.pen_x, win_layer.pen_y, win_layer.color & colour_bits); }

void gr_set_pixel(int x, int y, std::uint32_t device_color) {
    // The argument is in device order, while the platform takes the order that gr_plot passes, so
    // the bytes are swapped back.
    plat_set_pixel(dc(), x, y, gr_device_color(device_color & colour_bits));
}

void gr_blit_dib(int width, int lines, const std::uint32_t *pixels) {
    if (!pixels)
        return;
    // plat_blit takes no coordinates and draws at the platform's position, so the pen's position
    // is set there first. The masked and stretched forms do the same.
    plat_move_to(dc(), win_layer.pen_x, win_layer.pen_y);
    plat_blit(dc(), width, lines, pixels);
}

void gr_blit_dib_masked(int width, int lines, const std::uint32_t *pixels, std::uint32_t key) {
    if (!pixels)
        return;
    plat_move_to(dc(), win_layer.pen_x, win_layer.pen_y);
    plat_blit_masked(dc(), width, lines, pixels, key);
}

void gr_stretch_dib(int width, int lines, const std::uint32_t *pixels, int factor) {
    if (!pixels)
        return;
    plat_move_to(dc(), win_layer.pen_x, win_layer.pen_y);
    plat_stretch(dc(), width, lines, pixels, factor);
}

void gr_fill_copy(PlatWindow surface, PlatRect r, std::uint32_t colour) {
    // Pen and mode are read from the surface and put back, so the fill covers plainly even under
    // an XOR mode and the state in win_layer still matches the surface afterwards.
    std::uint32_t pen = plat_pen(surface);
    PlatRop rop = plat_rop(surface);
    plat_set_pen(surface, colour & colour_bits);
    plat_set_rop(surface, PlatRop::copy);
    plat_fill_rect(surface, r.x, r.y, r.w, r.h);
    plat_set_rop(surface, rop);
    plat_set_pen(surface, pen);
}

void gr_fill_port(const tes_color &color) {
    // The fill colour stays as the port's drawing colour afterwards.
    gr_set_color(color);
    gr_fill_copy(dc(), {0, 0, port_fill_width, port_fill_height}, win_layer.color);
}

// ---- Frame drawing --------------------------------------------------------------------------------

void gr_begin_frame_drawing() {
    // The flag is up before the message is handled, but the surface changes only after it, so a
    // handler that runs here starts with the earlier surface.
    win_layer.frame_drawing = true;
    pump_message();
    win_layer.dc = PLAT_FRAME;
    plat_set_pen(PLAT_FRAME, win_frame_record.color.tes_color_to_int() & colour_bits);
}

void gr_end_frame_drawing() {
    // Without a current port, drawing stays on the frame although the flag is cleared. With one,
    // its surface gets the colour, mode and position that may have changed meanwhile.
    if (WindowRecord *port = win_layer.current_port) {
        win_layer.dc = port->handle;
        gr_select_state(port->handle);
    }
    win_layer.frame_drawing = false;
}

// ---- Fonts ----------------------------------------------------------------------------------------

static const InterfaceFont &interface_font(int kind) {
    return gr_interface_fonts[kind == FONT_KIND_TITLE ? 0 : 1];
}

// Each entry draws with the font it was measured with: its face and height in its kind's weight.
static PlatFont *entry_font(const FontEntry *entry) {
    // An entry without a face of its own takes the face of its kind's interface font, and follows
    // later changes of that font.
    const char *face = entry->face[0] ? entry->face : interface_font(entry->kind).face;
    return plat_font(face, entry->height, interface_font(entry->kind).weight);
}

static PlatFont *text_font() {
    const InterfaceFont &f = gr_interface_fonts[1];
    return plat_font(f.face, f.height, f.weight);
}

static void set_interface_font(int kind, const char *face, int height, int width) {
    InterfaceFont &f = gr_interface_fonts[kind == FONT_KIND_TITLE ? 0 : 1];
    str_copy_bounded(f.face, face, sizeof f.face);
    f.height = height;
    f.width = width;
}

void font_table_clear() {
    // Pointers handed out earlier still point into the table, but they now show a free entry, and
    // later perhaps another font. Whoever holds one has to define the font again.
    for (FontEntry &entry : font_table)
        entry = free_font;
}

static FontEntry *font_find(int kind, int height) {
    for (FontEntry &entry : font_table) {
        // Kind and height alone identify a font; name and face are not compared. The first test
        // keeps a search for the free kind from matching an unused entry.
        if (entry.kind != FONT_KIND_FREE && entry.kind == kind && entry.height == height)
            return &entry;
    }
    return nullptr;
}

static FontEntry *font_free_entry() {
    for (FontEntry &entry : font_table) {
        if (entry.kind == FONT_KIND_FREE)
            return &entry;
    }
    return nullptr;
}

// Leaves average_width and line_height alone; both callers set them afterwards.
static void font_fill(FontEntry *entry, const char *name, const char *face, int kind, int height) {
    str_copy_bounded(entry->name, name ? name : "", sizeof entry->name);
    str_copy_bounded(entry->face, face ? face : "", sizeof entry->face);
    entry->kind = kind;
    entry->height = height;
    entry->reserved[0] = entry->reserved[1] = 0;
}

FontEntry *font_define(const char *name, const char *face, int kind, int height, int width) {
    // A font of the same kind and height is returned as it is, even when name, face or width
    // differ, and the interface font stays unchanged.
    if (FontEntry *same = font_find(kind, height))
        return same;
    FontEntry *entry = font_free_entry();
    if (!entry) {
        plat_message_box("An Error occursed in :", "MAX_FONTS is too small !", PlatIcon::stop);
        // After the message the first entry is reused, so whoever holds a pointer to it gets the
        // new font's look and measures.
        entry = &font_table[0];
    }
    // A newly defined font also becomes the interface font of its kind. The width given goes only
    // there; the entry's own average is measured below.
    set_interface_font(kind, face ? face : "", height, width);
    font_fill(entry, name, face, kind, height);
    PlatFont *font = entry_font(entry);
    // A sample 112 pixels wide gives an average of 7.
    entry->average_width = plat_text_width(font, font_sample) >> font_sample_shift;
    entry->line_height = plat_font_height(font) + 1;
    return entry;
}

void font_set_by_name(const char *name, const char *face, int kind, int height, int width) {
    if (!face || !face[0])
        return;
    for (FontEntry &entry : font_table) {
        // Entries fill from the front and are freed only all together, so the first free one means
        // that no later entry holds the name. When the table is full and no name matches, nothing
        // changes.
        if (entry.kind == FONT_KIND_FREE || str_compare_nocase(entry.name, name ? name : "") == 0) {
            font_fill(&entry, name, face, kind, height);
            // Width and height are taken as given instead of measured, so line_height lacks the
            // extra pixel that font_define adds.
            entry.average_width = width;
            entry.line_height = height;
            set_interface_font(kind, face, height, width);
            return;
        }
    }
}

// ---- Text -----------------------------------------------------------------------------------------

static int width_minus_one(PlatFont *font, std::string_view text) {
    // The result is one pixel less than the platform's width, 29 for 30, and 0 for an empty text.
    // gr_draw_text_in_box allows for that pixel.
    int w = plat_text_width(font, text) - 1;
    return w < 0 ? 0 : w;
}

int gr_text_width(const char *text, const FontEntry *font) {
    if (!text || !font)
        return 0;
    return width_minus_one(entry_font(font), text);
}

int gr_text_width(const char *text) { return text ? width_minus_one(text_font(), text) : 0; }

bool text_is_lead_byte(const char *text) {
    if (!text)
        return false;
    unsigned char c = (unsigned char)text[0];
    // UTF-8 sequences of two to four bytes start with C2 to F4. C0 and C1 could only start
    // overlong forms, and F5 upward lies beyond the last code point.
    return c >= 0xC2 && c <= 0xF4;
}

// The byte length of text without its last character.
static std::size_t drop_last_character(std::string_view text) {
    std::size_t n = text.size();
    // Goes back over the continuation bytes to the lead byte, which the return then drops: "aé"
    // has 3 bytes, n stops at 2 and 1 is returned.
    while (n > 0 && ((unsigned char)text[n - 1] & 0xC0) == 0x80)
        --n;
    return n > 0 ? n - 1 : 0;
}

// The longest start of text, cut between characters, whose width is at most max_width.
static std::string_view fit_text(PlatFont *font, std::string_view text, int max_width) {
    // Drops one character per pass and measures again. When even the first one is too wide, the
    // result is empty.
    while (!text.empty() && plat_text_width(font, text) > max_width)
        text = text.substr(0, drop_last_character(text));
    return text;
}

int gr_draw_text_in_box(const char *text, const FontEntry *font, int box_width, int box_height, int alignment,
                        int fill) {
    if (!text || !font)
        return 0;
    PlatFont *f = entry_font(font);
    std::string_view s(text);
    int text_height = plat_font_height(f);
    if (box_width == -1)
        box_width = plat_text_width(f, s);
    if (box_height == -1)
        box_height = text_height;
    // The extra pixel lets a box sized with gr_text_width hold its whole text: a text 30 wide in a
    // box of 29 is not cut.
    s = fit_text(f, s, box_width + 1);
    int text_width = plat_text_width(f, s);
    int x = win_layer.pen_x, y = win_layer.pen_y;
    if (fill)
        gr_fill_copy(dc(), {x, y, box_width, box_height}, win_layer.background.tes_color_to_int());
    // 2 aligns left, 3 right, and every other value centres. For x 10, a box of 100 and a text of
    // 40, left is 10, 70 or 40.
    int left = alignment == 2   ? x
               : alignment == 3 ? x + box_width - text_width
                                : x + (box_width - text_width) / 2;
    // A text higher than its box sticks out above and below: height 16 in a box of 10 starts 3
    // pixels above it. The kept pen position doesn't move.
    plat_text_draw(dc(), f, left, y + (box_height - text_height) / 2, s);
    return text_height;
}

// ---- Cursors and beeps ----------------------------------------------------------------------------

int ui_set_cursor(int index) {
    // A request made while the busy cursor is forced is dropped, not remembered, and 1 is returned
    // all the same.
    if (gfx.busy_forced || index == gfx.cursor || index < 0 || index >= PLAT_CURSOR_COUNT)
        return 1;
    gfx.cursor = index;
    plat_cursor_set(index);
    return 1;
}

void ui_set_wait_cursor(int on) {
    gfx.busy_forced = on != 0;
    // Turning it off gives the arrow, not the cursor shown before.
    gfx.cursor = on ? cursor_busy : cursor_arrow;
    plat_cursor_set(gfx.cursor);
}

int ui_cursor_index() { return gfx.cursor; }
bool ui_busy_forced() { return gfx.busy_forced; }

void ui_beep() { plat_beep(); }

int ui_set_modal_flag(int value) {
    // The earlier value is returned so that a caller can put it back when its dialog ends, which
    // keeps nested uses right.
    int previous = win_layer.external_dialog;
    win_layer.external_dialog = value;
    return previous;
}

// ---- Life cycle -----------------------------------------------------------------------------------

static void fill_frame_record() {
    PlatScreen screen = plat_screen();
    win_frame_record = WindowRecord{};
    win_frame_record.handle = PLAT_FRAME;
    win_frame_record.width = screen.width;
    win_frame_record.height = screen.height;
    win_frame_record.color = tes_color(-1);
    win_frame_record.background = tes_color(-1);
    // Lies outside the range that gr_set_rop and gr_select_state accept.
    win_frame_record.rop = -1;
}

static void arrow_unless_busy() {
    if (!gfx.busy_forced && gfx.cursor != cursor_arrow) {
        gfx.cursor = cursor_arrow;
        plat_cursor_set(cursor_arrow);
    }
}

int graphics_init() {
    if (!gfx.started) {
        gr_interface_fonts[0] = default_interface_fonts[0];
        gr_interface_fonts[1] = default_interface_fonts[1];
        win_layer.dc = PLAT_FRAME;
        fill_frame_record();
        gfx.started = true;
    }
    // Runs on repeated calls too, so fonts have to be defined again after each one.
    font_table_clear();
    arrow_unless_busy();
    return 1;
}

int graphics_end() {
    if (!gfx.started)
        return 0;
    arrow_unless_busy();
    // Both pointers are cleared before the message below is handled, so its handlers find neither
    // an active window nor a current port.
    win_layer.active = nullptr;
    win_layer.current_port = nullptr;
    // Skipped when this call itself comes from a message handler, which would otherwise pump
    // messages inside a dispatch.
    if (!pump_in_dispatch())
        pump_message();
    gfx.started = false;
    return 1;
}

void graphics_language_hook(int) {}
