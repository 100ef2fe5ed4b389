// Pixel shading (see shade.h). State: the render switches, the depth limits, and per thread the
// shadow-map filter colour and the shadow query of the current shading call, all here at the top.
#include "render/shade.h"

#include <cmath>
#include <cstring>

#include "core/fastmath.h"
#include "editors/light_table.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/tex_eval.h"
#include "platform/qulb/qulb.h"
#include "preview/preview_light.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "render/render_stats.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Computes the colour of one hit point in shade_run, which evaluates the surface, turns the normal
// towards the viewer, sums the lights, then adds transmission, reflection and fog before clamping.
// shade_pixel chooses between two rule sets for that one routine. Reflected and refracted rays
// become child contexts handed to the ray caster, and the weight and depth they carry end the
// recursion. Transmission has to run before reflection, because total internal reflection passes
// its colour on through the shared Accum. Colours are integers scaled by 8-bit shifts, and may
// exceed 255 until the final clamp.
int render_switch_ray_tracing = 0;
int render_switch_transparency = 0;
int render_switch_shadows = 0;
int render_reflect_limit = 1;
int render_refract_limit = 6;
int render_option_reflections = 2;
int render_option_refractions = 6;

namespace {
// Per thread: every shading worker has its own.
thread_local int shade_map_filter[3];       // the shadow-map filter colour of the light in hand
// Safe to share with nested shading on the same thread: children are traced only after the light
// loop, when this query is no longer needed.
thread_local RayQuery shade_shadow_query;   // prepared afresh in each call that asks shadow rays
thread_local bool shade_shadow_query_ready; // within the current call

constexpr double shade_cos_epsilon = 1e-9;
constexpr double shade_far_ray = 1e25;
constexpr int shade_weight_cut = 1023;
constexpr double shade_bent_w = 0.001;
// Highlights are scaled by 256 and truncated, so a strength below 1/256 (about 0.0039) adds no
// colour: 0.003 gives 0, 0.004 gives 1.
constexpr double shade_full_highlight_min = 0.003;
constexpr double shade_simple_highlight_min = 0.004;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Unclamped totals over the lights; the surface colours are applied once, after the loop.
struct LightSums {
    int diffuse[3];
    int highlight[3];
    bool highlight_added;
};

// How one call shades: the variant's rules.
struct ShadeMode {
    // Simple shading asks for no shadows, lets only billboard cut-outs transmit and fogs
    // see-through surfaces like opaque ones.
    bool simple;
    double highlight_min;
};

// The range rule: false when the light does not reach the point.
bool shade_range(const LightRecord *light, double r, double *a) {
    // Without a fade range brightness goes as 100 / r: unchanged at distance 100, half at 200,
    // double at 50. r cannot be 0 here, since shade_direct has then already returned on a zero
    // cosine.
    if (!(light->flags & LIGHT_FADE)) {
        *a = 100 / r;
        return true;
    }
    // From fade_start on, the falloff is also multiplied by 1 - t * t, reaching zero at fade_end.
    // With start 100, end 300 and r 200, t is 0.5 and a is 0.5 * 0.75 = 0.375. Nearer than the
    // start, a stays at 100 / start. Testing the end first means equal start and end never divide
    // by zero.
    double n = light->fade_start, f = light->fade_end;
    if (r >= f) return false;
    if (r >= n) {
        double t = (r - n) / (f - n);
        *a = 100 / r * (1 - t * t);
    } else {
        *a = 100 / n;
    }
    return true;
}

// The spot cone: false outside it.
bool shade_spot(const LightRecord *light, const double *l, double *a) {
    // l must be a unit vector towards the light. All comparisons are in cosines, and edge_softness
    // is the fraction of the cone kept at full strength, the rest falling to zero at the rim. With
    // ch 0.8 and edge_softness 0.5, e is 0.1; a point at k 0.85 has m 0.15 and u 0.5, so a is
    // multiplied by 0.75.
    double k = dot3(l, light->direction);
    double ch = light->cos_half_angle;
    if (k < ch) return false;
    double m = 1 - k, e = (1 - ch) * light->edge_softness;
    if (m > e) {
        double u = (m - e) / (1 - ch - e);
        *a *= 1 - u * u;
    }
    return true;
}

// A filter colour with the partial-shadow rule, multiplied into the light colour.
void shade_apply_filter(const LightRecord *light, const int *filter, int *colour) {
    // Partial shadow lifts the filter towards 255 as the density drops. With density 0.5, strength
    // is 127 and a black filter becomes 255 - 126 = 129, so a channel of 200 keeps 100.
    int strength = (int)(light->shadow_density * 255);
    for (int k = 0; k < 3; ++k) {
        int f = filter[k];
        if (light->flags & LIGHT_PARTIAL_SHADOW) f = 255 - (((255 - f) * strength) >> 8);
        colour[k] = (colour[k] * f) >> 8;
    }
}

// Origin, octree and skipped face depend only on the shaded point, so they are filled once per
// shade_run call; each light then changes just the direction.
void shade_prepare_shadow_query(const ShadeContext *context) {
    if (shade_shadow_query_ready) return;
    RayQuery *q = &shade_shadow_query;
    std::memset(q, 0, sizeof *q);
    for (int k = 0; k < 3; ++k) q->origin[k] = context->point[k];
    q->tmin = 1e-10;
    q->tmax = 1e20;
    q->octree = rayscene_octree();
    q->skip_face = scene_face_index_of(context->face);
    q->word_124 = 0;
    q->word_156 = -1;
    q->word_160 = 0;
    shade_shadow_query_ready = true;
}

// 1 blocked, 0 lit; the shadow filter may be active afterwards.
int shade_shadow_ray(ShadeContext *context, const LightRecord *light, const double *l, double r) {
    // Omni and spot lights stop the ray at the lamp, so that geometry beyond it casts no shadow;
    // the other kinds use a practically endless ray.
    double distance = (light->kind == light_kind_omni || light->kind == light_kind_spot) ? r : shade_far_ray;
    render_stats.shadow_queries++;
    if (render_switch_transparency) {
        // The see-through evaluation along the ray may reuse the record the point's surface is
        // in; it is put back, but only when it changed: a material's own leaf record is shared by
        // every shading worker and is never written here.
        Surface saved{};
        if (context->surface) std::memcpy(&saved, context->surface, sizeof saved);
        int blocked = raycast_shadow_test(scene_face_index_of(context->face), context->point, l, distance);
        if (context->surface && std::memcmp(context->surface, &saved, sizeof saved) != 0)
            std::memcpy(context->surface, &saved, sizeof saved);
        return blocked;
    }
    shade_prepare_shadow_query(context);
    Qulb_set_ray_direction(&shade_shadow_query, l[0], l[1], l[2]);
    rayscene_set_shadow_rays(1);
    return Qulb_shadow_trace(&shade_shadow_query, distance);
}

// Step 3d: false when the light contributes nothing; a and the colour are adjusted.
bool shade_shadow(ShadeContext *context, const LightRecord *light, const double *l, double r, double *a,
                  int *colour) {
    if (!render_switch_shadows || light->shadow_mode == 0) return true;
    // Cleared for each light, or a filter left by an earlier light's ray would tint this one.
    shadow_filter.active = 0;
    // Shadow maps never reject the light: the filter is the map's colour scaled by 1 - s, so s
    // 0.25 with a white map colour gives 191, and s 1 without partial shadow turns the light
    // black.
    if (light->shadow_mode == 2) {
        std::int32_t c = 0;
        double s = light_shadow_lookup(light, context->point, context->face, &c);
        int rgb[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
        for (int k = 0; k < 3; ++k) shade_map_filter[k] = (int)((1 - s) * rgb[k]);
        shade_apply_filter(light, shade_map_filter, colour);
        return true;
    }
    // Without a ready ray scene the light counts as unshadowed.
    if (light->shadow_mode != 1 || !rayscene_ready()) return true;
    // A blocked partial-shadow light keeps 1 - density of its strength: density 0.7 leaves 0.3.
    // Any other blocked light is dropped.
    if (shade_shadow_ray(context, light, l, r)) {
        if (!(light->flags & LIGHT_PARTIAL_SHADOW)) return false;
        *a *= 1 - light->shadow_density;
    } else if (shadow_filter.active) {
        int f[3] = {shadow_filter.red, shadow_filter.green, shadow_filter.blue};
        shade_apply_filter(light, f, colour);
    }
    return true;
}

// Step 3 for one light: the direct light.
void shade_direct(ShadeContext *context, const Surface *s, const double *n, const LightRecord *light,
                  const ShadeMode &mode, LightSums *sums) {
    bool distant = light->kind == light_kind_parallel || light->kind == light_kind_sun;
    double l[3], r = 0;
    for (int k = 0; k < 3; ++k) l[k] = light->position[k] - context->point[k];
    r = std::sqrt(dot3(l, l));
    // Parallel and sun lights shine along one direction everywhere, so the vector to their
    // position is replaced, with no range or cone test.
    if (distant) std::memcpy(l, light->direction, sizeof l);
    double c = dot3(l, n);
    // Must precede the cosine test below, which returns for every surface facing away from the
    // sun.
    if (light->kind == light_kind_sun && c < 0)
        shade_add_ambient(light, &sums->diffuse[0], &sums->diffuse[1], &sums->diffuse[2]);
    // For positioned lights c is still multiplied by the distance here, so this is in effect a
    // sign test; the division by r comes later. Written negated, it also rejects a NaN.
    if (!(c > shade_cos_epsilon)) return;
    int colour[3] = {light->red, light->green, light->blue};
    if (light->flags & LIGHT_GREY) colour[1] = colour[2] = light->red;
    double a = 1.0;
    if (!distant) {
        for (double &v : l) v /= r;
        if (!shade_range(light, r, &a)) return;
        if (light->kind == light_kind_spot && !shade_spot(light, l, &a)) return;
    }
    if (!mode.simple && !shade_shadow(context, light, l, r, &a, colour)) return;
    light_scale_by_intensity(light, &a);
    if (a != 1)
        for (int &v : colour) v = (int)(v * a);
    // Only now is c a true cosine for positioned lights, which both the diffuse and the highlight
    // terms below need.
    if (!distant) c /= r;
    if (s->channels & surface_channel_diffuse) {
        int k = (int)(c * 256);
        for (int j = 0; j < 3; ++j) sums->diffuse[j] += (k * colour[j]) >> 8;
    }
    if (s->channels & surface_channel_specular) {
        // Mirrors the light vector about the normal and compares it with the view ray. The ray
        // runs away from the viewer, so a highlight shows as a negative product.
        double v = 0;
        for (int j = 0; j < 3; ++j) v += (2 * c * n[j] - l[j]) * context->direction[j];
        if (v < 0) {
            double h = pow_frac(-v, s->spec_exponent);
            if (h > mode.highlight_min) {
                int k = (int)(h * 256);
                for (int j = 0; j < 3; ++j) sums->highlight[j] += (k * colour[j]) >> 8;
                sums->highlight_added = true;
            }
        }
    }
}

// Step 4: the light's bounce points.
void shade_bounce(const ShadeContext *context, const double *n, const LightRecord *light, LightSums *sums) {
    // Bounce light reaches the point even when the direct light was rejected or shadowed, and it
    // adds to the diffuse sum only.
    if (!(light->flags & LIGHT_BOUNCE) || !light->bounce_points) return;
    double lr[3];
    for (int k = 0; k < 3; ++k) lr[k] = light->position[k] - context->point[k];
    double r = std::sqrt(dot3(lr, lr));
    bool fade = (light->flags & LIGHT_FADE) != 0;
    if (fade && !(r < light->fade_end)) return;
    double range = 1;
    // Same curve as shade_range but without the 100 / r term. r lies strictly between start and
    // end here, so the divisor is positive.
    if (fade && r > light->fade_start) {
        double t = (r - light->fade_start) / (light->fade_end - light->fade_start);
        range = 1 - t * t;
    }
    double power = 1;
    light_scale_by_intensity(light, &power);
    // Summed in floating point and truncated once at the end, so many faint bounce points still
    // add up.
    double sum[3] = {0, 0, 0};
    for (int i = 0; i < light->bounce_count; ++i) {
        const int *pc = light->bounce_colours[i];
        if (pc[0] == 0 && pc[1] == 0 && pc[2] == 0) continue;
        double q[3];
        for (int k = 0; k < 3; ++k) q[k] = light->bounce_points[i][k] - context->point[k];
        // Positive only when the bounce point's normal faces the shaded point. It also guarantees
        // that d is not zero.
        double e = -dot3(q, light->bounce_normals[i]);
        if (!(e > 0)) continue;
        double d = std::sqrt(dot3(q, q));
        double g = dot3(n, q) / d;
        if (g < 0) g = 0;
        // Cosine at the bounce point, times cosine at the surface plus 0.65, over the combined
        // path length. The constant lets surfaces turned away receive some light. With e / d 1, g
        // 0.35, d 10, bounce distance 20 and intensity 100, b is 0.2, so a channel of 200 adds 40.
        double b = (e / d) * (g + 0.65) * 0.06 / (d + light->bounce_distances[i]) * light->bounce_intensity;
        b *= range * power;
        for (int k = 0; k < 3; ++k) sum[k] += b * pc[k];
    }
    for (int k = 0; k < 3; ++k) sums->diffuse[k] += (int)sum[k];
}

void shade_light_loop(ShadeContext *context, const Surface *s, const double *n, const ShadeMode &mode,
                      LightSums *sums) {
    for (int i = 0; i < light_count && i < light_table_size; ++i) {
        const LightRecord *light = &LightTable[i];
        if (!(light->flags & LIGHT_ON)) continue;
        shade_direct(context, s, n, light, mode, sums);
        shade_bounce(context, n, light, sums);
    }
}

// One channel strong enough is sufficient. At full weight 255 a colour of 4 gives 1020 and fails,
// while 5 gives 1275 and passes, so faint children are never traced.
bool shade_weight_passes(const ShadeContext *context, const int *c) {
    for (int k = 0; k < 3; ++k)
        if (context->weight[k] * c[k] > shade_weight_cut) return true;
    return false;
}

// Traces a child, or gives it the background at the depth limit or without a ready octree.
void shade_trace_child(ShadeContext *context, ShadeContext *child, bool below_limit, bool reflection) {
    if (below_limit && rayscene_ready()) {
        render_stats.secondary_rays++;
        if (reflection) raycast_shade2(child, context->face);
        else raycast_shade(child, context->face);
        return;
    }
    // Raised only around the backdrop call to mark it as made for a secondary ray; the two steps
    // must stay paired.
    raycast_secondary_background++;
    backdrop_pixel_colour(child);
    raycast_secondary_background--;
}

// Call before shade_context_child, which keeps the weight and resets the rest. Weight 255 through
// a colour of 128 leaves 127.
void shade_child_weight(const ShadeContext *context, const int *c, ShadeContext *child) {
    for (int k = 0; k < 3; ++k) child->weight[k] = (context->weight[k] * c[k]) >> 8;
}

// A primary hit on a billboard material: its cut-out texels show the leaf, which transmits
// everything, and the see-through layer must then keep what lies behind whatever the
// transparency switch says, or the billboard renders as an opaque rectangle.
bool billboard_cutout(const ShadeContext *context) {
    if (context->reflect_depth != 0 || context->refract_depth != 0 || !context->face_cursor.address)
        return false;
    const auto *face = reinterpret_cast<const SceneFace *>(context->face_cursor.address);
    return (material_flags(face->material) & material_flag_billboard) != 0;
}

// Starts at zero for each shade_run call; reflect_extra and tir are written by shade_transmission
// and read by shade_reflection.
struct Accum {
    int rgb[3];
    int reflect_extra[3]; // T after a total internal reflection
    bool tir;
};

// Expects n turned towards the viewer and w as the non-negative cosine between them; inside tells
// that the normal was flipped.
void shade_transmission(ShadeContext *context, const Surface *s, const double *n, double w, bool inside,
                        Accum *acc) {
    const int *t = s->transmission;
    bool primary = context->reflect_depth == 0 && context->refract_depth == 0;
    double dir[3];
    if (s->refraction_index == 1.0 || !render_switch_ray_tracing) {
        // An unbent primary ray traces no child: the colour is recorded for the fragment pass, and
        // the negative share marks it, a largest channel of 128 giving -0.5.
        if (primary) {
            for (int k = 0; k < 3; ++k) context->transmission[k] = t[k];
            context->background_share = -colour_max_share(t);
            return;
        }
        std::memcpy(dir, context->direction, sizeof dir);
    } else {
        // Snell's law in vector form. With index 1.5, leaving at w 0.5 gives k = 1 - 2.25 * 0.75 =
        // -0.69: no refracted ray exists, and the transmission colour goes to the reflection
        // instead.
        double eta = inside ? s->refraction_index : s->inv_refraction_index;
        double k = 1 - eta * eta * (1 - w * w);
        if (k < 0) {
            for (int j = 0; j < 3; ++j) acc->reflect_extra[j] = t[j];
            acc->tir = true;
            context->background_share = 0;
            return;
        }
        double f = std::sqrt(k) - eta * w;
        for (int j = 0; j < 3; ++j) dir[j] = eta * context->direction[j] - f * n[j];
    }
    if (!shade_weight_passes(context, t)) return;
    ShadeContext child;
    shade_child_weight(context, t, &child);
    shade_context_child(context, &child, dir, shade_child_transmission);
    shade_trace_child(context, &child, context->refract_depth < render_refract_limit, false);
    bool bent = s->refraction_index != 1.0 && render_switch_ray_tracing;
    for (int k = 0; k < 3; ++k) {
        int c = child.colour[k];
        // Makes up for the truncating shift: 200 through 255 would come out as 199, while 201
        // gives 200. Black stays black.
        if (bent && c > 0) c++;
        acc->rgb[k] += (c * t[k]) >> 8;
    }
    context->background_share = colour_max_share(t) * child.background_share;
}

void shade_reflection(ShadeContext *context, const Surface *s, const double *n, double w, Accum *acc) {
    if (!render_switch_ray_tracing) return;
    bool reflective = (s->channels & surface_channel_reflection) != 0 || acc->tir;
    if (!reflective) return;
    int rc[3];
    // After total internal reflection even a surface without the reflection channel mirrors, using
    // the transmission colour alone.
    for (int k = 0; k < 3; ++k)
        rc[k] = ((s->channels & surface_channel_reflection) ? s->reflection[k] : 0) + acc->reflect_extra[k];
    if (!shade_weight_passes(context, rc)) return;
    double dir[3];
    for (int k = 0; k < 3; ++k) dir[k] = context->direction[k] + 2 * w * n[k];
    double inv = fast_rsqrt((float)dot3(dir, dir));
    for (double &v : dir) v *= inv;
    ShadeContext child;
    shade_child_weight(context, rc, &child);
    shade_context_child(context, &child, dir, shade_child_reflection);
    shade_trace_child(context, &child, context->reflect_depth < render_reflect_limit, true);
    for (int k = 0; k < 3; ++k) acc->rgb[k] += (child.colour[k] * rc[k]) >> 8;
}

// Step 11: fog, lighter on see-through surfaces.
void shade_fog(ShadeContext *context, const Surface *s, bool simple) {
    if (!fog_params()->enabled) return;
    const int *t = s->transmission;
    // See-through surfaces blend a fogged copy with the unfogged colour by transmission. With t
    // 128, fogged 200 and plain 100, the result is 99 + 50 = 149. The copy is needed because the
    // plain colour is read again afterwards.
    if (simple || (t[0] == 0 && t[1] == 0 && t[2] == 0)) {
        fog_apply(context);
        return;
    }
    ShadeContext scratch{};
    scratch.face = paged_ref_none_value;
    scratch.distance = context->distance;
    std::memcpy(scratch.direction, context->direction, sizeof scratch.direction);
    std::memcpy(scratch.colour, context->colour, sizeof scratch.colour);
    fog_apply(&scratch);
    for (int k = 0; k < 3; ++k) {
        int v = (((255 - t[k]) * scratch.colour[k]) >> 8) + ((t[k] * context->colour[k]) >> 8);
        context->colour[k] = v > 255 ? 255 : v;
    }
}

void shade_run(ShadeContext *context, const ShadeMode &mode) {
    // The query belongs to the previous point until this is cleared.
    shade_shadow_query_ready = false;
    context->background_share = 0.0f;
    double e[3];
    // Measured from the camera even for secondary rays, not along the ray that hit.
    for (int k = 0; k < 3; ++k) e[k] = camera.eye[k] - context->point[k];
    context->distance = std::sqrt(dot3(e, e));
    context->inv_distance = 1 / context->distance;
    // A null surface ends as black with a zero background share and no fog.
    Surface *s = tex_eval(context, context->material_tree);
    if (!s) {
        context->surface = nullptr;
        for (int &c : context->colour) c = 0;
        return;
    }
    context->surface = s;
    double *n = context->normal;
    double w = -dot3(n, context->direction);
    // Forces the flip below and leaves w at 0.001, as if the surface were seen almost edge-on.
    if (mode.simple && (context->hit_flags & hit_flag_bent)) w = -shade_bent_w;
    bool inside = false;
    // n points into context->normal, so the flip reaches every later step, and the lights act on
    // the side being looked at.
    if (w < 0) {
        w = -w;
        for (double &v : context->normal) v = -v;
        inside = true;
    }
    Accum acc{};
    if (s->channels & surface_channel_angle_colour) {
        double f = pow_frac(w, s->angle_exponent);
        for (int k = 0; k < 3; ++k) acc.rgb[k] = (int)(f * s->angle_colour[k]);
    }
    LightSums sums{};
    if (s->channels & (surface_channel_diffuse | surface_channel_specular)) shade_light_loop(context, s, n, mode, &sums);
    if (s->channels & surface_channel_diffuse)
        for (int k = 0; k < 3; ++k) acc.rgb[k] += ((sums.diffuse[k] + ambient_colour[k]) * s->diffuse[k]) >> 8;
    // A sum of 255 or more yields exactly the specular colour, so overlapping highlights cannot
    // exceed it.
    if ((s->channels & surface_channel_specular) && sums.highlight_added)
        for (int k = 0; k < 3; ++k)
            acc.rgb[k] += sums.highlight[k] < 255 ? (sums.highlight[k] * s->specular[k]) >> 8 : s->specular[k];
    if ((s->channels & surface_channel_transmission) &&
        ((!mode.simple && render_switch_transparency) || billboard_cutout(context)))
        shade_transmission(context, s, n, w, inside, &acc);
    shade_reflection(context, s, n, w, &acc);
    // Fog reads the colour from the context, so it is stored first and clamped last.
    for (int k = 0; k < 3; ++k) context->colour[k] = acc.rgb[k];
    shade_fog(context, s, mode.simple);
    for (int &c : context->colour) c = c < 0 ? 0 : (c > 255 ? 255 : c);
}
} // namespace

void render_set_ray_depths(int reflect_limit, int refract_limit) {
    render_reflect_limit = reflect_limit;
    render_refract_limit = refract_limit;
}

// Dividing by 256 keeps the share of a full channel just below 1: 255 gives 0.996.
float colour_max_share(const int *colour) {
    int m = colour[0];
    if (colour[1] > m) m = colour[1];
    if (colour[2] > m) m = colour[2];
    return (float)m / 256.0f;
}

void shade_full(ShadeContext *context) { shade_run(context, ShadeMode{false, shade_full_highlight_min}); }

// Reflection depends on the ray tracing switch alone, so a direct call with that switch on still
// traces reflections.
void shade_simple(ShadeContext *context) { shade_run(context, ShadeMode{true, shade_simple_highlight_min}); }

void shade_pixel(ShadeContext *context) {
    if (render_switch_ray_tracing || render_switch_shadows || render_switch_transparency) shade_full(context);
    else shade_simple(context);
}
