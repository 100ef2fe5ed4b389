// The editing context and its accessors (see edit_node.h). State: the context globals.
#include "materials/edit_node.h"

#include <cmath>
#include <cstring>

#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "materials/material_panels.h"
#include "materials/material_table.h"
#include "materials/smoothing.h"
#include "materials/texture.h"
#include "preview/preview_refresh.h"
#include "render/raycast.h"

// Keeps pointers to what is being edited: the current material's tree, one node of it, and typed
// views into that node for its surface, mapping, texture, solid or turbulence. Selecting a
// material clears the views, and shader_select_node fills them again from edit_node by its kind
// letter. The setters below work through these views: most compare first, store, bring derived
// values up to date, and then notify. The notifications are named by letter: M calls
// material_changed, H calls preview_rehit_current and D calls preview_mark_deps_current, the last
// two partly under conditions. Without the view it needs, a setter returns 0 and changes nothing.
PropNode *edit_tree = nullptr;
PropNode *edit_node = nullptr;
Surface *edit_surface = nullptr;
PropMapping *edit_map = nullptr;
int edit_texture = -1;
PropSolid *edit_solid = nullptr;
PropTurbulence *edit_turbulence = nullptr;

// The index -1 means no texture, so the table is asked only for 0 and above.
Texture *edit_texture_record() { return edit_texture >= 0 ? texture_record(edit_texture) : nullptr; }

// ---- Selection ----------------------------------------------------------------------------------

static void edit_clear_views() {
    edit_surface = nullptr;
    edit_map = nullptr;
    edit_texture = -1;
    edit_solid = nullptr;
    edit_turbulence = nullptr;
}

// The node and views are dropped before the material changes, because they point into the old
// tree. Only edit_node is set again here; filling the typed views from it is the work of
// shader_select_node.
void shader_select_material(int i) {
    edit_node = nullptr;
    edit_clear_views();
    edit_select_material(i);
    edit_node = proptree_view_current_node();
    menu_update_6_7();
}

void edit_select_material(int i) {
    material_select(i);
    edit_tree = material_cur_tree();
}

// Drops the pointers only: no node is freed and the material selection is left as it is.
void edit_forget_all() {
    edit_clear_views();
    edit_tree = edit_node = nullptr;
}

// Call this after edit_node changes, or the views still describe the previous node. They are
// cleared first, so a null node or a kind without a case leaves them all empty.
void shader_select_node() {
    edit_clear_views();
    if (!edit_node)
        return;
    // The letter decides which node type the cast assumes, so kind must match the real type of the
    // node.
    switch (edit_node->kind) {
    case 'e':
        edit_surface = &static_cast<PropLeaf *>(edit_node)->surface;
        break;
    case 'm':
        // A mapping node carries its own surface, so both views are set and the surface setters
        // work on 'm' nodes as well as on 'e' nodes.
        edit_map = static_cast<PropMapping *>(edit_node);
        edit_surface = &edit_map->surface;
        // This is a copy of the index, not a view: a later change of the node's texture does not
        // show in edit_texture until it is assigned again.
        edit_texture = edit_map->texture;
        break;
    case 'c':
        edit_solid = static_cast<PropSolid *>(edit_node);
        break;
    case 't':
        edit_turbulence = static_cast<PropTurbulence *>(edit_node);
        break;
    default:
        break;
    }
}

int edit_node_is(int letter) { return edit_node && edit_node->kind == letter ? 1 : 0; }

// ---- Notifications --------------------------------------------------------------------------------

void edit_notify_m() { material_changed(); }

// The conditional D: skipped unless the material has the transparent flag. A change that can
// itself alter transparency needs edit_notify_d_always.
void edit_notify_d() {
    if (material_has_current() && (material_cur_flags() & material_flag_transparent))
        preview_mark_deps_current();
}

void edit_notify_d_always() {
    if (material_has_current())
        preview_mark_deps_current();
}

