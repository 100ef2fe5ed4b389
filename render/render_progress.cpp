// The render progress window and times (see render_progress.h). State: render_progress, the
// accumulators and the line store.
#include "render/render_progress.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "animation/animation.h"
#include "app/app.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/paged_array.h"
#include "jobs/batch_queue.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "preview/preview_window.h"
#include "render/camera.h"
#include "render/render_output.h"

// Shows a running render as a small picture with a line of times above it. render_progress_feed
// adds each image line into sums per window column; when the window line changes,
// render_progress_draw averages them, paints the result and stores it in a paged array from which
// render_progress_redraw can rebuild the picture. render_tick refreshes the text and keeps
// messages and timers running, which is how Escape and the close box get through. The calls build
// on each other: fit, alloc, window open with the page pool present, then line reset before the
// first feed.
constexpr int text_remaining_unknown = 182;
constexpr int text_progress = 183;
constexpr int text_hms = 187;
constexpr int prefix_bytes = 23;
constexpr const char *fallback_prefix = "%s  %d%%  %s";

RenderProgressState render_progress = [] {
    RenderProgressState s{};
    // An x of -1 means that no place is known yet and makes render_progress_fit centre the window.
    s.x = s.y = -1;
    s.last_width = s.last_height = -1;
    s.current_line = -1;
    // No clock second equals -1, so the first render_tick writes the text.
    s.last_tick = -1;
    s.wait_after = 1;
    return s;
}();

RenderProgressWatch render_progress_watch = nullptr;

// Per window column: red, green and blue sums and a sample count; the packed line; the store.
static std::vector<int> sums, counts;
static std::vector<std::uint32_t> packed;
static PagedArraySized line_store;
static bool line_store_made;

// ---- fitting and buffers ----

void render_progress_fit(int rotated) {
    RenderProgressState &p = render_progress;
    int w = camera.region.width, h = render_out.output_height;
    if (rotated)
        std::swap(w, h);
    if (w < 1)
        w = 1;
    if (h < 1)
        h = 1;
    int bw = screen_width_class() - 70, bh = screen_height_class() - 70;
    int ww = w, wh = h;
    if (ww > bw || wh > bh) {
        // The largest box of the picture's proportions inside bw x bh.
        if ((long long)w * bh > (long long)h * bw) {
            ww = bw;
            wh = (int)((long long)h * bw / w);
        } else {
            wh = bh;
            ww = (int)((long long)w * bh / h);
        }
    }
    if (ww < 1)
        ww = 1;
    if (wh < 1)
        wh = 1;
    p.rotated = rotated;
    // The window is centred again only when both sides have changed; if one is the same as last
    // time, it stays where the user moved it.
    if ((ww != p.last_width && wh != p.last_height) || p.x == -1) {
        p.x = (screen_width_class() - ww) / 2;
        p.y = (screen_height_class() - wh) / 2 + 10;
    }
    p.width = ww;
    p.height = wh;
    p.last_width = ww;
    p.last_height = wh;
}

// A scale with a zero divisor (a render one pixel wide or high) is 0.
static double scale_of(int window_side, int image_side) {
    // The ones taken off make the first pixel fall on the first column and the last on the last:
    // 1600 pixels on 400 columns give 399 / 1599, and pixel 1599 lands on column 399.
    return image_side > 1 ? (double)(window_side - 1) / (image_side - 1) : 0.0;
}

// Uses the size and rotation from render_progress_fit. A line here is always an image line, so in
// a turned picture its length is the window's height.
void render_progress_alloc() {
    RenderProgressState &p = render_progress;
    p.line_length = p.rotated ? p.height : p.width;
    p.line_count = p.rotated ? p.width : p.height;
    p.scale_x = scale_of(p.line_length, camera.region.width);
    p.scale_y = scale_of(p.line_count, render_out.output_height);
    sums.assign((std::size_t)p.line_length * 3, 0);
    counts.assign((std::size_t)p.line_length, 0);
    packed.assign((std::size_t)p.line_length, 0);
    p.current_line = -1;
}

static void line_store_free() {
    if (line_store_made)
        paged_array_destroy(&line_store);
    line_store_made = false;
}

// The empty counts also act as a switch: render_progress_feed then only counts lines, and
// render_progress_draw does nothing.
void render_progress_free() {
    line_store_free();
    sums.clear();
    counts.clear();
    packed.clear();
}

