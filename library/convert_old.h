// Old libraries: an older form of the library kept every item in the root with one list file,
// "-shaders.lst", naming its families and items. This module reads that list into the family
// table. Converting the items themselves (their old shader texts and pickers) is still to come,
// so commands 105 and 107 beep. No state of its own: the list goes into the shader library's
// table. Called by the conversion and the import of names.
#pragma once

constexpr int convert_family_most = 99; // later family blocks of an old list are dropped
constexpr const char *old_list_name = "-shaders.lst";

// Reads the old list at path into the (cleared) family table: a header of language indexes, one
// per name column (none: one column, language 0), then blocks of a '>', the family's column
// names and item lines (the file, then its column names). Header integers past the 20th and
// indexes outside 0..19 are read and their columns ignored. 1 when the list could be opened.
int convert_read_list(const char *path);
