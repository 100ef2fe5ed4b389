// The ARO, DAT and PRW formats (see fmt_raw.h). ARO and DAT files are a 4-byte header (width and
// height, big-endian 16-bit) and the pixels, top line first: ARO as 32-bit words in memory order
// (blue, green, red, alpha), DAT as red, green, blue. A PRW preview has an optional mark 0xDD 0xDD
// with its size (else it is 80 x 80 and starts with two bytes of length), then packets that run
// on across lines: a header h with bit 7 set is a run of h - 128 pixels of one colour, else h
// literal pixels follow.
// State: per open file, the RawCodec in the slot's handler_state (the DAT line buffer, the PRW
// input buffer with its packet state and the PRW output buffer); the three records.
#include "imagefiles/fmt_raw.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/memory.h"

namespace {

constexpr int raw_max_size = 32000;
constexpr int raw_header_bytes = 4;
constexpr unsigned char prw_mark = 0xDD;
constexpr int prw_default_size = 80;
constexpr int prw_input_bytes = 1024;
constexpr int prw_tolerance = 5; // neighbours closer than this in every channel share a run
constexpr int prw_max_packet = 127;
constexpr int prw_bytes_per_pixel = 6; // the output buffer's room, more than a packet needs

struct RawCodec {
    unsigned char *line; // DAT: one call's bytes; PRW writing: one encoded line
    std::size_t line_bytes;
    // PRW reading.
    unsigned char input[prw_input_bytes];
    int input_cursor, input_end;
    bool input_eof;
    int packet_left; // pixels left in the open packet, 0 when none is open
    bool packet_run;
    uint32_t run_colour;
};

// ---- Shared pieces ----

std::size_t raw_read_full(int fd, void *to, std::size_t n) {
    auto *p = (unsigned char *)to;
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, p + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (std::size_t)got;
    }
    return done;
}

std::size_t raw_write_full(int fd, const void *from, std::size_t n) {
    auto *p = (const unsigned char *)from;
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = ::write(fd, p + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += (std::size_t)put;
    }
    return done;
}

RawCodec *raw_codec_new() {
    auto *codec = (RawCodec *)mem_alloc(sizeof(RawCodec));
    if (!codec)
        return nullptr;
    std::memset(codec, 0, sizeof *codec);
    return codec;
}

bool raw_line_reserve(RawCodec *codec, std::size_t bytes) {
    if (bytes <= codec->line_bytes)
        return true;
    auto *grown = (unsigned char *)mem_realloc(codec->line, bytes);
    if (!grown)
        return false;
    codec->line = grown;
    codec->line_bytes = bytes;
    return true;
}

int raw_close(MifImage *slot) {
    auto *codec = (RawCodec *)slot->handler_state;
    if (codec) {
        mem_free(codec->line);
        mem_free(codec);
    }
    slot->handler_state = nullptr;
    return 1;
}

bool raw_size_ok(int v) { return v >= 1 && v <= raw_max_size; }

// Width and height as the 4-byte header stores them, high byte first.
void raw_size_put(unsigned char *h, int32_t width, int32_t height) {
    h[0] = (unsigned char)(width >> 8);
    h[1] = (unsigned char)width;
    h[2] = (unsigned char)(height >> 8);
    h[3] = (unsigned char)height;
}

// The slot's size must fit the header's 16-bit fields.
bool raw_size_storable(const MifImage *slot) {
    return slot->width >= 1 && slot->width <= 0xFFFF && slot->height >= 1 && slot->height <= 0xFFFF;
}

int raw_extended_pixels() { return 0; }

// ---- ARO and DAT ----

int raw_header_recognise(MifImage *slot, int by_extension, const char *extension, int bits) {
    if (by_extension && !mif_extension_matches(extension, slot->extension))
        return 0;
    if (slot->flags & mif_writing)
        return 1;
    unsigned char h[raw_header_bytes];
    if (raw_read_full(slot->fd, h, sizeof h) != sizeof h)
        return 0;
    int width = h[0] << 8 | h[1], height = h[2] << 8 | h[3];
    if (!raw_size_ok(width) || !raw_size_ok(height))
        return 0;
    RawCodec *codec = raw_codec_new();
    if (!codec)
        return 0;
    slot->width = width;
    slot->height = height;
    slot->bottom_up = 0;
    slot->file_bits = bits;
    slot->handler_state = codec;
    return 1;
}

int raw_header_open_write(MifImage *slot) {
    if (slot->fd == -1 || !raw_size_storable(slot))
        return 0;
    unsigned char h[raw_header_bytes];
    raw_size_put(h, slot->width, slot->height);
    if (raw_write_full(slot->fd, h, sizeof h) != sizeof h)
        return 0;
    RawCodec *codec = raw_codec_new();
    if (!codec)
        return 0;
    slot->bottom_up = 0;
    slot->handler_state = codec;
    return 1;
}

