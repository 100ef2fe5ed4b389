// Bounce points (see bounce.h). State: the omni direction table's unit vectors, computed once.
#include "editors/bounce.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/box.h"
#include "editors/light_table.h"
#include "materials/proptree.h"
#include "materials/tex_eval.h"
#include "render/raycast.h"
#include "render/shade_context.h"
#include "scene/geometry.h"

namespace {

// Casts rays from a light into the scene and stores where each one finally lands and what colour
// it leaves there. light_build_bounce_points takes the ray count from the kind and quality, lets
// omni_ray, spot_ray or grid_ray make ray k, and passes it to bounce_trace, which follows the
// mirror reflections through bounce_cast and fills slot k of the light's arrays. The light record
// is the shared state: its arrays must be allocated before tracing, and the colours are divided by
// its bounce_count.
struct BounceCounts {
    int omni_rays, levels, grid_side;
};
// Indexed by quality. omni_rays / levels gives the omni directions used, 12, 32, 32, 62 and 62,
// which are whole leading groups of omni_bearings: vertices, then faces, then edges. Changing a
// count or the table's order breaks this even spread, and a quotient above 62 would read past the
// table.
constexpr BounceCounts bounce_counts[] = {{12, 1, 4}, {32, 1, 6}, {64, 2, 8}, {124, 2, 11}, {186, 3, 14}};
constexpr int bounce_quality_max = 4;

struct Bearing {
    double elevation, azimuth; // degrees; azimuth from +X toward +Z
};
constexpr double ico = 26.565, face_high = 52.62, face_low = 10.81, edge_high = 58.28, edge_low = 31.72;
// The icosahedron's 12 vertices, its 20 face centres and its 30 edge midpoints.
constexpr Bearing omni_bearings[62] = {
    {90, 0},
    {ico, 0}, {ico, 72}, {ico, 144}, {ico, -144}, {ico, -72},
    {-ico, 36}, {-ico, 108}, {-ico, 180}, {-ico, -108}, {-ico, -36},
    {-90, 0},
    {face_high, 36}, {face_high, 108}, {face_high, 180}, {face_high, -108}, {face_high, -36},
    {face_low, 36}, {-face_low, 72}, {face_low, 108}, {-face_low, 144}, {face_low, 180},
    {-face_low, -144}, {face_low, -108}, {-face_low, -72}, {face_low, -36}, {-face_low, 0},
    {-face_high, 72}, {-face_high, 144}, {-face_high, -144}, {-face_high, -72}, {-face_high, 0},
    {edge_high, 72}, {edge_high, 144}, {edge_high, -144}, {edge_high, -72}, {edge_high, 0},
    {edge_low, 36}, {edge_low, 108}, {edge_low, 180}, {edge_low, -108}, {edge_low, -36},
    {0, 54}, {0, 90}, {0, 126}, {0, 162}, {0, -162}, {0, -126}, {0, -90}, {0, -54}, {0, -18}, {0, 18},
    {-edge_low, 72}, {-edge_low, 144}, {-edge_low, -144}, {-edge_low, -72}, {-edge_low, 0},
    {-edge_high, 108}, {-edge_high, 180}, {-edge_high, -108}, {-edge_high, -36}, {-edge_high, 36},
};

constexpr double degree = 3.14159265358979323846 / 180;
constexpr double bounce_reach = 1e30;
constexpr double sun_start_distance = 100;
constexpr double grid_lift = 1000;
constexpr double spot_angle_max = 80;
constexpr double spot_spiral_turn = 45.7;

const std::array<std::array<double, 3>, 62> &omni_directions() {
    static const std::array<std::array<double, 3>, 62> table = [] {
        std::array<std::array<double, 3>, 62> t{};
        for (int i = 0; i < 62; ++i) {
            double e = omni_bearings[i].elevation * degree, a = omni_bearings[i].azimuth * degree;
            double v[3] = {std::cos(e) * std::cos(a), std::sin(e), std::cos(e) * std::sin(a)};
            double s = 1 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int k = 0; k < 3; ++k) t[(std::size_t)i][(std::size_t)k] = v[k] * s;
        }
        return t;
    }();
    return table;
}
// Forces the table to be filled during static initialisation. A call from another static
// initialiser still works, because the function-local static is built on first use.
[[maybe_unused]] const auto &omni_directions_at_start = omni_directions();

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero vector is left as it is instead of being divided by zero.
void normalise(double *v) {
    double s = std::sqrt(dot3(v, v));
    if (s > 0)
        for (int k = 0; k < 3; ++k) v[k] /= s;
}

