// The shader pick mode: an 80 x 80 frame (160 x 160 on a large preview, scaled down) that the
// user places on the preview to take the picture of a new library item made of the current
// material (command 6) or to refresh the picture of the item the material already uses
// (command 100); the grab of the preview under the frame; and a new library item whose first own
// image map is a picture the user picks (command 101, shader_from_picked_image, declared in
// shaderlib.h with the library's other commands). State (shader_pick.cpp): the frame
// (its position and zoom, kept from one use to the next) and the pick state of a gesture.
// Called by the command dispatcher, the library browser's closing and the saving of a material
// as a library item (shaderlib_edit.cpp).
#pragma once

#include <cstdint>
#include <vector>

constexpr int pick_mode_new_item = 0, pick_mode_preview_only = 1;
constexpr int pick_region_outside = 1, pick_region_border = 2, pick_region_inside = 3;
constexpr int pick_band = 5; // the border band's width on each side of an edge

struct PickFrame {
    int x, y; // top-left corner in preview pixels counted from the top; -1, -1 when not placed
    int zoom; // 1 or 2: the frame covers 80 x zoom preview pixels square
};
struct PickState {
    int on;
    int region;        // of the last press
    int inside_ctrl;   // the press was inside with Control held
    int offset_x, offset_y;
    int held;          // the button is down
    int ctrl_at_press; // cleared whenever the button is up
    int mode;          // pick_mode_new_item or pick_mode_preview_only
};
const PickFrame &shader_pick_frame();
const PickState &shader_pick_state();
void shader_pick_set_frame(int x, int y); // tests; redrawn while the mode is on

// 1 when the preview holds the frame; the zoom is chosen (a change forgets the position).
int shader_pick_frame_fits();
// The region of a point in preview pixels against the frame.
int shader_pick_region(int x, int y);
void shader_pick_leave();
// The 80 x 80 pixels of the preview under the frame, top row first; empty when the preview's
// stored lines do not hold the frame.
std::vector<std::uint32_t> shader_pick_grab();
