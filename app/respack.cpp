// The packed interface resources, reading side (see respack.h). State: the two index tables with
// their pack names and descriptors, below. The packs are read with pread, so a lookup never moves
// a file position another reader relies on.
#include "app/respack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/scanner.h"
#include "core/strings.h"
#include "library/rle.h"
#include "platform/message_box.h"

RespackTables respack = {{}, 0, {}, -1, {}, 0, {}, -1};

constexpr char respack_image_index[] = "IMG.LST";
constexpr char respack_text_index[] = "TXT.LST";
// Longer than any name an entry may have, so that a name that is too long is seen whole enough
// to be refused rather than cut to a name it never had.
constexpr int respack_token_bytes = 1024;

// ---- Loading the indexes ------------------------------------------------------------------------

static void respack_close_pack(int *fd) {
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

static int respack_open_pack(const char *name) {
    if (!name[0])
        return -1;
    return ::open(name, O_RDONLY | O_CLOEXEC);
}

static long long respack_pack_size(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    return (long long)st.st_size;
}

// Reads the next entry name of an index; false at the end of the index. A name longer than an
// entry holds is consumed and reported through *too_long.
static bool respack_read_name(char *name, bool *too_long) {
    char token[respack_token_bytes];
    scan_read_token(token, sizeof token);
    if (!token[0] && scan_end_reached())
        return false;
    *too_long = std::strlen(token) >= (std::size_t)respack_name_bytes;
    str_copy_bounded(name, token, respack_name_bytes);
    return true;
}

// Opens an index and reads its first token, the pack's file name; false when there is no index.
static bool respack_open_index(const char *index, char *pack_name) {
    if (!scan_open_file(index))
        return false;
    scan_set_end_allowed(1);
    char token[respack_token_bytes];
    scan_read_token(token, sizeof token);
    if (std::strlen(token) >= (std::size_t)respack_name_bytes) {
        error_log_printf("%s: the pack name is too long; the index is ignored", index);
        token[0] = '\0';
    }
    str_copy_bounded(pack_name, token, respack_name_bytes);
    return true;
}

static void respack_close_index() {
    scan_close();
    scan_set_end_allowed(0);
}

static bool respack_range_inside(long long offset, long long size, long long pack_size) {
    return offset >= 0 && size >= 0 && pack_size >= 0 && offset + size <= pack_size;
}

static bool respack_image_fits(const RespackImageEntry &e, long long pack_size) {
    return e.width >= 1 && e.width <= respack_max_side && e.height >= 1 && e.height <= respack_max_side &&
           e.coded_size >= 1 && respack_range_inside(e.offset, e.coded_size, pack_size);
}

static bool respack_text_fits(const RespackTextEntry &e, long long pack_size) {
    return respack_range_inside(e.offset, e.size, pack_size);
}

static const char *respack_refusal(bool too_long) {
    return too_long ? "its name is longer than 255 bytes" : "it does not fit its pack";
}

static void respack_load_images() {
    if (!respack_open_index(respack_image_index, respack.image_pack))
        return;
    respack.image_fd = respack_open_pack(respack.image_pack);
    long long pack_size = respack_pack_size(respack.image_fd);
    RespackImageEntry e;
    bool too_long = false;
    while (respack.image_count < respack_max_images && respack_read_name(e.name, &too_long)) {
        e.width = scan_read_int();
        e.height = scan_read_int();
        e.offset = scan_read_int();
        e.coded_size = scan_read_int();
        if (too_long || !respack_image_fits(e, pack_size)) {
            error_log_printf("%s: entry \"%s\" (%d x %d, %d bytes at %d) skipped: %s", respack_image_index,
                             e.name, e.width, e.height, e.coded_size, e.offset, respack_refusal(too_long));
            continue;
        }
        respack.images[respack.image_count++] = e;
    }
    respack_close_index();
}

static void respack_load_texts() {
    if (!respack_open_index(respack_text_index, respack.text_pack))
        return;
    respack.text_fd = respack_open_pack(respack.text_pack);
    long long pack_size = respack_pack_size(respack.text_fd);
    RespackTextEntry e;
    bool too_long = false;
    while (respack.text_count < respack_max_texts && respack_read_name(e.name, &too_long)) {
        e.size = scan_read_int();
        e.offset = scan_read_int();
        e.size_again = scan_read_int();
        if (too_long || !respack_text_fits(e, pack_size)) {
            error_log_printf("%s: entry \"%s\" (%d bytes at %d) skipped: %s", respack_text_index, e.name,
                             e.size, e.offset, respack_refusal(too_long));
            continue;
        }
        respack.texts[respack.text_count++] = e;
    }
    respack_close_index();
}

void respack_load() {
    respack_close_pack(&respack.image_fd);
    respack_close_pack(&respack.text_fd);
    respack.image_count = respack.text_count = 0;
    respack.image_pack[0] = respack.text_pack[0] = '\0';
    // The indexes are read where the library folder (or the application folder it falls back
    // on) is; never from whatever folder happens to be current.
    if (!dirs_chdir_library() && !dirs_chdir_app())
        return;
    respack_load_images();
    respack_load_texts();
}

// ---- Reading entries ----------------------------------------------------------------------------

// Reads exactly size bytes at offset; false on a short read.
static bool respack_read_at(int fd, void *buffer, std::size_t size, long long offset) {
    auto *p = (unsigned char *)buffer;
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, (off_t)offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n, size -= (std::size_t)n, offset += n;
    }
    return true;
}

