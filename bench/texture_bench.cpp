// Texture lookups and loads on a 2048 x 2048 true-colour texture with 10^6 precomputed random
// coordinates: the preview's bilinear lookup, the nearest mip lookup at a wanted size of 300, the
// final render's filtered lookup at full resolution and at a wanted size of 300, and the bump
// derivative (items per second are lookups per second); then the load of a 4096 x 4096 Targa
// with its tiles and own chain, and the keyed chain of a 2048 x 2048 map.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/rand15.h"
#include "imagefiles/mif.h"
#include "materials/mipmap.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "render/render_output.h"
#include "scene/scene_document.h"

namespace {

constexpr int coordinate_count = 1000000;

std::string bench_folder() {
    static std::string folder;
    if (folder.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        folder = std::string(tmp ? tmp : "/tmp") + "/tessarine-texbench-" + std::to_string(getpid());
        std::string command = "mkdir -p '" + folder + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    return folder;
}

// A noisy picture written once as an uncompressed Targa by our own writer.
void write_picture(const char *name, int size) {
    std::string path = bench_folder() + "/" + name;
    MifImage *slot = mif_create("utga24", path.c_str(), -1, size, size, 0, nullptr);
    if (!slot)
        std::abort();
    std::vector<uint32_t> line((std::size_t)size);
    rand15_seed(3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            line[x] = (uint32_t)(x * 255 / size) << 16 | (uint32_t)(y * 255 / size) << 8 |
                      (uint32_t)(rand15() & 0xFF);
        mif_write_line(slot, line.data(), size);
    }
    mif_close(slot);
}

struct Fixture {
    int index = -1;
    Texture *texture = nullptr;
    PropMapping *map = nullptr;
    std::vector<double> xs, ys;

    Fixture() {
        swapper_create(app_memory_alert);
        scene_recreate();
        mif_init();
        write_picture("noise2048.tga", 2048);
        write_picture("noise4096.tga", 4096);
        index = texture_acquire("noise2048.tga", 0, bench_folder().c_str());
        texture_ensure_loaded(index);
        texture = texture_record(index);
        map = static_cast<PropMapping *>(proptree_new_node('m'));
        map->texture = index;
        map->map_flags = map_flag_key_colour;
        map->key_colour[0] = 128, map->key_colour[1] = 128, map->key_colour[2] = 17;
        rand15_seed(9);
        for (int i = 0; i < coordinate_count; ++i) {
            xs.push_back((rand15() * 32768.0 + rand15()) / (32768.0 * 32768.0) * 2047.0);
            ys.push_back((rand15() * 32768.0 + rand15()) / (32768.0 * 32768.0) * 2047.0);
        }
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

template <class Lookup>
void run_lookups(benchmark::State &state, int render, double wanted, Lookup &&lookup) {
    Fixture &f = fixture();
    final_render_active = render;
    long sum = 0;
    for (auto _ : state) {
        texture_set_footprint(wanted, wanted);
        for (int i = 0; i < coordinate_count; ++i)
            sum += lookup(f, f.xs[i], f.ys[i]);
    }
    benchmark::DoNotOptimize(sum);
    final_render_active = 0;
    state.SetItemsProcessed(state.iterations() * coordinate_count);
}

void BM_PreviewBilinear(benchmark::State &state) {
    run_lookups(state, 0, 10000, [](Fixture &f, double x, double y) {
        int rgb[3];
        texture_sample(nullptr, f.texture, x, y, rgb);
        return rgb[0];
    });
}

// The same lookups inside a 64 x 64 corner, whose texels stay in the cache: the cost of the
// lookup itself, beside the memory-bound figure above.
void BM_PreviewBilinearCached(benchmark::State &state) {
    run_lookups(state, 0, 10000, [](Fixture &f, double x, double y) {
        int rgb[3];
        texture_sample(nullptr, f.texture, x * (1.0 / 32.0), y * (1.0 / 32.0), rgb);
        return rgb[0];
    });
}

void BM_NearestMip300(benchmark::State &state) {
    run_lookups(state, 0, 300, [](Fixture &f, double x, double y) {
        int rgb[3];
        texture_mip_lookup(f.texture, (int)x, (int)y, rgb);
        return rgb[1];
    });
}

void BM_FinalFiltered(benchmark::State &state) {
    run_lookups(state, 1, 10000, [](Fixture &f, double x, double y) {
        int rgb[3];
        return texture_sample(f.map, f.texture, x, y, rgb) + rgb[2];
    });
}

void BM_FinalFilteredMip300(benchmark::State &state) {
    run_lookups(state, 1, 300, [](Fixture &f, double x, double y) {
        int rgb[3];
        return texture_sample(f.map, f.texture, x, y, rgb) + rgb[0];
    });
}

void BM_BumpDerivative(benchmark::State &state) {
    run_lookups(state, 0, 10000, [](Fixture &f, double x, double y) {
        double du, dv;
        texture_bump_derivative(nullptr, nullptr, f.index, x, y, &du, &dv);
        return (int)du;
    });
}

void BM_Load4096(benchmark::State &state) {
    Fixture &f = fixture();
    (void)f;
    for (auto _ : state) {
        int index = texture_acquire("noise4096.tga", 0, bench_folder().c_str());
        if (!texture_ensure_loaded(index))
            state.SkipWithError("the picture did not load");
        texture_release(index, nullptr);
    }
}

void BM_KeyedChain2048(benchmark::State &state) {
    Fixture &f = fixture();
    final_render_active = 1;
    for (auto _ : state) {
        mapping_build_mip_chain(f.texture, f.map);
        mip_chain_free(f.map->mip_chain);
        f.map->mip_chain = nullptr;
    }
    final_render_active = 0;
}

} // namespace

BENCHMARK(BM_PreviewBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewBilinearCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestMip300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinalFiltered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinalFilteredMip300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BumpDerivative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyedChain2048)->Unit(benchmark::kMillisecond);
