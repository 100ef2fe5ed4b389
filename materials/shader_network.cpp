// The parameter value network (see shader_network.h). State: the round counter and the nesting
// depth of evaluation and propagation.
#include "materials/shader_network.h"

#include <cmath>
#include <cstring>

#include "app/control_draw.h"
#include "app/controls.h"
#include "app/shell_services.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "materials/colour_space.h"
#include "materials/material_panels.h"
#include "materials/material_table.h"
#include "materials/picker.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "preview/preview_refresh.h"

// Keeps the parameter panel's items and the shading tree's nodes in agreement over one graph of
// links, walked from a link's target to its owner in both directions of data. Evaluation asks the
// owners what the target's value should be and keeps the answer with the least penalty;
// propagation writes a changed value into the owners, then into their owners, and through
// association items into node fields. A round number stamped on links stops repeated visits, so a
// fresh round has to start before each independent walk, while the shared depth counter bounds the
// recursion. Refreshing the controls runs evaluation item by item, the last edited item first.
std::int32_t shader_eval_round = 0;
static int network_depth = 0; // evaluations and pushes nested now

constexpr int error_uneval = 61; // block 3: an item (kind, id) that cannot be evaluated or written
constexpr int operator_kind = 3; // the kind reported for an operator code outside the table
constexpr double radians_to_degrees = 57.295779515;
constexpr double degrees_to_radians = 0.017453293;

namespace op_code {
constexpr int sum = 100;
constexpr int difference = 101;
constexpr int quotient = 102;
constexpr int product = 103;
constexpr int sine = 104;
constexpr int cosine = 105;
constexpr int power = 106;
constexpr int remainder = 107;
constexpr int equality = 108;
constexpr int magnitude = 109;
} // namespace op_code

// One more level of nesting while it lives; too_deep says the limit is reached.
struct NetworkNesting {
    // Evaluation and propagation share this one counter, so the limit applies to their nesting
    // together. The destructor takes the level back on every return path of the function that
    // holds the object.
    NetworkNesting() { ++network_depth; }
    ~NetworkNesting() { --network_depth; }
    // A copy would lower the counter in its destructor without having raised it, so copying is
    // ruled out.
    NetworkNesting(const NetworkNesting &) = delete;
    NetworkNesting &operator=(const NetworkNesting &) = delete;
    // Has to be asked before the object is constructed: the functions that recurse return first
    // and only then take a level.
    static bool too_deep() { return network_depth >= shader_network_depth_max; }
};

std::int32_t shader_new_round() {
    // Rounds run from 1 to 65536 and then begin again, since 65536 % 65536 + 1 is 1. The -1 that a
    // new link or item carries is therefore never equal to a round, and a fresh link cannot pass
    // for a visited one.
    shader_eval_round = (shader_eval_round % 65536) + 1;
    return shader_eval_round;
}

static void shader_report_uneval(int kind, int id) {
    msg_format_error(error_uneval, kind, id);
    error_show(0);
}

// ---- Item helpers ---------------------------------------------------------------------------------

static ShaderDescItem *first_source(const ShaderDescItem *item) {
    // The users list holds the links that name this item, so its first link's owner is the first
    // source. Null when no other item names it.
    return item->users ? item->users->owner : nullptr;
}

static void redraw_control(const ShaderDescItem *item) {
    if (item->widget)
        ctl_redraw(item->widget);
}

// A channel of 0 or 1 counts as black here, so {1, 1, 1} is not in use and {2, 0, 0} is. The
// surface channel bits and the second key colour depend on this test.
static bool colour_in_use(const std::int32_t c[3]) { return c[0] > 1 || c[1] > 1 || c[2] > 1; }

// v in 0..1 as a channel 0..255: × 255 truncated, clamped.
static std::int32_t channel_of(double v) {
    double x = v * 255;
    return x <= 0 ? 0 : x >= 255 ? 255 : (std::int32_t)x;
}

// Guards the conversions to int, which are undefined in C++ for NaN, infinity or a value outside
// the range. The lower test is strict, so exactly -2147483648 is refused as well.
static bool finite_int(double x) { return std::isfinite(x) && x > -2147483648.0 && x < 2147483648.0; }

// Component k of a colour item in a model: 1 red, green, blue fractions, else hue (degrees),
// lightness and saturation.
static double colour_component(const ShaderDescItem *item, int k, int model) {
    if (model == 1)
        return item->data.rgb[k] / 255.0;
    ColourRGB255 c{item->data.rgb[0], item->data.rgb[1], item->data.rgb[2]};
    double hls[3];
    colour_rgb255_to_hls(&c, &hls[0], &hls[1], &hls[2]);
    return hls[k];
}

// Writes one component and keeps the other two. In the hue model the stored channels are
// converted, one of the three numbers is replaced and the result is converted back, so all three
// channels may change. A value that is not finite leaves the colour as it was.
static void colour_set_component(ShaderDescItem *item, int k, int model, double v) {
    if (!std::isfinite(v))
        return;
    if (model == 1) {
        item->data.rgb[k] = channel_of(v);
        return;
    }
    ColourRGB255 c{item->data.rgb[0], item->data.rgb[1], item->data.rgb[2]};
    double hls[3];
    colour_rgb255_to_hls(&c, &hls[0], &hls[1], &hls[2]);
    hls[k] = v;
    colour_hls_to_rgb255(hls[0], hls[1], hls[2], &c);
    item->data.rgb[0] = c.red;
    item->data.rgb[1] = c.green;
    item->data.rgb[2] = c.blue;
}

static std::int32_t clamp_channel(double x) {
    // Written as a negation so that NaN, for which each comparison is false, also gives 0 and
    // never reaches the conversion to int.
    if (!(x > 0))
        return 0;
    return x >= 255 ? 255 : (std::int32_t)x;
}

