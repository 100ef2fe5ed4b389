// The plan companion of a view list editor (see plan_companion.h). State: none of its own; each
// editor embeds its companion, and the plan view's plain callbacks find the active one.
#include "jobs/plan_companion.h"

#include "app/controls.h"
#include "app/winproc.h"
#include "editors/planview.h"
#include "jobs/ui_view.h"
#include "preview/preview_keys.h"

namespace {

// Connects a plan view window to the view list editor that owns it. The plan view knows its
// handles by id and the editor by view index and role; handle_map translates between them.
// Callbacks from the plan view carry no companion, so they look up the active editor's one, turn
// the id into a pair and pass the event to the owner; without an owner or a matching entry they do
// nothing or answer 0. In the other direction the editor names a pair and the companion finds the
// id. The map has entries from plan_open until plan_close.
PlanCompanion *companion_with_owner(UIView **owner) {
    PlanCompanion *c = plan_companion_current();
    *owner = c ? c->plan_owner : nullptr;
    return *owner ? c : nullptr;
}

// ---- view callbacks ----

void on_button(int item, int pressed) {
    UIView *owner;
    if (companion_with_owner(&owner))
        owner->plan_on_button(item, pressed);
}

int on_key(WindowRecord *, int key) {
    // The sequence hook sees each key first. Keys it takes, and the left and right arrows, are
    // reported as handled and do not reach the owner.
    if (key_sequence_hook(key) || key == KEY_LEFT || key == KEY_RIGHT)
        return 1;
    UIView *owner;
    return companion_with_owner(&owner) ? owner->plan_on_key(key) : 0;
}

int on_empty_press(PlanView *, int x, int y) {
    UIView *owner;
    return companion_with_owner(&owner) ? owner->plan_on_empty_press(x, y) : 0;
}

// Dragging or releasing on an empty spot has no effect in the editor; these fill the callback
// slots.
void on_empty_drag(PlanView *, int, int) {}
void on_empty_release(PlanView *) {}

// ---- handle callbacks ----

PlanMapEntry *entry_for(int id, UIView **owner) {
    // A non-null result guarantees that *owner is set too, which the handle callbacks rely on when
    // they call through it.
    PlanCompanion *c = companion_with_owner(owner);
    return c ? c->entry_of_id(id) : nullptr;
}

void on_select(PlanView *, int id, int picked_target) {
    UIView *owner;
    if (PlanMapEntry *e = entry_for(id, &owner))
        owner->plan_on_select(e->view_index, e->role, picked_target);
}

int on_check_move(PlanView *, int id, const double *point, int zero, int target_flag) {
    UIView *owner;
    PlanMapEntry *e = entry_for(id, &owner);
    if (!e)
        return 0;
    // The owner gets a copy, so nothing it does to p changes the plan view's point.
    double p[3] = {point[0], point[1], point[2]};
    return owner->plan_on_check_move(e->view_index, e->role, p, zero, target_flag);
}

void on_moved(PlanView *, int id, const double *position, const double *target, int target_flag, int both) {
    UIView *owner;
    if (PlanMapEntry *e = entry_for(id, &owner))
        owner->plan_on_moved(e->view_index, e->role, position, target, target_flag, both);
}

// No handle id comes with a release, so there is no entry to look up and the owner alone is told.
void on_released(PlanView *) {
    UIView *owner;
    if (companion_with_owner(&owner))
        owner->plan_on_released();
}

// The user closed the plan window: the companion closes, and the owner's button comes up.
void on_window_close(WindowRecord *) {
    PlanCompanion *c = plan_companion_current();
    if (!c)
        return;
    // Closing comes before the button is released, so anything the release sets off finds the
    // companion already closed.
    c->plan_close();
    if (UIView *owner = c->plan_owner)
        if (owner->plan_button && ctl_is_pressed(owner->plan_button))
            ctl_unpress(owner->plan_button);
}

} // namespace

// The companion is a member of the editor, so the pointer lives as long as that editor and must
// not be freed.
PlanCompanion *plan_companion_current() {
    UIView *e = view_editor_current();
    return e ? &e->plan : nullptr;
}

void PlanCompanion::free_map() {
    // clear alone keeps the memory; shrink_to_fit asks for it to be given back.
    handle_map.clear();
    handle_map.shrink_to_fit();
    block_count = 0;
}

void PlanCompanion::plan_open() {
    if (plan_view)
        return;
    plan_view = planview_create(plan_window, on_window_close);
    if (!plan_view)
        return;
    // The map and the callbacks are set up before plan_fill, because the owner adds its handles
    // there through plan_add_handle.
    block_count = 1;
    handle_map.assign(plan_map_block, PlanMapEntry{});
    planview_set_callbacks(plan_view, on_button, on_key, on_empty_press, on_empty_drag, on_empty_release);
    if (plan_owner)
        plan_owner->plan_fill();
    planview_init_projections(plan_view);
    planview_redraw(plan_view);
}

