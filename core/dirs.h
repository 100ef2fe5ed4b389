// The program's well-known folders and the small file utilities. It keeps the application
// folder (the shipped data, <program folder>/data, never written to), the "Scripts" folder of the
// render queue and the other folders the program writes in the user data folder, the document,
// library, external library and user folders, and the default output folder; it changes the
// current folder to any of them, looks a file up across them without regard to letter case,
// offers the folder and file choosers, and copies, moves, deletes and stamps files. Files the
// user keeps are written through the atomic write operation below.
//
// Main thread only: the folders are global state, and most operations change the process's
// current folder. Code on worker threads uses absolute paths and never these operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A folder: a volume number, carried along but never used, and a path of at most 255 bytes. A
// chooser gives volume -1; the application and "Scripts" folders have volume 0.
struct FolderRef {
    int volume;
    char path[256];
};

// The folders of the program, in one record; everything outside this module only reads it.
struct DirsFolders {
    FolderRef app;     // shipped data: <program folder>/data
    FolderRef scripts; // <user data folder>/Scripts: the render queue's working files
    FolderRef plugins; // <program folder>/Plug
    FolderRef document;
    bool document_set;
    FolderRef library; // located once: the external library folder when it can be entered, else app
    bool library_known;
    FolderRef external_library; // from the preferences
    bool external_library_set;
    FolderRef user; // the user's own shaders; from the preferences or chosen when first needed
    bool user_known;
    bool user_ask_next;
    FolderRef default_output;   // $HOME, else the user data folder: output files are the user's own
    char image_extensions[256]; // ".tga-.bmp-" ...: the image chooser's filter
};

extern DirsFolders dirs_folders;

// ---- folders: a result of 1 means the folder could be entered ----

void dirs_init();
// The application folder's path: the one dirs_init set, or <program folder>/data before it ran.
std::string dirs_app_folder();
int dirs_chdir(int volume, const char *path); // 0 for a null or empty path
int dirs_chdir_app();
int dirs_chdir_scripts();
const char *dirs_scripts_folder(int *volume);
int dirs_chdir_document();
void dirs_document_is_app();
void dirs_set_document(int volume, const char *path); // a path of 256 bytes or more is cut
void dirs_set_fallback_library(int volume, const char *path);
int dirs_chdir_library();
int dirs_user_folder_known();
void dirs_request_user_folder();
int dirs_set_user_folder(int volume, const char *path);
int dirs_ask_user_folder(); // 1 set, 2 cancelled, 0 an unusable folder (error text 0 shown)
int dirs_chdir_user();      // 1 entered, 2 the asking was cancelled, 0 otherwise
int dirs_chdir_user_sub(const char *name);
int dirs_chdir_user_default();
int dirs_chdir_kind(int kind);

// Looks the name up in the current folder, the library, the application and the document
// folders, then, when the user folder is known, the user sub-folders of the current material's
// family, of the current family and of general text 433, and every folder below the user folder,
// depth first. The exact name is searched first in all of them, then the name without regard to
// letter case. The folder where it was found stays current and the name as it lies there goes
// into real_name. 1 found, 0 not found.
int dirs_find_file(const char *name, std::string *real_name = nullptr);

// 0 created, 1 when it exists already, else minus the errno value. The volume is ignored.
int dirs_mkdir(const char *name, const char *parent);
int dirs_mkdir(const char *name, const char *parent, int volume);
int dirs_rmdir(const char *path); // 0, or the errno value

int folder_exists(const char *path); // the current folder is restored
int folder_move(const char *path, const char *new_path);
std::uint32_t folder_total_size(int volume, const char *path); // its own files; low 32 bits

// ---- choosers: each pumps one message first and gives volume -1 ----

// path holds 256 bytes; texts a and b are the title and the prompt.
int dirs_choose_folder(int *volume, char *path, int text_a, int text_b);
// The image open dialog filtered by the image extension list; folder and name hold 256 bytes.
int dirs_choose_file(char *folder, int text, int *volume, char *name);
// The document save dialog, starting from default_name; the chosen path (folder, "/", name)
// goes into name (256 bytes).
int dirs_choose_file_in(const char *default_name, int text, int *volume, char *name);

// ---- files ----

int file_exists(const char *path);
// Copies through the atomic write operation: 1 when everything was read and written; 0 when a
// folder or file cannot be opened or a read or write fails, and the destination is as it was.
int file_copy(const char *src_name, int src_volume, const char *src_folder, const char *dst_name,
              int dst_volume, const char *dst_folder);
// Appends the source to the destination: 1, or 0 when a folder or file cannot be opened or a
// read or write fails.
int file_append_copy(const char *src_name, int src_volume, const char *src_folder, const char *dst_name,
                     int dst_volume, const char *dst_folder);
// Moves folder/name between folders (rename; a copy and a removal across file systems); fails
// when the destination exists. 1 moved, 0 not.
int file_move_between(const char *name, int src_volume, const char *src_folder, int dst_volume,
                      const char *dst_folder);
int file_delete(const char *path); // read-only cleared first; 1 on success
// 1 when folder/name exists and has no owner write bit. Enters the folder (0 when it cannot).
int file_is_readonly(const char *name, int volume, const char *folder);
int file_clear_readonly(const char *path); // chmod u+w; 1 on success

// The creation stamp, a 32-bit value the library compares and puts back. Linux keeps no settable
// creation time, so the stamp is the modification time in whole seconds since 1970.
std::uint32_t file_get_creation_time(const char *path); // 0 when the file cannot be read
void file_set_creation_time(std::uint32_t value, const char *path);

// Free bytes of the current folder's file system, capped at 2,147,483,647; 1,000,000 when the
// system cannot tell.
long disk_free_space();
// 0 with error text 30 shown when fewer than 100,000 bytes are free, else 1.
int disk_space_check();
// Free bytes of the current folder's file system without the cap, for sizes above 2 GB; -1 when
// the system cannot tell.
long long disk_free_bytes();

// 1 when the file-name part has an extension listed in the image extension list.
int filetypes_match(const char *file_name);

// ---- the atomic write operation, for every file the user keeps ----
// The data go to a temporary file in the target's folder, which is flushed and renamed over the
// target only when everything was written; otherwise the target stays as it was.

struct AtomicFile {
    FILE *fp = nullptr;
    std::string target;
    std::string temp;
    bool failed = false; // set by the writer on a short write; commit then abandons

    AtomicFile() = default;
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    ~AtomicFile(); // abandons a file that was not committed
};

// Opens the temporary file for binary writing; null when it cannot be made.
FILE *file_atomic_begin(AtomicFile &file, const char *target);
// Flushes, syncs and renames over the target: 1 on success; 0 and the temporary removed otherwise.
int file_atomic_commit(AtomicFile &file);
// Closes and removes the temporary file; the target is untouched. Safe to call twice.
void file_atomic_abandon(AtomicFile &file);
