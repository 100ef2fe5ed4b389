// The list of the program's own library, "library.txt" of data/library/: one "family" line per
// family (its folder, then its French and English names) followed by one "item" line per item
// (base file name, French and English names, the source shader in data/shaders/, and for a
// colour item its diffuse colour as three integers), and a "downloads" line for the family
// whose folder is the download folder (it holds the downloader's marker file). "#" starts a
// comment. No state. Read by
// the first-run copy of the library (shaderlib.cpp) for the items' order, and by tools/libtool,
// which makes the families from it.
#pragma once

#include <string>
#include <vector>

struct LibraryListItem {
    std::string base;
    std::string names[2]; // French, English
    std::string shader;
    bool has_colour = false;
    int colour[3] = {0, 0, 0};
};

struct LibraryListFamily {
    std::string folder;
    std::string names[2];
    std::vector<LibraryListItem> items;
    bool downloads = false; // the download folder: its folder holds the marker file
};

// The families of the list file, in its order; empty when the file cannot be read. A line that
// does not parse ends the list there.
std::vector<LibraryListFamily> library_list_read(const char *path);
