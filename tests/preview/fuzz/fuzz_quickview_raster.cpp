// Fuzz target of the quick view's rasteriser: one input is a small program of draws into a
// context over guarded buffers: a picture size, a view type, a mode with 0 to 3 texture layers,
// then triangle set-ups with arbitrary corners, camera-space triangles near and across the eye
// plane through the clipper, projected polygons for the fan, and lightened polygons. Values
// come from a table of awkward numbers (depths of 0, ±1e-300, ±1e-12, ±1e-6, ±1e-3, lateral
// coordinates up to ±1e7, texture coordinates up to ±1e6) or from the input's bytes. After
// every input the guard words on both sides of the frame and the depth buffer must be intact.
// One input in four walks the faces of a built-in room instead (with a repeating picture on a
// floor, glass and a mirror), through a context of its own with its own vertex records, from
// a camera placed by the input inside or around the room, in either view.
// State: the room and its open quick view, built by the first input and kept for the others.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "imagefiles/mif.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "preview/quickview_raster.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tools/render/render_scenes.h"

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

// ---- The room -------------------------------------------------------------------------------------

// A 16 x 16 picture with a transparent quarter, repeating with a gap on a quad over the floor.
void textured_floor(const std::string &folder) {
    std::string path = folder + "/fuzz_floor.tga";
    MifImage *image = mif_create("utga24", path.c_str(), -1, 16, 16, 0, nullptr);
    if (!image)
        return;
    std::uint32_t line[16];
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            line[x] = 0xFF000000u | (std::uint32_t)(x * 16) << 16 | (std::uint32_t)(y * 16) << 8 | 0x40u;
        mif_write_line(image, line, 16);
    }
    mif_close(image);
    int texture = texture_acquire("fuzz_floor.tga", 0, folder.c_str());
    texture_ensure_loaded(texture);
    auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
    PropNode *leaf = proptree_new_node('e');
    Surface *surface = proptree_leaf_surface(leaf);
    surface->diffuse[0] = surface->diffuse[1] = surface->diffuse[2] = 180;
    surface->channels = surface_channel_diffuse;
    map->child = leaf;
    map->texture = texture;
    map->projection = 0x10;
    const double up[3] = {0, 1, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    for (int k = 0; k < 3; ++k)
        map->normal[k] = up[k], map->axis_u[k] = map->base_u[k] = x[k], map->axis_v[k] = map->base_v[k] = z[k];
    map->size_u = map->size_v = 60;
    map->inv_size_u = map->inv_size_v = 1 / 60.0;
    map->gap_u = map->gap_v = 0.2;
    map->map_flags = map_flag_repeat_u | map_flag_repeat_v;
    map->surface.diffuse[0] = map->surface.diffuse[1] = map->surface.diffuse[2] = 255;
    texture_user_add(texture, map);
    int m = materials_count();
    materials_add(1);
    material_set_tree(m, map);
    int first = scene_root->vertices.count;
    const double corners[4][3] = {{-290, 1, -290}, {-290, 1, 290}, {290, 1, 290}, {290, 1, -290}};
    for (const auto &c : corners)
        scene_vertex_append(c);
    scene_add_triangle(m, first, first + 1, first + 2, false);
    scene_add_triangle(m, first, first + 2, first + 3, false);
}

// The room, its quick view open in mode 3 with its tables and texture coordinates built.
bool room_ready() {
    static int state = 0; // 0 not built, 1 ready, -1 failed
    if (state != 0)
        return state > 0;
    state = -1;
    app_modules_init();
    mif_init();
    dirs_init();
    app_start();
    materials_clear();
    scene_recreate();
    char name[] = "/tmp/fuzz_quickview_XXXXXX";
    if (!mkdtemp(name))
        return false;
    std::string folder = name;
    if (!render_scene_build("room", folder))
        return false;
    textured_floor(folder);
    rayscene_octree_build();
    camera_select_current();
    smoothing_build_edges();
    preview_box_width = 97, preview_box_height = 61;
    QuickViewMode = 3;
    quickview_enter(97, 61);
    quickview_prepare_mode(3);
    quickview_redraw();
    std::filesystem::remove_all(folder); // the picture is loaded
    state = quickview_active && quickview_tables().face_uv.blocks ? 1 : -1;
    return state > 0;
}

// Every face of the room into the input's guarded buffers from a camera of the input: a
// context bound like the quick view's, then given its own target, vertex records and layer
// buffers. The quick view's camera record and view type are restored afterwards.
void room_walk(Reader &r, QuickViewRasterState &target, bool parallel, int mode) {
    if (!room_ready())
        return;
    QuickViewTables &t = quickview_tables();
    QuickViewRasterState s{};
    if (!quickview_raster_bind(s, mode))
        return;
    s.frame = target.frame, s.depth = target.depth, s.lines = target.lines;
    s.width = target.width, s.height = target.height, s.last_column = target.last_column, s.last_line = target.last_line;
    std::vector<QuickViewVertex> records(t.vertices, t.vertices + t.vertex_count);
    std::vector<QuickViewGradient> steps((std::size_t)t.layer_max);
    std::vector<float> scratch((std::size_t)t.layer_max * 6), pairs((std::size_t)t.layer_max * 2 * quickview_clip_records);
    s.vertices = records.data(), s.steps = steps.data(), s.face_scratch = scratch.data(), s.clip_pairs = pairs.data();
    // Inside the room (or a little beyond its walls), looking anywhere; a narrow to a wide view.
    CameraRecord *current = camera_current_record();
    if (!current)
        return;
    CameraRecord saved = *current;
    for (int k = 0; k < 3; ++k) {
        current->eye[k] = r.integer(340) * (k == 1 ? 0.4 : 1.0) + (k == 1 ? 130 : 0);
        current->target[k] = current->eye[k] + (r.byte() & 0x80 ? r.lateral() : r.integer(500));
    }
    s.tan_half_fov = 0.05 + (r.byte() % 64) * 0.05;
    camera_set_view_type(parallel ? view_parallel : view_perspective);
    quickview_raster_projection(s);
    quickview_raster_draw_faces(s);
    *current = saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static bool started = false;
    if (!started) {
        quickview_recip_tables();
        quickview_byte_table_build();
        room_ready(); // before any input lends the quick view's frame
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
    if ((flags & 0xC0) == 0xC0) {
        q = saved; // the room's own quick view keeps its frame
        room_walk(r, s, parallel, s.mode);
    } else if (parallel) {
        draw<true>(r, s, l);
    } else {
        draw<false>(r, s, l);
    }
    q = saved;
    if (!frame.intact() || !depth.intact()) {
        std::fprintf(stderr, "fuzz_quickview_raster: a guard word was overwritten\n");
        std::abort();
    }
    return 0;
}
