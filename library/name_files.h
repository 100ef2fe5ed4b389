// The library's name files: a family's ".fam" and an item's ".TXT" list. Both start with a
// comment line, an empty line and 20 name lines (one per interface language); an item list goes
// on with the files of the item after a '>'. This module reads the name lines through the text
// scanner, fills missing names, writes whole files and rewrites one name line, all through the
// atomic write so that a failed write leaves the old file. It also owns the test that every name
// the library takes from a file or writes to one must pass. No state. Called by the shader
// library (shaderlib.cpp), its tool (tools/libtool) and the later library dialogs.
#pragma once

#include <string>
#include <vector>

struct ShaderLibraryEntry;

constexpr int library_language_count = 20; // interface language indexes 0..19
constexpr int library_name_bytes = 256;    // a name of at most 255 bytes and its terminator

using LibraryNames = char[library_language_count][library_name_bytes];

// True when the name can be written into a name file and read back as it was: valid UTF-8 of
// at most 255 bytes without '"', line ends or other control characters.
bool library_name_is_plain(const char *name);

// Reads the name lines of the file into names (a missing or unusable name is left empty): 1
// when the file could be opened. Each name is cut at 255 bytes at a character boundary;
// invalid UTF-8 reads as a missing name. The file ends quietly wherever it ends.
int names_file_read(const char *path, LibraryNames &names);

// Reads the name lines of a text in memory (the fuzz target and tests).
void names_text_read(const char *text, int length, LibraryNames &names);

// The fill rule: the reference is name 1 when present, else the first present one; every
// missing name gets the reference when its index is above 0, else default_text.
void names_fill(const char *names[library_language_count], const char *default_text);

// The files of an item list: every token after the '>' that follows the name lines, in order.
int names_file_list(const char *path, std::vector<std::string> &files);

// Writes a whole name file: the header, the 20 name lines and, when files is given, the item
// list's file part (the first file after '>', the others after three spaces). 1 when written;
// 0 when a name is not plain or the write failed, the old file left as it was.
int names_file_write(const char *path, const char *const names[library_language_count],
                     const std::vector<std::string> *files);

// Rewrites the name line of language index in the file (bit 0 of flags: the first column gets
// the name; bit 1: the second) or inserts a line when the file has none for that index. The
// file's stamp is kept. 1 when written; 0 when the name is not plain, the index is outside
// 0..19 or the file cannot be read or written, and the file is then as it was.
int names_file_set_line(const char *path, const char *name, int index, int flags);

// The family file "<folder_name>.fam" in the current folder with the 20 names of the family.
int fam_write(const char *folder_name, int family);
// The entry's item list in the current family's folder: its names, its ".SDR", and its ".PRW",
// ".CPK" and the new names of the file-name substitution table that exist beside it.
int item_list_write(const ShaderLibraryEntry *entry);
