// The preview's pixel shading (see preview_shade.h). State: the refill switches and results.
#include "preview/preview_shade.h"

#include <cmath>
#include <cstring>

#include "app/commands.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "editors/light_table.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "materials/material_table.h"
#include "materials/tex_eval.h"
#include "platform/qulb/qulb.h"
#include "preview/preview_light.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/samples.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Computes the colour of a preview pixel from its stored sample. preview_shade_pixel evaluates the
// material, adds up the lights through light_step, then follows transmission and reflection, each
// of which may shade a further sample by calling it again, and ends with fog and clamping. Samples
// keep their secondary hits and shadow results, so a pixel shaded again can do without new rays.
// Materials and background are noted on the way, for the dependency masks. The refill switches and
// results are kept per thread, while the depth counts travel in the contexts and bound the
// recursion.
constinit thread_local PreviewShadeState preview_shade_state = {0, 0, 0, 0};

constexpr double grazing_limit = 1e-9;
constexpr double far_reach = 1e25;     // the shadow reach of parallel lights and the sun
constexpr double secondary_reach = 1e30;
// A highlight at or below this adds nothing visible: 0.003 x 256 is 0.77, which the cast would cut
// to 0.
constexpr double highlight_limit = 0.003;
constexpr double back_offset = 0.005;
constexpr int panel_lights = 6;
// The shadow memo has 16 bits, a result and a known bit per light, so lights from index 8 on are
// tested at every shading.
constexpr int memo_lights = 8;

