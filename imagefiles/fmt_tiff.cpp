// The TIFF format (see fmt_tiff.h). libtiff reopens the file by the slot's name, so both
// directions first make sure that name is the very file of the slot's descriptor: a slot opened
// on a descriptor alone is named "anonymous", and reopening that name would read, or create and
// overwrite, an unrelated file in the current folder. libtiff's warnings and errors go through
// its default handlers. The raster of libtiff's RGBA interface has its origin at the bottom
// left, so a picture read is bottom_up; written pictures are top-down.
// State: per open file, the TiffCodec in the slot's handler_state; the two records are fixed.
#include "imagefiles/fmt_tiff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <tiffio.h>

#include "core/memory.h"

namespace {

constexpr int tif_max_size = 32768; // the library's limit, checked before the raster exists
constexpr uint16_t tif_lzw = 5;

struct TiffCodec {
    TIFF *tif;
    bool writing;
    // Reading: the whole picture as libtiff's 0xAABBGGRR words, bottom line first.
    uint32_t *raster;
    uint32_t width, height;
    uint64_t position; // next raster word
    // Writing.
    uint32_t next_scanline;
    int samples; // 3 or 4
    unsigned char *scanline;
};

TiffCodec *tif_codec_new() {
    auto *codec = (TiffCodec *)mem_alloc(sizeof(TiffCodec));
    if (codec)
        std::memset(codec, 0, sizeof *codec);
    return codec;
}

void tif_codec_free(TiffCodec *codec) {
    if (!codec)
        return;
    if (codec->tif)
        TIFFClose(codec->tif);
    mem_free(codec->raster);
    mem_free(codec->scanline);
    mem_free(codec);
}

// True when the slot's name names the file its descriptor has open.
bool tif_name_is_descriptor(const MifImage *slot) {
    struct stat by_fd, by_name;
    if (slot->fd == -1 || fstat(slot->fd, &by_fd) != 0 || stat(slot->name, &by_name) != 0)
        return false;
    return by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// The raster is optional memory: a picture too large for the machine is refused, not fatal.
uint32_t *tif_raster_alloc(uint32_t width, uint32_t height) {
    int fatal = mem_fail_fatal;
    mem_fail_fatal = 0;
    auto *raster = (uint32_t *)mem_alloc((std::size_t)width * (std::size_t)height * sizeof(uint32_t));
    mem_fail_fatal = fatal;
    return raster;
}

// ---- Reading ----

// Decodes the whole picture into the raster. Sizes outside the library's limit are refused
// before the raster is allocated, so no header can make it overflow or exhaust the heap.
bool tif_picture_decode(TiffCodec *codec) {
    char message[1024]; // libtiff's message buffer size
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(codec->tif, message) || !TIFFRGBAImageBegin(&image, codec->tif, 0, message))
        return false;
    bool ok = image.width >= 1 && image.width <= (uint32_t)tif_max_size && image.height >= 1 &&
              image.height <= (uint32_t)tif_max_size;
    if (ok) {
        codec->raster = tif_raster_alloc(image.width, image.height);
        if (!codec->raster) {
            TIFFError(TIFFFileName(codec->tif), "No space for raster buffer");
            ok = false;
        }
    }
    if (ok) {
        codec->width = image.width;
        codec->height = image.height;
        // A damaged strip or tile leaves its part of the raster as it is; the rest is read.
        TIFFRGBAImageGet(&image, codec->raster, image.width, image.height);
    }
    TIFFRGBAImageEnd(&image);
    return ok;
}

int tif_open_read(MifImage *slot) {
    if (!tif_name_is_descriptor(slot))
        return 0;
    TiffCodec *codec = tif_codec_new();
    if (!codec)
        return 0;
    codec->tif = TIFFOpen(slot->name, "r");
    if (!codec->tif || !tif_picture_decode(codec)) {
        tif_codec_free(codec);
        return 0;
    }
    uint16_t samples = 1, bits = 1;
    TIFFGetFieldDefaulted(codec->tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(codec->tif, TIFFTAG_BITSPERSAMPLE, &bits);
    slot->width = (int32_t)codec->width;
    slot->height = (int32_t)codec->height;
    slot->bottom_up = 1;
    slot->file_bits = samples * bits;
    slot->handler_state = codec;
    return 1;
}

// libtiff's 0xAABBGGRR becomes 0xAARRGGBB. The position wraps at the raster's end exactly; a
// request longer than what is left gets only the rest.
int tif_read_line(MifImage *slot, uint32_t *pixels, int count) {
    auto *codec = (TiffCodec *)slot->handler_state;
    if (!codec || codec->writing || !codec->raster || count <= 0)
        return 0;
    uint64_t total = (uint64_t)codec->width * codec->height;
    uint64_t n = std::min<uint64_t>((uint64_t)count, total - codec->position);
    const uint32_t *from = codec->raster + codec->position;
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t w = from[i];
        pixels[i] = (w & 0xFF00FF00u) | (w & 0xFF) << 16 | (w >> 16 & 0xFF);
    }
    codec->position += n;
    if (codec->position == total)
        codec->position = 0;
    return (int)n;
}

// ---- Writing ----

void tif_tags_set(TIFF *tif, const MifImage *slot, int samples) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)slot->width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)slot->height);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, tif_lzw);
}

