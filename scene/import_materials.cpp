// The import host's material commands (see import_materials.h). A shading tree comes from plug
// pointers, so its walk is bounded (depth 32, 1024 nodes a material), its tables are bounded
// (65536 values) and every double it uses must be finite; a node that breaks a rule becomes the
// default leaf and the material counts one refusal.
#include "scene/import_materials.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/msg.h"
#include "core/strings.h"
#include "materials/material_table.h"
#include "materials/matfile.h"
#include "materials/proptree.h"
#include "materials/shadetree_io.h"
#include "materials/texture.h"
#include "materials/texture_search.h"
#include "scene/import_host.h"

namespace {

constexpr int text_material_prefix = 52;
// material_append refuses once the count reaches this, so the highest index it can hand out is
// 65533.
constexpr int material_count_limit = 0xFFFE;

// The walk of one material's tree.
struct TreeWalk {
    // Table index that was current when the walk opened; node_by_type reports it with an unknown
    // node type.
    int material;
    // Total of the nodes entered so far. It is not lowered on the way back up, unlike depth, so it
    // bounds wide trees as well as deep ones.
    int nodes;
    int depth;
    bool limit_reported;
};

// Points at a TreeWalk on the stack of the outermost plug_shading_tree call and is null between
// trees. It must be put back on every way out of that call, or the next material would use a dead
// stack frame.
TreeWalk *walk = nullptr; // the tree being built, for the nested calls

void bytes_to_colour(const std::uint8_t *in, std::int32_t *out) {
    for (int i = 0; i < 3; ++i)
        out[i] = in[i];
}

void clamp_colour(std::int32_t *c) {
    for (int i = 0; i < 3; ++i)
        c[i] = c[i] < 0 ? 0 : c[i] > 255 ? 255 : c[i];
}

void set_grey(std::int32_t *c, int v) { c[0] = c[1] = c[2] = v; }

// Swaps the second and third components, so (1, 2, 3) becomes (1, 3, 2). The local copy lets out
// and in be the same array.
void vec_swap_yz(double *out, const double *in) {
    double v[3] = {in[0], in[2], in[1]};
    std::memcpy(out, v, sizeof v);
}

// A zero size gives 0 and not infinity, so a flat cell or map does not bring non-finite values
// into the node.
double inverse_or_zero(double v) { return v != 0 ? 1.0 / v : 0; }

// Diffuse 100, specular 160, exponent 6, refraction index 2, sixth exponent 1; normalised.
PropNode *default_leaf() {
    auto *leaf = static_cast<PropLeaf *>(proptree_new_node('e'));
    Surface &s = leaf->surface;
    set_grey(s.diffuse, 100);
    set_grey(s.specular, 160);
    s.spec_exponent = 6.0;
    s.refraction_index = 2.0;
    s.angle_exponent = 1.0;
    s.channels = 1;
    surface_normalise_scene(&s);
    return leaf;
}

// A refused node: the default leaf, counted once a material for the size limits.
PropNode *refused_node(const char *fault) {
    // The caller returns this leaf in place of its node without walking the record's children, so
    // one bad value in an inner node drops the whole branch below it.
    import_refuse(PLUG_CMD_MATERIAL, fault);
    return default_leaf();
}

// A leaf from the surface fields that the leaf record and the simple material share.
template <class R> PropLeaf *leaf_from_record(const R *r) {
    // The tag 'e' must match the PropLeaf cast. The caller has to check the three doubles first;
    // the colours come from bytes and are within 0 to 255 already.
    auto *leaf = static_cast<PropLeaf *>(proptree_new_node('e'));
    Surface &s = leaf->surface;
    bytes_to_colour(r->diffuse, s.diffuse);
    bytes_to_colour(r->specular, s.specular);
    bytes_to_colour(r->reflection, s.reflection);
    bytes_to_colour(r->transmission, s.transmission);
    bytes_to_colour(r->sixth, s.angle_colour);
    s.spec_exponent = r->spec_exponent;
    s.refraction_index = r->refraction_index;
    s.angle_exponent = r->sixth_exponent;
    s.channels = 1;
    surface_normalise_scene(&s);
    return leaf;
}

PropNode *leaf_node(const plug_shade_leaf *r) {
    const double values[3] = {r->spec_exponent, r->refraction_index, r->sixth_exponent};
    if (!finite_all(values, 3))
        return refused_node("a surface value that is not finite");
    return leaf_from_record(r);
}

// A table of doubles as floats; false when its count or pointer is not usable.
bool table_usable(std::int32_t count, const double *values) {
    // A count of 0 is usable even with a null pointer, since nothing is read. A positive count
    // needs a pointer, and negative or oversized counts fail before any allocation size is worked
    // out.
    return count >= 0 && count <= import_table_count_max && (count == 0 || values);
}

// The node gets its own float copy and does not keep the plug's pointer. Null means either an
// empty table or a failed allocation, so callers that care must look at the count first.
float *table_copy(std::int32_t count, const double *values) {
    if (count <= 0)
        return nullptr;
    auto *out = static_cast<float *>(mem_alloc(sizeof(float) * (std::size_t)count));
    if (!out)
        return nullptr;
    for (int i = 0; i < count; ++i)
        out[i] = (float)values[i];
    return out;
}

PropNode *turbulence_node(const plug_shade_turbulence *r) {
    // All checks come before the node is created, so these refusals have nothing to release.
    if (!finite_all(r->vector, 3) || !finite_all(r->amplitude, 3) || !finite_all(r->vector2, 3) ||
        !std::isfinite(r->strength))
        return refused_node("a turbulence value that is not finite");
    if (!table_usable(r->table_count, r->table))
        return refused_node("a noise table that cannot be read");
    auto *t = static_cast<PropTurbulence *>(proptree_new_node('t'));
    vec_swap_yz(t->origin, r->vector);
    vec_swap_yz(t->amplitude, r->amplitude);
    std::memcpy(t->freq, r->vector2, sizeof t->freq);
    t->strength = r->strength;
    t->table_split = r->table_option;
    if (r->table_count > 0) {
        t->table = table_copy(r->table_count, r->table);
        // The half-built node is released before the default leaf replaces it. table_count is set
        // only after the copy succeeded, so it does not describe a table that is absent.
        if (!t->table) {
            proptree_node_free(t);
            return refused_node("a noise table that could not be allocated");
        }
        t->table_count = r->table_count;
    }
    // The recursion comes last, when the node's own fields are complete. A null child record
    // yields the default leaf, so the child is still filled.
    t->child = plug_shading_tree(r->child);
    return t;
}

PropNode *solid_node(const plug_shade_solid *r) {
    if (!finite_all(r->origin, 3) || !finite_all(&r->frame[0][0], 9) || !finite_all(r->corner, 3) ||
        !finite_all(r->values, 3))
        return refused_node("a solid value that is not finite");
    // All three profiles are checked before the node exists, even if the complete-set test further
    // down then leaves them unused.
    for (const plug_shade_profile &p : r->profiles)
        if (!table_usable(p.count, p.values))
            return refused_node("a profile table that cannot be read");
    auto *c = static_cast<PropSolid *>(proptree_new_node('c'));
    vec_swap_yz(c->origin, r->origin);
    vec_swap_yz(c->axis_u, r->frame[0]);
    vec_swap_yz(c->axis_v, r->frame[1]);
    vec_swap_yz(c->axis_w, r->frame[2]);
    for (int i = 0; i < 3; ++i) {
        c->cell[i] = r->corner[i];
        // The reciprocal of the cell size on the same axis: a size of 4 gives 0.25, a size of 0
        // gives 0.
        c->freq[i] = inverse_or_zero(r->corner[i]);
        c->threshold[i] = r->values[i];
    }
    c->pattern_flags = r->value;
    c->shape = r->mode;
    c->smooth = r->smoothed;
    // The profiles travel only as a complete set.
    const plug_shade_profile *p = r->profiles;
    if (p[0].values && p[1].values && p[2].values && p[1].count > 0 && p[2].count > 0) {
        PropProfile *out[3] = {&c->profile_u, &c->profile_v, &c->profile_w};
        for (int i = 0; i < 3; ++i) {
            out[i]->values = table_copy(p[i].count, p[i].values);
            // The count follows the copy: a profile whose allocation failed or whose count was 0
            // ends up empty, without a length that points at nothing.
            out[i]->count = out[i]->values ? p[i].count : 0;
        }
    }
    box_half_sizes(c);
    // A missing first child becomes a bare new leaf, without the grey values of default_leaf,
    // while a missing second child does get default_leaf through plug_shading_tree.
    c->child = r->child ? plug_shading_tree(r->child) : proptree_new_node('e');
    c->child2 = plug_shading_tree(r->child2);
    return c;
}

// Translates the plug's projection code to the node's. The two numberings cross: 8 becomes 16,
// while 16 becomes 8, as does any unlisted code such as 0.
int map_projection(int code) {
    switch (code) {
    case 1:
    case 2:
    case 4:
        return code;
    case 8:
        return 16;
    case 64:
        return 32;
    default: // 16 among them, which also takes flag 0x20
        return 8;
    }
}

// The folder and name of a texture path, split at its last separator.
void split_path(const char *path, char *folder, char *name, std::size_t size) {
    // Both kinds of separator count and the last one wins: "maps\stone/wall.bmp" gives the folder
    // "maps\stone" and the name "wall.bmp". The separator itself is dropped.
    const char *cut = nullptr;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            cut = p;
    if (!cut) {
        folder[0] = '\0';
        str_copy_bounded(name, path, size);
        return;
    }
    std::size_t n = (std::size_t)(cut - path);
    // A folder that is too long is cut to leave room for its terminator; size has to hold for both
    // output buffers.
    if (n >= size)
        n = size - 1;
    std::memcpy(folder, path, n);
    folder[n] = '\0';
    str_copy_bounded(name, cut + 1, size);
}

void map_frame(PropMapping *m, const plug_shade_map *r) {
    // Both axes are negated and have y and z swapped. With axis_u (1, 0, 0) and axis_v (0, 1, 0),
    // u becomes (-1, 0, 0), v becomes (0, 0, -1) and their cross product n is (0, -1, 0).
    double u[3] = {-r->axis_u[0], -r->axis_u[2], -r->axis_u[1]};
    double v[3] = {-r->axis_v[0], -r->axis_v[2], -r->axis_v[1]};
    auto normalise = [](double *a) {
        // An axis of length zero is left as it is instead of being divided; its cross product is
        // then zero, which selects the default frame below.
        double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (l > 0)
            for (int i = 0; i < 3; ++i)
                a[i] /= l;
    };
    normalise(u);
    normalise(v);
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // With unit axes this sum is the squared sine of the angle between them, so axes within about
    // 0.18 degrees of parallel count as having no plane. Axes that pass are kept as given, not
    // made perpendicular.
    if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 0.00001) {
        // The default frame: the map lies in the x-y plane.
        const double du[3] = {1, 0, 0}, dv[3] = {0, 1, 0}, dn[3] = {0, 0, 1};
        std::memcpy(m->base_u, du, sizeof du);
        std::memcpy(m->base_v, dv, sizeof dv);
        std::memcpy(m->normal, dn, sizeof dn);
        return;
    }
    normalise(n);
    std::memcpy(m->base_u, u, sizeof u);
    std::memcpy(m->base_v, v, sizeof v);
    std::memcpy(m->normal, n, sizeof n);
}

