// Path editing speed: one tangent drag step on a 1,000-point path with 100 keys while a time key
// is current (the time table rebuilt for the timing graph, the graph and the 640 x 480 plan view
// redrawn; target under 16 ms), the timing graph alone (its table, 340 samples and marks; target
// under 2 ms), and a split and a vertex removal on a 10,000-point path with 1,000 keys (target
// under 1 ms each).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "animation/anim_edit.h"
#include "animation/anim_list.h"
#include "animation/anim_mode.h"
#include "animation/anim_panel.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "app/app.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "editors/planview.h"
#include "platform/display.h"
#include "platform/files.h"
#include "scene/scene_document.h"

namespace {

// A wavy open path of n points with `keys` keys: a target key at 0, then time keys spread along
// the path with rising times; 40 s at 25 fps gives 1,000 frames.
void add_animation(int n, int keys) {
    Animation a{};
    a.duration = 40;
    a.flags = 3;
    a.path = anim_path_new(n);
    for (int i = 0; i < n; ++i) {
        a.path->points[i][0] = i * 900.0 / n;
        a.path->points[i][1] = 260 + 200 * std::sin(i * 0.05);
        a.path->points[i][2] = 150;
    }
    int segments = (n - 1) / 3;
    a.key_count = (std::int16_t)keys;
    a.keys = new AnimationKey[(std::size_t)keys]();
    for (int k = 0; k < keys; ++k) {
        AnimationKey &key = a.keys[k];
        key.kind = k == 0 ? 4 : 0;
        key.fov = 50;
        double u = (double)k * segments / keys;
        key.segment = (int)u;
        key.fraction = (float)(u - key.segment);
        key.target[0] = k == 0 ? 450 : (double)k / keys;
        key.target[1] = 300, key.target[2] = 150;
    }
    anim_table_append(a);
}

bool bench_setup() {
    static bool ready = []() {
        std::filesystem::path scratch = std::filesystem::temp_directory_path() / "tessarine-anim-edit-bench";
        std::filesystem::create_directories(scratch);
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return false;
        win_table_clear();
        graphics_init();
        ctl_library_init();
        if (!app_swapper)
            swapper_create(app_memory_alert);
        rsqrt_table_init();
        trig_tables_init();
        scene_recreate();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_init();
        if (!msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr))
            return false;
        if (!itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"))
            return false;
        simage_preload_kept();
        anim_render_settings_reset();
        anim_render_settings.fps = 25;
        anim_arc_tables_alloc();
        return true;
    }();
    return ready;
}

// The panel (with its graph) and a 640 x 480 plan view over one 1,000-point path.
PlanView *drag_setup() {
    static PlanView *view = []() -> PlanView * {
        if (!bench_setup())
            return nullptr;
        anim_free_all();
        add_animation(1000, 100);
        anim_current = &anim_table[0];
        anim_current_index = 0;
        anim_plan_was_open = 0;
        if (!anim_panel_open())
            return nullptr;
        PlanView *v = planview_create(53, nullptr);
        if (!v || !planview_apply_size(v, 640, 480 + PLAN_STRIP_HEIGHT))
            return nullptr;
        anim_plan_view = v;
        PlanBox &box = v->extents[PLAN_TOP];
        box = PlanBox{{-10, 0, -10}, {910, 600, 530}};
        planview_redraw_background(v, PLAN_TOP, 0);
        anim_editor_mode = anim_mode_points;
        anim_plan_add_handles(0, 0);
        anim_current_key = 50; // a time key
        return v;
    }();
    return view;
}

void BM_TangentDragStepWithATimeKey(benchmark::State &state) {
    PlanView *view = drag_setup();
    if (!view)
        return state.SkipWithError("no display, catalogue or description");
    PlanHandle *h = nullptr;
    for (PlanHandle *p = view->handles; p; p = p->next)
        if (p->type == anim_handle_point && p->key_index == 150 && p->key_slot == 450)
            h = p;
    if (!h)
        return state.SkipWithError("no handle");
    double pos[3], target[3];
    std::copy(h->position, h->position + 3, pos);
    std::copy(h->target, h->target + 3, target);
    int step = 0;
    for (auto _ : state) {
        double t[3] = {target[0] + (step++ % 2 ? 2 : -2), target[1], target[2] + 1};
        std::copy(t, t + 3, h->target);
        anim_handle_moved(view, h->id, pos, t, 1, 0);
    }
    state.counters["samples"] = anim_graph_samples();
}
BENCHMARK(BM_TangentDragStepWithATimeKey)->Unit(benchmark::kMillisecond);

void BM_TimingGraph(benchmark::State &state) {
    PlanView *view = drag_setup();
    if (!view)
        return state.SkipWithError("no display, catalogue or description");
    anim_plan_view = nullptr; // the graph alone, without the plan view's redraw
    for (auto _ : state)
        anim_graph_draw();
    anim_plan_view = view;
    state.counters["samples"] = anim_graph_samples();
}
BENCHMARK(BM_TimingGraph)->Unit(benchmark::kMicrosecond);

// A split and the removal of the new vertex, each timed on its own, on a 10,000-point path
// (3,333 segments) with 1,000 keys.
void split_and_remove(benchmark::State &state, bool time_split) {
    if (!bench_setup())
        return state.SkipWithError("no display, catalogue or description");
    anim_free_all();
    anim_current = nullptr;
    add_animation(10000, 1000);
    Animation *a = &anim_table[0];
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = clock::now();
        anim_path_split_segment(a, 1666, 0.4);
        auto t1 = clock::now();
        anim_path_remove_vertex(a, 3 * 1667);
        auto t2 = clock::now();
        state.SetIterationTime(std::chrono::duration<double>(time_split ? t1 - t0 : t2 - t1).count());
    }
    state.counters["points"] = a->path->count;
    anim_free_all();
}
void BM_SplitOf10000Points(benchmark::State &state) { split_and_remove(state, true); }
void BM_RemovalOf10000Points(benchmark::State &state) { split_and_remove(state, false); }
BENCHMARK(BM_SplitOf10000Points)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemovalOf10000Points)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
