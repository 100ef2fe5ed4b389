// The shader library: families of shader and billboard files. Least real: no family is loaded,
// so no item is found and no family is current; the library's own issue completes it.
#pragma once

// 1 when the file name is an item of a family, whose name then goes into family (32 bytes, or
// null); in mode 1 the user folder's family sub-folders are searched too.
int shaderlib_find_item(const char *file_name, char *family, int mode);

// The current family's name in the interface language, or null when none is current.
const char *shaderlib_current_family_name();

// The library's commands and its family-names dialog (panel 58). Least real so far: no family is
// loaded, so the commands beep; the dialog has no window (opening makes panel 58 current).
int shaderlib_has_families(); // 0: no family is loaded
void shader_pick_save();                 // command 6
void family_create_from_scene();         // command 7
void shader_pick_save_as();              // command 100
void shader_from_picked_image();         // command 101
void shaderlib_convert_old_at_start();   // command 105
void shaderlib_import_list(int mode);    // command 107
void family_dialog_open();
void family_dialog_close();