namespace {

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void make_unit(double *v) {
    double s = fast_rsqrt((float)dot(v, v));
    for (int k = 0; k < 3; ++k)
        v[k] *= s;
}

// The light's colour while one light is stepped: a grey level or three channels.
struct LightColour {
    // While grey is set, level alone counts; once it is cleared, only the three channels do. scale
    // keeps both up to date, and light_shadow copies level into the channels before it clears the
    // flag.
    bool grey;
    int level, r, g, b;
    void scale(double f) {
        level = (int)(level * f), r = (int)(r * f), g = (int)(g * f), b = (int)(b * f);
    }
    void add_times(int *acc, int k) const {
        if (grey) {
            for (int c = 0; c < 3; ++c)
                acc[c] += (k * level) >> 8;
        } else {
            acc[0] += (k * r) >> 8, acc[1] += (k * g) >> 8, acc[2] += (k * b) >> 8;
        }
    }
};

// The light gathered over the whole light table, in 256ths and not clamped. highlight tells
// whether a light added a specular part at all.
struct LightSums {
    int diffuse[3];
    int specular[3];
    bool highlight;
};

// The shadow test of a ray light (shadow mode 1). The filter colour, when transparent faces left
// one, comes back in filter.
bool ray_blocked(const ShadeContext *c, const LightRecord *light, const double *origin, const double *v,
                 double reach, bool *filtered) {
    *filtered = false;
    int skip = scene_face_index_of(c->face);
    preview_counts().shadow_rays++;
    if (!rayscene_ready())
        return raycast_shadow_test_grid(skip, origin, v, reach) != 0;
    if (transparency_enabled) {
        // The transparent test may overwrite the surface being shaded, which the caller still
        // needs, so a copy is taken first and put back afterwards.
        Surface saved{};
        if (c->surface)
            std::memcpy(&saved, c->surface, sizeof saved);
        // Cleared before the test, so that a tint found afterwards comes from this ray and not an
        // earlier one.
        shadow_filter.active = 0;
        int blocked = raycast_shadow_test(skip, origin, v, reach);
        // A leaf's surface is shared by every worker: written back only when the test changed it.
        if (c->surface && std::memcmp(c->surface, &saved, sizeof saved) != 0)
            std::memcpy(c->surface, &saved, sizeof saved);
        *filtered = shadow_filter.active != 0;
        return blocked != 0;
    }
    RayQuery query;
    std::memset(&query, 0, sizeof query);
    for (int k = 0; k < 3; ++k)
        query.origin[k] = origin[k];
    query.tmin = 1e-10;
    query.tmax = 1e20;
    query.octree = rayscene_octree();
    query.skip_face = skip;
    query.word_156 = -1;
    Qulb_set_ray_direction(&query, v[0], v[1], v[2]);
    rayscene_set_shadow_rays(1);
    (void)light;
    return Qulb_shadow_trace(&query, reach) != 0;
}

// Step 9 of the light step: false when the light gives no direct light here.
bool light_shadow(const ShadeContext *c, PreviewSample *s, const LightRecord *light, int i, double dist,
                  const double *v, double *att, LightColour *colour) {
    if (!shadow_maps_enabled || light->shadow_mode == 0)
        return true;
    // Shadow maps are looked up each time; only other tests, and only for the first eight lights,
    // can be answered from the memo.
    bool memo_usable = light->shadow_mode != 2 && i < memo_lights;
    bool blocked = false, filter_present = false, used_map = false, ray_filter = false;
    int filter[3] = {255, 255, 255};
    // Light 3 uses bits 11 and 3: 0x0808 means tested and blocked, 0x0800 tested and lit, and with
    // bit 11 clear nothing is known yet. While the panel_lights panel is current the memo is not
    // read, though a fresh result is still stored.
    if (memo_usable && current_panel_id != panel_lights && (s->shadow_memo & (1u << (8 + i)))) {
        blocked = (s->shadow_memo >> i) & 1u;
        preview_counts().memo_hits++;
    } else {
        bool distant = light->kind == light_kind_parallel || light->kind == light_kind_sun;
        double reach = distant ? far_reach : dist;
        double origin[3] = {c->point[0], c->point[1], c->point[2]};
        PagedCursor cursor = paged_cursor_empty;
        const SceneFace *face = nullptr;
        if (scene_root && s->face != paged_ref_none_value)
            face = reinterpret_cast<const SceneFace *>(paged_cursor_set_ref(&cursor, &scene_root->faces, s->face).address);
        if (face && (s->flags & sample_flag_back_face)) {
            // Starts the ray off the surface on the side of the normal. The shift grows with the
            // face's size: a major_area of 4 gives 0.005 x 2 = 0.01.
            double shift = back_offset * std::sqrt(std::fabs(face->major_area));
            for (int k = 0; k < 3; ++k)
                origin[k] += c->normal[k] * shift;
        }
        if (light->shadow_mode == 2) {
            used_map = true;
            // A map light without its map built is unshadowed: a lookup of no map is black.
            if (light->shadow_buffer.owned) {
                preview_counts().map_lookups++;
                std::int32_t rgb = 0;
                double share = light_shadow_lookup(light, c->point, c->face, &rgb);
                const int channels[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
                for (int k = 0; k < 3; ++k)
                    filter[k] = (int)((1 - share) * channels[k]);
                filter_present = true;
            }
        } else if (light->shadow_mode == 1) {
            blocked = ray_blocked(c, light, origin, v, reach, &ray_filter);
            if (ray_filter) {
                filter_present = true;
                filter[0] = shadow_filter.red, filter[1] = shadow_filter.green, filter[2] = shadow_filter.blue;
            }
        }
        // A test that left a tint is not kept: the memo could only say "lit", untinted.
        if (i < memo_lights && !used_map && !ray_filter) {
            s->shadow_memo |= (std::uint16_t)(1u << (8 + i));
            if (blocked)
                s->shadow_memo |= (std::uint16_t)(1u << i);
            else
                s->shadow_memo &= (std::uint16_t) ~(1u << i);
        }
    }
    bool partial = (light->flags & LIGHT_PARTIAL_SHADOW) != 0;
    if (blocked) {
        if (!partial)
            return false;
        *att *= 1 - light->shadow_density;
        return true;
    }
    if (filter_present) {
        if (partial) {
            // A partial shadow pulls the filter back towards white. With a density of 0.5 the
            // strength is 127, and a filter value of 55 becomes 255 - ((200 x 127) >> 8) = 156.
            int strength = (int)(light->shadow_density * 255);
            for (int &f : filter)
                f = 255 - (((255 - f) * strength) >> 8);
        }
        // An even filter leaves a grey light grey. A tinted one needs three channels, so the grey
        // level is first copied into each of them.
        if (colour->grey && filter[0] == filter[1] && filter[1] == filter[2]) {
            colour->level = (colour->level * filter[0]) >> 8;
        } else {
            if (colour->grey)
                colour->r = colour->g = colour->b = colour->level;
            colour->grey = false;
            colour->r = (colour->r * filter[0]) >> 8;
            colour->g = (colour->g * filter[1]) >> 8;
            colour->b = (colour->b * filter[2]) >> 8;
        }
    }
    return true;
}

// Step 12: the light's bounce points.
void light_bounce(const ShadeContext *c, const LightRecord *light, double dist, double fade_t, int *diffuse) {
    // A fade_end of 0 means no limit to the distance.
    if (!(light->flags & LIGHT_BOUNCE) || !(dist < light->fade_end || light->fade_end == 0))
        return;
    double sum[3] = {0, 0, 0};
    for (int j = 0; j < light->bounce_count; ++j) {
        const int *colour = light->bounce_colours[j];
        if (colour[0] + colour[1] + colour[2] <= 0)
            continue;
        double w[3];
        for (int k = 0; k < 3; ++k)
            w[k] = light->bounce_points[j][k] - c->point[k];
        // w runs from the shaded point to the bounce point, so q is positive only when the bounce
        // surface faces this point. A bounce point lying exactly here gives 0 and is skipped,
        // which keeps the division by len below from meeting zero.
        double q = -dot(w, light->bounce_normals[j]);
        if (q <= 0)
            continue;
        double len = std::sqrt(dot(w, w));
        q /= len;
        double u = std::max(0.0, dot(w, c->normal)) / len;
        // The 0.65 gives light even to a surface turned away from the bounce point, where u is 0;
        // facing it squarely raises the factor to 1.65. The divisor is the whole path, from the
        // light to the bounce point and on to here.
        double b = (u + 0.65) * q * 0.06 / (len + light->bounce_distances[j]) * light->bounce_intensity;
        if ((light->flags & LIGHT_FADE) && dist > light->fade_start)
            b *= 1 - fade_t * fade_t;
        light_scale_by_intensity(light, &b);
        for (int k = 0; k < 3; ++k)
            sum[k] += colour[k] * b;
    }
    for (int k = 0; k < 3; ++k)
        diffuse[k] = (int)(diffuse[k] + sum[k]);
}

// The light step for light i.
void light_step(ShadeContext *c, PreviewSample *s, const Surface *surface, const LightRecord *light, int i,
                LightSums *sums) {
    if (!(light->flags & LIGHT_ON))
        return;
    double v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = light->position[k] - c->point[k];
    double inv = fast_rsqrt((float)dot(v, v));
    double dist = 1 / inv;
    bool point_light = light->kind == light_kind_omni || light->kind == light_kind_spot;
    // Parallel lights and the sun shine along their direction, but dist stays the distance to
    // their position. For the point lights v is not yet of unit length, so the cosine below is
    // still too large by the factor dist.
    if (!point_light)
        std::memcpy(v, light->direction, sizeof v);
    double cosine = dot(v, c->normal);
    if (light->kind == light_kind_sun && cosine < 0)
        shade_add_ambient(light, &sums->diffuse[0], &sums->diffuse[1], &sums->diffuse[2]);
    double fade_t = 0;
    // Runs from 0 at fade_start to 1 at fade_end. With 100 and 300, a distance of 200 gives 0.5,
    // and a point light's strength below becomes (1 - 0.25) x 100 / 200 = 0.375. Equal ends leave
    // it 0 and avoid a division by zero.
    if ((light->flags & LIGHT_FADE) && dist >= light->fade_start && light->fade_end != light->fade_start)
        fade_t = (dist - light->fade_start) / (light->fade_end - light->fade_start);
    if (cosine <= grazing_limit) {
        light_bounce(c, light, dist, fade_t, sums->diffuse);
        return;
    }
    LightColour colour{(light->flags & LIGHT_GREY) != 0, light->red, light->red, light->green, light->blue};
    double att = 1.0;
    bool lit = true;
    if (point_light) {
        for (double &x : v)
            x *= inv;
        // Strength falls with the distance and is 1 at 100 units. With fading on it stays level
        // inside fade_start, at the value the falling part has there, so no step shows.
        if (light->flags & LIGHT_FADE) {
            if (dist >= light->fade_end)
                lit = false;
            else if (dist >= light->fade_start)
                att = (1 - fade_t * fade_t) * 100 * inv;
            else
                att = 100 / light->fade_start;
        } else {
            att = 100 * inv;
        }
    }
    if (light->kind == light_kind_spot && lit) {
        double sc = dot(v, light->direction);
        if (sc < light->cos_half_angle) {
            lit = false;
        } else {
            // Dims the outer part of the cone. With cos_half_angle 0.8 and softness 0.5, a is 0.2
            // and e 0.1; at sc 0.85, b is 0.15, t is 0.5 and the light keeps 0.75. At softness 1,
            // b cannot exceed e, so the division by zero is not reached.
            double a = 1 - light->cos_half_angle, b = 1 - sc, e = a * light->edge_softness;
            if (b > e) {
                double t = (b - e) / (a - e);
                att *= 1 - t * t;
            }
        }
    }
    if (lit && light_shadow(c, s, light, i, dist, v, &att, &colour)) {
        light_scale_by_intensity(light, &att);
        if (att != 1.0)
            colour.scale(att);
        // Catches up the scaling left out when v was made unit length; both the diffuse and the
        // specular part need the true cosine.
        if (point_light)
            cosine *= inv;
        if (surface->channels & surface_channel_diffuse)
            colour.add_times(sums->diffuse, (int)(cosine * 256));
        if (surface->channels & surface_channel_specular) {
            double h = 0;
            // Mirrors the light vector about the normal and compares it with the view direction,
            // which runs towards the surface. A negative h therefore means that the reflection
            // heads back to the viewer, and -h is the cosine of the highlight.
            for (int k = 0; k < 3; ++k)
                h += (2 * cosine * c->normal[k] - v[k]) * c->direction[k];
            if (h < 0) {
                double p = pow_frac(-h, surface->spec_exponent);
                if (p > highlight_limit) {
                    sums->highlight = true;
                    colour.add_times(sums->specular, (int)(p * 256));
                }
            }
        }
    }
    // Bounced light is added whether or not the direct light was shadowed, faded out or outside
    // the cone.
    light_bounce(c, light, dist, fade_t, sums->diffuse);
}

// A secondary context for the pixel of the main loop.
void secondary_clear(ShadeContext *q, const ShadeContext *parent) {
    *q = ShadeContext{};
    q->face = paged_ref_none_value;
    q->pixel_x = preview_current_column;
    q->pixel_y = preview_current_line;
    q->reflect_depth = parent->reflect_depth;
    q->refract_depth = parent->refract_depth;
}

// Q filled from a secondary hit sample, keeping the levels of the secondary context.
void secondary_fill(ShadeContext *q, const PreviewSample *hit) {
    int reflect = q->reflect_depth, refract = q->refract_depth;
    preview_fill_context(hit, q);
    q->reflect_depth = reflect, q->refract_depth = refract;
    q->distance = secondary_reach;
}

// levels points at the reflection or refraction depth inside q itself. It is raised before the hit
// is shaded, so the contexts made from q take over the deeper level and the depth limits can end
// the recursion. Both counts are restored afterwards.
void shade_secondary_hit(ShadeContext *q, PreviewSample *hit, int *levels) {
    (*levels)++;
    raycast_secondary_background++;
    preview_shade_pixel(q, hit);
    raycast_secondary_background--;
    (*levels)--;
}

// The reflection image is used only when asked for and present; otherwise the backdrop answers.
// The raised depth and count last for the lookup alone.
void background_by_direction(ShadeContext *q, bool environment) {
    q->reflect_depth++;
    raycast_secondary_background++;
    if (environment && backdrop_reflection_image)
        backdrop_ray_colour(q);
    else
        backdrop_pixel_colour(q);
    raycast_secondary_background--;
    q->reflect_depth--;
}

} // namespace

// ---- Secondary rays -------------------------------------------------------------------------------

static void trace_into(ShadeContext *q, PreviewSample *s, PagedRef PreviewSample::*hit, std::uint8_t escaped,
                       bool found) {
    // hit chooses which of the sample's two handles is used. A sample already there is filled
    // again instead of a new one being taken. On a miss the escaped flag is kept, so later
    // shadings know the ray leaves the scene without tracing it.
    if (found) {
        s->flags &= (std::uint8_t)~escaped;
        PreviewSample *h = preview_sample_at(s->*hit);
        if (!h) {
            PagedRef handle;
            h = preview_sample_new(&handle);
            s->*hit = handle;
        }
        if (h)
            preview_sample_store(q, h);
        return;
    }
    preview_record_deps = 1;
    preview_note_background();
    s->flags |= escaped;
}

void preview_trace_transmission(ShadeContext *q, PreviewSample *s) {
    preview_counts().secondary_rays++;
    PagedRef skip = s->face;
    q->face = paged_ref_none_value;
    trace_into(q, s, &PreviewSample::transmission, sample_flag_transmission_out, raycast_hit(q, skip) != 0);
}

void preview_trace_reflection(ShadeContext *q, PreviewSample *s) {
    preview_counts().secondary_rays++;
    q->face = paged_ref_none_value;
    trace_into(q, s, &PreviewSample::reflection, sample_flag_reflection_out,
               raycast_hit2(q, paged_ref_none_value) != 0);
}

int preview_shade_transmission(ShadeContext *c, PreviewSample *s, double index, double cosine, int *out) {
    ShadeContext q;
    secondary_clear(&q, c);
    // Refraction by Snell's law, with g the squared cosine of the bent ray. Entering at index 1.5
    // and cosine 0.5, k is 0.667 and g is 0.667. Leaving, the index comes in as 0.667, k is 1.5
    // and g is 1 - 2.25 x 0.75 = -0.69: total reflection, reported by returning 0.
    double k = index == 0 ? 1 : 1 / index;
    double g = 1 - k * k * (1 - cosine * cosine);
    if (!ray_tracing_enabled)
        index = 1;
    else if (g < 0)
        return 0;
    bool bending = index != 1;
    PreviewShadeState &state = preview_shade_state;
    // The direction is worked out only when a ray or a background lookup may need it; otherwise
    // the stored hit supplies the context.
    if (state.refill_transmission || s->transmission == paged_ref_none_value ||
        (s->flags & sample_flag_transmission_out)) {
        for (int j = 0; j < 3; ++j)
            q.direction[j] = bending ? k * c->direction[j] - (std::sqrt(g) - k * cosine) * c->normal[j]
                                     : c->direction[j];
        if (bending)
            make_unit(q.direction);
    }
    PreviewSample *hit = preview_sample_at(s->transmission);
    if (c->refract_depth < preview_refraction_depth) {
        // A ray is traced when a refill is forced or when neither a hit nor an escape is known
        // from before.
        bool trace = state.refill_transmission || (!hit && !(s->flags & sample_flag_transmission_out));
        if (trace) {
            std::memcpy(q.origin, c->point, sizeof q.origin);
            q.distance = secondary_reach;
            preview_trace_transmission(&q, s);
            state.transmission_refilled = 1;
            hit = preview_sample_at(s->transmission);
        }
        if (!(s->flags & sample_flag_transmission_out) && hit) {
            secondary_fill(&q, hit);
            shade_secondary_hit(&q, hit, &q.refract_depth);
        } else {
            preview_note_background();
            // A bent ray looks the background up by its direction. An unbent one sees what lies
            // behind the pixel itself, for which a parallel view needs its own backdrop ray.
            if (bending) {
                background_by_direction(&q, false);
            } else {
                if (camera.view_type == view_parallel)
                    camera_backdrop_ray(c->pixel_x, c->pixel_y, q.direction);
                backdrop_pixel_colour(&q);
            }
        }
    } else {
        preview_note_background();
        if (hit)
            secondary_fill(&q, hit);
        background_by_direction(&q, false);
    }
    for (int j = 0; j < 3; ++j)
        out[j] = q.colour[j];
    return 1;
}

void preview_shade_reflection(ShadeContext *c, PreviewSample *s, double cosine, int *out) {
    ShadeContext q;
    secondary_clear(&q, c);
    PreviewShadeState &state = preview_shade_state;
    if (state.refill_reflection || s->reflection == paged_ref_none_value || (s->flags & sample_flag_reflection_out)) {
        for (int j = 0; j < 3; ++j)
            q.direction[j] = c->direction[j] + 2 * cosine * c->normal[j];
        make_unit(q.direction);
    }
    PreviewSample *hit = preview_sample_at(s->reflection);
    if (c->reflect_depth < preview_reflection_depth) {
        if (state.refill_reflection || (!hit && !(s->flags & sample_flag_reflection_out))) {
            std::memcpy(q.origin, c->point, sizeof q.origin);
            q.distance = secondary_reach;
            preview_trace_reflection(&q, s);
            state.reflection_refilled = 1;
            hit = preview_sample_at(s->reflection);
        }
        if ((s->flags & sample_flag_reflection_out) || !hit) {
            preview_note_background();
            background_by_direction(&q, false);
        } else {
            secondary_fill(&q, hit);
            shade_secondary_hit(&q, hit, &q.reflect_depth);
        }
    } else {
        // At the depth limit no further surface is shaded; the reflection image stands in for the
        // scene when there is one.
        preview_note_background();
        if (hit)
            secondary_fill(&q, hit);
        background_by_direction(&q, true);
    }
    for (int j = 0; j < 3; ++j)
        out[j] = q.colour[j];
}

// ---- The pixel -----------------------------------------------------------------------------------

void preview_shade_pixel(ShadeContext *c, PreviewSample *s) {
    double to_eye[3];
    for (int k = 0; k < 3; ++k)
        to_eye[k] = camera.eye[k] - c->point[k];
    c->distance = std::sqrt(dot(to_eye, to_eye));
    c->inv_distance = c->distance > 0 ? 1 / c->distance : 0;
    // Without a surface the context's colour stays as the caller left it, and no material is
    // noted.
    Surface *surface = tex_eval(c, c->material_tree);
    if (!surface)
        return;
    c->surface = surface;
    const SurfaceChannels ch = surface->channels;
    double cosine = -dot(c->normal, c->direction);
    // A billboard's cut-out texels show its leaf, which transmits everything: they let the
    // scene behind through whatever the transparency switch says.
    bool transparent = (ch & surface_channel_transmission) &&
                       (transparency_enabled || (material_flags(s->material) & material_flag_billboard));
    // Secondary hits come through here too, so the pixel ends up depending on the materials seen
    // in its reflections and through its glass.
    preview_note_material(s->material);
    double index = surface->refraction_index;
    // The surface is seen from behind: the normal is turned to the viewer, and the index is
    // inverted because the ray now leaves the material, 1.5 becoming 0.667.
    if (cosine < 0) {
        if (transparent)
            index = index == 0 ? 1 : 1 / index;
        cosine = -cosine;
        for (double &n : c->normal)
            n = -n;
    }
    int t[3] = {0, 0, 0};
    if (ch & surface_channel_angle_colour) {
        double f = pow_frac(cosine, surface->angle_exponent);
        for (int k = 0; k < 3; ++k)
            t[k] = (int)(f * surface->angle_colour[k]);
    }
    if (ch & (surface_channel_diffuse | surface_channel_specular)) {
        LightSums sums{};
        for (int i = 0; i < light_count; ++i)
            light_step(c, s, surface, &LightTable[i], i, &sums);
        if (ch & surface_channel_diffuse) {
            for (int k = 0; k < 3; ++k)
                t[k] += (surface->diffuse[k] * (sums.diffuse[k] + ambient_colour[k])) >> 8;
        }
        if ((ch & surface_channel_specular) && sums.highlight) {
            for (int k = 0; k < 3; ++k)
                t[k] += sums.specular[k] >= 255 ? surface->specular[k] : (surface->specular[k] * sums.specular[k]) >> 8;
        }
    }
    // A copy, because total reflection adds the transmission colour to it further down and the
    // surface itself must stay unchanged.
    int reflection[3] = {surface->reflection[0], surface->reflection[1], surface->reflection[2]};
    bool reflective = (ch & surface_channel_reflection) != 0;
    bool fully_transmitted = false;
    if (transparent) {
        int x[3];
        if (preview_shade_transmission(c, s, index, cosine, x)) {
            const int *tr = surface->transmission;
            // A fully clear surface passes the colour behind it on unscaled and takes no fog of
            // its own. A hit behind it has already been through this method and had its fog there.
            if (tr[0] == 255 && tr[1] == 255 && tr[2] == 255) {
                for (int k = 0; k < 3; ++k)
                    t[k] += x[k];
                fully_transmitted = true;
            } else {
                // The added 1 lets white keep the full factor: 256 x 200 >> 8 is 200, where 255
                // would give 199.
                for (int k = 0; k < 3; ++k)
                    t[k] += ((x[k] + 1) * tr[k]) >> 8;
            }
        } else {
            // Total reflection: what would have passed through is reflected instead, even on a
            // material without a reflection channel.
            for (int k = 0; k < 3; ++k)
                reflection[k] += surface->transmission[k];
            reflective = true;
        }
    }
    if (reflective) {
        int r[3] = {0, 0, 0};
        bool have = true;
        if (ray_tracing_enabled) {
            preview_shade_reflection(c, s, cosine, r);
        } else if (backdrop_reflection_image) {
            ShadeContext q;
            secondary_clear(&q, c);
            for (int k = 0; k < 3; ++k)
                q.direction[k] = c->direction[k] + 2 * cosine * c->normal[k];
            backdrop_ray_colour(&q);
            for (int k = 0; k < 3; ++k)
                r[k] = q.colour[k];
        } else {
            have = false;
        }
        if (have) {
            for (int k = 0; k < 3; ++k)
                t[k] += (r[k] * reflection[k]) >> 8;
        }
    }
    for (int k = 0; k < 3; ++k)
        c->colour[k] = t[k];
    FogRecord *fog = fog_params();
    if (fog && fog->enabled && !fully_transmitted)
        fog_apply(c);
    // Clamped last, after the sums and the fog; a secondary hit's colour is thus within 0 to 255
    // when its parent weighs it.
    for (int &v : c->colour)
        v = v < 0 ? 0 : v > 255 ? 255 : v;
}
