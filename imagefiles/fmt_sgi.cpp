// The SGI RGB format (see fmt_sgi.h). Files start with a 512-byte big-endian header; run-length
// files follow it with a table of row offsets and a table of row lengths (entry y + z × y size),
// then the compressed rows; verbatim files store the rows in table order. Rows are numbered
// from the bottom, so the slot is always bottom_up. Everything a file claims (table sizes, row
// offsets and lengths, packet counts) is checked against the file and the row before use.
// State: per open file, an SgiRecord holding its SgiImage; the record is fixed.
#include "imagefiles/fmt_sgi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/memory.h"

namespace {

constexpr int sgi_header_bytes = 512;
constexpr unsigned sgi_magic = 474;
constexpr int sgi_max_size = 32768;
constexpr int sgi_flush_rows = 11; // header and tables go out this often while writing
constexpr uint32_t sgi_min_start = 10000000;
constexpr uint32_t sgi_no_length = 0xFFFFFFFFu; // a row not written yet
constexpr int sgi_max_packet = 126;
constexpr int sgi_verbatim = 0;
constexpr int sgi_rle = 1;

// ---- The SGI image module ----

struct SgiImage {
    int fd;
    bool writing;
    bool swapped; // reading: the file's numbers are little-endian
    int storage;  // sgi_verbatim or sgi_rle
    int bpc;      // bytes per channel value
    int dimension;
    int xsize, ysize, zsize;
    uint32_t min, max, wasted;
    uint64_t file_size; // reading: everything claimed must lie inside it
    int64_t position;   // the file position, -1 when unknown (after a failed write)
    unsigned char *buffer;
    std::size_t buffer_bytes;
    uint32_t *offsets, *lengths; // run-length files
    std::size_t table_entries;
    uint64_t data_end; // writing: where the next compressed row goes
};

unsigned sgi_get16(const SgiImage *img, const unsigned char *p) {
    return img->swapped ? (unsigned)(p[0] | p[1] << 8) : (unsigned)(p[0] << 8 | p[1]);
}

uint32_t sgi_get32(const SgiImage *img, const unsigned char *p) {
    if (img->swapped)
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

void sgi_put16(unsigned char *p, unsigned v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

void sgi_put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (24 - 8 * i));
}

// Large tables are optional memory: a file claiming more than the machine has is refused.
void *sgi_alloc_optional(std::size_t bytes) {
    int fatal = mem_fail_fatal;
    mem_fail_fatal = 0;
    void *block = mem_alloc(bytes);
    mem_fail_fatal = fatal;
    return block;
}

void sgi_image_free(SgiImage *img) {
    if (!img)
        return;
    mem_free(img->buffer);
    mem_free(img->offsets);
    mem_free(img->lengths);
    mem_free(img);
}

bool sgi_seek(SgiImage *img, uint64_t offset) {
    if (img->position == (int64_t)offset)
        return true;
    if (lseek(img->fd, (off_t)offset, SEEK_SET) != (off_t)offset) {
        img->position = -1;
        return false;
    }
    img->position = (int64_t)offset;
    return true;
}

bool sgi_read_at(SgiImage *img, uint64_t offset, void *to, std::size_t n) {
    if (!sgi_seek(img, offset))
        return false;
    auto *p = (unsigned char *)to;
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(img->fd, p + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            img->position = -1;
            return false;
        }
        done += (std::size_t)got;
    }
    img->position += (int64_t)n;
    return true;
}

// A failed write leaves the position unknown, so that the next write seeks again.
bool sgi_write_at(SgiImage *img, uint64_t offset, const void *from, std::size_t n) {
    if (!sgi_seek(img, offset))
        return false;
    auto *p = (const unsigned char *)from;
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = ::write(img->fd, p + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            img->position = -1;
            return false;
        }
        done += (std::size_t)put;
    }
    img->position += (int64_t)n;
    return true;
}

