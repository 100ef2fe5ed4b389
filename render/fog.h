// Fog: the fog record and its panel (panel 8). Least real so far: the fog panel has no window, so
// opening only makes panel 8 current and the rest does nothing. Called by the tool and panel
// dispatch of the shell.
#pragma once

void fog_panel_open();
void fog_panel_close();
void fog_compare_toggle(); // the panel's undo: shows the kept copy against the current fog
void fog_save_copy();      // the panel's snapshot
