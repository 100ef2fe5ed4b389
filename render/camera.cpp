// The camera and primary rays (see camera.h). State, in one place below: the camera itself, the
// copy kept by camera_state_keep, the sequence that numbers set-ups, and one ray cache per kind
// of ray (primary, backdrop) and per thread holding the per-line part and the direction of the
// next pixel.
// Matrices are row-major 4 x 4 while they are built; the camera keeps their first three rows.
#include "render/camera.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/fastmath.h"
#include "editors/camera_table.h"
#include "preview/preview_refresh.h"
#include "render/antialias.h"
#include "render/render_output.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// One walk along a line: the line part L and the direction of the pixel after the last one
// asked. Every value it was computed from is part of its key.
struct RayCache {
    bool line_valid;
    std::uint32_t serial;
    int y, height, crop;
    double crop_scale_y, crop_offset_y;
    double part[3];
    bool next_valid;
    int next_x, width;
    double crop_scale_x, crop_offset_x;
    double next[3];
};

enum RayKind { ray_kind_primary = 0, ray_kind_backdrop = 1 };

CameraState camera = {
    {200, 200, 200},
    {0, 0, 0},
    {0, 1, 0},
    {0, 1, 0},
    0.0,
    50.0,
    320.0 / 240.0,
    view_perspective,
    0,
    1.0,
    0.0,
    1.0,
    0.0,
    {0, 0, 0, 0},
    0,
    {},
    {},
    {},
    0,
};
static CameraState camera_kept = camera;
static CameraRecord *camera_record_kept; // the current camera record belongs to the kept state
static std::uint32_t camera_serial_source = 0;
// Per thread: each shading worker walks its own lines.
static thread_local RayCache camera_ray_cache[2];

constexpr double camera_fov_default = 50.0;
constexpr double camera_far_depth_none = -1000000.0;
constexpr double camera_far_depth_margin = 1.01;
constexpr double camera_degenerate_distance = 1.0; // centimetres, for the parallel span

// ---- small vector helpers ----

