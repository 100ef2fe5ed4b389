// The still render of the benchmark scenes of the render tool ("arch-small", about 20,000
// triangles, and "arch", about 300,000) at 320 x 240 with ray tracing, transparency and shadows,
// through render_still as the tool runs it. Rays per second (primary samples, secondary rays and
// shadow queries) go out as a counter. The background panel's thumbnail of an 8000 x 4000
// picture is timed too: choosing a picture must not stall the panel (under 50 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "editors/light_table.h"
#include "imagefiles/mif.h"
#include "jobs/batch_queue.h"
#include "render/backdrop.h"
#include "render/backdrop_dialog.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "render/rayscene.h"
#include "render/render_stats.h"
#include "render/render_still.h"
#include "scene/scene_document.h"
#include "tools/render/render_scenes.h"

namespace {

// These benchmarks start the program's modules once, then time work that runs through global
// settings: whole still renders, and the thumbnail of a large background picture. Each benchmark
// makes a temporary folder, prepares its scene or picture outside the timed loop, and afterwards
// frees what it loaded and removes its files. `bench_render` fills `still_settings`, calls
// `render_still` and collects the ray counts from `render_stats`. The thumbnail benchmark writes
// its own Targa picture and loads it through `backdrop_settings`.
std::string bench_folder() {
    // Must be a writable array, since `mkdtemp` replaces the X's in place.
    char tmpl[] = "/tmp/tessarine-render-bench-XXXXXX";
    const char *made = mkdtemp(tmpl);
    return made ? made : "/tmp";
}

// The library can enter a benchmark function several times and the benchmarks share one process,
// so the flag keeps the start-up to a single run.
void program_ready() {
    static bool ready = false;
    if (!ready) {
        ready = true;
        app_modules_init();
        mif_init();
        dirs_init();
        app_start();
    }
}

void bench_render(benchmark::State &state, const char *scene) {
    program_ready();
    std::string folder = bench_folder();
    materials_clear();
    scene_recreate();
    render_scene_build(scene, folder);
    // The octree is built after the scene is complete and before the timing, so the rate does not
    // include the build.
    rayscene_octree_build();
    sun_update_light_factors();
    long long rays = 0;
    for (auto _ : state) {
        // Settings are reset and filled again for each render, so nothing a render changes in them
        // carries over to the next.
        render_settings_reset();
        std::snprintf(still_settings.output_folder, sizeof still_settings.output_folder, "%s",
                      folder.c_str());
        std::snprintf(still_settings.output_name, sizeof still_settings.output_name, "bench");
        still_settings.width = 320, still_settings.height = 240;
        still_settings.ray_tracing = still_settings.transparency = still_settings.shadows = 1;
        still_settings.output_type = 3;
        render_still(1, nullptr, 0, -1);
        // Adds the full counters after each render, which is right only while a render starts them
        // from zero. The cast makes the whole sum 64-bit.
        rays += (long long)render_stats.primary_samples + render_stats.secondary_rays +
                render_stats.shadow_queries;
        // Must match the folder, name and output type set above. The removal is inside the timed
        // loop and counts toward it.
        std::remove((folder + "/bench.tga").c_str());
    }
    batch_clear_queue();
    rmdir(folder.c_str());
    rayscene_octree_free();
    for (int i = 0; i < material_table.count; ++i) {
        proptree_free(material_table.records[i].tree);
        // The records stay in the table after their trees are freed, so the pointers are cleared
        // to keep the next `materials_clear` from meeting freed trees.
        material_table.records[i].tree = nullptr;
    }
    // `kIsRate` divides by the measured time: 3,000,000 rays in 2 s show as 1.5 million per
    // second.
    state.counters["rays_per_second"] = benchmark::Counter((double)rays, benchmark::Counter::kIsRate);
}

// An uncompressed 24-bit Targa of w x h pixels with a diagonal ramp.
bool write_targa(const std::string &path, int w, int h) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Type 2 is uncompressed true colour; header bytes not set here stay zero.
    unsigned char header[18] = {0, 0, 2};
    // Sizes are stored low byte first: 8000 is 0x1F40, so 0x40 then 0x1F. Two bytes limit each
    // side to 65535.
    header[12] = (unsigned char)(w & 0xFF), header[13] = (unsigned char)(w >> 8);
    header[14] = (unsigned char)(h & 0xFF), header[15] = (unsigned char)(h >> 8);
    header[16] = 24;
    std::fwrite(header, 1, sizeof header, f);
    std::string row((std::size_t)w * 3, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Targa stores blue, green, red. The mask wraps each ramp every 256 steps, so x = 300
            // gives 44.
            row[(std::size_t)x * 3] = (char)(x & 0xFF);
            row[(std::size_t)x * 3 + 1] = (char)(y & 0xFF);
            row[(std::size_t)x * 3 + 2] = (char)((x + y) & 0xFF);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    // Closing flushes the last buffered bytes, so a failure there also counts as a failed write.
    return std::fclose(f) == 0;
}

void BM_BackgroundThumbnail(benchmark::State &state) {
    program_ready();
    std::string folder = bench_folder(), file = folder + "/background.tga";
    if (!write_targa(file, 8000, 4000)) {
        state.SkipWithError("the picture cannot be written");
        return;
    }
    std::snprintf(backdrop_settings.image_path, sizeof backdrop_settings.image_path, "%s", file.c_str());
    backdrop_settings.image = 1;
    if (!backdrop_load_image()) {
        // `SkipWithError` does not leave the function, so the loop sits in the else branch and
        // both ways reach the cleanup.
        state.SkipWithError("the picture cannot be loaded");
    } else {
        for (auto _ : state)
            benchmark::DoNotOptimize(backdrop_thumbnail_pixels(100, 80));
    }
    backdrop_image_free();
    std::remove(file.c_str());
    rmdir(folder.c_str());
}

void BM_RenderArchSmall(benchmark::State &state) { bench_render(state, "arch-small"); }
void BM_RenderArch(benchmark::State &state) { bench_render(state, "arch"); }

} // namespace

BENCHMARK(BM_BackgroundThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderArchSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderArch)->Unit(benchmark::kMillisecond)->Iterations(1);
