// Texture placement on the edited map (see texmap.h).
#include "materials/texmap.h"

#include <cmath>

#include "core/box.h"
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
