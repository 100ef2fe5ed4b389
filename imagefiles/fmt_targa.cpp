// The Targa format (see fmt_targa.h). Reads image types 1, 2, 3, 9 and 10 and writes types 1, 2,
// 9 and 10; 8-bit output is dithered onto a fixed 3-3-2 palette. The ten records differ only in
// the extensions they take and in the type and depth they write. State: per open file, the
// TargaCodec in the slot's handler_state (buffer, run-length decoder and encoder, dither
// position, palette); the variant table and the records below are fixed.
#include "imagefiles/fmt_targa.h"

#include <cstring>

#include "core/memory.h"
#include "imagefiles/filebuf.h"

namespace {

// What distinguishes the ten records. Each takes files under its own extension, most also
// under "tga"; reading always follows the file's own header, so that every record reads back
// what any of them wrote.
struct TargaVariant {
    const char *extension;
    bool also_tga;
    int write_type;
    int write_depth;
};

constexpr TargaVariant targa_variants[] = {
    {"tga", false, 10, 24}, // tga
    {"tgu", true, 2, 32},   // tgu
    {"t8", true, 9, 8},     // tga8
    {"t16", true, 10, 16},  // tga16
    {"t24", true, 10, 24},  // tga24
    {"t32", true, 10, 32},  // tga32
    {"u8", true, 1, 8},     // utga8
    {"u16", true, 2, 16},   // utga16
    {"u24", true, 2, 24},   // utga24
    {"u32", true, 2, 32},   // utga32
};

constexpr int targa_header_bytes = 18;
constexpr int targa_palette_entries = 256; // a colour index is one byte
constexpr int targa_packet_max = 128;
constexpr uint32_t targa_run_mask_16 = 0xFFF8F8F8; // pixels that give the same 5-5-5 word

// Thresholds of the 4 x 4 ordered dither for the 8 red and green levels (steps of 36) and the
// 4 blue levels (steps of 85).
constexpr int targa_t36[16] = {0, 18, 4, 22, 27, 9, 31, 13, 6, 25, 2, 20, 34, 15, 29, 11};
constexpr int targa_t85[16] = {0, 42, 10, 53, 63, 21, 74, 31, 15, 58, 5, 47, 79, 37, 69, 26};

enum class TargaPixels { mapped, grey, true16, true24, true32 };

struct TargaCodec {
    FileBuf buf;
    bool writing;
    int type;  // 1, 2, 3, 9 or 10
    int depth; // 8, 16, 24 or 32 (grey is always read as 8)
    TargaPixels pixels;
    bool run_length;
    // Run-length decoder: pixels left in the current packet, its kind and its run value.
    int packet_left;
    bool packet_run;
    uint32_t run_value;
    // Run-length encoder.
    uint32_t literals[targa_packet_max];
    int literal_count;
    uint32_t previous;
    bool has_previous;
    int repeat;
    bool run_mode;
    // Dither position: column (wraps at the width) and lines written since the header.
    int dither_x, dither_y;
    int width;
    uint32_t *palette; // 256 entries, or null
};

struct TargaHeader {
    int id_length;
    int map_type;
    int image_type;
    int map_first;  // unsigned 16 bits
    int map_length; // unsigned 16 bits
    int map_entry_bits;
    int width, height; // signed 16 bits
    int depth;
    int descriptor;
};

int u16_at(const unsigned char *p) { return p[0] | p[1] << 8; }

TargaCodec *targa_codec_new(int fd, bool writing) {
    auto *codec = (TargaCodec *)mem_alloc(sizeof(TargaCodec));
    if (!codec)
        return nullptr;
    std::memset(codec, 0, sizeof *codec);
    filebuf_init(&codec->buf, fd);
    codec->writing = writing;
    return codec;
}

void targa_codec_free(TargaCodec *codec) {
    if (!codec)
        return;
    mem_free(codec->palette);
    mem_free(codec);
}

bool targa_extension_ok(const TargaVariant &variant, const MifImage *slot) {
    return mif_extension_matches(variant.extension, slot->extension) ||
           (variant.also_tga && mif_extension_matches("tga", slot->extension));
}

// ---- Reading ----

TargaHeader targa_header_parse(const unsigned char *h) {
    TargaHeader header;
    header.id_length = h[0];
    header.map_type = h[1];
    header.image_type = h[2];
    header.map_first = u16_at(h + 3);
    header.map_length = u16_at(h + 5);
    header.map_entry_bits = h[7];
    header.width = (int16_t)u16_at(h + 12);
    header.height = (int16_t)u16_at(h + 14);
    header.depth = h[16];
    header.descriptor = h[17];
    return header;
}

bool targa_palette_alloc(TargaCodec *codec) {
    codec->palette = (uint32_t *)mem_alloc(targa_palette_entries * sizeof(uint32_t));
    if (!codec->palette)
        return false;
    std::memset(codec->palette, 0, targa_palette_entries * sizeof(uint32_t));
    return true;
}

// Reads the whole colour map, so that the pixel data start where they should, but keeps only
// the entries a one-byte index can reach.
bool targa_colour_map_read(TargaCodec *codec, const TargaHeader &header) {
    for (int i = 0; i < header.map_length; ++i) {
        unsigned char bgr[3];
        if (filebuf_read(&codec->buf, bgr, 3) != 3)
            return false;
        int index = header.map_first + i;
        if (index < targa_palette_entries)
            codec->palette[index] = (uint32_t)bgr[2] << 16 | (uint32_t)bgr[1] << 8 | bgr[0];
    }
    return true;
}

bool targa_palette_read(TargaCodec *codec, const TargaHeader &header) {
    int type = header.image_type;
    bool has_map = header.map_type == 1 && header.map_length > 0;
    if (has_map && header.map_entry_bits != 24)
        return false;
    if (type != 1 && type != 3 && type != 9)
        return !has_map || filebuf_skip(&codec->buf, header.map_length * 3);
    if (!targa_palette_alloc(codec))
        return false;
    if (type == 3)
        for (uint32_t i = 0; i < targa_palette_entries; ++i)
            codec->palette[i] = i * 0x010101u;
    return !has_map || targa_colour_map_read(codec, header);
}

// The line reader for the image type and depth; false for a combination the codec cannot read.
bool targa_reader_choose(TargaCodec *codec, int type, int depth) {
    codec->type = type;
    codec->depth = depth;
    codec->run_length = type == 9 || type == 10;
    if ((type == 1 || type == 9) && depth == 8) {
        codec->pixels = TargaPixels::mapped;
    } else if (type == 3) {
        codec->pixels = TargaPixels::grey;
        codec->depth = 8;
    } else if ((type == 2 || type == 10) && (depth == 16 || depth == 24 || depth == 32)) {
        codec->pixels = depth == 16   ? TargaPixels::true16
                        : depth == 24 ? TargaPixels::true24
                                      : TargaPixels::true32;
    } else {
        return false;
    }
    return true;
}

int targa_header_read(MifImage *slot) {
    TargaCodec *codec = targa_codec_new(slot->fd, false);
    if (!codec)
        return 0;
    unsigned char raw[targa_header_bytes];
    bool ok = filebuf_read(&codec->buf, raw, targa_header_bytes) == targa_header_bytes;
    TargaHeader header = targa_header_parse(raw);
    ok = ok && filebuf_skip(&codec->buf, header.id_length);
    ok = ok && targa_palette_read(codec, header);
    ok = ok && targa_reader_choose(codec, header.image_type, header.depth);
    ok = ok && header.width > 0 && header.height > 0;
    if (!ok) {
        targa_codec_free(codec);
        return 0;
    }
    slot->width = header.width;
    slot->height = header.height;
    slot->bottom_up = (header.descriptor & 0x20) ? 0 : 1;
    slot->palette = codec->palette;
    slot->file_bits = header.depth;
    slot->handler_state = codec;
    return 1;
}

// One stored pixel value, little-endian; false at the end of the file.
bool targa_value_read(TargaCodec *codec, uint32_t *value) {
    int bytes = codec->depth / 8;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        int c = filebuf_getc(&codec->buf);
        if (c < 0)
            return false;
        v |= (uint32_t)c << (8 * i);
    }
    *value = v;
    return true;
}

