// The shadow maps of the lights (see shadow_maps.h). The rasteriser is the plain one: a depth buffer
// of the opaque faces seen from the light, scan-converted at cell centres. Translucent tints come
// with the quick view's rasteriser. No state beyond the light records and the build counts.
#include <cmath>

#include "core/paged_array.h"
#include "editors/light_table.h"
#include "editors/shadow_maps.h"
#include "materials/material_table.h"
#include "render/camera.h"
#include "render/clip.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {
constexpr int shadow_map_mode_of_light = 2;
constexpr int shadow_map_height_max = 1024;
constexpr double shadow_map_depth_floor = 0.000001;
constexpr double shadow_map_fov_min = 1, shadow_map_fov_max = 175;

struct MapVertex {
    double column, row;
    double inv_depth;
};

struct MapGrids {
    int width, height;
    float *depths;
    std::int32_t *faces;
};

double edge(const MapVertex &a, const MapVertex &b, double x, double y) {
    return (b.column - a.column) * (y - a.row) - (b.row - a.row) * (x - a.column);
}

// Writes the triangle into every cell whose centre it covers (both windings) where its
// reciprocal depth is nearer than the cell's.
void map_triangle(const MapGrids &g, const MapVertex &a, const MapVertex &b, const MapVertex &c, int face) {
    double area = edge(a, b, c.column, c.row);
    if (area == 0)
        return;
    double lo_x = std::fmin(a.column, std::fmin(b.column, c.column));
    double hi_x = std::fmax(a.column, std::fmax(b.column, c.column));
    double lo_y = std::fmin(a.row, std::fmin(b.row, c.row));
    double hi_y = std::fmax(a.row, std::fmax(b.row, c.row));
    int x0 = (int)std::ceil(std::fmax(lo_x, 0.0)), x1 = (int)std::floor(std::fmin(hi_x, g.width - 1.0));
    int y0 = (int)std::ceil(std::fmax(lo_y, 0.0)), y1 = (int)std::floor(std::fmin(hi_y, g.height - 1.0));
    double inv_area = 1 / area;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double wa = edge(b, c, x, y) * inv_area, wb = edge(c, a, x, y) * inv_area;
            double wc = 1 - wa - wb;
            if (wa < 0 || wb < 0 || wc < 0)
                continue;
            float z = (float)(wa * a.inv_depth + wb * b.inv_depth + wc * c.inv_depth);
            std::size_t i = (std::size_t)y * (std::size_t)g.width + (std::size_t)x;
            if (z > g.depths[i]) {
                g.depths[i] = z;
                g.faces[i] = face;
            }
        }
}
} // namespace

void shadow_map_rasterise(const double *eye, const double *target, double fov_degrees, double roll_degrees,
                          int width, int height, double (*frame_out)[4], float *depths, std::int32_t *faces,
                          std::int32_t *colours) {
    (void)colours; // the plain rasteriser leaves every colour white
    if (height > shadow_map_height_max || width < 1 || height < 1)
        return;
    const double up[3] = {0, 1, 0};
    double frame[16];
    double t = std::tan(fov_degrees * camera_half_angle_of_degree);
    camera_frame_perspective(eye, target, up, roll_degrees / 57.295779513082323, (double)width / height, t,
                             frame);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            frame_out[r][k] = r < 3 ? frame[4 * r + k] : (k == 3 ? 1.0 : 0.0);
    if (!scene_root)
        return;
    MapGrids grids{width, height, depths, faces};
    const double half_w = width / 2, half_h = height / 2;
    int count = scene_root->faces.count;
    for (int n = 0; n < count; ++n) {
        PagedCursor cursor = paged_array_face_cursor(&scene_root->faces, n);
        if (cursor.empty())
            continue;
        int material = reinterpret_cast<const SceneFace *>(cursor.address)->material;
        if (material_flags(material) & (material_flag_hidden | material_flag_no_shadow))
            continue;
        ClipPolygon polygon;
        polygon.count = 3;
        double corners[3][3];
        scene_face_triangle_cb(n, scene_root, corners[0], corners[1], corners[2]);
        for (int k = 0; k < 3; ++k)
            mat34_apply_point(polygon.vertices[k], frame, corners[k]);
        if (clip_polygon_view(&polygon) == clip_nothing_left || polygon.count < 3)
            continue;
        MapVertex v[clip_work_vertices];
        for (int k = 0; k < polygon.count; ++k) {
            const double *p = polygon.vertices[k];
            double d = p[2] == 0 ? shadow_map_depth_floor : p[2];
            v[k].column = half_w * (p[0] / d + 1) - 0.5;
            v[k].row = half_h * (p[1] / d + 1) - 0.5;
            v[k].inv_depth = 1 / d;
        }
        for (int k = 2; k < polygon.count; ++k)
            map_triangle(grids, v[0], v[k - 1], v[k], n);
    }
}

// The field of view is kept to 1..175 degrees: at 180 and beyond the tangent of its half turns
// infinite or negative and the map would be drawn mirrored; at 0 the projection divides by zero.
double shadow_map_field_of_view(double half_angle) {
    double fov = half_angle * 2.1;
    if (!(fov >= shadow_map_fov_min))
        return shadow_map_fov_min;
    return fov > shadow_map_fov_max ? shadow_map_fov_max : fov;
}

void light_build_shadow_map(LightRecord *light, int size_mode, double bias) {
    ShadowBuffer *b = &light->shadow_buffer;
    shadow_buffer_free_owned(b);
    b->size_mode = size_mode;
    b->bias = bias;
    int width = 0, height = 0;
    shadow_buffer_side_for_mode(b, &width, &height);
    shadow_buffer_alloc(b, width, height);
    shadow_map_rasterise(light->position, light->target, shadow_map_field_of_view(light->half_angle), 0, width, height,
                         b->view, b->depths, b->faces, b->colours);
}

void light_build_all_shadow_maps() {
    shadow_map_counts.builds++;
    for (int i = 0; i < light_count && i < light_table_size; ++i) {
        LightRecord *light = &LightTable[i];
        if (light->shadow_mode == shadow_map_mode_of_light)
            light_build_shadow_map(light, light->shadow_buffer.size_mode, light->shadow_buffer.bias);
    }
}

void light_free_shadow_maps() {
    shadow_map_counts.frees++;
    for (LightRecord &light : LightTable)
        if (light.shadow_buffer.owned)
            shadow_buffer_free(&light.shadow_buffer);
}
