// The shadow maps of the lights (see shadow_maps.h). A map is drawn by the quick view's
// rasteriser on a context of its own: the map's colour grid is its frame, the depth grid its
// depth buffer, the light its camera, and the cell writes below (opaque depths and faces,
// translucent tints, texture holes) are this module's pixel write for the quick view's fillers
// and clipped path. The quick view's own context and camera are never written. No state beyond
// the light records and the build counts.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/commands.h"
#include "app/progress.h"
#include "core/paged_array.h"
#include "editors/light_table.h"
#include "editors/shadow_maps.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "preview/quickview.h"
#include "preview/quickview_raster.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"
#include "render/clip.h"
#include "render/render_output.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {
constexpr int shadow_map_mode_of_light = 2;
constexpr int shadow_map_height_max = 1024;
constexpr double shadow_map_fov_min = 1, shadow_map_fov_max = 175;
constexpr double shadow_map_corner_near = 0.00001; // box corners this close to the eye plane don't count
constexpr int shadow_map_progress_pairs = 30000;   // light-face pairs above which the window shows
constexpr int shadow_map_progress_title = 68, shadow_map_progress_bar = 530;
constexpr std::uint32_t shadow_map_white = 0xFFFFFFu;
constexpr float shadow_map_band_low = 0.995f, shadow_map_band_high = 1.005f; // one pane drawn twice

// What one build holds beside the rasteriser context: the grids the context doesn't name, the
// vertex records of the build, the materials' box states and what was borrowed from the quick
// view or built for this build only.
struct ShadowMapBuild {
    QuickViewRasterState s{};
    std::int32_t *faces = nullptr;
    std::vector<float> tint_depth;
    std::vector<std::uint32_t *> lines;
    std::vector<QuickViewVertex> vertices;
    std::vector<signed char> material_seen; // -1 not tested yet, 0 culled, 1 drawn
    bool progress = false;
    bool built_info = false, built_layers = false;
};

int byte_product(const QuickViewRasterState &s, int a, int b) {
    return s.byte_product ? s.byte_product[a * 256 + b] : a * b / 255;
}

std::uint32_t tint_product(const QuickViewRasterState &s, std::uint32_t cell, std::uint32_t tint) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (std::uint32_t)byte_product(s, (int)(cell >> shift & 0xFF), (int)(tint >> shift & 0xFF)) << shift;
    return out;
}

// The cell writes of the map. visible: nearer than the opaque depth of the cell. put: an opaque
// face takes the depth and the face and, nearer than every tint so far, makes the cell white
// again; a translucent face multiplies its tint in unless the cell's nearest tint lies within
// half a percent of it (the same pane drawn again) and becomes the nearest tint. A textured face
// is opaque where its texel is white, a tint elsewhere and nothing where every layer has a hole.
struct ShadowMapCellWrite {
    static constexpr bool parallel = false;
    static constexpr bool screen_door = false;
    static constexpr QuickViewTexelKind texel_kind = QuickViewTexelKind::shadow_map;
    ShadowMapBuild *build;

    static bool visible(const QuickViewRasterState &s, int index, float z) { return z > s.depth[index]; }
    void opaque(QuickViewRasterState &s, int index, float z) const {
        s.depth[index] = z;
        build->faces[index] = s.face;
        float &t = build->tint_depth[(std::size_t)index];
        if (z > t) {
            t = z;
            s.frame[index] = shadow_map_white;
        }
    }
    void tinted(QuickViewRasterState &s, int index, float z, std::uint32_t tint) const {
        float &t = build->tint_depth[(std::size_t)index];
        if (!(z >= shadow_map_band_low * t && z <= shadow_map_band_high * t))
            s.frame[index] = tint_product(s, s.frame[index], tint);
        if (z > t)
            t = z;
    }
    void put(QuickViewRasterState &s, int index, float z, std::uint32_t colour) const {
        if (s.layered) {
            if (s.no_texel)
                return;
            if (colour == shadow_map_white)
                opaque(s, index, z);
            else
                tinted(s, index, z, colour);
            return;
        }
        if (s.face_translucent)
            tinted(s, index, z, quickview_pack(s.corner[0].colour[0], s.corner[0].colour[1], s.corner[0].colour[2]));
        else
            opaque(s, index, z);
    }
};

