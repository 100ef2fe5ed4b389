// The image-file library: a fixed table of open-image slots and a table of format records, through
// which the program reads and writes picture files line by line as 32-bit pixels 0xAARRGGBB.
// The library knows no file layout; each format record brings its own callbacks (fmt_targa,
// fmt_bmp, ...). State: the slots, the format table and the three handlers, all in mif.cpp.
// Callers: the application's module set-up (mif_init, the setters, the VUri record), textures,
// the render output, the picture viewer, movie frames, and the imgtool developer tool.
#pragma once

#include <cstddef>
#include <cstdint>

struct MifImage;

// One format record (static, never freed). The callbacks receive the slot they work on.
struct MifFormat {
    const char *name;        // keyword callers ask for ("tga", "utga24"); compared without case
    const char *description; // human-readable title
    const char *extension;   // without the dot; several are joined by "-." ("tiff-.tif")
    int32_t bits_per_pixel;  // 8, 16, 24 or 32; the Targa writers keep alpha only at 32
    int32_t report_errors;   // 1, except while the record is tried in a content probe
    // Nonzero when the record takes the file; with by_extension it first requires the slot's
    // extension to be one of its own. Never reads the file of a slot opened for writing.
    int (*recognise)(MifImage *slot, int by_extension);
    int (*open_write)(MifImage *slot); // null: the format cannot be written
    // Finishes the file and frees handler_state; 0 when the file could not be completed.
    int (*close)(MifImage *slot);
    int (*write_line)(MifImage *slot, const uint32_t *pixels, int count);
    int (*read_line)(MifImage *slot, uint32_t *pixels, int count);
    int (*extended_pixels)(); // 1 when write_line takes 12-byte extended pixels
};

constexpr int MAX_MIFS = 10;
constexpr int mif_max_formats = 256; // the last entry always stays null
constexpr int mif_max_size = 32768;  // largest width and height an open accepts
constexpr int mif_name_bytes = 4096; // a whole Linux path (PATH_MAX) with its terminator
constexpr int mif_second_name_bytes = 256;
constexpr int mif_extension_chars = 10;

// Bits of MifImage::flags.
constexpr int mif_reading = 1;
constexpr int mif_writing = 2;
constexpr int mif_short_read = 4;
constexpr int mif_in_use = 8;

// One open-image slot. Cleared whole when it is taken and when it is closed.
struct MifImage {
    MifFormat *format;                       // set only once the open succeeded
    int32_t width, height;                   // the caller's values when writing, the header's when reading
    int32_t requested_depth;                 // free for the caller; cleared at open
    char name[mif_name_bytes];               // the path given at open, else "anonymous"
    char second_name[mif_second_name_bytes]; // kept for the caller only
    char extension[mif_extension_chars + 1]; // after the last '.' of the file-name part
    int fd;                                  // -1 when none
    void *handler_state;                     // the format's codec state
    int32_t bottom_up;                       // 1: the first line of the stream is the bottom line
    int32_t deliver_indexes;                 // set by the caller: palette formats deliver raw indexes
    uint32_t *palette;                       // 256 entries 0x00RRGGBB owned by the format, or null
    int32_t user_word;                       // given at open; kept for the caller only
    int32_t flags;                           // mif_reading, mif_writing, mif_short_read, mif_in_use
    int32_t file_bits;                       // stored pixel depth found by recognise, 0 when unknown
};

using MifErrorHandler = void (*)(const char *text, int fatal);
using MifWarningHandler = void (*)(const char *text);
using MifMemoryHandler = int (*)(std::size_t size);

void mif_init();
MifErrorHandler mif_set_error_handler(MifErrorHandler handler);
MifWarningHandler mif_set_warning_handler(MifWarningHandler handler);
MifMemoryHandler mif_set_memory_handler(MifMemoryHandler handler);
void mif_register_format(MifFormat *format);

// The format table in probing order: records from the front, the first null entry ends it.
// The folders module builds its list of picture extensions from it.
extern MifFormat *mif_formats[mif_max_formats];

MifImage *mif_open_read(const char *format_name, const char *path, int fd, int32_t user_word,
                        const char *second_name);
MifFormat *mif_probe_format(const char *format_name, MifImage *slot);
MifImage *mif_create(const char *format_name, const char *path, int fd, int32_t width, int32_t height,
                     int32_t user_word, const char *second_name);
int mif_get_size(const char *format_name, const char *path, int fd, int32_t user_word,
                 const char *second_name, int32_t *out_width, int32_t *out_height);
int mif_read_line(MifImage *slot, uint32_t *pixels, int count);
int mif_write_line(MifImage *slot, const uint32_t *pixels, int count);
int mif_close(MifImage *slot);

// Passes a decoder's text to the error handler the application installed (none: ignored). The
// JPEG and GIF formats report their libraries' messages through it.
void mif_report_error(const char *text, int fatal);

// Nonzero when ext equals one of the extensions of an extension text ("tiff-.tif"), without
// regard to case. The formats' recognise callbacks use it for their extension test.
int mif_extension_matches(const char *extensions, const char *ext);
