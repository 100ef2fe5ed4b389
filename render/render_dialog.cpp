// The still render (see render_dialog.h). State: the flags, the settings, the camera, the copy of
// the running render's options and the record of the renders.
#include "render/render_dialog.h"

#include "app/tools_panels.h"

constexpr int panel_still_render = 20;

RenderCamera render_camera;
int dialog_update_guard;
int render_option_copy;
RenderStillRecord render_still_record;

void render_still() {
    render_still_record.runs++;
    render_still_record.settings = still_render_settings;
    render_still_record.camera = render_camera;
}

void render_dialog_open(int) { current_panel_id = panel_still_render; }
void render_dialog_close() {}
void render_dialog_refresh() {}
