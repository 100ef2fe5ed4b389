// Paths and file URLs (see paths.h). No state.
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/utf8.h"

// Bounded copy that never cuts a UTF-8 sequence.
static void copy_bounded(char *out, const char *text, std::size_t size) {
    if (!out || size == 0) return;
    // One byte is held back for the terminator, so a 256-byte buffer takes at most 255 bytes of
    // text, or fewer when the cut would split a sequence. Null text is copied as an empty one.
    std::size_t n = utf8_cut(text ? text : "", size - 1);
    std::memcpy(out, text ? text : "", n);
    out[n] = '\0';
}

static char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

int path_append(char *folder, const char *name, std::size_t size) {
    if (!folder || !name) return 0;
    std::size_t len = std::strlen(folder);
    bool slash = len > 0 && folder[len - 1] == '/';
    // Counts the separator only when it is missing, plus the terminator: "/a" and "b" need 2 + 1 +
    // 1 + 1 = 5 bytes. An empty folder also gets a separator, giving "/b".
    std::size_t need = len + (slash ? 0 : 1) + std::strlen(name) + 1;
    if (need > size) return 0;
    if (!slash) folder[len++] = '/';
    std::strcpy(folder + len, name);
    return 1;
}

void path_split(const char *path, char *folder_out, char *name_out) {
    if (!path) path = "";
    const char *slash = std::strrchr(path, '/');
    if (folder_out) {
        // The folder part has no terminator of its own inside path, so it is copied out first. For
        // "/a" it is empty.
        std::string folder = slash ? std::string(path, slash - path) : std::string();
        copy_bounded(folder_out, folder.c_str(), path_max_bytes);
    }
    if (name_out) copy_bounded(name_out, slash ? slash + 1 : path, path_max_bytes);
}

void path_name_part(const char *path, char *name_out) { path_split(path, nullptr, name_out); }

void path_precompose(char *path) { (void)path; }

void path_shorten(const char *path, int max_len, char *out, std::size_t out_size) {
    if (!path) path = "";
    std::size_t len = std::strlen(path);
    // A negative max_len means no limit.
    if (max_len < 0 || len <= (std::size_t)max_len) {
        copy_bounded(out, path, out_size);
        return;
    }
    char sep = std::strchr(path, '/') ? '/' : '\\';
    const char *last = std::strrchr(path, sep);
    if (!last) {
        copy_bounded(out, path, out_size);
        return;
    }
    const char *tail = last;
    for (const char *p = path; *p; ++p) {
        // Scanning from the front finds the longest tail that fits. With max_len 6, "/a/bc/d.x"
        // leaves 8 bytes after its first separator and 6 after its second, giving ".../bc/d.x".
        // The limit leaves out the dots and the separator, so the result can be longer than
        // max_len.
        if (*p == sep && std::strlen(p + 1) <= (std::size_t)max_len) {
            tail = p;
            break;
        }
    }
    copy_bounded(out, (std::string("...") + tail).c_str(), out_size);
}

void path_tail_after_drive(const char *path, char *out, std::size_t out_size) {
    if (!path) path = "";
    char c = path[0];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    copy_bounded(out, letter && path[1] == ':' ? path + 2 : path, out_size);
}

bool path_ends_with_nocase(const std::string &path, const char *suffix) {
    if (!suffix) return true;
    std::size_t n = std::strlen(suffix);
    // Must precede the loop, whose unsigned subtraction would wrap for a longer suffix.
    if (n > path.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (ascii_upper(path[path.size() - n + i]) != ascii_upper(suffix[i])) return false;
    }
    return true;
}

std::string path_change_extension(const std::string &path, const char *extension) {
    std::size_t dot = path.rfind('.');
    std::string result = dot == std::string::npos ? path : path.substr(0, dot);
    return result + (extension ? extension : "");
}

static std::size_t last_slash_or_throw(const std::string &path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) throw std::invalid_argument("Path doesn't contain '\\'");
    return slash;
}

// The separator itself is dropped, so the parent of "/a" is the empty text, whereas path_folder
// gives "/".
std::string path_parent(const std::string &path) { return path.substr(0, last_slash_or_throw(path)); }

std::string path_folder(const std::string &path) { return path.substr(0, last_slash_or_throw(path) + 1); }

