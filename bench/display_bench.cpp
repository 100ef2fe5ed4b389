// The display layer's speed: a 640 × 480 blit into a window surface (target under 1 ms), compose
// and present of a 1280 × 1024 screen with 10 windows all dirty (under 8 ms headless), and 200
// rows of 30 characters with a warm glyph cache (under 8 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display.h"

namespace {

// The headless screen, opened once for every benchmark of the process.
bool display_ready() {
    static bool up = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        return plat_display_init();
    }();
    return up;
}

void BM_Blit640x480(benchmark::State &state) {
    if (!display_ready())
        return state.SkipWithError("no display");
    PlatWindow w = plat_window_create(PLAT_KIND_CAPTIONED, {100, 100, 700, 520}, "blit", true, true);
    std::vector<std::uint32_t> block(640 * 480);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = (std::uint32_t)(i * 2654435761u) & 0xFFFFFF;
    for (auto _ : state) {
        plat_move_to(w, 30, 20);
        plat_blit(w, 640, 480, block.data());
    }
    plat_window_destroy(w);
    plat_present_now();
}
BENCHMARK(BM_Blit640x480)->Unit(benchmark::kMicrosecond);

void BM_ComposeAndPresentTenWindows(benchmark::State &state) {
    if (!display_ready())
        return state.SkipWithError("no display");
    std::vector<PlatWindow> windows;
    for (int i = 0; i < 10; ++i) {
        int kind = i % 4;
        windows.push_back(plat_window_create(kind, {40 + i * 90, 60 + i * 70, 360, 280},
                                             "window " + std::to_string(i), true, true));
    }
    plat_window_focus(windows[3]);
    for (auto _ : state) {
        state.PauseTiming();
        plat_fill_rect(PLAT_FRAME, 0, 0, 1280, 1002);
        for (PlatWindow w : windows)
            plat_fill_rect(w, 0, 0, 360, 280);
        state.ResumeTiming();
        plat_present_now();
    }
    for (PlatWindow w : windows)
        plat_window_destroy(w);
    plat_present_now();
}
BENCHMARK(BM_ComposeAndPresentTenWindows)->Unit(benchmark::kMillisecond);

void BM_TextRowsWarmCache(benchmark::State &state) {
    if (!display_ready())
        return state.SkipWithError("no display");
    PlatWindow w = plat_window_create(PLAT_KIND_BORDERLESS, {0, 22, 1280, 1000}, "", false, false);
    PlatFont *font = plat_font("Arial", 12, 300);
    const std::string row = "Material 42: brushed steel 0.5";
    plat_set_text_colour(w, 0x000000);
    plat_text_draw(w, font, 0, 0, row); // warms the glyph cache
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i)
            plat_text_draw(w, font, 4 + (i % 4) * 300, (i / 4) * 16, row);
    }
    plat_window_destroy(w);
    plat_present_now();
}
BENCHMARK(BM_TextRowsWarmCache)->Unit(benchmark::kMillisecond);

} // namespace
