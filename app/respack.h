// The packed interface resources, reading side: the interface pictures and texts can be shipped
// as two pack files instead of many loose files. "IMG.LST" and "TXT.LST" in the library folder
// index them; respack_load reads both indexes at module set-up and keeps the packs open, and the
// named pictures (respack_read_image) and the text scanner (respack_read_text) ask them for a
// name before they give up on a file. State: the two index tables with their pack names and
// open descriptors, and the progress window of the two commands, in respack.cpp.
#pragma once

#include <cstdint>

constexpr int respack_max_images = 600;
constexpr int respack_max_texts = 60;
constexpr int respack_name_bytes = 256; // names of at most 255 bytes
constexpr int respack_max_side = 32768; // largest width and height of a packed picture

struct RespackImageEntry {
    char name[respack_name_bytes];
    std::int32_t width, height;
    std::int32_t offset, coded_size;
};

struct RespackTextEntry {
    char name[respack_name_bytes];
    std::int32_t size, offset, size_again;
};

struct RespackTables {
    RespackImageEntry images[respack_max_images];
    int image_count;
    char image_pack[respack_name_bytes];
    int image_fd; // -1 when no image pack is open
    RespackTextEntry texts[respack_max_texts];
    int text_count;
    char text_pack[respack_name_bytes];
    int text_fd;
};

// Read-only outside this module.
extern RespackTables respack;

// Enters the library folder, empties both tables and reads "IMG.LST" and "TXT.LST", opening the
// packs they name (closing the earlier ones). A missing index leaves its table empty; a pack that
// does not open leaves its descriptor at -1. Entries that do not fit their pack, or whose sizes or
// names are out of range, are left out with a line in the error log.
void respack_load();

// A new block (mem_alloc) of the pixels (0xAARRGGBB, top row first) of the packed picture named
// name (without regard to case), its size in *width and *height; null when there is no such
// entry or its pixels cannot be decoded.
std::uint32_t *respack_read_image(const char *name, int *width, int *height);

// A new block (mem_alloc) holding exactly the bytes of the packed text named name, without a
// terminator, its size in *size; null when there is no such entry or it cannot be read.
char *respack_read_text(const char *name, int *size);

// Command 110: builds the packs and their indexes in the library folder from the lists "IMG.TMP"
// and "TXT.TMP", reading each listed file itself (never its packed copy), behind progress window
// 101. The previous packs are kept as "imgold.ext" and "txtold.ext". The new packs take effect at
// the next start. Escape stops it.
void respack_build();
// Command 109: writes every entry of the loaded packs back as a loose file of the library folder,
// behind progress window 100; only plain file names are written. Escape stops it at once.
void respack_unpack();
// Both commands beep and do nothing while the library folder is the application folder, which
// is never written.

// The texts the progress window showed last (name and progress), for the tests.
const char *respack_progress_name();
const char *respack_progress_text();