// May be called when already closed. A nested call during the destruction finds plan_view null and
// does not destroy the view twice.
void PlanCompanion::plan_close() {
    if (plan_view) {
        PlanView *view = plan_view;
        plan_view = nullptr; // callbacks during the destruction find the companion closed
        planview_destroy(view);
    }
    free_map();
}

bool PlanCompanion::plan_shows_top() const { return plan_view && plan_view->projection == PLAN_TOP; }

// Free entries hold -1 as view index and role, so the test on handle_id keeps a search for (-1,
// -1) from matching one. The pointer is good until the map grows or is freed.
PlanMapEntry *PlanCompanion::entry_of(int view_index, int role) {
    for (PlanMapEntry &e : handle_map)
        if (e.handle_id >= 0 && e.view_index == view_index && e.role == role)
            return &e;
    return nullptr;
}

PlanMapEntry *PlanCompanion::entry_of_id(int id) {
    // Free entries carry id -1; without this test a search for -1 would answer one of them.
    if (id < 0)
        return nullptr;
    for (PlanMapEntry &e : handle_map)
        if (e.handle_id == id)
            return &e;
    return nullptr;
}

int PlanCompanion::plan_add_handle(int view_index, int role, std::uint32_t type, std::uint32_t flags,
                                   std::uint32_t priority, const double *position, const double *target) {
    if (!plan_view)
        return -1;
    PlanMapEntry *slot = nullptr;
    for (PlanMapEntry &e : handle_map)
        if (e.handle_id < 0) {
            slot = &e;
            break;
        }
    if (!slot) {
        // With all 256 entries in use the map grows to 512 and the new handle takes entry 256. The
        // slot is addressed after the resize, since growing may move the entries. A negative id
        // from the plan view would leave the slot free.
        std::size_t first_new = handle_map.size();
        ++block_count;
        handle_map.resize((std::size_t)block_count * plan_map_block, PlanMapEntry{});
        slot = &handle_map[first_new];
    }
    planview_set_drawing(plan_view, 0);
    int id = planview_add_handle(plan_view, type, position, target, flags, priority, on_select, on_check_move,
                                 on_moved, on_released);
    *slot = PlanMapEntry{id, view_index, role};
    planview_set_drawing(plan_view, 1);
    return id;
}

void PlanCompanion::plan_remove_handle(int view_index, int role, int redraw) {
    if (PlanMapEntry *e = entry_of(view_index, role)) {
        // The id is saved before the entry is cleared, and the entry is cleared before the plan
        // view drops the handle, so a callback during the removal no longer finds the pair.
        int id = e->handle_id;
        *e = PlanMapEntry{};
        planview_remove_handle(plan_view, id, redraw);
    }
}

void PlanCompanion::plan_move_handle(int view_index, int role, const double *position, const double *target,
                                     int redraw) {
    if (PlanMapEntry *e = entry_of(view_index, role))
        planview_move_handle(plan_view, e->handle_id, position, target, redraw);
}

void PlanCompanion::plan_select_handle(int view_index, int role, int redraw) {
    if (PlanMapEntry *e = entry_of(view_index, role))
        planview_select_handle(plan_view, e->handle_id, redraw);
}

void PlanCompanion::plan_set_handle_angle(int view_index, int role, double degrees, int redraw) {
    if (PlanMapEntry *e = entry_of(view_index, role))
        planview_set_handle_angle(plan_view, e->handle_id, degrees, redraw);
}

// items and values run in parallel and must both hold n elements.
void PlanCompanion::plan_add_buttons(int n, const int *items, const int *values) {
    if (!plan_view)
        return;
    for (int i = 0; i < n; ++i)
        planview_add_button(plan_view, items[i], values[i]);
}

// An insertion at 2 turns indexes 2 and 3 into 3 and 4 and leaves 1 alone. Call it before adding
// the new view's handles, or those would be shifted as well.
void PlanCompanion::plan_views_inserted_at(int index) {
    for (PlanMapEntry &e : handle_map)
        if (e.handle_id >= 0 && e.view_index >= index)
            ++e.view_index;
}

// After view 2 is removed, index 3 becomes 2. The removed view's own handles must be gone by then,
// or two entries would share one pair and entry_of would find whichever comes first.
void PlanCompanion::plan_views_removed_after(int index) {
    for (PlanMapEntry &e : handle_map)
        if (e.handle_id >= 0 && e.view_index > index)
            --e.view_index;
}

void PlanCompanion::plan_redraw() {
    if (plan_view)
        planview_redraw(plan_view);
}

// Keeps the projection the plan view is showing.
void PlanCompanion::plan_redraw_background() {
    if (plan_view)
        planview_redraw_background(plan_view, plan_view->projection, 0);
}
