// The background lookup (see backdrop_lookup.h). State: the derived globals, ScaledBackdrop and
// the panorama mapping, rebuilt by the preparation.
#include "render/backdrop_lookup.h"

#include <cmath>
#include <cstring>

#include "animation/panorama.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "editors/light_table.h"
#include "materials/mipmap.h"
#include "preview/preview_refresh.h"
#include "preview/quickview.h"
#include "render/antialias.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/raycast.h"
#include "render/render_output.h"
#include "render/render_still.h"
#include "render/shade_context.h"

// Answers what colour the background has for a ray or for a whole frame. backdrop_prepare_render
// has to run first: it copies the camera, derives the output sizes, and makes the scaled copy and
// the panorama mapping that the lookups read. backdrop_pixel_colour then picks the gradient, the
// direction lookup of secondary rays, the final render's lookup or the preview's, and applies sun
// and fog to the result. backdrop_line fills a frame from the scaled copy instead, borrowing the
// shared mapping and putting it back.
BackdropDerived backdrop_derived;
// Owns its pixel block and row table. Pixels are null when there is no picture or the allocation
// failed, so readers test them first.
ScaledBackdrop scaled_backdrop;
BackdropPanoMapping backdrop_pano_mapping;

namespace {
constexpr double backdrop_deg_per_rad = 57.295779515;
constexpr double backdrop_pi = 3.14159265358979323846;
constexpr int panel_panorama_editor = 37;
constexpr int scaled_fallback_width = 128, scaled_fallback_height = 96;
constexpr int scaled_side_limit = 1024;
constexpr long long memory_reserve = 512 * 1024, memory_reserve_above = 1024 * 1024;
constexpr int pano_grey = 127;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Uses the fast reciprocal root in single precision, so the length is only close to 1;
// backdrop_angle_from_axes clamps its dot product for that reason. The vector must not be zero.
void scale_unit(double *v) {
    double f = fast_rsqrt((float)dot3(v, v));
    for (int k = 0; k < 3; ++k)
        v[k] *= f;
}

void backdrop_colour_a(ShadeContext *context) {
    for (int k = 0; k < 3; ++k)
        context->colour[k] = backdrop_settings.colour_a[k];
}

void set_rgb(int *colour, std::uint32_t p) {
    colour[0] = (int)((p >> 16) & 0xFF);
    colour[1] = (int)((p >> 8) & 0xFF);
    colour[2] = (int)(p & 0xFF);
}

// Picture pixel (c, r), 0x00RRGGBB; black outside.
std::uint32_t picture_pixel(int c, int r) {
    const BackdropPicture &p = backdrop_picture;
    // Columns are tested here because backdrop_picture_row checks the row alone.
    if (c < 0 || c >= p.width)
        return 0;
    const unsigned char *row = backdrop_picture_row(r);
    if (!row)
        return 0;
    const unsigned char *q = row + 3 * c;
    return (std::uint32_t)q[0] << 16 | (std::uint32_t)q[1] << 8 | q[2];
}

std::uint32_t scaled_pixel(int c, int r) {
    const ScaledBackdrop &s = scaled_backdrop;
    if (!s.pixels || c < 0 || r < 0 || c >= s.width || r >= s.height)
        return 0;
    return s.rows[r][c];
}

// Blends channel by channel and truncates: 100 and 200 at t = 0.5 give 150. t has to stay within 0
// to 1, or a channel would spill into its neighbour.
std::uint32_t lerp_pixel(std::uint32_t p, std::uint32_t q, double t) {
    std::uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double a = (p >> shift) & 0xFF, b = (q >> shift) & 0xFF;
        out |= (std::uint32_t)(int)(a + (b - a) * t) << shift;
    }
    return out;
}

