// The shader library: the families of shader and billboard items that live as sub-folders of
// the library root (the user folder), in memory. It holds the family table, the string pool of
// the items' localized names, the lookups by name and by file, the scan of the root, the
// loading of a family's items, keeping memory and disk in step, the renaming of family folders
// after their names, the order stamps, and the first-run copy of the program's own library into
// the user's data folder. State: one static record in shaderlib.cpp (the table, the pool, the
// limit-shown flag), plus the record of copy calls below. Main thread only. Called by the
// materials (document read, texture search, block maps), the shell (preferences, menus,
// language change) and the library's own browsers, dialogs and tools.
#pragma once

#include <string>
#include <vector>

#include "library/name_files.h"

constexpr int shaderlib_family_most = 100; // the family table's size
constexpr int shaderlib_item_file_bytes = 32;

// One library item: its names in each language and its file without folder (the base name with
// ".SDR", or with ".bb" for a billboard).
struct ShaderLibraryEntry {
    const char *names[library_language_count];
    char file[shaderlib_item_file_bytes];
};
using ShaderlibEntry = ShaderLibraryEntry; // the materials' name for it

struct ShaderFamily {
    const char *names[library_language_count];
    int item_count;
    int item_capacity;
    ShaderLibraryEntry *items; // null while the family's items were never loaded
};

struct ShaderFamilyTable {
    ShaderFamily families[shaderlib_family_most];
    int count;
    int current; // -1 when none
};

// The language index the library's names are read in (0..19).
extern int shaderlib_language_index;

// ---- the table and its names (indexes are checked: out of range gives null or 0) ----
void shaderlib_clear();
int shaderlib_has_families();
int family_count();
int family_current();
const char *shaderlib_current_family_name();
const char *family_name(int family, int language);
void family_name_set(const char *text, int family, int language);
int family_item_count(int family);
const char *item_name(int family, int item, int language);
void item_name_set(const char *text, int family, int item, int language, int flags);
int item_name_save(int family, int item, int language, int flags);
const char *item_file(int family, int item);
int family_index_by_name(const char *text); // exact, current language
int family_name_is_free(const char *text);  // ignoring case
const char *shaderlib_pool_add(const char *text);
// The entry's name in the current language; null for a null entry.
const char *shaderlib_entry_name(const ShaderLibraryEntry *entry);
// The family's folder: the root joined with its current-language name ("" when out of range).
std::string shaderlib_family_folder(int family);
// Whether the item is a billboard: its file ends in "bb" (any case), or a ".bb" of its base name
// lies in its family's folder.
int shaderlib_is_billboard(int family, int item);

// ---- lookups (file names compared without regard to case) ----
const ShaderLibraryEntry *shaderlib_find_item_by_file(const char *file, int *family);
// The materials' form: the family's current-language name into family (32 bytes) when given.
const ShaderLibraryEntry *shaderlib_find_item_by_file(const char *file, char *family);
int shaderlib_find_item_pos(const char *file, int *family, int *item);
// 1 when found among the loaded items (the family's name copied into family, 32 bytes, when
// given); in mode 1 each family folder is then searched on disk and a hit is registered.
int shaderlib_find_item(const char *file, char *family, int mode);

// ---- scanning and keeping in step ----
int shaderlib_scan_folders(); // 1 done, 0 no root, else the failure of entering the root
int shaderlib_sync();         // 1 when the table changed
void family_select(int family);
void shaderlib_rescan(int old_language);
void family_stamp_order();
void shaderlib_refresh_shader_names(); // the materials' shader display names
// The folder name rule for family f, whose folder and family file are named folder (the family
// file folder + ".fam"); the rewrite flag rewrites the name line even when the names agree.
void family_folder_match_name(int family, const char *old_fam_name, const char *folder, int rewrite,
                              int flags);
void family_folder_rename(const char *folder, int family, int flags);
void family_folder_rename_from(const char *old_folder);
int family_name_save(const char *folder, int family, int language, int flags);
// The family after a rename or re-read goes to the last place; the current index follows it.
void family_move_last(int family);

// ---- the first run ----
// The user folder when none is set: <user data folder>/Library, seeded from the program's own
// library when it does not exist yet. 1 when the user folder was set.
int shaderlib_default_user_folder();
// Copies every family folder of source into a new folder target (through a temporary folder
// beside it, renamed into place when complete), stamping the items in the order of the list
// file "library.txt" of source. 1 when done; 0 with nothing left behind otherwise. A target
// that exists is left alone (0).
int shaderlib_seed_library(const char *source, const char *target);
// Least real until old libraries are converted: nothing is offered.
void shaderlib_offer_conversion();

// Copies a file that a library item uses into the destination folder under a new numbered name
// and records the old -> new pair; kind 0 a custom picker's background, kind 1 a map's picture.
// Least real: nothing is copied; each call is recorded for the callers' tests.
void shaderlib_copy_renamed_file(int kind, const char *file, int source_volume, const char *source_folder,
                                 const char *prefix, int dest_volume, const char *dest_folder);

struct ShaderlibCopyCall {
    int kind;
    std::string file;
    int source_volume;
    std::string source_folder;
    std::string prefix;
    int dest_volume;
    std::string dest_folder;
};
extern std::vector<ShaderlibCopyCall> shaderlib_copy_calls;

// The library's commands and its family-names dialog (panel 58). Least real so far: the
// commands beep; the dialog has no window (opening makes panel 58 current).
void shader_pick_save();               // command 6
void family_create_from_scene();       // command 7
void shader_pick_save_as();            // command 100
void shader_from_picked_image();       // command 101
void shaderlib_convert_old_at_start(); // command 105
void shaderlib_import_list(int mode);  // command 107
void family_dialog_open();
void family_dialog_close();

// ---- What the drop targets apply ------------------------------------------------------------------
// Least real so far, until the library's browsers exist.

// A dropped item list, or shader file, for material: the path's extension (of exactly four
// characters with its dot) made ".SDR", read into the material's tree, and the material's pixels
// marked for the preview. A path without such an extension gives error text 10. 1 when applied.
int shaderlib_item_load_sdr(int material, const char *path);
// Library item index of the current family onto material: nothing is applied yet, there is no
// library; the calls are recorded.
void shaderlib_item_apply(int material, int index);
// The library browser's hover on the cell of a material; (-1, -1) stops it. Only recorded.
void shaderlib_hover_cell(int kind, int material);
struct ShaderlibHover {
    long calls;
    int kind, material; // of the last call
};
extern ShaderlibHover shaderlib_hover;
struct ShaderlibApplyCalls {
    long applies, loads;                   // item_apply and item_load_sdr calls
    int material, index;                   // of the last item_apply
    int load_material;                     // of the last item_load_sdr
};
extern ShaderlibApplyCalls shaderlib_apply_calls;
