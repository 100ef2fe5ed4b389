// The quick view's life (see quickview.h). State: the flags, the mode, the navigation step and
// the one QuickViewData below; the caches of the filled modes live in quickview_tables.cpp.
#include "preview/quickview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/callback.h"
#include "app/controls.h"
#include "core/memory.h"
#include "editors/camera_table.h"
#include "editors/insertion.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "render/backdrop.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/render_output.h"
#include "render/shade_context.h"
#include "preview/picking.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview_redraw.h"
#include "preview/quickview_tables.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Starts and ends the software view and holds the one buffer set, qv, that the drawing code reads.
// quickview_enter fixes the size, remakes the window, then prepares the frame with its line table,
// the point arrays, the background and the colour caches. A shortage of scratch or frame memory
// ends the entry early with the view still active, so users must test for a frame and not just for
// quickview_active. quickview_leave releases the blocks and hands the window back to the preview;
// quickview_keep_caches makes both skip the caches. While the view is open,
// quickview_refresh_if_active brings the tables into line with the scene's counts.
int quickview_active = 0;
int QuickViewMode = 3;
int quickview_keep_caches = 0;
double quickview_step = 0;
double quickview_step_base = 0;

static QuickViewData qv = {};

QuickViewData &quickview_data() { return qv; }

namespace {

constexpr int zoom_commands[] = {40, 41, 42};
constexpr double step_fraction = 0.02;
constexpr double deg_to_half_rad = 3.14159265358979323846 / 360;

// A large buffer that the quick view can live without: a shortage is reported, not fatal.
template <typename T> T *alloc_optional(std::size_t count) {
    // The flag is cleared only while this scope lasts, so other allocations keep their own failure
    // handling. The caller must test the result for null.
    ScopedValue fatal(&mem_fail_fatal, 0);
    return static_cast<T *>(mem_alloc(sizeof(T) * count));
}

// Stores mem_free's result back in the caller's pointer; the null tests on frame, lines, depth and
// background depend on it to tell a released block from a live one.
template <typename T> void release(T *&block) { block = static_cast<T *>(mem_free(block)); }

int scene_vertex_total() { return scene_root ? scene_root->vertices.count : 0; }

double scene_largest_extent() {
    const Box3d &b = scene_bounds;
    return std::max({b.xmax - b.xmin, b.ymax - b.ymin, b.zmax - b.zmin});
}

// Clamps each channel before shifting, since a value above 255 would spill into the channel to its
// left: {10, 300, -5} packs to 0x0AFF00.
std::uint32_t pack(const int *rgb) {
    auto c = [](int v) { return (std::uint32_t)std::clamp(v, 0, 255); };
    return c(rgb[0]) << 16 | c(rgb[1]) << 8 | c(rgb[2]);
}

// Entry step 10: the scratch frame first; without it the view stays active with no frame.
bool frame_alloc() {
    qv.scratch = alloc_optional<std::uint32_t>((std::size_t)qv.pixel_count);
    if (!qv.scratch)
        return false;
    qv.frame = alloc_optional<std::uint32_t>((std::size_t)qv.pixel_count);
    // The scratch block has no use without a frame, so it is given back and both pointers end up
    // released together.
    if (!qv.frame) {
        release(qv.scratch);
        return false;
    }
    std::fill(qv.frame, qv.frame + qv.pixel_count, 0xFFFFFFFFu);
    // The line pointers are addresses inside the frame, so they can be made only after it.
    quickview_line_table_build();
    return true;
}

void points_alloc() {
    std::size_t n = (std::size_t)qv.point_capacity;
    qv.point_x = static_cast<int *>(mem_alloc(sizeof(int) * n));
    qv.point_y = static_cast<int *>(mem_alloc(sizeof(int) * n));
    qv.point_code = static_cast<std::uint8_t *>(mem_alloc(n));
    if (qv.point_code)
        std::memset(qv.point_code, 0, n);
}

void points_free() {
    release(qv.point_x);
    release(qv.point_y);
    release(qv.point_code);
}

// Entry step 14: what the background of every redraw starts from.
void background_prepare() {
    const BackdropSettings &b = backdrop_settings;
    release(qv.background);
    // A single colour needs no block, only background_colour. A mosaic image and the computed
    // background each fill a picture-sized block; an image without mosaic leaves the block
    // released.
    if (b.single_colour && !b.image) {
        qv.background_colour = pack(b.colour_a);
    } else if (b.image && b.mosaic) {
        qv.background = alloc_optional<std::uint32_t>((std::size_t)qv.pixel_count);
        backdrop_line(qv.background, qv.width, qv.height);
    } else if (!b.image) {
        qv.background = alloc_optional<std::uint32_t>((std::size_t)qv.pixel_count);
        quickview_background_rays(qv.background);
    }
}

// Entry step 16: mip-maps with the rendering flag forced, then the caches of the filled modes.
void caches_build() {
    // Mip-maps that already exist are used as they are and mipmaps_built is not touched, so
    // caches_free releases only those built here.
    if (!texture_mipmaps_built()) {
        ScopedValue rendering(&final_render_active, 1);
        texture_build_mipmaps(1);
        qv.mipmaps_built = 1;
        qv.mipmap_builds++;
    }
    quickview_factor_table_alloc();
    quickview_material_info_build();
    quickview_vertex_colours(1);
    quickview_layer_buffers_alloc();
}

void caches_free() {
    if (qv.mipmaps_built) {
        texture_free_mipmaps();
        qv.mipmaps_built = 0;
    }
    quickview_face_uv_free();
    quickview_layer_buffers_free();
    quickview_colour_tables_free();
    quickview_material_info_free();
}

} // namespace

