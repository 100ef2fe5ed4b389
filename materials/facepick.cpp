// Face picking (see facepick.h). State: one record with the pick and expansion sets, their undo
// copy, the undo state and material, the growth's work list, the per-line highlight flags and
// the panel's controls; beside it the pick mode and the counter of new materials' names, which
// outlive the panel.
#include "materials/facepick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/msg.h"
#include "editors/shadow_maps.h"
#include "library/billboard_manager.h"
#include "library/browser.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Counts calls to facepick_redraw, including those made while the panel is closed and nothing is
// drawn.
long facepick_redraw_calls = 0;

namespace {

constexpr int window_number = 9;
constexpr int panel_face_picking = 7;
constexpr int command_undo = 20;
constexpr int radio_group = 4000;
constexpr int item_list = 10, item_slider = 14, item_down = 15, item_up = 16;
constexpr int item_count_text = 70, item_name_text = 71;
constexpr int item_clear = 80, item_move = 90, item_new = 100, item_remove = 110;
struct ModeItems {
    int mode, button, label;
};
constexpr ModeItems mode_items[] = {{1, 60, 61}, {2, 62, 63}, {3, 64, 65}, {4, 66, 67}};
constexpr int msg_material_name = 52, msg_rename_prompt = 114;
constexpr int msg_picked = 167, msg_nothing_picked = 168, msg_picked_name = 491; // block 0
constexpr int hint_nothing_picked = 4, hint_no_material = 9, hint_open = 10, hint_rename = 19; // block 1
constexpr int warn_same_material = 9, warn_billboard_face = 28;                              // block 2
constexpr int error_material_has_faces = 16;                                                 // block 3
// Lower limits on |cosine| between face normals. For unit normals 0.99 admits about 8 degrees of
// tilt; 0.0 admits any angle, so that growth depends on shared vertices and material alone.
constexpr double similar_orientation = 0.99, connected = 0.0, parallel = 0.99;
constexpr double new_material_smooth_cos = 0.4;
// Material numbers are stored in 16 bits and 0xFFFF is skipped as "no material" when renumbering.
// A table of 65533 may still gain one, whose index 65533 stays below that mark.
constexpr int material_table_limit = 65533; // more refuses a new material
constexpr int name_limit = 32;
constexpr long long scroll_step_ms = 125;
// During a large growth the count text is rewritten at 32, 64, 96 and so on; facepick_pick_face
// writes the final figure once the growth ends.
constexpr int text_rewrite_every = 32;
constexpr std::uint32_t checker_white = 0x00FFFFFFu, checker_black = 0;

// Names what the last undoable step did, and facepick_undo performs its opposite. The states work
// in pairs, so a second undo redoes: new and removed lead to each other, as do cleared and
// clear_undone, while moved leads back to moved.
enum UndoState { undo_none = 0, undo_new = 1, undo_removed = 2, undo_moved = 3, undo_cleared = 4, undo_clear_undone = 5 };

// Both sets hold one bit per face: face f is bit f % 32 of word f / 32. An expansion bit means the
// neighbours of that picked face have already been looked at. last_face is the face handled last,
// and picked_material is -1 until a first face fixes the material of the pick.
struct PickSets {
    std::vector<std::uint32_t> pick, expansion;
    int count = 0;
    int last_face = -1;
    int picked_material = -1;
};

struct FacePick {
    int open = 0;
    // Number of faces when the sets were sized. The bit sets cover indices below it, so code that
    // sets a bit tests against it first.
    int face_limit = 0;
    PickSets sets, undo;
    // The material that was current when the undo copy was taken: the receiver of a move, the new
    // material, or the index a removed one had.
    int undo_material = -1;
    int undo_state = undo_none;
    std::vector<int> work; // faces added but not yet expanded
    // One flag per preview line, set when draw_highlight shows a checkered version of the line and
    // cleared when restore_lines puts the stored one back.
    std::vector<unsigned char> line_modified;
    std::vector<std::uint32_t> line_pixels;
    // Set by a press with Ctrl held and kept until release, so the whole drag selects materials
    // instead of picking faces, even if the key is let go midway.
    int ctrl_click = 0;
    // Set by a move and also by adding or removing a material. It puts off the rebuilding of the
    // smoothing edges to facepick_close, so that several edits cost one rebuild.
    int faces_moved = 0;
    Control *move = nullptr, *clear = nullptr, *add = nullptr, *remove = nullptr;
    Control *count_text = nullptr, *name_text = nullptr;
    Control *list = nullptr, *slider = nullptr, *down = nullptr, *up = nullptr;
    // Maps a list row to its material number. Billboard materials get no row, so with material 1 a
    // billboard the rows would hold 0, 2, 3 and row 1 would mean material 2.
    std::vector<int> row_material;
    int row_height = 14, visible_rows = 0;
    // Starts far enough in the past that the first arrow step is due even at clock time 0.
    long long last_step = -1000;
};
FacePick fp;
int pick_mode = 1;
int name_counter = 0;

// ---- Faces and sets -----------------------------------------------------------------------------

SceneFace *face_at(int f) {
    // Gives null without a scene or for an index outside the face array, so callers can pass
    // unverified numbers and test the result.
    if (!scene_root || f < 0 || f >= scene_root->faces.count)
        return nullptr;
    return (SceneFace *)paged_array_resolve(&scene_root->faces, face_ref_from_index(f)).address;
}

int face_count() { return scene_root ? scene_root->faces.count : 0; }

// Answers false for negative numbers and for faces beyond the words held, which makes it usable on
// an emptied set.
bool bit(const std::vector<std::uint32_t> &set, int f) {
    return f >= 0 && (std::size_t)(f / 32) < set.size() && ((set[(std::size_t)f / 32] >> (f % 32)) & 1u);
}

// Does no range check, unlike bit: the face must lie inside the sized words. add_face makes sure
// of this through in_sets.
void set_bit(std::vector<std::uint32_t> &set, int f) { set[(std::size_t)f / 32] |= 1u << (f % 32); }

// Faces made after the sets were sized lie outside them and are never picked.
bool in_sets(int f) { return f >= 0 && f < fp.face_limit; }

void sets_size(PickSets &s, int faces) {
    // The extra word covers a remainder and keeps the vector non-empty for a scene without faces.
    // For example, 70 faces give 70 / 32 + 1 = 3 words, and face 69 is bit 5 of word 2.
    std::size_t words = (std::size_t)faces / 32 + 1;
    s.pick.assign(words, 0);
    s.expansion.assign(words, 0);
    s.count = 0;
    s.last_face = -1;
    s.picked_material = -1;
}

double dot(const float *a, const float *b) { return (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2]; }

// Calls visit (face number) for every face of the vertex's face list.
template <typename Visit> void vertex_faces(PagedRef vertex, Visit visit) {
    PagedCursor cursor = paged_array_resolve(&scene_root->vertices, vertex);
    if (cursor.empty())
        return;
    // The first block of the list is stored inside the vertex itself; further ones are chained in
    // scene_root->face_list_blocks.
    const FaceListBlock *block = &reinterpret_cast<const SceneVertex *>(cursor.address)->first_faces;
    while (block) {
        for (PagedRef ref : block->faces) {
            // The none value ends the entries of this block only; the chain is still followed
            // through next_block afterwards.
            if (ref == paged_ref_none_value)
                break;
            visit(scene_face_index_of(ref));
        }
        if (block->next_block == paged_ref_none_value)
            break;
        PagedCursor next = paged_array_resolve(&scene_root->face_list_blocks, block->next_block);
        block = next.empty() ? nullptr : reinterpret_cast<const FaceListBlock *>(next.address);
    }
}

// ---- Texts and buttons --------------------------------------------------------------------------

void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text ? text : "", CTL_NEVER);
}

