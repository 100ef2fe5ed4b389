// Named pictures (see subimage.h). State: the registry list, the record pool (blocks of 256 that
// are never returned, chained so that they stay reachable) and the scratch row buffer, below.
// Main thread only.
#include "app/subimage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/controls.h"
#include "app/draw.h"
#include "app/respack.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/strings.h"
#include "imagefiles/mif.h"

constexpr int simage_pool_block = 256;
constexpr std::size_t simage_scratch_start = 2048; // bytes
constexpr int error_unreadable = 9;
constexpr int error_short_read = 5;
constexpr int error_missing = 14;

struct SimagePoolBlock {
    SimagePoolBlock *next;
    SubImage records[simage_pool_block];
};

static struct {
    SubImage *first;         // the registry, newest first
    SubImage *free_records;  // the pool's free list
    SimagePoolBlock *blocks; // every block the pool took
    std::uint32_t *scratch;  // one pixel row, for flipping bottom-up images
    std::size_t scratch_bytes;
} simage;

// ---- The pool -----------------------------------------------------------------------------------

static SubImage *simage_record_take() {
    if (!simage.free_records) {
        auto *block = (SimagePoolBlock *)mem_alloc(sizeof(SimagePoolBlock));
        block->next = simage.blocks;
        simage.blocks = block;
        for (SubImage &r : block->records) {
            r.next = simage.free_records;
            simage.free_records = &r;
        }
    }
    SubImage *r = simage.free_records;
    simage.free_records = r->next;
    std::memset(r, 0, sizeof *r);
    return r;
}

static void simage_record_give_back(SubImage *r) {
    r->next = simage.free_records;
    simage.free_records = r;
}

// ---- The registry -------------------------------------------------------------------------------

SubImage *simage_find(const char *name) {
    if (!name)
        return nullptr;
    for (SubImage *p = simage.first; p; p = p->next) {
        if (str_compare_nocase(p->name, name) == 0 ||
            (p->file_name && str_compare_nocase(p->file_name, name) == 0))
            return p;
    }
    return nullptr;
}

// A new record at the head of the registry; null after the fatal error of a known name, as two
// pictures of one name would make every lookup of it ambiguous.
static SubImage *simage_new(const char *name, int thumb_colour, int key_colour, int keep) {
    if (simage_find(name)) {
        fatal_error("simage ecrasement");
        return nullptr;
    }
    SubImage *p = simage_record_take();
    str_copy_bounded(p->name, name ? name : "", sizeof p->name);
    p->width = p->height = -1;
    p->flags = keep ? simage_keep : 0;
    p->thumb_colour = thumb_colour;
    p->key_colour = key_colour;
    p->next = simage.first;
    simage.first = p;
    return p;
}

SubImage *simage_define_file(const char *name, const char *file, int thumb_colour, int key_colour, int keep) {
    SubImage *p = simage_new(name, thumb_colour, key_colour, keep);
    if (!p)
        return simage_find(name);
    p->file_name = str_dup(file);
    return p;
}

SubImage *simage_define(const char *name, std::uint32_t *pixels, int width, int height, int thumb_colour,
                        int key_colour, int keep) {
    SubImage *p = simage_new(name, thumb_colour, key_colour, keep);
    if (!p)
        return simage_find(name);
    p->pixels = pixels;
    p->width = width;
    p->height = height;
    p->flags |= simage_loaded;
    return p;
}

int simage_destroy(SubImage *picture) {
    if (!picture || !simage.first)
        return 0;
    SubImage **link = &simage.first;
    while (*link && *link != picture)
        link = &(*link)->next;
    if (!*link)
        return 0;
    *link = picture->next;
    mem_free(picture->file_name);
    mem_free(picture->pixels);
    simage_record_give_back(picture);
    return 1;
}

void simage_destroy_all() {
    while (simage.first)
        simage_destroy(simage.first);
}

// ---- Reading a picture --------------------------------------------------------------------------

static void simage_report(int error, SubImage *p, int flag) {
    p->flags |= flag;
    msg_format_error(error, p->file_name);
    error_show(0);
}

// A pixel block for a picture from a file: a shortage makes the picture unreadable, not the
// program's end.
static std::uint32_t *simage_alloc_pixels(int width, int height) {
    int saved = mem_fail_fatal;
    mem_fail_fatal = 0;
    auto *pixels =
        (std::uint32_t *)mem_alloc((std::size_t)width * (std::size_t)height * sizeof(std::uint32_t));
    mem_fail_fatal = saved;
    return pixels;
}

static bool simage_scratch_fit(std::size_t bytes) {
    if (simage.scratch_bytes >= bytes && simage.scratch)
        return true;
    int saved = mem_fail_fatal;
    mem_fail_fatal = 0;
    auto *grown = (std::uint32_t *)mem_realloc(simage.scratch, bytes);
    mem_fail_fatal = saved;
    if (!grown)
        return false;
    simage.scratch = grown;
    simage.scratch_bytes = bytes;
    return true;
}

// Swaps the rows pairwise, first with last and so on, so that the top row comes first.
static bool simage_flip(std::uint32_t *pixels, int width, int height) {
    std::size_t row = (std::size_t)width * sizeof(std::uint32_t);
    if (!simage_scratch_fit(row))
        return false;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint32_t *a = pixels + (std::size_t)top * width, *b = pixels + (std::size_t)bottom * width;
        std::memcpy(simage.scratch, a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, simage.scratch, row);
    }
    return true;
}