// ---- the window ----

constexpr int progress_window_number = 110;

// The platform window of window 110 while it is open, else none.
static PlatWindow progress_surface() {
    WindowRecord *record = itf_window_handle(progress_window_number);
    return record ? record->handle : PLAT_NO_WINDOW;
}

// Puts rows [y0, y0 + h) of the picture on the window.
static void show_rows(int y0, int h) {
    PlatWindow surface = progress_surface();
    if (surface == PLAT_NO_WINDOW)
        return;
    RenderProgressState &p = render_progress;
    // Cut to the rows the picture has, so that the block never reads past its end.
    int end = y0 + h < p.height + render_progress_band ? y0 + h : p.height + render_progress_band;
    if (y0 < 0 || end <= y0 || p.width <= 0)
        return;
    // One block and one changed area for the rows: a pixel at a time, every pixel was merged
    // into the display's changed areas on its own, which cost more than the shading of a line.
    PlatPoint pen = plat_pen_position(surface);
    plat_move_to(surface, 0, y0);
    plat_blit(surface, p.width, end - y0, &p.picture[(std::size_t)y0 * p.width]);
    // The pen was moved only to place the block, so it goes back for whatever draws next.
    plat_move_to(surface, pen.x, pen.y);
}

// One column of the picture area: a turned line.
static void show_column(int x, int y0, int h) {
    PlatWindow surface = progress_surface();
    RenderProgressState &p = render_progress;
    if (surface == PLAT_NO_WINDOW || x < 0 || x >= p.width)
        return;
    for (int y = y0; y < y0 + h && y < p.height + render_progress_band; ++y)
        plat_set_pixel(surface, x, y, p.picture[(std::size_t)y * p.width + x]);
}

static void progress_draw_callback(WindowRecord *) { render_progress_redraw(); }

// The close box aborts the image and, unless the image is done, stops the render queue's run.
static void progress_close_callback(WindowRecord *) {
    render_abort = 1;
    if (!render_out.image_done)
        batch_set_running(0);
}

static void progress_moved_callback(WindowRecord *, int x, int y) {
    render_progress.x = x;
    render_progress.y = y;
}

static int progress_key_callback(WindowRecord *, int key) {
    // Key sequences come first and may use up the key, even Escape.
    if (key_sequence_hook(key))
        return 1;
    if (key == KEY_ESCAPE) {
        render_abort = 1;
        // Unlike the close box, Escape stops the queue even when the image is already done.
        batch_set_running(0);
        return 1;
    }
    return 0;
}

// Opens window 110 at the remembered place with the fitted size when the display is up and the
// window is described; without it the picture is kept in memory only.
static void progress_window_show() {
    RenderProgressState &p = render_progress;
    if (!plat_display_up() || itf_window_handle(progress_window_number) ||
        !itf_window_described_size(progress_window_number, nullptr, nullptr))
        return;
    // Place and size are set before the open, so the window appears at once where it belongs.
    itf_window_set_pos(progress_window_number, p.x, p.y);
    itf_window_resize(progress_window_number, p.width, p.height + render_progress_band);
    if (!itf_window_open(progress_window_number, progress_draw_callback, nullptr, progress_close_callback,
                         nullptr, nullptr, progress_moved_callback, nullptr))
        return;
    itf_window_set_callback(progress_window_number, progress_key_callback);
    show_rows(0, p.height + render_progress_band);
}

// ---- the window's picture ----

static void fill(int x, int y, int w, int h, std::uint32_t colour) {
    RenderProgressState &p = render_progress;
    int pw = p.width, ph = p.height + render_progress_band;
    for (int r = y; r < y + h; ++r)
        for (int c = x; c < x + w; ++c)
            if (r >= 0 && r < ph && c >= 0 && c < pw)
                p.picture[(std::size_t)r * pw + c] = colour;
}

static void paint_frame() {
    RenderProgressState &p = render_progress;
    // The picture is stored with the text band on top, so image row 0 lies at row
    // render_progress_band.
    p.picture.assign((std::size_t)p.width * (p.height + render_progress_band), render_progress_grey);
    // The black outline around the text band.
    fill(0, 0, p.width, 1, 0);
    fill(0, render_progress_band - 1, p.width, 1, 0);
    fill(0, 0, 1, render_progress_band, 0);
    fill(p.width - 1, 0, 1, render_progress_band, 0);
}