void frame_rows(const double *eye, const double *target, double fov_degrees, double roll_degrees, int width,
                int height, double *frame) {
    const double up[3] = {0, 1, 0};
    double t = std::tan(fov_degrees * camera_half_angle_of_degree);
    camera_frame_perspective(eye, target, up, roll_degrees / 57.295779513082323, (double)width / height, t, frame);
}

// The context of the build: the grids as frame and depth buffer, the light as a perspective
// camera with the map's rows (the vertical one as the lookup reads it), its own vertex records.
void build_context(ShadowMapBuild &b, const double *eye, const double *target, const double *frame, int width,
                   int height, float *depths, std::int32_t *colours) {
    QuickViewRasterState &s = b.s;
    if (quickview_reciprocals.r1[1] == 0.0f) // built once at start; a build before it makes them
        quickview_recip_tables();
    const std::size_t cells = (std::size_t)width * (std::size_t)height;
    s.frame = reinterpret_cast<std::uint32_t *>(colours);
    s.depth = depths;
    b.lines.resize((std::size_t)height);
    for (int y = 0; y < height; ++y)
        b.lines[(std::size_t)y] = s.frame + (std::size_t)y * (std::size_t)width;
    s.lines = b.lines.data();
    s.width = width, s.height = height, s.last_column = width - 1, s.last_line = height - 1;
    s.half_width = width / 2, s.half_height = height / 2; // halved as integers, as the lookup does
    for (int k = 0; k < 4; ++k)
        s.row_x[k] = frame[k], s.row_y[k] = frame[4 + k], s.row_z[k] = frame[8 + k];
    s.parallel = 0;
    double len = 0;
    for (int k = 0; k < 3; ++k) {
        s.eye[k] = eye[k];
        s.direction[k] = target[k] - eye[k];
        len += s.direction[k] * s.direction[k];
    }
    len = std::sqrt(len);
    for (int k = 0; k < 3; ++k)
        s.direction[k] = len > 0 ? s.direction[k] / len : (k == 2);
    s.byte_product = quickview_data().byte_product;
    s.mode = 3;
    b.tint_depth.assign(cells, 0.0f);
    b.vertices.assign((std::size_t)scene_root->vertices.count, QuickViewVertex{});
    s.vertices = b.vertices.data(), s.vertex_count = (int)b.vertices.size();
    b.material_seen.assign((std::size_t)materials_count(), -1);
}

// With transparency the materials' states and, without coordinate blocks, the layer buffers come
// from the quick view, or are built for this build; the vertex records hold the transmission.
void borrow_tables(ShadowMapBuild &b) {
    QuickViewRasterState &s = b.s;
    if (!transparency_enabled)
        return;
    QuickViewTables &t = quickview_tables();
    if (!t.info) {
        quickview_material_info_build();
        b.built_info = t.info != nullptr;
    }
    if (!t.face_uv.blocks && !t.face_scratch) {
        quickview_layer_buffers_alloc();
        b.built_layers = t.face_scratch != nullptr;
    }
    // The transmission colours go into the build's records; the materials' transparent flags,
    // which that walk brings up to date, stay as the renderer had them.
    std::vector<char> transparent((std::size_t)materials_count());
    for (std::size_t i = 0; i < transparent.size(); ++i)
        transparent[i] = (material_flags((int)i) & material_flag_transparent) != 0;
    quickview_vertex_colours_from_surfaces(s.vertices, s.vertex_count);
    for (std::size_t i = 0; i < transparent.size(); ++i) {
        if (transparent[i])
            material_set_flags((int)i, material_flag_transparent);
        else
            material_clear_flags((int)i, material_flag_transparent);
    }
    s.info = t.info, s.info_count = t.info_count;
    s.face_uv_blocks = &t.face_uv;
    s.face_scratch = t.face_scratch;
    s.steps = t.gradients;
    s.clip_pairs = t.clip_pairs;
    s.layer_max = t.face_scratch && t.gradients && t.clip_pairs ? t.layer_max : 0;
}

void give_back_tables(const ShadowMapBuild &b) {
    if (b.built_layers)
        quickview_layer_buffers_free();
    if (b.built_info)
        quickview_material_info_free();
}

// A face inside one cell: its vertex depth (plain faces) or its tint (translucent faces).
void single_cell(QuickViewRasterState &s, ShadowMapCellWrite &write, int vertex) {
    const QuickViewVertex &v = s.vertices[vertex];
    if (s.face_clear)
        return;
    int index = v.y() * s.width + v.x();
    float z = v.depth();
    if (!write.visible(s, index, z))
        return;
    if (s.face_translucent)
        write.tinted(s, index, z, (std::uint32_t)v.red() << 16 | (std::uint32_t)v.green() << 8 | v.blue());
    else
        write.opaque(s, index, z);
}

