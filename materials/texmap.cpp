// Texture placement on the edited map (see texmap.h).
#include "materials/texmap.h"

#include <algorithm>
#include <cmath>

#include "app/shell_services.h"
#include "core/box.h"
#include "core/errors.h"
#include "core/msg.h"
#include "preview/marker.h"
#include "preview/preview_draw.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "app/controls.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "core/fastmath.h"
#include "materials/material_panels.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "materials/texmap_dialog.h"
#include "preview/samples.h"

namespace {

// The texture bar. Its items come from window 199 whatever window shows it.
constexpr int bar_items_window = 199;
constexpr int item_bar_button = 7500, item_bar_button_maps = 7501, item_bar_text = 7502, item_bar_frame = 7503;
constexpr int bar_margin = 8;
constexpr int bar_windows = 256;
// One bar is live at a time, so the button, its window and its top are single values, while the
// laid out heights are kept for each window number and outlast the button.
struct {
    int laid_out_height[bar_windows] = {}; // the window's height with the bar, 0 none
    int window = -1;
    int top = 0; // the bar's top in the window
    Control *button = nullptr;
} bar;

// The taller of the button and the text decides the height, plus the margin: heights of 20 and 12
// give 28. Layout and creation both call this, so they agree on where the bar starts.
int bar_height() {
    int w = 0, h1 = 0, h2 = 0;
    itf_item_size(bar_items_window, item_bar_button, &w, &h1);
    itf_item_size(bar_items_window, item_bar_text, &w, &h2);
    return std::max(h1, h2) + bar_margin;
}

void on_bar_button(Control *c) {
    if (c) // released over the button
        texmap_dialog_show();
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The current material's box, or null while it is empty.
const Box3d *material_box() {
    const Box3d *b = material_bbox(material_current_index());
    // A minimum above its maximum on even one axis marks a box that holds nothing yet. A flat box
    // with equal bounds still counts.
    if (!b || b->xmin > b->xmax || b->ymin > b->ymax || b->zmin > b->zmax)
        return nullptr;
    return b;
}

} // namespace

// Slides the map's origin within its own plane. The vector from the origin to the box centre is
// split along base_u and base_v, and its part along the normal is dropped, so the plane stays
// where it is. With the origin at 0,0,0, the centre at 5,3,2 and the base vectors on x and y, the
// origin becomes 5,3,0. The base vectors must be unit length and perpendicular for this to hold.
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

// Takes the size from the box's high and low corners: both are flattened onto a plane through zero
// along the map's normal, and their distance along base_u and base_v gives width and height. The
// origin is left alone, so centring is a separate call.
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
    // Unless the aspect is free, the longer side is cut so that the picture's proportions fit
    // inside the extent. For a 200 by 100 picture r is 2: an extent of 3 by 1 becomes 2 by 1, and
    // 1 by 1 becomes 1 by 0.5. The h test also keeps the division below from meeting zero.
    if (!(m->map_flags & map_flag_free_aspect) && t && t->width > 0 && t->height > 0 && h > 0) {
        double r = (double)t->width / t->height;
        if (w / h >= r)
            w = r * h;
        else
            h = w / r;
    }
    m->size_u = m->size_u_saved = w;
    m->size_v = m->size_v_saved = h;
    // A size of zero stores an inverse of zero instead of dividing; the size and its inverse have
    // to change together.
    m->inv_size_u = w != 0 ? 1.0 / w : 0;
    m->inv_size_v = h != 0 ? 1.0 / h : 0;
}

TexmapPickCalls texmap_pick_calls;

// The marker goes to the picked pixel, the map is turned to the face and its origin put on the hit.
void texmap_place_at_pick(const PreviewSample *sample, int x, int y) {
    // The call is recorded ahead of the checks, so a pick without a map or a sample is counted
    // too.
    texmap_pick_calls.places++;
    texmap_pick_calls.sample = sample;
    texmap_pick_calls.x = x;
    texmap_pick_calls.y = y;
    PropMapping *m = edit_map;
    if (!m || !sample)
        return;
    // The conversion works in place, so it gets copies; the marker needs window coordinates.
    int wx = x, wy = y;
    preview_to_window_xy(&wx, &wy);
    marker_start(0);
    marker_set_point(wx, wy);
    texmap_orient_to_face(sample, m);
    const double hit[3] = {sample->point[0], sample->point[1], sample->point[2]};
    edit_map_set_origin(hit);
}