uint32_t targa_value_decode(const TargaCodec *codec, const MifImage *slot, uint32_t v) {
    switch (codec->pixels) {
    case TargaPixels::mapped:
        return slot->deliver_indexes ? v : codec->palette[v & 0xFF];
    case TargaPixels::grey:
        return slot->deliver_indexes ? v : v * 0x010101u;
    case TargaPixels::true16:
        return (v >> 10 & 0x1F) << 19 | (v >> 5 & 0x1F) << 11 | (v & 0x1F) << 3;
    case TargaPixels::true24:
    case TargaPixels::true32:
        return v;
    }
    return 0;
}

int targa_read_plain(TargaCodec *codec, MifImage *slot, uint32_t *pixels, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t v;
        if (!targa_value_read(codec, &v))
            return 0;
        pixels[i] = targa_value_decode(codec, slot, v);
    }
    return count;
}

// Packets continue across lines and calls: the decoder keeps its state in the codec.
int targa_read_packets(TargaCodec *codec, MifImage *slot, uint32_t *pixels, int count) {
    int delivered = 0;
    while (delivered < count) {
        if (codec->packet_left == 0) {
            int h = filebuf_getc(&codec->buf);
            if (h < 0)
                return delivered;
            codec->packet_run = (h & 0x80) != 0;
            codec->packet_left = (h & 0x7F) + 1;
            if (codec->packet_run && !targa_value_read(codec, &codec->run_value)) {
                codec->packet_left = 0;
                return delivered;
            }
        }
        uint32_t v = codec->run_value;
        if (!codec->packet_run && !targa_value_read(codec, &v))
            return delivered;
        codec->packet_left--;
        pixels[delivered++] = targa_value_decode(codec, slot, v);
    }
    return delivered;
}

