// The GIF reader over GIF files made here by code: versions, colour maps, interlacing, the LZW
// corner cases, and the decoder's error texts (libjpeg's messages for its codes).
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "imagefiles/fmt_gif.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// Packs codes least significant bit first into data sub-blocks of at most 255 bytes.
struct CodeWriter {
    Bytes bytes;
    uint32_t accum = 0;
    int bits = 0;
    void put(int code, int size) {
        accum |= (uint32_t)code << bits;
        bits += size;
        while (bits >= 8) {
            bytes.push_back((uint8_t)accum);
            accum >>= 8;
            bits -= 8;
        }
    }
    Bytes blocks() {
        if (bits > 0)
            bytes.push_back((uint8_t)accum);
        Bytes out;
        for (std::size_t at = 0; at < bytes.size(); at += 255) {
            std::size_t n = std::min<std::size_t>(255, bytes.size() - at);
            out.push_back((uint8_t)n);
            out.insert(out.end(), bytes.begin() + (std::ptrdiff_t)at,
                       bytes.begin() + (std::ptrdiff_t)(at + n));
        }
        out.push_back(0);
        return out;
    }
};

// Every index as a literal, with a clear code often enough that the code size never grows.
Bytes lzw_literals(const std::vector<int> &indexes, int min_size) {
    int clear = 1 << min_size, size = min_size + 1;
    CodeWriter w;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i % (std::size_t)(clear - 2) == 0)
            w.put(clear, size);
        w.put(indexes[i], size);
    }
    w.put(clear + 1, size);
    return w.blocks();
}

struct GifSpec {
    const char *version = "89a";
    int width = 4, height = 2;
    int global_entries = 4; // 0: no global map
    int local_entries = 0;
    bool interlaced = false;
    int min_size = 2;
    Bytes before_image; // extensions and stray bytes
    Bytes data;         // empty: literals of indexes
    std::vector<int> indexes;
};

uint32_t map_colour(int i) { return (uint32_t)(i * 40 % 256) << 16 | (uint32_t)(255 - i) << 8 | (uint32_t)i; }

void map_put(Bytes &b, int entries) {
    for (int i = 0; i < entries; ++i) {
        uint32_t c = map_colour(i);
        b.push_back((uint8_t)(c >> 16));
        b.push_back((uint8_t)(c >> 8));
        b.push_back((uint8_t)c);
    }
}

int map_bits(int entries) {
    int n = 0;
    while ((2 << n) < entries)
        ++n;
    return n;
}

Bytes gif_file(const GifSpec &s) {
    Bytes b;
    for (char c : {'G', 'I', 'F', s.version[0], s.version[1], s.version[2]})
        b.push_back((uint8_t)c);
    put16(b, (unsigned)s.width);
    put16(b, (unsigned)s.height);
    b.push_back(s.global_entries ? (uint8_t)(0x80 | map_bits(s.global_entries)) : 0);
    b.push_back(0);
    b.push_back(0);
    map_put(b, s.global_entries ? 2 << map_bits(s.global_entries) : 0);
    b.insert(b.end(), s.before_image.begin(), s.before_image.end());
    b.push_back(',');
    put16(b, 0);
    put16(b, 0);
    put16(b, (unsigned)s.width);
    put16(b, (unsigned)s.height);
    uint8_t flags = s.interlaced ? 0x40 : 0;
    if (s.local_entries)
        flags |= (uint8_t)(0x80 | map_bits(s.local_entries));
    b.push_back(flags);
    map_put(b, s.local_entries ? 2 << map_bits(s.local_entries) : 0);
    b.push_back((uint8_t)s.min_size);
    Bytes data = s.data.empty() ? lzw_literals(s.indexes, s.min_size) : s.data;
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(';');
    return b;
}

std::vector<int> ramp(int n, int modulo) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i % modulo);
    return v;
}

class GifTest : public ::testing::Test {
  protected:
    void SetUp() override { library_setup(); }

    // Opens the bytes as x.gif; the picture read whole, or false.
    bool read(const Bytes &file, Picture *picture, const char *name = "x.gif") {
        std::string path = dir.path(name);
        bytes_write(path, file);
        return picture_read(path, picture);
    }
    TempDir dir;
};

} // namespace

