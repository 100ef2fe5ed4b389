// The BMP format (see fmt_bmp.h). Rows are stored bottom row first and padded to 4 bytes, so the
// slot is always bottom_up. State: per open file, the BmpCodec in the slot's handler_state
// (buffer, row position, padding, palette); the default palette and the record are fixed.
#include "imagefiles/fmt_bmp.h"

#include <unistd.h>

#include <cstring>

#include "core/memory.h"
#include "imagefiles/filebuf.h"

namespace {

constexpr int bmp_file_header_bytes = 14;
constexpr int bmp_header_bytes = 54; // the file header and the 40-byte information header
constexpr uint32_t bmp_info_min_bytes = 40;
constexpr int bmp_palette_entries = 256;

// The colours of a 4-bit file without a colour table, 0x00RRGGBB.
constexpr uint32_t bmp_default_palette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

struct BmpCodec {
    FileBuf buf;
    bool writing;
    int bits; // 4, 8 or 24
    int width;
    int row_pixels;      // pixels already passed in the current row
    int padding;         // zero bytes at a row's end
    bool nibble_pending; // 4 bits: the low nibble of the last byte is the next pixel
    int pending_nibble;
    uint32_t *palette; // 256 entries, or null
};

struct BmpHeader {
    uint32_t data_offset;
    uint32_t info_bytes;
    int32_t width, height;
    int planes;
    int bits;
    uint32_t compression;
    uint32_t colours_used;
};

uint32_t u32_at(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void u32_put(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

BmpCodec *bmp_codec_new(int fd, bool writing) {
    auto *codec = (BmpCodec *)mem_alloc(sizeof(BmpCodec));
    if (!codec)
        return nullptr;
    std::memset(codec, 0, sizeof *codec);
    filebuf_init(&codec->buf, fd);
    codec->writing = writing;
    return codec;
}

void bmp_codec_free(BmpCodec *codec) {
    if (!codec)
        return;
    mem_free(codec->palette);
    mem_free(codec);
}

int bmp_row_bytes(int bits, int width) {
    if (bits == 24)
        return 3 * width;
    if (bits == 8)
        return width;
    return (width + 1) / 2;
}

int bmp_padding(int bits, int width) { return (4 - bmp_row_bytes(bits, width) % 4) % 4; }

// Positions the file and empties the buffer; false when the system refuses the seek.
bool bmp_seek(BmpCodec *codec, uint64_t offset) {
    if (lseek(codec->buf.fd, (off_t)offset, SEEK_SET) < 0)
        return false;
    filebuf_init(&codec->buf, codec->buf.fd);
    return true;
}

// ---- Reading ----

BmpHeader bmp_header_parse(const unsigned char *h) {
    BmpHeader header;
    header.data_offset = u32_at(h + 10);
    header.info_bytes = u32_at(h + 14);
    header.width = (int32_t)u32_at(h + 18);
    header.height = (int32_t)u32_at(h + 22);
    header.planes = h[26] | h[27] << 8;
    header.bits = h[28] | h[29] << 8;
    header.compression = u32_at(h + 30);
    header.colours_used = u32_at(h + 46);
    return header;
}

bool bmp_header_ok(const BmpHeader &header) {
    return header.info_bytes >= bmp_info_min_bytes && header.planes == 1 && header.compression == 0 &&
           (header.bits == 4 || header.bits == 8 || header.bits == 24) && header.width >= 1 &&
           header.width <= mif_max_size && header.height >= 1 && header.height <= mif_max_size;
}

// Run-length bitmaps (compression 1 and 2) are not read; they are common enough (editors and
// ImageMagick write them) that the refusal says why instead of leaving a bare "cannot open".
constexpr uint32_t bmp_rle8 = 1, bmp_rle4 = 2;
constexpr char bmp_run_length_text[] = "run-length compressed BMP files (BI_RLE8, BI_RLE4) are not read";

bool bmp_run_length(const BmpHeader &header) {
    return header.compression == bmp_rle8 || header.compression == bmp_rle4;
}

// Silent while the record is only tried in a content probe.
void bmp_refusal_report(const char *text) {
    if (bmp_format.report_errors)
        mif_report_error(text, 0);
}

// The colour table follows the information header, whatever its size, and ends at the pixel
// data; its entries are bounded by that room and by what a one-byte index can reach.
uint32_t bmp_table_entries(const BmpHeader &header, uint64_t table_start) {
    uint64_t room = header.data_offset > table_start ? (header.data_offset - table_start) / 4 : 0;
    uint64_t entries = header.colours_used ? header.colours_used : room;
    if (entries > room)
        entries = room;
    if (entries > bmp_palette_entries)
        entries = bmp_palette_entries;
    return (uint32_t)entries;
}

bool bmp_palette_read(BmpCodec *codec, const BmpHeader &header) {
    if (header.bits == 24)
        return true;
    uint64_t table_start = (uint64_t)bmp_file_header_bytes + header.info_bytes;
    uint32_t entries = bmp_table_entries(header, table_start);
    if (header.bits == 8 && entries == 0)
        return false;
    codec->palette = (uint32_t *)mem_alloc(bmp_palette_entries * sizeof(uint32_t));
    if (!codec->palette)
        return false;
    std::memset(codec->palette, 0, bmp_palette_entries * sizeof(uint32_t));
    if (entries == 0) {
        std::memcpy(codec->palette, bmp_default_palette, sizeof bmp_default_palette);
        return true;
    }
    if (!bmp_seek(codec, table_start))
        return false;
    unsigned char quad[4];
    for (uint32_t i = 0; i < entries; ++i) {
        if (filebuf_read(&codec->buf, quad, 4) != 4)
            return false;
        codec->palette[i] = (uint32_t)quad[2] << 16 | (uint32_t)quad[1] << 8 | quad[0];
    }
    return true;
}

int bmp_header_read(MifImage *slot) {
    BmpCodec *codec = bmp_codec_new(slot->fd, false);
    if (!codec)
        return 0;
    unsigned char raw[bmp_header_bytes];
    BmpHeader header{};
    bool ok = filebuf_read(&codec->buf, raw, bmp_header_bytes) == bmp_header_bytes;
    if (ok)
        header = bmp_header_parse(raw);
    if (ok && bmp_run_length(header))
        bmp_refusal_report(bmp_run_length_text);
    ok = ok && bmp_header_ok(header) && bmp_palette_read(codec, header);
    ok = ok && bmp_seek(codec, header.data_offset);
    if (!ok) {
        bmp_codec_free(codec);
        return 0;
    }
    codec->bits = header.bits;
    codec->width = header.width;
    codec->padding = bmp_padding(header.bits, header.width);
    slot->width = header.width;
    slot->height = header.height;
    slot->bottom_up = 1;
    slot->palette = codec->palette;
    slot->file_bits = header.bits;
    slot->handler_state = codec;
    return 1;
}

// One pixel in file order; false when the file ends.
bool bmp_pixel_read(BmpCodec *codec, const MifImage *slot, uint32_t *pixel) {
    FileBuf *buf = &codec->buf;
    if (codec->bits == 24) {
        int b = filebuf_getc(buf), g = filebuf_getc(buf), r = filebuf_getc(buf);
        if (r < 0)
            return false;
        *pixel = (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
        return true;
    }
    if (codec->bits == 8) {
        int index = filebuf_getc(buf);
        if (index < 0)
            return false;
        *pixel = slot->deliver_indexes ? (uint32_t)index : codec->palette[index];
        return true;
    }
    int index;
    if (codec->nibble_pending) {
        index = codec->pending_nibble;
        codec->nibble_pending = false;
    } else {
        int byte = filebuf_getc(buf);
        if (byte < 0)
            return false;
        index = byte >> 4;
        // The low nibble is a pixel only when the row has one more; else it is padding.
        codec->nibble_pending = codec->row_pixels + 1 < codec->width;
        codec->pending_nibble = byte & 0x0F;
    }
    *pixel = codec->palette[index];
    return true;
}

int bmp_read_line(MifImage *slot, uint32_t *pixels, int count) {
    auto *codec = (BmpCodec *)slot->handler_state;
    if (!codec || codec->writing)
        return 0;
    if (codec->bits != 8)
        slot->deliver_indexes = 0;
    int delivered = 0;
    while (delivered < count) {
        if (codec->row_pixels == codec->width) {
            if (!filebuf_skip(&codec->buf, codec->padding))
                return delivered;
            codec->row_pixels = 0;
        }
        if (!bmp_pixel_read(codec, slot, &pixels[delivered]))
            return delivered;
        ++codec->row_pixels;
        ++delivered;
    }
    return delivered;
}

// ---- Writing ----

void bmp_header_write(BmpCodec *codec, int32_t width, int32_t height, uint32_t image_bytes) {
    unsigned char h[bmp_header_bytes] = {};
    h[0] = 'B';
    h[1] = 'M';
    u32_put(h + 2, bmp_header_bytes + image_bytes);
    u32_put(h + 10, bmp_header_bytes);
    u32_put(h + 14, bmp_info_min_bytes);
    u32_put(h + 18, (uint32_t)width);
    u32_put(h + 22, (uint32_t)height);
    h[26] = 1;  // planes
    h[28] = 24; // bits per pixel
    u32_put(h + 34, image_bytes);
    filebuf_write(&codec->buf, h, bmp_header_bytes);
}

int bmp_open_write(MifImage *slot) {
    if (slot->fd == -1 || slot->width < 1 || slot->height < 1)
        return 0;
    // The sizes in the header are 32-bit: a picture whose file would not fit is refused.
    uint64_t row = 3ull * (uint64_t)slot->width;
    row += (4 - row % 4) % 4;
    uint64_t image_bytes = row * (uint64_t)slot->height;
    if (image_bytes > 0xFFFFFFFFull - bmp_header_bytes)
        return 0;
    BmpCodec *codec = bmp_codec_new(slot->fd, true);
    if (!codec)
        return 0;
    codec->bits = 24;
    codec->width = slot->width;
    codec->padding = (int)(row - 3ull * (uint64_t)slot->width);
    bmp_header_write(codec, slot->width, slot->height, (uint32_t)image_bytes);
    slot->bottom_up = 1;
    slot->handler_state = codec;
    return 1;
}

int bmp_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    auto *codec = (BmpCodec *)slot->handler_state;
    if (!codec || !codec->writing)
        return 0;
    FileBuf *buf = &codec->buf;
    for (int i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        filebuf_putc(buf, (int)(p & 0xFF));
        filebuf_putc(buf, (int)(p >> 8 & 0xFF));
        filebuf_putc(buf, (int)(p >> 16 & 0xFF));
        if (++codec->row_pixels == codec->width) {
            for (int k = 0; k < codec->padding; ++k)
                filebuf_putc(buf, 0);
            codec->row_pixels = 0;
        }
        if (buf->failed)
            return 0;
    }
    return count;
}

int bmp_close(MifImage *slot) {
    auto *codec = (BmpCodec *)slot->handler_state;
    if (!codec)
        return 1;
    int finished = 1;
    if (codec->writing)
        finished = filebuf_flush(&codec->buf) ? 1 : 0;
    slot->palette = nullptr;
    bmp_codec_free(codec);
    slot->handler_state = nullptr;
    return finished;
}

int bmp_recognise(MifImage *slot, int by_extension) {
    if (by_extension && !mif_extension_matches("bmp", slot->extension))
        return 0;
    if (slot->flags & mif_writing)
        return 1;
    return bmp_header_read(slot);
}

int bmp_extended_pixels() { return 0; }

} // namespace

constinit MifFormat bmp_format = {"bmp",
                                  "BMP (windows) file format",
                                  "bmp",
                                  24,
                                  1,
                                  bmp_recognise,
                                  bmp_open_write,
                                  bmp_close,
                                  bmp_write_line,
                                  bmp_read_line,
                                  bmp_extended_pixels};