// Steps 1 to 4 of the panorama sample over a picture of w x h read through pixel().
template <typename Pixel>
std::uint32_t mapped_sample(const BackdropPanoMapping &m, double x, double y, bool smooth, Pixel pixel) {
    int w = m.width, h = m.height;
    if (w < 1 || h < 1)
        return 0;
    // Positions have 16 fraction bits: with m.a = 131072 (2.0), m.b and m.c zero, x = 5 gives
    // 655360, and the shift by 16 gives column 10. 64-bit sums keep large frames from overflowing.
    long long px = (long long)(x * m.a) + m.c - (long long)(y * m.b);
    long long py = (long long)(x * m.b) + (long long)(y * m.a) + m.d;
    long long c = px >> 16, r = py >> 16;
    bool mirrored = false;
    // Past the top or bottom edge the view has crossed a pole: the row is reflected and the column
    // moves half a turn. With a 400 x 100 picture, row 103 and column 50 become row 200 - 103 - 1
    // = 96 and column 250.
    if (r >= h)
        r = 2LL * h - r - 1, c += w / 2, mirrored = true;
    else if (r < 0)
        r = -r, c += w / 2, mirrored = true;
    // One wrap brings back columns up to a full turn away; the clamps below catch what lies
    // further out, so the pixel read stays inside the picture.
    if (c >= w)
        c -= w;
    if (c < 0)
        c += w;
    if (c < 0)
        c = 0;
    if (c > w - 1)
        c = w - 1;
    if (r < 0)
        r = 0;
    if (r > h - 1)
        r = h - 1;
    if (!smooth)
        return pixel((int)c, (int)r);
    double fx = (double)(px & 0xFFFF) / 65536, fy = (double)(py & 0xFFFF) / 65536;
    // Eases the weights so that blending is flat near pixel centres: 0.25 becomes 0.0625 * 2.5 =
    // 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    // The right neighbour of the last column is column 0, which closes the seam of the panorama;
    // the last row has no such partner and repeats itself.
    int c1 = c + 1 >= w ? 0 : (int)c + 1;
    int r1 = r + 1 >= h ? h - 1 : (int)r + 1;
    std::uint32_t upper = lerp_pixel(pixel((int)c, (int)r), pixel(c1, (int)r), fx);
    std::uint32_t lower = lerp_pixel(pixel((int)c, r1), pixel(c1, r1), fx);
    // On a reflected sample the picture's rows run against the screen's, so the two rows swap
    // their weights.
    return mirrored ? lerp_pixel(lower, upper, fy) : lerp_pixel(upper, lower, fy);
}

int wrap_index(int i, int n) {
    if (n <= 1)
        return 0;
    // The remainder keeps the sign of i, hence the correction: -3 with n = 10 gives -3, then 7.
    i %= n;
    return i < 0 ? i + n : i;
}

// Moves a value by one period at most: 950 with n = 400 gives 550, still outside. Callers that may
// be further off pass the result to backdrop_sample_bilinear, which wraps fully.
double wrap_once(double v, double n) {
    if (v >= n)
        v -= n;
    else if (v < 0)
        v += n;
    return v;
}

// The old buffers go first, so old and new are not held together. A size below 1 is replaced by
// the fallback size. If either block cannot be had, scaled_backdrop stays empty.
void scaled_alloc(int sw, int sh) {
    backdrop_free_buffers();
    if (sw < 1 || sh < 1)
        sw = scaled_fallback_width, sh = scaled_fallback_height;
    std::size_t n = (std::size_t)sw * (std::size_t)sh;
    int saved = mem_fail_fatal;
    // Failure is made non-fatal for these two requests, because the null results are handled
    // below; the former setting is restored right after.
    mem_fail_fatal = 0;
    auto *pixels = static_cast<std::uint32_t *>(mem_alloc(n * sizeof(std::uint32_t)));
    auto *rows = static_cast<std::uint32_t **>(mem_alloc((std::size_t)sh * sizeof(std::uint32_t *)));
    mem_fail_fatal = saved;
    if (!pixels || !rows) {
        mem_free(pixels);
        mem_free(rows);
        return;
    }
    // The rows point into the one pixel block, so freeing that block releases the picture data of
    // all rows.
    for (int y = 0; y < sh; ++y)
        rows[y] = pixels + (std::size_t)y * sw;
    scaled_backdrop = ScaledBackdrop{pixels, rows, sw, sh, 1.0 / sw, 1.0 / sh};
}

void scaled_fill_nearest() {
    ScaledBackdrop &s = scaled_backdrop;
    long long w = backdrop_picture.width, h = backdrop_picture.height;
    // Integer scaling in 64 bits: for a picture 1000 wide and a copy 250 wide, x = 249 reads
    // column 996, so the last index stays inside.
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.rows[y][x] = picture_pixel((int)(x * w / s.width), (int)(y * h / s.height));
}

