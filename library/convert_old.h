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

// The conversion's room: the bytes missing on the drive for files totalling total bytes (which
// need 1.5 times their size, truncated) with free bytes free; 0 when they fit or the free space
// is unknown (negative). Compared in 64 bits: libraries above 2 GB are common.
long long convert_space_missing(long long total, long long free_bytes);
// The total size of the root's own files (not those of its folders), in 64 bits.
long long convert_root_size(const char *root);
