// The camera palette: the inspector panel of the camera tool (panel 35, interface window 22). It
// lists the viewpoints of the camera table (camera_table.h), adds, deletes, renames, reorders and
// marks them, edits the current camera's field of view, roll, eye, target and depth of field with
// a one-level undo (command 20), shows the quick view drawn from the current camera, and makes
// animations, object views, parallel views and panorama nodes from it. Its plan view is
// camera_plan.h. State (cameras.cpp): the undo, the camera being named, the list drag, the view
// refresh timer, the remembered plan view and display mode, and the window's controls. Called by
// the panel dispatch (tool 36), the command dispatcher (commands 20, 74, 156), the quick view, the
// photo-insertion dialog, the animation editor and the tools' built-in scenes.
#pragma once

#include "editors/camera_plan.h"
#include "editors/camera_table.h"

struct Control;

// Count 0, no current record; the records stay as they are (the tools' built-in scenes).
void camera_table_reset();
int camera_count(); // the records in the table

void camera_palette_open();
void camera_palette_close();
int camera_palette_is_open();
// Command 20 while panel 35 is current, and the panel's edit-step reset.
void camera_undo();
void camera_begin_edit(int kind);

// Makes camera index current (the list's selection): the undo cleared, bit 0 moved, the
// billboards turned toward it and every field refreshed.
void camera_select(int index);
// After another part moved the current camera: the dial, the direction, the rows, the plan
// handle, the billboards and the depth-of-field group.
void camera_palette_changed();
// Every field from the current camera.
void camera_palette_fill();
// Set: the dial, the eye and target rows and the add and delete buttons disabled.
void camera_palette_set_locked(int locked);
void camera_fov_fields_refresh();
void camera_insertion_button_release();
// The display mode the palette remembered when it opened the photo-insertion dialog, -1 none.
int camera_palette_remembered_mode();
// The photo-insertion dialog closes: an insertion edit in the undo ends (-1), command 20 disabled.
void camera_end_insertion_edit();
// A new animation from the cameras, named by message 385 with the first free number.
void camera_new_animation();
// The popup's rows: 0 an animation, 1 an object view, 2 a parallel view, 3 a panorama node.
void camera_popup_action(int row);
// The quick view redrawn from the current camera with its up vector put upright for the
// drawing; nothing while the palette is closed.
void camera_quickview_refresh();
// The focus-distance field (item 528), null while the palette is closed.
Control *camera_palette_focus_field();
// The control of an item of window 22 (null when it has none), for the tests and the scripts.
Control *camera_palette_control(int item);
// The buttons and the keys, also for the tests.
void camera_add_button();
void camera_delete_button();
int camera_palette_key(int key);
int camera_preview_key(int key);

// The palette's undo, readable by the tests.
struct CameraUndo {
    CameraRecord record;
    int edit_kind;      // -1 none
    int reinsert_index; // -1 none
    int added_index;    // -1 none
    int available;
};
const CameraUndo &camera_undo_state();
int camera_view_timer(); // the refresh timer's slot, -1 none
