// Real-time play through the animation panel's play control, with the real clock: 10 s of a
// 25 fps animation (the loop the mode makes round the camera) on the built-in scene "room" in
// quick-view mode 1 (scene edges) at 320 x 240. Reports the frames shown per second and the
// largest lateness of a frame against its due time. Target: 25 frames per second within 0.5,
// and no frame later than 40 ms. Run on one core (taskset -c 0).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "animation/anim_mode.h"
#include "animation/anim_panel.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "app/app.h"
#include "app/callback.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/window_table.h"
#include "platform/display.h"
#include "app/itf_reader.h"
#include "app/subimage.h"
#include "core/msg.h"
#include "platform/files.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "editors/camera_table.h"
#include "imagefiles/mif.h"
#include "materials/material_table.h"
#include "platform/clock.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "render/rayscene.h"
#include "scene/scene_document.h"
#include "tools/render/render_scenes.h"

namespace {

constexpr int play_frames = 250; // 10 s at 25 fps
constexpr double fps = 25;

struct PlayRecord {
    std::vector<long long> shown_ms;
    int last_index = -1;
} record;

bool scene_ready() {
    static bool ready = false;
    if (ready)
        return true;
    ready = true;
    static std::string folder = [] {
        char name[] = "/tmp/anim_play_bench_XXXXXX";
        return std::string(mkdtemp(name) ? name : ".");
    }();
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    app_modules_init();
    mif_init();
    plat_set_program_folder(TESSARINE_SOURCE_DIR); // the shipped interface and catalogue
    dirs_init();
    app_start();
    if (!plat_display_init())
        return false;
    win_table_clear();
    graphics_init();
    ctl_library_init();
    if (!msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr) ||
        !itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"))
        return false;
    simage_preload_kept();
    materials_clear();
    scene_recreate();
    render_scene_build("room", folder);
    rayscene_octree_build();
    camera_select_current();
    preview_box_width = 640, preview_box_height = 480;
    return true;
}

// Each event turn of the play: the frame just shown, and the stop after the last one.
void on_turn() {
    if (anim_no_pump || !anim_running)
        return;
    if (anim_frame_index == record.last_index)
        return; // a pump while waiting, not a new frame
    record.last_index = anim_frame_index;
    record.shown_ms.push_back(plat_clock_ms());
    if ((int)record.shown_ms.size() >= play_frames)
        anim_play_control(1, 1); // the stop control
}

void BM_RealTimePlayOfTheRoom(benchmark::State &state) {
    if (!scene_ready())
        return state.SkipWithError("no scene");
    anim_free_all();
    anim_render_settings_reset();
    anim_render_settings.width = 320, anim_render_settings.height = 240;
    anim_render_settings.fps = (float)fps;
    QuickViewMode = 1;
    anim_plan_was_open = 0;
    anim_mode_enter();
    if (!anim_panel_is_open())
        return state.SkipWithError("the animation mode did not open");
    double rate = 0, late = 0;
    for (auto _ : state) {
        record.shown_ms.clear();
        record.last_index = -1;
        int slot = timer_start(callback_plain(on_turn), 0, 0);
        anim_frame_index = 0;
        long long start = plat_clock_ms();
        anim_play_control(2, 1); // play, until the stop control
        timer_stop(slot);
        // The rate over the steady part: the first frames, due within the play's slack, come
        // at once.
        int n = (int)record.shown_ms.size();
        constexpr int settled = 10;
        rate = n > settled + 1 && record.shown_ms[n - 1] > record.shown_ms[settled]
                   ? (n - 1 - settled) * 1000.0 / (double)(record.shown_ms[n - 1] - record.shown_ms[settled])
                   : 0;
        late = 0;
        for (int i = 0; i < n; ++i)
            late = std::max(late, (double)(record.shown_ms[i] - start) - (i + 1) * 1000.0 / fps);
    }
    state.counters["frames"] = (double)record.shown_ms.size();
    state.counters["frames_per_s"] = rate;
    state.counters["max_late_ms"] = late;
    anim_mode_leave();
}
BENCHMARK(BM_RealTimePlayOfTheRoom)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