PropNode *map_node(const plug_shade_map *r) {
    // split_path reads up to the terminator, so one must be present inside the fixed array before
    // the path is used.
    if (!std::memchr(r->path, 0, sizeof r->path))
        return refused_node("a texture path without its end");
    const double values[] = {r->origin[0],     r->origin[1],        r->origin[2],      r->angle,
                             r->size_u,        r->size_v,           r->axis_u[0],      r->axis_u[1],
                             r->axis_u[2],     r->axis_v[0],        r->axis_v[1],      r->axis_v[2],
                             r->offset_u,      r->offset_v,         r->gap_u,          r->gap_v,
                             r->spec_exponent, r->refraction_index, r->sixth_exponent, r->colour_weight};
    if (!finite_all(values, (int)(sizeof values / sizeof values[0])))
        return refused_node("a map value that is not finite");
    auto *m = static_cast<PropMapping *>(proptree_new_node('m'));
    char folder[texture_ref_text_bytes], name[texture_ref_text_bytes];
    split_path(r->path, folder, name, sizeof name);
    m->map_flags |= map_flag_unregistered;
    m->texture = -1;
    // Must be set before the diffuse colour is chosen, because that choice tests this flag.
    if (r->options & 8)
        m->map_flags |= map_flag_own;
    map_frame(m, r);
    vec_swap_yz(m->origin, r->origin);
    m->angle = (float)r->angle;
    m->size_u = m->size_u_saved = r->size_u;
    m->size_v = m->size_v_saved = r->size_v;
    m->inv_size_u = inverse_or_zero(r->size_u);
    m->inv_size_v = inverse_or_zero(r->size_v);
    m->offset_u = r->offset_u;
    m->offset_v = r->offset_v;
    // The gap is taken only together with its repeat bit; otherwise the new node keeps the gap it
    // was created with.
    if (r->repeat_bits & 1) {
        m->map_flags |= map_flag_repeat_u;
        m->gap_u = m->gap_u_saved = r->gap_u;
    }
    if (r->repeat_bits & 2) {
        m->map_flags |= map_flag_repeat_v;
        m->gap_v = m->gap_v_saved = r->gap_v;
    }
    // These two flags have the same bit values in the record and in the node, so a mask carries
    // them over. The repeat bits and 0x10 are translated one by one instead.
    m->map_flags |= r->repeat_bits & (map_flag_u_as_stored | map_flag_v_mirrored);
    m->fit_to_material = (r->repeat_bits & 0x10) ? 1 : 0;
    // The record holds six bytes in a row: the first three are one key colour, the next three the
    // other.
    bytes_to_colour(r->colours, m->key_colour);
    bytes_to_colour(r->colours + 3, m->key_colour2);
    m->projection = map_projection(r->projection);
    // Code 16 shares projection 8 with the unlisted codes, so this flag is what still tells it
    // apart.
    if (r->projection == 16)
        m->map_flags |= map_flag_parallel_only;
    Surface &s = m->surface;
    bytes_to_colour(r->base, m->map_colour);
    m->grey_blend = r->colour_weight;
    // The base colour goes unchanged into the diffuse only at a weight of exactly 0 with the own
    // flag set; in other cases it is blended. map_colour keeps the unblended base either way.
    if (r->colour_weight == 0 && (m->map_flags & map_flag_own))
        bytes_to_colour(r->base, s.diffuse);
    else
        colour_blend_to_grey(m->map_colour, r->colour_weight, s.diffuse);
    bytes_to_colour(r->specular, s.specular);
    bytes_to_colour(r->reflection, s.reflection);
    bytes_to_colour(r->transmission, s.transmission);
    bytes_to_colour(r->sixth, s.angle_colour);
    // Tested on the colours as they came, before surface_normalise_scene runs. All three channels
    // must be 255; (255, 255, 254) does not set the flag.
    if (s.transmission[0] == 255 && s.transmission[1] == 255 && s.transmission[2] == 255)
        m->map_flags |= map_flag_relief_only;
    // Colours copied from bytes cannot leave 0 to 255, so this matters for a diffuse that came out
    // of the blend.
    for (std::int32_t *c : {s.diffuse, s.specular, s.reflection, s.transmission, s.angle_colour})
        clamp_colour(c);
    s.spec_exponent = r->spec_exponent;
    s.refraction_index = r->refraction_index;
    s.angle_exponent = r->sixth_exponent;
    surface_normalise_scene(&s);
    // Runs after the frame, origin, angle, sizes and offsets have been stored in the node.
    mapping_update_axes(m);
    texture_ref_add(name, folder, -1, m);
    m->child = plug_shading_tree(r->child);
    return m;
}

