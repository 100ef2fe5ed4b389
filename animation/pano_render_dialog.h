// The panorama render dialog (interface window 31, panel 50): edits a working copy of the
// panorama render settings (name, type with the QuickTime VR codec, viewer window size with
// presets and a kept ratio, picture resolution, antialiasing, ray tracing and transparency with
// their depths, shadows, alpha, every marked group, folder), with one level of undo that toggles,
// and applies it, renders now through the panorama driver, or queues the render. Opened over the
// panorama editor (panel 37) it closes back to it. Values read from a document are brought into
// the dialog's ranges at opening. State (pano_render_dialog.cpp): one struct with the copies,
// shown values and flags, and the controls. Called by the panel table, the start-up list, tests.
#pragma once

#include "animation/pano_table.h"

struct PanoDialogState {
    PanoRenderSettings work;
    PanoRenderSettings undo_copy;
    int open;
    int can_render;
    int from_editor;
    double editor_aspect; // the editor window's width / height at opening
    double aspect;        // kept width / height
    int keep_ratio;
    int level_shown, reflection_shown, refraction_shown;
    int size_count, type_count, resolution_count;
    unsigned char type_enabled[16];
};
extern PanoDialogState pano_dlg;

void pano_dlg_alloc();
void pano_dlg_open(int can_render);
void pano_dlg_close();
// The panel's undo: exchanges the working copy with the undo copy and shows the values again.
void pano_dlg_refresh();

void pano_dlg_apply(); // OK
void pano_dlg_render();
void pano_dlg_render_later();
void pano_dlg_cancel();
void pano_dlg_type_choose(int index);
void pano_dlg_size_preset(int index);
void pano_dlg_resolution_choose(int index);
void pano_dlg_settle(PanoRenderSettings *settings);