namespace {

// The first 'c' or 't' node reached from the root through 'm' nodes.
PropNode *first_frame(PropNode *node) {
    while (node && node->kind == 'm')
        node = static_cast<PropMapping *>(node)->child;
    return node && (node->kind == 'c' || node->kind == 't') ? node : nullptr;
}

// Accepts only what first_frame returns: a node of a kind other than 'c' is read as a turbulence
// node.
const double *frame_origin(PropNode *node) {
    return node->kind == 'c' ? static_cast<PropSolid *>(node)->origin : static_cast<PropTurbulence *>(node)->origin;
}

// Visits the tree by recursing into a solid's first child and looping on to the second, or to the
// single child of a map or turbulence node. Since depth is passed by value, it counts the nodes on
// the path from the root, not all visited nodes, and ends the walk on a path that is too deep.
void move_own_maps(PropNode *node, const PreviewSample *sample, const double hit[3], const double offset[3],
                   bool relative, int depth) {
    while (node && depth++ < PROPTREE_MAX_DEPTH) {
        if (node->kind == 'c') {
            move_own_maps(static_cast<PropSolid *>(node)->child, sample, hit, offset, relative, depth);
            node = static_cast<PropSolid *>(node)->child2;
        } else if (node->kind == 'm') {
            auto *m = static_cast<PropMapping *>(node);
            if (m->map_flags & map_flag_own) {
                texmap_orient_to_face(sample, m);
                // A relative pick shifts each own map by the same offset, keeping their spacing;
                // an absolute pick puts them all on the hit point.
                for (int k = 0; k < 3; ++k)
                    m->origin[k] = relative ? m->origin[k] + offset[k] : hit[k];
                material_changed();
            }
            node = m->child;
        } else if (node->kind == 't') {
            node = static_cast<PropTurbulence *>(node)->child;
        } else {
            return;
        }
    }
}

} // namespace

// Moves the material's pattern to a picked point. With relative_to the offset runs from that
// sample to the new one; without it, from the first frame's origin to the hit. With neither a
// frame nor relative_to the offset stays zero, and just the maps flagged as own are moved.
void mapping_pick_origin(const PreviewSample *sample, const PreviewSample *relative_to) {
    texmap_pick_calls.origins++;
    texmap_pick_calls.sample = sample;
    texmap_pick_calls.relative_to = relative_to;
    PropNode *tree = material_cur_tree();
    if (!sample || !tree)
        return;
    const double hit[3] = {sample->point[0], sample->point[1], sample->point[2]};
    double offset[3] = {0, 0, 0};
    PropNode *frame = first_frame(tree);
    for (int k = 0; k < 3; ++k) {
        if (relative_to)
            offset[k] = hit[k] - relative_to->point[k];
        else if (frame)
            offset[k] = hit[k] - frame_origin(frame)[k];
    }
    if (frame && (offset[0] != 0 || offset[1] != 0 || offset[2] != 0)) {
        // proptree_translate takes no node, so edit_node is pointed at the root for the call and
        // then put back, which keeps the user's selection.
        PropNode *kept = edit_node;
        edit_node = tree;
        proptree_translate(offset[0], offset[1], offset[2]);
        edit_node = kept;
        panel_backdrop_refresh();
    }
    // Only a relative pick may stop on a zero offset. In an absolute pick the frame can already
    // lie on the hit while own maps lie elsewhere, and those still have to be moved.
    if (relative_to && offset[0] == 0 && offset[1] == 0 && offset[2] == 0)
        return;
    move_own_maps(tree, sample, hit, offset, relative_to != nullptr, 0);
}

// ---- Texture assignment by name ----------------------------------------------------------------

namespace {

constexpr int error_picture_missing = 14;
// Compared with the whole projection value, not tested as a bit.
constexpr std::int32_t projection_flat = 0x10;
constexpr std::int32_t projection_cylindrical = 1, projection_planar = 8;

void cross(const double *a, const double *b, double *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A zero vector is left as it is, which avoids a division by zero.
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
    // The index is checked against the face count before the reference is resolved; a failed check
    // returns null, and the caller then uses the sample's own normal.
    int f = scene_face_index_of(sample->face);
    if (f < 0 || f >= scene_root->faces.count)
        return nullptr;
    return (const SceneFace *)paged_array_resolve(&scene_root->faces, sample->face).address;
}

} // namespace

