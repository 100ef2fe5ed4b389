// Shading trees in the document (see document_shading.h). No state.
#include "scene/document_shading.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/fastmath.h"
#include "materials/matfile.h"
#include "materials/name_subst.h"
#include "materials/proptree.h"
#include "materials/shadetree_io.h"
#include "materials/texture.h"
#include "materials/texture_search.h"
#include "platform/qdl/qdl_format.h"
#include "scene/qdl_text_converter.h"

using namespace QnQdl;

namespace {

// Document projection codes 0..5 and the program's codes, in the same order.
constexpr int projection_codes[6] = {0x20, 8, 16, 4, 2, 1};
// Document solid modes 0, 1, 2 are the program's shapes 2, 1, 0 (both ways).
constexpr int solid_mode_count = 3;

void colour_in(const CQdlColor &c, std::int32_t out[3]) { out[0] = c.r, out[1] = c.g, out[2] = c.b; }

// The low bytes of the channels, as the document keeps them.
CQdlColor colour_out(const std::int32_t in[3]) {
    // Each channel is cut to its low byte, not clamped: 300 (0x12C) is stored as 44, and -1 as
    // 255. Callers that need clamping have to do it first.
    CQdlColor c;
    c.a = 0;
    c.r = (std::uint8_t)(in[0] & 0xFF);
    c.g = (std::uint8_t)(in[1] & 0xFF);
    c.b = (std::uint8_t)(in[2] & 0xFF);
    return c;
}

// Points and vectors cross unchanged as x, y, z in elements 0, 1, 2; point_out is the exact
// inverse, so a round trip through the pair loses nothing.
void point_in(const CQdlPoint &p, double out[3]) { out[0] = p.x, out[1] = p.y, out[2] = p.z; }
CQdlPoint point_out(const double in[3]) { return CQdlPoint{in[0], in[1], in[2]}; }

// 1 / v, with 0 staying 0.
double reciprocal(double v) { return v != 0 ? 1.0 / v : 0.0; }

// Frees the subtree under construction when the load of a node fails.
struct NodeGuard {
    // Owned until release() hands it over. Children and tables already attached to this node are
    // part of the subtree that goes with it.
    PropNode *node;
    ~NodeGuard() { proptree_free(node); }
    // Clearing the member is what passes ownership to the caller: the destructor still runs
    // afterwards, but on null instead of on the returned node.
    PropNode *release() {
        PropNode *n = node;
        node = nullptr;
        return n;
    }
};

// Holds what the recursion needs at each level, so the node methods pass just the document node
// and the depth. The converter is kept by reference and must outlive the load.
struct Loader {
    SurfaceSummary *summary;
    int material;
    const QdlTextConverter &converter;

