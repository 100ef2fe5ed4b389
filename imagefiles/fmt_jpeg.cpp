// The JPEG format (see fmt_jpeg.h). libjpeg reports errors by calling the error exit, which
// must not return: it jumps back with longjmp. So every call into libjpeg sits under setjmp in
// a plain function whose live locals have no destructors, and no C++ exception ever crosses a
// libjpeg frame. Data go through our own source and destination managers over the slot's
// descriptor, which behave like libjpeg's standard file managers.
// State: per open file, the JpgCodec in the slot's handler_state; the record is fixed.
// Functions here use the prefix jpg_, so that none can collide with libjpeg's jpeg_ names.
#include "imagefiles/fmt_jpeg.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <jerror.h>

#include "core/memory.h"

namespace {

constexpr int jpg_io_bytes = 4096; // the standard file managers' buffer size
constexpr int jpg_max_size = 32000;
constexpr int jpg_quality = 100;

struct JpgSource {
    jpeg_source_mgr pub; // first: libjpeg's src pointer is this record
    int fd;
    bool start_of_file; // no byte read yet: an empty file is an error, not a short one
    JOCTET buffer[jpg_io_bytes];
};

struct JpgDest {
    jpeg_destination_mgr pub; // first: libjpeg's dest pointer is this record
    int fd;
    JOCTET buffer[jpg_io_bytes];
};

struct JpgCodec {
    JpegErrorTrap trap;
    jpeg_decompress_struct in; // used when reading
    jpeg_compress_struct out;  // used when writing
    bool in_created, out_created;
    bool failed; // a library error left the object unusable: close only destroys it
    JpgSource source;
    JpgDest dest;
    unsigned char *rgb; // writing: one line of red, green, blue bytes
    std::size_t rgb_bytes;
    JSAMPLE *scanline; // reading: one output scanline
    std::size_t scanline_bytes;
};

// ---- Error trap ----

void jpg_output_message(j_common_ptr) {}

[[noreturn]] void jpg_error_exit(j_common_ptr cinfo) {
    auto *trap = (JpegErrorTrap *)cinfo->err;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    if (trap->record && trap->record->report_errors) {
        try {
            mif_report_error(text, 0);
        } catch (...) {
            // The handler's own failure must not unwind through libjpeg's C frames.
        }
    }
    std::longjmp(trap->recovery, 1);
}

// ---- Source and destination managers ----

ssize_t jpg_read_some(int fd, void *to, std::size_t n) {
    ssize_t got;
    do {
        got = ::read(fd, to, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool jpg_write_all(int fd, const JOCTET *from, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, from, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        n -= (std::size_t)put;
    }
    return true;
}

void jpg_source_init(j_decompress_ptr cinfo) { ((JpgSource *)cinfo->src)->start_of_file = true; }

// At the end of the data a fake end-of-image marker lets libjpeg finish the picture with a
// warning (the missing lines come out grey); an empty file is an error.
boolean jpg_source_fill(j_decompress_ptr cinfo) {
    auto *src = (JpgSource *)cinfo->src;
    ssize_t got = jpg_read_some(src->fd, src->buffer, jpg_io_bytes);
    if (got <= 0) {
        if (src->start_of_file)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = (JOCTET)0xFF;
        src->buffer[1] = (JOCTET)JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = (std::size_t)got;
    src->start_of_file = false;
    return TRUE;
}

void jpg_source_skip(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr *src = cinfo->src;
    if (count <= 0)
        return;
    while (count > (long)src->bytes_in_buffer) {
        count -= (long)src->bytes_in_buffer;
        (void)(*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= (std::size_t)count;
}

void jpg_source_term(j_decompress_ptr) {}

void jpg_source_attach(JpgCodec *codec, int fd) {
    JpgSource *src = &codec->source;
    src->fd = fd;
    src->pub.init_source = jpg_source_init;
    src->pub.fill_input_buffer = jpg_source_fill;
    src->pub.skip_input_data = jpg_source_skip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = jpg_source_term;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    codec->in.src = &src->pub;
}

void jpg_dest_init(j_compress_ptr cinfo) {
    auto *dest = (JpgDest *)cinfo->dest;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = jpg_io_bytes;
}

boolean jpg_dest_empty(j_compress_ptr cinfo) {
    auto *dest = (JpgDest *)cinfo->dest;
    if (!jpg_write_all(dest->fd, dest->buffer, jpg_io_bytes))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = jpg_io_bytes;
    return TRUE;
}

// Writes what the buffer still holds; false when the file took fewer bytes.
bool jpg_dest_drain(JpgDest *dest) {
    std::size_t held = jpg_io_bytes - dest->pub.free_in_buffer;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = jpg_io_bytes;
    return jpg_write_all(dest->fd, dest->buffer, held);
}

void jpg_dest_term(j_compress_ptr cinfo) {
    if (!jpg_dest_drain((JpgDest *)cinfo->dest))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

void jpg_dest_attach(JpgCodec *codec, int fd) {
    JpgDest *dest = &codec->dest;
    dest->fd = fd;
    dest->pub.init_destination = jpg_dest_init;
    dest->pub.empty_output_buffer = jpg_dest_empty;
    dest->pub.term_destination = jpg_dest_term;
    codec->out.dest = &dest->pub;
}

// ---- Codec state ----

JpgCodec *jpg_codec_new() {
    auto *codec = (JpgCodec *)mem_alloc(sizeof(JpgCodec));
    if (codec)
        std::memset((void *)codec, 0, sizeof *codec);
    return codec;
}

void jpg_codec_free(JpgCodec *codec) {
    if (!codec)
        return;
    if (codec->in_created)
        jpeg_destroy_decompress(&codec->in);
    if (codec->out_created)
        jpeg_destroy_compress(&codec->out);
    mem_free(codec->rgb);
    mem_free(codec->scanline);
    mem_free(codec);
}

// ---- Reading ----

// Creates the decompression object, reads the header and starts decompression. Refused files
// leave the object for jpg_codec_free to destroy.
bool jpg_decompress_start(JpgCodec *codec, int fd) {
    jpeg_decompress_struct *in = &codec->in;
    if (setjmp(codec->trap.recovery))
        return false;
    in->err = jpg_trap_init(&codec->trap, &jpeg_format);
    jpeg_create_decompress(in);
    codec->in_created = true;
    jpg_source_attach(codec, fd);
    if (jpeg_read_header(in, TRUE) != JPEG_HEADER_OK)
        return false;
    if (in->num_components != 1 && in->num_components != 3 && in->num_components != 4)
        return false;
    if (in->image_width < 1 || in->image_width > jpg_max_size || in->image_height < 1 ||
        in->image_height > jpg_max_size)
        return false;
    if (in->jpeg_color_space == JCS_YCbCr)
        in->out_color_space = JCS_RGB;
    else if (in->jpeg_color_space == JCS_YCCK)
        in->out_color_space = JCS_CMYK;
    jpeg_start_decompress(in);
    return in->output_components == 1 || in->output_components == 3 || in->output_components == 4;
}

int jpg_open_read(MifImage *slot) {
    JpgCodec *codec = jpg_codec_new();
    if (!codec)
        return 0;
    if (!jpg_decompress_start(codec, slot->fd)) {
        jpg_codec_free(codec);
        return 0;
    }
    jpeg_decompress_struct *in = &codec->in;
    codec->scanline_bytes = (std::size_t)in->output_width * (std::size_t)in->output_components;
    codec->scanline = (JSAMPLE *)mem_alloc(codec->scanline_bytes);
    if (!codec->scanline) {
        jpg_codec_free(codec);
        return 0;
    }
    slot->width = (int32_t)in->image_width;
    slot->height = (int32_t)in->image_height;
    slot->bottom_up = 0;
    slot->file_bits = 8 * in->num_components;
    slot->handler_state = codec;
    return 1;
}

// Four components are inverted CMYK as Adobe's writers store them: each colour is what the
// ink and the black leave of the paper.
uint32_t jpg_cmyk_to_pixel(const JSAMPLE *s, uint32_t keep) {
    int k = s[3];
    uint32_t r = (uint32_t)std::max(0, s[0] + k - 255);
    uint32_t g = (uint32_t)std::max(0, s[1] + k - 255);
    uint32_t b = (uint32_t)std::max(0, s[2] + k - 255);
    return (keep & 0xFF000000u) | r << 16 | g << 8 | b;
}

void jpg_scanline_convert(const JpgCodec *codec, uint32_t *pixels, int n) {
    const JSAMPLE *s = codec->scanline;
    switch (codec->in.output_components) {
    case 1:
        for (int i = 0; i < n; ++i)
            pixels[i] = (uint32_t)s[i] << 16 | (uint32_t)s[i] << 8 | s[i];
        break;
    case 3:
        for (int i = 0; i < n; ++i, s += 3)
            pixels[i] = (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
        break;
    default: // the alpha byte is left as it was
        for (int i = 0; i < n; ++i, s += 4)
            pixels[i] = jpg_cmyk_to_pixel(s, pixels[i]);
        break;
    }
}

// Scanlines until count pixels are delivered; the rest of a scanline is dropped when fewer
// are asked. A library error delivers nothing.
int jpg_scanlines_read(JpgCodec *codec, uint32_t *pixels, int count) {
    jpeg_decompress_struct *in = &codec->in;
    if (setjmp(codec->trap.recovery)) {
        codec->failed = true;
        return 0;
    }
    int delivered = 0;
    while (delivered < count && in->output_scanline < in->output_height) {
        JSAMPROW row = codec->scanline;
        if (jpeg_read_scanlines(in, &row, 1) != 1)
            break;
        int n = std::min(count - delivered, (int)in->output_width);
        jpg_scanline_convert(codec, pixels + delivered, n);
        delivered += n;
    }
    return delivered;
}

int jpg_read_line(MifImage *slot, uint32_t *pixels, int count) {
    auto *codec = (JpgCodec *)slot->handler_state;
    if (!codec || !codec->in_created || codec->failed || count <= 0)
        return 0;
    return jpg_scanlines_read(codec, pixels, count);
}

// ---- Writing ----

bool jpg_compress_start(JpgCodec *codec, int fd, int32_t width, int32_t height) {
    jpeg_compress_struct *out = &codec->out;
    if (setjmp(codec->trap.recovery))
        return false;
    out->err = jpg_trap_init(&codec->trap, &jpeg_format);
    jpeg_create_compress(out);
    codec->out_created = true;
    jpg_dest_attach(codec, fd);
    out->image_width = (JDIMENSION)width;
    out->image_height = (JDIMENSION)height;
    out->input_components = 3;
    out->in_color_space = JCS_RGB;
    jpeg_set_defaults(out);
    jpeg_set_quality(out, jpg_quality, TRUE);
    jpeg_start_compress(out, TRUE);
    return true;
}

int jpg_open_write(MifImage *slot) {
    if (slot->fd == -1 || slot->width < 1 || slot->height < 1)
        return 0;
    JpgCodec *codec = jpg_codec_new();
    if (!codec)
        return 0;
    codec->rgb_bytes = 3 * (std::size_t)slot->width;
    codec->rgb = (unsigned char *)mem_alloc(codec->rgb_bytes);
    if (!codec->rgb || !jpg_compress_start(codec, slot->fd, slot->width, slot->height)) {
        jpg_codec_free(codec);
        return 0;
    }
    slot->bottom_up = 0;
    slot->handler_state = codec;
    return 1;
}

void jpg_line_convert(unsigned char *rgb, const uint32_t *pixels, int width) {
    for (int i = 0; i < width; ++i) {
        uint32_t p = pixels[i];
        *rgb++ = (unsigned char)(p >> 16);
        *rgb++ = (unsigned char)(p >> 8);
        *rgb++ = (unsigned char)p;
    }
}

// Writes whole lines, one scanline at a time through the one-line buffer; the number of lines
// written, or -1 after a library error.
int jpg_scanlines_write(JpgCodec *codec, const uint32_t *pixels, int lines) {
    jpeg_compress_struct *out = &codec->out;
    if (setjmp(codec->trap.recovery)) {
        codec->failed = true;
        return -1;
    }
    int width = (int)out->image_width;
    int written = 0;
    for (; written < lines; ++written) {
        jpg_line_convert(codec->rgb, pixels + (std::ptrdiff_t)written * width, width);
        JSAMPROW row = codec->rgb;
        if (jpeg_write_scanlines(out, &row, 1) != 1)
            break;
    }
    return written;
}

// Only whole lines are written, never more than the picture has left: a count that is not a
// multiple of the width writes nothing, since its last line would lie past the caller's pixels.
int jpg_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    auto *codec = (JpgCodec *)slot->handler_state;
    if (!codec || !codec->out_created || codec->failed || count <= 0)
        return 0;
    int width = (int)codec->out.image_width;
    if (count % width != 0)
        return 0;
    int lines = count / width;
    int left = (int)(codec->out.image_height - codec->out.next_scanline);
    if (lines > left)
        lines = left;
    int written = jpg_scanlines_write(codec, pixels, lines);
    return written > 0 ? written * width : 0;
}

// ---- Close ----

bool jpg_compress_finish(JpgCodec *codec) {
    if (setjmp(codec->trap.recovery))
        return false;
    jpeg_finish_compress(&codec->out);
    return true;
}

bool jpg_decompress_finish(JpgCodec *codec) {
    if (setjmp(codec->trap.recovery))
        return false;
    jpeg_finish_decompress(&codec->in);
    return true;
}

// A picture read or written only in part is abandoned without a report: an interrupted
// output keeps the lines written so far, without its end-of-image marker.
int jpg_close(MifImage *slot) {
    auto *codec = (JpgCodec *)slot->handler_state;
    if (!codec)
        return 1;
    bool finished = true;
    if (codec->out_created && !codec->failed) {
        if (codec->out.next_scanline == codec->out.image_height)
            finished = jpg_compress_finish(codec);
        else
            jpg_dest_drain(&codec->dest);
    } else if (codec->in_created && !codec->failed && codec->in.output_scanline == codec->in.output_height) {
        finished = jpg_decompress_finish(codec);
    }
    jpg_codec_free(codec);
    slot->handler_state = nullptr;
    return finished ? 1 : 0;
}

int jpg_recognise(MifImage *slot, int by_extension) {
    if (by_extension && !mif_extension_matches("jpg-.jpeg", slot->extension))
        return 0;
    if (slot->flags & mif_writing)
        return 1;
    return jpg_open_read(slot);
}

int jpg_extended_pixels() { return 0; }

} // namespace

jpeg_error_mgr *jpg_trap_init(JpegErrorTrap *trap, const MifFormat *record) {
    jpeg_std_error(&trap->mgr);
    trap->mgr.error_exit = jpg_error_exit;
    trap->mgr.output_message = jpg_output_message;
    trap->record = record;
    return &trap->mgr;
}

constinit MifFormat jpeg_format = {"jpeg",
                                   "jpeg (jfif) format",
                                   "jpg-.jpeg", // both names the reader takes, for the picture lists

                                   32,
                                   1,
                                   jpg_recognise,
                                   jpg_open_write,
                                   jpg_close,
                                   jpg_write_line,
                                   jpg_read_line,
                                   jpg_extended_pixels};
