// The preview pictures of library items: the ".PRW" file beside an item's shader, 80 x 80
// pixels in the run-length codec's three-byte form after a two-byte big-endian length, or, in
// the form with its own size, the mark 0xDDDD, width and height (big-endian) and the stream to
// the end of the file. State: the 80 x 80 picture a thumbnail read last composed (prw.cpp).
// Called by the library's tool and, later, its browsers, dialogs and preview making.
#pragma once

#include <cstdint>

constexpr int prw_side = 80;                       // a written preview is 80 x 80
constexpr int prw_pixels = prw_side * prw_side;    // 6400
constexpr int prw_tolerance = 8;                   // the codec's channel tolerance for previews
constexpr int prw_largest_side = 4096;             // the form with its own size: 1 to 4096 a side
constexpr std::uint32_t prw_background = 0xDDDDDD; // around a picture scaled down to fit

// Writes the 6400 pixels 0xAARRGGBB as the ".PRW" of file (its extension replaced), through the
// atomic write: 1 when written, 0 with the old file as it was.
int prw_write(const char *file, const std::uint32_t *pixels);

// The picture of a ".PRW" file in either form, a new block (mem_free) with its size, or null
// for a missing, short or damaged file.
std::uint32_t *prw_read(const char *path, int *width, int *height);

// The 80 x 80 preview of an item file (its extension replaced by ".PRW"): the file is read into
// *buffer (reallocated with mem_realloc when *capacity is too small) and decoded. Another size
// is resampled: larger than 80 on both sides it is scaled down keeping its proportions and
// centred on 0xDDDDDD, otherwise stretched. The pixels are valid until the next codec or
// thumbnail call; null for a missing, short or damaged file.
std::uint32_t *prw_read_thumbnail(const char *item_file, int *capacity, unsigned char **buffer);