int targa_read_line(MifImage *slot, uint32_t *pixels, int count) {
    auto *codec = (TargaCodec *)slot->handler_state;
    if (!codec || codec->writing)
        return 0;
    return codec->run_length ? targa_read_packets(codec, slot, pixels, count)
                             : targa_read_plain(codec, slot, pixels, count);
}

// ---- Writing ----

void targa_value_write(TargaCodec *codec, uint32_t v) {
    FileBuf *buf = &codec->buf;
    switch (codec->depth) {
    case 8:
        filebuf_putc(buf, (int)(v & 0xFF));
        break;
    case 16: {
        uint32_t word = (v >> 19 & 0x1F) << 10 | (v >> 11 & 0x1F) << 5 | (v >> 3 & 0x1F);
        filebuf_putc(buf, (int)(word & 0xFF));
        filebuf_putc(buf, (int)(word >> 8));
        break;
    }
    default:
        filebuf_putc(buf, (int)(v & 0xFF));
        filebuf_putc(buf, (int)(v >> 8 & 0xFF));
        filebuf_putc(buf, (int)(v >> 16 & 0xFF));
        if (codec->depth == 32)
            filebuf_putc(buf, (int)(v >> 24));
        break;
    }
}

void targa_run_emit(TargaCodec *codec, int run) {
    if (run < 1)
        return;
    filebuf_putc(&codec->buf, run + 127);
    targa_value_write(codec, codec->previous);
}

void targa_literals_emit(TargaCodec *codec, int n) {
    if (n < 1)
        return;
    filebuf_putc(&codec->buf, n - 1);
    for (int i = 0; i < n; ++i)
        targa_value_write(codec, codec->literals[i]);
}

