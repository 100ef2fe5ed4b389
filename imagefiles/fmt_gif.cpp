// The GIF reader (see fmt_gif.h). It reads the slot's descriptor itself: single bytes one read
// call each, the fixed headers and each data sub-block in one read each. Decoder errors are
// raised on the libjpeg compression object with libjpeg's ERREXIT, WARNMS and TRACEMS, so their
// text is libjpeg's ("Bogus message code 1005", "Premature end of input file"), and every
// function that can raise one runs under the setjmp of recognise or read_line.
// State: per open file, the GifState in the slot's handler_state (the libjpeg object, the
// colour map, the LZW tables and the row and whole-picture index buffers); the record.
#include "imagefiles/fmt_gif.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <jerror.h>

#include "core/memory.h"
#include "imagefiles/fmt_jpeg.h"

namespace {

// The decoder's own message codes; libjpeg has no text for them.
enum GifMessage {
    gif_err_bad_code_size = 1002,
    gif_err_no_image = 1004,
    gif_err_not_gif = 1005,
    gif_trace_image = 1006,
    gif_trace_version = 1007,
    gif_trace_extension = 1008,
    gif_trace_aspect = 1009,
    gif_warn_bad_code = 1010,
    gif_warn_bogus_byte = 1011,
    gif_warn_early_end = 1012,
    gif_warn_no_blocks = 1013,
};

constexpr int gif_max_size = 32000;
constexpr int gif_map_entries = 256;
constexpr int gif_table_size = 4096; // codes of at most 12 bits
constexpr int gif_max_bits = 12;
constexpr int gif_block_bytes = 255;
// A sub-block after the two bytes carried over from the previous one, and room for the third
// byte a code may reach past the last valid one.
constexpr int gif_code_buf_bytes = 2 + gif_block_bytes + 3;

struct GifState {
    JpegErrorTrap trap;
    jpeg_compress_struct cinfo; // the error context
    bool cinfo_created;
    bool failed; // an error ended decoding: later reads deliver nothing
    int fd;
    int width, height;
    unsigned char colour_map[gif_map_entries][3];

    // LZW state.
    unsigned char code_buf[gif_code_buf_bytes];
    int last_byte; // bytes valid in code_buf
    int last_bit;  // bits valid in code_buf
    int cur_bit;   // next bit to take
    bool out_of_blocks;
    int input_code_size;
    int clear_code, end_code;
    int code_size, limit_code; // current code width and the next free code that widens it
    int max_code;              // the next free code
    bool first_time;
    int old_code, first_code;
    uint16_t prefix[gif_table_size];
    uint16_t suffix[gif_table_size];
    uint16_t stack[gif_table_size];
    int sp;

