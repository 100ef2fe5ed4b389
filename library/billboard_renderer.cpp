// The billboard preview renderer (see billboard_renderer.h). The saved buffers and the observer
// are the manager's renderer member; the scan state below is the one record of the program.
// Each render pixel of the half-size grid casts the camera ray of the picture pixel at its
// block's corner against the billboard's triangles whose projected box covers it; the hits are
// ordered near to far by their distance from the ray's own origin (the eye in a perspective
// view, the pixel's point on the picture plane in a parallel one), and the nearest that gives a
// colour wins. The saved depth is measured the same way, so both views compare like with like.
#include "library/billboard_renderer.h"

#include <algorithm>
#include <cmath>

#include "app/controls.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "editors/lights.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/material_table.h"
#include "materials/matlist.h"
#include "materials/tex_eval.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

constexpr int matlist_state_plain = 0; // the palette row drawn plainly
constexpr float hit_epsilon = 1e-6f;

// One triangle of the billboard as the scan sees it.
struct ScanTriangle {
    double a[3], b[3], c[3];
    PagedRef face;
    int face_index;
    PropMapping *map; // its quad's image map; null when the chain is shorter
    bool transparent;
    int x0, x1, y0, y1; // render-grid box covered
};

struct ScanHit {
    double t;
    const ScanTriangle *tri;
};

static struct {
    int columns = 0, rows = 0;
    std::vector<ScanTriangle> triangles;
    std::vector<ScanHit> hits;                 // of the current render pixel
    std::vector<std::uint32_t> colour_line;    // 2 x columns
    std::vector<float> depth_line;
} scan;

static tes_bb_renderer *renderer() { return scene_root && scene_root->billboards ? &scene_root->billboards->renderer : nullptr; }

// ---- The observer ------------------------------------------------------------------------------------

void tes_bb_observer::start(int w, int h) {
    width_ = std::max(w, 0);
    height_ = std::max(h, 0);
    colours.assign((std::size_t)width_ * height_, 0);
    depths.assign((std::size_t)width_ * height_, bb_depth_far);
}

void tes_bb_observer::line(int y, const std::uint32_t *c, const float *d) {
    if (y < 0 || y >= height_)
        return;
    std::size_t row = (std::size_t)(height_ - 1 - y) * width_;
    std::copy(c, c + width_, colours.begin() + (long)row);
    std::copy(d, d + width_, depths.begin() + (long)row);
}

// ---- The saved copy ------------------------------------------------------------------------------------

static void pixel_origin(int x, int line, int w, int h, double origin[3]) {
    ShadeContext c{};
    c.pixel_x = x;
    c.pixel_y = line;
    camera_pixel_origin(&c, w, h);
    for (int k = 0; k < 3; ++k)
        origin[k] = c.origin[k];
}

// The pixel's primary sample followed through its transmission hits: what shows last.
static const PreviewSample *last_sample(const PreviewSample *s) {
    for (int guard = 0; s && guard < 64; ++guard) {
        const PreviewSample *next = preview_sample_at(s->transmission);
        if (!next)
            break;
        s = next;
    }
    return s;
}

static float saved_depth_of(int x, int line, int w, int h, const std::uint32_t *mask) {
    if (!mask)
        return bb_depth_far;
    std::size_t bit = (std::size_t)line * w + x;
    if (mask[bit / 32] & (1u << (bit % 32)))
        return bb_depth_far; // the pixel shows the billboard itself
    const PreviewSample *s = last_sample(preview_sample_of_pixel(x, line));
    if (!s)
        return bb_depth_far;
    double o[3];
    pixel_origin(x, line, w, h, o);
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += (s->point[k] - o[k]) * (s->point[k] - o[k]);
    return (float)std::sqrt(d2);
}

void tes_bb_renderer_render(billboard *b) {
    tes_bb_renderer *r = renderer();
    if (!r)
        return;
    r->bb = b;
    r->material = tes_bb_mgr_index_of(b);
    const std::uint32_t *mask = r->material >= 0 ? material_preview_mask(r->material) : nullptr;
    int w = preview_width, h = preview_height;
    r->width = w;
    r->height = h;
    r->saved_picture.assign((std::size_t)w * h, 0);
    r->saved_depth.assign((std::size_t)w * h, bb_depth_far);
    for (int line = h - 1; line >= 0; --line) {
        std::size_t row = (std::size_t)(h - 1 - line) * w;
        if (const std::uint32_t *p = preview_store_pixels(line))
            std::copy(p, p + w, r->saved_picture.begin() + (long)row);
        for (int x = 0; x < w; ++x)
            r->saved_depth[row + x] = saved_depth_of(x, line, w, h, mask);
    }
    r->observer.start(w, h);
    preview_set_tool_reset_flag(0);
}