void rewrite_count_text() {
    if (fp.sets.count == 0)
        set_text(fp.count_text, msg_text(msg_nothing_picked));
    else
        set_text(fp.count_text, msg_format(msg_picked, fp.sets.count, material_use_count(fp.sets.picked_material)));
}

void rewrite_texts() {
    rewrite_count_text();
    const char *name = material_name(fp.sets.picked_material);
    set_text(fp.name_text, name ? msg_format(msg_picked_name, name) : "");
}

void enable(Control *c, bool on) {
    if (c)
        ctl_enable(c, on ? 1 : 0);
}

// Called when the count leaves or returns to 0, as Move and Clear have something to act on only
// with a non-empty pick.
void pick_buttons_follow() {
    enable(fp.move, fp.sets.count > 0);
    enable(fp.clear, fp.sets.count > 0);
}

// A material can be removed only while no face uses it, so this must run after the use counts or
// the current material have changed.
void remove_button_follow() { enable(fp.remove, material_has_current() && material_cur_use_count() == 0); }

// ---- Adding and growing ---------------------------------------------------------------------------

void add_face(int f) {
    // Duplicates are dropped here, so the count equals the number of pick bits and a face enters
    // the work list once per growth.
    if (!in_sets(f) || bit(fp.sets.pick, f))
        return;
    set_bit(fp.sets.pick, f);
    fp.work.push_back(f);
    if (++fp.sets.count == 1)
        pick_buttons_follow();
    if (fp.sets.count % text_rewrite_every == 0)
        rewrite_count_text();
}

// The set closed under "a neighbour of a member, of material m, whose normal k has |k . n| >= t
// with n the normal of the member it was reached through". The closure does not depend on the
// order, so a work list of faces added but not yet expanded gives the set that repeated passes
// over the whole pick set would, in time proportional to the faces reached.
void grow_region(int m, double t) {
    fp.work.clear();
    // The start is each picked face not yet expanded, not just the clicked one. Faces gathered
    // earlier by material or by parallel normals therefore spread too when a region mode is used
    // next.
    for (std::size_t w = 0; w < fp.sets.pick.size(); ++w) {
        // With pick bits 1011 and expansion bits 0010 the pending bits are 1001. In word 2 that
        // queues faces 64 and 67, each round taking the lowest bit and then clearing it.
        std::uint32_t pending = fp.sets.pick[w] & ~fp.sets.expansion[w];
        for (; pending; pending &= pending - 1)
            fp.work.push_back((int)(w * 32) + __builtin_ctz(pending));
    }
    while (!fp.work.empty()) {
        int f = fp.work.back();
        fp.work.pop_back();
        if (bit(fp.sets.expansion, f))
            continue;
        set_bit(fp.sets.expansion, f);
        const SceneFace *face = face_at(f);
        if (!face)
            continue;
        const float *n = face->normal;
        // Neighbours are faces sharing at least one vertex, not necessarily an edge. A face met
        // through several vertices is added once, because its pick bit is set by then.
        for (PagedRef v : face->vertices)
            vertex_faces(v, [&](int g) {
                const SceneFace *other = g == f || !in_sets(g) || bit(fp.sets.pick, g) ? nullptr : face_at(g);
                // The absolute value lets faces with opposite normals count as alike, so
                // inconsistent winding does not stop the growth. The comparison is with the member
                // just expanded, so a curved surface can be followed step by step well past the
                // threshold angle.
                if (other && other->material == m && std::fabs(dot(other->normal, n)) >= t)
                    add_face(g);
            });
    }
}

