// The shader library: families of shader and billboard files. Least real: no family is loaded,
// so no item is found and no family is current; the library's own issue completes it.
#pragma once

// 1 when the file name is an item of a family, whose name then goes into family (32 bytes, or
// null); in mode 1 the user folder's family sub-folders are searched too.
int shaderlib_find_item(const char *file_name, char *family, int mode);

// The current family's name in the interface language, or null when none is current.
const char *shaderlib_current_family_name();
