// Application shell services (see shell.h). No state yet.
#include "app/shell.h"

#include "core/dirs.h"

static std::string path_language_file(int language, const char *extension) {
    return dirs_app_folder() + "/" + std::to_string(language) + extension;
}

std::string path_mes(int language) { return path_language_file(language, ".mes"); }
std::string path_ovm(int language) { return path_language_file(language, ".ovm"); }