// The colour from its first three sources in the model of param_b, clamped; the penalty of the
// third. With fewer than three sources the colour stays and the penalty grows by 999.
static void shader_colour_refresh(ShaderDescItem *s, int *penalty) {
    ShaderDescItem *sources[3];
    int n = 0;
    // Only the first three links in list order count, and their order gives the components: red,
    // green, blue, or hue, lightness, saturation. Further sources are ignored.
    for (ShaderDescLink *l = s->users; l && n < 3; l = l->next_of_target)
        sources[n++] = l->owner;
    if (n < 3) {
        *penalty += shader_penalty_missing;
        return;
    }
    double v[3];
    int p = 0;
    for (int k = 0; k < 3; ++k) {
        // Cleared for each component, so after the loop p holds the third source's penalty alone
        // and not a sum.
        p = 0;
        v[k] = shader_item_eval(sources[k], &p);
    }
    *penalty += p;
    std::int32_t rgb[3];
    // param_b names the model on the side of the sources, param_a the one on the side of this
    // item's own list. Evaluation takes components in by param_b and gives them out by param_a;
    // propagation goes the other way, in by param_a and out by param_b.
    if (s->param_b == 1) {
        for (int k = 0; k < 3; ++k)
            rgb[k] = clamp_channel(v[k] * 255);
    } else {
        ColourRGB255 c{0, 0, 0};
        // A component that is not finite would spoil the whole conversion, so c stays black in
        // that case. In the red, green, blue model each channel is clamped by itself, and NaN
        // blackens just that one.
        if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))
            colour_hls_to_rgb255(v[0], v[1], v[2], &c);
        rgb[0] = clamp_channel(c.red);
        rgb[1] = clamp_channel(c.green);
        rgb[2] = clamp_channel(c.blue);
    }
    std::memcpy(s->data.rgb, rgb, sizeof rgb);
    shader_chip_tint(s); // the chip shows the new colour, not the one it was tinted with
    if (s == shader_panel_picker_item())
        picker_set_colour({rgb[0], rgb[1], rgb[2]}, 3); // silent: the network shows its own value
}

static void slider_show(ShaderDescItem *s) {
    if (!s->widget)
        return;
    const ShaderDescRange &r = s->data.range;
    ctl_set_ranges(s->widget, r.min, r.max, r.min, r.max, CTL_NEVER);
    ctl_set_values(s->widget, s->value, s->value, CTL_WHEN_CHANGED, CTL_NEVER);
}

// Kind 4: the value from the sources within its bounds, 2 more penalty for each bound applied.
static double shader_bounded_update(ShaderDescItem *s, int *penalty) {
    // Without sources there is nothing to take a value from: the slider keeps its own and the high
    // penalty lets another source of the asking item win.
    if (!s->users) {
        *penalty += shader_penalty_missing;
        return s->value;
    }
    int p = 0;
    double x = shader_item_eval(s, &p);
    *penalty += p;
    if (std::isnan(x)) {
        *penalty += shader_penalty_missing;
        return s->value;
    }
    // A value equal to a bound counts as limited too. With bounds 0 and 1, an incoming 1.5 becomes
    // 1 with 2 more penalty, and an incoming 1 also costs 2, so shader_item_eval prefers a source
    // that lands strictly inside its range.
    if (x <= s->data.range.min) {
        x = s->data.range.min;
        *penalty += 2;
    }
    if (x >= s->data.range.max) {
        x = s->data.range.max;
        *penalty += 2;
    }
    s->value = x;
    slider_show(s);
    return x;
}

// The dial keeps whole degrees, truncated, while value keeps the fraction in the unit asked for:
// 90.7 stores 90 in the dial and 90.7, or about 1.583 radians, in value. When the number does not
// fit an int the dial keeps its old position, but value still changes.
static void angle_store(ShaderDescItem *s, double degrees, int radians_out) {
    if (finite_int(degrees))
        s->data.degrees = (std::int32_t)degrees;
    s->value = radians_out ? degrees * degrees_to_radians : degrees;
    redraw_control(s);
}

// Kind 9: the value from the sources, the dial in whole degrees.
static double shader_angle_update(ShaderDescItem *s, int *penalty) {
    if (!s->users) {
        *penalty += shader_penalty_missing;
        return s->value;
    }
    int p = 0;
    double x = shader_item_eval(s, &p);
    *penalty += p;
    // param_b == 1 means the sources work in radians, param_a == 1 that the item's targets do.
    // When a value is pushed into the item the two swap roles, so a value that goes up and comes
    // back down keeps its unit.
    if (s->param_b == 1)
        x *= radians_to_degrees;
    angle_store(s, x, s->param_a == 1);
    return s->value;
}

// ---- Operators ------------------------------------------------------------------------------------

static int operator_link_count(const ShaderDescItem *s) {
    // Counts the resolved entries only, and an entry that names the same target twice counts
    // twice.
    int n = 0;
    for (const ShaderDescLink *l = s->links; l; l = l->next_of_owner)
        n += l->target != nullptr;
    return n;
}