// libtiff creates the file anew by its name. It is opened before the slot's descriptor is
// closed, so that a refusal leaves the descriptor to the library as with any failed open; the
// descriptor is then closed here and marked, so that it is closed exactly once.
int tif_open_write(MifImage *slot) {
    if (slot->width < 1 || slot->height < 1 || !slot->format || !tif_name_is_descriptor(slot))
        return 0;
    TiffCodec *codec = tif_codec_new();
    if (!codec)
        return 0;
    codec->writing = true;
    codec->samples = slot->format->bits_per_pixel / 8;
    codec->tif = TIFFOpen(slot->name, "w");
    if (!codec->tif) {
        tif_codec_free(codec);
        return 0;
    }
    ::close(slot->fd);
    slot->fd = -1;
    tif_tags_set(codec->tif, slot, codec->samples);
    std::size_t bytes = (std::size_t)slot->width * (std::size_t)codec->samples;
    bytes = std::max<std::size_t>(bytes, (std::size_t)TIFFScanlineSize64(codec->tif));
    codec->scanline = (unsigned char *)mem_alloc(bytes);
    if (!codec->scanline) {
        tif_codec_free(codec);
        return 0;
    }
    std::memset(codec->scanline, 0, bytes);
    TIFFSetField(codec->tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(codec->tif, 0));
    slot->bottom_up = 0;
    slot->handler_state = codec;
    return 1;
}

// One scanline a call: up to a line's pixels as red, green, blue and, in 4 samples, alpha.
int tif_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    auto *codec = (TiffCodec *)slot->handler_state;
    if (!codec || !codec->writing || count <= 0)
        return 0;
    int n = std::min(count, slot->width);
    unsigned char *to = codec->scanline;
    for (int i = 0; i < n; ++i) {
        uint32_t p = pixels[i];
        *to++ = (unsigned char)(p >> 16);
        *to++ = (unsigned char)(p >> 8);
        *to++ = (unsigned char)p;
        if (codec->samples == 4)
            *to++ = (unsigned char)(p >> 24);
    }
    if (TIFFWriteScanline(codec->tif, codec->scanline, codec->next_scanline, 0) < 0)
        return 0;
    ++codec->next_scanline;
    return count;
}

int tif_close(MifImage *slot) {
    auto *codec = (TiffCodec *)slot->handler_state;
    if (!codec)
        return 1;
    int finished = 1;
    if (codec->writing && codec->tif)
        finished = TIFFFlush(codec->tif) ? 1 : 0;
    slot->palette = nullptr;
    tif_codec_free(codec);
    slot->handler_state = nullptr;
    return finished;
}

int tif_recognise(MifImage *slot, int by_extension) {
    if (by_extension && !mif_extension_matches("tiff-.tif", slot->extension))
        return 0;
    if (slot->flags & mif_writing)
        return 1;
    return tif_open_read(slot);
}

int tif_extended_pixels() { return 0; }

} // namespace

constinit MifFormat tiff_format_tiff = {
    "tiff",         "TIFF File",   "tiff-.tif",        24, 1, tif_recognise, tif_open_write, tif_close,
    tif_write_line, tif_read_line, tif_extended_pixels};

constinit MifFormat tiff_format_tiff32 = {
    "tiff32",       "TIFF File",   "tiff-.tif",        32, 1, tif_recognise, tif_open_write, tif_close,
    tif_write_line, tif_read_line, tif_extended_pixels};
