// The texture placement dialog's two costs that the user waits for: the visible-face search of
// adding a picture, over the mask of a material that covers half of a 640 x 480 preview (target
// under 100 ms), and the dialog's refresh on a map of a 2048 x 2048 texture whose picture comes
// from the preview cache (target under 5 ms, as while a slider is dragged); the refresh that has
// to build the cached picture again is measured beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/rand15.h"
#include "imagefiles/mif.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/picker.h"
#include "materials/proptree.h"
#include "materials/texmap_dialog.h"
#include "materials/texture.h"
#include "platform/display.h"
#include "platform/files.h"
#include "preview/preview_refresh.h"
#include "preview/samples.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

constexpr int width = 640, height = 480, texture_side = 2048;

std::string bench_folder() {
    static std::string folder = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("tessarine-texmap-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return folder;
}

// The interface up on the dummy display, with the shipped description and catalogue.
bool interface_ready() {
    static bool ready = [] {
        setenv("XDG_DATA_HOME", bench_folder().c_str(), 1);
        setenv("XDG_CONFIG_HOME", bench_folder().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return false;
        win_table_clear();
        graphics_init();
        ctl_library_init();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_init();
        if (!msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr))
            return false;
        if (!itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"))
            return false;
        simage_preload_kept();
        return true;
    }();
    return ready;
}

// A scene of one triangle per material, two materials, and a 640 x 480 preview whose left half
// shows material 0 (one sample per pixel, its mask bit set) and whose right half shows material 1.
void half_covered_preview() {
    static bool built = false;
    if (built)
        return;
    built = true;
    if (!app_swapper)
        swapper_create(app_memory_alert);
    rsqrt_table_init();
    materials_clear();
    materials_add(2);
    scene_recreate();
    const double corner[3][3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
    for (const double *v : corner)
        scene_vertex_append(v);
    PagedRef faces[2] = {scene_add_triangle(0, 0, 1, 2, false), scene_add_triangle(1, 0, 1, 2, false)};
    preview_width = width, preview_height = height;
    screen_buffer_geometry_update();
    scene_hits_pool_create();
    scene_pixel_hits_alloc(width * height);
    for (int line = 0; line < height; ++line)
        for (int x = 0; x < width; ++x) {
            int m = x < width / 2 ? 0 : 1;
            PagedRef handle;
            PreviewSample *s = preview_sample_new(&handle);
            s->material = (std::uint16_t)m;
            s->face = faces[m];
            s->point[0] = (float)x, s->point[1] = (float)line, s->point[2] = 0;
            scene_root->pixel_heads[line * width + x] = handle;
            preview_material_mask_get(m)[line * (width / 32) + x / 32] |= 1u << (x % 32);
        }
}

void BM_VisibleFaceSearchHalfOfTheView(benchmark::State &state) {
    half_covered_preview();
    const PreviewSample *found = nullptr;
    for (auto _ : state) {
        found = texmap_dialog_search_visible_face(0);
        benchmark::DoNotOptimize(found);
    }
    if (!found || found->material != 0)
        state.SkipWithError("no face of material 0 found");
    else
        state.counters["x"] = found->point[0], state.counters["line"] = found->point[1];
}
BENCHMARK(BM_VisibleFaceSearchHalfOfTheView)->Unit(benchmark::kMillisecond);

// A noisy 2048 x 2048 picture written once as an uncompressed Targa by our own writer.
void write_picture(const std::string &path) {
    MifImage *slot = mif_create("utga24", path.c_str(), -1, texture_side, texture_side, 0, nullptr);
    if (!slot)
        std::abort();
    std::vector<std::uint32_t> line((std::size_t)texture_side);
    rand15_seed(5);
    for (int y = 0; y < texture_side; ++y) {
        for (int x = 0; x < texture_side; ++x)
            line[(std::size_t)x] = (std::uint32_t)(x >> 3) << 16 | (std::uint32_t)(y >> 3) << 8 | (rand15() & 0xFF);
        mif_write_line(slot, line.data(), texture_side);
    }
    mif_close(slot);
}

// Material 0 with one image map of the 2048 x 2048 picture, loaded, and the dialog open on it.
bool dialog_on_big_map() {
    static bool ready = [] {
        if (!interface_ready())
            return false;
        half_covered_preview();
        trig_tables_init();
        mif_init();
        write_picture(bench_folder() + "/big.tga");
        auto *m = static_cast<PropMapping *>(proptree_new_node('m'));
        m->texture = texture_acquire("big.tga", 0, bench_folder().c_str());
        if (m->texture < 0 || !texture_ensure_loaded(m->texture))
            return false;
        texture_user_add(m->texture, m);
        m->size_u = m->size_u_saved = m->size_v = m->size_v_saved = 200;
        m->child = proptree_new_node('e');
        material_set_tree(0, m);
        material_select(0);
        shader_select_material(0);
        shader_select_node();
        current_tool = 30;
        texmap_dialog_show();
        return texmap_dialog_is_open() == 1;
    }();
    return ready;
}

void BM_RefreshWithTheCachedPicture(benchmark::State &state) {
    if (!dialog_on_big_map())
        return state.SkipWithError("the dialog did not open on the 2048 x 2048 map");
    texmap_dialog_refresh(); // the cache entry built once
    for (auto _ : state)
        texmap_dialog_refresh();
}
BENCHMARK(BM_RefreshWithTheCachedPicture)->Unit(benchmark::kMillisecond);

void BM_RefreshBuildingThePicture(benchmark::State &state) {
    if (!dialog_on_big_map())
        return state.SkipWithError("the dialog did not open on the 2048 x 2048 map");
    const Texture *t = texture_record(edit_map->texture);
    for (auto _ : state) {
        texture_preview_forget(t);
        texmap_dialog_refresh();
    }
}
BENCHMARK(BM_RefreshBuildingThePicture)->Unit(benchmark::kMillisecond);

} // namespace
