// The billboard preview renderer on the preview at 640 x 480: the saved copy of the picture
// (tes_bb_renderer_render) and the billboard drawn over it (tes_bb_renderer_show) while an opaque
// square billboard covers about a quarter, a half and all of the picture. Each run reports the
// covered fraction, so that the cost reads against the billboard's screen area.
#include <benchmark/benchmark.h>

#include <string>

#include "editors/camera_table.h"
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
    // The camera low and looking up, so that a billboard standing on the floor can fill the
    // picture.
    void up() {
        SetUp();
        CameraRecord &c = camera_table.records[0];
        const double eye[3] = {0, 1, -600}, target[3] = {0, 300, 0};
        for (int k = 0; k < 3; ++k)
            c.eye[k] = eye[k], c.target[k] = target[k];
        camera_update_direction(&c);
        camera_select_current();
        preview_at(width, height);
        settle_idle();
    }
    void down() { TearDown(); }
    // An opaque square billboard of side s (scene units) standing on the floor in front of the
    // camera.
    billboard *square(int s) {
        tes_bb_mgr_clear_for_test();
        bbtest::Description d;
        d.metric = std::to_string(s);
        d.colours = "color1=\"1:2:3\"";
        bbtest::write_picture(folder + "/pic.tga", 64, 64, [](int, int) { return 0x3060C0u; });
        std::string path = folder + "/square.bb";
        bbtest::write_text(path, bbtest::description_text(d));
        PreviewSample at = floor_pick(0, -100);
        tes_bb_mgr_add_from_file(&at, path.c_str());
        return tes_bb_mgr_count() ? tes_bb_mgr_get_item_safe(tes_bb_mgr_count() - 1) : nullptr;
    }
    // The fraction of the composed picture the billboard covers: the 2 x 2 blocks (one render
    // pixel each) that show its blue. The billboard's material is transparent, so the renderer
    // draws it on the checkerboard and every other block of it keeps the saved picture: a
    // block next to a blue one on its line counts too.
    static bool blue(std::uint32_t c) {
        int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, b = c & 0xFF;
        return b > red + 40 && b > green + 20;
    }
    static double covered() {
        const tes_bb_renderer &r = mgr()->renderer;
        int w = r.observer.width(), h = r.height;
        if (w < 4 || h < 2 || r.observer.colours.size() < (std::size_t)w * h)
            return 0;
        long n = 0, blocks = 0;
        for (int y = 0; y + 1 < h; y += 2)
            for (int x = 0; x + 1 < w; x += 2) {
                ++blocks;
                auto at = [&](int bx) { return bx >= 0 && bx < w && blue(r.observer.colours[(std::size_t)y * w + bx]); };
                n += at(x) || at(x - 2) || at(x + 2);
            }
        return (double)n / (double)blocks;
    }
    // The smallest side (in steps of 10) whose billboard covers at least the fraction, else the
    // side that covers most; rendered.
    billboard *covering(double fraction) {
        int best = 0;
        double most = -1;
        for (int s = 20; s <= 2000; s += 10) {
            billboard *b = square(s);
            if (!b)
                return nullptr;
            tes_bb_renderer_render(b);
            tes_bb_renderer_show();
            double c = covered();
            if (c >= fraction)
                return b;
            if (c > most)
                most = c, best = s;
            tes_bb_renderer_free(0);
        }
        billboard *b = square(best);
        if (b) {
            tes_bb_renderer_render(b);
            tes_bb_renderer_show();
        }
        return b;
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