// Builds the map's plane from a face: the normal is turned towards the viewer, base_u is made from
// the camera's up vector and that normal, and base_v from base_u and the normal. The origin and
// size are not set here.
void texmap_orient_to_face(const PreviewSample *sample, PropMapping *map) {
    if (!sample || !map)
        return;
    // The face's unit normal; a sample whose face is not in the scene gives its own normal.
    const SceneFace *face = sample_face(sample);
    const float *normal = face ? face->normal : sample->normal;
    double n[3] = {normal[0], normal[1], normal[2]};
    // The comparison is exact and uses the normal before it is reversed or snapped. A map already
    // on this plane keeps its axes, while a face whose normal gets reversed below is worked out
    // again on each call.
    if (n[0] == map->normal[0] && n[1] == map->normal[1] && n[2] == map->normal[2])
        return;
    if (n[0] == 0 && n[1] == 0 && n[2] == 0)
        return; // a face without a normal gives the map no plane
    // A normal that runs along the view direction points away from the viewer and is reversed.
    // This comes before the snap to an axis, so the snapped axis keeps the corrected sign.
    if (dot(n, camera.view_direction) > 0)
        for (double &c : n)
            c = -c;
    if (map->projection == projection_flat)
        dominant_axis(n);
    for (int k = 0; k < 3; ++k)
        map->normal[k] = n[k];
    double a[3];
    // With up at 0,0,1 and a normal of 0,-1,0 this gives 1,0,0, and the later cross product gives
    // 0,0,-1, so v runs down the view.
    cross(camera.up, n, a);
    // The squared length falls this low when up and the normal are almost parallel, as on a floor
    // seen from straight above; normalising it would give an unreliable direction.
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
        // These products are paired differently from cross(), which would give zero again for an
        // axis and its reverse. With up and normal both 0,0,1, u is 0,0,-1 and a becomes 0,1,0, a
        // usable direction in the plane.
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

// The request's size, or with fit the material's extent (read back into the request); then the
// gaps, a saved gap that is not above 0 being that axis's size.
void assign_size_and_gaps(PropMapping *node, TextureAssignRequest *r) {
    // Set before fitting, because texmap_fit_to_material reads this flag to decide whether to keep
    // the picture's proportions.
    if (!r->keep_aspect)
        node->map_flags |= map_flag_free_aspect;
    // The two fitting calls work on edit_map and the current material, not on the node passed in,
    // so with fit set the node has to be the edit_map.
    if (r->fit) {
        texmap_center_on_material();
        texmap_fit_to_material();
        r->size_u = node->size_u;
        r->size_v = node->size_v;
    } else {
        node->size_u = node->size_u_saved = r->size_u;
        node->size_v = node->size_v_saved = r->size_v;
        node->inv_size_u = r->size_u != 0 ? 1.0 / r->size_u : 0;
        node->inv_size_v = r->size_v != 0 ? 1.0 / r->size_v : 0;
    }
    node->gap_u = r->gap_u;
    node->gap_v = r->gap_v;
    // Only the saved gap falls back to the size: a gap of 0 on a map 3 wide stores 0 as the gap
    // and 3 as the saved one.
    node->gap_u_saved = r->gap_u > 0 ? r->gap_u : node->size_u;
    node->gap_v_saved = r->gap_v > 0 ? r->gap_v : node->size_v;
}

// Puts a named picture on the sample's material as a new map at the root of its tree. The texture
// is acquired and loaded before any node is made, so a failure leaves the tree unchanged.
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
        // Gives back the reference just acquired; no node has been registered as its user yet,
        // hence the null.
        texture_release(index, nullptr);
        msg_format_error(error_picture_missing, r->name ? r->name : "");
        error_show(0);
        return;
    }
    auto *node = (PropMapping *)proptree_new_node('m');
    node->texture = index;
    // The old tree becomes the new map's child, so it has to be read before material_set_tree
    // replaces the root.
    node->child = material_tree(m);
    material_set_tree(m, node);
    material_set_map_row(m, 0);
    // Material and node are selected before the size is assigned, because fitting works on the
    // current selection.
    shader_select_material(m);
    edit_node = node;
    shader_select_node();
    texmap_orient_to_face(r->sample, node);
    for (int k = 0; k < 3; ++k)
        node->origin[k] = r->sample->point[k];
    assign_size_and_gaps(node, r);
    // Neither value equals projection_flat, so while the map keeps this projection, turning it to
    // a face uses the true normal without snapping to an axis.
    node->projection = (r->sample->flags & 0x01) ? projection_cylindrical : projection_planar;
    texture_user_add(index, node);
    material_changed();
}

TexmapPending texmap_pending;

// The current material's picked sample, when it is valid and of that material.
static const PreviewSample *current_picked_sample() {
    int m = material_current_index();
    PagedRef *ref = material_picked_sample(m);
    if (m < 0 || !ref || *ref == paged_ref_none_value)
        return nullptr;
    const PreviewSample *sample = preview_sample_at(*ref);
    return sample && sample->material == m ? sample : nullptr;
}