    PropNode *load(const CQdlNode *node, int depth);
    PropNode *leaf(const CQdlLeaf *d);
    PropNode *turbulence(const CQdlTurbulence *d, int depth);
    PropNode *solid(const CQdlSolid *d, int depth);
    PropNode *mapping(const CQdlMapping *d, int depth);
};

// Copies a document table into node memory that the caller must attach to a node. The count is
// zeroed first and set again after the copy, so an empty table gives null with count 0. A missing
// table object is an error, unlike an empty one.
float *table_in(const CQdlFloatTable *t, std::int32_t *count_out) {
    *count_out = 0;
    if (!t)
        throw std::runtime_error("shading: missing table");
    int n = t->count();
    if (n <= 0)
        return nullptr;
    // Allocated with the node allocator because the array becomes part of a PropNode tree.
    auto *values = (float *)proptree_node_alloc(sizeof(float) * (std::size_t)n);
    for (int i = 0; i < n; ++i)
        values[i] = t->value(i);
    *count_out = n;
    return values;
}

// Counterpart of table_in: a null array is written as an empty table whatever its count says, and
// a negative count is written as 0. The document table must already exist, since it is resized and
// filled in place.
void table_out(CQdlFloatTable *t, const float *values, int count) {
    if (!t)
        throw std::runtime_error("shading: missing table");
    int n = values ? count : 0;
    t->setCount(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i)
        t->setValue(i, values[i]);
}

// Dispatches on the kind of the document node and recurses through the kind methods, which pass
// depth + 1 for their children. A null node is a valid empty child and gives null, even at the
// depth limit.
PropNode *Loader::load(const CQdlNode *node, int depth) {
    if (!node)
        return nullptr;
    // The root has depth 0, so a tree may have qdl_format_max_depth levels and no more. The bound
    // also keeps the recursion from running on without end.
    if (depth >= qdl_format_max_depth)
        throw std::runtime_error("shading: a tree deeper than the document nests");
    if (const CQdlSolid *s = node->asSolid())
        return solid(s, depth);
    if (const CQdlMapping *m = node->asMapping())
        return mapping(m, depth);
    if (const CQdlTurbulence *t = node->asTurbulence())
        return turbulence(t, depth);
    if (const CQdlLeaf *l = node->asLeaf())
        return leaf(l);
    throw std::runtime_error("shading: a node of no kind");
}

PropNode *Loader::leaf(const CQdlLeaf *d) {
    auto *n = static_cast<PropLeaf *>(proptree_new_node('e'));
    Surface &s = n->surface;
    colour_in(d->getDiffuse(), s.diffuse);
    colour_in(d->getTransmission(), s.transmission);
    colour_in(d->getSpecular(), s.specular);
    colour_in(d->getReflection(), s.reflection);
    colour_in(d->getAngleColour(), s.angle_colour);
    s.angle_exponent = d->getAngleExponent();
    s.refraction_index = d->getRefractionIndex();
    s.spec_exponent = d->getExponent();
    // Channels and the inverse index are set before surface_normalise, which receives the whole
    // surface. The inverse is derived here and not stored in the document: an index of 1.25 gives
    // 0.8, and 0 stays 0.
    s.channels = 0;
    s.inv_refraction_index = reciprocal(s.refraction_index);
    surface_normalise(summary, &s);
    return n;
}

PropNode *Loader::turbulence(const CQdlTurbulence *d, int depth) {
    auto *n = static_cast<PropTurbulence *>(proptree_new_node('t'));
    // From here on a throw, from a deeper level or from a missing noise table, frees this node
    // together with the child already attached to it.
    NodeGuard guard{n};
    n->child = load(d->getChild(), depth + 1);
    point_in(d->getOrigin(), n->origin);
    point_in(d->getFrequency(), n->freq);
    point_in(d->getAmplitude(), n->amplitude);
    n->strength = d->getStrength();
    n->table = table_in(d->getNoise(), &n->table_count);
    return guard.release();
}

// Scales the vector to about unit length: (0, 3, 4) has the squared length 25, the factor is about
// 0.2, and the result is about (0, 0.6, 0.8). A zero vector skips the scaling and stays zero,
// which avoids a division by zero. The squared length is narrowed to float, so the factor has at
// best single precision.
void unit_axis(const CQdlPoint &p, double out[3]) {
    point_in(p, out);
    double s = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
    if (s > 0) {
        double f = fast_rsqrt((float)s);
        for (int k = 0; k < 3; ++k)
            out[k] *= f;
    }
}

PropNode *Loader::solid(const CQdlSolid *d, int depth) {
    auto *n = static_cast<PropSolid *>(proptree_new_node('c'));
    NodeGuard guard{n};
    // Both children are attached as soon as they are loaded, so if the second one fails the guard
    // frees the first as well.
    n->child = load(d->getChild(), depth + 1);
    n->child2 = load(d->getChild2(), depth + 1);
    point_in(d->getOrigin(), n->origin);
    unit_axis(d->getAxisU(), n->axis_u);
    unit_axis(d->getAxisV(), n->axis_v);
    unit_axis(d->getAxisW(), n->axis_w);
    point_in(d->getCell(), n->cell);
    // The frequency is the inverse of the cell size per axis: a cell of 4 gives 0.25, and a cell
    // of 0 gives 0 instead of infinity.
    for (int k = 0; k < 3; ++k)
        n->freq[k] = reciprocal(n->cell[k]);
    point_in(d->getThreshold(), n->threshold);
    point_in(d->getCentre(), n->centre);
    n->pattern_flags = d->getPatternFlags();
    n->smooth = d->getSmooth() ? 1 : 0;
    // Checked before the conversion, because the narrowing to unsigned char would turn an
    // out-of-range value into a plausible shape.
    int mode = d->getMode();
    if (mode < 0 || mode >= solid_mode_count)
        throw std::runtime_error("shading: a solid mode outside 0..2");
    // Reverses the order: mode 0 becomes 3 - 1 - 0 = 2, mode 1 stays 1 and mode 2 becomes 0. The
    // writer applies the same formula, which is its own inverse.
    n->shape = (unsigned char)(solid_mode_count - 1 - mode);
    // The two arrays must list the profiles in the same order, u, v, w. Each table goes straight
    // into the node, so a missing later table still leaves the earlier ones owned by the guard.
    PropProfile *tables[3] = {&n->profile_u, &n->profile_v, &n->profile_w};
    const CQdlFloatTable *stored[3] = {d->getProfileU(), d->getProfileV(), d->getProfileW()};
    for (int k = 0; k < 3; ++k)
        tables[k]->values = table_in(stored[k], &tables[k]->count);
    box_half_sizes(n);
    return guard.release();
}

// Builds the map node from stored values, then derives what the document does not hold: inverse
// sizes, diffuse colour and turned axes. The texture itself is not loaded here; a reference with
// its name and folder is queued under the material.
PropNode *Loader::mapping(const CQdlMapping *d, int depth) {
    auto *n = static_cast<PropMapping *>(proptree_new_node('m'));
    NodeGuard guard{n};
    char folder[qdl_split_bytes], name[qdl_split_bytes];
    converter.qdl_split_path(d->getTexture().c_str(), folder, name);
    n->child = load(d->getChild(), depth + 1);
    point_in(d->getNormal(), n->normal);
    point_in(d->getOrigin(), n->origin);
    // The two axes are the base axes; the turned ones are derived from them below.
    point_in(d->getAxisU(), n->base_u);
    point_in(d->getAxisV(), n->base_v);
    n->angle = (float)d->getAngle();
    // The working and the saved copy of sizes and gaps start equal; the writer stores the working
    // one.
    n->size_u = n->size_u_saved = d->getSizeU();
    n->size_v = n->size_v_saved = d->getSizeV();
    n->inv_size_u = reciprocal(n->size_u);
    n->inv_size_v = reciprocal(n->size_v);
    n->gap_u = n->gap_u_saved = d->getGapU();
    n->gap_v = n->gap_v_saved = d->getGapV();
    n->offset_u = d->getOffsetU();
    n->offset_v = d->getOffsetV();
    // Gathers the document's separate switches into one flag word. The map starts as unregistered,
    // and the document's registered switch enters inverted: when it is off, map_flag_relief_only
    // is set.
    MapFlags flags = map_flag_unregistered;
    const struct {
        bool set;
        MapFlags flag;
    } bits[] = {
        {d->getOwnMap(), map_flag_own},
        {d->getRepeatU(), map_flag_repeat_u},
        {d->getRepeatV(), map_flag_repeat_v},
        {d->getCutRange(), map_flag_key_range},
        {d->getCutKey(), map_flag_key_colour},
        {d->getCutKey2(), map_flag_key_colour2},
        {d->getUAsStored(), map_flag_u_as_stored},
        {d->getVMirrored(), map_flag_v_mirrored},
        {d->getParallelOnly(), map_flag_parallel_only},
        {!d->getRegistered(), map_flag_relief_only},
    };
    for (const auto &b : bits)
        if (b.set)
            flags |= b.flag;
    n->map_flags = flags;
    // A code outside the table comes back as -1, which is refused before the map gets a texture
    // reference.
    n->projection = shading_projection_from_document(d->getProjection());
    if (n->projection < 0)
        throw std::runtime_error("shading: a projection outside 0..5");
    // A negative index means no texture; the writer tests for the same condition.
    n->texture = -1;
    colour_in(d->getKeyColour(), n->key_colour);
    colour_in(d->getKeyColour2(), n->key_colour2);
    colour_in(d->getBaseColour(), n->map_colour);
    n->grey_blend = d->getBaseFactor();
    n->bump = d->getBump();
    colour_in(d->getTransmission(), n->surface.transmission);
    colour_in(d->getSpecular(), n->surface.specular);
    colour_in(d->getReflection(), n->surface.reflection);
    n->surface.spec_exponent = d->getExponent();
    // With the switch set, the diffuse colour is recomputed from the base colour and the blend
    // factor; otherwise it is the base colour itself. Either way it has to be in place before
    // surface_normalise gets the surface.
    if (d->getComputedDiffuse())
        colour_blend_to_grey(n->map_colour, n->grey_blend, n->surface.diffuse);
    else
        std::memcpy(n->surface.diffuse, n->map_colour, sizeof n->map_colour);
    surface_normalise(summary, &n->surface);
    // Needs the base axes and the angle, both set above.
    mapping_update_axes(n);
    // Comes after this map's own checks, so a map that fails them leaves no reference. The child's
    // references were added earlier, during its load. If a parent fails later, shading_load_node
    // drops this one again.
    texture_ref_add(material, name, folder, -1, n);
    return guard.release();
}

// Mirror of Loader: turns a program tree into nodes created by one shading object. The converter
// is held by reference, as there.
struct Writer {
    CQdlShading *shading;
    const QdlTextConverter &converter;

