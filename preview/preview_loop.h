// The preview's idle loop: the program's main loop. Least real so far: the preview has no picture
// to refine yet, so the loop only runs event turns and timer passes until the quit flag is set,
// waiting on the event source until the next timer is due when nothing is pending. No state.
// Called by the application run.
#pragma once

// Before the first turn: no current panel, the menus' default enables and their update, then
// the default tool.
void preview_loop_prepare();
// preview_loop_prepare, then turns until quit_requested is set.
void preview_idle_loop();
// One turn of the loop: an event turn when something is pending, else a wait of at most 100 ms
// or until the next timer, then a timer pass.
void preview_loop_turn();