// The first byte of a record selects the struct it is read as, so it has to be right before any
// other field is touched.
PropNode *node_by_type(const void *record) {
    switch (*static_cast<const std::uint8_t *>(record)) {
    case PLUG_SHADE_LEAF:
        return leaf_node(static_cast<const plug_shade_leaf *>(record));
    case PLUG_SHADE_MAP:
        return map_node(static_cast<const plug_shade_map *>(record));
    case PLUG_SHADE_SOLID:
        return solid_node(static_cast<const plug_shade_solid *>(record));
    case PLUG_SHADE_TURBULENCE:
        return turbulence_node(static_cast<const plug_shade_turbulence *>(record));
    default:
        // plug_material clears this flag for each material, so several unknown nodes in one tree
        // give one report. The branch becomes a default leaf and no refusal is counted.
        import_report_bad_number(&import_state.bad_shading_reported, walk ? walk->material : 0);
        return default_leaf();
    }
}

// Room for one more material, and one appended and selected: its index, or -1.
int material_append() {
    // The limit is tested first, so a full table is not asked to grow.
    if (materials_count() >= material_count_limit || materials_add(1) != 1)
        return -1;
    int index = materials_count() - 1;
    // The selection matters later: plug_shading_tree takes the current index as the material to
    // name in its reports.
    material_select(index);
    return index;
}