static double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static void cross3(const double *a, const double *b, double *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static void scale3(double *v, double s) {
    for (int k = 0; k < 3; ++k)
        v[k] *= s;
}

// The fast reciprocal square root works on floats: a squared length outside the normal float
// range takes the exact root instead.
static double reciprocal_length(double length2, bool fast) {
    if (fast && length2 >= FLT_MIN && length2 <= FLT_MAX)
        return fast_rsqrt((float)length2);
    return 1.0 / std::sqrt(length2);
}

static void camera_raise_serial() { camera.setup_serial = ++camera_serial_source; }

// ---- the view frame ----

// The unit view direction and the eye-target distance. An eye on the target, or a distance
// that is not finite, would give 0/0 in every matrix entry: such a camera looks along -z from
// 1 cm away.
static double view_axis(const double *eye, const double *target, double *f, bool fast) {
    double d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    double length2 = dot3(d, d);
    if (!(length2 > 0.0) || !std::isfinite(length2)) {
        f[0] = 0.0, f[1] = 0.0, f[2] = -1.0;
        return camera_degenerate_distance;
    }
    double r = reciprocal_length(length2, fast);
    for (int k = 0; k < 3; ++k)
        f[k] = d[k] * r;
    return std::sqrt(length2);
}

// Side and up axes from f. When up x f is exactly zero the camera looks along up and takes
// fixed permutations of f instead.
static void view_axes(const double *f, const double *up, double *s, double *u, bool fast) {
    cross3(up, f, s);
    double s2 = dot3(s, s);
    if (s2 == 0.0) {
        s[0] = -f[1], s[1] = -f[2], s[2] = -f[0];
        u[0] = -f[2], u[1] = -f[0], u[2] = -f[1];
        scale3(s, reciprocal_length(dot3(s, s), fast));
        scale3(u, reciprocal_length(dot3(u, u), fast));
        return;
    }
    scale3(s, reciprocal_length(s2, fast));
    cross3(f, s, u);
}

struct ViewFrame {
    double f[3], s[3], u[3];
    double distance;
};

static ViewFrame view_frame(const double *eye, const double *target, const double *up, bool fast) {
    ViewFrame frame;
    frame.distance = view_axis(eye, target, frame.f, fast);
    view_axes(frame.f, up, frame.s, frame.u, fast);
    return frame;
}

// Row r of a forward matrix: axis a scaled by k, applied to (p - eye).
static void forward_row(double *out, int r, const double *a, double k, const double *eye) {
    for (int c = 0; c < 3; ++c)
        out[4 * r + c] = a[c] * k;
    out[4 * r + 3] = -(a[0] * eye[0] + a[1] * eye[1] + a[2] * eye[2]) * k;
}

// Column c of an inverse matrix: axis a scaled by k.
static void inverse_column(double *out, int c, const double *a, double k) {
    for (int r = 0; r < 3; ++r)
        out[4 * r + c] = a[r] * k;
}

static void matrix_bottom(double *out) { out[12] = 0.0, out[13] = 0.0, out[14] = 0.0, out[15] = 1.0; }

static void inverse_translation(double *out, const double *eye) {
    for (int r = 0; r < 3; ++r)
        out[4 * r + 3] = eye[r];
    matrix_bottom(out);
}

// The rolled side and up axes: the rows of Q R, which are also the columns of R^T Q^-1.
static void rolled_axes(const ViewFrame &frame, double roll, double *side, double *upward) {
    double c = 1.0, n = 0.0;
    if (roll != 0.0)
        fast_sincos(roll, &n, &c);
    for (int k = 0; k < 3; ++k) {
        side[k] = c * frame.s[k] + n * frame.u[k];
        upward[k] = -n * frame.s[k] + c * frame.u[k];
    }
}

// The scale of the perspective frame: the field of view spans the longer side.
static void perspective_scale(double aspect, double t, double *scale) {
    if (aspect >= 1.0)
        scale[0] = 1.0, scale[1] = aspect;
    else
        scale[0] = 1.0 / aspect, scale[1] = 1.0;
    scale[2] = t;
}

// The scale of the parallel frame: 2 / view width and 2 / view height.
static void parallel_scale(double distance, double aspect, double t, double *scale) {
    double span = 2.0 * distance * t, width, height;
    if (aspect >= 1.0)
        width = span, height = span / aspect;
    else
        height = span, width = span * aspect;
    scale[0] = 2.0 / width, scale[1] = 2.0 / height, scale[2] = 1.0;
}

// S Q R T for the axes and scale.
static void frame_forward(const ViewFrame &frame, double roll, const double *eye, const double *scale,
                          double *out) {
    double side[3], upward[3];
    rolled_axes(frame, roll, side, upward);
    forward_row(out, 0, side, scale[0], eye);
    forward_row(out, 1, upward, scale[1], eye);
    forward_row(out, 2, frame.f, scale[2], eye);
    matrix_bottom(out);
}

// The axes of the inverse: R^-1 = R^T when the axes are unit. The fast normalisation leaves
// them 1e-8 off unit length (still orthogonal), and the transpose alone would then miss the
// inverse by as much, so each axis is divided by its squared length: R^T diag(1 / |axis|^2).
static ViewFrame inverse_axes(const ViewFrame &frame, bool fast) {
    ViewFrame inverse = frame;
    if (!fast)
        return inverse;
    scale3(inverse.s, 1.0 / dot3(frame.s, frame.s));
    scale3(inverse.u, 1.0 / dot3(frame.u, frame.u));
    scale3(inverse.f, 1.0 / dot3(frame.f, frame.f));
    return inverse;
}

// T(+eye) R^T Q^-1 S^-1, written out rather than inverted.
static void frame_inverse(const ViewFrame &axes, bool fast, double roll, const double *eye,
                          const double *scale, double *out) {
    ViewFrame frame = inverse_axes(axes, fast);
    double side[3], upward[3];
    rolled_axes(frame, roll, side, upward);
    inverse_column(out, 0, side, 1.0 / scale[0]);
    inverse_column(out, 1, upward, 1.0 / scale[1]);
    inverse_column(out, 2, frame.f, 1.0 / scale[2]);
    inverse_translation(out, eye);
}

void camera_frame_perspective(const double *eye, const double *target, const double *up, double roll,
                              double aspect, double t, double *out) {
    ViewFrame frame = view_frame(eye, target, up, false);
    double scale[3];
    perspective_scale(aspect, t, scale);
    frame_forward(frame, roll, eye, scale, out);
}

void camera_frame_perspective_inverse(const double *eye, const double *target, const double *up, double roll,
                                      double aspect, double t, double *out) {
    ViewFrame frame = view_frame(eye, target, up, false);
    double scale[3];
    perspective_scale(aspect, t, scale);
    frame_inverse(frame, false, roll, eye, scale, out);
}

void camera_frame_parallel(const double *eye, const double *target, const double *up, double roll,
                           double aspect, double t, double *out) {
    ViewFrame frame = view_frame(eye, target, up, true);
    double scale[3];
    parallel_scale(frame.distance, aspect, t, scale);
    frame_forward(frame, roll, eye, scale, out);
}

void camera_frame_parallel_inverse(const double *eye, const double *target, const double *up, double roll,
                                   double aspect, double t, double *out) {
    ViewFrame frame = view_frame(eye, target, up, true);
    double scale[3];
    parallel_scale(frame.distance, aspect, t, scale);
    frame_inverse(frame, true, roll, eye, scale, out);
}

// P turns the camera axes so that image x = -(camera up) and image y = camera side; then
// diag(1, t, t).
void camera_frame_panoramic(const double *eye, const double *target, const double *up, double t,
                            double *out) {
    ViewFrame frame = view_frame(eye, target, up, true);
    double down[3] = {-frame.u[0], -frame.u[1], -frame.u[2]};
    forward_row(out, 0, down, 1.0, eye);
    forward_row(out, 1, frame.s, t, eye);
    forward_row(out, 2, frame.f, t, eye);
    matrix_bottom(out);
}

void camera_frame_panoramic_inverse(const double *eye, const double *target, const double *up, double t,
                                    double *out) {
    ViewFrame frame = inverse_axes(view_frame(eye, target, up, true), true);
    double down[3] = {-frame.u[0], -frame.u[1], -frame.u[2]};
    inverse_column(out, 0, down, 1.0);
    inverse_column(out, 1, frame.s, 1.0 / t);
    inverse_column(out, 2, frame.f, 1.0 / t);
    inverse_translation(out, eye);
}

// ---- set-up ----

void camera_reset_defaults() {
    const double eye[3] = {200, 200, 200}, up[3] = {0, 1, 0};
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = eye[k];
        camera.target[k] = 0.0;
        camera.up[k] = up[k];
        camera.view_direction[k] = up[k];
    }
    camera.roll = 0.0;
    camera.field_of_view = camera_fov_default;
    camera.view_type = view_perspective;
    camera.crop = 0;
    camera.region = RenderRegion{0, 0, 0, 0};
    camera.crop_hold = 0;
    camera_raise_serial();
}