    CQdlNode *write(const PropNode *node, int depth);
    // The kind letter and T must agree. A failed creation and a node of another class both end in
    // the same exception, so callers can use the result without a test.
    template <class T> T *make(char kind) {
        CQdlNode *created = shading->createNode(kind);
        T *typed = created ? dynamic_cast<T *>(created) : nullptr;
        if (!typed)
            throw std::runtime_error("shading: the node could not be created");
        return typed;
    }
};

// Works bottom up: children are written before their parent is created, and are then linked to it.
// The depth limit matches that of the load, so a tree written here can be read back without
// exceeding it.
CQdlNode *Writer::write(const PropNode *node, int depth) {
    if (!node)
        return nullptr;
    if (depth >= qdl_format_max_depth)
        throw std::runtime_error("shading: a tree deeper than the document nests");
    switch (node->kind) {
    case 'e': {
        const Surface &s = static_cast<const PropLeaf *>(node)->surface;
        auto *d = make<CQdlLeaf>('e');
        d->setDiffuse(colour_out(s.diffuse));
        d->setTransmission(colour_out(s.transmission));
        d->setSpecular(colour_out(s.specular));
        d->setReflection(colour_out(s.reflection));
        d->setAngleColour(colour_out(s.angle_colour));
        d->setAngleExponent(s.angle_exponent);
        d->setRefractionIndex(s.refraction_index);
        d->setExponent(s.spec_exponent);
        return d;
    }
    case 't': {
        const auto *n = static_cast<const PropTurbulence *>(node);
        CQdlNode *child = write(n->child, depth + 1);
        auto *d = make<CQdlTurbulence>('t');
        d->setChild(child);
        d->setOrigin(point_out(n->origin));
        d->setFrequency(point_out(n->freq));
        d->setAmplitude(point_out(n->amplitude));
        d->setStrength(n->strength);
        table_out(d->getNoise(), n->table, n->table_count);
        return d;
    }
    case 'c': {
        const auto *n = static_cast<const PropSolid *>(node);
        CQdlNode *child = write(n->child, depth + 1);
        CQdlNode *child2 = write(n->child2, depth + 1);
        auto *d = make<CQdlSolid>('c');
        d->setChild(child);
        d->setChild2(child2);
        d->setOrigin(point_out(n->origin));
        d->setAxisU(point_out(n->axis_u));
        d->setAxisV(point_out(n->axis_v));
        d->setAxisW(point_out(n->axis_w));
        d->setCell(point_out(n->cell));
        d->setThreshold(point_out(n->threshold));
        d->setCentre(point_out(n->centre));
        d->setPatternFlags(n->pattern_flags);
        d->setSmooth(n->smooth != 0);
        // Without this test a shape of 3 would be stored as mode -1, which the loader refuses.
        if (n->shape >= solid_mode_count)
            throw std::runtime_error("shading: a solid shape outside 0..2");
        d->setMode(solid_mode_count - 1 - n->shape);
        table_out(d->getProfileU(), n->profile_u.values, n->profile_u.count);
        table_out(d->getProfileV(), n->profile_v.values, n->profile_v.count);
        table_out(d->getProfileW(), n->profile_w.values, n->profile_w.count);
        return d;
    }
    case 'm': {
        const auto *n = static_cast<const PropMapping *>(node);
        // Converted first, so that an unknown projection throws before this map or its child
        // creates any document node.
        int projection = shading_projection_to_document(n->projection);
        if (projection < 0)
            throw std::runtime_error("mapping not found");
        CQdlNode *child = write(n->child, depth + 1);
        auto *d = make<CQdlMapping>('m');
        d->setChild(child);
        // The stored address is built from the texture record's folder and its name after
        // substitution. A map without a texture record gets the bare prefix instead.
        const Texture *texture = n->texture >= 0 ? texture_record(n->texture) : nullptr;
        if (texture)
            d->setTexture(converter.qdl_url_of(texture->folder_path, name_subst_lookup(texture->name)));
        else
            d->setTexture("file:///");
        MapFlags f = n->map_flags;
        d->setOwnMap(f & map_flag_own);
        d->setNormal(point_out(n->normal));
        d->setOrigin(point_out(n->origin));
        // The base axes are stored, not the turned ones: the load applies the angle to them again,
        // so storing turned axes would rotate the map twice.
        d->setAxisU(point_out(n->base_u));
        d->setAxisV(point_out(n->base_v));
        d->setAngle(n->angle);
        d->setSizeV(n->size_v);
        d->setSizeU(n->size_u);
        d->setBump(n->bump);
        d->setOffsetU(n->offset_u);
        d->setOffsetV(n->offset_v);
        d->setGapU(n->gap_u);
        d->setGapV(n->gap_v);
        d->setExponent(n->surface.spec_exponent);
        d->setRepeatU(f & map_flag_repeat_u);
        d->setRepeatV(f & map_flag_repeat_v);
        d->setSpecular(colour_out(n->surface.specular));
        d->setTransmission(colour_out(n->surface.transmission));
        d->setReflection(colour_out(n->surface.reflection));
        d->setCutRange(f & map_flag_key_range);
        d->setCutKey(f & map_flag_key_colour);
        d->setKeyColour(colour_out(n->key_colour));
        d->setCutKey2(f & map_flag_key_colour2);
        d->setKeyColour2(colour_out(n->key_colour2));
        d->setUAsStored(f & map_flag_u_as_stored);
        d->setVMirrored(f & map_flag_v_mirrored);
        d->setProjection(projection);
        d->setParallelOnly(f & map_flag_parallel_only);
        // Inverted, as in the load.
        d->setRegistered(!(f & map_flag_relief_only));
        // The diffuse colour itself is not stored, just whether it differs from the base colour.
        // If it does, the load recomputes it from the base colour and factor written below; if
        // not, the load copies the base colour.
        d->setComputedDiffuse(std::memcmp(n->surface.diffuse, n->map_colour, sizeof n->map_colour) != 0);
        d->setBaseColour(colour_out(n->map_colour));
        d->setBaseFactor(n->grey_blend);
        return d;
    }
    default:
        throw std::runtime_error("Property unknown");
    }
}

} // namespace

