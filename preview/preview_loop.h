// The preview's main loop, which is also the program's main loop: between event turns it refines
// the preview picture pass by pass, each pass from the top line down to line 0, shading exactly
// the pixels whose A bit is set and showing each line it changed. It idles (waiting for input)
// once a pass leaves A empty, until a marking operation raises the refresh request. Handlers run
// inside its event turns and may free or replace the planes, the Shade store, the heads and the
// preview window, so nothing of those is kept across an event turn or a shading call.
// State (preview_loop.cpp): the loop state with the current pixel, and the counters.
// Called by the application run (preview_idle_loop) and by tests, tools and benchmarks
// (preview_refine_until_idle).
#pragma once

#include <cstdint>

// The pixel being shaded, one per shading thread: the user-interface thread's is the loop's
// position (a word's first column between bands); a worker's is the pixel in its hands.
extern constinit thread_local int preview_current_column;
extern constinit thread_local int preview_current_line;

// The counters of the loop, reset by preview_stats_reset.
struct PreviewStats {
    long pixels_shaded;
    long background_pixels; // pixels without a sample, coloured by the background
    long clean_words;       // words of A skipped as clean
    long passes;            // passes finished
    long lines_shown;
    long event_turns;
    std::int64_t max_turn_gap_ms; // the longest time between two event turns while refining
    long dependency_records;
    long shadow_rays;    // shadow tests traced
    long memo_hits;      // shadow tests answered by the memo
    long map_lookups;    // shadow map lookups
    long secondary_rays; // reflected and transmitted rays traced
};
extern PreviewStats preview_stats;
void preview_stats_reset();
// The counters the shading of a pixel adds to: the calling worker's own, summed into
// preview_stats by the loop after each batch.
PreviewStats &preview_counts();

// On entry: no current panel, the preview reset, the default tool after a load; the set-up flag
// raised.
void preview_loop_prepare();
// The loop from its entry; returns only when a quit was requested.
void preview_idle_loop();
// The same loop from the top of a turn, without the entry, returning when it reaches its idle
// branch with no refresh requested (or on quit).
void preview_refine_until_idle();