void quickview_size_store(int width, int height) {
    qv.width = std::max(width, 1);
    qv.height = std::max(height, 1);
    qv.pixel_count = qv.width * qv.height;
    qv.last_column = qv.width - 1;
    qv.last_line = qv.height - 1;
}

void quickview_sizes_from_preview() { quickview_size_store(preview_width, preview_height); }

void quickview_byte_table_build() {
    if (qv.byte_product)
        return;
    qv.byte_product = static_cast<std::uint8_t *>(mem_alloc(65536));
    if (!qv.byte_product)
        return;
    // The division truncates: 200 x 128 = 25600 gives 100. A factor of 255 leaves the other one
    // unchanged, so the largest entry is 255 and fits the byte.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            qv.byte_product[a * 256 + b] = (std::uint8_t)(a * b / 255);
}

void quickview_byte_table_free() { release(qv.byte_product); }

int quickview_prepare_textures() {
    quickview_byte_table_build();
    if (texture_mipmaps_built())
        return 0;
    // qv.mipmaps_built is left alone, so quickview_leave will not free these mip-maps; the result
    // 1 passes that duty to the caller.
    ScopedValue forced(&final_render_active, 1);
    texture_build_mipmaps(0);
    return 1;
}

void quickview_line_table_build() {
    // The old table goes before the frame is tested, so that without a frame no pointers into a
    // freed block remain.
    release(qv.lines);
    if (!qv.frame)
        return;
    qv.lines = static_cast<std::uint32_t **>(mem_alloc(sizeof(std::uint32_t *) * (std::size_t)qv.height));
    if (!qv.lines)
        return;
    for (int i = 0; i < qv.height; ++i)
        qv.lines[i] = qv.frame + (std::size_t)i * qv.width;
}

void quickview_line_table_free() { release(qv.lines); }

// The constant turns degrees into half the angle in radians: a fov of 90 becomes 0.785 and the
// tangent 1.
void quickview_tan_half_fov() {
    if (const CameraRecord *r = camera_current_record())
        qv.tan_half_fov = std::tan(r->fov * deg_to_half_rad);
}

void quickview_install_handlers() {
    Control *c = preview_pixel_control;
    if (!c)
        return;
    ctl_on_press(c, callback_plain(quickview_on_press));
    ctl_on_change(c, callback_plain(quickview_on_drag));
    ctl_on_action(c, callback_plain(quickview_on_release));
}

void quickview_background_rays(std::uint32_t *block) {
    if (!block)
        return;
    FogRecord *fog = fog_params();
    int fog_was = fog ? fog->enabled : 0;
    if (fog)
        fog->enabled = 0;
    bool parallel = camera.view_type == view_parallel;
    std::uint32_t *out = block;
    // The block starts with the top line while camera rows count from the bottom, so the rows run
    // downwards and out simply advances. With 480 lines the first word belongs to row 479.
    for (int row = qv.last_line; row >= 0; --row) {
        for (int x = 0; x <= qv.last_column; ++x) {
            ShadeContext c{};
            c.pixel_x = x;
            c.pixel_y = row;
            if (parallel)
                camera_backdrop_ray(x, row, c.direction);
            else
                camera_primary_ray(x, row, c.direction);
            backdrop_pixel_colour(&c);
            *out++ = pack(c.colour);
        }
    }
    if (fog)
        fog->enabled = fog_was;
}