bool parallel_kind(int kind) { return kind == light_kind_parallel || kind == light_kind_sun; }

// One ray of the build: where it starts, where it goes and how many further bounces it makes.
struct BounceRay {
    double origin[3], direction[3];
    int further;
};

// Casts a ray; on a hit the context holds the point, the normal turned against the ray and the
// surface. Null on a miss or a face without a surface.
const Surface *bounce_cast(ShadeContext *c, const double *origin, const double *direction, PagedRef skip) {
    *c = ShadeContext{};
    c->face = paged_ref_none_value;
    std::memcpy(c->origin, origin, sizeof c->origin);
    std::memcpy(c->direction, direction, sizeof c->direction);
    c->distance = bounce_reach;
    if (!raycast_hit2(c, skip)) return nullptr;
    // The reflection in bounce_trace and the stored normals rely on the normal facing the side the
    // ray came from.
    if (dot3(c->normal, c->direction) > 0)
        for (double &n : c->normal) n = -n;
    return tex_eval(c, c->material_tree);
}

// Follows one ray and stores its point. The products run in 64 bits: after the second hit the
// carried colour reaches about 6e8 and the third hit multiplies it by a diffuse of up to 255.
void bounce_trace(LightRecord *light, int k, const BounceRay &ray) {
    // Cleared before the first cast, so a ray that hits nothing leaves a black point.
    int *colour = light->bounce_colours[k];
    colour[0] = colour[1] = colour[2] = 0;
    ShadeContext c{};
    const Surface *s = bounce_cast(&c, ray.origin, ray.direction, paged_ref_none_value);
    if (!s) return;
    const std::int64_t n = light->bounce_count;
    const int light_colour[3] = {light->red, light->green, light->blue};
    const bool spot = light->kind == light_kind_spot;
    // The cone's share of the full sphere: a half angle of 60 degrees gives (1 - 0.5) / 2 = 0.25.
    const double spot_share = (1 - light->cos_half_angle) * 0.5;
    std::memcpy(light->bounce_points[k], c.point, sizeof c.point);
    std::memcpy(light->bounce_normals[k], c.normal, sizeof c.normal);
    // Parallel rays start at an arbitrary height above the scene, so their real length means
    // nothing and a fixed 100 stands in. Later hits add to it: a second hit 30 further on gives
    // 130.
    light->bounce_distances[k] = parallel_kind(light->kind) ? sun_start_distance : c.distance;
    std::int64_t value[3], carried[3];
    for (int ch = 0; ch < 3; ++ch) {
        value[ch] = (std::int64_t)s->diffuse[ch] * light_colour[ch] * 255 / n;
        carried[ch] = ((std::int64_t)s->diffuse[ch] + s->specular[ch] + s->reflection[ch]) * light_colour[ch] * 2;
        if (spot) {
            value[ch] = (std::int64_t)((double)value[ch] * spot_share);
            carried[ch] = (std::int64_t)((double)carried[ch] * spot_share);
        }
    }
    double d[3];
    std::memcpy(d, ray.direction, sizeof d);
    // Counts hits, starting at the second: further = 0 skips the loop, further = 2 runs hits 2 and
    // 3. Levels stop at 3, so there is no fourth hit, whose colour would need one more division by
    // 255.
    for (int hit = 2; hit < 2 + ray.further; ++hit) {
        // Mirrors d about the normal: d = (0.6, -0.8, 0) on normal (0, 1, 0) gives along = 0.8 and
        // the new d = (0.6, 0.8, 0).
        double along = -dot3(c.normal, d), from[3];
        for (int a = 0; a < 3; ++a) d[a] += 2 * along * c.normal[a];
        // The point and the face are copied out first because bounce_cast resets the context. The
        // face is passed as the one to skip, so the ray does not hit the surface it is leaving.
        std::memcpy(from, c.point, sizeof from);
        PagedRef left = c.face;
        s = bounce_cast(&c, from, d, left);
        if (!s) {
            // A reflected ray that leaves the scene sends on nothing: the colour becomes zero,
            // while the point, normal and distance of the last hit stay stored.
            value[0] = value[1] = value[2] = 0;
            break;
        }
        std::memcpy(light->bounce_points[k], c.point, sizeof c.point);
        std::memcpy(light->bounce_normals[k], c.normal, sizeof c.normal);
        light->bounce_distances[k] += c.distance;
        for (int ch = 0; ch < 3; ++ch) {
            // At the second hit the carried sum times 2 takes the place of the first hit's factor
            // 255. The third hit has one such factor more, so 255 is divided out again.
            value[ch] = hit == 2 ? s->diffuse[ch] * carried[ch] / n : s->diffuse[ch] * carried[ch] / (n * 255);
            carried[ch] = ((std::int64_t)s->diffuse[ch] + s->specular[ch] + s->reflection[ch]) * carried[ch] * 2;
        }
    }
    // With channels up to 255 the largest value comes from a third hit at 186 rays, about 3.2
    // million, so it fits an int.
    for (int ch = 0; ch < 3; ++ch) colour[ch] = (int)value[ch];
}

