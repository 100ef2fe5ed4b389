// The described windows' speed with their controls: one cycle opens a window of 20 items described
// in the toolkit's description (buttons, check buttons, sliders, fields and labels with their kept
// pictures), builds and shows the 20 controls, draws the window with its controls, destroys them
// and closes the window (target under 5 ms per cycle).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

// The number ties the written description to the itf calls below, which find the window by it.
constexpr int bench_window = 60;

// The toolkit's description with one more window of 20 items, written into the scratch folder.
std::string description_text() {
    std::ifstream in(TESSARINE_SOURCE_DIR "/data/0.itf");
    std::stringstream s;
    s << in.rdbuf();
    // The leading line break keeps "begin:" on its own line even if the file read above ends
    // without one.
    s << "\nbegin: bench\nwindow: " << bench_window << "\nposition: 40 40\nsize: 520 400\nbackground: grey\n";
    const char *looks[] = {"button80", "check", "slider_h", "field", "label"};
    for (int i = 0; i < 20; ++i) {
        // Four columns by five rows: item 19 falls in column 3, row 4, at 385, 290, inside the 520
        // x 400 window.
        int column = i % 4, row = i / 4;
        // The remainder of i by 5 sets the look here and the control type in the benchmark loop,
        // so the two must change together.
        const char *look = looks[i % 5];
        bool slider = i % 5 == 2;
        // Item 3, a field, becomes "item: 3 field 385 10 110 18 690 label sunken i3"; item 7, a
        // slider, becomes "item: 7 slider_h 385 80 110 -1 -1 NULL NULL i7".
        s << "item: " << i << " " << look << " " << 10 + column * 125 << " " << 10 + row * 70 << " "
          << (i % 5 == 0 ? -1 : 110) << " " << (slider || i % 5 < 2 ? -1 : 18) << " " << (slider ? -1 : 690)
          << " " << (slider ? "NULL" : "label") << " " << (i % 5 == 3 ? "sunken" : "NULL") << " i" << i
          << "\n";
    }
    s << "end:\n";
    return s.str();
}

bool description_ready() {
    static bool ready = [] {
        std::filesystem::path scratch =
            std::filesystem::temp_directory_path() / "tessarine-itf-builders-bench";
        // The folder must exist before the description is written, since an output stream does not
        // create it.
        std::filesystem::create_directories(scratch);
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return false;
        win_table_clear();
        graphics_init();
        ctl_library_init();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_init();
        if (!msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr))
            return false;
        std::string path = (scratch / "bench.itf").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(path) << description_text();
        if (!itf_load_file(0, path.c_str()))
            return false;
        simage_preload_kept();
        // A load that succeeds is not enough: the added window must also be found, or the
        // benchmark is skipped.
        return itf_window_find(bench_window) != nullptr;
    }();
    return ready;
}

void BM_OpenDrawCloseWindowOf20Controls(benchmark::State &state) {
    if (!description_ready())
        return state.SkipWithError("no display, catalogue or description");
    // Kept outside the loop, the vector holds its capacity after clear, so later cycles do not pay
    // for its growth.
    std::vector<Control *> controls;
    for (auto _ : state) {
        if (!itf_window_open(bench_window, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                             itf_window_moved_callback, nullptr))
            return state.SkipWithError("the window did not open");
        for (int i = 0; i < 20; ++i) {
            // Sliders have a builder of their own; the other four looks share one and differ by
            // the type passed.
            Control *c = i % 5 == 2 ? itf_create_item_slider(bench_window, i)
                                    : itf_create_item_widget(bench_window, i,
                                                             i % 5 == 1   ? CTL_CHECK_BUTTON
                                                             : i % 5 == 0 ? CTL_PUSH_BUTTON
                                                             : i % 5 == 3 ? CTL_LIST
                                                                          : CTL_LABEL,
                                                             nullptr);
            if (!c)
                return state.SkipWithError("an item built no control");
            ctl_show(c, 1);
            controls.push_back(c);
        }
        // The callback is called directly, so the drawing falls within the cycle without an event
        // turn.
        itf_window_draw_callback(itf_window_handle(bench_window));
        for (Control *&c : controls)
            ctl_destroy(c);
        // Without this the next cycle would go over the controls already destroyed in this one.
        controls.clear();
        itf_window_close(bench_window);
    }
}
BENCHMARK(BM_OpenDrawCloseWindowOf20Controls)->Unit(benchmark::kMillisecond);

} // namespace