void face_draw(QuickViewRasterState &s, ShadowMapCellWrite &write, const SceneFace &face, const int *n) {
    int sum = (s.vertices[n[0]].code() + s.vertices[n[1]].code() + s.vertices[n[2]].code()) & 0xFF;
    if (quickview_face_outside(sum))
        return;
    if (sum != 0) {
        quickview_clip_face_with<false>(s, face, n, write);
        return;
    }
    QuickViewCorner p = quickview_corner_of(s, n[0], 0), q = quickview_corner_of(s, n[1], 1),
                    r = quickview_corner_of(s, n[2], 2);
    if (!s.layered && p.x == q.x && q.x == r.x && p.y == q.y && q.y == r.y) {
        single_cell(s, write, n[0]);
        return;
    }
    quickview_setup_triangle(s, p, q, r, face.material);
    quickview_fill_halves<false, true>(s, write);
}

int vertex_numbers(const ShadowMapBuild &b, const SceneFace *face, int *n) {
    for (int c = 0; c < 3; ++c) {
        n[c] = scene_vertex_index_of(face->vertices[c]);
        if (n[c] < 0 || n[c] >= b.s.vertex_count)
            return 0;
    }
    return 1;
}

// One face in its passes: the textured pass, then, for a textured translucent face, the plain
// translucent one; untextured faces have their one plain pass.
void face_passes(ShadowMapBuild &b, ShadowMapCellWrite &write, const SceneFace *face, int index,
                 const QuickViewUvWalk &here) {
    QuickViewRasterState &s = b.s;
    const QuickViewMaterialInfo *m = s.info && face->material < s.info_count ? &s.info[face->material] : nullptr;
    bool textured = m && m->layer_count > 0 && (m->translucent || m->clear);
    int n[3];
    if (!vertex_numbers(b, face, n))
        return;
    s.face = index;
    quickview_face_material(s, face->material, textured ? m->layer_count : 0);
    s.face_uv = nullptr;
    if (s.layered) {
        s.face_uv = quickview_face_uv(s, face, index, here);
        quickview_layer_flags(s);
    }
    face_draw(s, write, *face, n);
    if (s.layered && s.face_translucent) {
        quickview_face_material(s, face->material, 0);
        face_draw(s, write, *face, n);
    }
}

void faces_walk(ShadowMapBuild &b) {
    QuickViewRasterState &s = b.s;
    ShadowMapCellWrite write{&b};
    PagedIter it;
    scene_face_iter_init(&it, paged_array_face_cursor(&scene_root->faces, 0));
    QuickViewUvWalk walk;
    for (int index = 0; SceneFace *face = scene_face_iter_get(&it); scene_face_iter_next(&it), ++index) {
        if (b.progress)
            progress_advance(0, 1);
        int material = face->material;
        const QuickViewMaterialInfo *m = s.info && material < s.info_count ? &s.info[material] : nullptr;
        QuickViewUvWalk here = walk.next(m);
        if (quickview_material_flags(material) & (material_flag_hidden | material_flag_no_shadow))
            continue;
        if (material < (int)b.material_seen.size()) {
            signed char &seen = b.material_seen[(std::size_t)material];
            if (seen < 0)
                seen = shadow_map_material_visible(s, material);
            if (!seen)
                continue;
        }
        face_passes(b, write, face, index, here);
    }
}
} // namespace

int shadow_map_material_visible(const QuickViewRasterState &s, int material) {
    const Box3d *box = material_bbox(material);
    if (!box || box->xmax < box->xmin || box->ymax < box->ymin || box->zmax < box->zmin)
        return 0;
    bool left = true, right = true, above = true, below = true, counted = false;
    double largest = 0;
    for (int c = 0; c < 8; ++c) {
        double w[3] = {(c & 1) ? box->xmax : box->xmin, (c & 2) ? box->ymax : box->ymin,
                       (c & 4) ? box->zmax : box->zmin};
        double z = s.row_z[0] * w[0] + s.row_z[1] * w[1] + s.row_z[2] * w[2] + s.row_z[3];
        if (c == 0 || z > largest)
            largest = z;
        if (z < 0)
            return 1; // a box around the eye plane can't be culled by its corners
        if (z <= shadow_map_corner_near)
            continue;
        double x = s.row_x[0] * w[0] + s.row_x[1] * w[1] + s.row_x[2] * w[2] + s.row_x[3];
        double y = s.row_y[0] * w[0] + s.row_y[1] * w[1] + s.row_y[2] * w[2] + s.row_y[3];
        double column = (x / z + 1) * s.half_width - 0.5, row = (y / z + 1) * s.half_height - 0.5;
        counted = true;
        left = left && column < 0, right = right && column > s.last_column;
        above = above && row < 0, below = below && row > s.last_line;
    }
    if (!(largest > 0))
        return 0;
    return !(counted && (left || right || above || below));
}

