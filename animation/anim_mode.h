// The animation mode: the editor of camera-path animations, inspector panel 36. Entering makes a
// temporary camera the view camera, shows the quick view at the animation frame size, opens the
// panel window (52) and, when it was open last time, the plan view; leaving puts the view back.
// Also the editor's one level of undo (a snapshot of the whole animation table that toggles
// with the present state), the keys of the preview and of the plan view, the create-from-view
// popup and the key update after the quick view turned the camera. Animations the editor cannot
// evaluate are kept and saved but left out of the editor.
// State (anim_mode.cpp): the editor state in one struct (current index, frame total,
// camera-follows-key, last edited control, undo snapshot, plan-view-was-open, the temporary
// camera, mode on). Callers: the panel table of the shell (open, close, undo, snapshot), the
// quick view, the animation plan view, list, panel and path edits, the render dialog.
#pragma once

#include <cstddef>
#include <cstdint>

struct CameraRecord;
struct WindowRecord;
struct Animation;

// ---- Editor state ----------------------------------------------------------------------------------

extern int anim_current_index;       // -1 forces the next selection to refresh
extern int anim_total;               // frames of the marked animations, anim_total_frames
extern int anim_camera_follows_key;  // the cursor sits on the selected camera key
extern const void *anim_last_edited; // consecutive edits of one control share one snapshot
extern int anim_plan_was_open;       // kept from one use of the mode to the next; starts set

int anim_mode_on(); // from anim_mode_enter to anim_mode_leave
// The mode's own view camera record ("Vue temporaire Animation", cut to its field).
CameraRecord *anim_temp_view_camera();

// ---- Entering and leaving (the shell's panel opener and closer for id 36) -------------------------

void anim_mode_enter();
void anim_mode_leave();

// ---- Undo --------------------------------------------------------------------------------------------

// One contiguous block: int32 count, then per animation its record, its path header (count -1
// when it has none) with count + 2 points, and its keys. Null (three beeps) for a count outside
// 0..255 or a negative point or key count; size receives the bytes.
unsigned char *anim_table_snapshot(std::size_t *size);
// Frees the table and rebuilds it from a block. A count outside 0..255 or a block shorter than
// it says: count 0, three beeps, false.
bool anim_table_restore(const unsigned char *block, std::size_t size);
void anim_undo_save();      // marks the document modified, then takes the snapshot
void anim_backup_current(); // the shell's snapshot after a tool selection: the same, unmarked
void anim_undo();           // swaps the snapshot with the present state (a second undo redoes)
int anim_undo_available();

// ---- Showing -----------------------------------------------------------------------------------------

void anim_show_current();        // the camera at the cursor, or the frame index
double anim_current_duration();  // extra frames / frame rate + duration, seconds
// True when the editor can use the record (the evaluation's own check); others are left out.
bool anim_editor_usable(int index);
int anim_editor_left_out(); // the animations left out at the last entry

// ---- Start-up, keys and the popup --------------------------------------------------------------------

int anim_popup_list_count(); // texts of block 16, counted at start
int anim_popup_count();
int anim_preview_key(WindowRecord *window, int key);
int anim_plan_key(WindowRecord *window, int key);
// The create-from-view popup of panel item 100: entry 0 camera, 1 panorama node, 2 object
// view, 3 parallel view. anim_popup_choose runs an entry without the list.
void anim_popup_create_from_view();
void anim_popup_choose(int entry);

// After the quick view moved the view camera: the current key follows it.
void anim_key_from_camera();