// ---- Drawing the billboard -----------------------------------------------------------------------

static void vertex_of(const SceneFace *f, int k, double out[3]) {
    auto *v = (const SceneVertex *)paged_array_resolve(&scene_root->vertices, f->vertices[k]).address;
    for (int i = 0; i < 3; ++i)
        out[i] = v->position[i];
}

// The render-grid box of a triangle; the whole grid when a corner lies behind the eye.
static void grid_box(ScanTriangle &t) {
    const double *p[3] = {t.a, t.b, t.c};
    double xmin = 1e30, xmax = -1e30, ymin = 1e30, ymax = -1e30;
    double cw = scan.columns / 2.0, ch = scan.rows / 2.0;
    bool whole = false;
    for (const double *v : p) {
        double img[3];
        camera_world_to_image(img, v);
        double x = img[0], y = img[1];
        if (camera.view_type != view_parallel) {
            if (img[2] <= 1e-9) {
                whole = true;
                break;
            }
            x /= img[2];
            y /= img[2];
        }
        double X = (x + 1) * cw - 0.5, Y = (y + 1) * ch - 0.5;
        xmin = std::min(xmin, X);
        xmax = std::max(xmax, X);
        ymin = std::min(ymin, Y);
        ymax = std::max(ymax, Y);
    }
    if (whole) {
        t.x0 = 0, t.x1 = scan.columns - 1, t.y0 = 0, t.y1 = scan.rows - 1;
        return;
    }
    t.x0 = std::max(0, (int)std::floor(xmin) - 1);
    t.x1 = std::min(scan.columns - 1, (int)std::ceil(xmax) + 1);
    t.y0 = std::max(0, (int)std::floor(ymin) - 1);
    t.y1 = std::min(scan.rows - 1, (int)std::ceil(ymax) + 1);
}

static void add_triangles(billboard *bb, int material) {
    scan.triangles.clear();
    bool transparent = material >= 0 && (material_flags(material) & material_flag_transparent);
    int quads = scene_root->billboards->quad_count(bb);
    for (int t = 0; t < 2 * quads; ++t) {
        ScanTriangle tri{};
        tri.face = tes_bb_mgr_triangle_ref(bb, t);
        tri.face_index = scene_root->billboards->face_of_quad(bb, t / 2 + 1) + t % 2;
        auto *f = (const SceneFace *)paged_array_resolve(&scene_root->faces, tri.face).address;
        vertex_of(f, 0, tri.a);
        vertex_of(f, 1, tri.b);
        vertex_of(f, 2, tri.c);
        tri.map = scene_root->billboards->quad_map(bb, t / 2 + 1);
        tri.transparent = transparent;
        grid_box(tri);
        if (tri.x0 <= tri.x1 && tri.y0 <= tri.y1)
            scan.triangles.push_back(tri);
    }
}

// The ray distance to the triangle, or a negative value when it misses.
static double intersect(const ScanTriangle &t, const double o[3], const double d[3]) {
    double e1[3], e2[3], p[3], q[3], s[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = t.b[k] - t.a[k];
        e2[k] = t.c[k] - t.a[k];
        s[k] = o[k] - t.a[k];
    }
    p[0] = d[1] * e2[2] - d[2] * e2[1];
    p[1] = d[2] * e2[0] - d[0] * e2[2];
    p[2] = d[0] * e2[1] - d[1] * e2[0];
    double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12)
        return -1;
    double inv = 1.0 / det;
    double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0 || u > 1)
        return -1;
    q[0] = s[1] * e1[2] - s[2] * e1[1];
    q[1] = s[2] * e1[0] - s[0] * e1[2];
    q[2] = s[0] * e1[1] - s[1] * e1[0];
    double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0 || u + v > 1)
        return -1;
    double dist = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return dist > hit_epsilon ? dist : -1;
}

// The colour of the image map at the hit; false for a cut-out texel or no map.
static bool shade_hit(const ScanTriangle &t, const double o[3], const double d[3], int material, std::uint32_t *out) {
    if (!t.map)
        return false;
    ShadeContext c{};
    c.face = t.face;
    c.face_cursor = paged_array_face_cursor(&scene_root->faces, t.face_index);
    for (int k = 0; k < 3; ++k) {
        c.origin[k] = o[k];
        c.direction[k] = d[k];
    }
    hit_setup_from_face(&c);
    c.material_tree = material_tree(material);
    Surface *s = tex_eval_image_map(&c, t.map);
    if (!s)
        return false;
    auto byte = [](std::int32_t v) { return (std::uint32_t)std::clamp(v, 0, 255); };
    *out = byte(s->diffuse[0]) << 16 | byte(s->diffuse[1]) << 8 | byte(s->diffuse[2]);
    return true;
}

