// The SGI RGB format: the row compressor's packets, byte order, channel counts, 16-bit values,
// and the header and tables of an interrupted write.
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "imagefiles/fmt_sgi.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

void be16(Bytes &b, unsigned v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

void be32(Bytes &b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

uint32_t be32_at(const Bytes &b, std::size_t at) {
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

// A verbatim file: channel rows in the order row y + channel z × y size.
Bytes sgi_verbatim(int bpc, int x, int y, int z, uint32_t max, const std::vector<unsigned> &values) {
    Bytes b;
    be16(b, 474);
    b.push_back(0);
    b.push_back((uint8_t)bpc);
    be16(b, 3);
    be16(b, (unsigned)x);
    be16(b, (unsigned)y);
    be16(b, (unsigned)z);
    be32(b, 0);
    be32(b, max);
    b.resize(512, 0);
    for (unsigned v : values) {
        if (bpc == 2)
            be16(b, v);
        else
            b.push_back((uint8_t)v);
    }
    return b;
}

Bytes compressed(const std::vector<uint16_t> &row) {
    Bytes out(sgi_rle_bound((int)row.size()));
    out.resize(sgi_row_compress(row.data(), (int)row.size(), out.data()));
    return out;
}

// Swaps every 16- and 32-bit number of a run-length file's header and tables.
Bytes swapped(Bytes b, int ysize, int zsize) {
    auto swap = [&b](std::size_t at, int n) {
        std::reverse(b.begin() + (std::ptrdiff_t)at, b.begin() + (std::ptrdiff_t)at + n);
    };
    for (std::size_t at : {0, 4, 6, 8, 10})
        swap(at, 2);
    for (std::size_t at : {12, 16, 20, 104})
        swap(at, 4);
    for (int i = 0; i < 2 * ysize * zsize; ++i)
        swap(512 + 4 * (std::size_t)i, 4);
    return b;
}

class SgiTest : public ::testing::Test {
  protected:
    void SetUp() override { library_setup(); }
    TempDir dir;
};

} // namespace

TEST(SgiCompressor, PacketsOfARow) {
    struct Case {
        const char *what;
        std::vector<uint16_t> row;
        Bytes expected;
    } cases[] = {
        {"300 equal values", std::vector<uint16_t>(300, 9), {126, 9, 126, 9, 48, 9, 0}},
        {"1 2 3 4 4 4", {1, 2, 3, 4, 4, 4}, {0x83, 1, 2, 3, 3, 4, 0}},
        {"no three equal: the last two are a run", {1, 2, 3, 4}, {0x82, 1, 2, 1, 3, 1, 4, 0}},
        {"one value", {7}, {1, 7, 0}},
        {"a pair at the end", {5, 6, 6}, {0x81, 5, 2, 6, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compressed(c.row), c.expected) << c.what;
    // 130 values without repeats: literals of 126, then 2 more, then the run of the last two.
    std::vector<uint16_t> varied;
    for (int i = 0; i < 130; ++i)
        varied.push_back((uint16_t)(i & 0xFF));
    Bytes out = compressed(varied);
    ASSERT_EQ(out.size(), 1 + 126 + 1 + 2 + 2 + 2 + 1u);
    EXPECT_EQ(out[0], 0x80 | 126);
    EXPECT_EQ(out[127], 0x82);
}

TEST_F(SgiTest, WrittenFileHeaderAndRoundTrip) {
    Picture p = picture_test(97, 61, true);
    std::string path = dir.path("a.rgb");
    ASSERT_TRUE(picture_write(nullptr, path, p));
    Bytes file = bytes_read(path);
    ASSERT_GT(file.size(), 512u + 8 * 61 * 3);
    EXPECT_EQ(be32_at(file, 0) >> 16, 474u);
    EXPECT_EQ(file[2], 1); // run-length
    EXPECT_EQ(file[3], 1); // 1 byte a channel
    EXPECT_EQ(be32_at(file, 4), 3u << 16 | 97);
    EXPECT_EQ(be32_at(file, 8), 61u << 16 | 3);
    EXPECT_EQ(be32_at(file, 20), 0u); // no wasted bytes
    EXPECT_EQ(std::string((const char *)&file[24]), "no name");
    uint32_t lo = 255, hi = 0;
    for (uint32_t px : p.pixels)
        for (int s : {16, 8, 0}) {
            lo = std::min(lo, px >> s & 0xFF);
            hi = std::max(hi, px >> s & 0xFF);
        }
    EXPECT_EQ(be32_at(file, 12), lo);
    EXPECT_EQ(be32_at(file, 16), hi);
    // The rows follow both tables in the order they were written.
    EXPECT_EQ(be32_at(file, 512), 512u + 8 * 61 * 3);

    Picture back;
    ASSERT_TRUE(picture_read(path, &back));
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        ASSERT_EQ(back.pixels[i], p.pixels[i] & 0xFFFFFF) << i;

    // The same file with its header and tables in little-endian order reads identically.
    std::string little = dir.path("little.rgb");
    bytes_write(little, swapped(file, 61, 3));
    ASSERT_EQ(bytes_read(little)[0], 0xDA);
    Picture from_little;
    ASSERT_TRUE(picture_read(little, &from_little));
    EXPECT_EQ(from_little.pixels, back.pixels);
}

TEST_F(SgiTest, ChannelCountsAndSixteenBitValues) {
    struct Case {
        const char *what;
        Bytes file;
        int file_bits;
        std::vector<uint32_t> expected; // top line first
    } cases[] = {
        // 2 x 1, four channels: grey from channel 0.
        {"4 channels",
         sgi_verbatim(1, 2, 1, 4, 255, {10, 20, 30, 40, 50, 60, 70, 80}),
         8,
         {0x0A0A0A, 0x141414}},
        {"1 channel", sgi_verbatim(1, 2, 1, 1, 255, {10, 20}), 8, {0x0A0A0A, 0x141414}},
        {"3 channels", sgi_verbatim(1, 2, 1, 3, 255, {1, 2, 3, 4, 5, 6}), 24, {0x010305, 0x020406}},
        // Values with more than 8 bits deliver their high byte ...
        {"16 bits, maximum 65535",
         sgi_verbatim(2, 2, 1, 1, 65535, {0x1234, 0xFFEE}),
         16,
         {0x121212, 0xFFFFFF}},
        // ... and files whose values fit 8 bits their low byte.
        {"16 bits, maximum 255", sgi_verbatim(2, 2, 1, 1, 255, {0x00AB, 0x0012}), 16, {0xABABAB, 0x121212}},
        // Two rows: the bottom one is stored first.
        {"rows from the bottom", sgi_verbatim(1, 1, 2, 1, 255, {1, 2}), 8, {0x020202, 0x010101}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path("c.rgb");
        bytes_write(path, c.file);
        MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->file_bits, c.file_bits);
        EXPECT_EQ(slot->bottom_up, 1);
        mif_close(slot);
        Picture back;
        ASSERT_TRUE(picture_read(path, &back));
        EXPECT_EQ(back.pixels, c.expected);
    }
}

// The header and tables go out every 11 rows: after 25 rows the file on disk describes 22.
TEST_F(SgiTest, AnInterruptedWriteIsReadableUpToTheLastFlush) {
    constexpr int W = 5, H = 40;
    Picture p = picture_test(W, H, false);
    std::string path = dir.path("cut.rgb");
    MifImage *slot = mif_create(nullptr, path.c_str(), -1, W, H, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->bottom_up, 1);
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(mif_write_line(slot, &p.pixels[(std::size_t)(H - 1 - i) * W], W), W);
    Bytes interrupted = bytes_read(path);
    mif_close(slot);

    std::size_t lengths = 512 + 4 * (std::size_t)H * 3;
    ASSERT_GT(interrupted.size(), lengths + 4 * (std::size_t)H * 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < H; ++y) {
            uint32_t length = be32_at(interrupted, lengths + 4 * (std::size_t)(y + z * H));
            EXPECT_EQ(length != 0xFFFFFFFFu, y < 22) << "row " << y << " channel " << z;
        }
    std::string copy = dir.path("copy.rgb");
    bytes_write(copy, interrupted);
    Picture back;
    ASSERT_TRUE(picture_read(copy, &back));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool kept = H - 1 - y < 22;
            ASSERT_EQ(back.at(x, y), kept ? p.at(x, y) : 0u) << x << "," << y;
        }
}
