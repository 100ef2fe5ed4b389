// The progress window's speed: progress_advance_pump on an open bar with pumping on and no pump
// due, the call a render makes once a line (target under 1 µs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/progress.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

bool progress_ready() {
    static bool ready = [] {
        std::string scratch = (std::filesystem::temp_directory_path() / "tessarine-progress-bench").string();
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return false;
        win_table_clear();
        graphics_init();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_init();
        return msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr) && itf_load(0) == 1;
    }();
    return ready;
}

void BM_ProgressAdvancePumpNoPumpDue(benchmark::State &state) {
    if (!progress_ready() || !progress_open(693, nullptr))
        return state.SkipWithError("no display or no progress window");
    // A bar far longer than the run, so that every call advances it; its label is not in count
    // mode, as a render's line bar.
    progress_bar_init(0, 1 << 30, 690, 1);
    progress_clock_start();
    for (auto _ : state)
        benchmark::DoNotOptimize(progress_advance_pump(0, 1));
    progress_close();
}
BENCHMARK(BM_ProgressAdvancePumpNoPumpDue)->Unit(benchmark::kNanosecond);

} // namespace