int aro_recognise(MifImage *slot, int by_extension) {
    return raw_header_recognise(slot, by_extension, "aro", 32);
}

int aro_open_write(MifImage *slot) { return raw_header_open_write(slot); }

// The words go to and from the file unchanged, alpha included.
int aro_read_line(MifImage *slot, uint32_t *pixels, int count) {
    if (count <= 0)
        return 0;
    return (int)(raw_read_full(slot->fd, pixels, 4 * (std::size_t)count) / 4);
}

int aro_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    if (count <= 0)
        return 0;
    return (int)(raw_write_full(slot->fd, pixels, 4 * (std::size_t)count) / 4);
}

int dat_recognise(MifImage *slot, int by_extension) {
    return raw_header_recognise(slot, by_extension, "dat", 24);
}

int dat_open_write(MifImage *slot) { return raw_header_open_write(slot); }

// Only whole pixels read are delivered; their alpha byte is left as the caller had it.
int dat_read_line(MifImage *slot, uint32_t *pixels, int count) {
    auto *codec = (RawCodec *)slot->handler_state;
    if (!codec || count <= 0 || !raw_line_reserve(codec, 3 * (std::size_t)count))
        return 0;
    std::size_t got = raw_read_full(slot->fd, codec->line, 3 * (std::size_t)count) / 3;
    const unsigned char *s = codec->line;
    for (std::size_t i = 0; i < got; ++i, s += 3)
        pixels[i] = (pixels[i] & 0xFF000000u) | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
    return (int)got;
}

int dat_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    auto *codec = (RawCodec *)slot->handler_state;
    if (!codec || count <= 0 || !raw_line_reserve(codec, 3 * (std::size_t)count))
        return 0;
    unsigned char *d = codec->line;
    for (int i = 0; i < count; ++i) {
        *d++ = (unsigned char)(pixels[i] >> 16);
        *d++ = (unsigned char)(pixels[i] >> 8);
        *d++ = (unsigned char)pixels[i];
    }
    return (int)(raw_write_full(slot->fd, codec->line, 3 * (std::size_t)count) / 3);
}

// ---- PRW reading ----

// The next byte through the 1024-byte buffer, or -1 once the data have ended.
int prw_getc(MifImage *slot, RawCodec *codec) {
    if (codec->input_cursor == codec->input_end) {
        if (codec->input_eof)
            return -1;
        codec->input_cursor = 0;
        codec->input_end = (int)raw_read_full(slot->fd, codec->input, prw_input_bytes);
        if (codec->input_end < prw_input_bytes)
            codec->input_eof = true;
        if (codec->input_end == 0)
            return -1;
    }
    return codec->input[codec->input_cursor++];
}

// Red, green and blue as a pixel, or false when the data end first.
bool prw_colour_read(MifImage *slot, RawCodec *codec, uint32_t *pixel) {
    int r = prw_getc(slot, codec), g = prw_getc(slot, codec), b = prw_getc(slot, codec);
    if (b < 0)
        return false;
    *pixel = (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
    return true;
}

// Opens the next packet with pixels in it; packets of length 0 are passed over. False at the
// end of the data.
bool prw_packet_open(MifImage *slot, RawCodec *codec) {
    while (codec->packet_left == 0) {
        int h = prw_getc(slot, codec);
        if (h < 0)
            return false;
        codec->packet_run = (h & 0x80) != 0;
        codec->packet_left = h & 0x7F;
        if (codec->packet_run && codec->packet_left > 0 && !prw_colour_read(slot, codec, &codec->run_colour))
            return false;
    }
    return true;
}

// Every call is complete: after the end of the data the rest of it is black.
int prw_read_line(MifImage *slot, uint32_t *pixels, int count) {
    auto *codec = (RawCodec *)slot->handler_state;
    if (!codec || count <= 0)
        return 0;
    int i = 0;
    for (; i < count; ++i) {
        if (!prw_packet_open(slot, codec))
            break;
        if (codec->packet_run)
            pixels[i] = codec->run_colour;
        else if (!prw_colour_read(slot, codec, &pixels[i]))
            break;
        --codec->packet_left;
    }
    if (i < count) {
        codec->packet_left = 0;
        std::memset(pixels + i, 0, (std::size_t)(count - i) * sizeof *pixels);
    }
    return count;
}

int prw_recognise(MifImage *slot, int by_extension) {
    if (by_extension && !mif_extension_matches("prw", slot->extension))
        return 0;
    if (slot->flags & mif_writing)
        return 1;
    unsigned char h[4];
    if (raw_read_full(slot->fd, h, 2) != 2)
        return 0;
    int width = prw_default_size, height = prw_default_size;
    if (h[0] == prw_mark && h[1] == prw_mark) {
        if (raw_read_full(slot->fd, h, 4) != 4)
            return 0;
        width = h[0] << 8 | h[1];
        height = h[2] << 8 | h[3];
        if (!raw_size_ok(width) || !raw_size_ok(height))
            return 0;
    }
    RawCodec *codec = raw_codec_new();
    if (!codec)
        return 0;
    slot->width = width;
    slot->height = height;
    slot->bottom_up = 0;
    slot->file_bits = 24;
    slot->handler_state = codec;
    return 1;
}

// ---- PRW writing ----

bool prw_near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) >= prw_tolerance)
            return false;
    return true;
}