// Pixels as bilinear samples at (x × sw / cw, y × sh / ch).
void scaled_fill_bilinear(int cw, int ch) {
    ScaledBackdrop &s = scaled_backdrop;
    if (cw < 1)
        cw = 1;
    if (ch < 1)
        ch = 1;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            int colour[3];
            backdrop_sample_bilinear(colour, (double)x * s.width / cw, (double)y * s.height / ch);
            s.rows[y][x] =
                (std::uint32_t)colour[0] << 16 | (std::uint32_t)colour[1] << 8 | (std::uint32_t)colour[2];
        }
}

// The mosaic's size for an output of ow x oh against the render size.
void mosaic_fit(int ow, int oh) {
    long long w = backdrop_picture.width, h = backdrop_picture.height;
    // Sides of 0 count as 1 because both are divisors below.
    long long W = backdrop_derived.render_width > 0 ? backdrop_derived.render_width : 1;
    long long H = backdrop_derived.render_height > 0 ? backdrop_derived.render_height : 1;
    // The tile shrinks as the output does against the render: a picture 100 wide in a 320-wide
    // preview of a 640-wide render gives 50. When the render has at least as many pixels as the
    // output, one such tile is stored and the lookups repeat it by wrapping; otherwise the buffer
    // covers the whole output.
    int cw = (int)(ow * w / W), ch = (int)(oh * h / H);
    if (W * H < (long long)ow * oh) {
        scaled_alloc(ow, oh);
        if (scaled_backdrop.pixels)
            scaled_fill_bilinear(cw, ch);
        return;
    }
    scaled_alloc(cw, ch);
    if (scaled_backdrop.pixels)
        scaled_fill_nearest();
}

// The direction mapping of secondary rays.
void backdrop_direction_lookup(ShadeContext *context) {
    // The heading becomes a column and the y component a row. Straight along +z, atan2 is 0, so
    // with width 800 and no offset the column is 400 - 100 = 300; a level ray reads the middle row
    // and one straight up reads row 0.
    const BackdropPicture &p = backdrop_picture;
    const double *d = context->direction;
    double w = p.width_d, h = p.height_d;
    double u = (std::atan2(d[0], d[2]) / backdrop_pi + 1) * w / 2 - w / 8 + backdrop_settings.panorama_offset;
    double v = (1 - d[1]) * h / 2;
    backdrop_sample_bilinear(context->colour, wrap_once(u, w), wrap_once(v, h));
}

bool picture_loaded() { return backdrop_picture.width > 0 && backdrop_picture.height > 0; }
} // namespace

void backdrop_angle_from_axes() {
    BackdropSettings &b = backdrop_settings;
    double c = dot3(b.gradient_axis, b.screen_axis);
    // Rounding can push the product just past 1, where acos would return NaN.
    c = c > 1 ? 1 : (c < -1 ? -1 : c);
    double f = std::floor(std::acos(c) * backdrop_deg_per_rad * 10000 + 0.5) * 0.0001;
    // acos gives 0 to 180 and cannot tell an angle from its mirror image. A stored 270 with f = 90
    // satisfies 270 + 90 = 360 and is kept; otherwise f is stored. The tolerance of 0.06 absorbs
    // the fast arithmetic.
    if (std::fabs(b.rotation_angle + f - 360) > 0.06)
        b.rotation_angle = f;
}