void camera_set_view_type(std::int32_t type) {
    camera.view_type = type;
    camera_raise_serial();
}

void camera_set_aspect(int width, int height) {
    camera.aspect = (double)width / (double)height;
    camera_raise_serial();
}

void camera_set_crop(int width, int height) {
    const RenderRegion &r = camera.region;
    camera.crop_scale_x = (double)width / r.width;
    camera.crop_offset_x = camera.crop_scale_x - 1.0 - 2.0 * r.x_offset / r.width;
    camera.crop_scale_y = (double)height / r.height;
    camera.crop_offset_y = 2.0 * (r.y_offset + r.height - height) / r.height + camera.crop_scale_y - 1.0;
    camera_raise_serial();
}

void camera_update_aspect() {
    camera.aspect = (double)preview_width / (double)preview_height;
    camera_raise_serial();
    if (camera.crop && !camera.crop_hold)
        camera_set_crop(preview_width, preview_height);
}

void camera_view_direction_update() { view_axis(camera.eye, camera.target, camera.view_direction, false); }

// A field of view of 0, of 180 or more, or not finite would give a zero, infinite or negative
// tangent: it is limited to what the camera table accepts, and NaN takes the default.
static double camera_fov_usable(double degrees) {
    if (std::isnan(degrees))
        return camera_fov_default;
    if (degrees < camera_fov_min)
        return camera_fov_min;
    if (degrees > camera_fov_max)
        return camera_fov_max;
    return degrees;
}

static void keep_rows(double *kept, const double *matrix) { std::memcpy(kept, matrix, 12 * sizeof(double)); }

// Writers that store the bottom line first get the picture mirrored, so that the first line the
// line loop produces (the last internal line) becomes the bottom of the file.
static bool camera_mirrored() { return final_render_active && render_bottom_up_output; }

static void mirror_forward(double *m) {
    for (int c = 0; c < 4; ++c)
        m[4 + c] = -m[4 + c];
}

static void mirror_inverse(double *m) {
    for (int r = 0; r < 4; ++r)
        m[4 * r + 1] = -m[4 * r + 1];
}

