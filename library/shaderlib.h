// The shader library: families of shader and billboard files. Least real: no family is loaded
// and none is current; an item is found on disk as a shader file with its item list (the base
// name with ".TXT") beside it in a sub-folder of the user folder, which names its family. The
// library's own issue completes it.
#pragma once

#include <string>
#include <vector>

// 1 when the file name is an item of a family, whose name then goes into family (32 bytes, or
// null); names are compared without regard to case. Mode 0 answers from the items found so far;
// mode 1 also searches each sub-folder of the user folder for the file beside its item list and
// remembers a hit, the sub-folder's name being the family.
int shaderlib_find_item(const char *file_name, char *family, int mode);
void shaderlib_forget_items(); // test seam: the items found so far are forgotten

// A library entry with its names in each language. Least real: none is known, so null.
struct ShaderlibEntry;
const ShaderlibEntry *shaderlib_find_item_by_file(const char *file_name, char *family);
// The entry's name in the current interface language; null for a null entry.
const char *shaderlib_entry_name(const ShaderlibEntry *entry);
// 1 when the library families can be built: the library root can be entered (it may stay
// current).
int shaderlib_scan_folders();

// The current family's name in the interface language, or null when none is current.
const char *shaderlib_current_family_name();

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

// The library's commands and its family-names dialog (panel 58). Least real so far: no family is
// loaded, so the commands beep; the dialog has no window (opening makes panel 58 current).
int shaderlib_has_families(); // 1 once an item was found on disk
// The language the library's names are matched in, read before a change of language.
extern int shaderlib_language_index;
// Least real: the library holds no family, so these only count their calls.
void shaderlib_rescan(int language_index);
void shaderlib_clear();
void shaderlib_refresh_shader_names(); // the materials' shader display names
struct ShaderlibCalls {
    long rescans, clears, name_refreshes;
};
extern ShaderlibCalls shaderlib_calls;
void shader_pick_save();               // command 6
void family_create_from_scene();       // command 7
void shader_pick_save_as();            // command 100
void shader_from_picked_image();       // command 101
void shaderlib_convert_old_at_start(); // command 105
void shaderlib_import_list(int mode);  // command 107
void family_dialog_open();
void family_dialog_close();