void backdrop_prepare_render() {
    texture_filter_setup();
    BackdropDerived &d = backdrop_derived;
    // The lookups use this copy, so they keep one consistent camera until the next preparation.
    d.has_camera = current_camera != nullptr;
    if (current_camera)
        d.camera = *current_camera;
    else
        std::memset(static_cast<void *>(&d.camera), 0, sizeof d.camera);
    BackdropSettings &b = backdrop_settings;
    if (b.image) {
        // The sizes and the picture have to be ready before the panorama mapping is computed from
        // them.
        backdrop_image_prepare();
        backdrop_panorama_prepare();
        return;
    }
    // Derived anew from the colours at each colour-mode preparation, so a flag set elsewhere does
    // not last if the colours disagree.
    b.single_colour =
        b.colour_a[0] == b.colour_b[0] && b.colour_a[1] == b.colour_b[1] && b.colour_a[2] == b.colour_b[2];
    const double *v = camera.view_direction;
    // Two cross products give an axis at right angles to the view. For a view along (0, 0, 1) the
    // first gives (0, 1, 0) and the second (-1, 0, 0). The helper changes to y when the view is
    // exactly x, because the first product would otherwise be zero.
    double k[3] = {1, 0, 0};
    if (v[0] == 1)
        k[0] = 0, k[1] = 1;
    double w[3];
    cross3(v, k, w);
    scale_unit(w);
    cross3(v, w, b.screen_axis);
    scale_unit(b.screen_axis);
    b.gradient_offset = 0;
    // Needs the screen axis just computed.
    backdrop_angle_from_axes();
    backdrop_image_prepare();
}

void backdrop_image_prepare() {
    BackdropSettings &b = backdrop_settings;
    // Loads on demand, which is how a picture comes back after an undo restored its path.
    if (b.image && !picture_loaded())
        backdrop_load_image();
    BackdropDerived &d = backdrop_derived;
    // Sizes of 0 or less become 1 to keep the reciprocals finite.
    d.pw = preview_width > 0 ? preview_width : 1;
    d.ph = preview_height > 0 ? preview_height : 1;
    d.inv_pw = 1 / d.pw, d.inv_ph = 1 / d.ph;
    int qw = 0, qh = 0;
    quickview_size_get(&qw, &qh);
    d.qw = qw > 0 ? qw : 1, d.qh = qh > 0 ? qh : 1;
    d.inv_qw = 1 / d.qw, d.inv_qh = 1 / d.qh;
    d.render_width = still_settings.width > 0 ? still_settings.width : 1;
    d.render_height = still_settings.height > 0 ? still_settings.height : 1;
    // The internal sizes are refreshed only during a final render; outside one they keep their
    // former values.
    if (final_render_active) {
        d.inv_render_height = 1.0 / d.render_height;
        d.internal_width = aa_state.internal_width > 0 ? aa_state.internal_width : d.render_width;
        // The height follows the oversampled width: a 640 x 480 render with internal width 1280
        // gets height 960. A panoramic render replaces this with the ratio of its own image.
        d.internal_height = (int)((long long)d.render_height * d.internal_width / d.render_width);
        if (pano_render_active) {
            int p1 = 0, p2 = 0;
            pano_image_size(&p1, &p2);
            d.internal_height = (int)((long long)d.internal_width * p2 / p1);
            d.pano_ratio = (double)p1 / p2;
        }
        if (d.internal_height < 1)
            d.internal_height = 1;
        d.inv_internal_width = 1.0 / d.internal_width;
        d.inv_internal_height = 1.0 / d.internal_height;
    }
    if (b.image && picture_loaded())
        backdrop_fit_to_output();
}

void backdrop_fit_to_output() {
    const BackdropSettings &b = backdrop_settings;
    const BackdropDerived &d = backdrop_derived;
    if (!picture_loaded())
        return backdrop_free_buffers();
    long long w = backdrop_picture.width, h = backdrop_picture.height;
    bool quick = quickview_active != 0, panel37 = current_panel_id == panel_panorama_editor;
    if (b.panorama || (!b.mosaic && quick && panel37)) {
        // Part of the free memory is left unused once there is more than the threshold.
        long long m = mem_available_physical();
        if (m > memory_reserve_above)
            m -= memory_reserve;
        long long sw = w, sh = h;
        // When four bytes for each picture pixel do not fit, the copy becomes a square that does:
        // 4,000,000 bytes give a side of 1000. The aspect is lost in the copy, and the mapping
        // works from the copy's own sides.
        if (m < w * h * 4)
            sw = sh = (long long)std::floor(std::sqrt((double)m / 4));
        // Both sides are halved together until they are below the limit: 4096 x 2048 ends at 512 x
        // 256, because 1024 itself is still too large.
        while (sw >= scaled_side_limit || sh >= scaled_side_limit)
            sw /= 2, sh /= 2;
        scaled_alloc((int)sw, (int)sh);
    } else if (b.mosaic && quick && panel37) {
        int p1 = 0, p2 = 0;
        pano_image_size(&p1, &p2);
        double f = pano_vertical_fov();
        scaled_alloc((int)std::floor((360 / f) * d.qw * w / p2), (int)std::floor(d.qh * h / p1));
    } else if (b.mosaic) {
        // mosaic_fit fills its buffer itself, so the fill at the end is skipped.
        return quick ? mosaic_fit((int)d.qw, (int)d.qh) : mosaic_fit((int)d.pw, (int)d.ph);
    } else if (quick) {
        scaled_alloc((int)d.qw, (int)d.qh);
    } else {
        // One copy pixel for each preview pixel, which lets backdrop_line copy without scaling.
        scaled_alloc((int)d.pw, (int)d.ph);
    }
    if (scaled_backdrop.pixels)
        scaled_fill_nearest();
}