// Applies the pending values in one of two ways: a new picture goes through texture_assign_by_name
// at the material's picked sample, and without such a sample nothing happens; otherwise the edited
// map is resized in place.
void texmap_apply_size() {
    TexmapPending &p = texmap_pending;
    if (p.new_picture) {
        const PreviewSample *sample = current_picked_sample();
        if (!sample)
            return;
        TextureAssignRequest r{p.name, p.folder_volume, p.folder, sample, p.size_u, p.size_v,
                               p.gap_u,  p.gap_v,        p.keep_aspect, p.fit};
        texture_assign_by_name(&r);
        // Fitting may have replaced the sizes, so they are copied back for the dialog. If the
        // assignment stopped early, the request still holds the values it was given.
        p.size_u = r.size_u;
        p.size_v = r.size_v;
        texmap_dialog_rebuild_list();
        return;
    }
    if (!edit_map)
        return;
    // The sample is null because assign_size_and_gaps does not read it. The fields are filled by
    // position, so their order must follow the request's declaration.
    TextureAssignRequest r{p.name, p.folder_volume, p.folder, nullptr, p.size_u, p.size_v,
                           p.gap_u, p.gap_v, p.keep_aspect, p.fit};
    assign_size_and_gaps(edit_map, &r);
    p.size_u = r.size_u;
    p.size_v = r.size_v;
    material_changed();
    texmap_dialog_refresh();
}

// Enlarges a window's description by the bar's height and adds the frame and the text below the
// old content. The button is made separately by texmap_bar_create.
void texmap_bar_layout(int window) {
    int w = 0, h = 0;
    if (window < 0 || window >= bar_windows || !itf_window_described_size(window, &w, &h))
        return;
    int height = bar_height();
    // With a described height of 200 and a bar of 28, the first call stores 228; a later call that
    // reads 228 stops here, while a reloaded description reads 200 and is enlarged again.
    if (bar.laid_out_height[window] == h && h > 0)
        return; // already enlarged since the description was loaded
    int fx = 0, fy = 0, fw = 0, fh = 0, tx = 0, ty = 0, tw = 0, th = 0, cadre = -1, style = -1, message = -1;
    itf_item_position(bar_items_window, item_bar_frame, &fx, &fy);
    itf_item_size(bar_items_window, item_bar_frame, &fw, &fh);
    itf_item_cadre(bar_items_window, item_bar_frame, &cadre);
    itf_item_position(bar_items_window, item_bar_text, &tx, &ty);
    itf_item_size(bar_items_window, item_bar_text, &tw, &th);
    itf_item_style(bar_items_window, item_bar_text, &style);
    itf_item_value(bar_items_window, item_bar_text, &message);
    itf_window_resize(window, w, h + height);
    itf_window_set_size_wh(window, w, h + height);
    // The frame is inset by 4 at each side and by 2 above and below.
    if (cadre >= 0)
        itf_window_add_frame(window, cadre, 4, h + 2, w - 8, height - 4);
    if (message >= 0)
        itf_window_add_text(window, message, tx, h + (height - th) / 2, tw, th, style);
    bar.laid_out_height[window] = h + height;
}

// Needs texmap_bar_layout to have run: the described height is taken to include the bar already,
// so 228 with a bar of 28 puts the top at 200.
void texmap_bar_create(int window) {
    texmap_bar_remove();
    int w = 0, h = 0, x = 0, y = 0, bw = 0, bh = 0;
    WindowRecord *record = itf_window_handle(window);
    if (!record || !itf_window_described_size(window, &w, &h))
        return;
    itf_item_position(bar_items_window, item_bar_button, &x, &y);
    itf_item_size(bar_items_window, item_bar_button, &bw, &bh);
    int height = bar_height();
    bar.top = h - height;
    bar.button = itf_create_item_widget_at(record, bar_items_window, 1, x, bar.top + (height - bh) / 2,
                                           item_bar_button, CTL_PUSH_BUTTON, nullptr);
    if (!bar.button)
        return;
    // Set only once the button exists, so a failed creation leaves the window at -1.
    bar.window = window;
    ctl_set_release_on_up(bar.button, 1);
    ctl_on_action(bar.button, callback_plain(on_bar_button));
    ctl_show(bar.button, 1);
}

void texmap_bar_refresh() {
    if (!bar.button)
        return;
    int maps = 0;
    proptree_rows_enum(nullptr, nullptr, &maps, nullptr, 2);
    // The same button changes its pictures according to whether the enumeration counted any maps;
    // the second item serves only as a source of pictures.
    itf_widget_apply_picts(bar_items_window, maps > 0 ? item_bar_button_maps : item_bar_button, bar.button);
    ctl_redraw(bar.button);
}

void texmap_bar_remove() {
    ctl_destroy(bar.button);
    bar.window = -1;
}

Control *texmap_bar_button() { return bar.button; }