// The spec'd compression buffer, (x + x / 64) × 4 bytes, with a few bytes more so that the
// closing word of a 2-byte row of one or two values still fits.
bool sgi_buffer_alloc(SgiImage *img) {
    img->buffer_bytes = ((std::size_t)img->xsize + (std::size_t)img->xsize / 64) * 4 + 8;
    img->buffer = (unsigned char *)mem_alloc(img->buffer_bytes);
    return img->buffer != nullptr;
}

bool sgi_header_parse(SgiImage *img, const unsigned char *h) {
    if ((unsigned)(h[0] << 8 | h[1]) == sgi_magic)
        img->swapped = false;
    else if ((unsigned)(h[1] << 8 | h[0]) == sgi_magic)
        img->swapped = true;
    else
        return false;
    img->storage = h[2];
    img->bpc = h[3];
    img->dimension = (int)sgi_get16(img, h + 4);
    img->xsize = (int)sgi_get16(img, h + 6);
    img->ysize = (int)sgi_get16(img, h + 8);
    img->zsize = (int)sgi_get16(img, h + 10);
    img->min = sgi_get32(img, h + 12);
    img->max = sgi_get32(img, h + 16);
    img->wasted = sgi_get32(img, h + 20);
    return img->xsize >= 1 && img->xsize <= sgi_max_size && img->ysize >= 1 && img->ysize <= sgi_max_size &&
           img->zsize >= 1;
}

bool sgi_table_read(SgiImage *img, uint64_t at, uint32_t *table) {
    std::size_t bytes = img->table_entries * 4;
    if (!sgi_read_at(img, at, table, bytes))
        return false;
    auto *raw = (const unsigned char *)table;
    for (std::size_t i = 0; i < img->table_entries; ++i) {
        unsigned char e[4];
        std::memcpy(e, raw + 4 * i, 4);
        table[i] = sgi_get32(img, e);
    }
    return true;
}

// Both tables must lie inside the file before they are allocated; their size is computed in
// 64 bits, since y size × z size × 8 can pass 4 GB.
bool sgi_tables_read(SgiImage *img) {
    img->table_entries = (std::size_t)img->ysize * (std::size_t)img->zsize;
    uint64_t table_bytes = (uint64_t)img->table_entries * 4;
    if (sgi_header_bytes + 2 * table_bytes > img->file_size)
        return false;
    img->offsets = (uint32_t *)sgi_alloc_optional((std::size_t)table_bytes);
    img->lengths = (uint32_t *)sgi_alloc_optional((std::size_t)table_bytes);
    return img->offsets && img->lengths && sgi_table_read(img, sgi_header_bytes, img->offsets) &&
           sgi_table_read(img, sgi_header_bytes + table_bytes, img->lengths);
}

SgiImage *sgi_image_new(int fd, bool writing) {
    auto *img = (SgiImage *)mem_alloc(sizeof(SgiImage));
    if (!img)
        return nullptr;
    std::memset(img, 0, sizeof *img);
    img->fd = fd;
    img->writing = writing;
    img->position = -1;
    return img;
}

SgiImage *sgi_open_read(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < sgi_header_bytes)
        return nullptr;
    SgiImage *img = sgi_image_new(fd, false);
    if (!img)
        return nullptr;
    img->file_size = (uint64_t)st.st_size;
    unsigned char header[sgi_header_bytes];
    bool ok = sgi_read_at(img, 0, header, sizeof header) && sgi_header_parse(img, header);
    ok = ok && (img->storage != sgi_rle || sgi_tables_read(img)) && sgi_buffer_alloc(img);
    if (!ok) {
        sgi_image_free(img);
        return nullptr;
    }
    return img;
}

// ---- Row expansion (reading) ----

