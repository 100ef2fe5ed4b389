// The quick view's redraw and projection (see quickview_redraw.h). State: the projection of the
// last redraw, the overlay flags and the overlay snapshot, in the one struct below.
#include "preview/quickview_redraw.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "animation/panorama.h"
#include "app/app.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/memory.h"
#include "editors/camera_table.h"
#include "editors/insertion.h"
#include "materials/material_table.h"
#include "render/backdrop.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_tables.h"
#include "preview/quickview_wire.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Redraws the preview by laying a background into the frame buffer, drawing boxes, edges or faces
// over it according to QuickViewMode, adding what the open panel needs, and blitting the result.
// The view type must be set first and the projection built from it next, because the drawing and
// projecting code works from that stored projection. Boxes and vertices are projected into the
// same point arrays, so a run of one replaces the results of the other. The blit comes last and
// can also run by itself to show the existing frame again.
long quickview_blits = 0;

static struct {
    QuickViewProjection projection;
    QuickViewOverlays overlays;
} qr = {};

namespace {

constexpr std::uint32_t camera_flag_focus_blur = 0x80, camera_flag_parallel = 0x200;
// Box corners with a smaller z than this are coded as behind and never mapped to pixels, which
// keeps near-zero depths out of the mapping.
constexpr double eye_plane = 0.00001;
constexpr int panel_camera_palette = 35, panel_animation = 36, panel_panorama = 37, panel_pano_render = 50,
              panel_anim_render = 55;
constexpr int blur_side = 5;
// One over 25, the number of samples in the window. As a double it lies slightly above 1/25, so a
// uniform channel of 255 sums to 6375 and still truncates to 255, not 254.
constexpr double blur_weight = 0.04;

// Copies the frame as it stands, so it has to run before a guide is drawn into it. The pointer
// stays null if the allocation fails, while the callers still set their shown flags; a reader must
// test the snapshot itself.
void snapshot_take() {
    const QuickViewData &q = quickview_data();
    quickview_overlay_snapshot_free();
    // A large buffer the handle drags can live without: a shortage is reported, not fatal.
    ScopedValue fatal(&mem_fail_fatal, 0);
    qr.overlays.snapshot = static_cast<std::uint32_t *>(mem_alloc(sizeof(std::uint32_t) * (std::size_t)q.pixel_count));
    if (qr.overlays.snapshot)
        std::memcpy(qr.overlays.snapshot, q.frame, sizeof(std::uint32_t) * (std::size_t)q.pixel_count);
}

// Step 4: the background under the scene.
void background_draw() {
    QuickViewData &q = quickview_data();
    const BackdropSettings &b = backdrop_settings;
    // An image takes precedence over the single colour. A mosaic image, or neither setting, falls
    // through to the prepared background; if that is null too, the frame keeps its earlier pixels.
    if (b.single_colour && !b.image)
        std::fill(q.frame, q.frame + q.pixel_count, q.background_colour);
    else if (b.image && !b.mosaic)
        backdrop_line(q.frame, q.width, q.height);
    else if (q.background)
        std::memcpy(q.frame, q.background, sizeof(std::uint32_t) * (std::size_t)q.pixel_count);
}

void faces_draw() {
    QuickViewData &q = quickview_data();
    // The face UV table is built on the first mode 3 draw that finds it missing, so the other
    // modes don't pay for it.
    if (QuickViewMode == 3 && !quickview_tables().face_uv.blocks)
        quickview_face_uv_build();
    if (!q.depth)
        return;
    // The starting value must lose against any drawn face. The blur compares perspective depth
    // with an inverse focus distance, so there 0 stands for infinitely far; in parallel view the
    // far end is the largest float.
    float start = qr.projection.parallel ? FLT_MAX : 0.0f;
    std::fill(q.depth, q.depth + q.pixel_count, start);
    quickview_face_pass();
    quickview_focus_blur();
}

// Step 6: what the open panel draws into the frame.
void panel_overlays() {
    switch (current_panel_id) {
    case panel_animation:
    case panel_anim_render:
        quickview_draw_safe_frame();
        break;
    case panel_panorama:
    case panel_pano_render: {
        int mode = pano_edit_mode();
        if (mode == 2 || mode == 3) {
            snapshot_take();
            double fraction = 0, offset = 0;
            pano_edit_fov_get(&fraction, &offset);
            quickview_draw_pano_frame(fraction, offset);
            qr.overlays.pano_frame_shown = 1;
        } else if (mode == 4) {
            snapshot_take();
            int corners[8] = {};
            pano_region_to_pixels(corners);
            quickview_draw_pano_region(corners);
            qr.overlays.pano_region_shown = 1;
        }
        break;
    }
    case panel_camera_palette:
        // Nothing is drawn into the frame here; the flag and the snapshot are just made ready.
        if (insertion_dialog_exists()) {
            qr.overlays.insertion_axes_shown = 1;
            snapshot_take();
        }
        break;
    default:
        break;
    }
}

// The mean of the 5 x 5 window walked in frame order from 2 lines above and 2 columns left of p;
// a position outside the frame repeats the last value read.
std::uint32_t blur_pixel(const std::uint32_t *frame, int count, int width, int p, std::uint32_t &last) {
    int sum[3] = {0, 0, 0};
    for (int line = -2; line <= 2; ++line) {
        int at = p + line * width - 2;
        for (int k = 0; k < blur_side; ++k, ++at) {
            if (at >= 0 && at < count)
                last = frame[at];
            sum[0] += (int)(last >> 16 & 0xFF), sum[1] += (int)(last >> 8 & 0xFF), sum[2] += (int)(last & 0xFF);
        }
    }
    return (std::uint32_t)(sum[0] * blur_weight) << 16 | (std::uint32_t)(sum[1] * blur_weight) << 8 |
           (std::uint32_t)(sum[2] * blur_weight);
}

} // namespace

