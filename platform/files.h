// File-system services of the platform layer: the program and user-data folders, and the
// case-insensitive lookup of names that came from documents, shaders and data files (the
// original platform's file system ignored letter case). Paths use "/" only.
#pragma once

#include <optional>
#include <string>

// The real path of a file or folder named without regard to ASCII letter case, or none.
// The exact name is tried first; on a miss each missing component is looked up in its parent's
// listing. When several names differ only by case, the first in byte order wins.
std::optional<std::string> plat_resolve_nocase(const std::string &path);
// The same for a regular file only: a name that leads to a folder, a FIFO or a device counts as
// missing, so a path from a document can neither block nor feed a reader.
std::optional<std::string> plat_resolve_regular_nocase(const std::string &path);
// A read-only descriptor (close-on-exec) on that regular file, or -1.
int plat_open_regular_nocase(const std::string &path);

// Folder of the program the running executable belongs to, without a trailing "/": the
// executable's own folder (/proc/self/exe), or for a tool in the "tools" folder beside the
// program (a folder without "data" whose parent has it), the program's folder. Its "Plug" and
// "data" folders are the program's, for the program and every tool alike.
const std::string &plat_program_folder();
void plat_set_program_folder(const std::string &folder); // tests and tools

// $XDG_DATA_HOME/tessarine, else $HOME/.local/share/tessarine; created with its parents on each
// call when missing (tests change the environment between calls).
std::string plat_user_data_folder();

// $XDG_CONFIG_HOME/tessarine, else $HOME/.config/tessarine: the preferences' folder. Not created
// here; the writers of preferences create it.
std::string plat_user_config_folder();
// Free physical memory in bytes (MemAvailable of /proc/meminfo), 0 when unknown.
long long plat_mem_available();