// One compressed row of 1-byte values. A row fails when a packet would run past the x size
// values or past the compressed bytes.
bool sgi_expand8(const unsigned char *in, std::size_t len, uint16_t *out, int xsize) {
    std::size_t i = 0;
    int n = 0;
    while (i < len) {
        int head = in[i++];
        int count = head & 0x7F;
        if (count == 0)
            return true;
        if (n + count > xsize)
            return false;
        if (head & 0x80) {
            if (i + (std::size_t)count > len)
                return false;
            for (int k = 0; k < count; ++k)
                out[n++] = in[i++];
        } else {
            if (i >= len)
                return false;
            uint16_t v = in[i++];
            for (int k = 0; k < count; ++k)
                out[n++] = v;
        }
    }
    return true;
}

// The same with 2-byte packet headers and values; an odd length cannot be whole words.
bool sgi_expand16(const SgiImage *img, const unsigned char *in, std::size_t len, uint16_t *out) {
    if (len % 2 != 0)
        return false;
    std::size_t words = len / 2, i = 0;
    int n = 0;
    while (i < words) {
        unsigned head = sgi_get16(img, in + 2 * i++);
        int count = (int)(head & 0x7F);
        if (count == 0)
            return true;
        if (n + count > img->xsize)
            return false;
        if (head & 0x80) {
            if (i + (std::size_t)count > words)
                return false;
            for (int k = 0; k < count; ++k)
                out[n++] = (uint16_t)sgi_get16(img, in + 2 * i++);
        } else {
            if (i >= words)
                return false;
            auto v = (uint16_t)sgi_get16(img, in + 2 * i++);
            for (int k = 0; k < count; ++k)
                out[n++] = v;
        }
    }
    return true;
}

bool sgi_row_read_rle(SgiImage *img, uint16_t *values, std::size_t index) {
    uint64_t offset = img->offsets[index], length = img->lengths[index];
    if (length > img->buffer_bytes || offset + length > img->file_size)
        return false;
    if (!sgi_read_at(img, offset, img->buffer, (std::size_t)length))
        return false;
    if (img->bpc == 1)
        return sgi_expand8(img->buffer, (std::size_t)length, values, img->xsize);
    return sgi_expand16(img, img->buffer, (std::size_t)length, values);
}

bool sgi_row_read_verbatim(SgiImage *img, uint16_t *values, std::size_t index) {
    std::size_t bytes = (std::size_t)img->xsize * (std::size_t)img->bpc;
    uint64_t offset = sgi_header_bytes + (uint64_t)index * bytes;
    if (offset + bytes > img->file_size || !sgi_read_at(img, offset, img->buffer, bytes))
        return false;
    for (int x = 0; x < img->xsize; ++x)
        values[x] = img->bpc == 1 ? img->buffer[x] : (uint16_t)sgi_get16(img, img->buffer + 2 * x);
    return true;
}

// Row y of channel z into x size values; a failed row leaves them 0.
bool sgi_row_read(SgiImage *img, uint16_t *values, int y, int z) {
    std::memset(values, 0, (std::size_t)img->xsize * sizeof *values);
    if (img->dimension == 1)
        y = 0;
    if (img->dimension < 3)
        z = 0;
    if (y < 0 || y >= img->ysize || z < 0 || z >= img->zsize || (img->bpc != 1 && img->bpc != 2))
        return false;
    std::size_t index = (std::size_t)y + (std::size_t)z * (std::size_t)img->ysize;
    if (img->storage == sgi_rle)
        return sgi_row_read_rle(img, values, index);
    if (img->storage == sgi_verbatim)
        return sgi_row_read_verbatim(img, values, index);
    return false;
}

// ---- Writing ----

bool sgi_tables_alloc(SgiImage *img) {
    img->table_entries = (std::size_t)img->ysize * (std::size_t)img->zsize;
    img->offsets = (uint32_t *)mem_alloc(img->table_entries * 4);
    img->lengths = (uint32_t *)mem_alloc(img->table_entries * 4);
    if (!img->offsets || !img->lengths)
        return false;
    for (std::size_t i = 0; i < img->table_entries; ++i) {
        img->offsets[i] = 0;
        img->lengths[i] = sgi_no_length;
    }
    img->data_end = sgi_header_bytes + 2 * (uint64_t)img->table_entries * 4;
    return true;
}

