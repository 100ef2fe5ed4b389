// The run-length codec (see rle.h). No state.
#include "library/rle.h"

#include "core/memory.h"

// The most pixels a stream of length bytes can describe: every block a run of 127 pixels.
static long long rle_most_pixels(int pixel_bytes, int length) {
    return (long long)(length / (pixel_bytes + 1) + 1) * 127;
}

static std::uint32_t rle_pixel_at(const unsigned char *p, int four_byte) {
    if (four_byte)
        return (std::uint32_t)p[0] << 24 | (std::uint32_t)p[1] << 16 | (std::uint32_t)p[2] << 8 | p[3];
    return (std::uint32_t)p[0] << 16 | (std::uint32_t)p[1] << 8 | p[2];
}

// Decodes into out; false when the stream runs out before count pixels.
static bool rle_decode_into(std::uint32_t *out, int four_byte, const unsigned char *data, int length,
                            int count) {
    const int pixel_bytes = four_byte ? 4 : 3;
    int at = 0, remaining = count;
    while (remaining > 0) {
        if (at >= length)
            return false;
        int c = data[at++];
        bool run = c >= 128;
        int n = run ? c - 128 : c;
        int bytes = run ? pixel_bytes : n * pixel_bytes;
        if (bytes > length - at)
            return false;
        // Pixels past the requested count are read but not stored.
        int stored = n < remaining ? n : remaining;
        for (int i = 0; i < stored; ++i)
            *out++ = rle_pixel_at(data + at + (run ? 0 : i * pixel_bytes), four_byte);
        at += bytes;
        remaining -= n;
    }
    return true;
}

std::uint32_t *rle_decode_new(int four_byte, const unsigned char *data, int length, int count) {
    if (count <= 0 || !data || length <= 0 || rle_most_pixels(four_byte ? 4 : 3, length) < count)
        return nullptr;
    // A picture from a file may be large: a shortage makes the picture unusable, not the program.
    int saved = mem_fail_fatal;
    mem_fail_fatal = 0;
    auto *pixels = (std::uint32_t *)mem_alloc((std::size_t)count * sizeof(std::uint32_t));
    mem_fail_fatal = saved;
    if (!pixels)
        return nullptr;
    if (!rle_decode_into(pixels, four_byte, data, length, count))
        return (std::uint32_t *)mem_free(pixels);
    return pixels;
}
