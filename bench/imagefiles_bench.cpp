// Line-by-line output and read-back of a 4096 x 3072 picture through the image-file library,
// in the formats the render writes most: run-length Targa, uncompressed 24-bit Targa, 32-bit
// run-length Targa and BMP. Reports MB/s of pixel words (4 bytes a pixel); the baseline of the
// render's line output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/rand15.h"
#include "imagefiles/mif.h"

namespace {

constexpr int width = 4096, height = 3072;

// A render-like picture: smooth gradients with some noise, so runs are short but present.
const std::vector<uint32_t> &picture() {
    static std::vector<uint32_t> pixels;
    if (pixels.empty()) {
        pixels.resize((std::size_t)width * height);
        rand15_seed(1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t noise = (x / 64 + y / 64) % 3 == 0 ? (uint32_t)(rand15() & 7) : 0;
                pixels[(std::size_t)y * width + x] = 0x80000000u | (uint32_t)(x * 255 / width) << 16 |
                                                     (uint32_t)(y * 255 / height) << 8 | noise;
            }
    }
    return pixels;
}

std::string bench_path(const char *ext) {
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/tessarine-bench-" + std::to_string(getpid()) + "." + ext;
}

void write_then_read(benchmark::State &state, const char *format, const char *ext) {
    mif_init();
    const std::vector<uint32_t> &pixels = picture();
    std::vector<uint32_t> line(width);
    std::string path = bench_path(ext);
    for (auto _ : state) {
        unlink(path.c_str());
        MifImage *out = mif_create(format, path.c_str(), -1, width, height, 0, nullptr);
        if (!out) {
            state.SkipWithError("create failed");
            return;
        }
        for (int y = 0; y < height; ++y)
            mif_write_line(out, &pixels[(std::size_t)y * width], width);
        mif_close(out);
        MifImage *in = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
        if (!in) {
            state.SkipWithError("open failed");
            return;
        }
        for (int y = 0; y < height; ++y)
            mif_read_line(in, line.data(), width);
        benchmark::DoNotOptimize(line.data());
        mif_close(in);
    }
    unlink(path.c_str());
    // Each iteration moves the picture twice: out and back in.
    state.SetBytesProcessed(state.iterations() * 2 * (int64_t)width * height * 4);
}

void BM_tga(benchmark::State &state) { write_then_read(state, "tga", "tga"); }
void BM_utga24(benchmark::State &state) { write_then_read(state, "utga24", "u24"); }
void BM_tga32(benchmark::State &state) { write_then_read(state, "tga32", "t32"); }
void BM_bmp(benchmark::State &state) { write_then_read(state, "bmp", "bmp"); }

} // namespace

BENCHMARK(BM_tga)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_utga24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tga32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bmp)->Unit(benchmark::kMillisecond);
