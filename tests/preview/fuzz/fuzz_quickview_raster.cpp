// Fuzz target of the quick view's rasteriser: one input is a small program of draws into a
// context over guarded buffers: a picture size, a view type, a mode with 0 to 3 texture layers,
// then triangle set-ups with arbitrary corners, camera-space triangles near and across the eye
// plane through the clipper, projected polygons for the fan, and lightened polygons. Values
// come from a table of awkward numbers (depths of 0, ±1e-300, ±1e-12, ±1e-6, ±1e-3, lateral
// coordinates up to ±1e7, texture coordinates up to ±1e6) or from the input's bytes. After
// every input the guard words on both sides of the frame and the depth buffer must be intact.
// State: none between inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editors/light_table.h"
#include "materials/proptree.h"
#include "preview/quickview.h"
#include "preview/quickview_raster.h"
#include "render/camera.h"

namespace {

constexpr std::uint32_t guard_word = 0xDEADBEEFu;
constexpr int guard_words = 64;
constexpr int sizes[][2] = {{2, 2}, {2, 240}, {3, 640}, {97, 61}, {640, 640}};
constexpr double depths[] = {0, 1e-300, -1e-300, 1e-12, -1e-12, 1e-6, -1e-6, 1e-3, -1e-3, 1, 5, 250, -3};
constexpr double laterals[] = {0, 1, -1, 0.5, -0.5, 1e7, -1e7, 1e3, -1e3, 2.5, -2.5};
constexpr float uvs[] = {0, 0.5f, 1, -1, 1e6f, -1e6f, 0.25f, 3, -0.001f};
constexpr int layer_sizes[] = {1, 2, 7, 16};

// The input as a stream of values; past its end every value is 0.
struct Reader {
    const std::uint8_t *data;
    std::size_t size, at = 0;
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
    template <typename T, std::size_t N> T pick(const T (&table)[N]) { return table[byte() % N]; }
    int integer(int limit) { // -limit .. limit
        int v = byte() << 8 | byte();
        return v % (2 * limit + 1) - limit;
    }
    double lateral() { return byte() & 1 ? pick(laterals) : integer(30000) * 0.01; }
    double depth() { return byte() & 1 ? pick(depths) : integer(30000) * 0.05; }
};

template <typename T> struct Guarded {
    std::vector<T> block;
    T *body;
    Guarded(std::size_t n, T fill) : block(n + 2 * guard_words) {
        std::uint32_t g = guard_word;
        for (T &v : block)
            std::memcpy(&v, &g, sizeof g);
        body = block.data() + guard_words;
        for (std::size_t i = 0; i < n; ++i)
            body[i] = fill;
    }
    bool intact() const {
        std::size_t n = block.size() - 2 * guard_words;
        for (int k = 0; k < guard_words; ++k) {
            std::uint32_t a, b;
            std::memcpy(&a, &block[(std::size_t)k], sizeof a);
            std::memcpy(&b, &block[n + guard_words + (std::size_t)k], sizeof b);
            if (a != guard_word || b != guard_word)
                return false;
        }
        return true;
    }
};

struct Layers {
    std::vector<unsigned char> pixels[3];
    std::vector<unsigned char *> starts[3];
    std::vector<const unsigned char *> rows[3];
    MipLevel levels[3] = {};
    QuickViewLayer layers[3] = {};
    PropMapping node{};
    QuickViewGradient steps[3] = {};
    float clip_pairs[quickview_clip_records * 3 * 2] = {};
    float face_uv[3 * 6] = {};

