// Texture placement on the edited map (see texmap.h).
#include "materials/texmap.h"

#include <cmath>

#include "app/shell_services.h"
#include "core/box.h"
#include "core/errors.h"
#include "core/msg.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"

namespace {

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The current material's box, or null while it is empty.
const Box3d *material_box() {
    const Box3d *b = material_bbox(material_current_index());
    if (!b || b->xmin > b->xmax || b->ymin > b->ymax || b->zmin > b->zmax)
        return nullptr;
    return b;
}

} // namespace

void texmap_center_on_material() {
    const Box3d *b = material_box();
    if (!edit_map || !b)
        return;
    PropMapping *m = edit_map;
    double d[3] = {(b->xmin + b->xmax) / 2 - m->origin[0], (b->ymin + b->ymax) / 2 - m->origin[1],
                   (b->zmin + b->zmax) / 2 - m->origin[2]};
    double du = dot(d, m->base_u), dv = dot(d, m->base_v);
    for (int i = 0; i < 3; ++i)
        m->origin[i] += du * m->base_u[i] + dv * m->base_v[i];
}

void texmap_fit_to_material() {
    const Box3d *b = material_box();
    if (!edit_map || !b)
        return;
    PropMapping *m = edit_map;
    double hi[3] = {b->xmax, b->ymax, b->zmax}, lo[3] = {b->xmin, b->ymin, b->zmin};
    double nh = dot(hi, m->normal), nl = dot(lo, m->normal);
    for (int i = 0; i < 3; ++i) {
        hi[i] -= nh * m->normal[i];
        lo[i] -= nl * m->normal[i];
    }
    double w = std::fabs(dot(hi, m->base_u) - dot(lo, m->base_u));
    double h = std::fabs(dot(hi, m->base_v) - dot(lo, m->base_v));
    const Texture *t = edit_texture_record();
    if (!(m->map_flags & map_flag_free_aspect) && t && t->width > 0 && t->height > 0 && h > 0) {
        double r = (double)t->width / t->height;
        if (w / h >= r)
            w = r * h;
        else
            h = w / r;
    }
    m->size_u = m->size_u_saved = w;
    m->size_v = m->size_v_saved = h;
    m->inv_size_u = w != 0 ? 1.0 / w : 0;
    m->inv_size_v = h != 0 ? 1.0 / h : 0;
}

TexmapPickCalls texmap_pick_calls;

void texmap_place_at_pick(const PreviewSample *sample, int x, int y) {
    texmap_pick_calls.places++;
    texmap_pick_calls.sample = sample;
    texmap_pick_calls.x = x;
    texmap_pick_calls.y = y;
}

void mapping_pick_origin(const PreviewSample *sample, const PreviewSample *relative_to) {
    texmap_pick_calls.origins++;
    texmap_pick_calls.sample = sample;
    texmap_pick_calls.relative_to = relative_to;
}

// ---- Texture assignment by name ----------------------------------------------------------------

namespace {

constexpr int error_picture_missing = 14;
constexpr std::int32_t projection_flat = 0x10;
constexpr std::int32_t projection_cylindrical = 1, projection_planar = 8;

void cross(const double *a, const double *b, double *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void normalise(double *v) {
    double n = std::sqrt(dot(v, v));
    if (n > 0)
        for (int k = 0; k < 3; ++k)
            v[k] /= n;
}

// The signed unit vector of n's dominant axis (x, then y, else z).
void dominant_axis(double *n) {
    double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    int k = (ax > ay && ax > az) ? 0 : (ay > ax && ay > az) ? 1 : 2;
    double sign = n[k] < 0 ? -1.0 : 1.0;
    n[0] = n[1] = n[2] = 0;
    n[k] = sign;
}

const SceneFace *sample_face(const PreviewSample *sample) {
    if (!scene_root || !sample)
        return nullptr;
    int f = scene_face_index_of(sample->face);
    if (f < 0 || f >= scene_root->faces.count)
        return nullptr;
    return (const SceneFace *)paged_array_resolve(&scene_root->faces, sample->face).address;
}

} // namespace

void texmap_orient_to_face(const PreviewSample *sample, PropMapping *map) {
    const SceneFace *face = sample_face(sample);
    if (!face || !map)
        return;
    double n[3] = {face->normal[0], face->normal[1], face->normal[2]};
    if (n[0] == map->normal[0] && n[1] == map->normal[1] && n[2] == map->normal[2])
        return;
    if (dot(n, camera.view_direction) > 0)
        for (double &c : n)
            c = -c;
    if (map->projection == projection_flat)
        dominant_axis(n);
    for (int k = 0; k < 3; ++k)
        map->normal[k] = n[k];
    double a[3];
    cross(camera.up, n, a);
    if (std::fabs(dot(a, a)) <= 0.00001) {
        double u[3] = {camera.up[0], camera.up[1], camera.up[2]};
        if (u[2] != 0)
            u[2] = -u[2];
        else if (u[0] != 0)
            u[0] = -u[0];
        else if (u[1] != 0)
            u[1] = -u[1];
        else
            u[1] = 1;
        a[0] = u[0] * n[2] - u[1] * n[1];
        a[1] = u[1] * n[0] - u[2] * n[2];
        a[2] = u[2] * n[1] - u[0] * n[0];
    }
    normalise(a);
    double b[3];
    cross(a, n, b);
    normalise(b);
    for (int k = 0; k < 3; ++k) {
        map->base_u[k] = map->axis_u[k] = a[k];
        map->base_v[k] = map->axis_v[k] = b[k];
    }
    mapping_update_axes(map);
    material_changed();
}

void texture_assign_by_name(TextureAssignRequest *r) {
    if (!r || !r->sample)
        return;
    int m = r->sample->material;
    if (!material_index_valid(m))
        return;
    int index = texture_acquire(r->name ? r->name : "", r->folder_volume, r->folder ? r->folder : "");
    if (index < 0)
        return;
    if (!texture_ensure_loaded(index)) {
        texture_release(index, nullptr);
        msg_format_error(error_picture_missing, r->name ? r->name : "");
        error_show(0);
        return;
    }
    auto *node = (PropMapping *)proptree_new_node('m');
    node->texture = index;
    node->child = material_tree(m);
    material_set_tree(m, node);
    material_set_map_row(m, 0);
    shader_select_material(m);
    edit_node = node;
    shader_select_node();
    texmap_orient_to_face(r->sample, node);
    for (int k = 0; k < 3; ++k)
        node->origin[k] = r->sample->point[k];
    node->size_u = node->size_u_saved = r->size_u;
    node->size_v = node->size_v_saved = r->size_v;
    node->projection = (r->sample->flags & 0x01) ? projection_cylindrical : projection_planar;
    texture_user_add(index, node);
    material_changed();
}
