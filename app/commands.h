// The command dispatcher: every menu item, shortcut and frame close request arrives here as a
// command number. Least real so far: command 999 (quit) sets the quit flag that the main loop
// reads; every other command is refused silently. State: the quit flag. Called by the window
// procedures.
#pragma once

extern int quit_requested; // set by command 999

// 1 when the command was handled, 0 when it was refused.
int cmd_dispatch(int command);
