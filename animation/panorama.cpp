// Panoramas (see panorama.h). State: the panorama's render record.
#include "animation/panorama.h"

#include "app/tools_panels.h"
#include "scene/scene_document.h"

constexpr int panel_panorama = 37;
constexpr int panel_panorama_render = 50;

CameraModeRender pano_render_mode = {nullptr, "", 0, 0, 0, 0};

void pano_panel_open() {
    if (scene_has_faces())
        current_panel_id = panel_panorama;
}
void pano_panel_close() {}
void pano_panel_undo() {}
void pano_snapshot() {}
void pano_dlg_open(int) { current_panel_id = panel_panorama_render; }
void pano_dlg_close() {}
void pano_dlg_refresh() {}
