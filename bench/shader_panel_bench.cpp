// The shader parameter panel on the shipped looks: opening, refreshing and closing the panel for
// a description of 40 items (20 colour chips and 20 sliders laid out in window 199), and one
// slider change through the parameter network with its refresh of every control. Targets: under
// 5 ms an open-refresh-close cycle and under 1 ms a slider change, so that a drag stays smooth.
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
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/shader_file.h"
#include "materials/shader_network.h"
#include "materials/shader_panel.h"
#include "platform/display.h"
#include "platform/files.h"

namespace {

// A shader file of 20 chips and 20 sliders, in rows of five pairs, over one leaf.
std::string shader_text() {
    std::ostringstream s;
    s << "!# Tessarine 0.1 shader file\n\"Bench\" \"Bench\"\n20 20 400 420\n-1 -1 0 0\n0 1 0\n9999\n";
    for (int i = 0; i < 20; ++i) {
        int x = 10 + (i % 5) * 76, y = 10 + (i / 5) * 100;
        s << "> " << 100 + i << " 1 0 1 \"Chip\"\n   " << x << " " << y << " 24 24\n    0\n   1 1\n   -1 -1\n   0\n"
          << "   " << 10 * i << " 40 40\n";
        s << "> " << 200 + i << " 4 0 1 \"Value\"\n   " << x + 30 << " " << y << " 20 80\n    0\n   0 0\n   -1 -1\n"
          << "   0.5\n   0 1\n";
    }
    s << "!#\ne  200 40 40  255 255 255  0 0 0  0 0 0  30.0  1.0  0 0 0  0.0  1.0  0\n";
    return s.str();
}

ShaderDesc *desc = nullptr;

bool panel_ready() {
    static bool ready = [] {
        std::filesystem::path scratch = std::filesystem::temp_directory_path() / "tessarine-shader-panel-bench";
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
        if (!msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr) || !itf_load(0))
            return false;
        simage_preload_kept();
        std::string path = (scratch / "bench.SDR").string();
        std::ofstream(path) << shader_text();
        PropNode *tree = nullptr;
        desc = shader_file_read(path.c_str(), &tree, -1);
        if (!desc || !tree)
            return false;
        materials_add(1);
        material_select(0);
        material_cur_set_tree(tree);
        shader_desc_bind(desc, tree);
        material_cur_set_shader_ui(desc);
        material_cur_set_tree_view_node(0);
        shader_select_material(0);
        shader_select_node();
        return true;
    }();
    return ready;
}

void BM_OpenRefreshClose(benchmark::State &state) {
    if (!panel_ready())
        return state.SkipWithError("no display, catalogue, description or shader");
    for (auto _ : state) {
        if (!shader_panel_open(desc))
            return state.SkipWithError("the panel did not open");
        shader_ui_refresh_widgets(desc);
        shader_panel_close();
    }
}
BENCHMARK(BM_OpenRefreshClose)->Unit(benchmark::kMillisecond);

void BM_SliderChange(benchmark::State &state) {
    if (!panel_ready() || !shader_panel_open(desc))
        return state.SkipWithError("the panel did not open");
    ShaderDescItem *slider = nullptr;
    for (ShaderDescItem *i = desc->items; i && !slider; i = i->next)
        if (i->kind == shader_kind::slider && i->widget)
            slider = i;
    if (!slider)
        return state.SkipWithError("no slider control");
    int k = 0;
    for (auto _ : state) {
        slider->value = (k++ % 2) ? 0.25 : 0.75;
        shader_item_changed(slider);
        shader_ui_refresh_widgets(desc);
    }
    shader_panel_close();
}
BENCHMARK(BM_SliderChange)->Unit(benchmark::kMicrosecond);

} // namespace