std::size_t prw_rgb_put(unsigned char *out, uint32_t p) {
    out[0] = (unsigned char)(p >> 16);
    out[1] = (unsigned char)(p >> 8);
    out[2] = (unsigned char)p;
    return 3;
}

// A run from P: the pixels after it that stay within the tolerance of P, up to 127 in all,
// stored once with their average colour.
std::size_t prw_run_put(const uint32_t *p, int left, int *taken, unsigned char *out) {
    int n = 2;
    while (n < left && n < prw_max_packet && prw_near(p[n], p[0]))
        ++n;
    uint32_t sum[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += p[i] >> (16 - 8 * c) & 0xFF;
    out[0] = (unsigned char)(128 + n);
    out[1] = (unsigned char)(sum[0] / (uint32_t)n);
    out[2] = (unsigned char)(sum[1] / (uint32_t)n);
    out[3] = (unsigned char)(sum[2] / (uint32_t)n);
    *taken = n;
    return 4;
}

// A literal from P: it stops before a pixel whose next two pixels are both within the
// tolerance of it (that pixel starts a run), or after 127 pixels.
std::size_t prw_literal_put(const uint32_t *p, int left, int *taken, unsigned char *out) {
    int n = 1;
    while (n < left && n < prw_max_packet) {
        if (n + 2 < left && prw_near(p[n + 1], p[n]) && prw_near(p[n + 2], p[n]))
            break;
        ++n;
    }
    std::size_t o = 0;
    out[o++] = (unsigned char)n;
    for (int i = 0; i < n; ++i)
        o += prw_rgb_put(out + o, p[i]);
    *taken = n;
    return o;
}

int prw_open_write(MifImage *slot) {
    if (slot->fd == -1 || !raw_size_storable(slot))
        return 0;
    unsigned char h[6] = {prw_mark, prw_mark};
    raw_size_put(h + 2, slot->width, slot->height);
    if (raw_write_full(slot->fd, h, sizeof h) != sizeof h)
        return 0;
    RawCodec *codec = raw_codec_new();
    if (!codec)
        return 0;
    slot->bottom_up = 0;
    slot->handler_state = codec;
    return 1;
}

int prw_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    auto *codec = (RawCodec *)slot->handler_state;
    if (!codec || count <= 0 || !raw_line_reserve(codec, prw_bytes_per_pixel * (std::size_t)count))
        return 0;
    std::size_t bytes = raw_prw_encode(pixels, count, codec->line);
    return raw_write_full(slot->fd, codec->line, bytes) == bytes ? count : 0;
}

} // namespace

// Packets never cross the end of the line, so every line written is complete in itself.
std::size_t raw_prw_encode(const uint32_t *pixels, int count, unsigned char *out) {
    std::size_t o = 0;
    int p = 0;
    while (p < count) {
        int left = count - p, taken = 0;
        if (left > 1 && prw_near(pixels[p + 1], pixels[p]))
            o += prw_run_put(pixels + p, left, &taken, out + o);
        else
            o += prw_literal_put(pixels + p, left, &taken, out + o);
        p += taken;
    }
    return o;
}

constinit MifFormat raw_format_aro = {
    "aro",         "ARO raw format",   "aro", 24, 1, aro_recognise, aro_open_write, raw_close, aro_write_line,
    aro_read_line, raw_extended_pixels};

constinit MifFormat raw_format_dat = {
    "dat",         "DAT raw format",   "dat", 24, 1, dat_recognise, dat_open_write, raw_close, dat_write_line,
    dat_read_line, raw_extended_pixels};

constinit MifFormat raw_format_prw = {"prw",
                                      "PRW preview format",
                                      "prw",
                                      24,
                                      1,
                                      prw_recognise,
                                      prw_open_write,
                                      raw_close,
                                      prw_write_line,
                                      prw_read_line,
                                      raw_extended_pixels};
