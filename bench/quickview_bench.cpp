// The quick view's redraw in the wire modes (0 material boxes, 1 scene edges) and the filled
// modes (2 smooth faces, 3 textured faces) of the benchmark height field "field" (200,000
// triangles), of "arch" (about 300,000, the camera inside the room), "arch-small" and
// "arch-textured" (arch with a picture on the floor and the columns), and its entry with mode 2
// prepared on "field", which computes the lit vertex colours: the wait a user sees when the
// camera palette opens. Also a handle drag's overlay redraw (the frame restored from the
// snapshot, the panorama frame lightened again and the blit; target under 2 ms) and a navigation
// drag event on "field" in mode 3 (the turn, the redraw and the blit; target under 45 ms).
// 640 x 480 with limits of 640 x 480. Run on one core (taskset -c 0).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "animation/panorama.h"
#include "tests/animation/pano_edit_support.h"
#include "app/app.h"
#include "app/tools_panels.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "imagefiles/mif.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "preview/quickview_nav.h"
#include "preview/quickview_overlays.h"
#include "preview/quickview_redraw.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tools/render/render_scenes.h"

namespace {

void scene_ready(const char *scene) {
    static bool ready = false;
    if (!ready) {
        ready = true;
        app_modules_init();
        mif_init();
        dirs_init();
        app_start();
    }
    if (quickview_active)
        quickview_leave();
    materials_clear();
    scene_recreate();
    // arch-textured writes its picture: into a folder of this run, removed at exit.
    struct Folder {
        std::string path;
        Folder() {
            char name[] = "/tmp/quickview_bench_XXXXXX";
            path = mkdtemp(name) ? name : "";
        }
        ~Folder() {
            if (!path.empty())
                std::filesystem::remove_all(path);
        }
    };
    static Folder folder;
    render_scene_build(scene, folder.path.empty() ? "." : folder.path);
    rayscene_octree_build();
    camera_select_current();
    sun_update_light_factors();
    smoothing_build_edges();
    preview_box_width = 640, preview_box_height = 480;
}

void scene_free() {
    if (quickview_active)
        quickview_leave();
    rayscene_octree_free();
    for (int i = 0; i < material_table.count; ++i) {
        proptree_free(material_table.records[i].tree);
        material_table.records[i].tree = nullptr;
    }
}

void bench_redraw(benchmark::State &state, const char *scene, int mode) {
    scene_ready(scene);
    QuickViewMode = mode;
    quickview_enter(640, 480);
    quickview_prepare_mode(mode);
    for (auto _ : state)
        quickview_redraw();
    state.counters["faces"] = scene_root->faces.count;
    scene_free();
}

void BM_RedrawFieldBoxes(benchmark::State &state) { bench_redraw(state, "field", 0); }
void BM_RedrawFieldEdges(benchmark::State &state) { bench_redraw(state, "field", 1); }
void BM_RedrawArchBoxes(benchmark::State &state) { bench_redraw(state, "arch", 0); }
void BM_RedrawArchEdges(benchmark::State &state) { bench_redraw(state, "arch", 1); }
void BM_RedrawFieldSmooth(benchmark::State &state) { bench_redraw(state, "field", 2); }
void BM_RedrawFieldTextured(benchmark::State &state) { bench_redraw(state, "field", 3); }
void BM_RedrawArchSmooth(benchmark::State &state) { bench_redraw(state, "arch", 2); }
void BM_RedrawArchTextured(benchmark::State &state) { bench_redraw(state, "arch", 3); }
void BM_RedrawArchSmallSmooth(benchmark::State &state) { bench_redraw(state, "arch-small", 2); }
void BM_RedrawArchSmallTextured(benchmark::State &state) { bench_redraw(state, "arch-small", 3); }
void BM_RedrawArchTexturedSmooth(benchmark::State &state) { bench_redraw(state, "arch-textured", 2); }
void BM_RedrawArchTexturedTextured(benchmark::State &state) { bench_redraw(state, "arch-textured", 3); }

void BM_EnterFieldMode2(benchmark::State &state) {
    scene_ready("field");
    QuickViewMode = 2;
    for (auto _ : state) {
        quickview_enter(640, 480);
        quickview_prepare_mode(2);
        state.PauseTiming();
        quickview_leave();
        state.ResumeTiming();
    }
    scene_free();
}

void BM_HandleDragOverlayRedraw(benchmark::State &state) {
    scene_ready("field");
    QuickViewMode = 3;
    quickview_enter(640, 480);
    quickview_prepare_mode(3);
    current_panel_id = 37;
    pano_edit_test_frame(0.5, 0);
    quickview_redraw(); // takes the snapshot the drag restores from
    for (auto _ : state)
        quickview_pano_frame_lighten();
    current_panel_id = 0;
    pano_edit_test_clear();
    scene_free();
}

void BM_NavigationDragFieldTextured(benchmark::State &state) {
    scene_ready("field");
    QuickViewMode = 3;
    quickview_enter(640, 480);
    quickview_prepare_mode(3);
    current_tool = 36;
    quickview_update_view_axis();
    for (auto _ : state)
        quickview_rotate(10, 0, 1);
    current_tool = -1;
    scene_free();
}

} // namespace

BENCHMARK(BM_RedrawFieldBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFieldEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawArchBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawArchEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFieldSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFieldTextured)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawArchSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawArchTextured)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawArchSmallSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawArchSmallTextured)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawArchTexturedSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawArchTexturedTextured)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnterFieldMode2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleDragOverlayRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigationDragFieldTextured)->Unit(benchmark::kMillisecond);
