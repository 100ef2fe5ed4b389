// Loadable modules for the plug-in engine, in place of the original platform's module and
// version calls: the program's own module, loading a plug file by absolute path, its symbols and
// file name, the listing of a folder by name suffix, the version marker of a file and the check
// that nobody but the owner can rewrite a file before it is loaded. State (modules.cpp): the
// table of loaded modules with their paths and the text of the last failure. Called by the
// plug-in engine (scene/plugins/) and its tools and tests, on the interface thread only.
//
// Modules are never unloaded: a plug's code and its objects stay valid until the process ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The program's module. Its file is <program folder>/<program file name>, so a test that moves
// the program folder (plat_set_program_folder) moves the module's file with it.
void *plat_module_self();

// Loads a module from an absolute path (dlopen, resolving every symbol now, kept local).
// A relative path is never searched for: it fails. On failure the answer is none and
// plat_module_error gives the loader's text.
void *plat_module_load(const std::string &path);

// The address of a symbol of a module, or none (plat_module_error then says why).
void *plat_module_symbol(void *module, const char *name);

// The text of the last failure of plat_module_load or plat_module_symbol, at most 255 bytes.
const char *plat_module_error();

// The path a module was last loaded from; the program's file for plat_module_self(); "" for a handle
// this layer did not give.
std::string plat_module_file_name(void *module);

// The regular files of a folder whose names end in suffix (letter case ignored), sorted in byte
// order so that the same folder gives the same order on every run. Names only, no folder.
std::vector<std::string> plat_list_files(const std::string &folder, const std::string &suffix);

// The version text of a file's marker "PLUGFILEVERSION=": the printable ASCII bytes after its
// first occurrence, up to a zero byte, at most 63. None when the file has no marker within its
// first 256 MB or cannot be read.
std::optional<std::string> plat_file_version(const std::string &path);

// False when the file (or folder) or the folder holding it can be written by others, or when it
// cannot be examined.
bool plat_path_trusted(const std::string &path);
