// The shader library on a large library: 100 families of 100 items (each with its ".TXT", ".SDR"
// and ".PRW"), written once by "libtool gen" into a temporary folder. Measured: the scan with the
// loading of every family, a sync when nothing changed, and a disk search for a missing item.
// Targets: under 1 s, 20 ms and 20 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/dirs.h"
#include "library/shaderlib.h"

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

} // namespace
