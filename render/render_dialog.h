// The still-render dialog (panel 20, interface window 12): edits a working copy of the
// still-render settings (name, folder, type, size with presets and an aspect lock, antialiasing
// level, ray tracing and transparency with their depths, shadows, alpha, render selected views),
// applies it, renders now through the still render driver, queues the render for later or
// cancels; the panel's undo swaps the working copy with the one before the last change. It can
// be opened over the camera palette (panel 35), whose current record it then renders. State
// (render_dialog.cpp): the working and undo copies, the dialog state, its controls and the
// record of the last render. Called by the tool selection (tool 80), the panel dispatch, the
// camera palette and command 156.
#pragma once

#include "render/render_output.h"
#include "render/render_still.h"

// The dialog's name for the still-render settings.
inline StillRenderSettings &still_render_settings = still_settings;

// Set to 1 by the render, animation and panorama dialogs while they refresh their controls; the
// toggles call no client while it is set.
extern int dialog_update_guard;

// The still-render-running flag (render_still_running) and the abort flag live with the driver
// and the render output.
extern int render_option_copy; // the running render keeps its own copy of the shading options
// Sets shading option 0 (ray tracing) or 1 (transparency) of the running render's copy
// (render_shading_switch_set).
inline void render_shadow_option_set(int option, int value) { render_shading_switch_set(option, value); }

// What the last render through render_still_view saw (tests read it).
struct RenderStillRecord {
    long runs;
    StillRenderSettings settings;
    double eye[3], target[3], up[3];
    double roll; // radians
    double fov;  // degrees
};
extern RenderStillRecord render_still_record;
// The driver render_still_view calls: render_still; the commands' tests put a recorder here.
extern void (*render_still_driver)(int batch, void (*callback)(), int views, int start_view);

// The dialog's state, readable by the camera palette and the tests.
struct RenderDialogState {
    int open;
    int enable;            // Render, Cancel and Render later enabled
    int over_palette;      // opened over the camera palette (panel 35)
    double opening_ratio;  // the settings' width / height when opened over the palette
    int preset;            // the preset index last chosen
    double ratio;          // width / height kept by the lock
    int lock;              // the aspect lock
    int level_shown;       // antialiasing level, reflection and refraction depths last shown
    int reflection_shown;
    int refraction_shown;
    int preset_count;      // entries of block 4, the last one "no preset"
    int type_count;        // entries of block 6
    int type_enabled[9];   // the type popup's entries
};
extern RenderDialogState render_dialog;
extern StillRenderSettings render_dialog_work; // what the controls show
extern StillRenderSettings render_dialog_undo_copy;

void render_dialog_init();
void render_dialog_open(int enable);
void render_dialog_close();
// The panel's undo: exchanges the working and undo copies and shows the working copy.
void render_dialog_undo();
inline void render_dialog_refresh() { render_dialog_undo(); }

// The buttons, also for the keys and the tests.
void render_dialog_apply();
void render_dialog_render();
void render_dialog_render_later();
void render_dialog_cancel();

struct CameraRecord;
// Renders through the driver (render_still (0, none, views, -1)), the record (unless null)
// applied to the view camera first, with the view camera's eye, target, up, roll, field of view
// and direction and the current camera record put back afterwards, also when the render ends by
// an exception. Command 156 and the Render button use it.
void render_still_view(int views, CameraRecord *record = nullptr);