template <typename Take> void add_faces_of_material(int m, Take take) {
    PagedIter iter;
    scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
    // The index and the iterator advance together, as the bit sets need the number and the test
    // needs the record. The walk ends at face_limit because later faces have no bit.
    for (int f = 0; f < fp.face_limit && !iter.empty(); ++f, scene_face_iter_next(&iter)) {
        const SceneFace *face = scene_face_iter_get(&iter);
        if (face && face->material == m && take(f, face))
            add_face(f);
    }
    // add_face queued these faces, but this mode does not expand them. Their expansion bits stay
    // clear, so grow_region finds them again from the sets if it runs later.
    fp.work.clear();
}

// Modes 1 and 3 spread through shared vertices, with a tight and an open normal test. Mode 2 takes
// faces of the material parallel to the clicked one wherever they are, and mode 4 takes the whole
// material. The clicked face must already have been added, since the region modes start from the
// pick set.
void grow_by_mode(int f, int m) {
    const SceneFace *clicked = face_at(f);
    switch (pick_mode) {
    case 1: grow_region(m, similar_orientation); break;
    case 2:
        add_faces_of_material(m, [&](int g, const SceneFace *face) {
            return g != f && clicked && std::fabs(dot(face->normal, clicked->normal)) >= parallel;
        });
        break;
    case 3: grow_region(m, connected); break;
    default: add_faces_of_material(m, [](int, const SceneFace *) { return true; }); break;
    }
}

// ---- The checkerboard -----------------------------------------------------------------------------

bool sample_face_picked(const PreviewSample *s) {
    if (!s || s->face == paged_ref_none_value)
        return false;
    int f = scene_face_index_of(s->face);
    return in_sets(f) && bit(fp.sets.pick, f);
}

// A pixel counts when its own sample lies on a picked face. With Shift it also counts when that
// face is seen through the sample's transmission, with Ctrl when seen in its reflection; one step
// is followed, and not if the matching out flag is set.
bool pixel_counts(const PreviewSample *s, bool shift, bool ctrl) {
    if (!s)
        return false;
    if (sample_face_picked(s))
        return true;
    if (shift)
        return s->transmission != paged_ref_none_value && !(s->flags & sample_flag_transmission_out) &&
               sample_face_picked(preview_sample_at(s->transmission));
    if (ctrl)
        return s->reflection != paged_ref_none_value && !(s->flags & sample_flag_reflection_out) &&
               sample_face_picked(preview_sample_at(s->reflection));
    return false;
}

void draw_highlight() {
    int p = fp.sets.picked_material;
    // Only pixels in the mask of the picked material are examined, which spares a sample lookup
    // for the rest of the preview. Without a mask there is nothing to highlight.
    const std::uint32_t *mask = material_preview_mask(p);
    if (!mask || fp.line_modified.size() < (std::size_t)preview_height)
        return;
    // Shift wins when both keys are held.
    bool shift = key_shift_down(), ctrl = !shift && key_control_down();
    int words = preview_width / 32;
    fp.line_pixels.resize((std::size_t)preview_width);
    for (int line = 0; line < preview_height; ++line) {
        const std::uint32_t *stored = preview_store_pixels(line);
        if (!stored)
            continue;
        bool counted = false;
        const PreviewSample *run_sample = nullptr;
        bool run_counts = false;
        for (int x = 0; x < preview_width; ++x) {
            if (!((mask[line * words + x / 32] >> (x % 32)) & 1u))
                continue;
            const PreviewSample *s = preview_sample_of_pixel(x, line);
            // The initial null sample and false result agree with pixel_counts(null), so a line
            // that starts with missing samples needs no special case.
            if (s != run_sample) { // neighbouring pixels often share a sample
                run_sample = s;
                run_counts = pixel_counts(s, shift, ctrl);
            }
            if (!run_counts)
                continue;
            // The stored line is copied at its first counting pixel, so lines without highlight
            // cost no copy and are not shown again. The checkers go into the copy; the stored
            // pixels stay intact for restore_lines.
            if (!counted) {
                std::copy(stored, stored + preview_width, fp.line_pixels.begin());
                fp.line_modified[(std::size_t)line] = 1;
                counted = true;
            }
            fp.line_pixels[(std::size_t)x] = (line + x) % 2 == 0 ? checker_white : checker_black;
        }
        if (counted)
            preview_show_line(line, fp.line_pixels.data());
    }
}

