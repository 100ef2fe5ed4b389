// Application folders and file lookup (see dirs.h). No state of its own: the application folder
// follows the program folder of the platform layer.
#include "core/dirs.h"

#include <unistd.h>

#include <sys/stat.h>

#include "platform/files.h"

std::string dirs_app_folder() { return plat_program_folder() + "/data"; }

static bool is_regular_file(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The real path of candidate when it names a file (case ignored); its folder becomes current.
static int dirs_try(const std::string &candidate, std::string *real_name) {
    auto real = plat_resolve_nocase(candidate);
    if (!real || !is_regular_file(*real))
        return 0;
    std::size_t slash = real->rfind('/');
    if (slash != std::string::npos && ::chdir(slash == 0 ? "/" : real->substr(0, slash).c_str()) != 0)
        return 0;
    if (real_name)
        *real_name = (*real)[0] == '/' || slash == std::string::npos ? *real : real->substr(slash + 1);
    return 1;
}

int dirs_find_file(const char *name, std::string *real_name) {
    if (!name || !*name)
        return 0;
    std::string n(name);
    if (n.find('/') != std::string::npos)
        return dirs_try(n, real_name);
    return dirs_try(n, real_name) || dirs_try(dirs_app_folder() + "/" + n, real_name);
}