int render_progress_window_open() {
    RenderProgressState &p = render_progress;
    if (p.open) {
        // A window that is already open is reused with its picture; only the count of fed lines
        // starts again.
        p.fed_lines = 0;
        return 1;
    }
    if (p.width < 1 || p.height < 1)
        return 0;
    // The frame has to be painted before the window is shown, because showing it copies these
    // rows.
    paint_frame();
    line_store_free();
    // One record holds one window line at four bytes a pixel. It lies in render_pool, so that pool
    // must be open by now.
    paged_array_init_sized(&line_store, render_pool, p.line_length * 4 > 0 ? p.line_length * 4 : 4);
    line_store_made = true;
    p.open = 1;
    progress_window_show();
    p.fed_lines = 0;
    p.drawn_lines = 0;
    return 1;
}

// The accumulators stay, so lines may still be fed afterwards; they are averaged but neither
// painted nor stored.
void render_progress_close() {
    render_progress.open = 0;
    if (itf_window_handle(progress_window_number))
        itf_window_close(progress_window_number);
    line_store_free();
}

// Has to run after the output is created and before the first feed. With 300 window lines a
// bottom-up output starts at 299; a wrong start would make the first feed draw straight away.
void render_progress_line_reset() {
    // Lines of the window: its rows, or its columns when the picture is shown turned.
    render_progress.current_line = render_bottom_up_output ? render_progress.line_count - 1 : 0;
}

static void draw_packed(const std::uint32_t *line, int window_line) {
    RenderProgressState &p = render_progress;
    if (!p.open)
        return;
    for (int i = 0; i < p.line_length; ++i) {
        std::uint32_t c = line[i] & 0xFFFFFFu;
        if (p.rotated)
            fill(p.width - window_line - 1, render_progress_band + i, 1, 1, c);
        else
            fill(i, render_progress_band + window_line, 1, 1, c);
    }
    // A turned line is one column: only that column changes (the whole window each time made
    // the panorama's progress cost more than its render).
    if (p.rotated)
        show_column(p.width - window_line - 1, render_progress_band, p.height);
    else
        show_rows(render_progress_band + window_line, 1);
}

void render_progress_feed(const void *pixels, int count, int wide) {
    RenderProgressState &p = render_progress;
    if (!counts.empty()) {
        const auto *bytes = static_cast<const unsigned char *>(pixels);
        // The blue, green and red bytes are read from the start of the pixel in both layouts; wide
        // changes only the step to the next one.
        int stride = wide > 0 ? 12 : 4;
        for (int i = 0; i < count; ++i) {
            // Rounds to the nearest column: with a scale of 399 / 1599, pixels 0 to 2 go to column
            // 0 and pixels 3 to 6 to column 1.
            int column = (int)(i * p.scale_x + 0.5);
            if (column < 0 || column >= p.line_length)
                continue;
            const unsigned char *px = bytes + (std::size_t)i * stride;
            counts[(std::size_t)column] += 1;
            sums[(std::size_t)column * 3] += px[2];
            sums[(std::size_t)column * 3 + 1] += px[1];
            sums[(std::size_t)column * 3 + 2] += px[0];
        }
        int line = (int)(p.fed_lines * p.scale_y);
        if (render_bottom_up_output)
            line = p.line_count - line - 1;
        // While the window line stays the same nothing is drawn, but messages and timers still
        // have to run here; in the other case render_tick does it.
        if (line == p.current_line) {
            pump_message();
            timer_run_due();
        } else {
            // The sums belong to the old line number, so they are drawn before current_line moves
            // on.
            render_progress_draw();
            p.current_line = line;
        }
    }
    p.fed_lines += 1;
    if (render_progress_watch)
        render_progress_watch();
}

