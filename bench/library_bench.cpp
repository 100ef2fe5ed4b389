// The shader library on a large library: 100 families of 100 items (each with its ".TXT", ".SDR"
// and ".PRW"), written once by "libtool gen" into a temporary folder. Measured: the scan with the
// loading of every family, a sync when nothing changed, and a disk search for a missing item.
// Targets: under 1 s, 20 ms and 20 ms. With the library browser sized to 10 x 10 cells on the
// headless screen: opening it with its first full draw (100 previews read and decoded), a page
// turn's redraw, and a family change through the family browser. Targets: 40, 15 and 25 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "library/browser.h"
#include "library/family_browser.h"
#include "library/shaderlib.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

// A plain array: the removal at exit runs after static strings are gone.
char bench_folder[64];

void bench_folder_remove() {
    std::error_code ec;
    std::filesystem::remove_all(bench_folder, ec);
}

const char *bench_root() {
    if (!bench_folder[0]) {
        std::snprintf(bench_folder, sizeof bench_folder, "%s", "/tmp/tessarine-library-bench-XXXXXX");
        if (!::mkdtemp(bench_folder))
            std::abort();
        std::atexit(bench_folder_remove);
        std::string command =
            std::string(TESSARINE_BUILD_DIR) + "/tools/libtool gen '" + bench_folder + "' 100 100";
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    return bench_folder;
}

void library_ready() {
    dirs_set_user_folder(0, bench_root());
    shaderlib_language_index = 1;
}

void LibraryScanAndSelectAll(benchmark::State &state) {
    library_ready();
    for (auto _ : state) {
        shaderlib_clear();
        shaderlib_scan_folders();
        for (int f = 0; f < family_count(); ++f)
            family_select(f);
        benchmark::DoNotOptimize(family_item_count(99));
    }
    state.counters["items"] = family_item_count(0) * family_count();
}
BENCHMARK(LibraryScanAndSelectAll)->Unit(benchmark::kMillisecond);

void LibrarySyncUnchanged(benchmark::State &state) {
    library_ready();
    shaderlib_clear();
    shaderlib_scan_folders();
    for (auto _ : state)
        benchmark::DoNotOptimize(shaderlib_sync());
}
BENCHMARK(LibrarySyncUnchanged)->Unit(benchmark::kMillisecond);

void LibraryFindMissingOnDisk(benchmark::State &state) {
    library_ready();
    shaderlib_clear();
    shaderlib_scan_folders();
    char family[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(shaderlib_find_item("NOWHERE.SDR", family, 1));
}
BENCHMARK(LibraryFindMissingOnDisk)->Unit(benchmark::kMillisecond);

// The screen, the interface and the library, once; the browser's window 10 x 10 cells.
void browser_ready() {
    static bool ready = false;
    if (!ready) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (!plat_display_init())
            std::abort();
        graphics_init();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_init();
        msg_load_language(1);
        respack_load();
        if (itf_load(0) != 1)
            std::abort();
        ready = true;
    }
    library_ready();
    int x = 0, y = 0;
    itf_item_position(browser_window_number, browser_item_grid, &x, &y);
    int right = 0, bottom = 0;
    itf_item_size(browser_window_number, browser_item_grid, &right, &bottom);
    itf_window_resize(browser_window_number, x + 10 * 82 + right, y + 10 * 98 + bottom);
    itf_window_set_pos(browser_window_number, 0, 0);
}

void BrowserOpenAndFirstDraw(benchmark::State &state) {
    browser_ready();
    for (auto _ : state) {
        browser_close_and_notify();
        shaderlib_clear();
        if (shaderlib_open() != 1)
            state.SkipWithError("the browser did not open");
        benchmark::DoNotOptimize(browser_first_visible());
    }
    state.counters["cells"] = browser_state.cells;
    browser_close_and_notify();
}
BENCHMARK(BrowserOpenAndFirstDraw)->Unit(benchmark::kMillisecond);

// A family of 100 items fills the 100 cells, so the measure is the redraw a page turn makes.
void BrowserPageTurnRedraw(benchmark::State &state) {
    browser_ready();
    shaderlib_clear();
    shaderlib_open();
    for (auto _ : state)
        browser_redraw();
    browser_close_and_notify();
}
BENCHMARK(BrowserPageTurnRedraw)->Unit(benchmark::kMillisecond);

void BrowserFamilyChange(benchmark::State &state) {
    browser_ready();
    shaderlib_clear();
    shaderlib_open();
    family_browser_show();
    int f = 0;
    for (auto _ : state) {
        f = (f + 1) % family_count();
        family_show(f);
    }
    family_browser_close_if_open();
    browser_close_and_notify();
}
BENCHMARK(BrowserFamilyChange)->Unit(benchmark::kMillisecond);

} // namespace
