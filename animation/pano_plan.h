// The panorama plan view (window 34): the handles that stand for the nodes, the entry nodes'
// starting directions and the link ends; the press and drag on each; making, completing and
// deleting links; making the current node its group's entry; and the group repair that keeps one
// entry node in every group. State (pano_plan.cpp): the plan view and the handle ids of every
// node and link. Called by the panorama editor (pano_editor.h) and the plan view's call-backs.
#pragma once

#include <cstdint>

struct PlanView;
struct WindowRecord;

constexpr int pano_plan_window = 34;
constexpr int pano_button_entry = 20, pano_button_link = 21, pano_button_delete = 30;
constexpr std::uint32_t pano_handle_priority = 40;

// The open plan view, null while closed.
PlanView *pano_plan_view();
void pano_plan_open();
void pano_plan_close();
// Frees every handle, adds them again and selects the handle of the element being edited.
void pano_plan_rebuild();
// kind 4 and the link index for a link target handle, kind 3 and the link index for its arrival
// handle (the id just before), kind 0 and the node index for a node handle, else kind 2 and -1.
int pano_handle_identify(int id, int *kind);
// The handle id of node i, -1 none; of link k's target handle at end 0 (a) or 1 (b), -1 none.
int pano_node_handle(int i);
int pano_link_target_handle(int k, int end);
// What a press on handle id does (the plan view's select call-back).
void pano_handle_press(int id);
// What a drag of handle id to position and target does.
void pano_handle_drag(int id, const double *position, const double *target);
// Ends a link being made.
void pano_link_cancel();
// Button 21 pressed: starts a link from the current node.
void pano_link_make();
// Completes the pending link with node b.
void pano_link_complete(int b);
// Button 30: deletes the current link.
void pano_link_delete();
// Button 20: makes the current node its group's entry.
void pano_entry_make();
// A group without an entry node gets node n as its entry.
void pano_group_repair(int n);
// Removes every link that ends at node i (handles and records, counts of the other ends).
void pano_links_remove_at(int i);
// Moves node i's handles to its position and direction.
void pano_plan_node_moved(int i);
// Selects and highlights the current node's handle.
void pano_plan_select_current();
void pano_plan_highlight(int on);
// Whether the plan view was open at the last close of the panel.
extern int pano_plan_was_open;
