// The panorama editor panel (panel 37, interface window 33): the node list with its marks, New,
// rename and Delete, the position fields, the Create pop-up, the one-snapshot undo, the view
// through the current node with its temporary camera record, and what the quick view reads and
// hands back while the panel is current. State (pano_editor.cpp): the snapshot, the temporary
// camera record, the kept entry direction, the link-being-made flag, the node made by the last
// New, the controls and the create list's count. The tables and the current node and mode are
// pano_table's. Called by the tool and panel dispatch, the quick view, the plan view
// (pano_plan.h) and the render dialog.
#pragma once

#include "animation/panorama.h"

struct CameraRecord;
struct WindowRecord;

constexpr int pano_editor_window = 33;

// ---- the panel ----
int pano_panel_is_open();
// The panel's temporary camera record (the current camera record while the panel is open).
CameraRecord *pano_temp_view_camera();

// ---- nodes ----
// Makes node i current (nothing when it is already); see the selection rule.
void pano_select_node(int i);
// New (item 80); with control the rename opens at once.
void pano_node_new(int control);
// The rename dialog on node i (double click in list 10).
void pano_node_rename(int i);
// Stores a rename answer: accepted text cut to 23 bytes on a character boundary; a cancel of the
// node made by the last New names it by default.
void pano_rename_end(int i, int accepted, const char *text);
// Delete (item 81).
void pano_node_delete();
// A click in list 12 on node i.
void pano_mark_toggle(int i);
// Field 201 + axis with text: 1 when it was a valid length. With snapshot the undo snapshot is
// taken first (a field's edit takes it once, at its first keystroke).
int pano_position_set(int axis, const char *text, int snapshot = 1);
// Create pop-up entry 0 camera, 1 object view, 2 parallel view.
void pano_create_from_view(int entry);
// The number of groups (entry nodes).
int pano_group_total();
// Label 13 with message 357 and the number of groups.
void pano_groups_show();

// The position fields from the current node.
void pano_fields_refresh();
// When billboards turn toward the camera, they turn toward the current node.
void pano_tell_billboards();
// Check box 500 set to on without its action.
void pano_plan_box_show(int on);

// ---- the view ----
// The temporary camera record from the current element, then the quick view refreshed.
void pano_view_from_node();
// Item 62's value for zoom z and offset o of the current node (its fov f).
int pano_fov_value(double f, double z, double o);
void pano_edit_fov_show(double zoom, double offset);
// Puts back the kept starting direction of an entry node selected in mode 1, then forgets it.
void pano_direction_restore();
// Saves the current entry node's starting direction (mode 1).
void pano_direction_keep();

// ---- the link being made (the plan view's) ----
int pano_link_pending();
void pano_link_pending_set(int on);

// ---- keys ----
int pano_preview_key(WindowRecord *window, int key);
int pano_panel_key(WindowRecord *window, int key);
int pano_plan_key(WindowRecord *window, int key);
// The 2-second redraw timer's slot, -1 none (a test reads it).
int pano_redraw_timer_slot();
