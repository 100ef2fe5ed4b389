// Animation plan view speed: the redraw of a 640 x 480 view of the plan window over 254 marked
// animations of 100 segments each with about 10,000 frame dots (target under 50 ms), the hit
// test of a 100-segment path (target under 0.5 ms), and the undo snapshot and restore of 254
// animations with 301 points and 100 keys each (target under 5 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "animation/anim_mode.h"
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

// A wavy open path of 100 segments (301 points) offset by its index, with `keys` keys: a target
// key at 0, then time keys along the path; 1.6 s at 25 fps gives 40 frames.
void add_animation(int index, int keys) {
    Animation a{};
    a.duration = 1.6f;
    a.flags = 2;
    a.path = anim_path_new(301);
    for (int i = 0; i < 301; ++i) {
        a.path->points[i][0] = i * 3.0;
        a.path->points[i][1] = index * 2.0 + 20 * std::sin(i * 0.05);
        a.path->points[i][2] = 150;
    }
    a.key_count = (std::int16_t)keys;
    a.keys = new AnimationKey[(std::size_t)keys]();
    for (int k = 0; k < keys; ++k) {
        AnimationKey &key = a.keys[k];
        key.kind = k == 0 ? 4 : 0;
        key.fov = 50;
        key.segment = k;
        key.target[0] = 450, key.target[1] = 300, key.target[2] = 150;
        if (k > 0)
            key.target[0] = k * 0.01; // a time key's time
    }
    anim_table_append(a);
}

void fill_table(int keys) {
    anim_free_all();
    for (int i = 0; i < 254; ++i)
        add_animation(i, keys);
    anim_current = &anim_table[0];
    anim_current_index = 0;
}

PlanView *bench_view() {
    static PlanView *view = []() -> PlanView * {
        std::filesystem::path scratch = std::filesystem::temp_directory_path() / "tessarine-anim-plan-bench";
        std::filesystem::create_directories(scratch);
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (!plat_display_init())
            return nullptr;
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
            return nullptr;
        if (!itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"))
            return nullptr;
        simage_preload_kept();
        anim_render_settings_reset();
        anim_arc_tables_alloc();
        PlanView *v = planview_create(53, nullptr);
        if (!v || !planview_apply_size(v, 640, 480 + PLAN_STRIP_HEIGHT))
            return nullptr;
        anim_plan_view = v;
        // The view over the paths: x 0..900, z (scene) 0..520.
        PlanBox &box = v->extents[PLAN_TOP];
        box = PlanBox{{-10, 0, -10}, {910, 600, 530}};
        planview_redraw_background(v, PLAN_TOP, 0);
        return v;
    }();
    return view;
}

void BM_RedrawOf254Paths(benchmark::State &state) {
    PlanView *view = bench_view();
    if (!view)
        return state.SkipWithError("no display, catalogue or description");
    fill_table(1);
    for (auto _ : state)
        planview_redraw(view);
    state.counters["frames"] = anim_total_frames();
    state.counters["lines"] = (double)anim_plan_draw_stats.lines / std::max<double>(1, (double)state.iterations());
}
BENCHMARK(BM_RedrawOf254Paths)->Unit(benchmark::kMillisecond);

void BM_HitTestOf100Segments(benchmark::State &state) {
    PlanView *view = bench_view();
    if (!view)
        return state.SkipWithError("no display, catalogue or description");
    fill_table(1);
    anim_arc_length_build(anim_current);
    for (auto _ : state)
        benchmark::DoNotOptimize(anim_path_hit_test(320, 200));
}
BENCHMARK(BM_HitTestOf100Segments)->Unit(benchmark::kMicrosecond);

void BM_SnapshotAndRestore(benchmark::State &state) {
    fill_table(100);
    for (auto _ : state) {
        std::size_t size = 0;
        unsigned char *block = anim_table_snapshot(&size);
        if (!anim_table_restore(block, size))
            state.SkipWithError("the restore failed");
        delete[] block;
    }
    state.counters["animations"] = anim_count;
    state.counters["keys"] = anim_count ? anim_table[anim_count - 1].key_count : 0;
}
BENCHMARK(BM_SnapshotAndRestore)->Unit(benchmark::kMillisecond);

} // namespace
