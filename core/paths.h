// Paths and file URLs. Two families: helpers on C texts in the caller's fixed buffers (used by the
// procedural code next to the folder operations of dirs.h), and operations on std::string for
// the class-based code (documents, the render queue, the library, drag-and-drop payloads), which
// throw standard exceptions. Paths use "/"; a text from the original platform may still start
// with a drive ("C:"). No state. Any thread, except the operations that say they touch the
// current folder.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t path_max_bytes = 256; // a fixed path buffer: 255 bytes and the terminator

// ---- C texts ----

// Appends "/" unless the folder text already ends with it, then the name. 1 done; 0 when the
// result would not fit in size bytes, and the folder is left as it was.
int path_append(char *folder, const char *name, std::size_t size = path_max_bytes);

// Folder out: the path up to its last "/" ("" without one). Name out: the text after it (the
// whole path without one). Either out may be null; each holds path_max_bytes.
void path_split(const char *path, char *folder_out, char *name_out);

// The text after the last "/" (the whole path without one), at most 255 bytes. A byte search is
// safe: "/" never occurs inside a UTF-8 sequence.
void path_name_part(const char *path, char *name_out);

// Rewrites the path in its precomposed form. Linux keeps names as they were given: nothing to do.
void path_precompose(char *path);

// The path when it is at most max_len bytes; else "..." followed by the tail that starts at the
// first separator after which at most max_len bytes remain (the separator is "/" when the path
// holds one, else "\"; the tail from the last separator when none is short enough; the whole
// path when it holds none). out holds out_size bytes.
void path_shorten(const char *path, int max_len, char *out, std::size_t out_size = path_max_bytes);

// The path without a drive part: a leading letter and ":" of a text from the original platform
// are dropped; a Linux path is copied as it is. out holds out_size bytes.
void path_tail_after_drive(const char *path, char *out, std::size_t out_size = path_max_bytes);

// ---- std::string ----

// True when path ends with suffix, without regard to ASCII case; a suffix longer than the path
// gives false; an empty suffix gives true.
bool path_ends_with_nocase(const std::string &path, const char *suffix);

// The path up to its last "." (anywhere in the text) followed by extension (which carries its own
// "."); a path without "." gets the extension appended.
std::string path_change_extension(const std::string &path, const char *extension);

// The text before the last "/", and the text up to and including it. Both throw
// invalid_argument "Path doesn't contain '\'" for a path without "/".
std::string path_parent(const std::string &path);
std::string path_folder(const std::string &path);

// The text after the last "/" (the whole path without one); points into path.
const char *path_file_name(const std::string &path);

// folder and name with exactly one "/" between them when the folder does not end with one; an
// empty folder gives "/" and the name. path_join_temp builds on a folder held in a temporary.
std::string path_join(const std::string &folder, const char *name);
std::string path_join_temp(std::string &&folder, const char *name);

// File system; no exceptions. path_mkdir, path_rmdir and path_remove give 0 on success.
bool path_exists(const std::string &path);
bool path_folder_exists(const std::string &path); // a folder that can be entered; the current folder is not touched
int path_mkdir(const std::string &path);
int path_rmdir(const std::string &path);
int path_remove(const std::string &path);
std::string path_current_folder();

// "file://" followed by the path with each blank written "%20", each "%" "%25", each ":" "|",
// all other bytes as they are; an absolute path keeps its "/" as the URL's root ("file:///a").
// A relative path is given a "/" first, as the original platform's "file:///" did.
std::string path_to_file_url(const std::string &path);

// The reverse: the URL must be at least 8 bytes and begin with "file:///", and its "/" after
// "file://" is the root. "%" with two hex digits (either case) gives that byte, "|" gives ":".
// Throws invalid_argument "URL invalid" for another beginning, a "%" without two hex digits and
// "%00" (a NUL would cut the path).
std::string file_url_to_path(const char *url);

// The part of path after the longest common beginning with base, cut back to just after the
// last ":" or "/" inside that beginning, escaped as path_to_file_url escapes (no prefix).
std::string path_relative_url(const std::string &path, const std::string &base);

// The relative URL decoded as file_url_to_path decodes (without the prefix), joined to the
// base folder. The result may leave the base folder through ".."; writers check path_is_inside.
std::string url_relative_to_path(const std::string &base_folder, const char *relative_url);

// A relative path written with ":" separators becomes one with "/" (":a::b" gives "./a/../b").
// A path without ":" is kept; one whose first ":" is not its first byte throws runtime_error
// "Path must be relative".
void path_from_colon_relative(std::string &path);

// True when folder joined with relative, lexically normalised ("." and ".." resolved), is the
// folder or lies inside it. Code that writes to a decoded path checks it first.
bool path_is_inside(const std::string &folder, const std::string &relative);