// The run-length encoder: literal values collect until two equal values start a run; runs and
// literal lists hold at most 128 pixels a packet.
void targa_rle_put(TargaCodec *codec, uint32_t v) {
    bool same = codec->has_previous && v == codec->previous;
    if (codec->run_mode) {
        if (same) {
            if (++codec->repeat == targa_packet_max) {
                targa_run_emit(codec, codec->repeat);
                codec->repeat = 0;
            }
        } else {
            targa_run_emit(codec, codec->repeat);
            codec->run_mode = false;
            codec->repeat = 1;
            codec->literals[0] = v;
            codec->literal_count = 1;
        }
    } else {
        codec->repeat = same ? codec->repeat + 1 : 1;
        if (codec->repeat >= 2) {
            // The list's last value is the first pixel of the run.
            targa_literals_emit(codec, codec->literal_count - 1);
            codec->literal_count = 0;
            codec->run_mode = true;
            codec->repeat = 2;
        } else {
            codec->literals[codec->literal_count++] = v;
            if (codec->literal_count == targa_packet_max) {
                targa_literals_emit(codec, codec->literal_count);
                codec->literal_count = 0;
                codec->repeat = 0;
            }
        }
    }
    codec->previous = v;
    codec->has_previous = true;
}

// Packets never continue into the next write_line call. The previous value stays, but nothing
// is pending any more, so a run cannot pick up the count of the one just emitted.
void targa_rle_flush(TargaCodec *codec) {
    if (codec->run_mode) {
        targa_run_emit(codec, codec->repeat);
        codec->run_mode = false;
    } else if (codec->repeat != 0) {
        targa_literals_emit(codec, codec->literal_count);
    }
    codec->literal_count = 0;
    codec->repeat = 0;
}

int targa_dither_level(int v, int step, int top, const int *thresholds, int t) {
    int level = v / step;
    if (level < top && thresholds[t] < v % step)
        ++level;
    return level;
}

uint32_t targa_dither(TargaCodec *codec, uint32_t pixel) {
    uint32_t index = (uint32_t)targa_dither_332(pixel, codec->dither_x, codec->dither_y);
    if (++codec->dither_x == codec->width) {
        codec->dither_x = 0;
        ++codec->dither_y;
    }
    return index;
}

void targa_pixel_write(TargaCodec *codec, uint32_t pixel) {
    uint32_t v = pixel;
    if (codec->depth == 8)
        v = targa_dither(codec, pixel);
    if (!codec->run_length)
        targa_value_write(codec, v);
    else
        targa_rle_put(codec, codec->depth == 16 ? v & targa_run_mask_16 : v);
}

int targa_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    auto *codec = (TargaCodec *)slot->handler_state;
    if (!codec || !codec->writing || !slot->format)
        return 0;
    uint32_t keep = slot->format->bits_per_pixel == 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (int i = 0; i < count; ++i) {
        targa_pixel_write(codec, pixels[i] & keep);
        if (codec->buf.failed)
            return 0;
    }
    if (codec->run_length)
        targa_rle_flush(codec);
    return codec->buf.failed ? 0 : count;
}

// The fixed palette of the 8-bit writers, stored blue, green, red.
void targa_fixed_palette_write(TargaCodec *codec) {
    for (int index = 0; index < targa_palette_entries; ++index) {
        uint32_t rgb = targa_palette_332(index);
        filebuf_putc(&codec->buf, (int)(rgb & 0xFF));
        filebuf_putc(&codec->buf, (int)(rgb >> 8 & 0xFF));
        filebuf_putc(&codec->buf, (int)(rgb >> 16 & 0xFF));
    }
}

void targa_header_write(TargaCodec *codec, int width, int height) {
    bool mapped = codec->type == 1 || codec->type == 9;
    unsigned char h[targa_header_bytes] = {};
    h[0] = 0; // no ID text
    h[1] = mapped ? 1 : 0;
    h[2] = (unsigned char)codec->type;
    h[5] = mapped ? targa_palette_entries & 0xFF : 0;
    h[6] = mapped ? targa_palette_entries >> 8 : 0;
    h[7] = mapped ? 24 : 0;
    h[12] = (unsigned char)(width & 0xFF);
    h[13] = (unsigned char)(width >> 8);
    h[14] = (unsigned char)(height & 0xFF);
    h[15] = (unsigned char)(height >> 8);
    h[16] = (unsigned char)codec->depth;
    h[17] = 0; // bottom-left origin
    filebuf_write(&codec->buf, h, targa_header_bytes);
    if (mapped)
        targa_fixed_palette_write(codec);
}