void render_progress_draw() {
    RenderProgressState &p = render_progress;
    // Pixel 0 always falls on column 0, so a zero there means that nothing was fed since the last
    // draw.
    if (counts.empty() || counts[0] == 0)
        return;
    for (int c = 0; c < p.line_length; ++c) {
        int n = counts[(std::size_t)c];
        // A column without samples becomes black instead of dividing by zero. Four samples with a
        // sum of 510 give 127, the fraction being dropped.
        double inv = n ? 1.0 / n : 0.0;
        auto r = (std::uint32_t)(sums[(std::size_t)c * 3] * inv),
             g = (std::uint32_t)(sums[(std::size_t)c * 3 + 1] * inv),
             b = (std::uint32_t)(sums[(std::size_t)c * 3 + 2] * inv);
        packed[(std::size_t)c] = (r << 16) | (g << 8) | b;
    }
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    render_tick(0);
    draw_packed(packed.data(), p.current_line);
    if (line_store_made) {
        // Records are stored in the order of drawing, not by window position;
        // render_progress_redraw works the position out from the index.
        PagedCursor at = paged_array_at_grow(&line_store, p.drawn_lines);
        if (!at.empty())
            std::memcpy(at.address, packed.data(), packed.size() * 4);
    }
    p.drawn_lines += 1;
}

void render_progress_redraw() {
    RenderProgressState &p = render_progress;
    if (!p.open)
        return;
    paint_frame();
    for (int i = 0; i < p.drawn_lines && line_store_made; ++i) {
        PagedCursor at = paged_array_at_grow(&line_store, i);
        if (at.empty())
            break;
        int line = render_bottom_up_output ? p.line_count - 1 - i : i;
        draw_packed(reinterpret_cast<const std::uint32_t *>(at.address), line);
    }
    show_rows(0, p.height + render_progress_band);
    render_tick(0);
}

// ---- texts ----

int render_progress_prefix_valid(const char *text) {
    if (!text || std::strlen(text) < (std::size_t)prefix_bytes)
        return 0;
    // No cut inside a UTF-8 sequence: the byte after the cut starts a character.
    if (((unsigned char)text[prefix_bytes] & 0xC0) == 0x80)
        return 0;
    const char *expected = "sds";
    int found = 0;
    for (int i = 0; i < prefix_bytes; ++i) {
        if (text[i] != '%')
            continue;
        if (i + 1 < prefix_bytes && text[i + 1] == '%') {
            ++i;
            continue;
        }
        int j = i + 1;
        // Skips flags, width, precision and length letters. strchr would also match a terminating
        // zero, but the length test above rules one out within these bytes.
        while (j < prefix_bytes && std::strchr("-+ #0123456789.hlLqjzt", text[j]))
            ++j;
        // Also refuses a conversion that the cut splits, one too many, or one of another type than
        // the argument in its place.
        if (j >= prefix_bytes || found >= 3 || text[j] != expected[found])
            return 0;
        ++found;
        i = j;
    }
    return found == 3 ? 1 : 0;
}

static std::string hms(long seconds) {
    if (seconds < 0)
        seconds = 0;
    char out[64];
    // 3725 seconds give 1, 2 and 5.
    msg_format_checked(out, sizeof out, msg_text(text_hms), (int)(seconds / 3600), (int)(seconds / 60 % 60),
                       (int)(seconds % 60));
    return out;
}

static bool whole_text_valid(const char *text) {
    char letters[8];
    // The letters have to match the arguments of render_progress_text in order: elapsed time,
    // percent, remaining time and free megabytes.
    return msg_conversions(text, letters, sizeof letters) == 4 && std::strcmp(letters, "sdsf") == 0;
}

char *render_progress_text(char *out, int size) {
    RenderProgressState &p = render_progress;
    long now = render_time_now();
    const char *format = msg_text(text_progress);
    if (anim_frame_loop_running && !app_frame_series) {
        // Counts the finished frames plus the done part of the current one. For frames 1 to 10,
        // frame 3 at 50 percent gives (2 + 0.5) * 100 / 10 = 25.
        double pc = (anim_current_frame - anim_first_frame + p.percent * 0.01) * 100.0 /
                    (anim_last_frame - anim_first_frame + 1);
        // Keeps the division below from a zero divisor at the very start.
        if (pc == 0)
            pc = 1e-9;
        long elapsed = now - anim_start_time;
        int percent = (int)pc;
        // Assumes the rest goes at the same pace and rounds down to ten seconds: 60 seconds at 25
        // percent leave 180.
        long remaining = (long)(elapsed * (100 - pc) / pc) / 10 * 10;
        std::string prefix = render_progress_prefix_valid(format) ? std::string(format, prefix_bytes)
                                                                  : std::string(fallback_prefix);
        std::string head(256, '\0');
        msg_format_checked(head.data(), head.size(), prefix.c_str(), hms(elapsed).c_str(), percent,
                           hms(remaining).c_str());
        std::snprintf(out, (std::size_t)size, "%s   (%d/%d)", head.c_str(),
                      anim_current_frame - anim_first_frame + 1, anim_last_frame - anim_first_frame + 1);
        return out;
    }
    long elapsed = p.start_time > 0 || now > 0 ? now - p.start_time : 0;
    // The estimate is stored in steps of ten seconds, so a rest of under ten seconds is 0 and
    // shows the same text as an estimate not yet made.
    std::string remaining =
        p.remaining < 1 ? std::string(msg_text(text_remaining_unknown)) : hms(p.remaining);
    if (!whole_text_valid(format))
        format = "%s elapsed %d%% %s left  (%.0f MB free)";
    msg_format_checked(out, (std::size_t)size, format, hms(elapsed).c_str(), p.percent, remaining.c_str(),
                       p.free_megabytes);
    return out;
}

