// Panoramas (see panorama.h). State: the panorama's render record and the render flag.
#include "animation/panorama.h"

#include "animation/pano_table.h"
#include "app/tools_panels.h"
#include "scene/scene_document.h"

constexpr int panel_panorama = 37;

CameraModeRender pano_render_mode = {nullptr, "", 0, 0, 0, 0};

void pano_panel_open() {
    if (scene_has_faces())
        current_panel_id = panel_panorama;
}
void pano_panel_close() {}
void pano_panel_undo() {}
void pano_snapshot() {}

int pano_render_active = 0;

void pano_image_size(int *first, int *second) {
    static const int sizes[3][2] = {{384, 1248}, {768, 2496}, {1536, 4992}};
    int r = pano_render_settings.resolution;
    if (r < 0 || r > 2)
        r = 0;
    *first = sizes[r][0];
    *second = sizes[r][1];
}

double pano_vertical_fov() { return 87; }

int pano_edit_mode_value = 0;
double pano_edit_fov_value[2] = {0, 0};
int pano_region_pixels[8] = {};
int pano_edit_mode() { return pano_edit_mode_value; }
void pano_edit_fov_get(double *fov_fraction, double *vertical_offset) {
    *fov_fraction = pano_edit_fov_value[0];
    *vertical_offset = pano_edit_fov_value[1];
}
void pano_region_to_pixels(int *corners) {
    for (int k = 0; k < 8; ++k)
        corners[k] = pano_region_pixels[k];
}

double pano_editor_window_aspect() {
    const PanoRenderSettings &s = pano_render_settings;
    return s.height > 0 ? (double)s.width / s.height : 1.0;
}
PanoQuickViewCalls pano_quickview_calls = {};
void pano_edit_fov_set(double fov_fraction, double vertical_offset) {
    pano_edit_fov_value[0] = fov_fraction;
    pano_edit_fov_value[1] = vertical_offset;
    ++pano_quickview_calls.fov_sets;
}
void pano_region_from_pixels(const int *corners) {
    for (int k = 0; k < 8; ++k)
        pano_region_pixels[k] = corners[k];
    ++pano_quickview_calls.region_sets;
}
void pano_update_temp_view() { ++pano_quickview_calls.temp_view_updates; }
void pano_highlight_camera() { ++pano_quickview_calls.highlights; }
void pano_highlight_camera_clear() { ++pano_quickview_calls.highlight_clears; }
