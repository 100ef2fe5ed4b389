// Loadable modules (see modules.h). State: the program's own handle, the table of loaded modules
// with the paths they came from (small: the plug files of one folder), and the last failure text.
#include "platform/modules.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/files.h"

namespace {

struct LoadedModule {
    void *handle;
    std::string path;
};

struct {
    void *self = nullptr;
    std::vector<LoadedModule> loaded;
    char error[256] = "";
} modules;

constexpr std::size_t version_block = 64 * 1024;          // bytes read at a time
constexpr std::size_t version_limit = 256u * 1024 * 1024; // bytes searched at most
constexpr std::size_t version_text_max = 63;              // bytes of version text kept
constexpr char version_tag[] = "PLUGFILEVERSION=";
constexpr std::size_t version_tag_len = sizeof version_tag - 1;

} // namespace

static void keep_error(const char *text) {
    std::snprintf(modules.error, sizeof modules.error, "%s", text ? text : "unknown error");
}

void *plat_module_self() {
    if (!modules.self)
        modules.self = ::dlopen(nullptr, RTLD_NOW);
    return modules.self;
}

void *plat_module_load(const std::string &path) {
    // A name without a folder would make the loader search LD_LIBRARY_PATH and the system
    // folders, and a relative one depends on the current folder: neither is ever loaded.
    if (path.empty() || path[0] != '/') {
        keep_error("not an absolute path");
        return nullptr;
    }
    ::dlerror();
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        keep_error(::dlerror());
        return nullptr;
    }
    // The same file again (by any link to it) gives the same module: it now answers to the path
    // it was last loaded by, the one its plug's reports should name.
    for (LoadedModule &m : modules.loaded) {
        if (m.handle == handle) {
            m.path = path;
            return handle;
        }
    }
    modules.loaded.push_back({handle, path});
    return handle;
}

void *plat_module_symbol(void *module, const char *name) {
    if (!module || !name) {
        keep_error("no module");
        return nullptr;
    }
    ::dlerror();
    void *address = ::dlsym(module, name);
    if (!address) {
        const char *why = ::dlerror();
        keep_error(why ? why : "symbol is null");
    }
    return address;
}

const char *plat_module_error() { return modules.error; }

static std::string program_file_name() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("tessarine") : exe.filename().string();
}

std::string plat_module_file_name(void *module) {
    if (module && module == plat_module_self())
        return plat_program_folder() + "/" + program_file_name();
    for (const LoadedModule &m : modules.loaded)
        if (m.handle == module)
            return m.path;
    return "";
}

static bool ends_with_nocase(const char *name, const std::string &suffix) {
    std::size_t n = std::strlen(name);
    if (n < suffix.size())
        return false;
    return ::strcasecmp(name + (n - suffix.size()), suffix.c_str()) == 0;
}

static bool is_regular_file(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> plat_list_files(const std::string &folder, const std::string &suffix) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (struct dirent *entry = ::readdir(dir)) {
        if (!ends_with_nocase(entry->d_name, suffix))
            continue;
        if (is_regular_file(folder + "/" + entry->d_name))
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The version text that starts at text: printable ASCII up to a zero byte, bounded.
static std::string version_text_at(const std::string &window, std::size_t start) {
    std::string text;
    for (std::size_t i = start; i < window.size() && text.size() < version_text_max; ++i) {
        unsigned char c = (unsigned char)window[i];
        if (c < 0x20 || c > 0x7E)
            break;
        text.push_back((char)c);
    }
    return text;
}

std::optional<std::string> plat_file_version(const std::string &path) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
    if (!file)
        return std::nullopt;
    std::vector<char> block(version_block);
    std::string window; // the bytes not yet searched, with the tail of the last block before them
    std::size_t read_total = 0;
    bool at_end = false;
    while (true) {
        if (!at_end) {
            std::size_t asked = std::min(version_block, version_limit - read_total);
            std::size_t got = std::fread(block.data(), 1, asked, file.get());
            read_total += got;
            window.append(block.data(), got);
            at_end = got < asked || read_total >= version_limit;
        }
        std::size_t found = window.find(version_tag, 0, version_tag_len);
        if (found != std::string::npos) {
            std::size_t start = found + version_tag_len;
            if (at_end || window.size() - start > version_text_max)
                return version_text_at(window, start);
            continue; // the text may go on in the next block
        }
        if (at_end)
            return std::nullopt;
        // A tag cut by the block boundary is found with the next block.
        window.erase(0, window.size() - std::min(window.size(), version_tag_len - 1));
    }
}

static std::string folder_of(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

static bool writable_by_others(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWOTH) != 0;
}

bool plat_path_trusted(const std::string &path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return !writable_by_others(trimmed) && !writable_by_others(folder_of(trimmed));
}
