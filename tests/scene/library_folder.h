// Test helper of the document tests: an empty user and library folder below the test root.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/dirs.h"

// An empty user and library folder, so the shader library can be reached after a read, as in a
// real run.
inline void user_folder_make_known() {
    std::string path = std::string(std::getenv("TESSARINE_TEST_ROOT")) + "/library";
    ::mkdir(path.c_str(), 0755);
    dirs_folders.user.volume = 0;
    std::snprintf(dirs_folders.user.path, sizeof dirs_folders.user.path, "%s", path.c_str());
    dirs_folders.user_known = true;
    dirs_folders.library = dirs_folders.user; // the library root the shader library scans
    dirs_folders.library_known = true;
}
