// The plan companion of a view list editor: while the editor's plan button is down it keeps a
// plan view open in its own window, translates the plan view's handle ids into pairs (view index,
// role) that the editor understands, forwards the plan view's callbacks to the editor, and
// renumbers its pairs when views are inserted or removed. State: each editor embeds one companion
// (its fields below); the callbacks find the active one through plan_companion_current. Callers:
// the view list editor base and its object-view and parallel-view editors.
#pragma once

#include <cstdint>
#include <vector>

struct PlanView;
class UIView;

struct PlanMapEntry {
    std::int32_t handle_id = -1; // -1: a free entry
    std::int32_t view_index = -1;
    std::int32_t role = -1;
};

constexpr int plan_map_block = 256; // entries added to the map at a time

struct PlanCompanion {
    UIView *plan_owner = nullptr;
    PlanView *plan_view = nullptr; // null while closed
    std::int32_t plan_window = 0;
    std::int32_t block_count = 0; // 0 while closed
    std::vector<PlanMapEntry> handle_map; // block_count x 256 entries

    // Opens the plan view in plan_window, fills it through the owner and shows projection 1
    // (top); stays closed when the window cannot be opened.
    void plan_open();
    void plan_close();
    bool plan_is_open() const { return plan_view != nullptr; }
    bool plan_shows_top() const;
    // Adds a handle for the pair with drawing suspended (resuming does not redraw); its id.
    int plan_add_handle(int view_index, int role, std::uint32_t type, std::uint32_t flags,
                        std::uint32_t priority, const double *position, const double *target);
    // These four do nothing for a pair without a handle.
    void plan_remove_handle(int view_index, int role, int redraw);
    void plan_move_handle(int view_index, int role, const double *position, const double *target, int redraw);
    void plan_select_handle(int view_index, int role, int redraw);
    void plan_set_handle_angle(int view_index, int role, double degrees, int redraw);
    void plan_add_buttons(int n, const int *items, const int *values);
    void plan_views_inserted_at(int index);    // view indexes >= index move up one
    void plan_views_removed_after(int index);  // view indexes > index move down one
    void plan_redraw();
    void plan_redraw_background();
    // The entry of a pair or of a handle id, null when none.
    PlanMapEntry *entry_of(int view_index, int role);
    PlanMapEntry *entry_of_id(int id);
    void free_map();
};

// The companion of the active view editor, null when none is active.
PlanCompanion *plan_companion_current();