void restore_lines() {
    for (std::size_t line = 0; line < fp.line_modified.size(); ++line)
        if (fp.line_modified[line]) {
            preview_show_stored_line((int)line);
            fp.line_modified[line] = 0;
        }
}

// Empties the pick but keeps the sets at their size, so picking can go on at once. The saved undo
// copy is left alone, which lets facepick_clear save first and reset afterwards.
void reset_pick() {
    std::fill(fp.sets.pick.begin(), fp.sets.pick.end(), 0);
    std::fill(fp.sets.expansion.begin(), fp.sets.expansion.end(), 0);
    fp.sets.count = 0;
    fp.sets.last_face = -1;
    rewrite_texts();
    pick_buttons_follow();
    restore_lines();
    fp.sets.picked_material = -1;
    rewrite_texts();
}

// ---- Renumbering and counting -------------------------------------------------------------------

// Every face and cached preview sample whose material number is at or above `from` moves by `by`.
void renumber_materials(int from, int by) {
    if (!scene_root)
        return;
    PagedIter iter;
    scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
    for (int f = 0; f < scene_root->faces.count && !iter.empty(); ++f, scene_face_iter_next(&iter)) {
        SceneFace *face = scene_face_iter_get(&iter);
        // 0xFFFF would pass the comparison with from, so it is excluded first; otherwise a face
        // without a material would be given a number.
        if (face && face->material != 0xFFFF && face->material >= from)
            face->material = (std::uint16_t)(face->material + by);
    }
    light_forget_map_materials();
    int samples = scene_root->hits ? scene_root->hits->count : 0;
    for (int n = 0; n < samples; ++n) {
        // The cached samples carry their own material number and must move together with the
        // faces, or the preview would use a neighbouring entry of the table.
        PreviewSample *s = preview_sample_at(hitrec_handle_from_index(n));
        if (s && s->material != 0xFFFF && s->material >= from)
            s->material = (std::uint16_t)(s->material + by);
    }
}

// Rebuilds the use counts from the faces instead of adjusting them, so the result does not depend
// on the earlier counts.
void recount_faces() {
    for (int i = 0; i < materials_count(); ++i)
        material_set_use_count(i, 0);
    if (!scene_root)
        return;
    PagedIter iter;
    scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
    for (int f = 0; f < scene_root->faces.count && !iter.empty(); ++f, scene_face_iter_next(&iter))
        if (const SceneFace *face = scene_face_iter_get(&iter))
            material_use_count_add(face->material);
}

// ---- Undo copy ------------------------------------------------------------------------------------

// Faces were renumbered when the material was removed; only the kept record goes.
void finalise_removal() {
    material_spare_free(2);
    recount_faces();
}

// Starts a new undo step and drops the previous one. A material kept from an earlier removal is
// freed first, because spare slot 2 may be filled again right after this call. It must run before
// the pick or the current material changes, except for a new material, which has to be current
// already.
void save_undo(int state) {
    if (fp.undo_state == undo_removed)
        finalise_removal();
    if (state != undo_none) {
        fp.undo = fp.sets;
        fp.undo_material = material_current_index();
    } else {
        fp.undo = PickSets{};
        fp.undo_material = -1;
    }
    menu_enable(command_undo, state != undo_none);
    fp.undo_state = state;
}

void restore_undo_copy() {
    // A copy of another size, such as the empty one left by undo_none, would not fit the current
    // faces and is not restored.
    if (fp.undo.pick.size() != fp.sets.pick.size())
        return;
    fp.sets = fp.undo;
}

// ---- The material list -----------------------------------------------------------------------------

int row_of_material(int m) {
    for (int r = 0; r < (int)fp.row_material.size(); ++r)
        if (fp.row_material[(std::size_t)r] == m)
            return r;
    return -1;
}

// Shows a selection made by the program. Notifications are held off so that on_list_change does
// not answer by selecting the material again, and the former setting is put back. A row of -1, as
// for a billboard material, just leaves the list unselected.
void select_row_silently(int row) {
    if (!fp.list)
        return;
    int notify = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    ctl_items_unselect_all(fp.list);
    if (row >= 0 && row < ctl_item_count(fp.list)) {
        ctl_select_item(fp.list, row, 1);
        fp.list->selected_index = row;
        fp.list->selected_item = ctl_item_by_index(fp.list, row);
        if (fp.slider && (int)fp.row_material.size() > fp.visible_rows)
            ctl_list_ensure_visible(fp.list, fp.slider, row);
    }
    ctl_notify_enabled = notify;
}

// Without force, selecting the current material again does nothing. Force is needed when the table
// changed under the same index, or when the list was refilled.
void make_current(int m, bool force) {
    if (!material_index_valid(m) || (m == material_current_index() && !force))
        return;
    tool_select_material(m);
    select_row_silently(row_of_material(m));
    remove_button_follow();
}

void on_list_change(Control *list) {
    int row = ctl_get_selected_index(list);
    if (row >= 0 && row < (int)fp.row_material.size())
        make_current(fp.row_material[(std::size_t)row], false);
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    ctl_list_autoscroll(fp.list, fp.slider, y, ctl_first_visible(fp.list), (int)fp.row_material.size());
}

