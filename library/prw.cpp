// The preview pictures (see prw.h). State: the 80 x 80 picture composed by the last thumbnail
// read of another size. A file is never trusted to describe the pixels it claims: its length
// field is checked against its size and the codec checks the stream's length.
#include "library/prw.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/dirs.h"
#include "core/memory.h"
#include "core/paths.h"
#include "library/rle.h"
#include "materials/texture.h"

namespace {

constexpr int prw_mark = 0xDDDD;

std::uint32_t prw_thumb[prw_pixels];

int be16(const unsigned char *p) { return p[0] << 8 | p[1]; }

// The stream of a file's bytes: its size and where it starts; false when it cannot be one.
struct PrwLayout {
    int width, height, offset, length;
};

bool prw_layout(const unsigned char *bytes, long size, PrwLayout &out) {
    if (size < 2)
        return false;
    if (be16(bytes) == prw_mark) {
        if (size < 6)
            return false;
        out = {be16(bytes + 2), be16(bytes + 4), 6, (int)(size - 6)};
        return out.width >= 1 && out.width <= prw_largest_side && out.height >= 1 &&
               out.height <= prw_largest_side && out.length > 0;
    }
    out = {prw_side, prw_side, 2, be16(bytes)};
    return out.length > 0 && out.length <= size - 2;
}

// The whole file into *buffer of *capacity bytes; its size, or -1.
long read_file(const char *path, unsigned char **buffer, int *capacity) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1L << 30))
        return -1;
    long size = (long)st.st_size;
    if (size > *capacity || !*buffer) {
        *buffer = (unsigned char *)mem_realloc(*buffer, (std::size_t)(size > 0 ? size : 1));
        *capacity = (int)(size > 0 ? size : 1);
    }
    FILE *fp = std::fopen(path, "rb");
    if (!fp)
        return -1;
    std::size_t got = size > 0 ? std::fread(*buffer, 1, (std::size_t)size, fp) : 0;
    std::fclose(fp);
    return (long)got == size ? size : -1;
}

// Decodes a file read into bytes into the shared buffer.
std::uint32_t *prw_decode(const unsigned char *bytes, long size, int *width, int *height) {
    PrwLayout layout;
    if (!prw_layout(bytes, size, layout))
        return nullptr;
    *width = layout.width;
    *height = layout.height;
    return rle_decode_shared(0, bytes + layout.offset, layout.length, layout.width * layout.height);
}

} // namespace

int prw_write(const char *file, const std::uint32_t *pixels) {
    if (!file || !pixels)
        return 0;
    int length = 0;
    unsigned char *stream = rle_encode_rgba(pixels, prw_pixels, 0, &length, prw_tolerance);
    if (!stream || length > 0xFFFF)
        return 0;
    std::string path = path_change_extension(file, ".PRW");
    AtomicFile out;
    FILE *fp = file_atomic_begin(out, path.c_str());
    if (!fp)
        return 0;
    unsigned char head[2] = {(unsigned char)(length >> 8), (unsigned char)length};
    if (std::fwrite(head, 1, 2, fp) != 2 ||
        std::fwrite(stream, 1, (std::size_t)length, fp) != (std::size_t)length)
        out.failed = true;
    return file_atomic_commit(out);
}

std::uint32_t *prw_read(const char *path, int *width, int *height) {
    unsigned char *bytes = nullptr;
    int capacity = 0, w = 0, h = 0;
    long size = read_file(path, &bytes, &capacity);
    std::uint32_t *shared = size >= 0 ? prw_decode(bytes, size, &w, &h) : nullptr;
    mem_free(bytes);
    if (!shared)
        return nullptr;
    auto *pixels = (std::uint32_t *)mem_alloc((std::size_t)w * h * sizeof(std::uint32_t));
    std::memcpy(pixels, shared, (std::size_t)w * h * sizeof(std::uint32_t));
    if (width)
        *width = w;
    if (height)
        *height = h;
    return pixels;
}

std::uint32_t *prw_read_thumbnail(const char *item_file, int *capacity, unsigned char **buffer) {
    if (!item_file || !capacity || !buffer)
        return nullptr;
    std::string path = path_change_extension(item_file, ".PRW");
    long size = read_file(path.c_str(), buffer, capacity);
    int w = 0, h = 0;
    std::uint32_t *pixels = size >= 0 ? prw_decode(*buffer, size, &w, &h) : nullptr;
    if (!pixels || (w == prw_side && h == prw_side))
        return pixels;
    int fit_w = prw_side, fit_h = prw_side;
    std::uint32_t *scaled = image_resample(pixels, w, h, &fit_w, &fit_h);
    if (!scaled || fit_w < 1 || fit_h < 1 || fit_w > prw_side || fit_h > prw_side)
        return nullptr;
    for (std::uint32_t &p : prw_thumb)
        p = prw_background;
    int x0 = (prw_side - fit_w) / 2, y0 = (prw_side - fit_h) / 2;
    for (int y = 0; y < fit_h; ++y)
        std::memcpy(&prw_thumb[(y0 + y) * prw_side + x0], &scaled[y * fit_w], (std::size_t)fit_w * 4);
    return prw_thumb;
}
