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

// Least real until the browser windows exist: opening marks the window open (1); the family
// shown, the first visible and the selected positions are kept as numbers (selection 0); the
// family browser's refresh and cell drawing only count their calls; the close hook is kept and
// called by browser_window_close.
int browser_window_open();
void browser_window_close();
void browser_set_close_hook(void (*hook)());
void browser_show_family(int family);
int browser_shown_family();
int browser_first_visible();
int browser_selected_position();
void family_browser_refresh();
void family_browser_cell_draw(int family, int highlighted);
struct FamilyBrowserCalls {
    long refreshes;
    int highlighted_cell; // -1 none
};
extern FamilyBrowserCalls family_browser_calls;
// The shader-pick mode's end; nothing until the mode exists.
void shader_pick_leave();
