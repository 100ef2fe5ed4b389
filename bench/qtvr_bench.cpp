// QuickTime VR writers: the panorama movie of a two-node group from pictures of resolution 2
// (1536 x 4992) with 'raw ' and with 'jpeg' at quality 768 (seconds a node), and the VR object
// movie of 360 frames of 320 x 240 with 'raw ' (frames a second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/pano_qtvr.h"
#include "animation/pano_table.h"
#include "imagefiles/qt_movie.h"
#include "imagefiles/qtvr_writer.h"
#include "platform/qtfile.h"

namespace {

namespace fs = std::filesystem;
// Pixels a line and lines of one picture; at 3 bytes a pixel that is 23,003,136 bytes.
constexpr int P = 1536, L = 4992;

fs::path folder() { return fs::temp_directory_path() / "qtvr_bench"; }

// Writes an uncompressed 24-bit TGA: an 18-byte header, then the lines. Sizes are stored low byte
// first, so 1536 (0x0600) becomes 00 06 and 4992 (0x1380) becomes 80 13.
void picture_write(const fs::path &path) {
    unsigned char header[18] = {};
    header[2] = 2;
    header[12] = (unsigned char)P, header[13] = (unsigned char)(P >> 8);
    header[14] = (unsigned char)L, header[15] = (unsigned char)(L >> 8);
    header[16] = 24;
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)header, sizeof header);
    std::vector<unsigned char> line((std::size_t)P * 3);
    for (int i = 0; i < L; ++i) {
        for (int x = 0; x < P; ++x) {
            // The casts keep the low 8 bits, which gives repeating ramps along both axes. At i =
            // 200, x = 100 the three bytes are 300, 600 and 500 modulo 256, that is 44, 88 and
            // 244.
            line[(std::size_t)x * 3] = (unsigned char)(i + x);
            line[(std::size_t)x * 3 + 1] = (unsigned char)(i * 3);
            line[(std::size_t)x * 3 + 2] = (unsigned char)(x * 5);
        }
        out.write((const char *)line.data(), (std::streamsize)line.size());
    }
}

// Starts from an empty table, so the group is exactly two nodes, 300 apart in x and facing each
// other, joined by one link.
void group_make() {
    pano_reset();
    for (int i = 0; i < 2; ++i) {
        PanoramaNode n = pano_node_default();
        n.position[0] = i * 300.0, n.position[1] = 60;
        n.direction[0] = i ? -1 : 1;
        pano_node_init_defaults(&n);
        // Flags, link count and name are set after pano_node_init_defaults, so that it cannot
        // replace them. The count of 1 has to agree with the single link added below.
        n.flags = i ? 0x02 : 0x23;
        n.link_count = 1;
        std::snprintf(n.name, sizeof n.name, "N%d", i);
        pano_node_add(&n);
    }
    PanoramaLink l = pano_link_default();
    l.node_a = 0, l.node_b = 1;
    // Each end's target has the x of the other node: 300 for node 1, 0 for node 0.
    l.target_a[0] = 300, l.target_b[0] = 0;
    const double region[4][2] = {{-0.1, -0.2}, {0.1, -0.2}, {0.1, 0.2}, {-0.1, 0.2}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 2; ++k)
            l.region_a[i][k] = l.region_b[i][k] = region[i][k];
    pano_link_add(&l);
}

void pano_bench(benchmark::State &state, int codec) {
    qt_start();
    // Clears what an interrupted run left; copy_file below fails if its target exists.
    fs::remove_all(folder());
    fs::create_directories(folder() / "Panorama");
    picture_write(folder() / "Panorama" / "Panorama_01.tga");
    fs::copy_file(folder() / "Panorama" / "Panorama_01.tga", folder() / "Panorama" / "Panorama_02.tga");
    group_make();
    // Named strings, because the inputs hold only pointers into them and they have to live through
    // every build.
    std::string pictures = (folder() / "Panorama").string(), out = folder().string();
    PanoQtvrInputs in{};
    in.node_count = 2;
    in.base_name = "Panorama";
    in.picture_folder = pictures.c_str();
    in.movie_name = "Panorama.mov";
    in.output_folder = out.c_str();
    in.window_width = 320, in.window_height = 240;
    in.pixels = P, in.lines = L;
    in.codec = codec, in.quality = 768, in.depth = codec ? 24 : 0;
    for (auto _ : state)
        if (!pano_qtvr_build(in))
            state.SkipWithError("the movie failed");
    // The inverted rate is time over nodes: 3 iterations make 6 nodes, so 12 s would show as 2 s a
    // node.
    state.counters["s/node"] = benchmark::Counter(2.0 * (double)state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Steps out first, in case the working folder lies inside the one about to be removed.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder());
}

void BM_PanoramaRaw(benchmark::State &state) { pano_bench(state, 0); }
void BM_PanoramaJpeg(benchmark::State &state) { pano_bench(state, (int)qtf_code("jpeg")); }

void BM_ObjectMovieRaw(benchmark::State &state) {
    qt_start();
    fs::remove_all(folder());
    fs::create_directories(folder());
    std::vector<std::uint32_t> frame(320 * 240);
    // The multiplication scatters the index over 24-bit colours, so neighbouring pixels differ: i
    // = 1 gives 0x3779B1.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = (std::uint32_t)(i * 2654435761u) & 0xFFFFFF;
    // Every frame number gets the same buffer, so the time is the writer's and not that of making
    // pictures. The buffer is captured by reference and outlives the builds.
    QtvrFrameProvider frames = [&](int, int *w, int *h) {
        *w = 320, *h = 240;
        return frame.data();
    };
    QtvrNodeCallback node = [](QtvrObjectNode *n) {
        // 36 columns × 10 rows have to match the 360 frames passed to the build; over a pan of 360
        // a column is 10 degrees.
        n->columns = 36, n->rows = 10, n->end_pan = 360, n->field_of_view = 40, n->wrap = 1;
    };
    std::string out = folder().string();
    // Here a nonzero result means failure, the reverse of pano_qtvr_build.
    for (auto _ : state)
        if (qtvr_object_movie_build("obj.mov", out.c_str(), 320, 240, 360, QtvrObjectCodec{}, frames, nullptr, node))
            state.SkipWithError("the movie failed");
    state.counters["frames/s"] = benchmark::Counter(360.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
    fs::remove_all(folder());
}

// A fixed count of three, as the library would otherwise choose the number of these long
// iterations itself.
BENCHMARK(BM_PanoramaRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PanoramaJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ObjectMovieRaw)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
