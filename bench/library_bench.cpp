// The shader library on a large library: 100 families of 100 items (each with its ".TXT", ".SDR"
// and ".PRW"), written once by "libtool gen" into a temporary folder. Measured: the scan with the
// loading of every family, a sync when nothing changed, and a disk search for a missing item.
// Targets: under 1 s, 20 ms and 20 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/dirs.h"
#include "library/shaderlib.h"

namespace {

const std::string &bench_root() {
    static std::string root = [] {
        char pattern[] = "/tmp/tessarine-library-bench-XXXXXX";
        std::string folder = ::mkdtemp(pattern) ? pattern : "/tmp/tessarine-library-bench";
        std::string command =
            std::string(TESSARINE_BUILD_DIR) + "/tools/libtool gen '" + folder + "' 100 100";
        if (std::system(command.c_str()) != 0)
            std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(bench_root(), ec);
        });
        return folder;
    }();
    return root;
}

void library_ready() {
    dirs_set_user_folder(0, bench_root().c_str());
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
