// The run-length decoder: both pixel forms, the block rules, and the length check that keeps a
// damaged stream from being read past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "library/rle.h"

namespace {

TEST(Rle, DecoderChecksTheStreamLength) {
    struct Case {
        std::vector<unsigned char> data;
        int four_byte, count;
        std::vector<std::uint32_t> expected; // empty: null
    };
    const Case cases[] = {
        {{0x84, 1, 2, 3}, 0, 4, {0x010203, 0x010203, 0x010203, 0x010203}},
        {{0x02, 1, 2, 3, 4, 5, 6}, 0, 2, {0x010203, 0x040506}},
        {{0x81, 9, 1, 2, 3}, 1, 1, {0x09010203}},
        // 128 gives no pixel but consumes its colour; pixels past the count are read, not stored.
        {{0x80, 7, 7, 7, 0x83, 1, 1, 1}, 0, 2, {0x010101, 0x010101}},
        {{0x84, 1, 2}, 0, 4, {}},          // the run's colour is cut
        {{0x02, 1, 2, 3, 4}, 0, 2, {}},    // the second literal pixel is cut
        {{0x82, 1, 2, 3}, 0, 4, {}},       // the stream ends before the pixels
        {{}, 0, 1, {}},                    // no stream at all
        {{0x84, 1, 2, 3}, 0, 1 << 30, {}}, // far more pixels than four bytes can describe
    };
    for (const Case &c : cases) {
        std::uint32_t *px = rle_decode_new(c.four_byte, c.data.data(), (int)c.data.size(), c.count);
        if (c.expected.empty()) {
            EXPECT_EQ(px, nullptr) << c.data.size() << " bytes";
            continue;
        }
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(std::vector<std::uint32_t>(px, px + c.count), c.expected);
        mem_free(px);
    }
}

} // namespace