void backdrop_free_buffers() {
    mem_free(scaled_backdrop.pixels);
    mem_free(scaled_backdrop.rows);
    // Emptying the record makes the lookups see that there is no buffer and keeps a repeated call
    // from freeing the same blocks again.
    scaled_backdrop = ScaledBackdrop{};
}

void backdrop_pano_mapping_set(double angle, double sx, double sy, double uc, double vc, double out_width,
                               double out_height, double smooth_limit, int width, int height) {
    BackdropPanoMapping &m = backdrop_pano_mapping;
    double s = 0, c = 1;
    if (angle != 0)
        fast_sincos(angle, &s, &c);
    if (out_width <= 0)
        out_width = 1;
    // sx is output pixels per picture pixel, so its inverse is the picture step per output pixel.
    // The offsets put (uc, vc) at the output's centre: with no angle, sx = 2, width 400 and uc =
    // 300, the step is 0.5 and the offset 300 - 100 = 200, so output column 200 reads 300.
    double a = c / sx, bb = s * (out_height / out_width) / sy;
    double cc = uc + (out_height * bb - out_width * a) / 2;
    double dd = vc - (out_width * bb + out_height * a) / 2;
    // 32 bits with 16 fraction bits hold values below 32768 in size, which bounds the picture
    // positions.
    m.a = (std::int32_t)(a * 65536), m.b = (std::int32_t)(bb * 65536);
    m.c = (std::int32_t)(cc * 65536), m.d = (std::int32_t)(dd * 65536);
    m.width = width, m.height = height;
    // Blending is used only when the picture is enlarged beyond the caller's limit.
    m.smooth = sx > smooth_limit || sy > smooth_limit;
}

void backdrop_panorama_prepare() {
    const BackdropSettings &b = backdrop_settings;
    const BackdropDerived &d = backdrop_derived;
    // The mapping is left untouched when it is not needed.
    if (!b.panorama || !picture_loaded())
        return;
    double w = backdrop_picture.width_d, h = backdrop_picture.height_d;
    double uc, vc, s, a = 0;
    double fov = d.has_camera ? d.camera.fov : 0;
    if (fov <= 0) {
        uc = w / 2 - w / 8 + b.panorama_offset;
        if (uc < 0)
            uc += w;
        vc = h / 2;
        // Close to the 6 that a field of view of 60 would give in the branch below.
        s = 5.9999999999976;
    } else {
        const double *v = d.camera.direction;
        // The number of output widths that make a full turn.
        s = 360 / fov;
        uc = (std::atan2(v[0], v[2]) / backdrop_pi + 1) * w / 2 - w / 8 + b.panorama_offset;
        vc = (1 - v[1]) * (h - 1) / 2;
        // The roll is negated, turning the picture against the camera.
        a = -d.camera.roll;
        uc = wrap_once(uc, w);
        vc = wrap_once(vc, h);
    }
    double ow = final_render_active ? d.internal_width : d.pw;
    double oh = final_render_active ? d.internal_height : d.ph;
    if (ow < 1)
        ow = 1;
    if (oh < 1)
        oh = 1;
    // With width 4000, output 800 and s = 6 the enlargement is 1.2: above the final render's limit
    // of 1.0, so blended, but below the preview's 3.0, which therefore takes the faster nearest
    // pixel.
    backdrop_pano_mapping_set(a, s * ow / w, s * oh / h, uc, vc, ow, oh, final_render_active ? 1.0 : 3.0,
                              backdrop_picture.width, backdrop_picture.height);
}

