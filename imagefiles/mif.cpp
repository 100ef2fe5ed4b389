// The image-file library (see mif.h): slot allocation, format probing, the opens, line reads and
// writes with the short-read rule, and close. State: the slot table, the format table and the
// three handlers, below. Everything runs on the user-interface thread.
#include "imagefiles/mif.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/services.h"
#include "core/utf8.h"
#include "imagefiles/fmt_bmp.h"
#include "imagefiles/fmt_gif.h"
#include "imagefiles/fmt_jpeg.h"
#include "imagefiles/fmt_raw.h"
#include "imagefiles/fmt_sgi.h"
#include "imagefiles/fmt_targa.h"
#include "imagefiles/fmt_tiff.h"

static struct {
    MifImage slots[MAX_MIFS];
    MifErrorHandler error_handler;
    MifWarningHandler warning_handler;
    MifMemoryHandler memory_handler;
} mif;

// The built-in records in probing order. The PRW record takes any file without its mark, so the
// records after it are reached by name or extension only. The application appends the VUri
// record at start-up so that it is tried last.
MifFormat *mif_formats[mif_max_formats] = {
    &targa_format_tga,   &bmp_format,          &jpeg_format,         &gif_format,
    &raw_format_prw,     &raw_format_dat,      &sgi_format,          &targa_format_tgu,
    &targa_format_tga8,  &targa_format_tga16,  &targa_format_tga24,  &targa_format_tga32,
    &targa_format_utga8, &targa_format_utga16, &targa_format_utga24, &targa_format_utga32,
    &raw_format_aro,     &tiff_format_tiff,    &tiff_format_tiff32,
};

static constexpr char mif_anonymous[] = "anonymous";

void mif_init() {
    std::memset(mif.slots, 0, sizeof mif.slots);
    for (MifImage &slot : mif.slots)
        slot.fd = -1;
}

MifErrorHandler mif_set_error_handler(MifErrorHandler handler) {
    MifErrorHandler previous = mif.error_handler;
    mif.error_handler = handler;
    return previous;
}

MifWarningHandler mif_set_warning_handler(MifWarningHandler handler) {
    MifWarningHandler previous = mif.warning_handler;
    mif.warning_handler = handler;
    return previous;
}

MifMemoryHandler mif_set_memory_handler(MifMemoryHandler handler) {
    MifMemoryHandler previous = mif.memory_handler;
    mif.memory_handler = handler;
    return previous;
}

void mif_report_error(const char *text, int fatal) {
    if (mif.error_handler)
        mif.error_handler(text ? text : "", fatal);
}

void mif_register_format(MifFormat *format) {
    if (!format)
        return;
    // The last entry stays null so that the table always ends; a full table ignores the record.
    for (int i = 0; i < mif_max_formats - 1; ++i) {
        if (mif_formats[i] == format)
            return;
        if (!mif_formats[i]) {
            mif_formats[i] = format;
            return;
        }
    }
}

const char *mif_format_extension(int i) {
    if (i < 0 || i >= mif_max_formats || !mif_formats[i])
        return nullptr;
    return mif_formats[i]->extension ? mif_formats[i]->extension : "";
}

int mif_extension_matches(const char *extensions, const char *ext) {
    if (!extensions || !ext || !ext[0])
        return 0;
    const char *part = extensions;
    for (;;) {
        const char *joint = std::strstr(part, "-.");
        std::size_t len = joint ? (std::size_t)(joint - part) : std::strlen(part);
        if (len > 0 && std::strlen(ext) == len && strncasecmp(part, ext, len) == 0)
            return 1;
        if (!joint)
            return 0;
        part = joint + 2;
    }
}

// Takes the first free slot, cleared, with the given flags; null after telling the error
// handler when all are in use.
static MifImage *mif_slot_take(int flags) {
    for (MifImage &slot : mif.slots) {
        if (slot.flags & mif_in_use)
            continue;
        std::memset(&slot, 0, sizeof slot);
        slot.fd = -1;
        slot.flags = flags;
        return &slot;
    }
    if (mif.error_handler)
        mif.error_handler("MAX_MIFS too small", 1);
    return nullptr;
}

