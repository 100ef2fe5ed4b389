// The preview's main loop (see preview_loop.h). State: the loop state and the counters.
#include "preview/preview_loop.h"

#include "app/commands.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "platform/clock.h"
#include "preview/preview_control.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_shade.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"
#include "preview/samples.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/shade_context.h"
#include "scene/scene_document.h"

int preview_current_column = 0;
int preview_current_line = 0;
PreviewStats preview_stats;

constexpr std::int64_t turn_interval_ms = 100;
constexpr int tick_length = 3;
constexpr unsigned tick_white = 0xFFFFFF;
constexpr unsigned tick_black = 0x000000;

static struct {
    int refining = 1;
    int line_started = 0;
    std::int64_t t0 = 0;
    std::int64_t last_turn = 0; // for the longest gap while refining
} loop;

void preview_stats_reset() { preview_stats = {}; }

// ---- Event turns ---------------------------------------------------------------------------------

// One event turn and the due timers; true when a quit was requested.
static bool event_turn() {
    std::int64_t now = plat_clock_ms();
    if (loop.refining && now - loop.last_turn > preview_stats.max_turn_gap_ms)
        preview_stats.max_turn_gap_ms = now - loop.last_turn;
    loop.last_turn = now;
    preview_stats.event_turns++;
    ctl_event_loop();
    timer_run_due();
    return quit_requested != 0;
}

// ---- Shading one pixel ---------------------------------------------------------------------------

static std::uint32_t pixel_value(const ShadeContext &context) {
    return (std::uint32_t)(context.colour[0] & 0xFF) << 16 | (std::uint32_t)(context.colour[1] & 0xFF) << 8 |
           (std::uint32_t)(context.colour[2] & 0xFF);
}

static std::uint32_t shade_background(ShadeContext *context, int x, int line) {
    preview_stats.background_pixels++;
    if (camera.view_type == view_parallel)
        camera_backdrop_ray(x, line, context->direction);
    else
        camera_primary_ray(x, line, context->direction);
    backdrop_pixel_colour(context);
    return pixel_value(*context);
}

// The B and C bits of the pixel: the hit rebuilt from its face, the dependencies to record.
static void take_rebuild_and_dependency(ShadeContext *context, PreviewSample *sample, int word, std::uint32_t bit) {
    std::uint32_t *b = preview_planes.rebuild;
    if (b && (b[word] & bit)) {
        if (!context->face_cursor.empty()) {
            hit_setup_from_face(context);
            preview_sample_store(context, sample);
        }
        sample->flags |= sample_flag_refill_reflection | sample_flag_refill_transmission;
        b[word] &= ~bit;
    }
    std::uint32_t *c = preview_planes.dependency;
    if (c && (c[word] & bit)) {
        c[word] &= ~bit;
        preview_record_deps = 1;
    }
}

static std::uint32_t shade_marked_pixel(int x, int line, int word, int bit) {
    preview_stats.pixels_shaded++;
    ShadeContext context{};
    context.face = paged_ref_none_value;
    context.pixel_x = x;
    context.pixel_y = line;
    PreviewSample *sample = preview_sample_of_pixel(x, line);
    if (!sample)
        return shade_background(&context, x, line);
    preview_fill_context(sample, &context);
    context.reflect_depth = 0;
    context.refract_depth = 0;
    std::uint32_t b = 1u << bit;
    take_rebuild_and_dependency(&context, sample, word, b);
    preview_stamp_advance();
    PreviewShadeState &memo = preview_shade_state;
    memo.refill_reflection = (sample->flags & sample_flag_refill_reflection) != 0;
    memo.refill_transmission = (sample->flags & sample_flag_refill_transmission) != 0;
    if (memo.refill_reflection)
        memo.reflection_refilled = 0;
    if (memo.refill_transmission)
        memo.transmission_refilled = 0;
    preview_shade_pixel(&context, sample);
    if ((sample->flags & sample_flag_refill_reflection) && memo.reflection_refilled)
        sample->flags &= (std::uint8_t)~sample_flag_refill_reflection;
    if ((sample->flags & sample_flag_refill_transmission) && memo.transmission_refilled)
        sample->flags &= (std::uint8_t)~sample_flag_refill_transmission;
    if (preview_record_deps) {
        preview_stats.dependency_records++;
        preview_record_dependencies(word, bit);
    }
    return pixel_value(context);
}

// ---- Lines ---------------------------------------------------------------------------------------

static void draw_tick_marks(int line) {
    WindowRecord *window = preview_window_record;
    if (!window)
        return;
    int s = preview_pixel_scale;
    int row = (preview_height - 1 - line) * s;
    int right = (preview_width - 1) * s;
    WindowRecord *previous = win_current_port();
    win_set_current(window);
    gr_set_color(tes_color(tick_white));
    gr_move_to(0, row);
    gr_line_to(tick_length, row);
    gr_set_color(tes_color(tick_black));
    gr_move_to(right, row);
    gr_line_to(right - tick_length, row);
    win_set_current(previous);
}

