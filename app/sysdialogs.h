// System dialogs and folder walks: the folder chooser, the picture open dialog, the document
// save dialog, and the depth-first walk over folders. The choosers are the program's own
// windows; until they exist, each answers from the platform's scripted answers and gives
// "cancel" when none is queued. Main thread only (the walk changes the current folder).
#pragma once

#include <string>

// The filter text of a file chooser: pairs of a display name, a NUL, "*" and the pattern, a NUL,
// and one more NUL at the end. length counts everything but that final NUL; an empty filter is
// one NUL.
struct FilterText {
    std::string text;
    std::size_t length;
};
void filter_list_init(FilterText *filter);
// Appends (name, "*" + pattern).
void filter_list_add(FilterText *filter, const char *name, const char *pattern);
const char *filter_list_text(const FilterText *filter);
void filter_list_free(FilterText *filter);

// The file chooser in open mode: filter, the filter selected first (1-based), the title, the
// current folder as start, only existing files. 1 with the chosen path and the filter the user
// left selected; 0 on cancel. Until the chooser window exists the answers are the platform's
// scripted ones: a scripted path that names no file is passed over, as the must-exist rule of
// the window would refuse it.
int dlg_open_file(const char *title, const FilterText &filter, int first_filter, std::string &out_path,
                  int *out_filter_index);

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

// Calls the callback with the path (folder, "/", name) of every regular file of folder, in name
// order (ascending bytes), then, while depth is above 0, of every sub-folder with depth - 1. "."
// and "..", links to folders and other non-regular entries are passed over. The current folder is
// not changed. A callback result of 0 stops the whole walk with 0; otherwise 1 (also for a folder
// that cannot be read).
int dir_enumerate_files(const char *folder, DirFolderCallback callback, void *context, int depth);

// The screen's standard size: the smallest of 640, 800, 1024, 1152, 1280 and 1600 at least the
// screen's width (1600 above 1280), and of 480, 600, 768, 864, 882, 1024 and 1200 its height.
int screen_width_class();
int screen_height_class();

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
