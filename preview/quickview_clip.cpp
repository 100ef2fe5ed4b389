// The quick view's clipped faces (see quickview_raster.h): a face that crosses the picture
// border or has a vertex behind the eye is built in camera space, clipped against the view,
// projected and drawn as a fan of triangles through the face set-up and the textured filler.
// No state of its own (the clipper owns its work buffers; the clip-vertex pairs are the layer
// buffers of the context). Called by the face pass; the shadow-map build uses the same steps.
#include "preview/quickview_raster.h"

#include <cmath>

#include "preview/quickview_redraw.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

constexpr double depth_floor = 0.000001; // the nearest depth a clipped vertex keeps

bool edge_on(const QuickViewRasterState &s, const SceneFace &face) {
    double along = 0, at_eye = 0;
    for (int k = 0; k < 3; ++k) {
        along += (double)face.normal[k] * s.direction[k];
        at_eye += (double)face.normal[k] * s.eye[k];
    }
    return along == 0 && at_eye == (double)face.plane;
}

const double *vertex_position(int n) {
    const SceneVertex *v = reinterpret_cast<const SceneVertex *>(scene_vertex_at(n).address);
    return v ? v->position : nullptr;
}

// Step 4: picture x, y and depth of a clipped vertex, kept inside the picture's pixel range.
void project(const QuickViewRasterState &s, ClipVertexEx &v) {
    double x, y, depth;
    if (s.parallel) {
        x = s.half_width * (v.x + 1) - 0.5, y = s.half_height * (v.y + 1) - 0.5, depth = v.z;
    } else {
        double r = 1.0 / std::max(v.z, depth_floor);
        x = s.half_width * (r * v.x + 1) - 0.5, y = s.half_height * (r * v.y + 1) - 0.5, depth = r;
    }
    if (!(x == x))
        x = -0.5;
    if (!(y == y))
        y = -0.5;
    v.x = std::clamp(x, -0.5, s.width - 0.5);
    v.y = std::clamp(y, -0.5, s.height - 0.5);
    v.z = depth;
}

} // namespace

bool quickview_clip_triangle_prepare(QuickViewRasterState &s, const double (*points)[3],
                                     const std::uint8_t (*colours)[3], ClipPolygonEx *polygon) {
    int pairs = s.layered ? s.layer_count : 0;
    for (int i = 0; i < clip_work_vertices; ++i) {
        polygon->vertices[i].pair_count = pairs;
        polygon->vertices[i].pairs = pairs ? s.clip_pairs + (std::size_t)i * 2 * s.layer_max : nullptr;
        polygon->vertices[i].spare = 0;
    }
    polygon->count = 3;
    for (int c = 0; c < 3; ++c) {
        ClipVertexEx &v = polygon->vertices[c];
        v.x = points[c][0], v.y = points[c][1], v.z = points[c][2];
        if (v.z == 0)
            v.z = depth_floor;
        v.colour[0] = colours[c][2], v.colour[1] = colours[c][1], v.colour[2] = colours[c][0];
        for (int j = 0; j < pairs; ++j) {
            v.pairs[2 * j] = s.face_uv ? s.face_uv[6 * j + 2 * c] : 0.0f;
            v.pairs[2 * j + 1] = s.face_uv ? s.face_uv[6 * j + 2 * c + 1] : 0.0f;
        }
    }
    if (clip_polygon_view_ex(polygon) == clip_nothing_left)
        return false;
    for (int i = 0; i < polygon->count; ++i)
        project(s, polygon->vertices[i]);
    return true;
}

bool quickview_clip_face_prepare(QuickViewRasterState &s, const SceneFace &face, const int *vertex_numbers,
                                 ClipPolygonEx *polygon) {
    if (edge_on(s, face))
        return false;
    double points[3][3];
    std::uint8_t colours[3][3];
    for (int c = 0; c < 3; ++c) {
        const double *w = vertex_position(vertex_numbers[c]);
        if (!w)
            return false;
        points[c][0] = s.row_x[0] * w[0] + s.row_x[1] * w[1] + s.row_x[2] * w[2] + s.row_x[3];
        points[c][1] = s.row_y[0] * w[0] + s.row_y[1] * w[1] + s.row_y[2] * w[2] + s.row_y[3];
        points[c][2] = s.row_z[0] * w[0] + s.row_z[1] * w[1] + s.row_z[2] * w[2] + s.row_z[3];
        const QuickViewVertex &record = s.vertices[vertex_numbers[c]];
        colours[c][0] = record.red(), colours[c][1] = record.green(), colours[c][2] = record.blue();
    }
    return quickview_clip_triangle_prepare(s, points, colours, polygon);
}

void quickview_clip_corner(const QuickViewRasterState &s, const ClipPolygonEx &polygon, int k, QuickViewCorner *out) {
    const ClipVertexEx &v = polygon.vertices[k];
    *out = QuickViewCorner{};
    out->x = quickview_to_int(v.x);
    out->y = quickview_to_int(v.y);
    out->depth = quickview_to_depth(v.z);
    out->colour[0] = (std::int64_t)v.colour[2] << quickview_colour_shift;
    out->colour[1] = (std::int64_t)v.colour[1] << quickview_colour_shift;
    out->colour[2] = (std::int64_t)v.colour[0] << quickview_colour_shift;
    if (s.layered && v.pairs)
        out->uv = v.pairs, out->uv_stride = 2;
}

void quickview_clip_face(QuickViewRasterState &s, const SceneFace &face, const int *vertex_numbers) {
    if (s.parallel) {
        QuickViewPixelWrite<true> write;
        quickview_clip_face_with<true>(s, face, vertex_numbers, write);
    } else {
        QuickViewPixelWrite<false> write;
        quickview_clip_face_with<false>(s, face, vertex_numbers, write);
    }
}

void quickview_clip_polygon(QuickViewRasterState &s, const ClipPolygonEx &polygon, int count, int material) {
    if (s.parallel) {
        QuickViewPixelWrite<true> write;
        quickview_clip_polygon<true>(s, polygon, count, material, write);
    } else {
        QuickViewPixelWrite<false> write;
        quickview_clip_polygon<false>(s, polygon, count, material, write);
    }
}