// Both accessors return references to the live state, so what they show changes with the next
// redraw.
const QuickViewProjection &quickview_projection() { return qr.projection; }
const QuickViewOverlays &quickview_overlays() { return qr.overlays; }

void quickview_overlay_snapshot_free() { qr.overlays.snapshot = static_cast<std::uint32_t *>(mem_free(qr.overlays.snapshot)); }

// An index outside the material table yields 0, meaning no flags set, so callers need no range
// check of their own.
int quickview_material_flags(int i) { return i >= 0 && i < materials_count() ? (int)material_flags(i) : 0; }
int quickview_material_count() { return materials_count(); }
int quickview_view_type() { return camera.view_type; }

// Takes the first three matrix rows as the x, y and z coefficients. Without a camera record they
// all stay zero. The height must not be zero, as it divides the width.
void quickview_projection_build(int width, int height, double tan_half_fov, QuickViewProjection *p) {
    p->half_width = width * 0.5;
    p->half_height = height * 0.5;
    p->parallel = camera.view_type == view_parallel;
    const CameraRecord *r = camera_current_record();
    double m[16] = {};
    if (r) {
        // The cast keeps the fraction: 320 by 240 gives 1.333, where integer division would give
        // 1.
        double aspect = (double)width / height;
        if (p->parallel)
            camera_frame_parallel(r->eye, r->target, r->up, r->roll, aspect, tan_half_fov, m);
        else
            camera_frame_perspective(r->eye, r->target, r->up, r->roll, aspect, tan_half_fov, m);
    }
    for (int k = 0; k < 4; ++k) {
        p->x[k] = m[k];
        // Negated because frame lines count downwards while the camera's y points up.
        p->y[k] = -m[4 + k];
        p->z[k] = m[8 + k];
    }
}

void quickview_projection_update() {
    const QuickViewData &q = quickview_data();
    quickview_projection_build(q.width, q.height, q.tan_half_fov, &qr.projection);
}

// Projects the eight corners of each material's box and grades the box: 0 not visible, 1 partly in
// the frame, 2 with all corners inside. Codes and grades are cleared first, so materials skipped
// for lack of a box keep 0.
void quickview_project_boxes() {
    QuickViewData &q = quickview_data();
    QuickViewTables &t = quickview_tables();
    if (!q.point_code)
        return;
    std::memset(q.point_code, 0, (std::size_t)q.point_capacity);
    for (int i = 0; t.info && i < t.info_count; ++i)
        t.info[i].visible = 0;
    const QuickViewProjection &p = qr.projection;
    // A material uses eight consecutive points, hence the division of the capacity.
    int count = std::min({materials_count(), t.info_count, q.point_capacity / 8});
    for (int i = 0; i < count; ++i) {
        const Box3d *box = material_bbox(i);
        if (!box)
            continue;
        bool empty = box->xmax < box->xmin, hidden = (material_flags(i) & material_flag_hidden) != 0;
        // Each side flag stays true while no corner has disproved that the whole box lies beyond
        // that side. With a last column of 319 and corners at 300 and 340, the 300 clears right
        // and the 340 clears all_inside, so the box can still grade as 1.
        bool left = true, right = true, above = true, below = true, all_inside = true;
        double largest_z = 0;
        for (int c = 0; c < 8; ++c) {
            double w[3] = {(c == 1 || c == 2 || c == 5 || c == 6) ? box->xmax : box->xmin,
                           c >= 4 ? box->ymax : box->ymin, (c == 2 || c == 3 || c == 6 || c == 7) ? box->zmax : box->zmin};
            double x, y, z;
            quickview_apply(p, w, &x, &y, &z);
            if (c == 0 || z > largest_z)
                largest_z = z;
            // Corner 5 of material 3 lands at index 29 and takes xmax, ymax and zmin.
            int at = 8 * i + c;
            std::uint8_t code;
            if (z < eye_plane) {
                code = quickview_corner_behind;
                // A corner behind the eye has no usable pixel position, so it withdraws all four
                // side rejections; otherwise a box reaching past the eye could be dropped on the
                // evidence of its front corners alone.
                if (z < 0)
                    left = right = above = below = false;
            } else {
                double px, py;
                quickview_map_point(p, x, y, z, &px, &py);
                below = below && !(py <= q.last_line);
                above = above && !(py >= 0);
                right = right && !(px <= q.last_column);
                left = left && !(px >= 0);
                code = (px < 0 || py < 0 || px > q.last_column || py > q.last_line) ? quickview_corner_outside : 0;
                q.point_x[at] = quickview_to_int(px);
                q.point_y[at] = quickview_to_int(py);
            }
            q.point_code[at] = code;
            all_inside = all_inside && code == 0;
        }
        // The test on the largest z removes boxes lying entirely behind the eye, which the
        // withdrawn side flags no longer reject.
        if (!empty && !hidden && !left && !right && !above && !below && largest_z > 0)
            t.info[i].visible = all_inside ? 2 : 1;
    }
}

