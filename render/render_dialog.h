// The still render: its dialog (panel 20), the still-render settings and the global camera it
// renders through, the running and abort flags, and the render itself. Least real so far: the
// dialog has no window (opening only makes panel 20 current); a render only counts its runs and
// the settings and camera it saw; the flags start at 0 and tests may set them. State
// (render_dialog.cpp): the flags, the settings, the camera and the counts. Called by the command
// dispatcher (tools 80, commands 60, 61, 156, 999) and the panel dispatch.
#pragma once

#include "render/render_output.h"
#include "render/render_still.h"

// The dialog's name for the still-render settings.
inline StillRenderSettings &still_render_settings = still_settings;

// Set to 1 by the render, animation and panorama dialogs while they refresh their controls; the
// toggles call no client while it is set.
extern int dialog_update_guard;

struct RenderCamera {
    double eye[3], target[3], up[3];
    double roll; // radians
    double fov;  // degrees
};
extern RenderCamera render_camera;

// The still-render-running flag (render_still_running) and the abort flag live with the driver
// and the render output.
extern int render_option_copy; // the running render keeps its own copy of the shading options
// Sets shading option 0 (ray tracing) or 1 (transparency) of the running render's copy
// (render_shading_switch_set).
inline void render_shadow_option_set(int option, int value) { render_shading_switch_set(option, value); }

// The dialog's render command: records what it saw. The dialog itself wires it to the driver's
// render_still (batch, callback, views, start view).
void render_still();
struct RenderStillRecord {
    long runs;
    StillRenderSettings settings; // as the last render saw them
    RenderCamera camera;
};
extern RenderStillRecord render_still_record;

void render_dialog_open(int mode);
void render_dialog_close();
void render_dialog_refresh();