    // Rows. Indexes are 16-bit: with minimum code sizes above 8 a literal can exceed 255.
    bool interlaced;
    uint16_t *image; // interlaced: the whole picture in file order, filled at the first row
    bool image_decoded;
    int next_row; // display order
    int pass2, pass3, pass4;
    uint16_t *row;
};

// ---- Reading the descriptor ----

ssize_t gif_read_some(int fd, void *to, std::size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, to, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

// n bytes in one read; the end of the file is libjpeg's end-of-input error.
void gif_read_exact(GifState *st, void *to, int n) {
    if (gif_read_some(st->fd, to, (std::size_t)n) != n)
        ERREXIT(&st->cinfo, JERR_INPUT_EOF);
}

int gif_read_byte(GifState *st) {
    unsigned char c;
    gif_read_exact(st, &c, 1);
    return c;
}

// One data sub-block into buf; its length, 0 for the terminator.
int gif_data_block(GifState *st, unsigned char *buf) {
    int count = gif_read_byte(st);
    if (count > 0)
        gif_read_exact(st, buf, count);
    return count;
}

void gif_blocks_skip(GifState *st) {
    unsigned char buf[gif_block_bytes];
    while (gif_data_block(st, buf) > 0) {
    }
}

// Reads entries of red, green, blue over a cleared map: entries the file does not give are black.
void gif_colour_map_read(GifState *st, int entries) {
    std::memset(st->colour_map, 0, sizeof st->colour_map);
    for (int i = 0; i < entries; ++i)
        for (int c = 0; c < 3; ++c)
            st->colour_map[i][c] = (unsigned char)gif_read_byte(st);
}

void gif_header_read(GifState *st) {
    unsigned char hdr[6];
    if (gif_read_some(st->fd, hdr, 6) != 6 || std::memcmp(hdr, "GIF", 3) != 0)
        ERREXIT(&st->cinfo, gif_err_not_gif);
    if (std::memcmp(hdr + 3, "87a", 3) != 0 && std::memcmp(hdr + 3, "89a", 3) != 0)
        TRACEMS(&st->cinfo, 1, gif_trace_version);
    unsigned char screen[7];
    gif_read_exact(st, screen, 7);
    if (screen[6] != 0 && screen[6] != 49)
        TRACEMS(&st->cinfo, 1, gif_trace_aspect);
    if (screen[4] & 0x80)
        gif_colour_map_read(st, 2 << (screen[4] & 7));
}

// Skips extensions and stray bytes up to the first image separator.
void gif_image_find(GifState *st) {
    for (;;) {
        int c = gif_read_byte(st);
        if (c == ';')
            ERREXIT(&st->cinfo, gif_err_no_image);
        if (c == ',')
            return;
        if (c == '!') {
            gif_read_byte(st); // the extension's label
            TRACEMS(&st->cinfo, 1, gif_trace_extension);
            gif_blocks_skip(st);
        } else {
            WARNMS(&st->cinfo, gif_warn_bogus_byte);
        }
    }
}

// ---- LZW ----

void gif_lzw_reset(GifState *st) {
    st->code_size = st->input_code_size + 1;
    st->limit_code = st->clear_code << 1;
    st->max_code = st->clear_code + 2;
    st->sp = 0;
}

void gif_lzw_init(GifState *st, int min_code_size) {
    st->input_code_size = min_code_size;
    st->clear_code = 1 << min_code_size;
    st->end_code = st->clear_code + 1;
    st->first_time = true;
    st->last_byte = 2;
    st->last_bit = 0;
    st->cur_bit = 0;
    st->out_of_blocks = false;
    gif_lzw_reset(st);
}

// The next code, least significant bit first; the sub-blocks are joined by carrying the last
// two bytes of one over to the front of the next. When the blocks end the end code is assumed.
int gif_code_get(GifState *st) {
    while (st->cur_bit + st->code_size > st->last_bit) {
        if (st->out_of_blocks) {
            WARNMS(&st->cinfo, gif_warn_no_blocks);
            return st->end_code;
        }
        st->code_buf[0] = st->code_buf[st->last_byte - 2];
        st->code_buf[1] = st->code_buf[st->last_byte - 1];
        int count = gif_data_block(st, st->code_buf + 2);
        if (count == 0) {
            st->out_of_blocks = true;
            WARNMS(&st->cinfo, gif_warn_no_blocks);
            return st->end_code;
        }
        st->cur_bit = st->cur_bit - st->last_bit + 16;
        st->last_byte = 2 + count;
        st->last_bit = st->last_byte * 8;
    }
    int offs = st->cur_bit >> 3;
    uint32_t accum = (uint32_t)st->code_buf[offs] | (uint32_t)st->code_buf[offs + 1] << 8 |
                     (uint32_t)st->code_buf[offs + 2] << 16;
    accum >>= st->cur_bit & 7;
    st->cur_bit += st->code_size;
    return (int)(accum & ((1u << st->code_size) - 1));
}

int gif_after_clear(GifState *st) {
    gif_lzw_reset(st);
    int code;
    do {
        code = gif_code_get(st);
    } while (code == st->clear_code);
    if (code > st->clear_code) { // the first code after a clear must be a literal
        WARNMS(&st->cinfo, gif_warn_bad_code);
        code = 0;
    }
    st->first_code = st->old_code = code;
    return code;
}

// Pushes the string of code onto the output stack, last character first, and returns its
// first character. Both the stack and the prefix walk are bounded by the table size.
int gif_string_push(GifState *st, int code) {
    for (int steps = 0; code >= st->clear_code && steps < gif_table_size; ++steps) {
        if (st->sp < gif_table_size)
            st->stack[st->sp++] = st->suffix[code];
        code = st->prefix[code];
    }
    return code >= st->clear_code ? 0 : code;
}

// The next index of the picture, in file order.
int gif_lzw_byte(GifState *st) {
    int code;
    if (st->first_time) {
        st->first_time = false;
        code = st->clear_code;
    } else {
        if (st->sp > 0)
            return st->stack[--st->sp];
        code = gif_code_get(st);
    }
    if (code == st->clear_code)
        return gif_after_clear(st);
    if (code == st->end_code) {
        if (!st->out_of_blocks) {
            gif_blocks_skip(st);
            st->out_of_blocks = true;
        }
        WARNMS(&st->cinfo, gif_warn_early_end);
        return 0;
    }
    if (code > st->max_code) { // beyond the next free code: the value 0 stands in
        WARNMS(&st->cinfo, gif_warn_bad_code);
        code = 0;
    }
    int in_code = code;
    if (code == st->max_code) { // the previous string plus its own first character
        if (st->sp < gif_table_size)
            st->stack[st->sp++] = (uint16_t)st->first_code;
        code = st->old_code;
    }
    st->first_code = gif_string_push(st, code);
    if (st->max_code < gif_table_size) {
        st->prefix[st->max_code] = (uint16_t)st->old_code;
        st->suffix[st->max_code] = (uint16_t)st->first_code;
        ++st->max_code;
        if (st->max_code >= st->limit_code && st->code_size < gif_max_bits) {
            ++st->code_size;
            st->limit_code <<= 1;
        }
    }
    st->old_code = in_code;
    return st->first_code;
}

// ---- Rows ----

void gif_row_decode(GifState *st, uint16_t *row) {
    for (int x = 0; x < st->width; ++x)
        row[x] = (uint16_t)gif_lzw_byte(st);
}

// The stored row of display row r of an interlaced picture.
int gif_interlaced_row(const GifState *st, int r) {
    if (r % 8 == 0)
        return r / 8;
    if (r % 8 == 4)
        return st->pass2 + r / 8;
    if (r % 4 == 2)
        return st->pass3 + r / 4;
    return st->pass4 + r / 2;
}

// The indexes of the next row in display order, or null past the last row.
const uint16_t *gif_row_next(GifState *st) {
    if (st->next_row >= st->height)
        return nullptr;
    int r = st->next_row++;
    if (!st->interlaced) {
        gif_row_decode(st, st->row);
        return st->row;
    }
    if (!st->image_decoded) {
        st->image_decoded = true;
        for (int y = 0; y < st->height; ++y)
            gif_row_decode(st, st->image + (std::ptrdiff_t)y * st->width);
    }
    return st->image + (std::ptrdiff_t)gif_interlaced_row(st, r) * st->width;
}

// An index past the colour map reads black, like a map entry the file does not give.
uint32_t gif_colour(const GifState *st, int index) {
    if (index >= gif_map_entries)
        return 0;
    const unsigned char *c = st->colour_map[index];
    return (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
}

int gif_rows_read(GifState *st, uint32_t *pixels, int count) {
    if (setjmp(st->trap.recovery)) {
        st->failed = true;
        return 0;
    }
    int delivered = 0;
    while (delivered < count) {
        const uint16_t *row = gif_row_next(st);
        if (!row)
            break;
        int n = std::min(count - delivered, st->width);
        for (int i = 0; i < n; ++i)
            pixels[delivered + i] = gif_colour(st, row[i]);
        delivered += n;
    }
    return delivered;
}

// ---- Open and close ----

// A large picture buffer is optional: without it the open fails instead of the program.
void *gif_alloc_optional(std::size_t bytes) {
    int fatal = mem_fail_fatal;
    mem_fail_fatal = 0;
    void *block = mem_alloc(bytes);
    mem_fail_fatal = fatal;
    return block;
}

// Reads up to the first image's data and prepares its buffers; false for a picture refused
// without a decoder error.
bool gif_image_start(GifState *st) {
    gif_header_read(st);
    gif_image_find(st);
    unsigned char desc[9];
    gif_read_exact(st, desc, 9);
    st->width = desc[4] | desc[5] << 8;
    st->height = desc[6] | desc[7] << 8;
    st->interlaced = (desc[8] & 0x40) != 0;
    if (desc[8] & 0x80)
        gif_colour_map_read(st, 2 << (desc[8] & 7));
    int min_code_size = gif_read_byte(st);
    if (min_code_size < 2 || min_code_size > 11)
        ERREXIT(&st->cinfo, gif_err_bad_code_size);
    gif_lzw_init(st, min_code_size);
    TRACEMS(&st->cinfo, 1, gif_trace_image);
    if (st->width < 1 || st->width > gif_max_size || st->height < 1 || st->height > gif_max_size)
        return false;
    if (st->interlaced) {
        st->image = (uint16_t *)gif_alloc_optional((std::size_t)st->width * (std::size_t)st->height *
                                                   sizeof(uint16_t));
        if (!st->image)
            return false;
        st->pass2 = (st->height + 7) / 8;
        st->pass3 = st->pass2 + (st->height + 3) / 8;
        st->pass4 = st->pass3 + (st->height + 1) / 4;
    }
    st->row = (uint16_t *)mem_alloc((std::size_t)st->width * sizeof(uint16_t));
    if (!st->row)
        return false;
    st->cinfo.image_width = (JDIMENSION)st->width;
    st->cinfo.image_height = (JDIMENSION)st->height;
    st->cinfo.input_components = 3;
    st->cinfo.data_precision = 8;
    return st->cinfo.num_components == 3;
}

bool gif_open(GifState *st) {
    if (setjmp(st->trap.recovery))
        return false;
    st->cinfo.err = jpg_trap_init(&st->trap, &gif_format);
    jpeg_create_compress(&st->cinfo);
    st->cinfo_created = true;
    st->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&st->cinfo);
    return gif_image_start(st);
}

void gif_state_free(GifState *st) {
    if (!st)
        return;
    if (st->cinfo_created)
        jpeg_destroy_compress(&st->cinfo);
    mem_free(st->image);
    mem_free(st->row);
    mem_free(st);
}

int gif_open_read(MifImage *slot) {
    auto *st = (GifState *)mem_alloc(sizeof(GifState));
    if (!st)
        return 0;
    std::memset((void *)st, 0, sizeof *st);
    st->fd = slot->fd;
    if (!gif_open(st)) {
        gif_state_free(st);
        return 0;
    }
    slot->width = st->width;
    slot->height = st->height;
    slot->bottom_up = 0;
    slot->file_bits = 8;
    slot->handler_state = st;
    return 1;
}

int gif_recognise(MifImage *slot, int by_extension) {
    if (by_extension && !mif_extension_matches("gif", slot->extension))
        return 0;
    if (slot->flags & mif_writing)
        return 1;
    return gif_open_read(slot);
}

int gif_read_line(MifImage *slot, uint32_t *pixels, int count) {
    auto *st = (GifState *)slot->handler_state;
    if (!st || st->failed || count <= 0)
        return 0;
    return gif_rows_read(st, pixels, count);
}

int gif_close(MifImage *slot) {
    gif_state_free((GifState *)slot->handler_state);
    slot->handler_state = nullptr;
    return 1;
}

int gif_open_write(MifImage *) { return 0; }

int gif_write_line(MifImage *, const uint32_t *, int) { return 0; }

int gif_extended_pixels() { return 0; }

} // namespace

constinit MifFormat gif_format = {
    "gif",         "GIF format",       "gif", 32, 1, gif_recognise, gif_open_write, gif_close, gif_write_line,
    gif_read_line, gif_extended_pixels};