// Reads the full picture, not the scaled copy, so the mapping must carry the picture's own size.
std::uint32_t backdrop_pano_sample(double x, double y) {
    return mapped_sample(backdrop_pano_mapping, x, y, backdrop_pano_mapping.smooth != 0, picture_pixel);
}

void backdrop_sample_bilinear(int *colour, double u, double v) {
    int w = backdrop_picture.width, h = backdrop_picture.height;
    // Values that are not finite give black; they could not be turned into an index.
    if (w < 1 || h < 1 || !std::isfinite(u) || !std::isfinite(v)) {
        colour[0] = colour[1] = colour[2] = 0;
        return;
    }
    // Rounding down keeps the fraction positive for negative positions: -0.25 gives column -1,
    // wrapped to the last one, and a fraction of 0.75.
    double fu = std::floor(u), fv = std::floor(v);
    double fx = u - fu, fy = v - fv;
    // Columns and rows beyond the picture wrap into it (negative ones too).
    int x0 = wrap_index((int)std::fmod(fu, (double)w), w), y0 = wrap_index((int)std::fmod(fv, (double)h), h);
    int x1 = wrap_index(x0 + 1, w), y1 = wrap_index(y0 + 1, h);
    std::uint32_t p00 = picture_pixel(x0, y0), p10 = picture_pixel(x1, y0);
    std::uint32_t p01 = picture_pixel(x0, y1), p11 = picture_pixel(x1, y1);
    for (int k = 0, shift = 16; k < 3; ++k, shift -= 8) {
        double a = (p00 >> shift) & 0xFF, b = (p10 >> shift) & 0xFF;
        double c = (p01 >> shift) & 0xFF, e = (p11 >> shift) & 0xFF;
        // Weights the lower pair by fy and the upper by 1 - fy. With fx = 0.5 and fy = 0, upper
        // values 100 and 200 give 150.
        colour[k] = (int)((fx * e + (1 - fx) * c) * fy + ((1 - fx) * a + fx * b) * (1 - fy));
    }
}

void backdrop_preview_lookup(ShadeContext *context) {
    const BackdropSettings &b = backdrop_settings;
    const BackdropDerived &d = backdrop_derived;
    double x = context->pixel_x, y = context->pixel_y;
    bool quick = quickview_active != 0;
    if (b.panorama) {
        // Preview rows are counted from the bottom and picture rows from the top, hence the flip.
        double yy = d.ph - y;
        if (quick)
            x = x * d.qw * d.inv_pw, yy = yy * d.qh * d.inv_ph;
        return set_rgb(context->colour, backdrop_pano_sample(x, yy));
    }
    if (b.mosaic) {
        // Rebuilds the copy on demand; if that fails too, the pixel is black.
        if (!scaled_backdrop.pixels)
            backdrop_fit_to_output();
        const ScaledBackdrop &s = scaled_backdrop;
        if (!s.pixels)
            return set_rgb(context->colour, 0);
        double yy = d.ph - y;
        if (quick)
            x = x * d.qw * d.inv_pw, yy = yy * d.qh * d.inv_ph;
        int xi = wrap_index((int)x, s.width), yi = wrap_index((int)yy, s.height);
        return set_rgb(context->colour, s.pixels[(std::size_t)s.width * yi + xi]);
    }
    double w = backdrop_picture.width_d, h = backdrop_picture.height_d;
    // For a picture 800 x 600 and a preview 400 wide, x = 100 reads column 200, and y = 0 reads
    // row 599, the last one.
    double u = x * w * d.inv_pw, v = (h - 1) - y * h * d.inv_ph;
    if (quick)
        u = u * d.qw * d.inv_pw, v = v * d.qh * d.inv_ph;
    // Positions on or past the border take the edge pixel instead of the black that picture_pixel
    // returns outside.
    u = u < 0 ? 0 : (u > w - 1 ? w - 1 : u);
    v = v < 0 ? 0 : (v > h - 1 ? h - 1 : v);
    set_rgb(context->colour, picture_pixel((int)u, (int)v));
}

