// The run-length codec (see rle.h). State: the encoders' shared output buffer and its capacity.
#include "library/rle.h"

#include "core/memory.h"

static unsigned char *rle_buffer = nullptr;
static std::size_t rle_buffer_capacity = 0;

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

// ---- Encoding -----------------------------------------------------------------------------------

static int rle_channel(std::uint32_t p, int shift) { return (int)(p >> shift & 0xFF); }

static bool rle_near(std::uint32_t a, std::uint32_t b, int four_byte, int tolerance) {
    for (int shift = four_byte ? 24 : 16; shift >= 0; shift -= 8) {
        int d = rle_channel(a, shift) - rle_channel(b, shift);
        if (d < 0)
            d = -d;
        if (d >= tolerance)
            return false;
    }
    return true;
}

static unsigned char *rle_put_pixel(unsigned char *out, std::uint32_t p, int four_byte) {
    if (four_byte)
        *out++ = (unsigned char)(p >> 24);
    *out++ = (unsigned char)(p >> 16);
    *out++ = (unsigned char)(p >> 8);
    *out++ = (unsigned char)p;
    return out;
}

// Whether a run starts at pixel i: the pixel after it exists and is near it.
static bool rle_run_at(const std::uint32_t *pixels, int i, int count, int four_byte, int tolerance) {
    return i + 1 < count && rle_near(pixels[i], pixels[i + 1], four_byte, tolerance);
}

static bool rle_buffer_grow(std::size_t bytes) {
    if (bytes <= rle_buffer_capacity)
        return true;
    int saved = mem_fail_fatal;
    mem_fail_fatal = 0;
    auto *grown = (unsigned char *)mem_alloc(bytes);
    mem_fail_fatal = saved;
    if (!grown)
        return false;
    mem_free(rle_buffer);
    rle_buffer = grown;
    rle_buffer_capacity = bytes;
    return true;
}

unsigned char *rle_encode_rgba(const std::uint32_t *pixels, int count, int four_byte, int *out_length,
                               int tolerance) {
    if (out_length)
        *out_length = 0;
    if (!pixels || count <= 0)
        return nullptr;
    const std::size_t pixel_bytes = four_byte ? 4 : 3;
    // Worst case: every block a literal one of up to 127 pixels, one count byte each.
    std::size_t worst = (std::size_t)count * pixel_bytes + ((std::size_t)count + 126) / 127;
    std::size_t asked = 4 * (std::size_t)(1.2 * count);
    if (!rle_buffer_grow(worst > asked ? worst : asked))
        return nullptr;
    unsigned char *out = rle_buffer;
    int i = 0;
    while (i < count) {
        std::uint32_t p = pixels[i];
        if (rle_run_at(pixels, i, count, four_byte, tolerance)) {
            int n = 2;
            while (i + n < count && n < 127 && rle_near(pixels[i + n], p, four_byte, tolerance))
                ++n;
            unsigned sums[4] = {0, 0, 0, 0};
            for (int k = 0; k < n; ++k) {
                for (int c = 0; c < 4; ++c)
                    sums[c] += (unsigned)rle_channel(pixels[i + k], 24 - 8 * c);
            }
            std::uint32_t average = 0;
            for (int c = 0; c < 4; ++c)
                average |= (std::uint32_t)(sums[c] / (unsigned)n) << (24 - 8 * c);
            *out++ = (unsigned char)(128 + n);
            out = rle_put_pixel(out, average, four_byte);
            i += n;
            continue;
        }
        int n = 1;
        while (i + n < count && n < 127) {
            int s = i + n;
            // A run ahead (the two pixels after S near S) ends the block before S, except that
            // a block of 126 takes S as its last pixel.
            bool run_ahead = s + 2 < count && rle_near(pixels[s + 1], pixels[s], four_byte, tolerance) &&
                             rle_near(pixels[s + 2], pixels[s], four_byte, tolerance);
            if (run_ahead) {
                if (n == 126)
                    ++n;
                break;
            }
            ++n;
        }
        *out++ = (unsigned char)n;
        for (int k = 0; k < n; ++k)
            out = rle_put_pixel(out, pixels[i + k], four_byte);
        i += n;
    }
    if (out_length)
        *out_length = (int)(out - rle_buffer);
    return rle_buffer;
}

std::uint32_t *rle_decode_shared(int four_byte, const unsigned char *data, int length, int count) {
    if (count <= 0 || !data || length <= 0 || rle_most_pixels(four_byte ? 4 : 3, length) < count)
        return nullptr;
    if (!rle_buffer_grow((std::size_t)count * sizeof(std::uint32_t)))
        return nullptr;
    auto *pixels = reinterpret_cast<std::uint32_t *>(rle_buffer);
    return rle_decode_into(pixels, four_byte, data, length, count) ? pixels : nullptr;
}

void rle_buffer_free() {
    rle_buffer = (unsigned char *)mem_free(rle_buffer);
    rle_buffer_capacity = 0;
}