// Render pixel (i, r): the nearest colour-giving hit; transparent triangles only on the
// checkerboard of render pixels.
static bool shade_pixel(int i, int r, int material, std::uint32_t *colour, float *depth) {
    double o[3], d[3];
    pixel_origin(2 * i, 2 * r, preview_width, preview_height, o);
    camera_primary_ray(2 * i, 2 * r, d);
    scan.hits.clear();
    for (const ScanTriangle &t : scan.triangles) {
        if (i < t.x0 || i > t.x1 || r < t.y0 || r > t.y1)
            continue;
        if (t.transparent && (r % 2) == (i % 2))
            continue;
        double dist = intersect(t, o, d);
        if (dist > 0)
            scan.hits.push_back({dist, &t});
    }
    std::sort(scan.hits.begin(), scan.hits.end(), [](const ScanHit &a, const ScanHit &b) { return a.t < b.t; });
    for (const ScanHit &hit : scan.hits)
        if (shade_hit(*hit.tri, o, d, material, colour)) {
            *depth = (float)hit.t;
            return true;
        }
    return false;
}

static void draw_rows(tes_bb_observer &observer, int material) {
    int w = observer.width();
    scan.colour_line.assign((std::size_t)w, 0);
    scan.depth_line.assign((std::size_t)w, bb_depth_far);
    for (int r = scan.rows - 1; r >= 0; --r) {
        std::fill(scan.colour_line.begin(), scan.colour_line.end(), 0);
        std::fill(scan.depth_line.begin(), scan.depth_line.end(), bb_depth_far);
        for (int i = 0; i < scan.columns; ++i) {
            std::uint32_t c = 0;
            float d = bb_depth_far;
            if (!shade_pixel(i, r, material, &c, &d))
                continue;
            for (int k = 2 * i; k < 2 * i + 2 && k < w; ++k) {
                scan.colour_line[(std::size_t)k] = c;
                scan.depth_line[(std::size_t)k] = d;
            }
        }
        observer.line(2 * r, scan.colour_line.data(), scan.depth_line.data());
        observer.line(2 * r + 1, scan.colour_line.data(), scan.depth_line.data());
    }
}

// Where the observer is not nearer, the saved picture shows.
static void compose(tes_bb_renderer &r) {
    std::size_t n = std::min(r.observer.colours.size(), r.saved_picture.size());
    for (std::size_t p = 0; p < n; ++p)
        if (!(r.observer.depths[p] < r.saved_depth[p]))
            r.observer.colours[p] = r.saved_picture[p];
}

static void blit(const tes_bb_renderer &r) {
    if (!preview_window_record)
        return;
    int w = r.observer.width(), h = r.observer.height();
    for (int line = 0; line < h; ++line)
        preview_show_line(line, r.observer.colours.data() + (std::size_t)(h - 1 - line) * w);
}

void tes_bb_renderer_show() {
    tes_bb_renderer *r = renderer();
    billboard *bb = tes_bb_mgr_current_billboard();
    if (!r || !r->has_buffers() || !bb)
        return;
    // The grid follows the saved picture, whatever the window's pixel scale.
    r->observer.start(r->width, r->height);
    scan.columns = r->width / 2;
    scan.rows = r->height / 2;
    int material = tes_bb_mgr_index_of(bb);
    add_triangles(bb, material);
    draw_rows(r->observer, material);
    scan.triangles.clear();
    compose(*r);
    blit(*r);
}

void tes_bb_renderer_release() {
    if (tes_bb_renderer *r = renderer()) {
        r->saved_picture.clear();
        r->saved_picture.shrink_to_fit();
        r->saved_depth.clear();
        r->saved_depth.shrink_to_fit();
    }
    preview_set_tool_reset_flag(1);
}

void tes_bb_renderer_free(int refresh) {
    tes_bb_renderer *r = renderer();
    if (!r || !r->has_buffers())
        return;
    r->saved_picture.clear();
    r->saved_picture.shrink_to_fit();
    r->saved_depth.clear();
    r->saved_depth.shrink_to_fit();
    if (refresh)
        scene_root->billboards->refresh_scene(0); // clears the tool-reset flag and sets it again
}

// ---- The preview restart --------------------------------------------------------------------------

void billboard_preview_reset(int f) {
    busy_reset();
    ui_set_wait_cursor(0);
    ctl_enable(preview_pixel_control, 0);
    bool tool_active = tool_current() != -1;
    if (tool_active) {
        if (f)
            tool_suspend();
        else
            panel_close();
    }
    for (int i = 0, n = materials_count(); i < n; ++i)
        matlist_row_set_state(i, matlist_state_plain);
    lights_build_all_bounce_points();
    preview_reset_all();
    if (tool_active && f)
        tool_resume();
    ctl_enable(preview_pixel_control, 1);
}