TEST_F(GifTest, VersionsMapsAndIndexes) {
    GifSpec base;
    base.indexes = {0, 1, 2, 3, 3, 2, 1, 0};
    std::vector<uint32_t> expected;
    for (int i : base.indexes)
        expected.push_back(map_colour(i));
    for (const char *version : {"87a", "89a", "88a"}) {
        GifSpec s = base;
        s.version = version;
        Picture p;
        ASSERT_TRUE(read(gif_file(s), &p)) << version;
        EXPECT_EQ(p.width, 4);
        EXPECT_EQ(p.height, 2);
        EXPECT_EQ(p.pixels, expected) << version;
    }
    // A local map replaces the global one; without any map every pixel is black.
    GifSpec local = base;
    local.global_entries = 0;
    local.local_entries = 4;
    Picture p;
    ASSERT_TRUE(read(gif_file(local), &p));
    EXPECT_EQ(p.pixels, expected);
    GifSpec none = base;
    none.global_entries = 0;
    ASSERT_TRUE(read(gif_file(none), &p));
    EXPECT_EQ(p.pixels, std::vector<uint32_t>(8, 0u));
    // Indexes beyond the map's entries, and with minimum code size 11 beyond 255, read black.
    GifSpec wide = base;
    wide.min_size = 11;
    wide.global_entries = 256;
    wide.indexes = {5, 300, 2047, 255, 0, 256, 1000, 1};
    ASSERT_TRUE(read(gif_file(wide), &p));
    EXPECT_EQ(p.pixels, (std::vector<uint32_t>{map_colour(5), 0, 0, map_colour(255), map_colour(0), 0, 0,
                                               map_colour(1)}));
    // Extensions and a stray byte before the image are passed over.
    GifSpec extended = base;
    extended.before_image = {'!', 0xF9, 4, 1, 2, 3, 4, 0, 'x', '!', 0xFE, 2, 'h', 'i', 0};
    ASSERT_TRUE(read(gif_file(extended), &p));
    EXPECT_EQ(p.pixels, expected);
    EXPECT_TRUE(reported.empty());
}

TEST_F(GifTest, InterlacedRowsComeInDisplayOrder) {
    GifSpec s;
    s.width = 3;
    s.height = 10;
    s.global_entries = 16;
    s.min_size = 4;
    s.interlaced = true;
    // Stored in pass order: rows 0 8, then 4, then 2 6, then 1 3 5 7 9; each row's index is its
    // display row.
    for (int row : {0, 8, 4, 2, 6, 1, 3, 5, 7, 9})
        for (int x = 0; x < 3; ++x)
            s.indexes.push_back(row);
    std::string path = dir.path("i.gif");
    bytes_write(path, gif_file(s));
    MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->file_bits, 8);
    EXPECT_EQ(slot->bottom_up, 0);
    uint32_t line[3];
    for (int r = 0; r < 10; ++r) {
        ASSERT_EQ(mif_read_line(slot, line, 3), 3);
        EXPECT_EQ(line[0], map_colour(r)) << r;
    }
    // Past the last row nothing more comes.
    EXPECT_EQ(slot->format->read_line(slot, line, 3), 0);
    mif_close(slot);
}

TEST_F(GifTest, LzwCornerCases) {
    // A code beyond the next free code stands for 0; the one equal to it repeats the previous
    // string with its own first character.
    GifSpec s;
    s.width = 5;
    s.height = 1;
    s.global_entries = 16;
    s.min_size = 4;
    CodeWriter w;
    for (int code : {16, 1, 30, 2, 20, 17})
        w.put(code, 5);
    s.data = w.blocks();
    Picture p;
    ASSERT_TRUE(read(gif_file(s), &p));
    // 1; 30 -> 0 (entry 18 = 1 0); 2 (entry 19 = 0 2); 20 = entry 20 itself: 2 then 2.
    EXPECT_EQ(p.pixels, (std::vector<uint32_t>{map_colour(1), map_colour(0), map_colour(2), map_colour(2),
                                               map_colour(2)}));
    // The end code before the picture is complete: 0 from then on, and no error.
    CodeWriter early;
    for (int code : {16, 3, 17})
        early.put(code, 5);
    s.data = early.blocks();
    ASSERT_TRUE(read(gif_file(s), &p));
    EXPECT_EQ(p.pixels, (std::vector<uint32_t>{map_colour(3), map_colour(0), map_colour(0), map_colour(0),
                                               map_colour(0)}));
    // A picture whose data run over many sub-blocks.
    GifSpec big;
    big.width = 200;
    big.height = 50;
    big.global_entries = 256;
    big.min_size = 8;
    big.indexes = ramp(200 * 50, 7);
    ASSERT_TRUE(read(gif_file(big), &p));
    for (int i = 0; i < 200 * 50; ++i)
        ASSERT_EQ(p.pixels[(std::size_t)i], map_colour(i % 7)) << i;
    EXPECT_TRUE(reported.empty());
}