int targa_open_write_as(MifImage *slot, const TargaVariant &variant) {
    // The header keeps sizes in 16 bits; a size it cannot hold would make a file that lies.
    if (slot->fd == -1 || slot->width < 1 || slot->width > 0xFFFF || slot->height < 1 ||
        slot->height > 0xFFFF)
        return 0;
    TargaCodec *codec = targa_codec_new(slot->fd, true);
    if (!codec)
        return 0;
    codec->type = variant.write_type;
    codec->depth = variant.write_depth;
    codec->run_length = codec->type == 9 || codec->type == 10;
    codec->width = slot->width;
    targa_header_write(codec, slot->width, slot->height);
    if (!filebuf_flush(&codec->buf)) {
        targa_codec_free(codec);
        return 0;
    }
    slot->bottom_up = 1;
    slot->handler_state = codec;
    return 1;
}

// ---- Shared callbacks ----

int targa_close(MifImage *slot) {
    auto *codec = (TargaCodec *)slot->handler_state;
    if (!codec)
        return 1;
    int finished = 1;
    if (codec->writing) {
        if (codec->run_length)
            targa_rle_flush(codec);
        finished = filebuf_flush(&codec->buf) ? 1 : 0;
    }
    if (slot->palette == codec->palette)
        slot->palette = nullptr;
    targa_codec_free(codec);
    slot->handler_state = nullptr;
    return finished;
}

int targa_extended_pixels() { return 0; }

template <int V> int targa_recognise(MifImage *slot, int by_extension) {
    if (by_extension && !targa_extension_ok(targa_variants[V], slot))
        return 0;
    if (slot->flags & mif_writing)
        return 1;
    return targa_header_read(slot);
}

template <int V> int targa_open_write(MifImage *slot) { return targa_open_write_as(slot, targa_variants[V]); }

template <int V> constexpr MifFormat targa_record(const char *name, const char *description, int bits) {
    return MifFormat{name,
                     description,
                     targa_variants[V].extension,
                     bits,
                     1,
                     targa_recognise<V>,
                     targa_open_write<V>,
                     targa_close,
                     targa_write_line,
                     targa_read_line,
                     targa_extended_pixels};
}

} // namespace

uint32_t targa_palette_332(int index) {
    int r = index >> 5 & 7, g = index >> 2 & 7, b = index & 3;
    return (uint32_t)(255 * r / 7) << 16 | (uint32_t)(255 * g / 7) << 8 | (uint32_t)(85 * b);
}

int targa_dither_332(uint32_t pixel, int x, int y) {
    int t = (x % 4) * 4 + y % 4;
    int r = targa_dither_level((int)(pixel >> 16 & 0xFF), 36, 7, targa_t36, t);
    int g = targa_dither_level((int)(pixel >> 8 & 0xFF), 36, 7, targa_t36, t);
    int b = targa_dither_level((int)(pixel & 0xFF), 85, 3, targa_t85, t);
    return r * 32 + g * 4 + b;
}

constinit MifFormat targa_format_tga = targa_record<0>("tga", "Targa 8/16/24/32-bits file format", 24);
constinit MifFormat targa_format_tgu =
    targa_record<1>("tgu", "Uncompress Targa 8/16/24/32-bits file format", 32);
constinit MifFormat targa_format_tga8 = targa_record<2>("tga8", "Targa 8-bits file format", 8);
constinit MifFormat targa_format_tga16 = targa_record<3>("tga16", "Targa 16-bits file format", 16);
constinit MifFormat targa_format_tga24 = targa_record<4>("tga24", "Targa 24-bits file format", 24);
constinit MifFormat targa_format_tga32 = targa_record<5>("tga32", "Targa 32-bits file format", 32);
constinit MifFormat targa_format_utga8 = targa_record<6>("utga8", "Uncompress Targa 8-bits file format", 8);
constinit MifFormat targa_format_utga16 =
    targa_record<7>("utga16", "Uncompress Targa 16-bits file format", 16);
constinit MifFormat targa_format_utga24 =
    targa_record<8>("utga24", "Uncompress Targa 24-bits file format", 24);
constinit MifFormat targa_format_utga32 =
    targa_record<9>("utga32", "Uncompress Targa 32-bits file format", 32);