// The value of one target of S during evaluation (the inverse of S's operator).
static double operator_inverse(ShaderDescItem *s, ShaderDescLink *link, int *penalty) {
    if (!s->users) {
        *penalty += shader_penalty_missing;
        return 0;
    }
    int p = 0;
    // c is what the operator's result should be according to its own sources. The operator is then
    // solved for link's target, with the stored values of the other targets taken as given; these
    // are not evaluated here, so the answer depends on what they hold at this moment.
    double c = shader_item_eval(s, &p);
    *penalty += p;
    const ShaderDescItem *t = link->target;
    const ShaderDescLink *first = s->links;
    bool is_first = link == first;
    double t1 = first && first->target ? first->target->value : 0;
    const ShaderDescLink *second = first ? first->next_of_owner : nullptr;
    double t2 = second && second->target ? second->target->value : 0;
    int links = operator_link_count(s);
    int others = 0;
    double others_sum = 0, others_product = 1, others_after_first = 0;
    for (const ShaderDescLink *l = s->links; l; l = l->next_of_owner) {
        // Entries naming the asked target are left out, because it is the unknown. With a + b = 10
        // and b holding 4, the sum case gives a = 10 - 4 = 6.
        if (!l->target || l->target == t)
            continue;
        ++others;
        others_sum += l->target->value;
        others_product *= l->target->value;
        if (l != first)
            others_after_first += l->target->value;
    }
    switch (s->code) {
    case op_code::sum:
        // When every entry names the same target, the result is shared equally: a + a = 10 gives
        // 5.
        return others ? c - others_sum : c / (links ? links : 1);
    case op_code::difference:
        // The first entry is the one subtracted from. For a - b - d = c, a is c + b + d, while b
        // is a - d - c; others_after_first already lacks b itself.
        return is_first ? c + others_sum : t1 - others_after_first - c;
    case op_code::quotient:
        // Uses the first two entries: with a / b = 3, b holding 4 gives a = 12, and a holding 12
        // gives b = 4. A lone entry passes c through.
        return is_first ? (second ? c * t2 : c) : t1 / c;
    case op_code::product:
        // The same target in every place makes the product a power, so the root is taken: a * a =
        // 9 gives 3.
        if (!others)
            return std::pow(c, 1.0 / (links ? links : 1));
        if (c == 0)
            *penalty += 1;
        // No factor can be worked out from a product whose other factors are already 0. c itself
        // is returned with a penalty, so that a source with a definite answer is preferred.
        if (others_product == 0) {
            *penalty += 2;
            return c;
        }
        return c / others_product;
    // Many angles share one sine, and asin returns just one of them. The penalty of 1 marks an
    // answer that is usable but not unique; cosine, remainder and magnitude carry it for the same
    // reason.
    case op_code::sine:
        *penalty += 1;
        return std::asin(c);
    case op_code::cosine:
        *penalty += 1;
        return std::acos(c);
    case op_code::power:
        // The base is the first entry, the exponent the second. For 2 to the power 3 = 8, the base
        // comes back as 8^(1/3) = 2 and the exponent as log 8 / log 2 = 3.
        return is_first ? (second ? std::pow(c, 1 / t2) : c) : std::log(c) / std::log(t1);
    case op_code::remainder:
    case op_code::magnitude:
        *penalty += 1;
        return c;
    default: // equality cannot be inverted
        shader_report_uneval(operator_kind, s->id);
        return 0;
    }
}

// S's value from its targets during propagation; the changed target x carries v.
static void operator_forward(ShaderDescItem *s, const ShaderDescItem *x, double v) {
    double t[2] = {0, 0};
    int n = 0;
    double sum = 0, difference = 0, quotient = 0, product = 1;
    for (const ShaderDescLink *l = s->links; l; l = l->next_of_owner) {
        if (!l->target)
            continue;
        // v stands in for the changed target's own value because a colour sends one of its
        // components, which its value field does not hold.
        double value = l->target == x ? v : l->target->value;
        if (n < 2)
            t[n] = value;
        sum += value;
        product *= value;
        // Difference and quotient run from left to right with the first resolved target as the
        // start: 10, 3, 2 give 10 - 3 - 2 = 5, and 12, 3, 2 give 12 / 3 / 2 = 2. With no resolved
        // target the operators that need a list keep their old value.
        difference = n ? difference - value : value;
        quotient = n ? quotient / value : value;
        ++n;
    }
    switch (s->code) {
    case op_code::sum:
        if (n)
            s->value = sum;
        break;
    case op_code::difference:
        if (n)
            s->value = difference;
        break;
    case op_code::quotient:
        if (n)
            s->value = quotient;
        break;
    case op_code::product:
        if (n)
            s->value = product;
        break;
    case op_code::sine:
        // Sine, cosine and magnitude work on the value just pushed and not on the list, so the
        // target that changed last decides.
        s->value = fast_sin(v);
        break;
    case op_code::cosine:
        s->value = fast_cos(v);
        break;
    case op_code::power:
        if (n)
            s->value = n == 1 ? t[0] : std::pow(t[0], t[1]);
        break;
    case op_code::remainder:
        if (n)
            s->value = n == 1 ? t[0] : std::fmod(t[0], t[1]);
        break;
    case op_code::equality:
        // Compares the first two targets exactly, without tolerance. A single target gives 0.
        if (n)
            s->value = n >= 2 && t[0] == t[1] ? 1.0 : 0.0;
        break;
    case op_code::magnitude:
        s->value = std::fabs(v);
        break;
    default:
        shader_report_uneval(operator_kind, s->id);
        break;
    }
}

// ---- Association tables ---------------------------------------------------------------------------

// The colours of a surface by position / 3, in the order of the LEAF and MAP tables.
struct SurfaceColourField {
    std::int32_t (Surface::*field)[3];
    SurfaceChannels bit;
    bool marks_dependencies; // when its bit changes
};
constexpr SurfaceColourField surface_colour_fields[] = {
    {&Surface::diffuse, surface_channel_diffuse, false},
    {&Surface::specular, surface_channel_specular, false},
    {&Surface::reflection, surface_channel_reflection, true},
    {&Surface::transmission, surface_channel_transmission, true},
    {&Surface::angle_colour, surface_channel_angle_colour, false},
};

static void mark_dependencies() {
    if (material_has_current())
        preview_mark_deps_current();
}

static void rehit() {
    if (material_has_current())
        preview_rehit_current();
}

static void mark_if_transparent() {
    if (material_cur_flags() & material_flag_transparent)
        mark_dependencies();
}

// Stores a real that differs (v is finite); a change marks the material changed.
static bool store_real(double *field, double v) {
    // An equal value is no change: the material is not marked and the caller skips the work that
    // follows from a change. A NaN would differ from itself and count as a change each time, which
    // is why v has to be finite.
    if (*field == v)
        return false;
    *field = v;
    material_changed();
    return true;
}