// The conditional H: skipped when the mapping has no bump. It tests the bump as it is now, after
// any store, so it cannot notice a bump that has just become 0.
void edit_notify_h() {
    if (edit_map && edit_map->bump != 0)
        preview_rehit_current();
}

void edit_notify_h_always() { preview_rehit_current(); }

// ---- Surface ---------------------------------------------------------------------------------------

static bool colour_in_use(const std::int32_t c[3]) { return c[0] > 1 || c[1] > 1 || c[2] > 1; }

// Sets or clears the bit by the colour; true when the bit changed.
static bool edit_channel_bit(Surface *s, SurfaceChannels bit, const std::int32_t c[3]) {
    // The old bits are kept to tell a real switch from a change of shade: {0, 0, 0} to {5, 0, 0}
    // moves the bit, {5, 0, 0} to {9, 0, 0} does not.
    SurfaceChannels before = s->channels;
    s->channels = colour_in_use(c) ? (s->channels | bit) : (s->channels & ~bit);
    return s->channels != before;
}

// The common part of the colour setters: nothing for no surface or the same colour; else the
// colour stored, its bit set and M. Returns 0 or 1, and through bit_changed whether the bit moved.
static int edit_store_colour(std::int32_t *field, SurfaceChannels bit, const std::int32_t colour[3],
                             bool *bit_changed) {
    *bit_changed = false;
    if (!edit_surface || !colour || std::memcmp(field, colour, 3 * sizeof *colour) == 0)
        return 0;
    std::memcpy(field, colour, 3 * sizeof *colour);
    *bit_changed = edit_channel_bit(edit_surface, bit, colour);
    edit_notify_m();
    return 1;
}

// The colour getters return a pointer into the node itself, not a copy, so it follows later edits
// and must not be kept once the node is gone.
const std::int32_t *edit_surface_diffuse() { return edit_surface ? edit_surface->diffuse : nullptr; }
const std::int32_t *edit_surface_specular() { return edit_surface ? edit_surface->specular : nullptr; }
const std::int32_t *edit_surface_transmission() {
    return edit_surface ? edit_surface->transmission : nullptr;
}
const std::int32_t *edit_surface_reflection() { return edit_surface ? edit_surface->reflection : nullptr; }
const std::int32_t *edit_surface_angle_colour() {
    return edit_surface ? edit_surface->angle_colour : nullptr;
}

int edit_surface_set_diffuse(const std::int32_t colour[3]) {
    bool moved;
    // The surface is tested before its field's address is taken, since edit_store_colour would
    // test it too late for that.
    return edit_surface ? edit_store_colour(edit_surface->diffuse, surface_channel_diffuse, colour, &moved)
                        : 0;
}

int edit_surface_set_specular(const std::int32_t colour[3]) {
    bool moved;
    return edit_surface ? edit_store_colour(edit_surface->specular, surface_channel_specular, colour, &moved)
                        : 0;
}

int edit_surface_set_transmission(const std::int32_t colour[3]) {
    bool moved;
    if (!edit_surface ||
        !edit_store_colour(edit_surface->transmission, surface_channel_transmission, colour, &moved))
        return 0;
    // The unconditional D is needed because the transparent flag is set only below: on the first
    // visible transmission colour edit_notify_d could still find it clear and skip. A mere change
    // of shade sends no D.
    if (moved)
        edit_notify_d_always();
    // The material flag is only set here. Going back to black clears the surface's channel bit but
    // leaves this flag.
    if (colour_in_use(colour))
        material_cur_set_flags(material_flag_transparent);
    return 1;
}

int edit_surface_set_reflection(const std::int32_t colour[3]) {
    bool moved;
    if (!edit_surface ||
        !edit_store_colour(edit_surface->reflection, surface_channel_reflection, colour, &moved))
        return 0;
    if (moved)
        edit_notify_d_always();
    if (colour_in_use(colour))
        material_cur_set_flags(material_flag_reflective);
    return 1;
}

