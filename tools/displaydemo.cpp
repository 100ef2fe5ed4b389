// displaydemo: opens the screen headless, draws one window of each kind with every primitive of
// the display layer and writes the composite as a screenshot for reviewers:
//   displaydemo --shot FILE      (FILE ends in ".tga" or ".ppm")
// The frame holds a filled probe rectangle at screen (40, 62), 160 × 100, colour 0x2E8B57, which
// the screenshot test reads back with ImageMagick.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"

namespace {

// Frame coordinates start 22 pixels lower than screen ones, going by the header: y 40 here is
// screen y 62 there. The screenshot test depends on this rectangle's place and colour, so nothing
// drawn later may cover it.
void draw_frame_content() {
    plat_set_pen(PLAT_FRAME, 0x2E8B57);
    plat_fill_rect(PLAT_FRAME, 40, 40, 160, 100); // the probe rectangle
    plat_set_pen(PLAT_FRAME, 0x1F3A93);
    // Nine lines fan out from (40, 200) to x = 200, from level at i = 0 to 45 degrees at i = 8,
    // where the end is (200, 360).
    for (int i = 0; i <= 8; ++i) {
        plat_move_to(PLAT_FRAME, 40, 200);
        plat_line_to(PLAT_FRAME, 200, 200 + i * 20);
    }
    plat_set_pen(PLAT_FRAME, 0xB22222);
    plat_ellipse(PLAT_FRAME, 40, 400, 200, 480, false);
    plat_ellipse(PLAT_FRAME, 60, 500, 120, 560, true);
    plat_set_pen(PLAT_FRAME, 0xDAA520);
    plat_ellipse(PLAT_FRAME, 130, 500, 190, 560, true);
    PlatFont *title = plat_font("System", 16, 600);
    plat_set_text_colour(PLAT_FRAME, 0x000000);
    // The bytes are UTF-8 for two accented letters and the euro sign. A hex escape swallows every
    // hex digit after it, so the character that follows must not be one; here "t" and the space
    // end them.
    plat_text_draw(PLAT_FRAME, title, 40, 600, "Frame: System 16, \xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
}

void draw_lines_and_outlines(PlatWindow w) {
    plat_set_pen(w, 0x000000);
    // The fifth point repeats the first, which closes the outline.
    const PlatPoint box[5] = {{10, 10}, {150, 10}, {150, 90}, {10, 90}, {10, 10}};
    plat_polyline(w, box, 5);
    plat_set_pen(w, 0x0000C0);
    // The starts move down while the ends move up, so the lines cross: the first runs from y 20 to
    // 80, the last from 83 to 26.
    for (int i = 0; i < 10; ++i) {
        plat_move_to(w, 20, 20 + i * 7);
        plat_line_to(w, 140, 80 - i * 6);
    }
    plat_set_pen(w, 0x008000);
    plat_ellipse(w, 170, 10, 250, 90, false);
    plat_set_pen(w, 0xC00000);
    plat_ellipse(w, 190, 30, 230, 70, true);
}

void draw_text_samples(PlatWindow w, int y) {
    PlatFont *system = plat_font("System", 16, 600);
    PlatFont *arial = plat_font("Arial", 12, 300);
    plat_set_text_colour(w, 0x000000);
    plat_text_draw(w, system, 10, y, "System: The quick brown fox");
    plat_text_draw(w, arial, 10, y + 20, "Arial: jumps over the lazy dog 0123456789");
    plat_set_text_colour(w, 0x800000);
    // 0xFF can't occur in valid UTF-8, so this line also shows how the text drawing copes with a
    // bad byte.
    plat_text_draw(w, arial, 10, y + 36,
                   "UTF-8: \xC3\xA4\xC3\xB6\xC3\xBC \xC3\x9F \xE2\x82\xAC, bad \xFF byte");
}

// Red grows to the right and green downwards over a fixed blue. Both sides must be at least 2, as
// the ramps divide by w - 1 and h - 1. For 120 by 60, the pixel at (60, 30) is 0x808160.
std::vector<std::uint32_t> gradient(int w, int h) {
    std::vector<std::uint32_t> px((std::size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[(std::size_t)y * w + x] =
                (std::uint32_t)((x * 255 / (w - 1)) << 16 | (y * 255 / (h - 1)) << 8 | 0x60);
    return px;
}

// Halving x and y makes cells of 2 by 2 pixels; the cell at (0, 0) is blue and the one at (2, 0)
// white.
std::vector<std::uint32_t> checker(int side) {
    std::vector<std::uint32_t> px((std::size_t)side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            px[(std::size_t)y * side + x] = ((x / 2 + y / 2) % 2) ? 0xFFFFFF : 0x3050A0;
    return px;
}

void build_scene() {
    draw_frame_content();

    PlatWindow captioned = plat_window_create(PLAT_KIND_CAPTIONED, {260, 110, 380, 280},
                                              "Captioned window (kind 0)", true, true);
    draw_lines_and_outlines(captioned);
    auto grad = gradient(120, 60);
    // The blit takes no position of its own, so this move places the picture.
    plat_move_to(captioned, 240, 200);
    plat_blit(captioned, 120, 60, grad.data());
    draw_text_samples(captioned, 110);

    PlatWindow tool =
        plat_window_create(PLAT_KIND_TOOL, {700, 130, 260, 220}, "Tool window (kind 1)", true, false);
    auto check = checker(16);
    plat_move_to(tool, 10, 10);
    plat_blit(tool, 16, 16, check.data());
    plat_move_to(tool, 40, 10);
    plat_stretch(tool, 16, 16, check.data(), 3);
    plat_set_pen(tool, 0x6A0DAD);
    plat_ellipse(tool, 110, 10, 170, 70, true);
    draw_text_samples(tool, 100);

    PlatWindow dialog = plat_window_create(PLAT_KIND_DIALOG, {420, 470, 340, 170}, "", false, false);
    plat_set_pen(dialog, 0xFFFFE0);
    plat_fill_rect(dialog, 0, 0, 340, 170);
    draw_text_samples(dialog, 20);
    plat_set_pen(dialog, 0x000000);
    // Xor with white flips every colour bit, so the ground 0xFFFFE0 becomes 0x00001F. The fill has
    // to come after the ground it inverts.
    plat_set_rop(dialog, PlatRop::xor_pen);
    plat_set_pen(dialog, 0xFFFFFF);
    plat_fill_rect(dialog, 250, 100, 70, 50);

    PlatWindow borderless = plat_window_create(PLAT_KIND_BORDERLESS, {860, 480, 220, 120}, "", false, false);
    plat_set_pen(borderless, 0x203040);
    plat_fill_rect(borderless, 0, 0, 220, 120);
    plat_set_text_colour(borderless, 0xFFFFFF);
    plat_text_draw(borderless, plat_font("Arial", 12, 300), 10, 10, "Borderless (kind 3)");

    PlatWindow background =
        plat_window_create(PLAT_KIND_CAPTIONED, {160, 700, 300, 160}, "Inactive window", true, false);
    draw_text_samples(background, 20);

    plat_window_focus(captioned);
    // It spans x 560 to 860 and y 250 to 450, overlapping the captioned and tool windows. Xor
    // alters what is already there, so this comes after the drawing.
    plat_xor_rect_everywhere({560, 250, 300, 200}); // a rubber band across two windows and the frame
}

} // namespace

int main(int argc, char **argv) {
    const char *shot = nullptr;
    // Other arguments are skipped and the last --shot wins; a --shot with no file after it leaves
    // shot null and ends in the usage message.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc)
            shot = argv[++i];
    }
    if (!shot) {
        std::fprintf(stderr, "usage: displaydemo --shot FILE.tga|FILE.ppm\n");
        return 2;
    }
    // Must be set before the display starts; the final 1 replaces any driver the user's
    // environment names.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat_display_init()) {
        std::fprintf(stderr, "displaydemo: the display could not start\n");
        return 1;
    }
    PlatEvent e;
    while (plat_next_event(&e))
        plat_default_handling(e); // the frame's first paint
    build_scene();
    // Creating and focusing windows can queue further events, which are handled before the picture
    // is taken.
    while (plat_next_event(&e))
        plat_default_handling(e);
    plat_present_now();
    // The result is kept so that the display shuts down whether or not the file was written.
    bool ok = plat_screenshot(shot);
    plat_display_shutdown();
    if (!ok) {
        std::fprintf(stderr, "displaydemo: could not write %s\n", shot);
        return 1;
    }
    return 0;
}
