// System dialogs and folder walks: the folder chooser, the picture open dialog, the document
// save dialog, and the depth-first walk over folders. The choosers are the program's own
// window (chooser_window.h); the platform's scripted answers come first. Main thread only (the
// walk changes the current folder).
#pragma once

#include <string>
#include <vector>

// The three folder buffers, each set to the current folder at entry: the save dialog's, the open
// dialogs' and the folder chooser's. A chooser starts in its buffer and writes the chosen folder
// back; a cancel changes nothing.
constexpr std::size_t DIALOG_PATH_BYTES = 256;
extern char dialog_save_folder[DIALOG_PATH_BYTES];
extern char dialog_open_folder[DIALOG_PATH_BYTES];
extern char dialog_choose_folder[DIALOG_PATH_BYTES];
void dialog_folders_init();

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
// left selected; 0 on cancel. A scripted path that names no file is passed over, as the
// must-exist rule of the window refuses it.
int dlg_open_file(const char *title, const FilterText &filter, int first_filter, std::string &out_path,
                  int *out_filter_index);

// The chooser: one window in three modes. Scripted answers (the platform's test seam) come
// first: a queued path or cancel is taken without showing the window (a relative path is taken
// from the request's start folder, as a name typed into the window); a path the window would
// refuse (open: no such file; folder: no such folder; save: an existing file whose replacing is
// refused; any mode: 256 bytes or more, with a beep) is passed over as the window stays open.
enum class ChooserMode { open, save, folder };
struct ChooserFilter {
    std::string name;
    std::string pattern; // "*.tga;*.bmp": case-insensitive, ";" between patterns
};
struct ChooserRequest {
    ChooserMode mode;
    std::string title;
    const char *start_folder;
    std::vector<ChooserFilter> filters;
    int first_filter; // 1-based
    std::string default_name;
    bool must_exist; // open mode: only an existing file closes the window
};
// 1 with the chosen path (and the filter left selected); 0 on cancel.
int chooser_run(const ChooserRequest &request, std::string &out_path, int *out_filter_index);
// The chooser's window, for a request with no scripted answer.
int chooser_window_run(const ChooserRequest &request, std::string &out_path, int *out_filter_index);
// The filter pairs of a filter text.
std::vector<ChooserFilter> filter_pairs(const FilterText &filter);
// The pattern of an extension list: each "." becomes "*." and each "-" ";".
std::string image_pattern_of(const char *extension_list);

// Out buffers hold 256 bytes; a chosen path that does not fit is refused (0), never cut.
int dlg_choose_folder(const char *title, char *out_path);
int dlg_open_image_preview(const char *title, const char *extension_list, char *out_name, char *out_folder);
int dlg_save_document(const char *title, char *name, char *out_folder);
// The save chooser over Targa pictures (printing): name in and out, as dlg_save_document.
int dlg_save_picture(const char *title, char *name, char *out_folder);

using DirFolderCallback = int (*)(const char *path, void *context);
using DirFileCallback = DirFolderCallback;

// Calls the callback with the path (folder, "/", name; runs of "/" reduced to one) of every
// regular file of folder, in name order (ascending bytes), then, while depth is above 0, of every
// sub-folder with depth - 1. "." and "..", links to folders and other non-regular entries are
// passed over. The current folder is not changed: the walk names every path in full. A callback
// result of 0 stops the whole walk with 0; otherwise 1 (also for a folder that cannot be read).
int dir_enumerate_files(const char *folder, DirFileCallback callback, void *context, int depth);

// Enters folder (through dirs_chdir) and calls the callback with it, then, when recursive is not
// 0, walks every sub-folder the same way, depth first, in the order the system lists them. "."
// and ".." are skipped, and so are links, which could lead round in a circle. A callback
// result of 0 stops the whole walk with 0; otherwise 1.
int dir_enumerate_folders(const char *folder, DirFolderCallback callback, void *context, int recursive);

// The screen's standard size: the smallest of 640, 800, 1024, 1152, 1280 and 1600 at least the
// screen's width (1600 above 1280), and of 480, 600, 768, 864, 882, 1024 and 1200 its height.
int screen_width_class();
int screen_height_class();
// The desktop rectangle (the screen).
void screen_rect(int *top, int *left, int *bottom, int *right);

// Print set-up (command 11) and printing of a window (command 12). Prints go to files: the set-up
// has nothing to set and only invalidates every open window; printing asks for the output file
// in the save chooser (default "print.tga" in the save dialog's folder) and writes the window
// centred on an A4 page at 300 dpi as a 24-bit Targa. Cancel beeps.
void print_setup();
void print_window();

struct WindowRecord;
constexpr int PRINT_PAGE_WIDTH = 2480; // A4 at 300 dpi
constexpr int PRINT_PAGE_HEIGHT = 3508;
// The window printed: the active window, else the render progress window while a still render
// runs, else the preview window; null when none is open.
WindowRecord *print_target_window();
// Raises and repaints the window, reads its pixels row by row and writes the white page with the
// window scaled 2 (a page narrower than 4 window widths) or 4 and centred. The page goes to a
// temporary file in the same folder that replaces path only once it is whole: 1 on success.
int print_window_to_file(WindowRecord *window, const char *path, int page_width, int page_height);