void on_rename_end(int answer) {
    status_clear();
    if (answer != 1 || !material_has_current())
        return;
    material_cur_set_name(dlg_text_result());
    scene_set_modified();
    int row = row_of_material(material_current_index());
    if (fp.list && row >= 0)
        ctl_set_item_text(fp.list, row, material_cur_name(), CTL_NEVER);
    rewrite_texts();
}

void on_list_double_click(Control *) {
    if (!material_has_current())
        return;
    // Opening the rename dialog ends the current undo step, which also frees a removed material
    // still being kept.
    save_undo(undo_none);
    status_info_msg(hint_rename);
    dlg_text_input(msg_rename_prompt, material_cur_name(), 1, 1, 0, nullptr, on_rename_end, name_limit, 0);
}

void on_slider(Control *bar) {
    int n = (int)fp.row_material.size(), v = fp.visible_rows;
    // The bar's value 1 is the top and 0 the end. With 20 rows and 5 visible, 0.5 gives row 0.5 *
    // 16 = 8, and 0 gives 16, cut to 15, the last first row that still fills the view. With fewer
    // rows than places the result is negative and ignored below.
    int first = std::min((int)((1 - ctl_get_value(bar)) * (n - v + 1)), n - v);
    if (fp.list && n >= 2 && first >= 0)
        ctl_scroll_to(fp.list, first);
}

// Limits scrolling to one row in somewhat over 125 ms however often the arrow callbacks arrive. A
// refused call leaves the time as it was, so frequent calls do not postpone the next step.
bool step_due() {
    long long now = clock_ms();
    if (now - fp.last_step <= scroll_step_ms)
        return false;
    fp.last_step = now;
    return true;
}

void on_up(Control *) {
    if (!fp.list || !step_due())
        return;
    int first = ctl_first_visible(fp.list);
    if (first > 0)
        ctl_scroll_to_with_bar(fp.list, fp.slider, first - 1, CTL_NEVER);
}

void on_down(Control *) {
    if (!fp.list || !step_due())
        return;
    int first = ctl_first_visible(fp.list);
    if (first + fp.visible_rows < (int)fp.row_material.size())
        ctl_scroll_to_with_bar(fp.list, fp.slider, first + 1, CTL_NEVER);
}

// Builds the list anew whenever the table changes, since the row numbers held in row_material go
// stale as soon as a material is added or removed.
void fill_list() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    if (fp.list)
        ctl_destroy(fp.list);
    ctl_erase_enabled = erase;
    fp.row_material.clear();
    for (int i = 0; i < materials_count(); ++i)
        if (!(material_flags(i) & material_flag_billboard))
            fp.row_material.push_back(i);
    fp.list = itf_create_item_widget(window_number, item_list, CTL_LIST, nullptr);
    if (!fp.list)
        return;
    FontEntry *font = nullptr;
    itf_item_font(window_number, item_list, &font);
    int line = itf_item_font_size(window_number, item_list);
    // The fallback also keeps the division for visible_rows below from dividing by zero.
    fp.row_height = line > 0 ? line : 14;
    tes_color k[6];
    itf_item_colours(window_number, item_list, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    ctl_set_colour(fp.list, k[1]);
    for (int r = 0; r < (int)fp.row_material.size(); ++r) {
        const char *name = material_name(fp.row_material[(std::size_t)r]);
        ctl_add_item(fp.list, name ? name : "", 0, r * fp.row_height, fp.list->w, fp.row_height, font, 0, 0, k[0],
                     k[1], k[2], k[3], k[4], k[5], 1);
    }
    fp.visible_rows = fp.list->h / fp.row_height;
    bool scrolls = (int)fp.row_material.size() > fp.visible_rows;
    for (Control *c : {fp.slider, fp.down, fp.up})
        enable(c, scrolls);
    ctl_on_change(fp.list, callback_plain(on_list_change));
    ctl_on_double_click(fp.list, callback_plain(on_list_double_click));
    ctl_show(fp.list, 1);
    select_row_silently(row_of_material(material_current_index()));
    ctl_redraw_in_rect(fp.list->x, fp.list->y, fp.list->w, fp.list->h);
}

// ---- The preview's callbacks -------------------------------------------------------------------

void on_preview_change(Control *) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    PagedRef ref;
    // pick_at receives pointers to the mouse position and finds the sample there. A sample without
    // a face is ignored.
    PreviewSample *sample = pick_at(&x, &y, &ref, 1, 0);
    if (sample && sample->face != paged_ref_none_value)
        facepick_pick_face(scene_face_index_of(sample->face));
}

void on_preview_press(Control *c) {
    // The flag must be set before the change handler runs, because facepick_pick_face reads it to
    // choose between picking the face and selecting its material.
    if (key_control_down())
        fp.ctrl_click = 1;
    on_preview_change(c);
}

void on_preview_release(Control *) {
    if (!fp.ctrl_click)
        return;
    fp.ctrl_click = 0;
    preview_drag_end();
    preview_redraw();
}

// ---- Building the panel ----------------------------------------------------------------------------

