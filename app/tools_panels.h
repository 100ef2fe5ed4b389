// The current tool and the current panel: selecting a tool closes the current inspector panel
// and opens the tool's panel (with the material palette and the preview control's handlers set
// as the tool needs), and the four dispatches by panel id (close, open, undo, undo snapshot)
// reach the panels of every subsystem. State (tools_panels.cpp): the current tool and panel, the
// selection guard, the remembered tool, the view-editor switching flag and the material the
// shader editing was last bound to. Called by the command dispatcher, the expert mode and the
// document roads; every panel's opener sets current_panel_id itself.
#pragma once

extern int current_panel_id; // 0: no panel
extern int current_tool;     // 30 material mode, 31 no material, -1 none
// Set while a tool of the view-editor group is selected from another panel of the group (panels
// 35, 36, 37, 38, 42); those panels' openers and closers read it.
extern int view_editor_switching;

// 1 when selected (or already current with its panel open), 0 while another selection runs.
int tool_select(int tool);
int tool_current();
void tool_current_set(int tool);
void tool_suspend(); // remembers the tool, sets none and closes the panel
void tool_resume();
void tool_default();
void tool_material_mode();
void tool_enter_material_mode();
void tool_default_after_load();
void tool_select_material(int index);
void tool_reopen_for_material(int refresh);

void panel_close();
void panel_open(int id);
void panel_undo(); // command 20; the parallel-view panels throw std::runtime_error without their view
void panel_undo_snapshot();
// The current panel's edit step begins again (its undo snapshot), after a preview restart.
void panel_refresh();