int edit_surface_set_angle_colour(const std::int32_t colour[3]) {
    bool moved;
    return edit_surface
               ? edit_store_colour(edit_surface->angle_colour, surface_channel_angle_colour, colour, &moved)
               : 0;
}

// The real setters without a rule of their own: store a different value, then M.
static int edit_store_real(double *field, double x) {
    if (!field || *field == x)
        return 0;
    *field = x;
    edit_notify_m();
    return 1;
}

double edit_surface_spec_exponent() { return edit_surface ? edit_surface->spec_exponent : 0; }
int edit_surface_set_spec_exponent(double x) {
    return edit_surface ? edit_store_real(&edit_surface->spec_exponent, x) : 0;
}
double edit_surface_angle_exponent() { return edit_surface ? edit_surface->angle_exponent : 0; }
int edit_surface_set_angle_exponent(double x) {
    return edit_surface ? edit_store_real(&edit_surface->angle_exponent, x) : 0;
}
double edit_surface_refraction() { return edit_surface ? edit_surface->refraction_index : 0; }

int edit_surface_set_refraction(double x) {
    if (!edit_surface)
        return 0;
    // Values outside the open range 0 to 2 become 1, which also keeps zero out of the division
    // below. So 2.5 is stored as 1, with inverse 1 and the channel bit cleared, while 1.5 gives an
    // inverse of about 0.667 and sets the bit.
    if (!(x > 0 && x < 2)) // also a value that is not a number
        x = 1.0;
    if (x == edit_surface->refraction_index)
        return 0;
    edit_surface->refraction_index = x;
    edit_surface->inv_refraction_index = 1 / x;
    if (x != 1)
        edit_surface->channels |= surface_channel_refraction;
    else
        edit_surface->channels &= ~surface_channel_refraction;
    edit_notify_d_always();
    edit_notify_h_always();
    edit_notify_m();
    return 1;
}

// ---- Mapping ---------------------------------------------------------------------------------------

static void edit_notify_mhd() {
    edit_notify_m();
    edit_notify_h();
    edit_notify_d();
}

// True when at least one of the given bits is set, not only when all are.
int edit_map_has_flags(MapFlags bits) { return edit_map && (edit_map->map_flags & bits) ? 1 : 0; }

// Compares the whole flag word, so setting bits already set, or clearing bits already clear,
// returns 0 without an M.
static int edit_map_flags_become(MapFlags flags) {
    if (!edit_map || edit_map->map_flags == flags)
        return 0;
    edit_map->map_flags = flags;
    edit_notify_m();
    return 1;
}

int edit_map_set_flags(MapFlags bits) {
    return edit_map ? edit_map_flags_become(edit_map->map_flags | bits) : 0;
}
int edit_map_clear_flags(MapFlags bits) {
    return edit_map ? edit_map_flags_become(edit_map->map_flags & ~bits) : 0;
}

// The field pointers may be null when there is no mapping: edit_map is tested before they are
// read, and the outputs become 0. A null output is skipped.
static void edit_map_get_pair(const double *fu, const double *fv, double *u, double *v) {
    if (u)
        *u = edit_map ? *fu : 0;
    if (v)
        *v = edit_map ? *fv : 0;
}

// Stores the given one if it differs; true when it did.
static bool edit_store_given(double *field, const double *given) {
    if (!given || *given == *field)
        return false;
    *field = *given;
    return true;
}

void mapping_get_size(double *u, double *v) {
    edit_map_get_pair(edit_map ? &edit_map->size_u : nullptr, edit_map ? &edit_map->size_v : nullptr, u, v);
}