Control *button(int item, void (*action)(Control *), bool on_change = false) {
    // The scroll arrows register for changes and the other buttons for the completed action; the
    // arrows' handlers limit their own rate through step_due.
    Control *c = itf_create_item_widget(window_number, item, CTL_PUSH_BUTTON, nullptr);
    if (!c)
        return nullptr;
    ctl_set_release_on_up(c, 1);
    ctl_set_text_over_image(c, 1);
    if (on_change)
        ctl_on_change(c, callback_plain(action));
    else
        ctl_on_action(c, callback_plain(action));
    ctl_show(c, 1);
    return c;
}

Control *label(int item) {
    Control *c = itf_create_item_widget(window_number, item, CTL_LABEL, "");
    if (c)
        ctl_show(c, 1);
    return c;
}

void on_move(Control *c) {
    if (c)
        facepick_move();
}
void on_clear(Control *c) {
    if (c)
        facepick_clear();
}
void on_new(Control *c) {
    if (c)
        facepick_new_material();
}
void on_remove(Control *c) {
    if (c)
        facepick_remove();
}

void on_mode(int value, int on) {
    if (on)
        facepick_set_mode(value);
}

int message_of(int item) {
    int message = -1;
    itf_item_value(window_number, item, &message);
    return message;
}

void build_controls() {
    for (const ModeItems &m : mode_items)
        toggle_create(radio_group, m.mode, window_number, m.label, m.button, message_of(m.label),
                      callback_plain(on_mode));
    toggle_link_group(radio_group);
    toggle_set(radio_group, pick_mode, 1, 0);
    fp.move = button(item_move, on_move);
    fp.clear = button(item_clear, on_clear);
    fp.add = button(item_new, on_new);
    fp.remove = button(item_remove, on_remove);
    fp.count_text = label(item_count_text);
    fp.name_text = label(item_name_text);
    fp.slider = itf_create_item_slider(window_number, item_slider);
    if (fp.slider) {
        ctl_set_colour(fp.slider, itf_window_colour(window_number));
        ctl_set_x(fp.slider, 0, 1, 1, CTL_NEVER);
        ctl_set_y(fp.slider, 0, 1, 1, CTL_NEVER);
        ctl_show_thumb(fp.slider, 1);
        ctl_on_change(fp.slider, callback_plain(on_slider));
        ctl_show(fp.slider, 1);
    }
    fp.down = button(item_down, on_down, true);
    fp.up = button(item_up, on_up, true);
    // Needs the slider and both arrows to exist, as it enables or disables them by the number of
    // rows.
    fill_list();
    pick_buttons_follow();
    enable(fp.add, true);
    remove_button_follow();
    rewrite_texts();
}

void destroy_controls() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&fp.move, &fp.clear, &fp.add, &fp.remove, &fp.count_text, &fp.name_text, &fp.list,
                        &fp.slider, &fp.down, &fp.up})
        if (*c)
            ctl_destroy(*c);
    ctl_erase_enabled = erase;
    toggle_delete(radio_group, -1);
}

void close_for_reload(WindowRecord *) { facepick_close(); }
void close_box(WindowRecord *) { tool_default(); }
void reopen(int) {
    int moved = fp.faces_moved;
    facepick_open();
    fp.faces_moved = moved;
}

// Shared key sequences come first, then Escape (27) leaves the tool; the remaining keys go to the
// common hook. A result of 1 tells that the key was used here.
int window_key(WindowRecord *window, int key) {
    if (key_sequence_hook(key))
        return 1;
    if (key == 27) {
        tool_default();
        return 1;
    }
    return key_hook_passthrough(window, key);
}

// Counts the materials that are not billboards, which is also the number of rows fill_list makes.
int listed_count() {
    int n = 0;
    for (int i = 0; i < materials_count(); ++i)
        if (!(material_flags(i) & material_flag_billboard))
            ++n;
    return n;
}

} // namespace

// ---- Opening and closing ---------------------------------------------------------------------------

void facepick_open() {
    if (fp.open)
        return;
    panel_close();
    if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen))
        return;
    itf_window_set_callback(window_number, window_key);
    fp.open = 1;
    build_controls();
    // Faces are counted once here, and the highlight flags and both sets are sized before
    // reset_pick and the preview handlers use them.
    fp.face_limit = face_count();
    fp.line_modified.assign((std::size_t)std::max(preview_height, 0), 0);
    sets_size(fp.sets, fp.face_limit);
    sets_size(fp.undo, fp.face_limit);
    reset_pick();
    current_panel_id = panel_face_picking;
    browser_freeze();
    // The preview's handlers are replaced by the panel's own, so that presses and drags in the
    // preview pick faces while the panel is open.
    preview_clear_handlers();
    if (preview_pixel_control) {
        ctl_on_press(preview_pixel_control, callback_plain(on_preview_press));
        ctl_on_change(preview_pixel_control, callback_plain(on_preview_change));
        ctl_on_action(preview_pixel_control, callback_plain(on_preview_release));
    }
    fp.undo_state = undo_none;
    fp.undo_material = -1;
    menu_enable(command_undo, 0);
    status_info_msg(hint_open);
    fp.faces_moved = 0;
}

