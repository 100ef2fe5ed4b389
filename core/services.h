// The services that core/ calls upward: every operation of a higher folder that a core module
// uses, declared here once so that core/ names nothing above it and a reader sees in one place
// what it needs. Each group says which folder implements it; the program and every tool link the
// one library, so each call reaches its real implementation. Also implemented above: error_show
// of core/errors.h, whose window is app/error_window.cpp. Only core/ modules include this header
// for their needs; the implementing folders keep their own headers for everyone else.
#pragma once

#include "core/msg.h"

// ---- The program's end (app/app.cpp) -----------------------------------------------------------

// The exit statuses: 0 after a quit request, 1 after a fatal road (fatal_error, error_show (1),
// out of memory) or a start that failed.
constexpr int APP_EXIT_OK = 0;
constexpr int APP_EXIT_FAILURE = 1;

// The shutdown, then the process ends with the exit status (the fatal road and the memory alert's
// quit).
[[noreturn]] void app_quit(int exit_status);

// ---- The message pump (app/winproc.cpp) --------------------------------------------------------

int pump_message();
int pump_message_modal();
void ui_idle_hook();

// ---- Timers (app/timers.cpp) -------------------------------------------------------------------

void timer_run_due();

// ---- Progress (app/progress_window.cpp) --------------------------------------------------------

extern unsigned char progress_abort; // set by Escape; long operations clear it first
void progress_advance(int slot, int n);

// ---- Status texts (app/status_window.cpp) ------------------------------------------------------

void status_set_mode(int mode); // memory mode 0 to 2

// ---- The choosers and the folder walk (app/sysdialogs.cpp) -------------------------------------

int dlg_choose_folder(const char *title, char *out_path);
int dlg_open_image_preview(const char *title, const char *extension_list, char *out_name, char *out_folder);
int dlg_save_document(const char *title, char *name, char *out_folder);
int dir_enumerate_folders(const char *folder, int (*callback)(const char *path, void *context), void *context,
                          int recursive);

// ---- The packed texts (app/respack.cpp) --------------------------------------------------------

char *respack_read_text(const char *name, int *size);

// ---- The language's files and the refresh after a language change (app/shell_services.cpp,
// app/itf_window.cpp, app/language.cpp) ----------------------------------------------------------

const char *path_mes(int language);
const char *path_ovm(int language);
void itf_windows_close_all();

// The refresh of the window texts once a language's texts are loaded: the menus of the language,
// with the developer menus built again after them.
void app_language_changed(int language);

// Where each block goes: kept by the catalogue, handed to a receiver, or both; a block that is
// not kept is read back through its receiver's getter. The receivers are the render and view
// windows of jobs/.
struct MsgBlockRoute {
    bool kept;
    void (*setter)(const char **texts);
    const char **(*getter)();
};

extern const MsgBlockRoute msg_block_routes[msg_block_count];

// ---- The shader library and the current material (library/shaderlib.cpp,
// materials/material_table.cpp) -----------------------------------------------------------------

int shaderlib_find_item(const char *file_name, char *family, int mode);
const char *shaderlib_current_family_name();
const char *material_cur_shader_file();

// ---- Picture formats (imagefiles/mif.cpp) ------------------------------------------------------

// The extension of format i of the format table in probing order, "" for a format without one,
// null past the last format.
const char *mif_format_extension(int i);
