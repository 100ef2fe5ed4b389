// The frame encoders (see frame_codecs.h). The 8-bit frames share the Targa writer's 3-3-2 palette
// and dither, and the JPEG frames the JPEG format's libjpeg error trap, so that each exists once.
#include "imagefiles/frame_codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "imagefiles/fmt_jpeg.h"
#include "imagefiles/fmt_targa.h"

namespace {

// Masks and shifts fix the byte order whatever the machine's own is; put32 sends its low half
// through here first, so 0x12345678 comes out as 78 56 34 12.
void put16(FrameBytes *b, unsigned v) {
    b->push_back((unsigned char)(v & 0xFF));
    b->push_back((unsigned char)(v >> 8 & 0xFF));
}
void put32(FrameBytes *b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// The largest count one byte holds; it limits literals as well as runs.
constexpr int rle8_run_max = 255;
// After a zero byte the counts 0, 1 and 2 are the format's codes for end of line, end of picture
// and a position jump, so a literal of one or two pixels cannot be written as such.
constexpr int rle8_literal_min = 3; // shorter literals are written as runs of one

// Needs x < width. The result is at least 1, even for a pixel unlike its neighbour, and stops at
// the line's end or at the byte limit; a longer run is picked up again by the next call.
int rle8_run_at(const unsigned char *row, int x, int width) {
    int n = 1;
    while (x + n < width && n < rle8_run_max && row[x + n] == row[x])
        ++n;
    return n;
}

// Indexes 5 9 become 1 5 1 9, while 5 9 7 become 0 3 5 9 7 0, the last byte being padding. The
// caller keeps n at 255 or less, since the count is stored in one byte.
void rle8_literals(const unsigned char *row, int from, int n, FrameBytes *out) {
    if (n < rle8_literal_min) {
        for (int i = 0; i < n; ++i) {
            out->push_back(1);
            out->push_back(row[from + i]);
        }
        return;
    }
    out->push_back(0);
    out->push_back((unsigned char)n);
    out->insert(out->end(), row + from, row + from + n);
    if (n & 1)
        out->push_back(0);
}

// One line of indexes: runs of two or more become (count, index); the pixels between become
// literals, at most 255 at a time.
void rle8_line(const unsigned char *row, int width, FrameBytes *out) {
    // The pixels from literal_from up to x are passed over but not yet written. A row 4 4 4 7 8
    // gives 3 4 for the run, then 1 7 1 8 for the two left pending at the end, then 0 0.
    int x = 0, literal_from = 0;
    while (x < width) {
        int run = rle8_run_at(row, x, width);
        if (run >= 2) {
            // Pending pixels lie left of the run, so they must go out before it.
            if (x > literal_from)
                rle8_literals(row, literal_from, x - literal_from, out);
            out->push_back((unsigned char)run);
            out->push_back(row[x]);
            x += run;
            literal_from = x;
            continue;
        }
        ++x;
        if (x - literal_from == rle8_run_max) {
            rle8_literals(row, literal_from, x - literal_from, out);
            literal_from = x;
        }
    }
    if (x > literal_from)
        rle8_literals(row, literal_from, x - literal_from, out);
    out->push_back(0);
    out->push_back(0);
}

struct JpegFrameDest {
    jpeg_compress_struct cinfo;
    JpegErrorTrap trap;
    // Null with size 0 makes jpeg_mem_dest allocate the output itself.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    bool created = false;
};

} // namespace

// Rounds the bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, 16 bytes. Widening before the product keeps it from overflowing an int.
std::size_t frame_dib_row_bytes(int width, int bits) {
    return (((std::size_t)width * (std::size_t)bits + 31) / 32) * 4;
}

FrameBytes frame_bitmap_format(int width, int height, int bits, std::uint32_t compression) {
    FrameBytes b;
    b.reserve(frame_bitmap_header_bytes + (bits == 8 ? frame_palette_entries * 4 : 0));
    put32(&b, frame_bitmap_header_bytes);
    put32(&b, (std::uint32_t)width);
    // A positive height declares the bottom row first, the order in which both bitmap encoders
    // write.
    put32(&b, (std::uint32_t)height);
    put16(&b, 1); // planes
    put16(&b, (unsigned)bits);
    put32(&b, compression);
    // The uncompressed size, given for every compression: 5 x 2 pixels at 8 bits make two rows of
    // 8 bytes, 16 in all.
    put32(&b, (std::uint32_t)(frame_dib_row_bytes(width, bits) * (std::size_t)height));
    put32(&b, 0); // pixels a metre
    put32(&b, 0);
    put32(&b, bits == 8 ? frame_palette_entries : 0); // colours used
    put32(&b, 0);                                     // colours important
    if (bits == 8) {
        for (int i = 0; i < frame_palette_entries; ++i) {
            std::uint32_t rgb = targa_palette_332(i);
            b.push_back((unsigned char)(rgb & 0xFF));
            b.push_back((unsigned char)(rgb >> 8 & 0xFF));
            b.push_back((unsigned char)(rgb >> 16 & 0xFF));
            b.push_back(0);
        }
    }
    return b;
}

void frame_encode_dib(const std::uint32_t *pixels, int width, int height, int stride, FrameBytes *out) {
    std::size_t row_bytes = frame_dib_row_bytes(width, 24);
    // The zero fill also supplies the padding bytes, which the pixel loop never touches.
    out->assign(row_bytes * (std::size_t)height, 0);
    unsigned char *p = out->data();
    for (int y = height - 1; y >= 0; --y, p += row_bytes) {
        const std::uint32_t *src = pixels + (std::size_t)y * (std::size_t)stride;
        unsigned char *q = p;
        for (int x = 0; x < width; ++x, q += 3) {
            std::uint32_t v = src[x];
            q[0] = (unsigned char)v;
            q[1] = (unsigned char)(v >> 8);
            q[2] = (unsigned char)(v >> 16);
        }
    }
}

void frame_encode_rle8(const std::uint32_t *pixels, int width, int height, int stride, FrameBytes *out) {
    out->clear();
    // Half a byte a pixel is only a first guess; the vector grows when dithering leaves few runs.
    out->reserve((std::size_t)width * (std::size_t)height / 2 + 64);
    std::vector<unsigned char> row((std::size_t)width);
    for (int y = height - 1; y >= 0; --y) {
        const std::uint32_t *src = pixels + (std::size_t)y * (std::size_t)stride;
        // y is still the row counted from the top although rows are visited from the bottom, so
        // the dither pattern does not depend on the output order.
        for (int x = 0; x < width; ++x)
            row[(std::size_t)x] = (unsigned char)targa_dither_332(src[x] & 0xFFFFFF, x, y);
        rle8_line(row.data(), width, out);
    }
    out->push_back(0);
    out->push_back(1);
}

int frame_encode_jpeg(const std::uint32_t *pixels, int width, int height, int stride, int quality,
                      FrameBytes *out) {
    out->clear();
    quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
    // The state lives on the heap: libjpeg's error exit comes back by longjmp, after which only
    // memory, not locals changed since the setjmp, can be trusted.
    auto *const dp = new JpegFrameDest;
    JpegFrameDest &d = *dp;
    // Built before the setjmp, so that a jump out of libjpeg never skips its construction or
    // destruction.
    std::vector<unsigned char> rgb((std::size_t)width * 3);
    // Becomes 1 only after the finished bytes are copied; a libjpeg error at any step leaves it 0
    // and out empty as cleared above.
    volatile int ok = 0;
    if (setjmp(d.trap.recovery) == 0) {
        // The error handler must be in place before jpeg_create_compress, which can already report
        // an error.
        d.cinfo.err = jpg_trap_init(&d.trap, nullptr);
        jpeg_create_compress(&d.cinfo);
        d.created = true;
        jpeg_mem_dest(&d.cinfo, &d.buffer, &d.size);
        d.cinfo.image_width = (JDIMENSION)width;
        d.cinfo.image_height = (JDIMENSION)height;
        d.cinfo.input_components = 3;
        d.cinfo.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; they also choose quality
        // and sampling, so both changes below must follow.
        jpeg_set_defaults(&d.cinfo);
        jpeg_set_quality(&d.cinfo, quality, TRUE);
        // Chroma at full resolution: halved chroma blurs the sharp colour edges of renders (a
        // rendered room at quality 95 loses 9 dB of PSNR with it).
        for (int c = 0; c < d.cinfo.num_components; ++c)
            d.cinfo.comp_info[c].h_samp_factor = d.cinfo.comp_info[c].v_samp_factor = 1;
        jpeg_start_compress(&d.cinfo, TRUE);
        for (int y = 0; y < height; ++y) {
            const std::uint32_t *src = pixels + (std::size_t)y * (std::size_t)stride;
            for (int x = 0; x < width; ++x) {
                rgb[(std::size_t)x * 3] = (unsigned char)(src[x] >> 16);
                rgb[(std::size_t)x * 3 + 1] = (unsigned char)(src[x] >> 8);
                rgb[(std::size_t)x * 3 + 2] = (unsigned char)src[x];
            }
            JSAMPROW row = rgb.data();
            jpeg_write_scanlines(&d.cinfo, &row, 1);
        }
        jpeg_finish_compress(&d.cinfo);
        // Only jpeg_finish_compress writes out the last data and settles buffer and size, so the
        // copy has to wait for it.
        out->assign(d.buffer, d.buffer + d.size);
        ok = 1;
    }
    // A jump out of jpeg_create_compress itself leaves this false, and the object is then not
    // destroyed.
    if (d.created)
        jpeg_destroy_compress(&d.cinfo);
    std::free(d.buffer);
    delete dp;
    return ok;
}

// ---- QuickTime's encoders ----

namespace {

// The code is a signed byte: positive values copy, up to 127, and negative ones repeat, down to
// -128.
constexpr int qt_rle_literal_max = 127;
constexpr int qt_rle_run_max = 128;

// Overwrites four existing bytes, high byte first; the buffer must already reach at + 4.
void be32_at(FrameBytes *b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = (unsigned char)(v >> (24 - 8 * i));
}

// One line of "pixels" of `unit` bytes each: runs of two or more repeat one, the rest are copied.
void qt_rle_line(const unsigned char *line, int count, int unit, FrameBytes *out) {
    out->push_back(1); // skip byte: start at the line's first pixel
    // Compares whole units, so at depth 32 two pixels of one colour but different alpha do not
    // form a run.
    auto same = [&](int a, int b) {
        return std::memcmp(line + (std::size_t)a * unit, line + (std::size_t)b * unit, unit) == 0;
    };
    int x = 0;
    while (x < count) {
        int run = 1;
        while (x + run < count && run < qt_rle_run_max && same(x, x + run))
            ++run;
        if (run >= 2) {
            // A run of 3 is stored as 0xFD. As a run has at least two pixels, its code can never
            // be 0xFF, which ends the line.
            out->push_back((unsigned char)(-run & 0xFF));
            out->insert(out->end(), line + (std::size_t)x * unit, line + (std::size_t)(x + 1) * unit);
            x += run;
            continue;
        }
        // The pixel at x is known to differ from the next, so it starts a copy that grows until
        // the following two pixels are equal or the limit is reached. A B C C gives 2 A B, then
        // 0xFE C: the pair is left for the run search.
        int n = 1;
        while (x + n < count && n < qt_rle_literal_max && !(x + n + 1 < count && same(x + n, x + n + 1)))
            ++n;
        out->push_back((unsigned char)n);
        out->insert(out->end(), line + (std::size_t)x * unit, line + (std::size_t)(x + n) * unit);
        x += n;
    }
    out->push_back(0xFF); // -1: the line ends
}

void qt_rle_begin(FrameBytes *out) {
    out->assign(6, 0); // the size, patched at the end, and the header 0
}

// The size counts the whole sample, its own four bytes and the header included, so this must come
// after the last line.
void qt_rle_end(FrameBytes *out) { be32_at(out, 0, (std::uint32_t)out->size()); }

} // namespace

void frame_encode_qt_raw(const std::uint32_t *pixels, int width, int height, int stride, int depth,
                         FrameBytes *out) {
    // Every depth other than 32 is treated as 24.
    int bytes = depth == 32 ? 4 : 3;
    std::size_t row = (std::size_t)width * bytes;
    // Rounds up to an even count: 3 pixels of 3 bytes are 9, padded to 10. Rows of 4-byte pixels
    // are even already.
    std::size_t padded = (row + 1) & ~(std::size_t)1;
    out->assign(padded * (std::size_t)height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t *src = pixels + (std::size_t)y * (std::size_t)stride;
        unsigned char *q = out->data() + (std::size_t)y * padded;
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = src[x];
            if (bytes == 4)
                *q++ = (unsigned char)(v >> 24);
            *q++ = (unsigned char)(v >> 16);
            *q++ = (unsigned char)(v >> 8);
            *q++ = (unsigned char)v;
        }
    }
}