static void line_start(int line) {
    preview_store_lock_line(line);
    loop.line_started = 1;
    if (!preview_display_held)
        draw_tick_marks(line);
}

static void line_end(int line) {
    preview_current_column = 0;
    if (!loop.line_started)
        return;
    if (!preview_restart_pending && !preview_display_held) {
        if (std::uint32_t *pixels = preview_store_locked_pixels()) {
            preview_show_line(line, pixels);
            preview_stats.lines_shown++;
        }
    }
    preview_store_release_line();
    loop.line_started = 0;
}

// The 32 pixels of a marked word; the bits visited are cleared (a restart stops the word at once
// and leaves the rest for the new pass).
static void shade_word(int line, int word) {
    int x0 = preview_current_column;
    for (int bit = 0; bit < 32; ++bit) {
        if (preview_restart_pending)
            break;
        std::uint32_t *a = preview_planes.recompute;
        if (!a)
            break;
        int x = x0 + bit;
        preview_current_column = x;
        if ((a[word] >> bit) & 1u) {
            std::uint32_t value = shade_marked_pixel(x, line, word, bit);
            if (std::uint32_t *pixels = preview_store_locked_pixels())
                pixels[x] = value;
        }
        if (std::uint32_t *after = preview_planes.recompute)
            after[word] &= ~(1u << bit);
    }
    preview_current_column = x0 + 32;
}

// Step 3: the words of the current line. False on quit.
static bool line_words() {
    int line = preview_current_line;
    while (preview_current_column < preview_width && !preview_restart_pending) {
        std::uint32_t *a = preview_planes.recompute;
        if (!a) {
            preview_current_column = preview_width;
            break;
        }
        int word = line * (preview_width / 32) + preview_current_column / 32;
        if (a[word] == 0) {
            preview_stats.clean_words++;
            preview_current_column += 32;
        } else {
            if (!loop.line_started)
                line_start(line);
            shade_word(line, word);
        }
        if (!preview_restart_pending && plat_clock_ms() - loop.t0 > turn_interval_ms) {
            if (event_turn())
                return false;
            loop.t0 = plat_clock_ms();
        }
    }
    return true;
}

static bool plane_has_bits(const std::uint32_t *plane) {
    if (!plane)
        return false;
    for (int i = 0, n = preview_planes.words; i < n; ++i) {
        if (plane[i])
            return true;
    }
    return false;
}

// ---- The turn ------------------------------------------------------------------------------------

enum class TurnEnd { go_on, quit, idle };

// Steps 2.1 and 2.2. In the refining entry the idle branch returns instead of waiting.
static TurnEnd top_of_turn(bool until_idle) {
    while (preview_suspended || preview_editor_view) {
        if (event_turn())
            return TurnEnd::quit;
        if (preview_suspended || preview_editor_view)
            ui_wait_for_input();
    }
    if (!loop.refining) {
        for (;;) {
            if (until_idle && !preview_refresh_requested)
                return TurnEnd::idle;
            busy_refresh();
            if (event_turn())
                return TurnEnd::quit;
            if (preview_refresh_requested)
                break;
            ui_wait_for_input();
        }
        busy_reset();
        loop.refining = 1;
        preview_refresh_requested = 0;
        loop.t0 = plat_clock_ms();
        loop.last_turn = loop.t0;
    }
    if (preview_restart_pending) {
        preview_current_line = preview_height - 1;
        preview_current_column = 0;
        preview_restart_pending = 0;
        loop.line_started = 0;
        loop.t0 = plat_clock_ms();
        preview_store_release_line();
    }
    return TurnEnd::go_on;
}

// Steps 4 to 6 after the words of a line.
static void after_line() {
    line_end(preview_current_line);
    preview_current_line--;
    if (preview_current_line >= 0 || preview_restart_pending)
        return;
    preview_restart_pending = 1;
    preview_stats.passes++;
    if (plane_has_bits(preview_planes.recompute))
        return;
    loop.refining = 0;
    preview_refresh_requested = 0;
}

static void run_loop(bool until_idle) {
    for (;;) {
        TurnEnd end = top_of_turn(until_idle);
        if (end != TurnEnd::go_on)
            return;
        if (!line_words())
            return;
        after_line();
    }
}

void preview_loop_prepare() {
    current_panel_id = 0;
    preview_reset_all();
    tool_default_after_load();
    preview_set_up = 1;
}

void preview_idle_loop() {
    loop.refining = 1;
    loop.line_started = 0;
    loop.t0 = plat_clock_ms();
    loop.last_turn = loop.t0;
    preview_current_column = 0;
    preview_current_line = 0;
    preview_loop_prepare();
    run_loop(false);
}

void preview_refine_until_idle() { run_loop(true); }
