// The frame encoders of the movie writers: each takes one 32-bit frame (0x00RRGGBB words, top
// row first, rows `stride` pixels apart) and gives the bytes of one movie sample. Every frame is
// an independent image. State: none beyond the output buffers the callers own.
// Callers: the AVI writer (avi.cpp), the movietool developer tool, the tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using FrameBytes = std::vector<unsigned char>;

// The bitmap header of the AVI's frames: 40 bytes, little-endian.
constexpr int frame_bitmap_header_bytes = 40;
constexpr int frame_palette_entries = 256;
constexpr std::uint32_t frame_bi_rgb = 0;  // uncompressed
constexpr std::uint32_t frame_bi_rle8 = 1; // 8-bit run-length

// Bytes of one DIB row of `width` pixels at `bits` a pixel, padded to 4 bytes.
std::size_t frame_dib_row_bytes(int width, int bits);

// The 40-byte header for frames of this size, depth and compression (a four-character code in file
// order, or frame_bi_rgb / frame_bi_rle8), followed for 8 bits by the 3-3-2 colour table as 256
// blue, green, red, 0 entries.
FrameBytes frame_bitmap_format(int width, int height, int bits, std::uint32_t compression);

// 24-bit BGR, bottom row first, rows padded to 4 bytes.
void frame_encode_dib(const std::uint32_t *pixels, int width, int height, int stride, FrameBytes *out);
// The Targa writer's 3-3-2 dither into indexes (positions counted from the top-left corner),
// bottom row first, as the 8-bit run-length bitmap: runs (count, index), literals (0, n >= 3,
// indexes, padded to an even length), (0, 0) at each line's end and (0, 1) at the picture's.
void frame_encode_rle8(const std::uint32_t *pixels, int width, int height, int stride, FrameBytes *out);
// One baseline JPEG through libjpeg with its defaults at quality 1..100 (clamped), except that
// the chroma keeps full resolution (4:4:4). 0 when
// libjpeg failed (out is then empty).
int frame_encode_jpeg(const std::uint32_t *pixels, int width, int height, int stride, int quality,
                      FrameBytes *out);

// ---- QuickTime's encoders ----

// 'raw ': depth 24 gives red, green, blue bytes, rows padded to an even number of bytes; depth 32
// gives alpha (the word's high byte), red, green, blue.
void frame_encode_qt_raw(const std::uint32_t *pixels, int width, int height, int stride, int depth,
                         FrameBytes *out);
// 'rle ' (lossless, whole frames): a 4-byte sample size, the header 0 (every line), then per line
// a skip byte 1 and codes until -1: n = 1..127 copies n pixels, -n = -2..-128 repeats one pixel n
// times. Depth 24 (red, green, blue) or 32 (alpha, red, green, blue).
void frame_encode_qt_rle(const std::uint32_t *pixels, int width, int height, int stride, int depth,
                         FrameBytes *out);
// The same for 8-bit indexes (rows `row_bytes` apart) in groups of four, each row padded with index
// 0 to a multiple of four pixels.
void frame_encode_qt_rle8(const unsigned char *indexes, int width, int height, int row_bytes,
                          FrameBytes *out);
// The libjpeg quality of a QuickTime quality 0..1023: max(1, (quality x 100 + 511) / 1023).
int frame_qt_jpeg_quality(int quality);