void quickview_project_vertices() {
    QuickViewData &q = quickview_data();
    if (!scene_root || !q.point_code)
        return;
    const QuickViewProjection &p = qr.projection;
    int count = std::min(q.vertex_count, q.point_capacity);
    PagedIter it;
    scene_vertex_iter_init(&it, scene_vertex_at(0));
    // Points are numbered in iteration order, and the walk ends at the vertex count, the array
    // capacity or the end of the list, whichever comes first.
    for (int n = 0; n < count && !it.empty(); ++n, scene_vertex_iter_next(&it)) {
        const SceneVertex *v = reinterpret_cast<const SceneVertex *>(it.address);
        double x, y, z;
        quickview_apply(p, v->position, &x, &y, &z);
        if (z <= 0) {
            // The pixel coordinates are left unwritten here, so readers must check the code before
            // using them.
            q.point_code[n] = quickview_code_behind;
            continue;
        }
        double px, py;
        quickview_map_point(p, x, y, z, &px, &py);
        q.point_code[n] = quickview_vertex_code(px, py, q.last_column, q.last_line);
        q.point_x[n] = quickview_to_int(px);
        q.point_y[n] = quickview_to_int(py);
    }
}

void quickview_focus_blur() {
    QuickViewData &q = quickview_data();
    const CameraRecord *r = camera_current_record();
    if (!r || !(r->flags & camera_flag_focus_blur) || !q.frame || !q.depth || !q.scratch)
        return;
    // The sine of the stored tangent, as the depth scale.
    double s = std::sin(q.tan_half_fov), f = r->inv_focus_distance, d = r->blur;
    // Depths strictly inside this band stay sharp. With f 0.10 and d 0.01 it runs from 0.07 to
    // 0.13; an undrawn perspective pixel has depth 0 and is therefore blurred.
    double lower = f - 3 * d, upper = f + 3 * d;
    std::uint32_t last = 0;
    for (int p = 0; p < q.pixel_count; ++p) {
        double v = q.depth[p] * s;
        if (lower < v && v < upper) {
            last = q.frame[p];
            q.scratch[p] = last & 0x00FFFFFFu;
        } else {
            // Output goes to the scratch buffer so that later windows still average unblurred
            // neighbours; the copy back follows the loop.
            q.scratch[p] = blur_pixel(q.frame, q.pixel_count, q.width, p, last);
        }
    }
    std::memcpy(q.frame, q.scratch, sizeof(std::uint32_t) * (std::size_t)q.pixel_count);
}

long quickview_redraws = 0;

void quickview_redraw() {
    quickview_redraws++;
    // Released before the early return, so no snapshot or shown flag outlives the picture it
    // belonged to.
    quickview_overlay_snapshot_free();
    qr.overlays.pano_frame_shown = qr.overlays.pano_region_shown = qr.overlays.insertion_axes_shown = 0;
    QuickViewData &q = quickview_data();
    if (!q.frame)
        return;
    const CameraRecord *r = camera_current_record();
    // Must precede the projection update, which reads the view type from the camera. With no
    // record the view is perspective.
    camera_set_view_type(r && (r->flags & camera_flag_parallel) ? view_parallel : view_perspective);
    quickview_projection_update();
    background_draw();
    switch (QuickViewMode) {
    case 0:
        quickview_draw_boxes();
        break;
    case 1:
        quickview_draw_edges();
        break;
    case 2:
    case 3:
        faces_draw();
        break;
    default:
        break;
    }
    panel_overlays();
    quickview_blit();
}

void quickview_blit() {
    quickview_blits++;
    const QuickViewData &q = quickview_data();
    if (!q.frame || !preview_window_record)
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(preview_window_record);
    gr_move_to(0, 0);
    if (preview_pixel_scale < 2)
        gr_blit_dib(q.width, q.height, q.frame);
    else
        gr_stretch_dib(q.width, q.height, q.frame, preview_pixel_scale);
    // The caller's port is put back before the window overlays run. They follow the blit because
    // it would paint over them.
    win_set_current(previous);
    quickview_window_overlays();
}
