// Expert mode and the developer menus: seven built-in menus (Expert, Pixel, Show, Shaders,
// Release Tools, Testing, Record) with fixed English texts, hidden until shown, built again after
// every language load and shown again when they were shown before. State (expert_menus.cpp): the
// expert flag, and per menu its order number, built flag and remembered shown flag. Called by the
// message catalogue's language load, the hidden key sequence of the preview and command 108.
#pragma once

extern int expert_mode; // 0 or 1

// Flips expert mode, shows general message 62 (on) or 63 (off) in the status line, and reopens
// the material's panel in the new mode when the colour panel or the shader panel is current.
void expert_mode_toggle();

void expert_build_menus(); // builds each developer menu that is not built yet
void expert_reset_menus(); // before a reload: every developer menu is built again after it
void expert_show_menus();  // shows every menu whose remembered shown flag is set
void expert_toggle_expert();
void expert_toggle_pixel();
void expert_toggle_show();
void expert_toggle_shaders();
void expert_toggle_release_tools();
void expert_toggle_testing();
void expert_toggle_record();

// The order number of a developer menu by its id (803 to 809); -1 when it is not built.
int expert_menu_order(int id);