const char *path_file_name(const std::string &path) {
    std::size_t slash = path.rfind('/');
    // The pointer is good only while the caller's string lives unchanged.
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

std::string path_join(const std::string &folder, const char *name) { return path_join_temp(std::string(folder), name); }

std::string path_join_temp(std::string &&folder, const char *name) {
    // The empty test comes first because back() on an empty string is undefined.
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += name ? name : "";
    return std::move(folder);
}

bool path_exists(const std::string &path) {
    struct stat st;
    // Links are followed, so one whose target is gone counts as absent, as does a path that cannot
    // be examined.
    return ::stat(path.c_str(), &st) == 0;
}

bool path_folder_exists(const std::string &path) {
    // Entering the folder would change the process's current folder under every other thread;
    // a folder that can be entered is a folder that may be searched.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Creates only the last component, with permissions narrowed by the process's umask; an existing
// folder is a failure.
int path_mkdir(const std::string &path) { return ::mkdir(path.c_str(), 0777); }
int path_rmdir(const std::string &path) { return ::rmdir(path.c_str()); }
int path_remove(const std::string &path) { return std::remove(path.c_str()); }

std::string path_current_folder() {
    std::vector<char> buffer(4096);
    // Fails with an empty result when the folder's path does not fit in 4096 bytes with its
    // terminator.
    if (!::getcwd(buffer.data(), buffer.size())) return std::string();
    return std::string(buffer.data());
}

// The four replacements of the URL form; nothing else is escaped.
static std::string url_escape(const std::string &path) {
    std::string out;
    out.reserve(path.size() + 8);
    for (char c : path) {
        if (c == ' ') out += "%20";
        else if (c == '%') out += "%25";
        else if (c == ':') out += '|';
        else out += c;
    }
    return out;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static std::string url_decode(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '%') {
            int hi = hex_value(p[1]);
            // The second digit is read only after the first proves valid, so a "%" at the end of
            // the text never leads past the terminator.
            int lo = hi < 0 ? -1 : hex_value(p[2]);
            if (lo < 0) throw std::invalid_argument("URL invalid");
            if (hi == 0 && lo == 0) throw std::invalid_argument("URL invalid");
            out += char(hi * 16 + lo);
            // Skips the two digits; the loop's own step passes the "%". "%2F" gives 2 × 16 + 15 =
            // 47, which is "/".
            p += 2;
        } else if (*p == '|') {
            out += ':';
        } else {
            out += *p;
        }
    }
    return out;
}

std::string path_to_file_url(const std::string &path) {
    return std::string(path.empty() || path[0] != '/' ? "file:///" : "file://") + url_escape(path);
}

std::string file_url_to_path(const char *url) {
    if (!url || std::strlen(url) < 8 || std::strncmp(url, "file:///", 8) != 0) {
        throw std::invalid_argument("URL invalid");
    }
    // Skips 7 bytes rather than 8 to keep the third slash as the root.
    return url_decode(url + 7);
}

std::string path_relative_url(const std::string &path, const std::string &base) {
    std::size_t common = 0;
    while (common < path.size() && common < base.size() && path[common] == base[common]) ++common;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < common; ++i) {
        // Cutting at a separator keeps names whole: "/a/bcd.x" against "/a/bce" shares 5 bytes,
        // but the cut falls at 3 and gives "bcd.x". No ".." is ever produced, and without a shared
        // separator the whole path is used.
        if (path[i] == '/' || path[i] == ':') cut = i + 1;
    }
    return url_escape(path.substr(cut));
}

std::string url_relative_to_path(const std::string &base_folder, const char *relative_url) {
    // Only the relative part is decoded; a "%" in base_folder is an ordinary character.
    std::string relative = url_decode(relative_url ? relative_url : "");
    return path_join(base_folder, relative.c_str());
}

void path_from_colon_relative(std::string &path) {
    std::size_t colon = path.find(':');
    if (colon == std::string::npos) return;
    if (colon != 0) throw std::runtime_error("Path must be relative");
    std::string result = "./";
    std::size_t start = 1;
    // Each pass turns the text before the next colon into a folder step. In ":a::b" the first pass
    // adds "a/", the second finds an empty segment and adds "../", and "b" is left for after the
    // loop.
    for (std::size_t next; (next = path.find(':', start)) != std::string::npos; start = next + 1) {
        std::string segment = path.substr(start, next - start);
        result += segment.empty() ? std::string("../") : segment + "/";
    }
    result += path.substr(start);
    // Assigned only at the end, so path is unchanged when the function throws.
    path = std::move(result);
}

// The components of a path with "." and ".." resolved; ".." at the root of an absolute path
// stays at the root, and a relative path keeps its leading "..".
static std::vector<std::string> normal_components(const std::string &path) {
    std::vector<std::string> parts;
    bool absolute = !path.empty() && path[0] == '/';
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        // The last component has no slash after it; using the size moves start past the end and
        // stops the loop.
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." cancels only a real name, never an earlier "..": the relative "a/../../b"
            // drops "a", keeps the second ".." and ends as "..", "b".
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

// Whole components are compared, not text, so "/a/b" with "../bc" gives "a", "bc" and fails
// although "/a/bc" begins with "/a/b". The check is purely lexical: the disk is not consulted and
// symbolic links are not resolved.
bool path_is_inside(const std::string &folder, const std::string &relative) {
    std::vector<std::string> base = normal_components(folder);
    std::vector<std::string> joined = normal_components(path_join(folder, relative.c_str()));
    if (joined.size() < base.size()) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (joined[i] != base[i]) return false;
    }
    return true;
}
