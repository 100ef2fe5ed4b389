// Old libraries: an older form of the library kept every item in the root with one list file,
// "-shaders.lst", naming its families and items, and its shader files and pickers in an older
// text syntax. This module reads that list into the family table and converts such a library
// into family folders: a folder and a family file per family, every old shader text and picker
// translated into the current syntax, the files they use copied under numbered names, the old
// previews kept, an item list per item, and a report of the items that failed (their old files
// moved into a folder of failed items). It also imports only the names of an old list into the
// items already loaded. State: one static record in convert_old.cpp (the conversion's report,
// its list of old files to delete, the failure count, the skip-missing-files flag, the copies'
// prefix, destination and list, the preview shown). Main thread only. Called by the first scan
// of the library (the offer), the command dispatcher (commands 105 and 107) and the tests.
#pragma once

#include <cstddef>

constexpr int convert_family_most = 99; // later family blocks of an old list are dropped
constexpr const char *old_list_name = "-shaders.lst";
constexpr const char *old_list_backup_name = "-shaders.old";
constexpr const char *old_delete_list_name = "-shaders.tmp"; // the old files deleted at the end

// The result codes of one item; the report's message is the code + 420 (block 0).
namespace convert_code {
constexpr int converted = 0;
constexpr int shader_missing = 2;
constexpr int preview_missing = 3;
constexpr int list_not_created = 4;
constexpr int shader_not_opened = 5;
constexpr int shader_not_created = 6;
constexpr int file_missing = 7;
constexpr int file_not_copied = 8;
constexpr int parameters_unended = 9;
constexpr int no_leading_bang = 10;
constexpr int picker_not_opened = 11;
constexpr int picker_not_created = 12;
} // namespace convert_code

// The kinds of copied files: a picker's background, a map, an interface item's two pictures.
namespace copy_kind {
constexpr int background = 0;
constexpr int map = 1;
constexpr int picture_on = 2;
constexpr int picture_off = 3;
} // namespace copy_kind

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

// ---- the conversion ----
// Converts the old library of the library root (the user folder): the room checked, the list
// read, each family converted, the old files deleted, the report shown when items failed, the
// old list deleted and the table cleared. 1 when the conversion ran.
int shaderlib_convert_confirmed();
// At the first scan: when the root holds an old list, the question of message 434, and the
// conversion on a yes.
void shaderlib_offer_conversion();
// Command 105 (declared in shaderlib.h): the browser frozen, the library folder chosen and made
// the user folder, the conversion run there. Command 107: shaderlib_import_list.

// Converts family f of the table into its folder below the root; with step, the progress bar
// advances after each item.
void convert_family(int family, int step);

// Where a file named by an old shader lies besides the root: a volume and a folder ("" none).
struct OldFilePlace {
    long volume;
    char folder[256];
};
// Copies the file named (at most size bytes, "" left alone) into the destination folder under
// the next numbered name of kind, records the pair among the item's copies (a name met again
// takes its copy's name) and puts the new name into name (and, with a place, the destination
// folder into it). 0 done, 7 the file is
// missing or its name is not one plain file name (nothing touched), 8 the copy failed.
int old_file_copy(int kind, char *name, std::size_t size, OldFilePlace *place);
// Translates the old shader text old_file (in the root) into new_file in folder. A result code.
int old_shader_translate(const char *old_file, const char *new_file, const char *folder);
// Translates the old picker old_picker (in the root) into new_picker in folder. A result code.
int old_cpk_translate(const char *old_picker, const char *new_picker, const char *folder);
// Writes the report line of code for old_file, removes what the item wrote into folder (unless
// the code is 2 or 3), moves the item's old files into the failed-items folder and counts it.
void convert_report_failure(int code, const char *old_file, const char *folder);

// ---- the conversion's settings, for the callers and tests ----
// Starts an item: the copies' name prefix and destination folder (the old files are looked for
// in the library root), its list of copies emptied. The copy counters are those of the
// library's edits (shaderlib_edit.h).
void convert_set_destination(const char *prefix, const char *folder);
int convert_failure_count();
void convert_skip_missing_set(int flag); // the skip-missing-files flag
// Whether the Alt key is held when a missing file is reported: the key's state by default.
extern int (*convert_alt_probe)();