void backdrop_render_lookup(ShadeContext *context) {
    const BackdropSettings &b = backdrop_settings;
    const BackdropDerived &d = backdrop_derived;
    double x = context->pixel_x, y = context->pixel_y;
    double iw = d.internal_width > 0 ? d.internal_width : 1,
           ih = d.internal_height > 0 ? d.internal_height : 1;
    int w = backdrop_picture.width, h = backdrop_picture.height;
    double wd = w, hd = h;
    if (!pano_render_active) {
        // Lines of a top-down output are counted the other way: ih - 1 - y samples the same
        // picture row as y does for a bottom-up one.
        double yy = render_bottom_up_output ? y : ih - 1 - y;
        if (b.panorama)
            return set_rgb(context->colour, backdrop_pano_sample(x, yy));
        if (b.mosaic) {
            // Scaling by W / iw undoes the oversampling, so tiles keep their size in render
            // pixels. With W = 640 and iw = 1280, x = 1000 becomes 500, and for a picture 101 wide
            // the column is 500 % 100 = 0.
            double W = d.render_width;
            // A picture side of 1 has only index 0.
            int u = w > 1 ? (int)(x * W / iw) % (w - 1) : 0;
            int v = h > 1 ? (int)(yy * W / iw) % (h - 1) : 0;
            return backdrop_sample_bilinear(context->colour, u, v);
        }
        return backdrop_sample_bilinear(context->colour, x * wd / iw, yy * hd / ih);
    }
    int p1 = 0, p2 = 0;
    pano_image_size(&p1, &p2);
    // In a panoramic render the axes are exchanged: lines run along the picture's width and x
    // along its height.
    double yy = render_bottom_up_output ? ih - y : y;
    if (b.panorama) {
        const double *v = d.camera.direction;
        double u =
            (std::atan2(v[0], v[2]) / backdrop_pi + 2) * wd / 2 - wd / 8 + b.panorama_offset + yy * wd / ih;
        double q = x * hd / iw, m = hd / 2, k = ((double)p1 / p2) * wd / hd;
        // Stretches rows about the horizon. With an 800 x 400 picture, p1 / p2 = 0.5 gives k = 1
        // and the picture fits exactly; a ratio of 1 gives k = 2, so q = 300 lands at 200 + 200 =
        // 400, outside, and becomes grey.
        double vv = q >= m ? m + (q - m) * k : m - (m - q) * k;
        // The sum can exceed one more turn; the bilinear sampler wraps the rest.
        u = wrap_once(u, wd);
        if (vv >= 0 && vv < hd)
            return backdrop_sample_bilinear(context->colour, u, vv);
        for (int &c : context->colour)
            c = pano_grey;
        return;
    }
    if (b.mosaic) {
        int r = wrap_index((int)(x * p1 / iw), h), c = wrap_index((int)(yy * p2 / ih), w);
        return set_rgb(context->colour, picture_pixel(c, r));
    }
    backdrop_sample_bilinear(context->colour, yy * wd / ih, x * hd / iw);
}

void backdrop_gradient_colour(ShadeContext *context) {
    const BackdropSettings &g = backdrop_settings;
    if (g.single_colour)
        return backdrop_colour_a(context);
    double s = dot3(g.gradient_axis, context->direction), a, b;
    if (g.exponent == 1.0) {
        // The factor 3 completes the gradient within a third of the axis range. A product of 0.2
        // gives s = 0.6 and shares of 0.8 for colour A and 0.2 for B; 0 gives half each.
        s = 3 * s;
        s = s > 1 ? 1 : (s < -1 ? -1 : s);
        a = (s + 1) / 2;
        b = 1 - a;
    } else {
        // Colour B is strongest where the product equals the offset and fades to A on both sides.
        // With exponent 2, a distance of 0.5 gives B a share of 0.25; larger exponents narrow the
        // band.
        double d = std::fabs(g.gradient_offset - s);
        if (d > 1)
            return backdrop_colour_a(context);
        b = pow_frac(1 - d, g.exponent);
        a = 1 - b;
    }
    int ia = (int)(a * 255), ib = (int)(b * 255);
    // Full shares take the colour directly, since 255 * 255 >> 8 would give 254.
    if (ia > 254)
        return backdrop_colour_a(context);
    for (int k = 0; k < 3; ++k)
        context->colour[k] =
            ib > 254 ? g.colour_b[k] : ((ib * g.colour_b[k]) >> 8) + ((ia * g.colour_a[k]) >> 8);
}