int edit_map_set_size(const double *u, const double *v) {
    if (!edit_map)
        return 0;
    // A size that is not above 0 would give an infinite or negative inverse.
    const double *gu = u && *u > 0 ? u : nullptr;
    // Each direction is judged alone: u = 0 with v = 2 leaves u as it was and still sets v. A
    // value that is not a number fails the test too.
    const double *gv = v && *v > 0 ? v : nullptr;
    bool changed = false;
    if (edit_store_given(&edit_map->size_u, gu)) {
        // The inverse must follow its size at once: size 4 gives 0.25.
        edit_map->inv_size_u = 1 / edit_map->size_u;
        changed = true;
    }
    if (edit_store_given(&edit_map->size_v, gv)) {
        edit_map->inv_size_v = 1 / edit_map->size_v;
        changed = true;
    }
    if (!changed)
        return 0;
    edit_notify_mhd();
    return 1;
}

void edit_map_saved_size(double *u, double *v) {
    edit_map_get_pair(edit_map ? &edit_map->size_u_saved : nullptr,
                      edit_map ? &edit_map->size_v_saved : nullptr, u, v);
}

// Stores without comparing, so it returns 1 even for equal values, and it sends only the
// conditional D, no M.
int edit_map_set_saved_size(double u, double v) {
    if (!edit_map)
        return 0;
    edit_map->size_u_saved = u;
    edit_map->size_v_saved = v;
    edit_notify_d();
    return 1;
}

// The gap and offset setters: each given and different value, then M, H, D.
static int edit_map_set_pair(double *fu, double *fv, const double *u, const double *v) {
    bool changed = edit_store_given(fu, u);
    // The store comes before the || on purpose: with the operands swapped, a changed u would
    // short-circuit and v would never be stored.
    changed = edit_store_given(fv, v) || changed;
    if (!changed)
        return 0;
    edit_notify_mhd();
    return 1;
}

void mapping_get_gap(double *u, double *v) {
    edit_map_get_pair(edit_map ? &edit_map->gap_u : nullptr, edit_map ? &edit_map->gap_v : nullptr, u, v);
}
int edit_map_set_gap(const double *u, const double *v) {
    return edit_map ? edit_map_set_pair(&edit_map->gap_u, &edit_map->gap_v, u, v) : 0;
}

void edit_map_ref_gap(double *u, double *v) {
    edit_map_get_pair(edit_map ? &edit_map->gap_u_saved : nullptr,
                      edit_map ? &edit_map->gap_v_saved : nullptr, u, v);
}

// Neither compares nor notifies: a result of 1 only means that a mapping was there.
int mapping_set_ref_gap(double u, double v) {
    if (!edit_map)
        return 0;
    edit_map->gap_u_saved = u;
    edit_map->gap_v_saved = v;
    return 1;
}

void edit_map_offset(double *u, double *v) {
    edit_map_get_pair(edit_map ? &edit_map->offset_u : nullptr, edit_map ? &edit_map->offset_v : nullptr, u,
                      v);
}
int edit_map_set_offset(const double *u, const double *v) {
    return edit_map ? edit_map_set_pair(&edit_map->offset_u, &edit_map->offset_v, u, v) : 0;
}

const double *edit_map_origin() { return edit_map ? edit_map->origin : nullptr; }

// The comparison is by bytes, so 0.0 and -0.0 count as different and cause a refresh.
int edit_map_set_origin(const double origin[3]) {
    if (!edit_map || !origin || std::memcmp(edit_map->origin, origin, sizeof edit_map->origin) == 0)
        return 0;
    std::memcpy(edit_map->origin, origin, sizeof edit_map->origin);
    edit_notify_mhd();
    return 1;
}

const double *edit_map_normal() { return edit_map ? edit_map->normal : nullptr; }
double edit_map_angle() { return edit_map ? edit_map->angle : 0; }

