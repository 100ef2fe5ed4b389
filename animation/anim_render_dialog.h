// The animation render dialog (interface window 32, panel 55): edits a working copy of the
// animation render settings (name, type with the movie codec, size with presets and kept
// proportions, frame rate, antialiasing, ray tracing and transparency with their depths,
// shadows, alpha, folder, every frame or a range), keeps one level of undo that toggles, and
// applies it, renders now through the frame driver, or queues the render. Opened over the
// animation mode (panel 36) it closes back to it. Values read from a document are brought into
// the dialog's ranges at opening; the settings change only when the user applies. State
// (anim_render_dialog.cpp): one struct with the copies, the shown values, the flags and the
// controls. Called by the panel table (open, close, undo), the start-up list (alloc) and tests.
#pragma once

#include "animation/anim_table.h"

// What the dialog shows and keeps, readable by tests.
struct AnimDialogState {
    AnimRenderSettings work;      // the working copy
    AnimRenderSettings undo_copy; // the copy before the last change
    int open;
    int can_render;
    int from_editor;        // opened over the animation mode
    int closing_for_render; // raised around the close of a render
    double editor_aspect;   // the settings' width / height when opened over the mode
    double aspect;          // width / height kept by keep proportions
    int keep_proportions;
    int type_index, size_index;      // shown popup indexes
    int level_shown, reflection_shown, refraction_shown;
    int total; // frames of the marked animations at the working rate
    int size_count, type_count;
    unsigned char type_enabled[16];
};
extern AnimDialogState anim_dlg;

void anim_dlg_alloc();
// Fills the type popup's enable buffer: entries 0 and 1 never; 0, 6 and 7 only with QuickTime.
void anim_dlg_type_enables();
int anim_dlg_open(int can_render);
void anim_dlg_close();
// The panel's undo: exchanges the working and undo copies and shows every control again.
void anim_dlg_refresh();
void anim_dlg_show_all();

// The buttons and controls, also for the keys and the tests.
void anim_dlg_ok();
void anim_dlg_render();
void anim_dlg_render_later();
void anim_dlg_cancel();
void anim_dlg_type_choose(int index); // what the type popup does with a chosen index
void anim_dlg_size_preset(int index);
void anim_dlg_fps_changed();
// The QuickTime codec settings of the working copy through the codec window: sequence mode with
// the rate, image mode without it. 1 when confirmed, else 0.
int anim_dlg_qt_compression(int with_rate);
// The working copy brought into the dialog's ranges (also the name made safe as a file name).
void anim_dlg_settle(AnimRenderSettings *settings);