bool sgi_header_write(SgiImage *img) {
    unsigned char h[sgi_header_bytes] = {};
    sgi_put16(h, sgi_magic);
    h[2] = (unsigned char)img->storage;
    h[3] = (unsigned char)img->bpc;
    sgi_put16(h + 4, (unsigned)img->dimension);
    sgi_put16(h + 6, (unsigned)img->xsize);
    sgi_put16(h + 8, (unsigned)img->ysize);
    sgi_put16(h + 10, (unsigned)img->zsize);
    sgi_put32(h + 12, img->min);
    sgi_put32(h + 16, img->max);
    sgi_put32(h + 20, img->wasted);
    std::memcpy(h + 24, "no name", 7);
    return sgi_write_at(img, 0, h, sizeof h);
}

bool sgi_table_write(SgiImage *img, uint64_t at, const uint32_t *table) {
    unsigned char chunk[4096];
    std::size_t done = 0;
    while (done < img->table_entries) {
        std::size_t n = std::min<std::size_t>(img->table_entries - done, sizeof chunk / 4);
        for (std::size_t i = 0; i < n; ++i)
            sgi_put32(chunk + 4 * i, table[done + i]);
        if (!sgi_write_at(img, at + 4 * (uint64_t)done, chunk, 4 * n))
            return false;
        done += n;
    }
    return true;
}

// The header and, for run-length files, both tables.
bool sgi_flush(SgiImage *img) {
    bool ok = sgi_header_write(img);
    if (img->storage == sgi_rle) {
        uint64_t table_bytes = (uint64_t)img->table_entries * 4;
        ok = sgi_table_write(img, sgi_header_bytes, img->offsets) && ok;
        ok = sgi_table_write(img, sgi_header_bytes + table_bytes, img->lengths) && ok;
    }
    return ok;
}

SgiImage *sgi_open_write(int fd, int storage, int dimension, int xsize, int ysize, int zsize) {
    if (xsize < 1 || xsize > 0xFFFF || ysize < 1 || ysize > 0xFFFF || zsize < 1 || zsize > 0xFFFF)
        return nullptr;
    SgiImage *img = sgi_image_new(fd, true);
    if (!img)
        return nullptr;
    img->storage = storage;
    img->bpc = 1;
    img->dimension = dimension;
    img->xsize = xsize;
    img->ysize = ysize;
    img->zsize = zsize;
    img->min = sgi_min_start;
    img->max = 0;
    bool ok = sgi_buffer_alloc(img) && (storage != sgi_rle || sgi_tables_alloc(img));
    if (!ok || !sgi_header_write(img)) {
        sgi_image_free(img);
        return nullptr;
    }
    return img;
}

void sgi_min_max_update(SgiImage *img, const uint16_t *values) {
    for (int x = 0; x < img->xsize; ++x) {
        img->min = std::min<uint32_t>(img->min, values[x]);
        img->max = std::max<uint32_t>(img->max, values[x]);
    }
}

// A row written again adds its old length to the wasted bytes; the new copy goes at the end.
bool sgi_row_write_rle(SgiImage *img, const uint16_t *values, std::size_t index) {
    std::size_t size = sgi_row_compress(values, img->xsize, img->buffer);
    if (img->data_end + size > 0xFFFFFFFFull) // offsets are 32-bit
        return false;
    if (img->lengths[index] != sgi_no_length)
        img->wasted += img->lengths[index];
    img->offsets[index] = (uint32_t)img->data_end;
    img->lengths[index] = (uint32_t)size;
    img->data_end += size;
    return sgi_write_at(img, img->offsets[index], img->buffer, size);
}