static double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

static bool store_channel(std::int32_t *field, double v) {
    // Compared after the conversion to 0..255, so a small movement that ends on the same channel
    // value does not mark the material changed.
    std::int32_t c = channel_of(v);
    if (*field == c)
        return false;
    *field = c;
    material_changed();
    return true;
}

// Component position % 3 of surface colour position / 3; the channel bit follows the colour and a
// change of the bit of reflection or transmission marks the dependencies. True when it changed.
static bool surface_colour_write(Surface *s, int position, double v) {
    // Position 7, for example, is entry 2 of the table, the reflection colour, and component 1,
    // its green. The position has to be 0 to 14; the callers check this before they subtract their
    // own offset or pass it on.
    const SurfaceColourField &f = surface_colour_fields[position / 3];
    std::int32_t *colour = s->*f.field;
    bool changed = store_channel(&colour[position % 3], v);
    SurfaceChannels before = s->channels;
    // The bit is worked out from the whole colour after the store, and also when the store changed
    // nothing, so it cannot lag behind the colour.
    s->channels = colour_in_use(colour) ? (s->channels | f.bit) : (s->channels & ~f.bit);
    if (f.marks_dependencies && s->channels != before)
        mark_dependencies();
    return changed;
}

static double surface_colour_read(const Surface *s, int position) {
    return (s->*surface_colour_fields[position / 3].field)[position % 3] / 255.0;
}

static double leaf_read(const PropLeaf *node, int position) {
    const Surface &s = node->surface;
    if (position >= 0 && position < 15)
        return surface_colour_read(&s, position);
    switch (position) {
    case 15:
        return s.spec_exponent;
    case 16:
        return s.refraction_index;
    case 17:
        return s.angle_exponent;
    default:
        return 0;
    }
}

static void leaf_write(PropLeaf *node, int position, double v) {
    Surface &s = node->surface;
    if (position >= 0 && position < 15) {
        surface_colour_write(&s, position, v);
        return;
    }
    switch (position) {
    case 15:
        store_real(&s.spec_exponent, clamp(v, 0, 100));
        break;
    case 16: {
        // The bit follows the value as it arrived, before the clamp: exactly 1 means no
        // refraction, and anything else turns it on.
        if (v != 1)
            s.channels |= surface_channel_refraction;
        else
            s.channels &= ~surface_channel_refraction;
        // The lower limit of 0.001 keeps the reciprocal finite, and inv_refraction_index has to
        // change together with the index. Both preview steps run only when the stored index really
        // changed.
        if (store_real(&s.refraction_index, clamp(v, 0.001, 1.999))) {
            s.inv_refraction_index = 1 / s.refraction_index;
            mark_dependencies();
            rehit();
        }
        break;
    }
    case 17:
        store_real(&s.angle_exponent, clamp(v, 0, 100));
        break;
    default:
        break;
    }
}

// Copies a table item's entries into a node's float table of the same length; a missing table
// or another length writes nothing and reports the association. True when an entry changed.
static bool table_copy(const ShaderDescItem *assoc, const ShaderDescItem *table, float *values, int count) {
    if (!table || table->kind != shader_kind::table)
        return false;
    // The lengths must agree exactly; nothing is stretched or cut. The report names the
    // association item, since that is where the two tables are joined.
    if (!values || count <= 0 || count != table->data.table.count) {
        shader_report_uneval(assoc->kind, assoc->id);
        return false;
    }
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        double e = table->data.table.entries[i];
        // Compared after narrowing to float. Otherwise an entry such as 0.1, which float cannot
        // hold exactly, would look changed at each push. Entries that are not finite are skipped
        // and the node keeps its old number there.
        if (!std::isfinite(e) || values[i] == (float)e)
            continue;
        values[i] = (float)e;
        changed = true;
    }
    if (changed)
        material_changed();
    return changed;
}

static double turbulence_read(const PropTurbulence *node, int position) {
    if (position == 0)
        return node->strength;
    if (position >= 1 && position <= 3)
        return node->freq[position - 1];
    if (position >= 4 && position <= 6)
        return node->origin[position - 4];
    if (position >= 7 && position <= 9)
        return node->amplitude[position - 7];
    return 0;
}

static void turbulence_write(const ShaderDescItem *assoc, PropTurbulence *node, int position, double v,
                             const ShaderDescItem *from) {
    // Position 10 is the whole table: it is copied from the item that the link names and v is
    // ignored. The other positions each store the single number v.
    bool changed = false;
    if (position == 0)
        changed = store_real(&node->strength, v);
    else if (position >= 1 && position <= 3)
        changed = store_real(&node->freq[position - 1], v);
    else if (position >= 4 && position <= 6)
        changed = store_real(&node->origin[position - 4], v);
    else if (position >= 7 && position <= 9)
        changed = store_real(&node->amplitude[position - 7], v);
    else if (position == 10)
        changed = table_copy(assoc, from, node->table, node->table_count);
    if (changed && (material_cur_flags() & (material_flag_transparent | material_flag_reflective)))
        mark_dependencies();
}

static PropProfile *solid_profile(PropSolid *node, int position) {
    return position == 18 ? &node->profile_u : position == 19 ? &node->profile_v : &node->profile_w;
}

static double *solid_vector(PropSolid *node, int position) {
    // Six vectors of three numbers cover positions 0 to 17: position / 3 picks the vector and
    // position % 3 the component, so 13 is component 1 of threshold. A position outside that range
    // would index past the array.
    double *vectors[] = {node->axis_u, node->axis_v, node->axis_w, node->cell, node->threshold, node->origin};
    return vectors[position / 3];
}

