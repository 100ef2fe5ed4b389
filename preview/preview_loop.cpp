// The preview's main loop (see preview_loop.h). State: the loop state, the counters and the
// workers' counters of the batch under way. The marked words of a line are shaded in bands by the
// shading pool, one word per worker at a time; the user-interface thread keeps the event turn
// between bands. Each pixel's shading touches only its own samples, its word of the planes and
// masks and its own shading thread's state, so the picture is the same for any worker count.
#include "preview/preview_loop.h"

#include <algorithm>
#include <vector>

#include "app/commands.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/threads.h"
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

constinit thread_local int preview_current_column = 0;
constinit thread_local int preview_current_line = 0;
PreviewStats preview_stats;

constexpr std::int64_t turn_interval_ms = 100;
constexpr int tick_length = 3;
constexpr unsigned tick_white = 0xFFFFFF;
constexpr unsigned tick_black = 0x000000;
constexpr int band_words_per_worker = 4; // words scanned per band and worker; 1 worker: one word
constexpr int band_lines_per_worker = 2; // lines shaded together per worker between event turns

static struct {
    int refining = 1;
    int line_started = 0;
    std::int64_t t0 = 0;
    std::int64_t last_turn = 0; // for the longest gap while refining
} loop;

// One counter set per worker while a band runs; summed into preview_stats after it.
static std::vector<PreviewStats> worker_counts(1);
static bool band_running = false;

void preview_stats_reset() { preview_stats = {}; }

PreviewStats &preview_counts() {
    if (!band_running)
        return preview_stats;
    return worker_counts[(std::size_t)Quenor::outils::batch_pool::current_worker()];
}

static void counts_settle() {
    for (PreviewStats &w : worker_counts) {
        preview_stats.pixels_shaded += w.pixels_shaded;
        preview_stats.background_pixels += w.background_pixels;
        preview_stats.dependency_records += w.dependency_records;
        preview_stats.shadow_rays += w.shadow_rays;
        preview_stats.memo_hits += w.memo_hits;
        preview_stats.map_lookups += w.map_lookups;
        preview_stats.secondary_rays += w.secondary_rays;
        w = {};
    }
}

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
    quit_kept_carry_out(); // a quit that came while command 999 was off, once it is on
    return quit_requested != 0;
}

// ---- Shading one pixel ---------------------------------------------------------------------------

static std::uint32_t pixel_value(const ShadeContext &context) {
    return (std::uint32_t)(context.colour[0] & 0xFF) << 16 | (std::uint32_t)(context.colour[1] & 0xFF) << 8 |
           (std::uint32_t)(context.colour[2] & 0xFF);
}

