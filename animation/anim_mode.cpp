// The animation mode (see anim_mode.h). State: the editor state in one struct at the top; the
// records' globals (current animation and key, frame index, cursor position) live with the
// table in anim_table.cpp, the cursor state and stop flag in animation.cpp.
#include "animation/anim_mode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "animation/anim_create.h"
#include "animation/anim_edit.h"
#include "animation/anim_list.h"
#include "animation/anim_panel.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "animation/pano_table.h"
#include "app/draw.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/msg.h"
#include "core/strings.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "library/billboard_manager.h"
#include "library/browser.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/zoom.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/rayscene.h"

// Index into anim_table, -1 before the first entry and for a moment in after_swap. On an empty
// table anim_mode_enter leaves it at 0, so test anim_current for null rather than this for being
// negative.
int anim_current_index = -1;
int anim_total = 0;
int anim_camera_follows_key = 0;
const void *anim_last_edited = nullptr;
// Written by anim_mode_leave just before it closes the plan: 1 if the plan view was open then,
// else 0.
int anim_plan_was_open = 1;

namespace {

constexpr int panel_animation = 36;
constexpr int popup_block = 16;
constexpr int popup_item = 100;
constexpr int camera_name_message = 387;
constexpr int error_camera_table_full = 39;
constexpr int left_out_message = 927; // "%d animations left out: the editor cannot use them."
constexpr double radian = 57.295779515;
constexpr double half_degree = 0.008726646;
constexpr double leave_narrowing = 0.8; // undoes the quick view's widening of 1.25
constexpr const char *temp_camera_name = "Vue temporaire Animation";

// The undo snapshot: the table block and what goes back with it.
struct UndoSnapshot {
    // Owned, from new[]. Null means there is nothing to undo, and anim_undo_available tests just
    // this.
    unsigned char *block;
    std::size_t size;
    // The frame rate as raw bits, so that undo puts back exactly the same value, even an undefined
    // one.
    std::uint32_t fps_bits;
    int frame_index;
    int current_index;
};

// mode is static, so the address of temp_camera, which current_camera holds while editing, stays
// valid for the whole run.
struct ModeState {
    int on;
    // Counted once on entry, before animations are created from cameras; later edits do not update
    // it.
    int left_out;
    int popup_count;
    UndoSnapshot undo;
    CameraRecord temp_camera;
} mode = {0, 0, 0, {nullptr, 0, 0, 0, -1}, {}};

void beep3() {
    for (int i = 0; i < 3; ++i)
        ui_beep();
}

// Also resets the fields, so a second call finds a null block and does no harm. A block that has
// been handed to another owner must not come through here.
void undo_free(UndoSnapshot *u) {
    delete[] u->block;
    *u = UndoSnapshot{nullptr, 0, 0, 0, -1};
}

std::uint32_t fps_bits() {
    std::uint32_t bits;
    std::memcpy(&bits, &anim_render_settings.fps, sizeof bits);
    return bits;
}

void set_fps_bits(std::uint32_t bits) { std::memcpy(&anim_render_settings.fps, &bits, sizeof bits); }

// ---- The snapshot block ----------------------------------------------------------------------------

struct Writer {
    // Writer has no destructor: whoever declares it must delete[] data or pass it on, on failure
    // too.
    unsigned char *data = nullptr;
    std::size_t size = 0, capacity = 0;
    bool failed = false;
    // For a fresh Writer, since it overwrites data without freeing it. A failed allocation is not
    // an error yet: capacity stays 0 and the first put tries again with a smaller block.
    void reserve(std::size_t n) {
        data = new (std::nothrow) unsigned char[n];
        capacity = data ? n : 0;
    }
    // A failure sticks: later puts do nothing, so a caller can write several pieces and test
    // failed once at the end.
    void put(const void *bytes, std::size_t n) {
        if (failed)
            return;
        if (size + n > capacity) {
            // At least doubles, and leaves 4096 spare bytes after this piece. With nothing
            // reserved, a first put of 4 bytes allocates max(0, 4 + 4096) = 4100.
            std::size_t grown = std::max(capacity * 2, size + n + 4096);
            auto *next = new (std::nothrow) unsigned char[grown];
            if (!next) {
                // The old data stays allocated and is still the caller's to delete.
                failed = true;
                return;
            }
            if (data)
                std::memcpy(next, data, size);
            delete[] data;
            data = next;
            capacity = grown;
        }
        std::memcpy(data + size, bytes, n);
        size += n;
    }
};

// The block's size for the present table, so that it is allocated once.
std::size_t snapshot_size() {
    // Must add up the same pieces that write_animation puts. A wrong sum does not corrupt the
    // block, because put grows it, but costs a second allocation and a copy.
    std::size_t n = sizeof(std::int32_t);
    for (int i = 0; i < anim_count; ++i) {
        const Animation &a = anim_table[i];
        n += sizeof(Animation) + sizeof(AnimationPath);
        // A path stores two points more than its count: count 3 gives 5 points of 24 bytes, 120 in
        // total.
        if (a.path && a.path->count >= 0)
            n += sizeof(double[3]) * ((std::size_t)a.path->count + 2);
        if (a.keys && a.key_count > 0)
            n += sizeof(AnimationKey) * (std::size_t)a.key_count;
    }
    return n;
}

// Keeps at <= size, so the unsigned size - at cannot wrap round to a huge number.
struct Reader {
    const unsigned char *data;
    std::size_t size, at;
    // Takes n bytes or nothing: on false neither out nor the position has changed.
    bool take(void *out, std::size_t n) {
        if (n > size - at)
            return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
};

// A record kept without a path writes a header of count -1 and no points.
bool write_animation(Writer &w, const Animation &a) {
    // Copied byte for byte (padding included), so that a block says the same for the same table.
    AnimationPath header;
    std::memset(&header, 0, sizeof header);
    header.count = -1;
    if (a.path)
        std::memcpy(&header, a.path, sizeof header);
    Animation record;
    std::memcpy(&record, &a, sizeof record);
    // Changed in the copy, not in the table: without a key array the block must not announce keys,
    // or the reader would take the next record's bytes for them.
    if (!a.keys)
        record.key_count = 0;
    // Tested before the first put, so a rejected record adds no bytes. The caller still has to
    // drop the whole block.
    if ((a.path && (a.path->count < 0 || !a.path->points)) || record.key_count < 0)
        return false;
    // Order is record, path header, points, keys; read_animation relies on it. The record's
    // pointers are written as they are and mean nothing on reading.
    w.put(&record, sizeof record);
    w.put(&header, sizeof header);
    if (a.path)
        w.put(a.path->points, sizeof(double[3]) * ((std::size_t)a.path->count + 2));
    if (record.key_count > 0)
        w.put(a.keys, sizeof(AnimationKey) * (std::size_t)record.key_count);
    return !w.failed;
}

// Rebuilds one record with its own new path and key arrays. out is written on success alone; on
// failure what was allocated here has been freed.
bool read_animation(Reader &r, Animation *out) {
    Animation record;
    AnimationPath header;
    if (!r.take(&record, sizeof record) || !r.take(&header, sizeof header))
        return false;
    // The stored pointers name arrays of the time of the snapshot, which may be gone since. They
    // are cleared before a failure path could use or free them.
    record.path = nullptr;
    record.keys = nullptr;
    // A count of -1 is the mark for no path; 0 is a real path, which still has its two extra
    // points.
    if (header.count < -1 || record.key_count < 0)
        return false;
    if (header.count >= 0) {
        std::size_t bytes = sizeof(double[3]) * ((std::size_t)header.count + 2);
        // Checked against the bytes left before allocating, so a bad count cannot ask for a huge
        // array and the take below cannot fail.
        if (bytes > r.size - r.at)
            return false;
        // The points are copied in whole, so they are not cleared first.
        record.path = new AnimationPath{header.count, new double[(std::size_t)header.count + 2][3], header.closed};
        r.take(record.path->points, bytes);
    }
    if (record.key_count > 0) {
        std::size_t bytes = sizeof(AnimationKey) * (std::size_t)record.key_count;
        if (bytes > r.size - r.at) {
            // The path was allocated above and nothing else refers to it yet.
            anim_path_free(&record.path);
            return false;
        }
        record.keys = new AnimationKey[(std::size_t)record.key_count];
        r.take(record.keys, bytes);
    }
    *out = record;
    return true;
}

// ---- Entering ----------------------------------------------------------------------------------------

void prepare_temp_camera() {
    CameraRecord &t = mode.temp_camera;
    // Copying is skipped when the temporary camera is already current. With no current camera it
    // keeps what it held, zeros at first.
    if (current_camera && current_camera != &t)
        t = *current_camera;
    str_copy_bounded(t.name, temp_camera_name, sizeof t.name);
    t.flags &= ~1u;
    t.up[0] = 0, t.up[1] = 1, t.up[2] = 0;
    current_camera = &t;
}

// Counts the records that anim_editor_usable refuses; they stay in the table, so indices are not
// shifted.
int count_left_out() {
    int n = 0;
    for (int i = 0; i < anim_count; ++i)
        n += !anim_editor_usable(i);
    return n;
}

// The first usable animation with the given flag bit, or with no condition on flags when bit is 0;
// -1 if there is none.
int first_usable(unsigned bit) {
    for (int i = 0; i < anim_count; ++i)
        if (anim_editor_usable(i) && (!bit || (anim_table[i].flags & bit)))
            return i;
    return -1;
}

void report_left_out() {
    if (mode.left_out <= 0)
        return;
    status_show_text(msg_format(left_out_message, mode.left_out), 0);
}

// The render dialog comes back through the animation tool while the mode is on.
void reenter() {
    // The mode is already set up, so selection, undo snapshot and temporary camera are left alone;
    // just the panel side is brought back.
    anim_arc_tables_alloc();
    if (anim_running)
        anim_stop_request = 1;
    current_panel_id = panel_animation;
    menu_update_panel_commands(1);
    anim_panel_refresh();
}

// ---- Undo's swap -------------------------------------------------------------------------------------

void remove_all_handles() {
    for (int i = 0; i < anim_count; ++i)
        anim_plan_remove_handles(&anim_table[i]);
}

void add_all_handles() {
    for (int i = 0; i < anim_count; ++i)
        if (i != anim_current_index)
            anim_plan_add_handles(i, 0);
    anim_plan_add_handles(anim_current_index, 1);
}

void after_swap(int old_count) {
    // The restored index may lie outside the table or name an unusable record. Then the first
    // usable one with flag bit 2 is taken, else the first usable one, else 0.
    if (anim_current_index >= anim_count || !anim_editor_usable(anim_current_index)) {
        int marked = first_usable(2u);
        anim_current_index = marked >= 0 ? marked : std::max(first_usable(0), 0);
    }
    // Index 0 on an empty table gives a null pointer here.
    anim_current = anim_current_index < anim_count ? &anim_table[anim_current_index] : nullptr;
    // The restored record may have fewer keys than the one shown before, so the old key index
    // cannot be kept.
    anim_current_key = 0;
    anim_total = anim_total_frames();
    if (anim_plan_view) {
        add_all_handles();
        // A changed number of animations reopens the plan; with the same number a redraw is
        // enough.
        if (anim_count != old_count) {
            anim_plan_close();
            anim_plan_open();
        } else {
            planview_redraw(anim_plan_view);
        }
    }
    anim_panel_refresh();
    anim_list_build(); // the names, marks and count come from the restored table
    int current = anim_current_index;
    anim_current_index = -1; // the selection runs in full on the restored records
    anim_select(current);
}

// ---- The popup ---------------------------------------------------------------------------------------

// The temporary camera as a camera of its own: direction recomputed, the cursor's field of view
// (without the quick view's widening), up (0, 1, 0), marked, named.
CameraRecord camera_from_temp(const char *name) {
    // Works on a copy, so the temporary camera keeps its name, flags and field of view.
    CameraRecord r = mode.temp_camera;
    camera_update_direction(&r);
    r.fov = anim_cursor_fov;
    r.up[0] = 0, r.up[1] = 1, r.up[2] = 0;
    // Clears bit 0 and sets bit 1, leaving the others: flags 5 become 6.
    r.flags = (r.flags & ~1u) | 2u;
    str_copy_bounded(r.name, name, sizeof r.name);
    return r;
}

// Builds the whole text first and then cuts it to size, so with a long text the number at the end
// is the first thing lost.
void name_with_number(char *out, std::size_t size, const char *text, int number) {
    char full[256];
    std::snprintf(full, sizeof full, "%s %d", text, number);
    str_copy_bounded(out, full, size);
}

// On true the error has already been shown, so callers just return.
bool camera_table_full() {
    if (camera_table.count < camera_table_size)
        return false;
    msg_format_error(error_camera_table_full);
    status_show_pending(1, 1, 0);
    return true;
}

void popup_camera() {
    if (camera_table_full())
        return;
    char name[24];
    // The count before adding serves as the number: with 7 cameras in the table the new one gets
    // 7.
    name_with_number(name, sizeof name, msg_text(camera_name_message), camera_table.count);
    CameraRecord r = camera_from_temp(name);
    camera_add_record(&r);
    scene_set_modified();
}

void popup_pano_node() {
    // Tested like popup_camera, and the number comes from the camera count too, not from a count
    // of nodes.
    if (camera_table_full())
        return;
    char name[24];
    name_with_number(name, sizeof name, msg_text(camera_name_message), camera_table.count);
    CameraRecord r = camera_from_temp(name);
    PanoramaNode node = {};
    pano_node_from_camera(&r, &node);
    pano_node_add(&node);
}

const char *current_name() { return anim_current ? anim_current->name : ""; }

void popup_object_view() {
    char name[24];
    // Named after the animation and its frame: frame 12 of "Walk" gives "Walk 12".
    name_with_number(name, sizeof name, current_name(), anim_frame_index);
    CameraRecord r = camera_from_temp(name);
    r.roll = 0;
    // Replaces the flags outright, where camera_from_temp had kept the other bits.
    r.flags = 2;
    view_objects_add_from(r);
    scene_set_modified();
}

void popup_parallel_view() {
    char name[24];
    name_with_number(name, sizeof name, current_name(), anim_frame_index);
    const CameraRecord &t = mode.temp_camera;
    ParallelView view;
    view.name = name;
    std::copy(t.eye, t.eye + 3, view.eye);
    std::copy(t.target, t.target + 3, view.target);
    view.flags = 2;
    // A parallel view has no opening angle, so the cursor's field of view is turned into a width
    // using the eye and target points.
    view.width = parallel_width_from_fov(t.eye, t.target, anim_cursor_fov);
    parallel_view_insert(parallel_view_count(), view);
    scene_set_modified();
}

// Null unless the current record is usable and the key index lies within it; callers need no
// further test of anim_current.
AnimationKey *current_key() {
    Animation *a = anim_current;
    if (!a || !anim_record_usable(a) || anim_current_key < 0 || anim_current_key >= a->key_count)
        return nullptr;
    return &a->keys[anim_current_key];
}

} // namespace

// ---- State ---------------------------------------------------------------------------------------------

int anim_mode_on() { return mode.on; }
CameraRecord *anim_temp_view_camera() { return &mode.temp_camera; }
// The range is tested before the record is touched, so -1 or an index past the end simply gives
// false.
bool anim_editor_usable(int index) {
    return index >= 0 && index < anim_count && anim_record_usable(&anim_table[index]);
}
int anim_editor_left_out() { return mode.left_out; }
// Also 0 after a snapshot that failed, since take_snapshot drops the previous one first.
int anim_undo_available() { return mode.undo.block != nullptr; }

// ---- Entering and leaving --------------------------------------------------------------------------

void anim_mode_enter() {
    if (mode.on) {
        reenter();
        return;
    }
    browser_freeze();
    anim_arc_tables_alloc();
    // Set early, so code called during the rest of entry already sees the mode as on.
    mode.on = 1;
    prepare_temp_camera();
    anim_plan_marker = -1;
    anim_cursor_state = 0;
    undo_free(&mode.undo);
    anim_plan_selected = -1;
    mode.left_out = count_left_out();
    // With no usable animation, including an empty table, some are made from the cameras. The
    // selection below still allows for none being usable.
    if (anim_count == 0 || mode.left_out == anim_count)
        anim_new_from_cameras(0);
    report_left_out();
    anim_running = 0;
    anim_total = anim_total_frames();
    // Prefers a usable animation with flag bit 1, then the first usable one, then 0.
    int flagged = first_usable(1u);
    anim_current_index = flagged >= 0 ? flagged : std::max(first_usable(0), 0);
    anim_current = anim_current_index < anim_count ? &anim_table[anim_current_index] : nullptr;
    if (anim_current)
        anim_arc_length_build(anim_current);
    anim_current_key = 0;
    if (current_panel_id != panel_animation)
        panel_close();
    preview_editor_view = 1;
    quickview_enter(anim_render_settings.width, anim_render_settings.height);
    quickview_prepare_mode(QuickViewMode);
    anim_plan_buttons_enable(1);
    // An animation panel that is already current is not opened again. If opening fails, entry ends
    // here with the mode on and no selection run.
    if (current_panel_id != panel_animation && !anim_panel_open())
        return;
    menu_update_panel_commands(1); // View > Animation plan follows the panel
    anim_select(anim_current_index);
}

void anim_mode_leave() {
    if (!mode.on)
        return;
    anim_extra_frames_normalise();
    anim_stop = 1;
    // Has to be read before the plan is closed on the next line.
    anim_plan_was_open = anim_plan_view != nullptr;
    anim_plan_close();
    anim_panel_close();
    // The view last shown in the editor becomes the main camera's view: eye, target, roll and,
    // below, field of view.
    CameraRecord &t = mode.temp_camera;
    std::copy(t.eye, t.eye + 3, camera.eye);
    std::copy(t.target, t.target + 3, camera.target);
    camera.roll = t.roll;
    camera.up[0] = 0, camera.up[1] = 1, camera.up[2] = 0;
    camera_update_direction(&t);
    // The factor applies to the tangent of half the angle, not to the angle: 90 degrees gives tan
    // 45 = 1, then 0.8, and 2 * atan(0.8) is about 77.3 degrees.
    double y = std::tan(t.fov * half_degree) * leave_narrowing;
    t.fov = 2 * std::atan(y) * radian;
    camera.field_of_view = t.fov;
    quickview_leave();
    current_panel_id = 0;
    menu_update_panel_commands(1);
    preview_suspended = 0;
    preview_set_key_callback(nullptr);
    zoom_reset();
    if (tes_bb_mgr_any_uniface()) {
        raycast_grid_free();
        rayscene_octree_build();
    }
    if (!view_editor_switching)
        preview_restart(0);
    preview_editor_view = 0;
    browser_thaw();
    anim_plan_marker = -1;
    anim_plan_selected = -1;
    undo_free(&mode.undo);
    // Cleared last, so the calls above still see the mode as on.
    mode.on = 0;
}

// ---- Undo --------------------------------------------------------------------------------------------

unsigned char *anim_table_snapshot(std::size_t *size) {
    if (anim_count < 0 || anim_count > anim_table_size) {
        beep3();
        return nullptr;
    }
    Writer w;
    w.reserve(snapshot_size());
    std::int32_t count = anim_count;
    w.put(&count, sizeof count);
    for (int i = 0; i < anim_count; ++i)
        if (!write_animation(w, anim_table[i])) {
            delete[] w.data;
            beep3();
            return nullptr;
        }
    // Catches a failed write of the count on an empty table, where the loop never runs.
    if (w.failed) {
        delete[] w.data;
        beep3();
        return nullptr;
    }
    if (size)
        *size = w.size;
    return w.data;
}

// Replaces the table with the block's contents. The present table is freed first, so after a
// failure it is empty, not as it was; the block stays the caller's.
bool anim_table_restore(const unsigned char *block, std::size_t size) {
    anim_free_all();
    // A null block gets size 0, so the first take fails and the normal error path follows.
    Reader r = {block, block ? size : 0, 0};
    std::int32_t count = 0;
    if (!r.take(&count, sizeof count) || count < 0 || count > anim_table_size) {
        beep3();
        return false;
    }
    for (int i = 0; i < count; ++i) {
        Animation a;
        if (!read_animation(r, &a)) {
            // Drops the records already appended, so that no half-restored table remains.
            anim_free_all();
            beep3();
            return false;
        }
        anim_table_append(a);
    }
    return true;
}

namespace {
void take_snapshot() {
    // There is one level of undo: the previous snapshot goes before the new one is made, and if
    // that fails undo is unavailable.
    undo_free(&mode.undo);
    mode.undo.fps_bits = fps_bits();
    mode.undo.frame_index = anim_frame_index;
    mode.undo.current_index = anim_current_index;
    mode.undo.block = anim_table_snapshot(&mode.undo.size);
}
} // namespace

// Call before changing the table, since the snapshot holds the state at the moment of the call.
void anim_undo_save() {
    scene_set_modified();
    take_snapshot();
}

// Same snapshot slot as anim_undo_save, so it replaces that one, but the scene is not marked as
// modified.
void anim_backup_current() { take_snapshot(); }

// Swaps the present state with the saved one, so a second call brings back what the first undid.
void anim_undo() {
    if (!mode.undo.block)
        return;
    int old_count = anim_count;
    remove_all_handles();
    UndoSnapshot present = {nullptr, 0, fps_bits(), anim_frame_index, anim_current_index};
    // Must precede the restore, which frees the table. If it fails, the undo still goes ahead but
    // cannot itself be undone.
    present.block = anim_table_snapshot(&present.size);
    UndoSnapshot old = mode.undo;
    set_fps_bits(old.fps_bits);
    anim_frame_index = old.frame_index;
    anim_current_index = old.current_index;
    anim_table_restore(old.block, old.size);
    delete[] old.block;
    // Ownership of the new block passes to mode.undo; the old pointer, freed just above, is
    // overwritten here.
    mode.undo = present;
    after_swap(old_count);
}

// ---- Showing ---------------------------------------------------------------------------------------

void anim_show_current() {
    if (anim_running)
        return;
    // With the cursor in use the view is set from its position; otherwise a run with a count of 1
    // draws the frame.
    if (anim_cursor_state != 0) {
        anim_cursor_state = 2;
        anim_camera_at_position(1);
        return;
    }
    int saved = anim_stop, pump = anim_no_pump;
    // Both flags are forced for this single call and put back afterwards, so showing a frame does
    // not disturb their state.
    anim_stop = 1;
    anim_no_pump = 1;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, nullptr);
    anim_stop = saved;
    anim_no_pump = pump;
}