// For example 0 gives 0x20 and 3 gives 4; anything outside 0..5 gives -1, which the callers must
// test.
int shading_projection_from_document(int value) {
    return value >= 0 && value < 6 ? projection_codes[value] : -1;
}

// Finds the position of an exact match: 4 gives 3. A combination such as 3 (2 and 1 together)
// matches no entry and gives -1.
int shading_projection_to_document(int value) {
    for (int i = 0; i < 6; ++i)
        if (projection_codes[i] == value)
            return i;
    return -1;
}

PropNode *shading_load_node(const CQdlNode *node, SurfaceSummary *summary, int material,
                            const QdlTextConverter &converter) {
    Loader loader{summary, material, converter};
    // Maps add texture references while the tree is being built, so the count is noted before the
    // first node is loaded.
    int refs_before = texture_refs.count;
    try {
        return loader.load(node, 0);
    } catch (...) {
        // The references of the freed maps go with them.
        texture_refs.count = refs_before;
        // The nodes are already freed by their guards during unwinding; the caller gets the
        // original exception.
        throw;
    }
}

// Starts the write at depth 0. A null tree gives a null node, but the shading object must exist
// even then.
CQdlNode *shading_write_node(CQdlShading *shading, const PropNode *node, const QdlTextConverter &converter) {
    if (!shading)
        throw std::runtime_error("shading: missing shading object");
    Writer writer{shading, converter};
    return writer.write(node, 0);
}
