// The interface description's speed: loading data/0.itf with its catalogue already loaded, then
// loading every picture it keeps (simage_preload_kept), as the application start does (target
// under 20 ms for both together).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/itf_reader.h"
#include "app/subimage.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

bool description_ready() {
    static bool ready = [] {
        // The folders the program writes in stay out of the user's own.
        std::string scratch = (std::filesystem::temp_directory_path() / "tessarine-itf-bench").string();
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return false;
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_init();
        return msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
    }();
    return ready;
}

void BM_LoadToolkitDescriptionWithPictures(benchmark::State &state) {
    if (!description_ready())
        return state.SkipWithError("no display or catalogue");
    for (auto _ : state) {
        benchmark::DoNotOptimize(itf_load(0));
        simage_preload_kept();
    }
}
BENCHMARK(BM_LoadToolkitDescriptionWithPictures)->Unit(benchmark::kMillisecond);

} // namespace