void camera_setup(std::int32_t type) {
    CameraState &c = camera;
    c.view_type = type;
    view_axis(c.eye, c.target, c.view_direction, true);
    double t = std::tan(camera_fov_usable(c.field_of_view) * camera_half_angle_of_degree);
    double forward[16], inverse[16];
    if (type == view_panoramic) {
        camera_frame_panoramic(c.eye, c.target, c.up, t, forward);
        camera_frame_panoramic_inverse(c.eye, c.target, c.up, t, inverse);
    } else if (type == view_parallel) {
        camera_frame_parallel(c.eye, c.target, c.up, c.roll, c.aspect, t, forward);
        camera_frame_parallel_inverse(c.eye, c.target, c.up, c.roll, c.aspect, t, inverse);
    } else {
        camera_frame_perspective(c.eye, c.target, c.up, c.roll, c.aspect, t, forward);
        camera_frame_perspective_inverse(c.eye, c.target, c.up, c.roll, c.aspect, t, inverse);
    }
    if (camera_mirrored()) {
        mirror_forward(forward);
        mirror_inverse(inverse);
    }
    keep_rows(c.world_to_image, forward);
    keep_rows(c.image_to_world, inverse);
    if (type == view_parallel) {
        double backdrop[16];
        camera_frame_perspective_inverse(c.eye, c.target, c.up, c.roll, c.aspect, t, backdrop);
        if (camera_mirrored())
            mirror_inverse(backdrop);
        keep_rows(c.backdrop_to_world, backdrop);
    }
    camera_raise_serial();
}

void camera_state_keep(int save) {
    if (save) {
        camera_kept = camera;
        camera_record_kept = current_camera;
    } else {
        camera = camera_kept;
        current_camera = camera_record_kept;
    }
}

// ---- queries ----

void camera_world_to_view(double *out, const double *point) {
    mat34_apply_point(out, camera.world_to_image, point);
}

void camera_world_to_image(double *out, const double *point) {
    camera_world_to_view(out, point);
    if (!camera.crop)
        return;
    if (camera.view_type == view_parallel) {
        out[0] = camera.crop_scale_x * out[0] + camera.crop_offset_x;
        out[1] = camera.crop_scale_y * out[1] + camera.crop_offset_y;
    } else {
        out[0] = camera.crop_scale_x * out[0] + camera.crop_offset_x * out[2];
        out[1] = camera.crop_scale_y * out[1] + camera.crop_offset_y * out[2];
    }
}

void camera_ray_size(int *width, int *height) {
    if (final_render_active) {
        *width = aa_state.internal_width;
        *height = aa_state.internal_height;
    } else {
        *width = preview_width;
        *height = preview_height;
    }
}

// Pixel centres in -1..1, taken back to the full image when the crop is set.
static double pixel_xn(int x, int width) {
    double xn = (2.0 * x + 1.0) / width - 1.0;
    return camera.crop ? (xn - camera.crop_offset_x) / camera.crop_scale_x : xn;
}

static double pixel_yn(int y, int height) {
    double yn = (2.0 * y + 1.0) / height - 1.0;
    return camera.crop ? (yn - camera.crop_offset_y) / camera.crop_scale_y : yn;
}

// L: columns 1 and 2 of the inverse, by yn, or by sin and cos of yn pi in the panoramic view,
// where the image rows sweep a full turn about the camera's up axis.
static void ray_line_part(const double *inverse, double yn, bool panoramic, double *part) {
    double a = yn, b = 1.0;
    if (panoramic)
        fast_sincos(yn * std::numbers::pi, &a, &b);
    for (int r = 0; r < 3; ++r)
        part[r] = inverse[4 * r + 1] * a + inverse[4 * r + 2] * b;
}

