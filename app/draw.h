// Drawing on the current port: pen moves, lines, rectangles, ellipses, pixels and 32-bit pixel
// blocks, colours and raster modes, drawing across windows in frame-drawing mode, text measuring
// and drawing with the font table, cursors, beeps and the start-up and shutdown of the graphics
// layer. State: the two interface fonts, the font table, the cursor state and the started flag
// (here); the drawing state itself is the window layer's (win_layer, window_table.h). Called by
// every module that draws, measures text or sets the cursor.
#pragma once

#include <cstdint>

#include "core/color.h"
#include "platform/display.h"

// ---- Colours, raster modes, ports -----------------------------------------------------------------

// The program's raster modes 0..5: copy, or, or, xor, and-not, or.
constexpr PlatRop rop_table[] = {
    PlatRop::copy, PlatRop::or_pen, PlatRop::or_pen, PlatRop::xor_pen, PlatRop::and_not_pen, PlatRop::or_pen,
};
constexpr int GR_ROP_COUNT = 6;

// 0x00RRGGBB to the device order 0x00BBGGRR and back (the swap is its own inverse).
std::uint32_t gr_device_color(std::uint32_t color);
// Puts the layer's colour, raster mode and pen position on a surface (the port switch's select).
void gr_select_state(PlatWindow surface);
// Fills a rectangle of a surface in a colour whatever its raster mode, as the original's brush
// fills did; the surface keeps its pen and mode.
void gr_fill_copy(PlatWindow surface, PlatRect rect, std::uint32_t color);

// ---- Drawing on the current port ------------------------------------------------------------------

void gr_move_to(int x, int y);
void gr_move_by(int dx, int dy);
void gr_line_to(int x, int y); // the end pixel is not drawn; the pen moves there
void gr_line_by(int dx, int dy);
void gr_draw_rect(int w, int h); // filled, from the pen position
// Outline (x, y)-(x + w - 1, y + h - 1); in frame-drawing mode inverted across every window.
void gr_drag_rect(int w, int h);
void gr_circle(int r);
void gr_disc(int r);
void gr_plot();
void gr_set_pixel(int x, int y, std::uint32_t device_color);
void gr_blit_dib(int width, int lines, const std::uint32_t *pixels);
void gr_blit_dib_masked(int width, int lines, const std::uint32_t *pixels,
                        std::uint32_t key); // key left undrawn
void gr_stretch_dib(int width, int lines, const std::uint32_t *pixels, int factor);
void gr_fill_port(const tes_color &color);
void gr_set_color(const tes_color &color);
void gr_set_background(const tes_color &color);
void gr_set_rop(int mode);
int gr_get_rop();
void gr_begin_frame_drawing();
void gr_end_frame_drawing();

// ---- Fonts and text -------------------------------------------------------------------------------

constexpr int FONT_TABLE_SIZE = 10;
constexpr int FONT_KIND_FREE = -1;
constexpr int FONT_KIND_TITLE = 0; // any other kind is the text font

struct FontEntry {
    char name[36];
    char face[32];
    int kind;
    int height;
    int average_width;
    int line_height;
    int reserved[2];
};
extern FontEntry font_table[FONT_TABLE_SIZE];

// The two interface fonts: 0 the title font, 1 the text font ("the font of that kind").
struct InterfaceFont {
    char face[32];
    int height, width, weight;
};
extern InterfaceFont gr_interface_fonts[2];

// Width in pixels minus 1, at least 0; 0 for a null text or entry.
int gr_text_width(const char *text, const FontEntry *font);
// The same in the current text font.
int gr_text_width(const char *text);
// Draws text in a box at the pen position (a side of -1 takes the text's size), cut from its end
// to fit; alignment 2 left, 3 right, other values centred; always centred vertically; with fill the
// box is first filled in the background colour. The text's height, 0 for a null text or entry.
int gr_draw_text_in_box(const char *text, const FontEntry *font, int box_width, int box_height, int alignment,
                        int fill);
// Whether the first byte of text starts a multi-byte UTF-8 sequence.
bool text_is_lead_byte(const char *text);

void font_table_clear();
FontEntry *font_define(const char *name, const char *face, int kind, int height, int width);
void font_set_by_name(const char *name, const char *face, int kind, int height, int width);

// ---- Cursors, beeps and the life cycle ------------------------------------------------------------

// The cursor table: index 0 the arrow, 1 to 8 the application-starting cursor, 9 the text beam
// (system cursors, resource 0), 10 to 27 the program's cursor resources (27 the crosshair of a
// dragged light).
// clang-format off
constexpr int cursor_table[PLAT_CURSOR_COUNT] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                      // 0 to 9: system cursors
    101, 102, 105, 106, 103, 104, 114, 107, 101, 112, 112, 108, 109, 110, // 10 to 23
    111, 101, 115, 116,                                                // 24 to 27
};
constexpr int cursor_crosshair = 27;
// clang-format on

int ui_set_cursor(int index); // ignored while the busy cursor is forced or when index is current
// on 1: forces the busy cursor (index 1); on 0: back to the arrow (index 0). The forced state is
// recorded.
void ui_set_wait_cursor(int on);
int ui_cursor_index(); // the cursor last set
bool ui_busy_forced();
void ui_beep();
int ui_set_modal_flag(int value); // the external-dialog flag; returns the previous value

int graphics_init();
int graphics_end();
void graphics_language_hook(int language); // empty: nothing in the layer depends on the language
