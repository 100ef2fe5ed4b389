// The colour picker's answer to a new colour in each kind, on the shipped looks: one call of
// picker_set_colour with the gradient refresh (and in kind 3 the nearest-pixel search over the
// colour picture), alternating between two colours so that every call moves the controls.
// Targets: under 0.1 ms a call in kinds 0 to 2 and under 0.5 ms in kind 3, so that a slider drag
// can redraw at every pointer move. A second series gives colours of another HSV value, which
// kind 1 answers with a tinted redraw of the whole disc.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "materials/palette.h"
#include "materials/picker.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

constexpr int picker_window_number = 240;

std::string read_all(const char *path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shipped description with the tests' picker window after it.
bool picker_ready() {
    static bool ready = [] {
        std::filesystem::path scratch = std::filesystem::temp_directory_path() / "tessarine-picker-bench";
        std::filesystem::create_directories(scratch);
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return false;
        win_table_clear();
        graphics_init();
        ctl_library_init();
        rsqrt_table_init();
        trig_tables_init();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_init();
        if (!msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr))
            return false;
        std::string path = (scratch / "picker.itf").string();
        std::ofstream(path) << read_all(TESSARINE_SOURCE_DIR "/data/0.itf")
                            << read_all(TESSARINE_SOURCE_DIR "/tests/data/itf/picker.itf");
        if (!itf_load_file(0, path.c_str()))
            return false;
        simage_preload_kept();
        return itf_window_open(picker_window_number, itf_window_draw_callback, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr) == 1;
    }();
    return ready;
}

// Alternates between two colours in the kind; with value_changes the two differ in HSV value,
// so that kind 1 also tints its disc again (a full redraw of the disc) at every call.
void set_colour_calls(benchmark::State &state, int kind, bool value_changes) {
    if (!picker_ready())
        return state.SkipWithError("no display, catalogue or description");
    picker_close();
    picker_set_kind(kind);
    picker_set_window(picker_window_number);
    picker_open();
    if (!picker_is_open())
        return state.SkipWithError("the picker did not open");
    const ColourRGB255 other = value_changes ? ColourRGB255{30, 120, 230} : ColourRGB255{20, 120, 200};
    const ColourRGB255 colours[2] = {{200, 60, 20}, other};
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(picker_set_colour(colours[k ^= 1], 3));
    picker_close();
    palette_reset();
}

void BM_PickerSetColour(benchmark::State &state) { set_colour_calls(state, (int)state.range(0), false); }
BENCHMARK(BM_PickerSetColour)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_PickerSetColourNewValue(benchmark::State &state) {
    set_colour_calls(state, (int)state.range(0), true);
}
BENCHMARK(BM_PickerSetColourNewValue)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace
