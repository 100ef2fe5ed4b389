// Named pictures ("sub-images"): the registry of the pictures the interface draws by name, each
// an image file loaded on first use or a block of pixels handed over by its creator. A picture
// keeps its pixels in memory or is read from its file at every draw; packed pictures are taken
// from the image pack before any file is searched. State: the registry list (newest first), the
// record pool and the scratch row buffer that flips bottom-up images, in subimage.cpp. Callers:
// the interface description (pict, image and widget entries), the interface windows and controls,
// the application start (simage_preload_kept) and its memory-shortage road.
#pragma once

#include <cstdint>

// Bits of SubImage::flags.
constexpr int simage_missing = 1;    // the file was not found
constexpr int simage_unreadable = 2; // the file could not be read as a picture
constexpr int simage_keep = 8;       // keep the pixels in memory once loaded
constexpr int simage_loaded = 0x10;  // the size is known, and the pixels are present when kept

constexpr int simage_name_bytes = 32; // names of at most 31 characters
// Interface pictures are small; a header that claims more is taken as damaged.
constexpr int simage_max_side = 4096;

struct SubImage {
    char name[simage_name_bytes];
    std::int32_t width, height; // -1 until known
    std::int32_t flags;
    char *file_name;           // owned; null for a picture made from pixels
    std::uint32_t *pixels;     // owned, width x height, top row first; null when not kept
    std::int32_t thumb_colour; // a control's thumb takes it as its transparent colour; -1 none
    std::int32_t key_colour;   // pixels of this colour are left undrawn by controls; -1 none
    SubImage *next;
};

// The first picture whose name or file name equals name without regard to case; null for null.
SubImage *simage_find(const char *name);

// A new picture of an image file, not loaded yet. A name the registry knows already ends the
// program ("simage ecrasement").
SubImage *simage_define_file(const char *name, const char *file, int thumb_colour, int key_colour, int keep);
// A new picture from pixels (mem_alloc), which the registry now owns; loaded at once. A known
// name ends the program as above.
SubImage *simage_define(const char *name, std::uint32_t *pixels, int width, int height, int thumb_colour,
                        int key_colour, int keep);

// Load the picture when needed. 1 with the size, or 0 when it cannot be loaded or is null.
int simage_get_size(SubImage *picture, int *width, int *height);
// The pixels (null when the picture keeps none) with the size; null when it cannot be loaded.
std::uint32_t *simage_get_pixels(SubImage *picture, int *width, int *height);
// Draws the picture with its top-left corner at (x, y) of the current port; a picture without
// pixels in memory is read from its file for this draw. 1 when drawn.
int simage_draw(SubImage *picture, int x, int y);

// Reads an image file (path as given) through the image-file library, never the image pack: 1
// with its size, and its pixels (top row first) in a new block (mem_alloc) when pixels is not
// null. 0 when the file cannot be opened (*error 0), or with the number of the error text in
// *error (not shown) when it is not a picture, either side passes max_side, its data run short
// or its pixels cannot be held. The picture module's own files and the pack builder read pictures
// through it.
int simage_read_image_file(const char *path, int max_side, int *width, int *height, std::uint32_t **pixels,
                           int *error);

// Unlinks and frees one picture; 0 for a null picture or an empty registry.
int simage_destroy(SubImage *picture);
void simage_destroy_all();
// Frees the scratch row and the pixels of every picture made from a file, which load again on
// their next use; pictures made from pixels keep theirs, having nothing to load them from.
void simage_release_pixels();
// Resets the scratch row to 2048 bytes and loads every picture that keeps its pixels, calling the
// idle hook after each.
void simage_preload_kept();