// Seconds including the extra frames: 10 extra frames at 25 per second and a duration of 4 give
// 0.4 + 4 = 4.4. Returns 0 without a usable animation.
double anim_current_duration() {
    const Animation *a = anim_current;
    if (!a || !anim_record_usable(a))
        return 0;
    double fps = anim_render_settings.fps;
    // An undefined, infinite or too small rate counts as 1, which avoids dividing by zero.
    if (!std::isfinite(fps) || fps < 1)
        fps = 1;
    return a->extra_frames / fps + a->duration;
}

// ---- Start-up, keys and the popup ------------------------------------------------------------------

int anim_popup_list_count() {
    // Remembers the count for anim_popup_count, which gives 0 until this has run.
    mode.popup_count = msg_list_count(msg_block(popup_block));
    return mode.popup_count;
}

int anim_popup_count() { return mode.popup_count; }

// Returns 1 when the key was used. The sequence hook comes first, so a key it takes, Escape
// included, does not reach the tool.
int anim_preview_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    if (key == KEY_ESCAPE) {
        tool_default();
        return 1;
    }
    return 0;
}

int anim_plan_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    switch (key) {
    // The backspace code.
    case 8:
        anim_delete_selected();
        return 1;
    case KEY_ESCAPE:
        tool_default();
        return 1;
    case ' ':
        anim_key_step(0);
        return 1;
    case KEY_DOWN:
        anim_key_step(1);
        return 1;
    case KEY_UP:
        anim_key_step(-1);
        return 1;
    case KEY_LEFT:
        anim_panel_press_stop();
        anim_frame_prev();
        return 1;
    case KEY_RIGHT:
        anim_panel_press_stop();
        anim_frame_next();
        return 1;
    case KEY_PAGE_DOWN:
        anim_select_next();
        return 1;
    case KEY_PAGE_UP:
        anim_select_prev();
        return 1;
    default:
        return 0;
    }
}