void shadow_map_rasterise(int progress, const double *eye, const double *target, double fov_degrees,
                          double roll_degrees, int width, int height, double (*frame_out)[4], float *depths,
                          std::int32_t *faces, std::int32_t *colours) {
    if (height > shadow_map_height_max || width < 1 || height < 1)
        return;
    double frame[16];
    frame_rows(eye, target, fov_degrees, roll_degrees, width, height, frame);
    if (scene_root) {
        ShadowMapBuild b;
        b.faces = faces;
        b.progress = progress != 0;
        build_context(b, eye, target, frame, width, height, depths, colours);
        borrow_tables(b);
        // The clipper reads the renderer's view type: perspective for the build, then given back.
        std::int32_t view_type = camera.view_type;
        camera.view_type = view_perspective;
        quickview_project_vertices_to_records(b.s);
        faces_walk(b);
        camera.view_type = view_type;
        give_back_tables(b);
    }
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            frame_out[r][k] = r < 3 ? frame[4 * r + k] : (k == 3 ? 1.0 : 0.0);
}

// The field of view is kept to 1..175 degrees: at 180 and beyond the tangent of its half turns
// infinite or negative and the map would be drawn mirrored; at 0 the projection divides by zero.
double shadow_map_field_of_view(double half_angle) {
    double fov = half_angle * 2.1;
    if (!(fov >= shadow_map_fov_min))
        return shadow_map_fov_min;
    return fov > shadow_map_fov_max ? shadow_map_fov_max : fov;
}

void light_build_shadow_map(LightRecord *light, int progress, int size_mode, double bias) {
    ShadowBuffer *b = &light->shadow_buffer;
    shadow_buffer_free_owned(b);
    b->size_mode = size_mode;
    b->bias = bias;
    int width = 0, height = 0;
    shadow_buffer_side_for_mode(b, &width, &height);
    shadow_buffer_alloc(b, width, height);
    shadow_map_rasterise(progress, light->position, light->target, shadow_map_field_of_view(light->half_angle), 0,
                         width, height, b->view, b->depths, b->faces, b->colours);
    shadow_buffer_note_materials(b);
}

void light_build_shadow_map(LightRecord *light, int size_mode, double bias) {
    light_build_shadow_map(light, 0, size_mode, bias);
}

void light_build_all_shadow_maps() {
    shadow_map_counts.builds++;
    int mapped = 0;
    for (int i = 0; i < light_count && i < light_table_size; ++i)
        mapped += LightTable[i].shadow_mode == shadow_map_mode_of_light;
    if (mapped == 0)
        return;
    long pairs = (long)mapped * (scene_root ? scene_root->faces.count : 0);
    int opened = !progress_window() && pairs > shadow_map_progress_pairs &&
                 progress_open(shadow_map_progress_title, nullptr);
    int progress = opened && progress_bar_init(0, (int)std::min<long>(pairs - 1, 0x7FFFFFFF), shadow_map_progress_bar, 0);
    int built_mipmaps = quickview_prepare_textures();
    for (int i = 0; i < light_count && i < light_table_size; ++i) {
        LightRecord *light = &LightTable[i];
        if (light->shadow_mode == shadow_map_mode_of_light)
            light_build_shadow_map(light, progress, light->shadow_buffer.size_mode, light->shadow_buffer.bias);
    }
    if (built_mipmaps)
        texture_free_mipmaps();
    if (progress) {
        progress_advance(0, 1);
        progress_bar_destroy(0);
    }
    if (opened)
        progress_close();
}

void light_forget_map_materials() {
    for (LightRecord &light : LightTable)
        shadow_buffer_forget_materials(&light.shadow_buffer);
}

void light_free_shadow_maps() {
    shadow_map_counts.frees++;
    for (LightRecord &light : LightTable)
        if (light.shadow_buffer.owned)
            shadow_buffer_free(&light.shadow_buffer);
}
