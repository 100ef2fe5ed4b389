// The billboard preview renderer on the preview at 640 x 480: the saved copy of the picture
// (tes_bb_renderer_render) and the billboard drawn over it (tes_bb_renderer_show) while an opaque
// square billboard covers about a quarter, a half and all of the picture. Each run reports the
// covered fraction, so that the cost reads against the billboard's screen area.
#include <benchmark/benchmark.h>

#include <string>

#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "library/billboard_renderer.h"
#include "scene/scene_document.h"
#include "tests/library/billboard_fixture.h"

namespace {

constexpr int width = 640, height = 480;

// The billboard tests' floor scene and camera, the preview made 640 x 480.
class Scene : public bbtest::BillboardTest {
  public:
    void TestBody() override {}
    void up() {
        SetUp();
        preview_at(width, height);
        settle_idle();
    }
    void down() { TearDown(); }
    // An opaque square billboard of side s (scene units), its middle on the camera's axis in
    // front of the floor.
    billboard *square(int s) {
        tes_bb_mgr_clear_for_test();
        bbtest::Description d;
        d.metric = std::to_string(s);
        d.colours = "color1=\"1:2:3\"";
        bbtest::write_picture(folder + "/pic.tga", 64, 64, [](int, int) { return 0x3060C0u; });
        std::string path = folder + "/square.bb";
        bbtest::write_text(path, bbtest::description_text(d));
        PreviewSample at = floor_pick(0, -100);
        at.point[1] = (float)(100 - s / 2);
        tes_bb_mgr_add_from_file(&at, path.c_str());
        return tes_bb_mgr_count() ? tes_bb_mgr_get_item_safe(tes_bb_mgr_count() - 1) : nullptr;
    }
    static double covered() {
        const tes_bb_renderer &r = mgr()->renderer;
        long n = 0;
        for (float d : r.observer.depths)
            n += d < bb_depth_far;
        return r.observer.depths.empty() ? 0 : (double)n / (double)r.observer.depths.size();
    }
    // The smallest side (in steps of 10) whose billboard covers at least the fraction, rendered.
    billboard *covering(double fraction) {
        for (int s = 20; s <= 4000; s += 10) {
            billboard *b = square(s);
            if (!b)
                return nullptr;
            tes_bb_renderer_render(b);
            tes_bb_renderer_show();
            if (covered() >= fraction)
                return b;
            tes_bb_renderer_free(0);
        }
        return nullptr;
    }
};

void BM_Show(benchmark::State &state) {
    Scene scene;
    scene.up();
    billboard *b = scene.covering((double)state.range(0) / 100.0);
    if (!b) {
        state.SkipWithError("no billboard covers the fraction");
        scene.down();
        return;
    }
    for (auto _ : state)
        tes_bb_renderer_show();
    state.counters["covered"] = Scene::covered();
    tes_bb_renderer_free(0);
    scene.down();
}
BENCHMARK(BM_Show)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_RenderSavedCopy(benchmark::State &state) {
    Scene scene;
    scene.up();
    billboard *b = scene.covering(0.25);
    if (!b) {
        state.SkipWithError("no billboard");
        scene.down();
        return;
    }
    for (auto _ : state) {
        tes_bb_renderer_render(b);
        benchmark::DoNotOptimize(scene_root->billboards->renderer.has_buffers());
        state.PauseTiming();
        tes_bb_renderer_free(0);
        state.ResumeTiming();
    }
    scene.down();
}
BENCHMARK(BM_RenderSavedCopy)->Unit(benchmark::kMillisecond);

} // namespace