void frame_encode_qt_rle(const std::uint32_t *pixels, int width, int height, int stride, int depth,
                         FrameBytes *out) {
    int unit = depth == 32 ? 4 : 3;
    qt_rle_begin(out);
    // One row buffer serves all lines; pixels are laid out in file byte order first, so that the
    // line coder can compare and copy them as plain bytes.
    std::vector<unsigned char> line((std::size_t)width * unit);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t *src = pixels + (std::size_t)y * (std::size_t)stride;
        unsigned char *q = line.data();
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = src[x];
            if (unit == 4)
                *q++ = (unsigned char)(v >> 24);
            *q++ = (unsigned char)(v >> 16);
            *q++ = (unsigned char)(v >> 8);
            *q++ = (unsigned char)v;
        }
        qt_rle_line(line.data(), width, unit, out);
    }
    qt_rle_end(out);
}

void frame_encode_qt_rle8(const unsigned char *indexes, int width, int height, int row_bytes,
                          FrameBytes *out) {
    // A width of 5 gives 2 groups, so the line holds 8 bytes and the last three stay index 0.
    int groups = (width + 3) / 4;
    qt_rle_begin(out);
    std::vector<unsigned char> line((std::size_t)groups * 4);
    for (int y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0);
        std::memcpy(line.data(), indexes + (std::size_t)y * (std::size_t)row_bytes, (std::size_t)width);
        // Counts and runs are in groups here: a run repeats four indexes as one unit, so 1 2 3 4 1
        // 2 3 4 becomes 0xFE 1 2 3 4.
        qt_rle_line(line.data(), groups, 4, out);
    }
    qt_rle_end(out);
}

int frame_qt_jpeg_quality(int quality) {
    // Adding 511, half the divisor, rounds to the nearest: 50 gives 5511 / 1023 = 5, and 1023
    // gives 100. A quality of 5 comes to 0 and is raised to 1 below.
    int q = (quality * 100 + 511) / 1023;
    return q < 1 ? 1 : q > 100 ? 100 : q;
}