// Sun dimming comes before the fog, so the fog's own contribution is not dimmed.
void backdrop_pixel_colour(ShadeContext *context) {
    if (!backdrop_settings.image)
        backdrop_gradient_colour(context);
    else if (!picture_loaded())
        backdrop_colour_a(context); // the picture could not be loaded
    else if (raycast_secondary_background > 0)
        backdrop_direction_lookup(context);
    else if (final_render_active)
        backdrop_render_lookup(context);
    else
        backdrop_preview_lookup(context);
    if (sun_on)
        for (int &c : context->colour)
            c = (int)(c * sun_sky_factor);
    if (fog_params()->enabled)
        fog_apply_background(context);
    context->background_share = 1.0f;
}

// Takes the nearest pixel of the scaled copy, so the mapping has to be built with the copy's size
// and not the picture's.
void backdrop_frame_resample(std::uint32_t *frame, int width, int height,
                             const BackdropPanoMapping &mapping) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[(std::size_t)y * width + x] = mapped_sample(mapping, x, y, false, scaled_pixel);
}

void backdrop_line(std::uint32_t *frame, int width, int height) {
    const BackdropSettings &b = backdrop_settings;
    const BackdropDerived &d = backdrop_derived;
    const ScaledBackdrop &s = scaled_backdrop;
    if (!b.image || !frame || width < 1 || height < 1)
        return;
    // Without a copy the whole frame becomes black.
    if (!s.pixels) {
        std::memset(frame, 0, sizeof(std::uint32_t) * (std::size_t)width * height);
        return;
    }
    double sw = s.width, sh = s.height, w = backdrop_picture.width_d > 0 ? backdrop_picture.width_d : 1;
    BackdropPanoMapping saved = backdrop_pano_mapping;
    if (b.panorama) {
        double uc, vc, span, angle = 0, fov = d.has_camera ? d.camera.fov : 0;
        if (fov > 0) {
            const double *v = d.camera.direction;
            // Shift and offset are in picture columns, so they are divided by the picture's width
            // before scaling to the copy: an offset of 100 in a picture 1000 wide moves a copy 500
            // wide by 50.
            uc = sw * ((std::atan2(v[0], v[2]) / backdrop_pi + 1) / 2 + (b.panorama_offset - w / 8) / w);
            vc = (1 - v[1]) * (sh - 1) / 2;
            span = 360 / fov;
            angle = -d.camera.roll;
        } else {
            uc = sw / 2 - w / 8 + b.panorama_offset;
            vc = sh / 2;
            span = 6.0000000000012;
        }
        uc = wrap_once(uc, sw);
        vc = wrap_once(vc, sh);
        backdrop_pano_mapping_set(angle, span * width / sw, span * height / sh, uc, vc, width, height, 3.0,
                                  s.width, s.height);
        backdrop_frame_resample(frame, width, height, backdrop_pano_mapping);
    } else if (b.mosaic) {
        // The remainders repeat the stored tile over the frame.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame[(std::size_t)y * width + x] = s.rows[y % s.height][x % s.width];
    } else if (current_panel_id == panel_panorama_editor) {
        double fov = d.has_camera ? d.camera.fov : 0;
        double span = fov > 0 ? 360 / fov : 6;
        backdrop_pano_mapping_set(0, span * width / sw, 1, sw / 2, sh / 2, width, height, 3.0, s.width,
                                  s.height);
        backdrop_frame_resample(frame, width, height, backdrop_pano_mapping);
    } else {
        // The copy has the output's size here, so pixels match one to one; what lies beyond it is
        // black.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame[(std::size_t)y * width + x] = scaled_pixel(x, y);
    }
    backdrop_pano_mapping = saved; // the render's mapping stays as prepared
}

int backdrop_reflection_image = 0;

// The raised count sends a picture background to the lookup by direction instead of by screen
// pixel. It is a count and not a flag, so a nested call leaves the outer one's state intact, and
// it has to be lowered again afterwards.
void backdrop_ray_colour(ShadeContext *context) {
    raycast_secondary_background++;
    backdrop_pixel_colour(context);
    raycast_secondary_background--;
}
