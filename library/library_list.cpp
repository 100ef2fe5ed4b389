// The list of the program's own library (see library_list.h), read through the text scanner.
#include "library/library_list.h"

#include <cstring>

#include "core/scanner.h"

namespace {

// The buffer is emptied first, so a scan that stores nothing gives an empty string; the callers
// test for that where a folder, base or shader is required.
std::string token() {
    char buffer[256];
    buffer[0] = '\0';
    scan_read_token(buffer, sizeof buffer);
    return buffer;
}

bool read_item(LibraryListItem &item) {
    item.base = token();
    item.names[0] = token();
    item.names[1] = token();
    item.shader = token();
    // The colour is optional and only a digit starts it. Without one, has_colour stays false and
    // the next word is left for the loop in library_list_read.
    int c = scan_peek_after_spaces();
    if (c >= '0' && c <= '9') {
        item.has_colour = true;
        for (int &v : item.colour)
            v = scan_read_int();
    }
    // Empty display names are accepted, but an item without a base or shader ends the list.
    return !item.base.empty() && !item.shader.empty();
}

} // namespace

std::vector<LibraryListFamily> library_list_read(const char *path) {
    std::vector<LibraryListFamily> families;
    if (!path || !scan_open_file(path))
        return families;
    // The end of the file is permitted while the list is read; the reset below the catch also runs
    // after a ScanError.
    scan_set_end_allowed(1);
    try {
        while (scan_peek_nonblank() != -1) {
            std::string word = token();
            if (word == "family") {
                LibraryListFamily family;
                family.folder = token();
                family.names[0] = token();
                family.names[1] = token();
                if (family.folder.empty())
                    break;
                // Later "downloads" and "item" lines go to families.back(), so one that comes
                // before the first family ends the list.
                families.push_back(family);
            } else if (word == "downloads" && !families.empty()) {
                families.back().downloads = true;
            } else if (word == "item" && !families.empty()) {
                LibraryListItem item;
                if (!read_item(item))
                    break;
                families.back().items.push_back(item);
            } else {
                break;
            }
        }
    } catch (const ScanError &) {
    }
    scan_set_end_allowed(0);
    scan_close();
    return families;
}