int edit_map_set_angle(double degrees) {
    // The angle is kept at float precision, so the argument is narrowed before comparing.
    // Otherwise a value such as 0.1, which float rounds differently, would look changed on every
    // call.
    if (!edit_map || (float)degrees == edit_map->angle)
        return 0;
    edit_map->angle = (float)degrees;
    // The axes depend on the angle, so they are updated before the notifications let others look
    // at the mapping.
    mapping_update_axes(edit_map);
    edit_notify_mhd();
    return 1;
}

// Unlike the pair getters, this leaves the outputs untouched when there is no mapping, so the
// caller must give them values first.
void edit_map_base_axes(double u[3], double v[3]) {
    if (!edit_map)
        return;
    if (u)
        std::memcpy(u, edit_map->base_u, sizeof edit_map->base_u);
    if (v)
        std::memcpy(v, edit_map->base_v, sizeof edit_map->base_v);
}

double edit_map_bump() { return edit_map ? edit_map->bump : 0; }

int edit_map_set_bump(double x) {
    if (!edit_map || edit_map->bump == x)
        return 0;
    edit_map->bump = x;
    // Both unconditional forms are used: when the bump goes from 0.5 to 0, edit_notify_h would see
    // the new 0 and skip the very refresh that removes it.
    edit_notify_h_always();
    edit_notify_m();
    edit_notify_d_always();
    return 1;
}

int edit_map_projection() { return edit_map ? edit_map->projection : 0; }

int edit_map_set_projection(int code) {
    if (!edit_map || edit_map->projection == code)
        return 0;
    edit_map->projection = code;
    edit_notify_mhd();
    return 1;
}

void edit_map_key_colours(std::int32_t first[3], std::int32_t second[3]) {
    static const std::int32_t none[3] = {0, 0, 0};
    if (first)
        std::memcpy(first, edit_map ? edit_map->key_colour : none, sizeof none);
    if (second)
        std::memcpy(second, edit_map ? edit_map->key_colour2 : none, sizeof none);
}

// Stores the given colour if it differs; true when it did.
static bool edit_store_key(std::int32_t *field, const std::int32_t *given) {
    if (!given || std::memcmp(field, given, 3 * sizeof *given) == 0)
        return false;
    std::memcpy(field, given, 3 * sizeof *given);
    return true;
}

int edit_map_set_key_colours(const std::int32_t *first, const std::int32_t *second) {
    if (!edit_map)
        return 0;
    // Both stores run before either result is tested, so a change of the first colour cannot keep
    // the second from being stored.
    bool first_changed = edit_store_key(edit_map->key_colour, first);
    bool second_changed = edit_store_key(edit_map->key_colour2, second);
    if (!first_changed && !second_changed)
        return 0;
    // A colour whose flag is off is stored silently: the result is 1, but nothing is notified.
    if ((first_changed && (edit_map->map_flags & map_flag_key_colour)) ||
        (second_changed && (edit_map->map_flags & map_flag_key_colour2)))
        edit_notify_mhd();
    return 1;
}

// ---- Smoothing -------------------------------------------------------------------------------------

int edit_set_smoothing_angle(double radians, int update_faces) {
    // A value that is not a number is refused here, because it would fail both range tests below
    // and its cosine would be stored.
    if (!material_has_current() || std::isnan(radians))
        return 0;
    double c;
    // The limit is kept as a cosine between 0 and 1: π/3 gives about 0.5. From π/2 up it is
    // exactly 0, where std::cos would leave a tiny remainder, and below 0.0001, negative angles
    // included, it is exactly 1.
    if (radians >= M_PI / 2)
        c = 0;
    else if (radians < 0.0001)
        c = 1;
    else
        c = std::cos(radians);
    // Cosines are compared, not angles, so going from 2 to 3 radians changes nothing: both give 0.
    if (c == material_cur_smooth_cos())
        return 0;
    material_cur_set_smooth_cos(c);
    if (update_faces)
        material_update_smoothed_faces();
    edit_notify_m();
    edit_notify_h_always();
    smooth_normal_cache_clear();
    return 1;
}
