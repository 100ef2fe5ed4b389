// The library browser: the window over the families of shader and billboard files, its freezing
// during renders, and the flag set while a library shader is being applied to a material. Least
// real so far: the browser does not exist, so it is never open or frozen, nothing is being
// applied (each flag starts at 0 and tests may set it), and its commands beep. State
// (browser.cpp): the three flags. Called by the command dispatcher, its enable rules and the tool
// selection.
#pragma once

extern int browser_open;       // the browser window is open
extern int browser_frozen;     // frozen during a render: command 51 is off
extern int shaderlib_applying; // a library shader is being applied

void browser_open_unless_frozen(); // command 51
// Closes the browser when open (remembering it) and disables command 51; nests. The last thaw
// re-enables 51 and reopens the browser when it had been open.
void browser_freeze();
void browser_thaw();
int browser_freeze_depth();
void browser_rename_entry_ask(); // command 106