    void build(Reader &r, int count) {
        for (int j = 0; j < count; ++j) {
            int w = r.pick(layer_sizes), h = r.pick(layer_sizes);
            pixels[j].resize((std::size_t)w * h * 4);
            for (unsigned char &p : pixels[j])
                p = r.byte();
            for (int y = 0; y < h; ++y)
                starts[j].push_back(pixels[j].data() + (std::size_t)y * w * 4), rows[j].push_back(starts[j].back());
            levels[j].width = w, levels[j].height = h, levels[j].pixels = pixels[j].data();
            levels[j].row_starts = starts[j].data();
            QuickViewLayer &l = layers[j];
            l.node = &node, l.level = &levels[j], l.width = w, l.height = h, l.rows = rows[j].data();
            l.r = r.byte(), l.g = r.byte(), l.b = r.byte();
            std::uint8_t flags = r.byte();
            l.repeat_u = flags & 1, l.repeat_v = flags & 2;
            l.period_u = l.repeat_u && (flags & 4) ? w + (flags >> 4) : 0;
            l.period_v = l.repeat_v && (flags & 8) ? h + (flags >> 5) : 0;
        }
        for (float &v : face_uv)
            v = r.pick(uvs);
    }
};

QuickViewCorner corner_from(Reader &r, const QuickViewRasterState &s, Layers &l, int slot) {
    QuickViewCorner c{};
    c.x = r.byte() & 0x80 ? r.integer(4096) : r.byte() % s.width;
    c.y = r.byte() & 0x80 ? r.integer(4096) : r.byte() % s.height;
    c.depth = quickview_to_depth(r.depth());
    for (std::int64_t &v : c.colour)
        v = (std::int64_t)r.byte() << quickview_colour_shift;
    c.uv = l.face_uv + 2 * slot, c.uv_stride = 6;
    return c;
}

template <bool Parallel> void draw(Reader &r, QuickViewRasterState &s, Layers &l) {
    QuickViewPixelWrite<Parallel> write;
    for (int op = 0; op < 24 && r.more(); ++op) {
        switch (r.byte() % 4) {
        case 0: { // the set-up with arbitrary corners
            QuickViewCorner p = corner_from(r, s, l, 0), q = corner_from(r, s, l, 1), c = corner_from(r, s, l, 2);
            quickview_setup_triangle(s, p, q, c, 0);
            quickview_fill_halves<Parallel, true>(s, write);
            break;
        }
        case 1: { // a camera-space triangle through the clipper
            double points[3][3];
            std::uint8_t colours[3][3];
            for (int c = 0; c < 3; ++c) {
                points[c][0] = r.lateral(), points[c][1] = r.lateral(), points[c][2] = r.depth();
                for (std::uint8_t &v : colours[c])
                    v = r.byte();
            }
            ClipPolygonEx polygon;
            if (quickview_clip_triangle_prepare(s, points, colours, &polygon))
                quickview_clip_polygon<Parallel>(s, polygon, polygon.count, 0, write);
            break;
        }
        case 2: { // an already projected polygon, any vertices
            ClipPolygonEx polygon{};
            int n = r.byte() % 9;
            for (int k = 0; k < n; ++k) {
                ClipVertexEx &v = polygon.vertices[k];
                v.x = r.lateral() * 100, v.y = r.lateral() * 100, v.z = r.depth();
                v.colour[0] = r.byte(), v.colour[1] = r.byte(), v.colour[2] = r.byte();
                v.pair_count = s.layered ? s.layer_count : 0;
                v.pairs = v.pair_count ? l.clip_pairs + 6 * k : nullptr;
                for (int j = 0; j < v.pair_count; ++j)
                    v.pairs[2 * j] = r.pick(uvs), v.pairs[2 * j + 1] = r.pick(uvs);
            }
            quickview_clip_polygon<Parallel>(s, polygon, n, 0, write);
            break;
        }
        default: { // a lightened polygon over the frame
            double polygon[8 * 3];
            int n = r.byte() % 9;
            for (int k = 0; k < n; ++k)
                polygon[3 * k] = r.lateral() * 300, polygon[3 * k + 1] = r.lateral() * 300, polygon[3 * k + 2] = 0;
            quickview_lighten_polygon(n, polygon, (std::uint32_t)r.byte() << 8 | r.byte());
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static bool started = false;
    if (!started) {
        quickview_recip_tables();
        quickview_byte_table_build();
        started = true;
    }
    Reader r{data, size};
    const int *wh = sizes[r.byte() % 5];
    int w = wh[0], h = wh[1];
    std::uint8_t flags = r.byte();
    bool parallel = flags & 1;
    Guarded<std::uint32_t> frame((std::size_t)w * h, 0);
    Guarded<float> depth((std::size_t)w * h, parallel ? 3.4e38f : 0.0f);
    std::vector<std::uint32_t *> lines;
    for (int y = 0; y < h; ++y)
        lines.push_back(frame.body + (std::size_t)y * w);
    Layers l;
    QuickViewRasterState s{};
    s.frame = frame.body, s.depth = depth.body, s.lines = lines.data();
    s.width = w, s.height = h, s.last_column = w - 1, s.last_line = h - 1;
    s.half_width = w * 0.5, s.half_height = h * 0.5;
    s.parallel = parallel;
    s.byte_product = quickview_data().byte_product;
    s.mode = flags & 2 ? 3 : 2;
    int layers = s.mode == 3 ? (flags >> 2) % 4 : 0;
    l.build(r, layers);
    s.layer_count = layers, s.layered = layers > 0, s.cur_layer = l.layers, s.steps = l.steps;
    s.clip_pairs = l.clip_pairs, s.layer_max = 3, s.face_uv = l.face_uv;
    s.face_translucent = flags >> 4 & 1, s.face_clear = flags >> 5 & 1;
    for (int j = 0; j < layers; ++j)
        s.steps[j].unusable = (flags >> 6) == j + 1;
    // The overlay lightening draws into the quick view's own frame: lend it this one.
    QuickViewData &q = quickview_data();
    QuickViewData saved = q;
    q.frame = frame.body, q.width = w, q.height = h, q.pixel_count = w * h, q.last_column = w - 1, q.last_line = h - 1;
    camera_set_view_type(parallel ? view_parallel : view_perspective);
    if (parallel)
        draw<true>(r, s, l);
    else
        draw<false>(r, s, l);
    q = saved;
    if (!frame.intact() || !depth.intact()) {
        std::fprintf(stderr, "fuzz_quickview_raster: a guard word was overwritten\n");
        std::abort();
    }
    return 0;
}