static void mif_slot_free(MifImage *slot) {
    std::memset(slot, 0, sizeof *slot);
    slot->fd = -1;
}

// The extension is taken from the file-name part only, so that a dot in a folder name
// ("scenes.v2/plan") is never mistaken for one.
static void mif_extension_set(MifImage *slot) {
    const char *file = std::strrchr(slot->name, '/');
    file = file ? file + 1 : slot->name;
    const char *dot = std::strrchr(file, '.');
    if (!dot)
        return;
    std::size_t len = utf8_cut(dot + 1, mif_extension_chars);
    std::memcpy(slot->extension, dot + 1, len);
    slot->extension[len] = '\0';
}

// Name, user word, descriptor, second name and extension, common to both opens. Fails for a
// path too long to keep whole (the system could not open it either).
static bool mif_slot_describe(MifImage *slot, const char *path, int fd, int32_t user_word,
                              const char *second_name) {
    const char *name = path ? path : mif_anonymous;
    std::size_t len = std::strlen(name);
    if (len >= sizeof slot->name)
        return false;
    std::memcpy(slot->name, name, len + 1);
    slot->user_word = user_word;
    slot->fd = fd;
    if (second_name) {
        std::size_t kept = utf8_cut(second_name, sizeof slot->second_name - 1);
        std::memcpy(slot->second_name, second_name, kept);
        slot->second_name[kept] = '\0';
    }
    mif_extension_set(slot);
    return true;
}

static void mif_rewind(MifImage *slot) {
    if (slot->fd != -1)
        lseek(slot->fd, 0, SEEK_SET);
}

static bool mif_try(MifFormat *format, MifImage *slot, int by_extension) {
    if (format->recognise(slot, by_extension))
        return true;
    mif_rewind(slot);
    return false;
}

// A file with an extension is found by its extension alone: where no record claims the
// extension the file is refused, never guessed from its content (the raw PRW record would take
// almost any file). A slot opened for writing never guesses: the extension or the name chooses.
MifFormat *mif_probe_format(const char *format_name, MifImage *slot) {
    if (!slot)
        return nullptr;
    if (format_name) {
        for (MifFormat **f = mif_formats; *f; ++f)
            if ((*f)->recognise && strcasecmp((*f)->name, format_name) == 0 && mif_try(*f, slot, 1))
                return *f;
        return nullptr;
    }
    if (slot->extension[0]) {
        for (MifFormat **f = mif_formats; *f; ++f)
            if ((*f)->recognise && mif_try(*f, slot, 1))
                return *f;
        return nullptr;
    }
    if (slot->flags & mif_writing)
        return nullptr;
    // The content pass: decoders stay silent while the format is guessed.
    for (MifFormat **f = mif_formats; *f; ++f) {
        if (!(*f)->recognise)
            continue;
        (*f)->report_errors = 0;
        bool taken = mif_try(*f, slot, 0);
        (*f)->report_errors = 1;
        if (taken)
            return *f;
    }
    return nullptr;
}

// Releases a slot whose open failed: the codec state a format may have left, the file when the
// library opened it itself, then the slot. A caller's descriptor stays the caller's.
static MifImage *mif_open_fail(MifImage *slot, MifFormat *format, bool own_fd, int fd) {
    if (format && slot->handler_state && format->close)
        format->close(slot);
    if (own_fd && fd != -1)
        ::close(fd);
    mif_slot_free(slot);
    return nullptr;
}

static bool mif_size_ok(int32_t size) { return size >= 1 && size <= mif_max_size; }