// Reading a profile position: the table's first entry with 1 more penalty; a missing table, or
// one whose length differs from the reading table item's, 0 with 999 more.
static double solid_read(PropSolid *node, int position, const ShaderDescItem *reader, int *penalty) {
    if (position >= 0 && position < 18)
        return solid_vector(node, position)[position % 3];
    if (position > 20)
        return 0;
    const PropProfile *profile = solid_profile(node, position);
    bool other_length =
        reader && reader->kind == shader_kind::table && reader->data.table.count != profile->count;
    if (!profile->values || profile->count <= 0 || other_length) {
        *penalty += shader_penalty_missing;
        return 0;
    }
    *penalty += 1;
    // A profile has no single value, so its first entry stands for it, at a small cost that lets a
    // plain number from another source win.
    return profile->values[0];
}

static void normalise(double *v) {
    double length = std::hypot(v[0], v[1], v[2]);
    // A zero vector has no direction and stays as it is, which also avoids a division by 0.
    if (length > 0 && std::isfinite(length))
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

static void solid_write(const ShaderDescItem *assoc, PropSolid *node, int position, double v,
                        const ShaderDescItem *from) {
    bool changed = false;
    if (position >= 0 && position < 9) {
        double *axis = solid_vector(node, position);
        changed = store_real(&axis[position % 3], v);
        // Each single write rescales the whole axis, so the other components change too: writing y
        // = 1 into (1, 0, 0) leaves about (0.707, 0.707, 0). A following write of z then starts
        // from these numbers.
        if (changed)
            normalise(axis);
    } else if (position >= 9 && position < 12) {
        // Very small sizes pass the finite test on v and still have an infinite reciprocal. Zero
        // is let through because its frequency is set to 0 below.
        if (v != 0 && !std::isfinite(1 / v))
            return; // its frequency would not be finite
        changed = store_real(&node->cell[position - 9], v);
        if (changed) {
            // freq is the reciprocal of cell, 0.25 for a cell of 4, and has to be renewed before
            // box_half_sizes is called on the node.
            for (int k = 0; k < 3; ++k)
                node->freq[k] = node->cell[k] != 0 ? 1 / node->cell[k] : 0;
            box_half_sizes(node);
        }
    } else if (position >= 12 && position < 15) {
        changed = store_real(&node->threshold[position - 12], clamp(v, 0, 1));
    } else if (position >= 15 && position < 18) {
        changed = store_real(&node->origin[position - 15], v);
        if (changed)
            box_half_sizes(node);
    } else if (position >= 18 && position <= 20) {
        PropProfile *profile = solid_profile(node, position);
        changed = table_copy(assoc, from, profile->values, profile->count);
    }
    if (changed)
        mark_if_transparent();
}

// The map flag of a flag position, or 0 for another position.
static MapFlags map_position_flag(int position) {
    switch (position) {
    case 21:
        return map_flag_u_as_stored;
    case 22:
        return map_flag_v_mirrored;
    case 24:
        return map_flag_parallel_only;
    case 25:
    case 26:
        return map_flag_repeat_u;
    case 40:
        return map_flag_key_colour;
    default:
        return 0;
    }
}

static double *map_vector(PropMapping *node, int position) {
    double *vectors[] = {node->origin, node->normal, node->base_u, node->base_v};
    return vectors[position / 3];
}

static double map_read(PropMapping *node, int position) {
    if (position >= 0 && position < 12)
        return map_vector(node, position)[position % 3];
    if (position >= 18 && position <= 20)
        return node->key_colour[position - 18] / 255.0;
    if (position >= 27 && position <= 38)
        return surface_colour_read(&node->surface, position - 27);
    if (MapFlags flag = map_position_flag(position))
        return (node->map_flags & flag) ? 1.0 : 0.0;
    switch (position) {
    case 12:
        return node->angle;
    case 13:
        return node->size_u;
    case 14:
        return node->size_v;
    case 15:
        return node->bump * 5;
    // Writing multiplies by 0.2 and reading by 5, so the panel sees its own number again: 2 is
    // stored as 0.4 and read as 2.
    case 16:
        return node->gap_u;
    case 17:
        return node->gap_v;
    case 23:
        return node->projection == 1 ? 1 : node->projection == 2 ? 2 : 0;
    case 39:
        return node->surface.spec_exponent;
    default:
        return 0;
    }
}

static void map_rehit_with_relief(const PropMapping *node) {
    if (node->bump != 0)
        rehit();
}

static int projection_code(double v) {
    // Fractions are cut, so 2.9 selects 2. The number 3 selects code 4, and everything else,
    // including a value that does not fit an int, selects 8.
    int n = finite_int(v) ? (int)v : 0;
    return n == 1 ? 1 : n == 2 ? 2 : n == 3 ? 4 : 8;
}

static void map_write(PropMapping *node, int position, double v) {
    if (position >= 0 && position < 3) {
        if (store_real(&node->origin[position], v)) {
            map_rehit_with_relief(node);
            mark_if_transparent();
        }
    } else if (position >= 3 && position < 12) {
        store_real(&map_vector(node, position)[position % 3], v);
    } else if (position == 12) {
        float angle = (float)clamp(v, 0, 360);
        // The comparison uses the narrowed float, the type the node keeps, so the same angle
        // pushed again is no change. The axes depend on the angle and are updated before the
        // preview steps run.
        if (angle != node->angle) {
            node->angle = angle;
            mapping_update_axes(node);
            material_changed();
            map_rehit_with_relief(node);
            mark_if_transparent();
        }
    } else if (position == 13 || position == 14) {
        // Refuses zero, negative numbers and sizes so small that the reciprocal would overflow.
        // After that the size and its stored reciprocal can always be written as a pair.
        if (!(v > 0) || !std::isfinite(1 / v))
            return;
        double *size = position == 13 ? &node->size_u : &node->size_v;
        store_real(size, v);
        (position == 13 ? node->inv_size_u : node->inv_size_v) = 1 / v;
        map_rehit_with_relief(node);
        mark_if_transparent();
    } else if (position == 15) {
        store_real(&node->bump, v * 0.2);
        // Called without looking at the bump, unlike the other positions: when the bump has just
        // been set to 0, map_rehit_with_relief would do nothing and the old relief would stay.
        rehit();
    } else if (position == 16 || position == 17) {
        store_real(position == 16 ? &node->gap_u : &node->gap_v, v);
        map_rehit_with_relief(node);
        mark_if_transparent();
    } else if (position >= 18 && position <= 20) {
        store_channel(&node->key_colour[position - 18], v);
        // The second key colour follows only a colour that is in use. Setting the key colour to
        // black leaves the second one as it was.
        if (colour_in_use(node->key_colour))
            std::memcpy(node->key_colour2, node->key_colour, sizeof node->key_colour);
        mark_if_transparent();
    } else if (MapFlags flag = map_position_flag(position)) {
        MapFlags flags = v > 0 ? (node->map_flags | flag) : (node->map_flags & ~flag);
        if (flags != node->map_flags) {
            node->map_flags = flags;
            material_changed();
            map_rehit_with_relief(node);
        }
    } else if (position == 23) {
        int code = projection_code(v);
        if (code != node->projection) {
            node->projection = code;
            material_changed();
            map_rehit_with_relief(node);
        }
    } else if (position >= 27 && position <= 38) {
        // The surface colours begin at position 27, so 27 to 38 reach entries 0 to 3 of the colour
        // table. Positions 27 to 29 are the diffuse colour, which map_colour has to match.
        surface_colour_write(&node->surface, position - 27, v);
        if (position <= 29)
            std::memcpy(node->map_colour, node->surface.diffuse, sizeof node->map_colour);
    } else if (position == 39) {
        store_real(&node->surface.spec_exponent, clamp(v, 0, 100));
    }
}

// The node an association item is bound to, when it has the kind letter of the association.
static PropNode *association_node(const ShaderDescItem *s) {
    static constexpr char letters[] = {'e', 't', 'c', 'm'};
    PropNode *node = s->node;
    // The letter table is indexed by kind - 50, so s has to be an association item of kind 50 to
    // 53. The comparison with the node's own letter is what makes the casts in the callers valid.
    return node && node->kind == letters[s->kind - shader_kind::LEAF] ? node : nullptr;
}

static double association_read(ShaderDescItem *s, const ShaderDescLink *link, int *penalty) {
    PropNode *node = association_node(s);
    if (!node) { // an unbound association, as a missing source
        *penalty += shader_penalty_missing;
        return 0;
    }
    switch (s->kind) {
    case shader_kind::LEAF:
        return leaf_read(static_cast<PropLeaf *>(node), link->position);
    case shader_kind::TURBULENT:
        return turbulence_read(static_cast<PropTurbulence *>(node), link->position);
    case shader_kind::CHECKER:
        return solid_read(static_cast<PropSolid *>(node), link->position, link->target, penalty);
    default:
        return map_read(static_cast<PropMapping *>(node), link->position);
    }
}

static void association_write(ShaderDescItem *s, const ShaderDescLink *link, double v) {
    PropNode *node = association_node(s);
    // The one place where values that are not finite are dropped before they reach a node; the
    // writers below rely on it and do not test again.
    if (!node || !std::isfinite(v))
        return;
    switch (s->kind) {
    case shader_kind::LEAF:
        leaf_write(static_cast<PropLeaf *>(node), link->position, v);
        break;
    case shader_kind::TURBULENT:
        turbulence_write(s, static_cast<PropTurbulence *>(node), link->position, v, link->target);
        break;
    case shader_kind::CHECKER:
        solid_write(s, static_cast<PropSolid *>(node), link->position, v, link->target);
        break;
    default:
        map_write(static_cast<PropMapping *>(node), link->position, v);
        break;
    }
}

// ---- Evaluation -----------------------------------------------------------------------------------

double shader_item_eval(ShaderDescItem *item, int *penalty) {
    int unused = 0;
    int *p = penalty ? penalty : &unused;
    *p = 0;
    // With no source, or at the depth limit, the answer is 0 with the missing penalty. The output
    // is set and not added to, so callers that gather penalties pass a local variable and add it
    // themselves.
    if (!item || !item->users || NetworkNesting::too_deep()) {
        *p = shader_penalty_missing;
        return 0;
    }
    NetworkNesting nesting;
    ShaderDescLink *link = item->users;
    int best_penalty = 0;
    double best = shader_link_value(link, &best_penalty);
    int last = best_penalty;
    // Stops at the first source that answers without penalty; the later ones are then not asked,
    // nor their items updated. With penalties 999, 2 and 0 the third wins, and on a tie the
    // earlier source stays, because only a smaller penalty replaces it.
    for (link = link->next_of_target; last > 0 && link; link = link->next_of_target) {
        last = 0;
        double v = shader_link_value(link, &last);
        if (last < best_penalty) {
            best = v;
            best_penalty = last;
        }
    }
    *p = best_penalty;
    return best;
}

// Kind 10: lookup mode gives the index of the first entry equal to the first source's value.
static double table_contribution(ShaderDescItem *s, int *penalty) {
    ShaderDescItem *source = first_source(s);
    if (!source) {
        *penalty += shader_penalty_missing;
        return 0;
    }
    int p = 0;
    double x = shader_item_eval(source, &p);
    *penalty += p;
    // Any param_a other than 0 hands the number through. Lookup mode searches backwards from value
    // to index: with entries 5, 7, 9, an x of 7 gives 1. table_write does the opposite and turns
    // an index into an entry.
    if (s->param_a != 0)
        return x;
    for (int i = 0; i < s->data.table.count; ++i)
        if (s->data.table.entries[i] == x)
            return i;
    *penalty += shader_penalty_missing;
    return 0;
}

double shader_link_value(ShaderDescLink *link, int *penalty) {
    int unused = 0;
    int *p = penalty ? penalty : &unused;
    ShaderDescItem *s = link ? link->owner : nullptr;
    if (!s)
        return 0;
    // A link already followed in this round gives its owner's stored value without penalty.
    // Together with the stamp being set before the owner is evaluated, this ends a walk that comes
    // back round a loop.
    if (link->stamp == shader_eval_round)
        return s->value;
    link->stamp = shader_eval_round;
    int q = 0;
    switch (s->kind) {
    case shader_kind::colour:
        shader_colour_refresh(s, p);
        return colour_component(s, link->position % 3, s->param_a);
    case shader_kind::relay:
    case shader_kind::relay_b: {
        double v = shader_item_eval(s, &q);
        *p += q;
        return v;
    }
    case shader_kind::op:
        return operator_inverse(s, link, p);
    case shader_kind::slider:
        return shader_bounded_update(s, p);
    case shader_kind::threshold:
        if (!s->users) {
            *p += shader_penalty_missing + 2;
            return s->value;
        }
        // NaN is never greater than the threshold, so it gives 0. The result has to be above the
        // threshold; equal is not enough.
        s->value = shader_item_eval(s, &q) > s->data.threshold ? 1.0 : 0.0;
        *p += q;
        redraw_control(s);
        return s->value;
    case shader_kind::constant:
        // A constant answers without penalty, so shader_item_eval asks no source after it.
        return s->value;
    case shader_kind::angle:
        return shader_angle_update(s, p);
    case shader_kind::table:
        return table_contribution(s, p);
    case shader_kind::axis_turn: {
        ShaderDescItem *source = first_source(s);
        if (!source) {
            *p += 1;
            return s->value;
        }
        double v = shader_item_eval(source, &q);
        *p += q;
        return v;
    }
    case shader_kind::texture_scale:
        return material_cur_texture_scale();
    case shader_kind::LEAF:
    case shader_kind::TURBULENT:
    case shader_kind::CHECKER:
    case shader_kind::MAP:
        return association_read(s, link, p);
    default:
        shader_report_uneval(s->kind, s->id);
        return 0;
    }
}

// ---- Propagation ----------------------------------------------------------------------------------

// lookup mode: the entry at v (the non-negative remainder); pass mode: a table's entries copied,
// or v appended at the cursor.
static void table_write(ShaderDescItem *s, const ShaderDescItem *from, double v) {
    ShaderDescTable &t = s->data.table;
    if (t.count <= 0 || !t.entries) {
        if (s->param_a == 0)
            s->value = 0;
        return;
    }
    if (s->param_a == 0) {
        // The value is cut to an integer and wrapped into the table: with 5 entries, 7 reads entry
        // 2 and -2 reads entry 3. A number that does not fit an int reads entry 0.
        long long i = finite_int(v) ? (long long)v % t.count : 0;
        if (i < 0)
            i += t.count;
        s->value = t.entries[i];
        return;
    }
    if (from->kind == shader_kind::table) {
        // Copies as far as both tables reach; entries beyond the shorter length keep their
        // numbers.
        int n = from->data.table.count < t.count ? from->data.table.count : t.count;
        for (int i = 0; i < n; ++i)
            t.entries[i] = from->data.table.entries[i];
        return;
    }
    // Brings any stored cursor into the table, a negative one included: with 4 entries, -1 becomes
    // 3. After the last entry the cursor returns to 0, so the table keeps the newest count values
    // as a ring.
    int cursor = ((t.cursor % t.count) + t.count) % t.count;
    t.entries[cursor] = v;
    s->value = v;
    t.cursor = (cursor + 1) % t.count;
    redraw_control(s);
}

static void flip_write(ShaderDescItem *s, double v) {
    s->value = v;
    if (!s->widget)
        return;
    // The control is touched only when its state differs from the wanted one. The value is stored
    // first, and also when there is no control.
    if (v == 0) {
        if (ctl_is_pressed(s->widget))
            ctl_unpress(s->widget);
    } else if (!ctl_is_pressed(s->widget)) {
        ctl_press(s->widget);
    }
}

static void texture_scale_write(ShaderDescItem *s, double v) {
    s->value = v;
    if (!std::isfinite(v))
        return;
    // The tree already carries the old scale f, so it is scaled by the ratio: from 2 to 3 by 1.5.
    // The old scale has to be read before the new one is stored, or the ratio would always be 1.
    double f = material_cur_texture_scale();
    proptree_scale(f > 0 && f != 1 ? v / f : v, 0);
    material_cur_set_texture_scale(v);
}

// Writes v, coming from x through link, into the link's owner s.
static void shader_item_write(ShaderDescItem *s, const ShaderDescLink *link, const ShaderDescItem *x,
                              double v) {
    switch (s->kind) {
    case shader_kind::colour:
        // The link's position in the owner's list picks the component: entries 0, 1, 2 are the
        // three components, and entry 3 starts again with the first.
        colour_set_component(s, link->position % 3, s->param_a, v);
        redraw_control(s);
        break;
    case shader_kind::relay:
    case shader_kind::relay_b:
        s->value = v;
        break;
    case shader_kind::op:
        operator_forward(s, x, v);
        break;
    case shader_kind::slider:
        // Propagation limits the value without any penalty, as no choice between sources is made
        // here. The limited value is what the slider then passes on.
        s->value = v < s->data.range.min ? s->data.range.min : v > s->data.range.max ? s->data.range.max : v;
        slider_show(s);
        break;
    case shader_kind::threshold:
        s->value = v;
        redraw_control(s); // picture 1 from the threshold up, else picture 2
        break;
    case shader_kind::constant:
        // A constant ignores what is pushed into it, yet shader_item_push still goes on to its
        // owners with the constant's own value.
        break;
    case shader_kind::angle:
        angle_store(s, s->param_a == 1 ? v * radians_to_degrees : v, s->param_b == 1);
        break;
    case shader_kind::table:
        table_write(s, x, v);
        break;
    case shader_kind::flip_b:
        flip_write(s, v);
        break;
    case shader_kind::axis_turn:
        s->value = v;
        proptree_cycle_axes(0);
        break;
    case shader_kind::texture_scale:
        texture_scale_write(s, v);
        break;
    case shader_kind::LEAF:
    case shader_kind::TURBULENT:
    case shader_kind::CHECKER:
    case shader_kind::MAP:
        association_write(s, link, v);
        break;
    default:
        shader_report_uneval(s->kind, s->id);
        break;
    }
}

void shader_item_push(ShaderDescItem *item) {
    if (!item || NetworkNesting::too_deep())
        return;
    NetworkNesting nesting;
    int i = 0;
    // The counter also advances over links that are skipped, so a colour's users keep their
    // component by place in the list: the first gets component 0, the second component 1.
    for (ShaderDescLink *link = item->users; link; link = link->next_of_target, ++i) {
        ShaderDescItem *s = link->owner;
        // The link's stamp stops the same path from being taken twice, and the item's stamp
        // protects the item that was edited: a loop leading back to it does not overwrite it.
        // Other items may be written several times in a round, through different links.
        if (!s || link->stamp == shader_eval_round || s->stamp == shader_eval_round)
            continue;
        link->stamp = shader_eval_round;
        double v =
            item->kind == shader_kind::colour ? colour_component(item, i % 3, item->param_b) : item->value;
        shader_item_write(s, link, item, v);
        // Goes depth first: this owner's own owners receive its new value before the next link of
        // item is handled.
        shader_item_push(s);
    }
}

void shader_item_changed(ShaderDescItem *item) {
    shader_new_round();
    if (!item)
        return;
    // The stamp goes on after the new round has started and before the push, which compares
    // against the current round. Only the edited item is stamped; the items reached from it are
    // held back by their links alone.
    item->stamp = shader_eval_round;
    shader_item_push(item);
}

// ---- Refresh of the controls ----------------------------------------------------------------------

// The first TURBULENT or CHECKER item among the sources, each source's sources searched in turn,
// depth first; the link through which it was found, or null.
static ShaderDescLink *pattern_source(ShaderDescItem *item, int depth) {
    if (depth >= shader_network_depth_max)
        return nullptr;
    for (ShaderDescLink *link = item->users; link; link = link->next_of_target) {
        ShaderDescItem *s = link->owner;
        if (!s)
            continue;
        // Tested before the stamp, so a pattern is found even through a link that was visited
        // earlier in the round.
        if (s->kind == shader_kind::TURBULENT || s->kind == shader_kind::CHECKER)
            return link;
        if (link->stamp == shader_eval_round)
            continue; // searched already in this round
        link->stamp = shader_eval_round;
        if (ShaderDescLink *found = pattern_source(s, depth + 1))
            return found;
    }
    return nullptr;
}

// Kind 10: the entries from the node table of the first pattern among its sources, when the
// lengths agree.
static void table_refresh(ShaderDescItem *item) {
    ShaderDescLink *link = pattern_source(item, 0);
    if (!link)
        return;
    PropNode *node = association_node(link->owner);
    if (!node)
        return;
    const float *values;
    int count;
    if (node->kind == 't') {
        auto *t = static_cast<PropTurbulence *>(node);
        values = t->table;
        count = t->table_count;
    } else {
        // The position of the link at the pattern tells which of the three profiles is meant. One
        // outside 18 to 20 takes the third.
        int position = link->position >= 18 && link->position <= 20 ? link->position : 20;
        const PropProfile *profile = solid_profile(static_cast<PropSolid *>(node), position);
        values = profile->values;
        count = profile->count;
    }
    ShaderDescTable &t = item->data.table;
    if (!values || count != t.count || !t.entries)
        return;
    for (int i = 0; i < count; ++i)
        t.entries[i] = values[i];
    redraw_control(item);
}

static void shader_refresh_item(ShaderDescItem *item) {
    // Each item gets its own round. Stamps left by the item before would otherwise make shared
    // links return stored values instead of evaluating them.
    shader_new_round();
    int penalty = 0;
    switch (item->kind) {
    case shader_kind::colour:
        shader_colour_refresh(item, &penalty);
        break;
    case shader_kind::slider:
        shader_bounded_update(item, &penalty);
        break;
    case shader_kind::on_off:
    case shader_kind::flip:
    case shader_kind::flip_b:
        item->value = shader_item_eval(item, &penalty);
        // These kinds use the widget without a test for null, so the caller has to pass only items
        // that have one.
        if (item->value != 0)
            ctl_press(item->widget);
        else
            ctl_unpress(item->widget);
        break;
    case shader_kind::angle:
        shader_angle_update(item, &penalty);
        break;
    case shader_kind::table:
        table_refresh(item);
        break;
    default:
        break;
    }
}

void shader_ui_refresh_widgets(ShaderDesc *desc) {
    if (!desc)
        return;
    ShaderDescItem *last = shader_panel_last_edited();
    bool last_in_desc = false;
    // The last edited item may belong to another description, so its pointer is only compared
    // until it has been found in this list; its fields are read after that.
    for (ShaderDescItem *item = desc->items; item; item = item->next)
        last_in_desc = last_in_desc || item == last;
    // Goes first because operators are solved with the stored values of their other targets, which
    // makes the order of refreshing affect the outcome. The loop below then leaves it out, so it
    // is refreshed once.
    if (last_in_desc && last->widget)
        shader_refresh_item(last);
    for (ShaderDescItem *item = desc->items; item; item = item->next)
        if (item->widget && item != last)
            shader_refresh_item(item);
}
