// The frame files of a folder in frame order (see frame_folder.h).
#include "jobs/frame_folder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

// Lists a folder's regular files in frame order and formats names into bounded buffers. Digit runs
// are compared without converting them: leading zeros are skipped, the longer run is larger, and
// equal lengths compare as text, so "f9" precedes "f10" and long runs cannot overflow.
// render_frames_in_order sorts the bare names this way and adds the folder afterwards.
int render_frame_name_compare(const char *a, const char *b) {
    while (*a && *b) {
        bool da = *a >= '0' && *a <= '9', db = *b >= '0' && *b <= '9';
        if (da && db) {
            while (*a == '0')
                ++a;
            while (*b == '0')
                ++b;
            std::size_t na = std::strspn(a, "0123456789"), nb = std::strspn(b, "0123456789");
            if (na != nb)
                return na < nb ? -1 : 1;
            int c = std::strncmp(a, b, na);
            if (c)
                return c;
            a += na, b += nb;
            continue;
        }
        if (*a != *b)
            return (unsigned char)*a < (unsigned char)*b ? -1 : 1;
        ++a, ++b;
    }
    return *a ? 1 : *b ? -1 : 0;
}

std::vector<std::string> render_frames_in_order(const char *folder) {
    std::vector<std::string> names;
    DIR *dir = folder ? ::opendir(folder) : nullptr;
    if (!dir)
        return names;
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string path = std::string(folder) + "/" + e->d_name;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.push_back(e->d_name);
    }
    ::closedir(dir);
    // Names such as "f7" and "f07" compare as 0, so plain string order decides between them and
    // the result does not depend on the order of reading.
    std::sort(names.begin(), names.end(), [](const std::string &x, const std::string &y) {
        int c = render_frame_name_compare(x.c_str(), y.c_str());
        return c ? c < 0 : x < y;
    });
    for (std::string &n : names)
        n = std::string(folder) + "/" + n;
    return names;
}

int render_bounded_name(char *out, std::size_t size, const char *format, ...) {
    if (!out || !size)
        return 0;
    std::va_list args;
    va_start(args, format);
    int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    // The count from vsnprintf leaves out the final null, so 32 characters already do not fit in
    // 32 bytes.
    if (n < 0 || (std::size_t)n >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}
