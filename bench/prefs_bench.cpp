// The preferences' speed: prefs_save and prefs_load with the shipped keys and 30 window states
// in a scratch configuration folder (target under 20 ms each). A load builds the language list
// and applies the language, so it reads the shipped catalogue and menus as the start does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/prefs.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "platform/files.h"
#include "preview/preview_size.h"

namespace {

bool prefs_ready() {
    static bool ready = [] {
        std::string scratch = (std::filesystem::temp_directory_path() / "tessarine-prefs-bench").string();
        std::filesystem::remove_all(scratch);
        setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_init();
        shell_paths_set(TESSARINE_SOURCE_DIR "/data", nullptr);
        try {
            prefs_load();
        } catch (...) {
            return false;
        }
        for (int n = 1; n <= 30; ++n)
            prefs_record_window_state(n, PrefsWindowState{n, 10 * n, 20 + n, 300, 200, '1'});
        return true;
    }();
    return ready;
}

// A save as at shutdown: the preview moved, everything else as stored.
void BM_PrefsSave(benchmark::State &state) {
    if (!prefs_ready())
        return state.SkipWithError("the preferences cannot be loaded");
    int x = 0;
    for (auto _ : state) {
        preview_set_position(20 + (x++ & 1), 40);
        prefs_save();
    }
}
BENCHMARK(BM_PrefsSave)->Unit(benchmark::kMillisecond);

// A first save into an empty store: every value is written and synced.
void BM_PrefsSaveAllNew(benchmark::State &state) {
    if (!prefs_ready())
        return state.SkipWithError("the preferences cannot be loaded");
    std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/tessarine";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
        prefs_save();
    }
}
BENCHMARK(BM_PrefsSaveAllNew)->Unit(benchmark::kMillisecond);

void BM_PrefsLoad(benchmark::State &state) {
    if (!prefs_ready())
        return state.SkipWithError("the preferences cannot be loaded");
    prefs_save();
    for (auto _ : state) {
        prefs_holder_delete();
        prefs_load();
    }
    state.counters["windows"] = (double)prefs_window_states().size();
}
BENCHMARK(BM_PrefsLoad)->Unit(benchmark::kMillisecond);

} // namespace