bool sgi_row_write(SgiImage *img, const uint16_t *values, int y, int z) {
    if (y < 0 || y >= img->ysize || z < 0 || z >= img->zsize)
        return false;
    sgi_min_max_update(img, values);
    std::size_t index = (std::size_t)y + (std::size_t)z * (std::size_t)img->ysize;
    if (img->storage == sgi_rle)
        return sgi_row_write_rle(img, values, index);
    for (int x = 0; x < img->xsize; ++x)
        img->buffer[x] = (unsigned char)values[x];
    return sgi_write_at(img, sgi_header_bytes + (uint64_t)index * (uint64_t)img->xsize, img->buffer,
                        (std::size_t)img->xsize);
}

// Flushes a written image, frees it and closes its descriptor.
bool sgi_close(SgiImage *img) {
    bool ok = !img->writing || sgi_flush(img);
    ::close(img->fd);
    sgi_image_free(img);
    return ok;
}

// ---- The "rgb" record ----

// ".sgi" is the usual name of these files today, ".rgb" the record's own; both are read and written.
constexpr char sgi_extensions[] = "rgb-.sgi";

struct SgiRecord {
    SgiImage *image;
    uint16_t *rows[3]; // red, green, blue; one shared row for files with other than 3 channels
    uint16_t *row_store;
    int column; // in the current row
    int width;
    int channels;   // rows read or written a line: 3, or 1 for grey
    int row;        // -1 before the first read, 0 before the first write
    bool high_byte; // 16-bit values of more than 8 significant bits deliver their high byte
};

SgiRecord *sgi_record_new(SgiImage *img, int channels) {
    auto *rec = (SgiRecord *)mem_alloc(sizeof(SgiRecord));
    if (!rec)
        return nullptr;
    std::memset(rec, 0, sizeof *rec);
    rec->image = img;
    rec->width = img->xsize;
    rec->channels = channels;
    rec->row_store =
        (uint16_t *)mem_alloc((std::size_t)channels * (std::size_t)img->xsize * sizeof(uint16_t));
    if (!rec->row_store) {
        mem_free(rec);
        return nullptr;
    }
    for (int c = 0; c < 3; ++c)
        rec->rows[c] = rec->row_store + (channels == 3 ? (std::size_t)c * (std::size_t)img->xsize : 0);
    return rec;
}

void sgi_record_free(SgiRecord *rec) {
    mem_free(rec->row_store);
    mem_free(rec);
}

int sgi_open_read_slot(MifImage *slot) {
    SgiImage *img = sgi_open_read(slot->fd);
    if (!img)
        return 0;
    SgiRecord *rec = sgi_record_new(img, img->zsize == 3 ? 3 : 1);
    if (!rec) {
        sgi_image_free(img);
        return 0;
    }
    rec->row = -1;
    rec->column = rec->width;
    rec->high_byte = img->bpc == 2 && img->max > 255;
    slot->width = img->xsize;
    slot->height = img->ysize;
    slot->bottom_up = 1;
    slot->file_bits = 8 * img->bpc * rec->channels;
    slot->handler_state = rec;
    return 1;
}

bool sgi_rows_read(SgiRecord *rec) {
    for (int z = 0; z < rec->channels; ++z)
        if (!sgi_row_read(rec->image, rec->rows[z], rec->row, z))
            return false;
    return true;
}

int sgi_read_line(MifImage *slot, uint32_t *pixels, int count) {
    auto *rec = (SgiRecord *)slot->handler_state;
    if (!rec || rec->image->writing)
        return 0;
    int shift = rec->high_byte ? 8 : 0;
    for (int i = 0; i < count; ++i) {
        if (rec->column == rec->width) {
            ++rec->row;
            if (!sgi_rows_read(rec))
                return i;
            rec->column = 0;
        }
        uint32_t r = (uint32_t)(rec->rows[0][rec->column] >> shift) & 0xFF;
        uint32_t g = (uint32_t)(rec->rows[1][rec->column] >> shift) & 0xFF;
        uint32_t b = (uint32_t)(rec->rows[2][rec->column] >> shift) & 0xFF;
        pixels[i] = (pixels[i] & 0xFF000000u) | r << 16 | g << 8 | b;
        ++rec->column;
    }
    return count;
}