void facepick_close() {
    if (!fp.open)
        return;
    // Ends a pending removal for good, so a material kept for undo does not outlive the panel.
    save_undo(undo_none);
    // Must come before the flags are cleared, since restore_lines needs them to know which preview
    // lines still show checkers.
    reset_pick();
    fp.line_modified.clear();
    fp.sets = PickSets{};
    fp.undo = PickSets{};
    fp.work.clear();
    destroy_controls();
    itf_window_close(window_number);
    status_clear();
    fp.open = 0;
    // The number is cleared only if it is still this panel's, so another panel that has registered
    // itself is not forgotten.
    if (current_panel_id == panel_face_picking)
        current_panel_id = 0;
    if (fp.faces_moved) {
        smoothing_build_edges();
        ui_set_wait_cursor(0);
        fp.faces_moved = 0;
    }
    browser_thaw();
}

void facepick_redraw() {
    facepick_redraw_calls++;
    if (fp.open)
        draw_highlight();
}

// ---- Picking ----------------------------------------------------------------------------------------

void facepick_set_mode(int mode) {
    if (mode >= 1 && mode <= 4)
        pick_mode = mode;
}

// Handles one face under the mouse, from a press or a drag. With Ctrl it makes the face's material
// current; otherwise the first face fixes the material of the pick, and faces of other materials
// are ignored until the pick is reset.
void facepick_pick_face(int f) {
    const SceneFace *face = face_at(f);
    if (!fp.open || !face || !in_sets(f))
        return;
    int m = face->material;
    if (material_flags(m) & material_flag_billboard) {
        status_error_msg(warn_billboard_face);
        return;
    }
    if (fp.ctrl_click) {
        if (material_index_valid(m)) {
            make_current(m, true);
            pick_highlight_material();
        }
        return;
    }
    if (fp.sets.picked_material < 0) {
        fp.sets.picked_material = m;
        // Starting a new pick ends the previous undo step, so the menu command is disabled from
        // here on.
        save_undo(undo_none);
    }
    // A drag reports the same face many times; the repeat is dropped before any growing or
    // drawing.
    if (f == fp.sets.last_face || m != fp.sets.picked_material)
        return;
    fp.sets.last_face = f;
    // On a face already picked nothing is added or grown, even if the mode has changed since, but
    // the highlight is drawn again.
    if (!bit(fp.sets.pick, f)) {
        add_face(f);
        grow_by_mode(f, m);
    }
    draw_highlight();
    rewrite_texts();
}

// ---- The buttons ------------------------------------------------------------------------------------

void facepick_clear() {
    save_undo(undo_cleared);
    reset_pick();
}

// The picked faces' material boxes: the receiver grows by each face, the old one is rebuilt.
static void move_faces(int from, int to) {
    PagedIter iter;
    scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
    material_bbox_reset(from);
    bool used = false;
    for (int f = 0; f < scene_root->faces.count && !iter.empty(); ++f, scene_face_iter_next(&iter)) {
        SceneFace *face = scene_face_iter_get(&iter);
        if (!face || face->material != from)
            continue;
        bool picked = in_sets(f) && bit(fp.sets.pick, f);
        if (picked)
            face->material = (std::uint16_t)to;
        else
            used = true;
        for (PagedRef v : face->vertices) {
            PagedCursor c = paged_array_resolve(&scene_root->vertices, v);
            if (!c.empty())
                material_box_extend(picked ? to : from, reinterpret_cast<const SceneVertex *>(c.address)->position);
        }
    }
    if (!used)
        material_clear_flags(from, material_flag_imported);
    light_forget_map_materials();
}

static void move_samples(int from, int to) {
    int samples = scene_root->hits ? scene_root->hits->count : 0;
    for (int n = 0; n < samples; ++n) {
        PreviewSample *s = preview_sample_at(hitrec_handle_from_index(n));
        if (s && s->material == from && sample_face_picked(s))
            s->material = (std::uint16_t)to;
    }
}

// Hands the picked faces to the current material, then forgets the pick. Undo also goes through
// here with the two materials swapped, so this one path keeps faces, samples, boxes and use counts
// in step both ways.
void facepick_move() {
    if (!fp.open || !scene_root)
        return;
    int p = fp.sets.picked_material, to = material_current_index();
    if (fp.sets.count == 0) {
        status_info_msg(hint_nothing_picked);
        return;
    }
    if (to == p || !material_index_valid(to)) {
        status_error_msg(warn_same_material);
        return;
    }
    // Saved while the pick is still complete: undo needs the picked bits, the giver from
    // picked_material and the receiver from the current index.
    save_undo(undo_moved);
    move_faces(p, to);
    preview_invalidate_mask(material_preview_mask(p));
    preview_mark_deps_mask(material_preview_mask(p));
    preview_mark_deps_mask(material_preview_mask(to));
    if (material_flags(p) & material_flag_imported)
        material_set_flags(to, material_flag_imported);
    // Recognises the samples by the pick bits of their faces, so it has to run before reset_pick.
    move_samples(p, to);
    material_set_flags(to, material_flags(p));
    // The Remove button reads these counts further down, and the giver may just have lost its last
    // face.
    recount_faces();
    fp.faces_moved = 1;
    // With the flags already cleared, reset_pick finds no line to put back from the stored pixels.
    std::fill(fp.line_modified.begin(), fp.line_modified.end(), 0);
    fp.sets.picked_material = -1;
    reset_pick();
    remove_button_follow();
    scene_set_modified();
    menu_update_all();
}