MifImage *mif_open_read(const char *format_name, const char *path, int fd, int32_t user_word,
                        const char *second_name) {
    MifImage *slot = mif_slot_take(mif_reading | mif_in_use);
    if (!slot)
        return nullptr;
    slot->width = slot->height = -1;
    bool own_fd = fd == -1;
    if (own_fd) {
        if (!path)
            return mif_open_fail(slot, nullptr, false, -1);
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd == -1)
            return mif_open_fail(slot, nullptr, false, -1);
        // A folder named like a picture opens for reading on Linux; it is no picture.
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return mif_open_fail(slot, nullptr, true, fd);
    }
    off_t end = lseek(fd, 0, SEEK_END);
    if (end <= 0 || lseek(fd, 0, SEEK_SET) != 0)
        return mif_open_fail(slot, nullptr, own_fd, fd);
    if (!mif_slot_describe(slot, path, fd, user_word, second_name))
        return mif_open_fail(slot, nullptr, own_fd, fd);
    MifFormat *format = mif_probe_format(format_name, slot);
    if (!format || !slot->handler_state || !mif_size_ok(slot->width) || !mif_size_ok(slot->height))
        return mif_open_fail(slot, format, own_fd, fd);
    slot->format = format;
    return slot;
}

MifImage *mif_create(const char *format_name, const char *path, int fd, int32_t width, int32_t height,
                     int32_t user_word, const char *second_name) {
    MifImage *slot = mif_slot_take(mif_writing | mif_in_use);
    if (!slot)
        return nullptr;
    slot->width = width;
    slot->height = height;
    bool own_fd = fd == -1;
    if (own_fd && !path)
        return mif_open_fail(slot, nullptr, false, -1);
    if (!mif_slot_describe(slot, path, fd, user_word, second_name))
        return mif_open_fail(slot, nullptr, false, -1);
    // The writer is chosen before the file is made, so that a refused name leaves no empty
    // file behind; recognise never touches the file of a slot opened for writing.
    MifFormat *format = mif_probe_format(format_name, slot);
    if (!format || !format->open_write)
        return mif_open_fail(slot, nullptr, false, -1);
    bool made_here = false;
    if (own_fd) {
        // No truncation: an existing file is written over from its start and keeps its length
        // where the new data are shorter. Normal file attributes need nothing on Linux.
        made_here = access(path, F_OK) != 0;
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd == -1)
            return mif_open_fail(slot, nullptr, false, -1);
        slot->fd = fd;
    }
    slot->format = format;
    if (!format->open_write(slot) || !slot->handler_state) {
        slot->format = nullptr;
        mif_open_fail(slot, format, own_fd, fd);
        if (made_here) // a writer that refused leaves no empty file behind
            unlink(path);
        return nullptr;
    }
    return slot;
}

int mif_get_size(const char *format_name, const char *path, int fd, int32_t user_word,
                 const char *second_name, int32_t *out_width, int32_t *out_height) {
    if (out_width)
        *out_width = 0;
    if (out_height)
        *out_height = 0;
    MifImage *slot = mif_open_read(format_name, path, fd, user_word, second_name);
    if (!slot)
        return 0;
    if (out_width)
        *out_width = slot->width;
    if (out_height)
        *out_height = slot->height;
    mif_close(slot);
    return 1;
}

// A read that comes back short zero-fills the rest and marks the slot, so that every later read
// of it yields zeros without asking the format again.
int mif_read_line(MifImage *slot, uint32_t *pixels, int count) {
    if (!slot || !pixels || !slot->format || !(slot->flags & mif_reading) || count <= 0)
        return 0;
    int result = (slot->flags & mif_short_read) ? 0 : slot->format->read_line(slot, pixels, count);
    if (result == count)
        return result;
    slot->flags |= mif_short_read;
    if (result < 0)
        result = 0;
    if (result > count)
        return result;
    std::memset(pixels + result, 0, (std::size_t)(count - result) * sizeof *pixels);
    return count;
}

int mif_write_line(MifImage *slot, const uint32_t *pixels, int count) {
    if (!slot || !pixels || !slot->format || !(slot->flags & mif_writing))
        return 0;
    return slot->format->write_line(slot, pixels, count);
}

int mif_close(MifImage *slot) {
    if (!slot)
        return 0;
    int finished = 1;
    if (slot->format && slot->format->close)
        finished = slot->format->close(slot);
    if (slot->fd != -1)
        ::close(slot->fd);
    mif_slot_free(slot);
    return finished ? 1 : 0;
}
