// The quick view: a software picture of the scene that replaces the progressive preview while a
// panel that moves the camera is open (the camera palette and the other camera panels). This
// module owns its life: entering at a requested size, making a display mode ready, leaving, the
// size rules shared with the preferences, the frame, scratch, depth and point buffers, the
// background picture behind the scene and the byte-product table. Drawing is quickview_redraw.h,
// the wire modes quickview_wire.h and the per-material, per-vertex and per-face caches
// quickview_tables.h. State (quickview.cpp): one QuickViewData. Called by the camera panels, the
// preview window's draw callback, the preferences, the still renderer, the background code, the
// movie-frame builder and the application start, memory release and shutdown.
#pragma once

#include <cstdint>

// 1 from a successful start of quickview_enter until quickview_leave.
extern int quickview_active;
// The flag the zoom commands' enable rule reads: the active flag itself, so the two never differ.
inline int &quickview_shown = quickview_active;
// 0 material boxes, 1 scene edges, 2 smooth faces, 3 textured faces, 4 the background only.
extern int QuickViewMode;
// Raised around a switch from one quick-view panel to another: the leave and the next entry keep
// the per-material, per-vertex and per-face caches and the mip-maps.
extern int quickview_keep_caches;
// The navigation step and its base: 2% of the scene box's largest extent, set on entry.
extern double quickview_step;
extern double quickview_step_base;

// The buffers and sizes of the quick view. Line 0 of the frame is the top line of the picture.
struct QuickViewData {
    int width, height, pixel_count, last_column, last_line;
    std::uint32_t *frame;  // pixel_count words 0x00RRGGBB; null without a frame
    std::uint32_t **lines; // height pointers into the frame
    std::uint32_t *scratch;
    float *depth;       // modes 2 and 3, allocated once per activation
    int depth_prepared; // the first prepare of an activation has run for a depth mode
    int *point_x, *point_y;
    std::uint8_t *point_code;
    int point_capacity; // max(vertex count, 8 x material count) at entry
    int vertex_count;   // the scene's vertex count at entry
    std::uint32_t *background;        // null, or pixel_count words of the background picture
    std::uint32_t background_colour;  // the plain background colour
    double tan_half_fov;
    std::uint8_t *byte_product;  // 65536 bytes, a x b / 255 at [a x 256 + b]
    int mipmaps_built;           // the quick view built the texture mip-maps
    long mipmap_builds;          // mip-map builds by the quick view (tests)
};
QuickViewData &quickview_data();

// Nothing when already active; else the entry steps, ending with the background prepared.
void quickview_enter(int width, int height);
void quickview_leave();
// Modes 0 and 1: nothing; others: the depth buffer on the first call of an activation, then the
// vertex colours (unless the photo-insertion adjustment runs).
void quickview_prepare_mode(int mode);
// The quick-view size := the size fitted into the limits (each side at least 2); stored here by
// quickview_resize (preview_size.h), which also sets the preview size from it.
void quickview_size_store(int width, int height);
// Quick-view size := preview size (module initialisation).
void quickview_sizes_from_preview();
// tan(fov x pi / 360) of the current camera record; the value stays without one.
void quickview_tan_half_fov();
// The gradient background: word k x width + x holds camera row (last line - k). The fog switch is
// cleared for the walk and restored.
void quickview_background_rays(std::uint32_t *block);
// Line i counted from the bottom; null without a frame or for an index outside 0 .. last line.
std::uint32_t *quickview_line(int i);
int quickview_has_frame();
// Shows the frame in the preview window (quickview_redraw.h); counted for tests.
void quickview_blit();
extern long quickview_blits;
// The quick-view width and height.
void quickview_size_get(int *width, int *height);
void quickview_byte_table_build();
void quickview_byte_table_free();
// The textures of a software drawing outside the quick view (the shadow-map build): the byte
// product table when missing, then the mip-maps when none are built, made as a final render makes
// them. 1 when the mip-maps were built here: the caller frees them (texture_free_mipmaps).
int quickview_prepare_textures();
// The quick view's press, drag and release handlers on the preview's pixel control.
void quickview_install_handlers();
void quickview_line_table_build();
void quickview_line_table_free();
// While active: the line table, then the vertex colours (forced). Tables made for other scene
// counts are made again first.
void quickview_refresh_if_active();
// Memory release: frees the texture-coordinate blocks (the next mode-3 redraw rebuilds them) and
// the overlay snapshot.
void quickview_free_cache();

// The pointer handlers (quickview_nav.cpp).
struct Control;
void quickview_on_press(Control *control);
void quickview_on_drag(Control *control);
void quickview_on_release(Control *control);
// The zoom value z + 0.5 (up) or - 0.5 within -7 .. 7; the navigation step follows it:
// base / (1 - z) below 0, else (z + 1) x base.
void quickview_zoom_step(int up);
double quickview_zoom_value();
// The current camera's unit view direction and eye-target distance, for the turns.
void quickview_update_view_axis();
// Turns the current camera by dx and dy offsets (0.05 degrees each), or pans it in the parallel
// views looking down, or orbits it in the object views; with notify the tool's editor hears of
// the move (quickview_nav.h).
void quickview_rotate(int dx, int dy, int notify);
