// System dialogs and folder walks: the folder chooser, the picture open dialog, the document
// save dialog, and the depth-first walk over folders. The choosers are the program's own
// windows; until they exist, each answers from the platform's scripted answers and gives
// "cancel" when none is queued. Main thread only (the walk changes the current folder).
#pragma once

// Out buffers hold 256 bytes; a chosen path that does not fit is refused (0), never cut.
int dlg_choose_folder(const char *title, char *out_path);
int dlg_open_image_preview(const char *title, const char *extension_list, char *out_name, char *out_folder);
int dlg_save_document(const char *title, char *name, char *out_folder);

using DirFolderCallback = int (*)(const char *path, void *context);

// Enters folder (through dirs_chdir) and calls the callback with it, then, when recursive is not
// 0, walks every sub-folder the same way, depth first, in the order the system lists them. "."
// and ".." are skipped, and so are links, which could lead round in a circle. A callback
// result of 0 stops the whole walk with 0; otherwise 1.
int dir_enumerate_folders(const char *folder, DirFolderCallback callback, void *context, int recursive);

// Print set-up (command 11) and printing of the active window (command 12). Least real so far:
// there is no printer road, so both beep.
void print_setup();
void print_window();

// The desktop rectangle (the screen), and its size classes: the smallest of 640, 800, 1024,
// 1152, 1280 and 1600 (1600 above 1280) at least the desktop width, and of 480, 600, 768, 864,
// 882, 1024 and 1200 at least its height.
void screen_rect(int *top, int *left, int *bottom, int *right);
int screen_width_class();
int screen_height_class();