void default_name(int index) {
    char name[material_name_bytes + 16];
    // Numbers by the count and not by the index, so the material at index 0 gets the prefix
    // followed by 1. This holds only right after the append, while the new material is the last
    // one.
    std::snprintf(name, sizeof name, "%s%d", msg_text(text_material_prefix), materials_count());
    material_set_name(index, name);
}

// A shader file name that stays inside the library folder: no separator, no "..", no leading ".".
bool plain_file_name(const char *name) {
    // Stricter than needed for paths alone: a name such as "a..b" is refused too. An empty name
    // would pass, so plug_material tests for that first.
    return name[0] != '.' && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

} // namespace

// The outermost call opens a walk on its own stack; the calls that node builders make for their
// children find it through the shared pointer and add to the same counts.
PropNode *plug_shading_tree(const void *record) {
    // A null record returns before the walk is touched, so filler leaves do not use up the node
    // limit.
    if (!record)
        return default_leaf();
    TreeWalk own = {material_current_index(), 0, 0, false};
    TreeWalk *outer = walk;
    if (!walk)
        walk = &own;
    // With a depth limit of 32, the 33rd record in a chain is replaced by a leaf. This also ends a
    // tree whose records point back at themselves.
    if (walk->depth >= import_tree_depth_max || walk->nodes >= import_tree_nodes_max) {
        PropNode *leaf = default_leaf();
        // Every branch cut off gets its leaf, but the tree counts a single refusal for the limits.
        if (!walk->limit_reported) {
            walk->limit_reported = true;
            import_refuse(PLUG_CMD_MATERIAL, "a shading tree too deep or too large");
        }
        // Clears the pointer when this was the outermost call; in a nested call outer is the same
        // walk and nothing changes.
        walk = outer;
        return leaf;
    }
    ++walk->nodes;
    ++walk->depth;
    PropNode *node = nullptr;
    try {
        node = node_by_type(record);
    } catch (...) {
        // An exception passes through each nested level, and each one undoes its own depth step
        // and restores the pointer before passing it on.
        --walk->depth;
        walk = outer;
        throw;
    }
    --walk->depth;
    walk = outer;
    return node;
}

