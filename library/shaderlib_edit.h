// Library edits and applying items: opening the library browser, the highlight of the material
// under a dragged library item, applying a shader item or a dropped item list to a material,
// moving an item to another family, moving, copying and deleting the files of items and
// families, numbered names for copied files, saving a shader item under a new name, and making a
// family of the scene's materials. State (shaderlib_edit.cpp): the drop highlight, the hover
// state, the copy counters and the record of copy calls. Main thread only. Called by the drop
// targets of the preview and the materials palette, the command dispatcher (command 7), the
// library's browsers and dialogs, and the materials' copy and export functions.
#pragma once

#include <string>
#include <vector>

struct ShaderLibraryEntry;

// ---- the browser ----
// 1 when the browser is (or already was) open; 0 without a library (error 6 shown) or when its
// window could not open; another failure code of the scan is returned as it is.
int shaderlib_open();
void shaderlib_browser_closed(); // the browser's close hook

// ---- highlight and hover ----
// Kinds 0 and 3 a material (its palette row and its preview pixels), 1 a family cell.
void drop_highlight_set(int kind, int index);
struct DropHighlight {
    int kind, index;
};
DropHighlight drop_highlight();
// Source 3 while a drop target's pointer moves, (-1, -1) when it leaves.
void shaderlib_hover_cell(int source, int material);
int shaderlib_hovered_material(); // -1 none
void shaderlib_hover_reset();     // the state of a fresh start, for tests

// ---- applying ----
// Library item of the current family onto material; 1 when applied. An index outside the family
// does nothing (0).
int shaderlib_item_apply(int material, int item);
// The last call of shaderlib_item_apply, whatever it did (for the drop targets' tests).
struct ShaderlibApplyCall {
    long count;
    int material, item;
};
extern ShaderlibApplyCall shaderlib_item_apply_last;
// 1 when the current material now uses the shader file (read in the current family's folder, or
// as given when it has a folder part); 0 when the file gave no tree, the material unchanged.
int shaderlib_material_load_sdr(const char *shader_file);
// A dropped item list (or shader file) onto material; its ".SDR" beside it. 1 when applied.
int shaderlib_item_load_sdr(int material, const char *path);

// ---- moving and deleting ----
// Moves item i of family source to family destination, entry and files; 1 when moved. A file of
// the item already in the destination refuses the move (error shown) and changes nothing.
int shaderlib_item_move(int item, int source, int destination);
// Deletes the files of the entry in the current folder (the entry's family folder).
void item_files_delete(const ShaderLibraryEntry *entry);
// Moves the item's files (its list file: ".TXT", or the ".bb" of a billboard) between two
// family folders below the root (folder names, not paths).
void item_files_move(const char *file, const char *source_folder, const char *destination_folder);
int library_file_move(const char *file, const char *source_folder, const char *destination_folder);
void family_folder_delete(const char *folder);
// The files named by an item (its list's files after '>', or a billboard's preview, texture
// images and description) that lie in the family folder, as they lie there; list_file is the
// ".TXT" or ".bb" as it lies in the folder. Names that leave the folder are skipped and logged.
std::vector<std::string> item_files_in(const std::string &folder, const std::string &list_file);

// ---- copies and names ----
void copy_counters_reset();
// The next numbered name of a copy of file: the prefix, the kind's tag ("_BG", "_MAP", "_ON",
// "_OFF"), the kind's counter (counted up) and the file's extension; "" for an unknown kind.
std::string shaderlib_copy_name_next(int kind, const char *prefix, const char *file);
void shaderlib_copy_renamed_file(int kind, const char *file, int source_volume, const char *source_folder,
                                 const char *prefix, int dest_volume, const char *dest_folder);
// The calls made, for the callers' tests.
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
// format holds one "%d"; the name (at most 255 bytes) goes into out. Null when the name cannot be
// created in the current folder (error 21 shown).
char *shaderlib_temp_name(const char *format, char *out);
// Every file the material's shader uses (its picker's, its image maps', its description's)
// copied from the family folder from into the family folder to under numbered names starting
// with prefix, each pair going into the substitution table; the copy counters start again.
void shaderlib_copy_material_files(int material, const char *prefix, const std::string &from, const std::string &to);
// Saves the shader file O of the current family as N with copies of its files; 1 when written.
int shaderlib_item_save_as(const char *old_file, const char *new_file);

// ---- new items and families ----
// Material saved into the current family as a new item named by format ("%d" or "%04d"); 1 when
// saved. With from_pick the pick mode ends first and its grab is the new item's picture; in the
// pick's preview-only mode the grab only replaces the picture of the item the material uses.
int shaderlib_save_material(int material, int from_pick, int report, const char *format);
// A new item of the current family (file in its folder, name in every language): with the
// browser open, the entry at the browser's selected position, its list written, the stamps
// renewed and the browser refreshed; with it closed, the list file alone. 1 when written.
int shaderlib_item_insert(const char *file, const char *name);
void family_create_from_scene(); // command 7
int family_create(const char *name);
// The confirmed replacement of family by a new one of the same name (the old one renamed with
// "_tmp", the new one made, the old one's files, folder and entry removed); 1 when done.
int family_replace(int family, const char *name);