BounceRay omni_ray(const LightRecord *light, int k, int levels) {
    BounceRay r{};
    std::memcpy(r.origin, light->position, sizeof r.origin);
    // Consecutive rays share a direction and differ only in their bounces: with 3 levels, ray 7
    // takes direction 2 and makes 1 further bounce.
    const auto &v = omni_directions()[(std::size_t)(k / levels)];
    for (int a = 0; a < 3; ++a) r.direction[a] = v[(std::size_t)a];
    r.further = k % levels;
    return r;
}

// A spiral from the cone's axis (ray 0, toward the target) out to its rim.
BounceRay spot_ray(const LightRecord *light, int k, int levels) {
    BounceRay r{};
    std::memcpy(r.origin, light->position, sizeof r.origin);
    const double *d = light->direction;
    double u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
    // u and v span the plane across the axis. For a direction along Z the length l would be zero,
    // so the X and Y axes set above are kept.
    if (d[0] != 0 || d[1] != 0) {
        double l = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        double u2[3] = {d[1] / l, -d[0] / l, 0}, v2[3] = {d[0] * d[2] / l, d[1] * d[2] / l, -l};
        std::memcpy(u, u2, sizeof u);
        std::memcpy(v, v2, sizeof v);
    }
    // The clamp keeps the tangent finite: it is about 5.7 at 80 degrees and grows without bound
    // toward 90.
    double t = std::tan(std::fmin(light->half_angle, spot_angle_max) * degree);
    // rr runs from 0 to just below 1. With 32 rays and a half angle of 45 degrees, ray 16 has rr =
    // 0.5 and leaves about 26.6 degrees off the axis.
    double rr = (double)k / light->bounce_count, a = spot_spiral_turn * rr;
    for (int i = 0; i < 3; ++i) r.direction[i] = rr * t * (std::cos(a) * u[i] + std::sin(a) * v[i]) - d[i];
    normalise(r.direction);
    r.further = k % levels;
    return r;
}

// The grid of a parallel light or the sun: on the coordinate plane of the direction's largest
// component, over the projected corners of the scene box.
struct BounceGrid {
    int axis, first, second, side;
    // Index 0 belongs to the coordinate first, index 1 to second.
    double lo[2], hi[2];
};

BounceGrid parallel_grid(const LightRecord *light, int side) {
    const double *d = light->direction;
    BounceGrid g{};
    g.side = side;
    g.axis = 0;
    // Taking the largest component keeps the division by d[g.axis] below well away from zero for
    // any direction that is not null. On a tie the earlier axis stays.
    if (std::fabs(d[1]) > std::fabs(d[g.axis])) g.axis = 1;
    if (std::fabs(d[2]) > std::fabs(d[g.axis])) g.axis = 2;
    g.first = g.axis == 0 ? 1 : 0;
    g.second = g.axis == 2 ? 1 : 2;
    const Box3d &b = scene_bounds;
    const double xs[2] = {b.xmin, b.xmax}, ys[2] = {b.ymin, b.ymax}, zs[2] = {b.zmin, b.zmax};
    g.lo[0] = g.lo[1] = HUGE_VAL;
    g.hi[0] = g.hi[1] = -HUGE_VAL;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose the x, y and z side: corner 5 is xmax, ymin, zmax.
        double p[3] = {xs[corner & 1], ys[(corner >> 1) & 1], zs[(corner >> 2) & 1]};
        // Slides the corner along the light's direction onto the plane: with d = (0.6, 0.8, 0),
        // corner (3, 4, 5) has f = 5 and lands at (0, 0, 5).
        double f = p[g.axis] / d[g.axis];
        for (int a = 0; a < 3; ++a) p[a] -= f * d[a];
        g.lo[0] = std::fmin(g.lo[0], p[g.first]), g.hi[0] = std::fmax(g.hi[0], p[g.first]);
        g.lo[1] = std::fmin(g.lo[1], p[g.second]), g.hi[1] = std::fmax(g.hi[1], p[g.second]);
    }
    return g;
}

