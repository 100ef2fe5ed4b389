// Old libraries (see convert_old.h). The list is read through the text scanner in its quiet
// end-of-file mode; its names land in the shader library's table and string pool.
#include "library/convert_old.h"

#include <cctype>
#include <filesystem>
#include <cstring>
#include <vector>

#include "core/scanner.h"
#include "core/strings.h"
#include "library/shaderlib.h"

namespace {

constexpr int column_ignored = -1;

// The header: the language index of each name column, column_ignored for those past the 20th
// or outside 0..19.
std::vector<int> read_header() {
    std::vector<int> columns;
    while (std::isdigit(scan_peek_nonblank())) {
        int language = scan_read_int();
        bool usable = columns.size() < (std::size_t)library_language_count && language >= 0 &&
                      language < library_language_count;
        columns.push_back(usable ? language : column_ignored);
    }
    if (columns.empty())
        columns.push_back(0);
    return columns;
}

// One token per column into names (a language's name stays empty where no column gives it).
void read_columns(const std::vector<int> &columns, const char *(&names)[library_language_count]) {
    const char *empty = shaderlib_pool_add("");
    for (const char *&n : names)
        n = empty;
    char token[library_name_bytes];
    for (int language : columns) {
        token[0] = 0;
        scan_read_token(token, sizeof token);
        if (language != column_ignored && library_name_is_plain(token))
            names[language] = shaderlib_pool_add(token);
    }
}

void read_family(const std::vector<int> &columns) {
    ShaderFamily family = {};
    read_columns(columns, family.names);
    bool kept = family_count() < convert_family_most;
    int f = kept ? shaderlib_family_add("") : -1;
    for (int l = 0; f >= 0 && l < library_language_count; ++l)
        family_name_set(family.names[l], f, l);
    while (scan_peek_nonblank() != -1 && scan_peek_nonblank() != '>') {
        ShaderLibraryEntry entry = {};
        char file[library_name_bytes] = "";
        scan_read_token(file, sizeof file);
        read_columns(columns, entry.names);
        str_copy_bounded(entry.file, file, sizeof entry.file);
        if (f >= 0 && file[0])
            shaderlib_entry_append(f, &entry);
    }
}

} // namespace

int convert_read_list(const char *path) {
    shaderlib_clear();
    if (!path || !scan_open_file(path))
        return 0;
    scan_set_end_allowed(1);
    try {
        std::vector<int> columns = read_header();
        while (scan_skip_to_char('>') && !scan_end_reached())
            read_family(columns);
    } catch (const ScanError &) {
        // the list ends where it ends
    }
    scan_set_end_allowed(0);
    scan_close();
    return 1;
}

long long convert_space_missing(long long total, long long free_bytes) {
    if (free_bytes < 0 || total <= 0)
        return 0;
    long long need = total + total / 2; // 1.5 times, truncated, without a double's rounding
    return need > free_bytes ? need - free_bytes : 0;
}

long long convert_root_size(const char *root) {
    namespace fs = std::filesystem;
    long long total = 0;
    std::error_code ec;
    if (!root)
        return 0;
    for (const fs::directory_entry &e : fs::directory_iterator(root, ec)) {
        std::error_code size_ec;
        if (e.is_regular_file(size_ec)) {
            std::uintmax_t size = e.file_size(size_ec);
            if (!size_ec)
                total += (long long)size;
        }
    }
    return total;
}