// A block for bytes that a pack entry claims: a shortage fails the lookup, not the program.
static void *respack_alloc(std::size_t size) {
    int saved = mem_fail_fatal;
    mem_fail_fatal = 0;
    void *block = mem_alloc(size ? size : 1);
    mem_fail_fatal = saved;
    return block;
}

static const RespackImageEntry *respack_find_image(const char *name) {
    for (int i = 0; i < respack.image_count; ++i) {
        if (str_compare_nocase(respack.images[i].name, name) == 0)
            return &respack.images[i];
    }
    return nullptr;
}

static const RespackTextEntry *respack_find_text(const char *name) {
    for (int i = 0; i < respack.text_count; ++i) {
        if (str_compare_nocase(respack.texts[i].name, name) == 0)
            return &respack.texts[i];
    }
    return nullptr;
}

std::uint32_t *respack_read_image(const char *name, int *width, int *height) {
    if (!name || respack.image_fd < 0 || respack.image_count == 0)
        return nullptr;
    const RespackImageEntry *e = respack_find_image(name);
    if (!e)
        return nullptr;
    auto *coded = (unsigned char *)respack_alloc((std::size_t)e->coded_size);
    if (!coded)
        return nullptr;
    std::uint32_t *pixels = nullptr;
    if (respack_read_at(respack.image_fd, coded, (std::size_t)e->coded_size, e->offset)) {
        // The pictures made for the other platform's packs keep their alpha byte.
        int four_byte = std::strstr(e->name, "OSX.") != nullptr;
        pixels = rle_decode_new(four_byte, coded, e->coded_size, e->width * e->height);
    }
    mem_free(coded);
    if (pixels) {
        if (width)
            *width = e->width;
        if (height)
            *height = e->height;
    }
    return pixels;
}

char *respack_read_text(const char *name, int *size) {
    if (size)
        *size = 0;
    if (!name || respack.text_fd < 0 || respack.text_count == 0)
        return nullptr;
    const RespackTextEntry *e = respack_find_text(name);
    if (!e)
        return nullptr;
    auto *text = (char *)respack_alloc((std::size_t)e->size);
    if (!text)
        return nullptr;
    if (!respack_read_at(respack.text_fd, text, (std::size_t)e->size, e->offset))
        return (char *)mem_free(text);
    if (size)
        *size = e->size;
    return text;
}

// Building and unpacking the packs (commands 109 and 110) are not built yet: both beep.
void respack_build() { plat_beep(); }
void respack_unpack() { plat_beep(); }