BounceRay grid_ray(const LightRecord *light, const BounceGrid &g, int k) {
    BounceRay r{};
    int i = k / g.side, j = k % g.side;
    double cell[3] = {0, 0, 0};
    // Rays pass through cell centres: 4 cells over 0 to 8 give 1, 3, 5 and 7.
    cell[g.first] = g.lo[0] + (i + 0.5) / g.side * (g.hi[0] - g.lo[0]);
    cell[g.second] = g.lo[1] + (j + 0.5) / g.side * (g.hi[1] - g.lo[1]);
    for (int a = 0; a < 3; ++a) {
        r.origin[a] = cell[a] + grid_lift * light->direction[a];
        r.direction[a] = -light->direction[a];
    }
    // From side 8 up, the odd cells of a checkerboard make one further bounce. The levels of the
    // quality play no part here, so a grid ray never makes two.
    r.further = g.side >= 8 && (i + j) % 2 == 1 ? 1 : 0;
    return r;
}

} // namespace

// For example, quality 3 gives 124 rays for an omni or spot light and 11 * 11 = 121 for a parallel
// one.
int bounce_ray_count(int kind, int quality) {
    if (quality < 0 || quality > bounce_quality_max) return 0;
    const BounceCounts &c = bounce_counts[quality];
    return parallel_kind(kind) ? c.grid_side * c.grid_side : c.omni_rays;
}

// The fallback is 1, not 0, because ray indices are divided by the result.
int bounce_levels(int quality) {
    return quality < 0 || quality > bounce_quality_max ? 1 : bounce_counts[quality].levels;
}

const double *bounce_omni_direction(int i) { return omni_directions()[(std::size_t)i].data(); }

void light_build_bounce_points(LightRecord *light) {
    if (!light) return;
    // Freed before the checks, so a light that fails them ends up without points instead of
    // keeping outdated ones.
    light_bounce_free(light);
    int count = bounce_ray_count(light->kind, light->bounce_quality);
    const double *d = light->direction;
    bool aimed = light->kind == light_kind_spot || parallel_kind(light->kind);
    // An omni light needs no direction. For a parallel light a null one would make parallel_grid
    // divide by zero.
    if (count == 0 || (aimed && d[0] == 0 && d[1] == 0 && d[2] == 0)) return; // no ray to cast
    light_bounce_alloc(light, count);
    // Rays that miss write no point, normal or distance, so their slots must already hold zeros.
    std::memset(light->bounce_points, 0, (std::size_t)count * sizeof(double[3]));
    std::memset(light->bounce_normals, 0, (std::size_t)count * sizeof(double[3]));
    std::memset(light->bounce_distances, 0, (std::size_t)count * sizeof(double));
    int levels = bounce_levels(light->bounce_quality);
    if (parallel_kind(light->kind)) {
        // The index is in range here, since a quality outside the table gave a count of 0 and
        // returned above.
        BounceGrid grid = parallel_grid(light, bounce_counts[light->bounce_quality].grid_side);
        for (int k = 0; k < count; ++k) bounce_trace(light, k, grid_ray(light, grid, k));
        return;
    }
    for (int k = 0; k < count; ++k)
        bounce_trace(light, k, light->kind == light_kind_spot ? spot_ray(light, k, levels) : omni_ray(light, k, levels));
}

void lights_build_all_bounce_points() {
    for (int i = 0; i < light_count && i < light_table_size; ++i) {
        LightRecord *light = &LightTable[i];
        // Lights that are off or lack LIGHT_BOUNCE are passed over, and any arrays they hold stay.
        if ((light->flags & LIGHT_ON) && (light->flags & LIGHT_BOUNCE)) light_build_bounce_points(light);
    }
}

// Ignores the flags, so lights that are switched off are freed too. It must run while light_count
// still covers the lights to be freed.
void light_free_samples() {
    for (int i = 0; i < light_count && i < light_table_size; ++i) light_bounce_free(&LightTable[i]);
}
