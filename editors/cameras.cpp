// The cameras (see cameras.h). State: the plan view's open flag; the table lives in
// camera_table.cpp.
#include "editors/cameras.h"

#include <cmath>

#include "app/tools_panels.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "preview/zoom.h"
#include "render/render_still.h"
#include "scene/scene_document.h"

constexpr int panel_camera_palette = 35;

static int plan_open;

void camera_table_reset() {
    camera_table.count = 0;
    camera_table.current_index = -1;
    camera_table.current = nullptr;
    if (current_camera >= camera_table.records && current_camera < camera_table.records + camera_table_size)
        current_camera = nullptr;
}

// The palette opens only on a scene with faces, as the panel dispatch expects of it. The
// progressive preview stops and the quick view takes over the preview window.
void camera_palette_open() {
    if (!scene_has_faces())
        return;
    if (current_panel_id != panel_camera_palette) {
        preview_suspended = 1;
        current_panel_id = panel_camera_palette;
    }
    preview_display_held = 1;
    quickview_enter(still_settings.width, still_settings.height);
    preview_set_key_callback(key_hook_escape_tool);
    quickview_prepare_mode(QuickViewMode);
    quickview_redraw();
}

// The preview gets its window, keys and refinement back; a switch to another quick-view panel
// (quickview_keep_caches) leaves the restart to the panel that follows.
void camera_palette_close() {
    quickview_leave();
    preview_display_held = 0;
    preview_suspended = 0;
    current_panel_id = 0;
    camera_apply_to_view(camera_current_record());
    preview_set_key_callback(nullptr);
    zoom_reset();
    if (!quickview_keep_caches)
        preview_restart(0);
}
void camera_undo() {}
void camera_begin_edit(int) {}

int camera_plan_is_open() { return plan_open; }
void camera_plan_open() { plan_open = 1; }
void camera_plan_close() { plan_open = 0; }

int camera_count() { return camera_table.count; }
