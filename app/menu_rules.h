// The enable rules: which commands are on, computed from the scene, the materials, the panels,
// the preview and the library. State: none (the sets are menu.cpp's). Called by the dispatcher
// after documents change, the quit answer, the modal windows and the panels.
#pragma once

void menu_update_all();
void menu_update_panel_commands(int on);
void menu_update_6_7();
void menu_enable_defaults();
void menu_modal_state(); // while a modal dialog is up
void menu_enable_print(int on);
void menu_update_preview_checks();