// Reads the open image's pixels into a new block, top row first; null with the error text's
// number on a shortage or a short read.
static std::uint32_t *simage_read_pixels(MifImage *image, int *error) {
    std::uint32_t *pixels = simage_alloc_pixels(image->width, image->height);
    if (!pixels) {
        *error = error_unreadable;
        return nullptr;
    }
    mif_read_line(image, pixels, image->width * image->height);
    if (image->flags & mif_short_read) {
        mem_free(pixels);
        *error = error_short_read;
        return nullptr;
    }
    if (image->bottom_up && !simage_flip(pixels, image->width, image->height)) {
        mem_free(pixels);
        *error = error_unreadable;
        return nullptr;
    }
    return pixels;
}

int simage_read_image_file(const char *path, int max_side, int *width, int *height, std::uint32_t **pixels,
                           int *error) {
    int no_error = 0;
    if (!error)
        error = &no_error;
    *error = 0;
    if (pixels)
        *pixels = nullptr;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    MifImage *image = mif_open_read(nullptr, path, fd, 0, nullptr);
    if (!image) {
        ::close(fd);
        *error = error_unreadable;
        return 0;
    }
    bool ok = image->width <= max_side && image->height <= max_side;
    if (!ok)
        *error = error_unreadable;
    if (ok && pixels) {
        *pixels = simage_read_pixels(image, error);
        ok = *pixels != nullptr;
    }
    if (ok) {
        *width = image->width;
        *height = image->height;
    }
    mif_close(image); // closes fd
    return ok ? 1 : 0;
}

// Reads the picture's file: the size always, the pixels into *pixels when asked. False when the
// file is missing or unreadable (the picture is marked and the error shown once) or cannot be
// opened now (nothing is marked: it is tried again at its next use).
static bool simage_read_file(SubImage *p, std::uint32_t **pixels) {
    std::string real;
    if (!dirs_find_file(p->file_name, &real)) {
        simage_report(error_missing, p, simage_missing);
        return false;
    }
    int width = 0, height = 0, error = 0;
    if (!simage_read_image_file(real.c_str(), simage_max_side, &width, &height, pixels, &error)) {
        if (error)
            simage_report(error, p, simage_unreadable);
        return false;
    }
    p->width = width;
    p->height = height;
    return true;
}

// The picture's pixels and size from the image pack, else from its file.
static bool simage_read(SubImage *p, std::uint32_t **pixels) {
    if (!p->file_name)
        return false;
    int width = 0, height = 0;
    if (std::uint32_t *packed = respack_read_image(p->file_name, &width, &height)) {
        p->width = width;
        p->height = height;
        if (pixels)
            *pixels = packed;
        else
            mem_free(packed);
        return true;
    }
    return simage_read_file(p, pixels);
}

// Makes the size known, and the pixels present when the picture keeps them. A picture that
// failed once is not tried again.
static bool simage_load(SubImage *p) {
    if (p->flags & simage_loaded)
        return true;
    if ((p->flags & (simage_missing | simage_unreadable)) || !p->file_name)
        return false;
    bool keep = (p->flags & simage_keep) && !p->pixels;
    std::uint32_t *pixels = nullptr;
    if (!simage_read(p, keep ? &pixels : nullptr))
        return false;
    if (keep)
        p->pixels = pixels;
    p->flags |= simage_loaded;
    return true;
}

// ---- Using a picture ----------------------------------------------------------------------------

int simage_get_size(SubImage *picture, int *width, int *height) {
    if (!picture || !simage_load(picture))
        return 0;
    if (width)
        *width = picture->width;
    if (height)
        *height = picture->height;
    return 1;
}

std::uint32_t *simage_get_pixels(SubImage *picture, int *width, int *height) {
    if (!simage_get_size(picture, width, height))
        return nullptr;
    return picture->pixels;
}

static void simage_blit(const std::uint32_t *pixels, int width, int height, int x, int y) {
    gr_move_to(x, y);
    gr_blit_dib(width, height, pixels);
}

int simage_draw(SubImage *picture, int x, int y) {
    if (!picture || !simage_load(picture))
        return 0;
    if (picture->pixels) {
        simage_blit(picture->pixels, picture->width, picture->height, x, y);
        return 1;
    }
    std::uint32_t *pixels = nullptr;
    if (!simage_read(picture, &pixels))
        return 0;
    simage_blit(pixels, picture->width, picture->height, x, y);
    mem_free(pixels);
    return 1;
}

void simage_release_pixels() {
    simage.scratch = (std::uint32_t *)mem_free(simage.scratch);
    simage.scratch_bytes = 0;
    for (SubImage *p = simage.first; p; p = p->next) {
        // Controls hold the pixels of the pictures they were built from and draw them on every
        // redraw; those stay until no control uses them.
        if (!p->file_name || ctl_uses_pixels(p->pixels))
            continue;
        p->pixels = (std::uint32_t *)mem_free(p->pixels);
        p->flags &= ~simage_loaded;
    }
}

void simage_preload_kept() {
    simage.scratch = (std::uint32_t *)mem_free(simage.scratch);
    simage.scratch_bytes = 0;
    simage_scratch_fit(simage_scratch_start);
    for (SubImage *p = simage.first; p; p = p->next) {
        if ((p->flags & simage_keep) && !(p->flags & simage_loaded)) {
            simage_load(p);
            ui_idle_hook();
        }
    }
}