void anim_popup_create_from_view() {
    const char **texts = msg_block(popup_block);
    int count = msg_list_count(texts);
    if (count <= 0)
        return;
    int entry = ctl_popup_list(anim_panel_window, popup_item, count, texts, nullptr, nullptr, -1);
    // A negative entry means that nothing was chosen.
    if (entry >= 0)
        anim_popup_choose(entry);
}

// Entries go by position, so the texts of the popup's message block must keep this order; other
// numbers do nothing.
void anim_popup_choose(int entry) {
    switch (entry) {
    case 0:
        popup_camera();
        break;
    case 1:
        popup_pano_node();
        break;
    case 2:
        popup_object_view();
        break;
    case 3:
        popup_parallel_view();
        break;
    default:
        break;
    }
}

void anim_key_from_camera() {
    Animation *a = anim_current;
    AnimationKey *k = current_key();
    CameraRecord *c = current_camera;
    // A non-null k also guarantees that a is set and usable.
    if (!k || !c)
        return;
    // Without the follow setting the camera still drives the key in one case: it is of kind 4 and
    // the animation has a single camera key.
    if (!anim_camera_follows_key && !(anim_camera_key_count(a) == 1 && k->kind == 4))
        return;
    if (k->kind < 2 || k->kind > 4)
        return;
    camera_reset_up_keep_roll(c);
    // Radians to whole degrees, cut towards zero: 0.5 gives 28.65 and so 28, -0.5 gives -28.
    k->roll = (float)std::trunc(c->roll * radian);
    camera_update_direction(c);
    std::copy(c->target, c->target + 3, k->target);
    // Keys store y and z the other way round from the camera: (1, 2, 3) becomes (1, 3, 2). The
    // plan handle below takes the camera's own order.
    vec3_swap_yz(k->target);
    if (anim_editor_mode == anim_mode_keys && anim_plan_view && anim_plan_selected >= 0)
        planview_move_handle(anim_plan_view, anim_plan_selected, nullptr, c->target, 0);
    // The angles are set after the target and roll are in the key. Kind 4 gets no angles here.
    if (k->kind == 2)
        anim_key_set_relative_angles(a, k);
    else if (k->kind == 3)
        anim_key_set_absolute_angles(a, k);
    if (anim_editor_mode == anim_mode_keys && anim_plan_view)
        planview_redraw(anim_plan_view);
    // During a run it asks for a stop and leaves the cursor and view alone; otherwise the view is
    // set again from the changed key.
    if (anim_running) {
        anim_stop_request = 1;
        return;
    }
    anim_cursor_state = 2;
    anim_camera_at_position(1);
}