TEST_F(GifTest, ErrorTextsAndSilentProbes) {
    GifSpec base;
    base.indexes = ramp(8, 4);
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    GifSpec no_image = base;
    Bytes trailer_first = gif_file(no_image);
    {
        Bytes head(trailer_first.begin(), trailer_first.begin() + 13 + 12); // header, screen, map
        Bytes ext = {'!', 0xF9, 4, 0, 0, 0, 0, 0, ';'};
        head.insert(head.end(), ext.begin(), ext.end());
        trailer_first = head;
    }
    GifSpec size1 = base, size12 = base;
    size1.min_size = 1;
    size12.min_size = 12;
    size1.data = size12.data = {1, 0, 0};
    Bytes whole = gif_file(base);
    Bytes in_map(whole.begin(), whole.begin() + 13 + 5); // the map flag set, the file ends in it
    GifSpec wide = base;
    wide.width = 32001;
    struct Case {
        const char *what;
        Bytes file;
        const char *text; // null: refused without a report
    } cases[] = {
        {"PNG named x.gif", png, "Bogus message code 1005"},
        {"trailer before any image", trailer_first, "Bogus message code 1004"},
        {"minimum code size 1", gif_file(size1), "Bogus message code 1002"},
        {"minimum code size 12", gif_file(size12), "Bogus message code 1002"},
        {"file ends inside the colour map", in_map, "Premature end of input file"},
        {"width 32001", gif_file(wide), nullptr},
        {"five bytes", Bytes{'G', 'I', 'F', '8', '9'}, "Bogus message code 1005"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        std::string named = dir.path("e.gif"), bare = dir.path("e");
        bytes_write(named, c.file);
        bytes_write(bare, c.file);
        EXPECT_EQ(mif_open_read(nullptr, named.c_str(), -1, 0, nullptr), nullptr);
        if (c.text) {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0].text, c.text);
            EXPECT_EQ(reported[0].fatal, 0);
        } else {
            EXPECT_TRUE(reported.empty());
        }
        // Without an extension the content probe tries the record silently and goes on.
        reported.clear();
        MifImage *slot = mif_open_read(nullptr, bare.c_str(), -1, 0, nullptr);
        EXPECT_TRUE(reported.empty());
        EXPECT_TRUE(!slot || std::string(slot->format->name) != "gif");
        if (slot)
            mif_close(slot);
        EXPECT_EQ(gif_format.report_errors, 1);
    }
    // Cut inside a sub-block of the image data: the open works, the read reports and fails.
    GifSpec long_one = base;
    long_one.width = 100;
    long_one.height = 10;
    long_one.indexes = ramp(1000, 4);
    Bytes full = gif_file(long_one);
    std::string cut = dir.path("cut.gif");
    bytes_write(cut, Bytes(full.begin(), full.begin() + (std::ptrdiff_t)full.size() / 2));
    reported.clear();
    MifImage *slot = mif_open_read(nullptr, cut.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    std::vector<uint32_t> line(100);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(mif_read_line(slot, line.data(), 100), 100);
    EXPECT_TRUE(slot->flags & mif_short_read);
    mif_close(slot);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].text, "Premature end of input file");
}

TEST_F(GifTest, GifCannotBeCreated) {
    EXPECT_EQ(mif_create("gif", dir.path("x.gif").c_str(), -1, 4, 4, 0, nullptr), nullptr);
    EXPECT_EQ(mif_create(nullptr, dir.path("y.gif").c_str(), -1, 4, 4, 0, nullptr), nullptr);
}