void facepick_new_material() {
    if (!fp.open || materials_count() > material_table_limit)
        return;
    if (listed_count() == 0) {
        status_info_msg(hint_no_material);
        return;
    }
    int added = -1;
    try {
        if (materials_add(1) != 1)
            return;
        added = materials_count() - 1;
        tes_bb_mgr_insert_material_slot(); // billboard materials stay at the end
        int m = listed_count() - 1;
        // The new entry first sits at the end of the table. With 5 listed materials and 2
        // billboards it is added at 7, and after the billboards make room it is the last listed
        // one, 6 - 1 = 5. The handler below needs the index that holds at the time.
        added = m;
        material_set_smooth_cos(m, new_material_smooth_cos);
        material_set_tree(m, proptree_new_node('e'));
        int listed = listed_count();
        // The counter only rises, so numbers are not reused after a removal. With 6 listed it goes
        // from 0 to 6; at 9 with 8 listed it goes to 10.
        name_counter = name_counter < listed ? listed : name_counter + 1;
        char name[64];
        std::snprintf(name, sizeof name, "%s%d", msg_text(msg_material_name), name_counter);
        material_set_name(m, name); // cut at 31 bytes on a character boundary
        material_set_use_count(m, 0);
        fill_list();
        make_current(m, true);
        // Follows make_current, so the undo copy records the new material as the one to remove.
        save_undo(undo_new);
        fp.faces_moved = 1;
    } catch (const std::exception &) {
        if (material_index_valid(added)) {
            proptree_free(material_tree(added));
            material_set_tree(added, nullptr);
            material_remove(added);
        }
        fill_list();
    }
}

void facepick_remove() {
    int i = material_current_index();
    if (!fp.open || !material_index_valid(i) || material_use_count(i) != 0) {
        msg_format_error(error_material_has_faces);
        status_show_pending(1, 1, 1);
        return;
    }
    // Comes before the removal: it records index i for undo and frees a material still held in
    // spare slot 2, which the next call fills.
    save_undo(undo_removed);
    material_remove_keep(2, i);
    // Closes the gap in the numbering: after removing 3, faces and samples of material 4 become 3
    // and those of 5 become 4.
    renumber_materials(i + 1, -1);
    fill_list();
    make_current(0, true);
    fp.faces_moved = 1;
}

// Reverses the last step and leaves a state from which another call redoes it. Most cases run the
// same functions as the buttons, which save the opposite step themselves.
void facepick_undo() {
    if (!fp.open)
        return;
    switch (fp.undo_state) {
    case undo_new:
        // facepick_remove acts on the current material, so the one that was added must be selected
        // first.
        make_current(fp.undo_material, true);
        facepick_remove();
        break;
    case undo_removed: {
        int i = fp.undo_material;
        if (i < 0 || i > materials_count() || !material_insert_from_spare(2, i))
            return;
        renumber_materials(i, 1); // the removed material had no face
        fill_list();
        make_current(i, true);
        // The state is set directly because save_undo would treat the old state as a removal to
        // finish and free the spare. undo_material still holds i, which is what undo_new needs.
        fp.undo_state = undo_new;
        menu_enable(command_undo, 1);
        break;
    }
    case undo_moved: {
        int giver = fp.undo.picked_material, receiver = fp.undo_material;
        restore_undo_copy();
        // Swaps the roles. After a move from 3 to 5 the pick belongs to 5 and 3 is current, so
        // facepick_move takes the same faces back. It saves 5 and 3 in turn, so the next undo
        // moves them to 5 again.
        fp.sets.picked_material = receiver;
        make_current(giver, true);
        facepick_move();
        break;
    }
    case undo_cleared:
        restore_undo_copy();
        draw_highlight();
        pick_buttons_follow();
        rewrite_texts();
        fp.undo_state = undo_clear_undone;
        break;
    // Clearing again saves undo_cleared, so repeated undo switches between the pick and the empty
    // set.
    case undo_clear_undone: facepick_clear(); break;
    default: break;
    }
}

// ---- Tests and the benchmark -------------------------------------------------------------------

FacepickView facepick_view() {
    // The values are matched by position, so their order must follow the fields of FacepickView.
    return {fp.open, pick_mode, fp.sets.count, fp.sets.picked_material, fp.sets.last_face,
            fp.undo_state, fp.faces_moved, fp.face_limit};
}

bool facepick_is_picked(int f) { return in_sets(f) && bit(fp.sets.pick, f); }

// Counts the preview lines now showing checkers, that is, those drawn and not yet put back.
int facepick_highlighted_lines() {
    return (int)std::count(fp.line_modified.begin(), fp.line_modified.end(), (unsigned char)1);
}

void facepick_name_counter_reset() { name_counter = 0; }

// Runs the panel's own growth from one face on freshly sized sets and returns how many faces it
// reaches, the start included; 0 when there is no such face. Works without the panel being open.
int facepick_grow_from(int f, double threshold) {
    const SceneFace *face = face_at(f);
    if (!face)
        return 0;
    fp.face_limit = face_count();
    sets_size(fp.sets, fp.face_limit);
    add_face(f);
    grow_region(face->material, threshold);
    int n = fp.sets.count;
    fp.sets = PickSets{};
    fp.face_limit = fp.open ? fp.face_limit : 0;
    return n;
}
