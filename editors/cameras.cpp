// The cameras (see cameras.h). State: the plan view's open flag; the table lives in
// camera_table.cpp.
#include "editors/cameras.h"

#include "app/tools_panels.h"
#include "scene/scene_document.h"

constexpr int panel_camera_palette = 35;

static int plan_open;

void camera_table_reset() {
    camera_table.count = 0;
    camera_table.current_index = -1;
    camera_table.current = nullptr;
}

// The palette opens only on a scene with faces, as the panel dispatch expects of it.
void camera_palette_open() {
    if (scene_has_faces())
        current_panel_id = panel_camera_palette;
}
void camera_palette_close() {}
void camera_undo() {}
void camera_begin_edit(int) {}

int camera_plan_is_open() { return plan_open; }
void camera_plan_open() { plan_open = 1; }
void camera_plan_close() { plan_open = 0; }

int camera_count() { return camera_table.count; }