static void ray_direction(const double *inverse, const double *part, double xn, double *out) {
    double d[3];
    for (int r = 0; r < 3; ++r)
        d[r] = inverse[4 * r] * xn + part[r];
    double n = fast_rsqrt((float)(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    for (int r = 0; r < 3; ++r)
        out[r] = d[r] * n;
}

static bool ray_line_matches(const RayCache &cache, int y, int height) {
    return cache.line_valid && cache.serial == camera.setup_serial && cache.y == y &&
           cache.height == height && cache.crop == camera.crop && cache.crop_scale_y == camera.crop_scale_y &&
           cache.crop_offset_y == camera.crop_offset_y;
}

static bool ray_next_matches(const RayCache &cache, int x, int width) {
    return cache.next_valid && cache.next_x == x && cache.width == width &&
           cache.crop_scale_x == camera.crop_scale_x && cache.crop_offset_x == camera.crop_offset_x;
}

static void ray_line_take(RayCache &cache, const double *inverse, int y, int height, bool panoramic) {
    cache.line_valid = true;
    cache.serial = camera.setup_serial;
    cache.y = y;
    cache.height = height;
    cache.crop = camera.crop;
    cache.crop_scale_y = camera.crop_scale_y;
    cache.crop_offset_y = camera.crop_offset_y;
    cache.next_valid = false;
    ray_line_part(inverse, pixel_yn(y, height), panoramic, cache.part);
}

// The direction of (x, y), from the cache when it holds exactly this pixel; the next pixel's
// direction is computed ahead, so that a walk along a line computes each direction once.
static void camera_cached_ray(RayKind kind, const double *inverse, bool panoramic, int x, int y,
                              double *out) {
    int width, height;
    camera_ray_size(&width, &height);
    RayCache &cache = camera_ray_cache[kind];
    if (!ray_line_matches(cache, y, height))
        ray_line_take(cache, inverse, y, height, panoramic);
    if (ray_next_matches(cache, x, width)) {
        for (int k = 0; k < 3; ++k)
            out[k] = cache.next[k];
    } else {
        ray_direction(inverse, cache.part, pixel_xn(x, width), out);
    }
    cache.next_valid = true;
    cache.next_x = x + 1;
    cache.width = width;
    cache.crop_scale_x = camera.crop_scale_x;
    cache.crop_offset_x = camera.crop_offset_x;
    ray_direction(inverse, cache.part, pixel_xn(x + 1, width), cache.next);
}

void camera_primary_ray(int x, int y, double *out) {
    if (camera.view_type == view_parallel) {
        for (int k = 0; k < 3; ++k)
            out[k] = camera.view_direction[k];
        return;
    }
    camera_cached_ray(ray_kind_primary, camera.image_to_world, camera.view_type == view_panoramic, x, y, out);
}

void camera_backdrop_ray(int x, int y, double *out) {
    camera_cached_ray(ray_kind_backdrop, camera.backdrop_to_world, false, x, y, out);
}

void camera_pixel_origin(ShadeContext *context, int width, int height) {
    if (camera.view_type != view_parallel) {
        for (int k = 0; k < 3; ++k)
            context->origin[k] = camera.eye[k];
        return;
    }
    double xn = (context->pixel_x + 0.5) / width * 2.0 - 1.0;
    double yn = (context->pixel_y + 0.5) / height * 2.0 - 1.0;
    if (camera.crop) {
        xn = (xn - camera.crop_offset_x) / camera.crop_scale_x;
        yn = (yn - camera.crop_offset_y) / camera.crop_scale_y;
    }
    const double *m = camera.image_to_world;
    for (int r = 0; r < 3; ++r)
        context->origin[r] = m[4 * r] * xn + m[4 * r + 1] * yn + m[4 * r + 3];
}

double camera_scene_far_depth() {
    if (!scene_has_faces())
        return camera_far_depth_none;
    const Box3d &b = scene_bounds;
    const double xs[2] = {b.xmin, b.xmax}, ys[2] = {b.ymin, b.ymax}, zs[2] = {b.zmin, b.zmax};
    const double *row = camera.world_to_image + 8;
    double far = camera_far_depth_none;
    for (double x : xs)
        for (double y : ys)
            for (double z : zs) {
                double depth = row[0] * x + row[1] * y + row[2] * z + row[3];
                if (depth > far)
                    far = depth;
            }
    return far * camera_far_depth_margin;
}

// ---- vector operations ----

void mat34_apply_point(double *out, const double *matrix, const double *point) {
    const double x = point[0], y = point[1], z = point[2];
    for (int r = 0; r < 3; ++r) {
        const double *m = matrix + 4 * r;
        out[r] = m[0] * x + m[1] * y + m[2] * z + m[3];
    }
}

void mat3_apply_vector(double *out, const double *matrix, const double *in) {
    const double x = in[0], y = in[1], z = in[2];
    out[0] = matrix[0] * x + matrix[1] * y + matrix[2] * z;
    out[1] = matrix[4] * x + matrix[5] * y + matrix[6] * z;
    out[2] = matrix[8] * x + matrix[9] * y + matrix[10] * z;
}

void vec3_remove_component(double *v, const double *n) {
    double along = dot3(v, n);
    for (int k = 0; k < 3; ++k)
        v[k] -= along * n[k];
}
