// File-system services (see files.h). State: the program folder, found once or set by a test.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Finds files whose letter case may differ from the disk, locates the program, data and preference
// folders, and reads the available memory. Both regular-file functions rest on
// plat_resolve_nocase, which tries the path as given and then walks it part by part through folder
// listings. The struct below caches the program folder: the first plat_program_folder call fills
// it unless plat_set_program_folder came earlier, and a later set replaces it.
static struct {
    std::string program_folder;
    bool program_folder_known = false;
} files;

static bool path_exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Folds only A to Z by hand, so the result does not depend on the locale and bytes above 127 must
// match exactly.
static bool same_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        unsigned char ca = (unsigned char)*a, cb = (unsigned char)*b;
        if (ca >= 'A' && ca <= 'Z')
            ca = (unsigned char)(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = (unsigned char)(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    // The loop stops at the shorter string's end, so "Plug" against "Plugs" compares a zero byte
    // with 's' and fails.
    return *a == *b;
}

// The entry of folder whose name matches name without regard to case; the first in byte order.
static std::optional<std::string> find_in_folder(const std::string &folder, const std::string &name) {
    DIR *dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    while (struct dirent *entry = ::readdir(dir)) {
        if (!same_nocase(entry->d_name, name.c_str()))
            continue;
        // readdir promises no order, so the whole folder is read and the smallest name kept:
        // "DATA" beats "Data" because 'A' (65) sorts before 'a' (97).
        if (!best || std::strcmp(entry->d_name, best->c_str()) < 0)
            best = std::string(entry->d_name);
    }
    ::closedir(dir);
    return best;
}

static std::string path_join_part(const std::string &folder, const std::string &part) {
    if (folder.empty())
        return part;
    if (folder.back() == '/')
        return folder + part;
    return folder + "/" + part;
}

std::optional<std::string> plat_resolve_nocase(const std::string &path) {
    if (path.empty())
        return std::nullopt;
    if (path_exists(path))
        return path;

    // A relative path starts empty so that the result stays relative; the listing below then reads
    // "." instead.
    std::string resolved = path[0] == '/' ? "/" : "";
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(start, slash - start);
        start = slash + 1;
        // Leading, doubled and trailing slashes give empty parts: "/a//b/" walks only "a" and "b".
        if (part.empty())
            continue;
        std::string candidate = path_join_part(resolved, part);
        // A part that exists as spelled is kept, and only a missing one costs a listing. With
        // /srv/maps/oak.png on disk, "/srv/Maps/Oak.png" keeps "/srv", then finds "maps" and
        // "oak.png".
        if (!path_exists(candidate)) {
            auto found = find_in_folder(resolved.empty() ? "." : resolved, part);
            if (!found)
                return std::nullopt;
            candidate = path_join_part(resolved, *found);
        }
        resolved = candidate;
    }
    return resolved;
}

// The program and its tools share one folder of data and plug-ins: a tool runs from the "tools"
// folder beside the program (build/tools next to build/tessarine), so an executable whose own
// folder holds no "data" while its parent does belongs to the program of the parent folder.
static std::string program_folder_of(const std::filesystem::path &exe_folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(exe_folder / "data", ec) &&
        std::filesystem::is_directory(exe_folder.parent_path() / "data", ec))
        return exe_folder.parent_path().string();
    return exe_folder.string();
}

// The reference is to the cached string itself, so a later plat_set_program_folder changes what a
// holder sees.
const std::string &plat_program_folder() {
    if (!files.program_folder_known) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        files.program_folder = ec ? std::string(".") : program_folder_of(exe.parent_path());
        files.program_folder_known = true;
    }
    return files.program_folder;
}

void plat_set_program_folder(const std::string &folder) {
    files.program_folder = folder;
    // Stops at one character so that the root "/" survives; "/opt/app//" becomes "/opt/app".
    while (files.program_folder.size() > 1 && files.program_folder.back() == '/')
        files.program_folder.pop_back();
    files.program_folder_known = true;
}

std::string plat_user_data_folder() {
    std::string folder;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // A relative value counts as unset and falls back to HOME.
    if (xdg && xdg[0] == '/') {
        folder = std::string(xdg) + "/tessarine";
    } else {
        const char *home = std::getenv("HOME");
        folder = std::string(home && home[0] ? home : "/tmp") + "/.local/share/tessarine";
    }
    std::error_code ec;
    // The error code keeps a failure from throwing; the path is returned even if the folder could
    // not be made.
    std::filesystem::create_directories(folder, ec);
    return folder;
}

std::string plat_user_config_folder() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/tessarine";
    const char *home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.config/tessarine";
}

long long plat_mem_available() {
    FILE *f = std::fopen("/proc/meminfo", "re");
    if (!f)
        return 0;
    char line[256];
    long long kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        // Other lines fail at the literal text and leave kib at 0, which is also the answer when
        // no line matches.
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib * 1024;
}

std::optional<std::string> plat_resolve_regular_nocase(const std::string &path) {
    if (path.empty())
        return std::nullopt;
    std::optional<std::string> real = plat_resolve_nocase(path);
    struct stat info;
    // stat follows symbolic links, so a link to a regular file passes.
    if (!real || ::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return real;
}

int plat_open_regular_nocase(const std::string &path) {
    std::optional<std::string> real = plat_resolve_regular_nocase(path);
    // The caller owns the descriptor and must close it; a failed open also gives -1.
    return real ? ::open(real->c_str(), O_RDONLY | O_CLOEXEC) : -1;
}