// The band's text, black on grey in the font and size of item 0 of window 13, in a
// (width - 2) x 18 box at (1, 1).
static void draw_text() {
    RenderProgressState &p = render_progress;
    fill(1, 1, p.width - 2, 18, render_progress_grey);
    PlatWindow surface = progress_surface();
    if (surface == PLAT_NO_WINDOW)
        return;
    // The cleared band goes to the window before the text, which is drawn on the window only and
    // never enters the picture; showing these rows later would wipe it out.
    show_rows(1, 18);
    FontEntry *entry = nullptr;
    itf_item_font(13, 0, &entry);
    PlatFont *font = entry ? plat_font(entry->face, entry->height, 400) : nullptr;
    if (!font)
        return;
    plat_set_text_colour(surface, 0);
    plat_text_draw(surface, font, 2, 1, p.text);
}

// ---- times ----

long render_time_now() { return (long)(plat_clock_ms() / 1000); }

void render_tick(int force) {
    RenderProgressState &p = render_progress;
    long now = render_time_now();
    // The line loops may call this far more often than once a second, so the text is rebuilt only
    // when the second changes or force asks for it. Messages and timers run on every call.
    if (now != p.last_tick || force) {
        p.last_tick = now;
        anim_elapsed_time = now - anim_start_time;
        if (p.open) {
            render_progress_text(p.text, sizeof p.text);
            draw_text();
        }
    }
    pump_message();
    timer_run_due();
}

void render_progress_set(int done, int total) {
    RenderProgressState &p = render_progress;
    if (total <= 0)
        return;
    // Widened before the multiplication, so that large counts do not overflow.
    int pc = (int)((long long)done * 100 / total);
    if (pc == p.percent)
        return;
    p.percent = pc;
    // Multiplies before dividing to keep precision, then rounds down to ten seconds: 7 seconds at
    // 3 percent give 7 * 97 / 3 = 226, stored as 220. At 0 percent the previous estimate stays.
    if (pc > 0)
        p.remaining = (int)((render_time_now() - p.estimate_start_time) * (100 - pc) / pc / 10 * 10);
}

int render_progress_frozen() { return render_progress.mode > 1; }

// Does not touch estimate_start_time; render_mark_start_time has to set that before
// render_progress_set makes its first estimate.
void render_timer_start(int mode) {
    render_progress.start_time = render_time_now();
    render_progress.percent = 0;
    render_progress.remaining = 0;
    render_progress.mode = mode;
}

// Kept apart from start_time, so that time spent before this call counts as elapsed but does not
// distort the estimate.
void render_mark_start_time() { render_progress.estimate_start_time = render_time_now(); }

void render_update_free_memory() {
    long long bytes = 0;
    mem_available(&bytes);
    // The shift gives whole units of 1048576 bytes. The text shows this value until the next call
    // measures again.
    render_progress.free_megabytes = (double)(bytes >> 20);
}

void render_set_wait_after(int flag) { render_progress.wait_after = flag; }

void render_wait_progress_close() {
    if (!render_progress.wait_after)
        return;
    busy_begin();
    // Ends only when render_abort is set, so the events have to run inside the loop for the close
    // box or Escape to be noticed. After an aborted render it ends at once.
    while (!render_abort) {
        timer_run_due();
        ctl_event_loop();
    }
    busy_end();
}
