// The SGI RGB format: the "rgb" record of the image-file library, reading SGI image files
// (run-length or verbatim, 1 or 2 bytes a channel, either byte order) and writing run-length
// RGB files. It has two layers: a small SGI image module that reads and writes one channel row
// (row y, channel z) at a time, and the record's callbacks that turn rows into 32-bit pixels.
// State: per open file, the SgiRecord in the slot's handler_state, holding its SgiImage; the
// record. Callers: the image-file library's format table (mif.cpp); tests use the row
// compressor directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagefiles/mif.h"

extern MifFormat sgi_format;

// Compresses one row of 1-byte values into out, which holds at least sgi_rle_bound(count)
// bytes; returns the compressed size, the closing 0 byte included.
std::size_t sgi_row_compress(const uint16_t *values, int count, unsigned char *out);
std::size_t sgi_rle_bound(int count);
