// The ARO, DAT and PRW formats: headers, raw words and triples, the PRW run-length encoder's
// packets, and PRW reading with and without its mark and past the end of its data.
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "imagefiles/fmt_raw.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

Bytes encoded(const std::vector<uint32_t> &line) {
    Bytes out(line.size() * 6 + 8);
    out.resize(raw_prw_encode(line.data(), (int)line.size(), out.data()));
    return out;
}

Bytes size_header(unsigned w, unsigned h) {
    return {(uint8_t)(w >> 8), (uint8_t)w, (uint8_t)(h >> 8), (uint8_t)h};
}

Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RawTest : public ::testing::Test {
  protected:
    void SetUp() override { library_setup(); }
    TempDir dir;
};

} // namespace

TEST_F(RawTest, AroMovesWordsUnchangedAndDatMovesTriples) {
    std::string aro = dir.path("a.aro");
    Picture p;
    p.width = 2;
    p.height = 1;
    p.pixels = {0x80112233u, 0x01445566u};
    ASSERT_TRUE(picture_write(nullptr, aro, p));
    EXPECT_EQ(bytes_read(aro), (Bytes{0, 2, 0, 1, 0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 0x01}));
    Picture back;
    ASSERT_TRUE(picture_read(aro, &back));
    EXPECT_EQ(back.pixels, p.pixels);

    std::string dat = dir.path("a.dat");
    ASSERT_TRUE(picture_write(nullptr, dat, p));
    EXPECT_EQ(bytes_read(dat), (Bytes{0, 2, 0, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    ASSERT_TRUE(picture_read(dat, &back));
    EXPECT_EQ(back.pixels, (std::vector<uint32_t>{0x112233u, 0x445566u}));
}

TEST_F(RawTest, DatHeaderAndAShortRead) {
    std::string path = dir.path("b.dat");
    bytes_write(path, cat(Bytes{0x00, 0xC8, 0x00, 0x64}, Bytes(7, 0x42)));
    MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->width, 200);
    EXPECT_EQ(slot->height, 100);
    EXPECT_EQ(slot->bottom_up, 0);
    // The format itself answers 2 whole pixels; byte 3 of each stays as the caller had it.
    uint32_t line[5] = {0xAA000000u, 0xBB000000u, 7, 7, 7};
    EXPECT_EQ(slot->format->read_line(slot, line, 5), 2);
    EXPECT_EQ(line[0], 0xAA424242u);
    EXPECT_EQ(line[1], 0xBB424242u);
    EXPECT_EQ(line[2], 7u);
    mif_close(slot);
}

TEST_F(RawTest, AroAndDatSizesOutsideTheirRangeAreRefused) {
    for (const char *name : {"s.aro", "s.dat"})
        for (Bytes file : {cat(size_header(0, 5), Bytes(64, 1)), cat(size_header(5, 0), Bytes(64, 1)),
                           cat(size_header(32001, 5), Bytes(64, 1)), cat(size_header(5, 32001), Bytes(64, 1)),
                           Bytes{0, 5, 0}}) {
            std::string path = dir.path(name);
            bytes_write(path, file);
            MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
            EXPECT_EQ(slot, nullptr) << name << " " << file.size();
            mif_close(slot);
        }
    std::string path = dir.path("ok.aro");
    bytes_write(path, cat(size_header(32000, 1), Bytes(64, 1)));
    MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    EXPECT_NE(slot, nullptr);
    mif_close(slot);
}

TEST(PrwEncoder, PacketsOfTheEncoder) {
    const uint32_t c = 0x102030, a = 0x908070, b = 0x405060;
    struct Case {
        const char *what;
        std::vector<uint32_t> line;
        Bytes expected;
    } cases[] = {
        {"80 equal pixels", std::vector<uint32_t>(80, c), {208, 0x10, 0x20, 0x30}},
        {"200 equal pixels", std::vector<uint32_t>(200, c), {255, 0x10, 0x20, 0x30, 201, 0x10, 0x20, 0x30}},
        // Red 4 above the first pixel stays in the run, with the truncated average (76 / 4);
        // 5 above breaks it, and the three that follow make a run of their own.
        {"red differs by 4", {c, c + 0x040000, c + 0x040000, c + 0x040000}, {132, 0x13, 0x20, 0x30}},
        {"red differs by 5",
         {c, c + 0x050000, c + 0x050000, c + 0x050000},
         {1, 0x10, 0x20, 0x30, 131, 0x15, 0x20, 0x30}},
        // A literal stops before a pixel only when two more follow it in the line.
        {"literal to the end of the line",
         {c, c + 0x050000, c + 0x050000},
         {3, 0x10, 0x20, 0x30, 0x15, 0x20, 0x30, 0x15, 0x20, 0x30}},
        {"a b c c c", {a, b, c, c, c}, {2, 0x90, 0x80, 0x70, 0x40, 0x50, 0x60, 131, 0x10, 0x20, 0x30}},
        {"one pixel", {a}, {1, 0x90, 0x80, 0x70}},
        {"two different pixels", {a, b}, {2, 0x90, 0x80, 0x70, 0x40, 0x50, 0x60}},
        // Blue within the tolerance of the first pixel, not of its neighbour: the run is
        // measured from its first pixel.
        {"drift", {c, c + 3, c + 6}, {130, 0x10, 0x20, 0x31, 1, 0x10, 0x20, 0x36}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(encoded(k.line), k.expected) << k.what;

    // 130 different pixels: a literal of 127, then one of 3.
    std::vector<uint32_t> varied;
    for (int i = 0; i < 130; ++i)
        varied.push_back((uint32_t)(i % 2 ? 0x000000 : 0xFFFFFF) ^ (uint32_t)i);
    Bytes out = encoded(varied);
    ASSERT_EQ(out.size(), 1 + 127 * 3 + 1 + 3 * 3u);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[1 + 127 * 3], 3);
}

TEST_F(RawTest, PrwFileRoundTripWithMarkAndLinesCompleteInThemselves) {
    // Neighbours differ by at least 5 in red, so every pixel comes back exactly.
    Picture p;
    p.width = 7;
    p.height = 3;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            p.pixels.push_back((uint32_t)(((x * 40 + y * 13) & 0xFF) << 16 | 0x0055AA));
    p.pixels[8] = p.pixels[9] = p.pixels[10] = 0x123456; // a run inside line 1
    std::string path = dir.path("p.prw");
    ASSERT_TRUE(picture_write(nullptr, path, p));
    Bytes file = bytes_read(path);
    ASSERT_GE(file.size(), 6u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{0xDD, 0xDD, 0, 7, 0, 3}));
    Picture back;
    ASSERT_TRUE(picture_read(path, &back));
    EXPECT_EQ(back.pixels, p.pixels);
    // Created by name under another extension: the name must also take the extension.
    EXPECT_EQ(mif_create("prw", dir.path("p.dat").c_str(), -1, 2, 2, 0, nullptr), nullptr);
}

TEST_F(RawTest, PrwReading) {
    struct Case {
        const char *what;
        Bytes file;
        int width, height;
        std::vector<uint32_t> first; // the first pixels of the picture, top line first
    } cases[] = {
        {"without mark: 80 x 80, the two length bytes skipped",
         {0x12, 0x34, 130, 1, 2, 3, 1, 9, 8, 7},
         80,
         80,
         {0x010203, 0x010203, 0x090807, 0}},
        {"packets run on from one line to the next",
         {0xDD, 0xDD, 0, 2, 0, 2, 131, 5, 6, 7, 1, 1, 1, 1},
         2,
         2,
         {0x050607, 0x050607, 0x050607, 0x010101}},
        {"zero-length packets are skipped",
         {0xDD, 0xDD, 0, 2, 0, 1, 0, 128, 0, 1, 4, 5, 6, 129, 1, 2, 3},
         2,
         1,
         {0x040506, 0x010203}},
        {"cut inside a literal: black after the end",
         {0xDD, 0xDD, 0, 3, 0, 2, 3, 1, 2, 3, 4, 5},
         3,
         2,
         {0x010203, 0, 0, 0, 0, 0}},
        {"cut inside a run's colour", {0xDD, 0xDD, 0, 2, 0, 1, 0x85, 1}, 2, 1, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path("r.prw");
        bytes_write(path, c.file);
        MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->width, c.width);
        EXPECT_EQ(slot->height, c.height);
        EXPECT_EQ(slot->bottom_up, 0);
        std::vector<uint32_t> all;
        std::vector<uint32_t> line((std::size_t)c.width, 0xDEADBEEFu);
        for (int y = 0; y < c.height; ++y) {
            // Every line is complete, also past the end of the data.
            EXPECT_EQ(slot->format->read_line(slot, line.data(), c.width), c.width);
            all.insert(all.end(), line.begin(), line.end());
        }
        EXPECT_EQ(slot->flags & mif_short_read, 0);
        ASSERT_GE(all.size(), c.first.size());
        EXPECT_EQ(std::vector<uint32_t>(all.begin(), all.begin() + (std::ptrdiff_t)c.first.size()), c.first);
        for (std::size_t i = c.first.size(); i < all.size() && c.width < 80; ++i)
            EXPECT_EQ(all[i], 0u);
        mif_close(slot);
    }
}

TEST_F(RawTest, PrwMarksWithBadSizesAreRefused) {
    for (Bytes file : {Bytes{0xDD, 0xDD, 0, 0, 0, 5, 1, 1, 1, 1}, Bytes{0xDD, 0xDD, 0, 5, 0, 0, 1},
                       Bytes{0xDD, 0xDD, 0x7D, 0x01, 0, 1, 1}, Bytes{0xDD, 0xDD, 0, 1}, Bytes{0xDD}}) {
        std::string path = dir.path("bad.prw");
        bytes_write(path, file);
        EXPECT_EQ(mif_open_read(nullptr, path.c_str(), -1, 0, nullptr), nullptr) << file.size();
    }
}
