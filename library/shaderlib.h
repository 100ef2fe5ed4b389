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
// At the first scan, the offer to convert an old library of the root (convert_old.cpp).
void shaderlib_offer_conversion();

// The library's commands and its family-names dialog (panel 58): commands 6 and 100 start the
// shader pick (shader_pick.cpp), command 101 makes a shader from a picked image (shader_pick.cpp),
// the dialog is family_dialog.cpp.
// Commands 105 and 107 convert an old library and import its names (convert_old.cpp).
void shader_pick_save();               // command 6
void shader_pick_save_as();            // command 100
void shader_from_picked_image();       // command 101
void shaderlib_convert_old_at_start(); // command 105
void shaderlib_import_list(int mode);  // command 107
void family_dialog_open();
void family_dialog_close();

// ---- edits of the table, for the library's edit operations ----
// A file of the folder as it lies there: the exact name, else one matching without regard to
// case; "" when none.
std::string shaderlib_name_in(const std::string &folder, const std::string &name);
// Entry i of family f taken out (the later ones move down) into out; 1 when done.
int shaderlib_entry_remove(int family, int item, ShaderLibraryEntry *out);
// The entry appended to family f (its names stay in the pool); 1 when done.
int shaderlib_entry_append(int family, const ShaderLibraryEntry *entry);
void shaderlib_entry_swap(int family, int a, int b);
// A new family of that name in every language placed last; its index, -1 at the limit.
int shaderlib_family_add(const char *name);
void shaderlib_family_remove(int family);

#include "library/shaderlib_edit.h"