int plug_simple_material(const plug_surface_record *r) {
    const double values[3] = {r->spec_exponent, r->refraction_index, r->sixth_exponent};
    // Checked before the append, so a refused record adds no material. A full table also gives -1
    // but counts no refusal here.
    if (!finite_all(values, 3)) {
        import_refuse(PLUG_CMD_SURFACE, "a value that is not finite");
        return -1;
    }
    int index = material_append();
    if (index < 0)
        return -1;
    PropLeaf *leaf = leaf_from_record(r);
    material_set_tree(index, leaf);
    default_name(index);
    material_set_use_count(index, 0);
    return index;
}

int plug_material(const plug_material_record *r) {
    // The names are later read as C strings, so both must end inside their arrays. Like the number
    // check after it, this comes before the append.
    if (!std::memchr(r->name, 0, sizeof r->name) || !std::memchr(r->shader_file, 0, sizeof r->shader_file)) {
        import_refuse(PLUG_CMD_MATERIAL, "a name without its end");
        return -1;
    }
    if (!std::isfinite(r->smooth_cos) || !std::isfinite(r->texture_scale)) {
        import_refuse(PLUG_CMD_MATERIAL, "a value that is not finite");
        return -1;
    }
    int index = material_append();
    if (index < 0)
        return -1;
    // Cleared before the tree is built and read by material_apply_scene_summary after it, so that
    // the summary starts afresh for this material. Keep the tree between the two calls.
    surface_summary_reset();
    if (r->shader_file[0]) {
        // A bad shader name costs one refusal but not the material, which goes on without a shader
        // file.
        if (plain_file_name(r->shader_file))
            material_set_shader_file(index, r->shader_file);
        else
            import_refuse(PLUG_CMD_MATERIAL, "a shader file name outside the library");
    }
    import_state.bad_shading_reported = 0;
    PropNode *tree = plug_shading_tree(r->root);
    material_apply_scene_summary(index);
    material_set_tree(index, tree);
    if (r->name[0])
        material_set_name(index, r->name);
    else
        default_name(index);
    // Only bits 1 and 2 of the record are translated; other bits are dropped, so a record value of
    // 7 sets just the hidden and no-shadow flags.
    MaterialFlags flags = 0;
    if (r->flags & 1)
        flags |= material_flag_hidden;
    if (r->flags & 2)
        flags |= material_flag_no_shadow;
    material_set_flags(index, flags);
    material_set_smooth_cos(index, r->smooth_cos);
    material_set_texture_scale(index, r->texture_scale);
    material_set_use_count(index, 0);
    return index;
}