static std::uint32_t shade_background(ShadeContext *context, int x, int line) {
    preview_counts().background_pixels++;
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
    preview_counts().pixels_shaded++;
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
        preview_counts().dependency_records++;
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

// The 32 pixels of a marked word, on any worker; the bits visited are cleared. Pixels go into
// the locked line's pixels when there are any.
static void shade_word(int line, int word, std::uint32_t *pixels) {
    int x0 = (word - line * (preview_width / 32)) * 32;
    std::uint32_t *a = preview_planes.recompute;
    preview_current_line = line;
    for (int bit = 0; bit < 32; ++bit) {
        preview_current_column = x0 + bit;
        if ((a[word] >> bit) & 1u) {
            std::uint32_t value = shade_marked_pixel(x0 + bit, line, word, bit);
            if (pixels)
                pixels[x0 + bit] = value;
        }
        a[word] &= ~(1u << bit);
    }
}

// A band's work on one line: the line, its marked words and where its pixels go.
struct BandLine {
    int line;
    std::vector<int> words;
    std::uint32_t *pixels;
};

// The band's lines on the shading pool, one line a task (or the words of one line, one word a
// task); the counters and the masks made on first use are settled on this thread afterwards,
// also when a worker failed. The loop's own line and column are put back: the calling thread is
// worker 0 and shades too.
static void shade_band(const BandLine *lines, int count, bool word_tasks) {
    Quenor::outils::batch_pool &pool = Quenor::outils::shading_pool();
    int workers = pool.workers();
    if ((int)worker_counts.size() < workers)
        worker_counts.resize((std::size_t)workers);
    preview_mask_bits_prepare(workers);
    int line = preview_current_line, column = preview_current_column;
    auto settle = [&] {
        band_running = false;
        counts_settle();
        preview_mask_bits_settle();
        preview_current_line = line;
        preview_current_column = column;
    };
    band_running = true;
    try {
        if (word_tasks) {
            const BandLine &only = lines[0];
            pool.run((int)only.words.size(), 1, [&](int, int begin, int end) {
                for (int i = begin; i < end; ++i)
                    shade_word(only.line, only.words[(std::size_t)i], only.pixels);
            });
        } else {
            pool.run(count, 1, [&](int, int begin, int end) {
                for (int i = begin; i < end; ++i)
                    for (int word : lines[i].words)
                        shade_word(lines[i].line, word, lines[i].pixels);
            });
        }
    } catch (...) {
        settle();
        throw;
    }
    settle();
}

// The words scanned in one band: one with a single worker (today's word-by-word turn checks).
static int band_words() {
    int workers = Quenor::outils::shading_pool().workers();
    return workers <= 1 ? 1 : workers * band_words_per_worker;
}

// Step 3: the words of the current line, a band at a time. False on quit.
static bool line_words() {
    int line = preview_current_line;
    int words_per_line = preview_width / 32;
    std::vector<int> marked;
    while (preview_current_column < preview_width && !preview_restart_pending) {
        std::uint32_t *a = preview_planes.recompute;
        if (!a) {
            preview_current_column = preview_width;
            break;
        }
        marked.clear();
        int column = preview_current_column;
        for (int n = band_words(); n > 0 && column < preview_width; --n, column += 32) {
            int word = line * words_per_line + column / 32;
            if (a[word] == 0)
                preview_stats.clean_words++;
            else
                marked.push_back(word);
        }
        if (!marked.empty()) {
            if (!loop.line_started)
                line_start(line);
            BandLine only{line, {}, preview_store_locked_pixels()};
            only.words.swap(marked);
            shade_band(&only, 1, true);
            marked.swap(only.words);
        }
        preview_current_column = column;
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

// The lines of one band with several workers: each worker takes whole lines, so workers never
// write the same words of the planes and masks, and one band costs one hand-over to the pool.
static int band_lines() {
    int workers = Quenor::outils::shading_pool().workers();
    return workers <= 1 ? 1 : workers * band_lines_per_worker;
}

// Steps 3 to 6 for a band of lines from the current one down, shaded together on the pool; the
// lines are shown and counted in order afterwards, as one line at a time would. False on quit.
static bool line_band() {
    static std::vector<BandLine> tasks;
    static std::vector<char> marked;
    std::uint32_t *a = preview_planes.recompute;
    int words_per_line = preview_width / 32;
    int first = preview_current_line, count = std::min(band_lines(), first + 1);
    marked.assign((std::size_t)count, 0);
    std::size_t used = 0;
    for (int k = 0; k < count; ++k) {
        int line = first - k;
        if (used == tasks.size())
            tasks.emplace_back();
        BandLine &task = tasks[used];
        task.words.clear();
        for (int w = 0; a && w < words_per_line; ++w) {
            int word = line * words_per_line + w;
            if (a[word])
                task.words.push_back(word);
            else
                preview_stats.clean_words++;
        }
        if (task.words.empty())
            continue;
        marked[(std::size_t)k] = 1;
        task.line = line;
        task.pixels = preview_store_pixels(line);
        if (!preview_display_held)
            draw_tick_marks(line);
        ++used;
    }
    if (used > 0)
        shade_band(tasks.data(), (int)used, false);
    for (int k = 0; k < count; ++k) {
        preview_current_line = first - k;
        preview_current_column = preview_width;
        if (marked[(std::size_t)k]) {
            preview_store_lock_line(preview_current_line);
            loop.line_started = 1;
        }
        after_line();
        if (preview_restart_pending)
            break; // the pass ended at the last line
    }
    if (!preview_restart_pending && plat_clock_ms() - loop.t0 > turn_interval_ms) {
        if (event_turn())
            return false;
        loop.t0 = plat_clock_ms();
    }
    return true;
}

static void run_loop(bool until_idle) {
    for (;;) {
        TurnEnd end = top_of_turn(until_idle);
        if (end != TurnEnd::go_on)
            return;
        if (preview_current_column == 0 && band_lines() > 1) {
            if (!line_band())
                return;
            continue;
        }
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