int sgi_open_write_slot(MifImage *slot) {
    if (slot->fd == -1)
        return 0;
    SgiImage *img = sgi_open_write(slot->fd, sgi_rle, 3, slot->width, slot->height, 3);
    if (!img)
        return 0;
    SgiRecord *rec = sgi_record_new(img, 3);
    if (!rec) {
        sgi_image_free(img);
        return 0;
    }
    slot->bottom_up = 1;
    slot->handler_state = rec;
    return 1;
}

// Every complete row goes out as three channel rows; every 11 rows the header and tables are
// flushed, so that an interrupted file is readable up to there.
bool sgi_rows_write(SgiRecord *rec) {
    bool ok = true;
    for (int z = 0; z < 3; ++z)
        ok = sgi_row_write(rec->image, rec->rows[z], rec->row, z) && ok;
    ++rec->row;
    rec->column = 0;
    if (rec->row % sgi_flush_rows == 0)
        ok = sgi_flush(rec->image) && ok;
    return ok;
}

int sgi_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    auto *rec = (SgiRecord *)slot->handler_state;
    if (!rec || !rec->image->writing)
        return 0;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        rec->rows[0][rec->column] = (uint16_t)(p >> 16 & 0xFF);
        rec->rows[1][rec->column] = (uint16_t)(p >> 8 & 0xFF);
        rec->rows[2][rec->column] = (uint16_t)(p & 0xFF);
        if (++rec->column == rec->width)
            ok = sgi_rows_write(rec) && ok;
    }
    return ok ? count : 0;
}

// Closes the descriptor itself and marks it, so that the library does not close it again.
int sgi_close_slot(MifImage *slot) {
    auto *rec = (SgiRecord *)slot->handler_state;
    if (!rec)
        return 1;
    bool ok = sgi_close(rec->image);
    slot->fd = -1;
    sgi_record_free(rec);
    slot->handler_state = nullptr;
    return ok ? 1 : 0;
}

int sgi_recognise(MifImage *slot, int by_extension) {
    if (by_extension && !mif_extension_matches(sgi_extensions, slot->extension))
        return 0;
    if (slot->flags & mif_writing)
        return 1;
    return sgi_open_read_slot(slot);
}

int sgi_extended_pixels() { return 0; }

} // namespace

std::size_t sgi_rle_bound(int count) { return 2 * (std::size_t)(count > 0 ? count : 0) + 2; }

// Literal packets up to the first place where three values are equal, then the run that starts
// there, both in packets of at most 126; a 0 byte ends the row. Where no three equal values
// remain, the last one or two values become a short run.
std::size_t sgi_row_compress(const uint16_t *values, int count, unsigned char *out) {
    std::size_t o = 0;
    int i = 0;
    while (i < count) {
        int start = i;
        i += 2;
        while (i < count && (values[i - 2] != values[i - 1] || values[i - 1] != values[i]))
            ++i;
        i -= 2;
        for (int left = i - start; left > 0;) {
            int todo = std::min(left, sgi_max_packet);
            left -= todo;
            out[o++] = (unsigned char)(0x80 | todo);
            while (todo--)
                out[o++] = (unsigned char)values[start++];
        }
        uint16_t v = values[i];
        start = i++;
        while (i < count && values[i] == v)
            ++i;
        for (int left = i - start; left > 0;) {
            int todo = std::min(left, sgi_max_packet);
            left -= todo;
            out[o++] = (unsigned char)todo;
            out[o++] = (unsigned char)v;
        }
    }
    out[o++] = 0;
    return o;
}

constinit MifFormat sgi_format = {"rgb",
                                  "RGB (SGI) file format",
                                  sgi_extensions,
                                  24,
                                  1,
                                  sgi_recognise,
                                  sgi_open_write_slot,
                                  sgi_close_slot,
                                  sgi_write_line,
                                  sgi_read_line,
                                  sgi_extended_pixels};