void quickview_enter(int width, int height) {
    if (quickview_active)
        return;
    // quickview_leave does not free this table, so a later entry normally finds it ready.
    quickview_byte_table_build();
    quickview_active = 1;
    quickview_resize(width, height);
    if (backdrop_settings.image && backdrop_picture.width > 0)
        backdrop_fit_to_output();
    preview_clamp_position(qv.width, qv.height);
    preview_window_open(qv.width, qv.height, 0);
    for (int command : zoom_commands)
        menu_enable(command, 0);
    ui_set_wait_cursor(1);
    quickview_step = quickview_step_base = step_fraction * scene_largest_extent();
    // Opening the window replaced the pixel control, so the handlers are attached after it; any
    // set earlier would have gone with the old control.
    preview_clear_handlers();
    quickview_install_handlers();
    // Without a frame the points, the background and the caches are not prepared, and this early
    // return has to restore the cursor itself.
    if (!frame_alloc()) {
        ui_set_wait_cursor(0);
        return;
    }
    qv.vertex_count = scene_vertex_total();
    // Room for one point per vertex or eight per material, whichever is more: 500 vertices and 100
    // materials give 800.
    qv.point_capacity = std::max(qv.vertex_count, 8 * materials_count());
    if (!quickview_keep_caches)
        quickview_colour_tables_alloc();
    points_alloc();
    background_prepare();
    quickview_tan_half_fov();
    ui_set_wait_cursor(0);
    if (!quickview_keep_caches)
        caches_build();
    backdrop_prepare_render();
}

void quickview_prepare_mode(int mode) {
    if (mode == 0 || mode == 1 || !qv.frame)
        return;
    // The flag is set before the allocation, so a shortage is not tried again on each call. The
    // depth pointer then stays null for the rest of the activation and quickview_raster_bind
    // refuses to draw faces.
    if (!qv.depth_prepared) {
        qv.depth_prepared = 1;
        ui_set_wait_cursor(1);
        qv.depth = alloc_optional<float>((std::size_t)qv.pixel_count);
        ui_set_wait_cursor(0);
    }
    if (!insertion_is_solving())
        quickview_vertex_colours(0);
}

void quickview_leave() {
    backdrop_panorama_prepare();
    release(qv.depth);
    release(qv.frame);
    release(qv.scratch);
    quickview_line_table_free();
    quickview_overlay_snapshot_free();
    // mipmaps_built survives a leave that keeps the caches, so the leave that finally drops them
    // still frees the mip-maps.
    if (!quickview_keep_caches)
        caches_free();
    points_free();
    qv.point_capacity = 0;
    release(qv.background);
    quickview_active = 0;
    qv.depth_prepared = 0;
    // The window is made anew with a bare pixel control, so the default handlers go on after it.
    preview_clamp_position(preview_width, preview_height);
    preview_window_open(preview_width, preview_height, 0);
    preview_default_handlers();
    backdrop_free_buffers();
}

std::uint32_t *quickview_line(int i) {
    // Index 0 is the bottom line but the table starts at the top: with last_line 479, i = 0 reads
    // lines[479].
    if (!qv.frame || !qv.lines || i < 0 || i > qv.last_line)
        return nullptr;
    return qv.lines[qv.last_line - i];
}

int quickview_has_frame() { return qv.frame != nullptr; }

void quickview_size_get(int *width, int *height) {
    *width = qv.width;
    *height = qv.height;
}

// Faces, vertices and materials added while the view is open: the points and the material info
// are made again for the scene's counts, so that the new geometry shows.
static void tables_follow_scene() {
    int vertices = scene_vertex_total(), materials = materials_count();
    // A changed vertex count remakes the arrays, but the material count matters only once it
    // outgrows them: with room for 800 points, 100 materials fit and 101 need 808.
    if (qv.point_code && (vertices != qv.vertex_count || 8 * materials > qv.point_capacity)) {
        points_free();
        qv.vertex_count = vertices;
        qv.point_capacity = std::max(vertices, 8 * materials);
        points_alloc();
    }
    QuickViewTables &t = quickview_tables();
    if (t.info && t.info_count != materials) {
        // The texture-coordinate blocks depend on the layer counts in the material info, so they
        // are dropped with it; the layer buffers follow once the new info is in place.
        quickview_face_uv_free();
        quickview_material_info_free();
        quickview_material_info_build();
        quickview_layer_buffers_alloc();
    }
}

void quickview_refresh_if_active() {
    if (!quickview_active)
        return;
    quickview_line_table_build();
    if (qv.frame)
        tables_follow_scene();
    // Runs last, so that the colours are worked out for the tables just remade.
    quickview_vertex_colours(1);
}

void quickview_free_cache() {
    quickview_face_uv_free();
    quickview_overlay_snapshot_free();
}
