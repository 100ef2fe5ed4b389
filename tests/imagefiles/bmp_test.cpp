// The BMP codec: the bytes its writer produces, and what its reader makes of hand-made files and
// of an 8-bit file with the 124-byte information header (tests/data/imagefiles/im_pal8_v5.bmp,
// written by ImageMagick from a 7 x 3 picture).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "image_test_util.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// Fixture for the BMP tests: each test gets a library that is set up and a temporary directory of
// its own, and hand-made bytes reach the reader as a real file through open_bytes.
class BmpTest : public ::testing::Test {
  protected:
    void SetUp() override { library_setup(); }

    // Writes the bytes under one fixed name, so each call replaces the file of the call before. A
    // null result is the refusal several tests look for; a slot that does open must be closed by
    // the caller.
    MifImage *open_bytes(const Bytes &bytes) {
        std::string path = dir.path("x.bmp");
        bytes_write(path, bytes);
        return mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    }

    TempDir dir;
};

// Appends one colour table entry in file order, blue, green, red and a zero byte: 0x123456 becomes
// 56 34 12 00.
void quad(Bytes &b, uint32_t rgb) {
    b.push_back((uint8_t)rgb);
    b.push_back((uint8_t)(rgb >> 8));
    b.push_back((uint8_t)(rgb >> 16));
    b.push_back(0);
}

// An 8-bit file: a table of `entries` grey levels (entry i = i * 0x010101) at 54, then one row
// of the given indexes.
Bytes eight_bit(int entries, uint32_t colours_used, const Bytes &row) {
    // The pixel offset follows the real table (256 entries give 54 + 1024 = 1078), while
    // colours_used goes into the header as given, so a test can claim more colours than the table
    // holds.
    Bytes b = bmp_header((int32_t)row.size(), 1, 8, 54 + 4 * (uint32_t)entries, colours_used);
    for (int i = 0; i < entries; ++i)
        quad(b, (uint32_t)i * 0x010101u);
    b.insert(b.end(), row.begin(), row.end());
    // Rows are padded to a multiple of 4 counted from the end of the table: two indexes get two
    // zero bytes.
    while ((b.size() - 54 - 4 * (std::size_t)entries) % 4)
        b.push_back(0);
    return b;
}

} // namespace

TEST_F(BmpTest, WrittenFileLayout) {
    struct Case {
        int width, height;
        // Three bytes a pixel rounded up to a multiple of 4: width 3 gives 9, so 12; width 5 gives
        // 15, so 16.
        std::size_t row_bytes;
    } cases[] = {{3, 2, 12}, {4, 3, 12}, {1, 1, 4}, {5, 2, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        std::string path = dir.path("w.bmp");
        // Removes the previous case's file, so that what is measured below comes from this write.
        // On the first pass there is nothing to remove and the failure is ignored.
        unlink(path.c_str());
        Picture p = picture_test(c.width, c.height, true);
        ASSERT_TRUE(picture_write("bmp", path, p));
        Bytes file = bytes_read(path);
        ASSERT_EQ(file.size(), 54 + c.row_bytes * c.height);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        // The fields by offset: 2 file size, 10 start of the pixels, 14 size of the information
        // header, 18 width, 22 height, 26 planes, 28 bits a pixel, 30 compression, 34 size of the
        // pixel data. A positive height means bottom-up rows.
        EXPECT_EQ(get32(file, 2), file.size());
        EXPECT_EQ(get32(file, 10), 54u);
        EXPECT_EQ(get32(file, 14), 40u);
        EXPECT_EQ(get32(file, 18), (uint32_t)c.width);
        EXPECT_EQ(get32(file, 22), (uint32_t)c.height);
        EXPECT_EQ(file[26], 1);
        EXPECT_EQ(file[28], 24);
        EXPECT_EQ(get32(file, 30), 0u);
        EXPECT_EQ(get32(file, 34), c.row_bytes * c.height);
        // The first row is the bottom one; padding bytes are zero.
        uint32_t bottom_left = p.at(0, c.height - 1);
        // Blue is stored first and red third; green at 55 is covered by the full read-back below.
        EXPECT_EQ(file[54], (uint8_t)bottom_left);
        EXPECT_EQ(file[56], (uint8_t)(bottom_left >> 16));
        for (std::size_t k = 3 * (std::size_t)c.width; k < c.row_bytes; ++k)
            EXPECT_EQ(file[54 + k], 0);
        // The file has no place for the top byte of a pixel, so the reader has to return it as
        // zero and the source is masked to 24 bits before comparing.
        Picture back;
        ASSERT_TRUE(picture_read(path, &back));
        for (std::size_t i = 0; i < p.pixels.size(); ++i)
            ASSERT_EQ(back.pixels[i], p.pixels[i] & 0xFFFFFF);
    }
}

// A 4-pixel-wide row needs no padding: the second row starts right after the first's 12 bytes.
TEST_F(BmpTest, SignatureIsNotCheckedAndFourWideRowsHaveNoPadding) {
    Bytes file = bmp_header(4, 2, 24, 54);
    file[0] = 'X';
    file[1] = 'Y';
    // Pixel i has blue i and no green or red, so its colour is simply i and its place in the file
    // can be read off the result.
    for (int i = 0; i < 8; ++i) {
        file.push_back((uint8_t)i);
        file.push_back(0);
        file.push_back(0);
    }
    MifImage *slot = open_bytes(file);
    ASSERT_NE(slot, nullptr);
    // Lines are delivered in file order, bottom row first; this field is how the caller learns
    // that. The values 0 to 3 therefore belong to the lower row.
    EXPECT_EQ(slot->bottom_up, 1);
    uint32_t rows[8];
    EXPECT_EQ(mif_read_line(slot, rows, 4), 4);
    EXPECT_EQ(mif_read_line(slot, rows + 4, 4), 4);
    EXPECT_FALSE(slot->flags & mif_short_read);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rows[i], (uint32_t)i);
    mif_close(slot);
}

TEST_F(BmpTest, FourBitFiles) {
    // No table: the default palette; 7 pixels a row, the row's fourth byte gives its high nibble.
    Bytes file = bmp_header(7, 2, 4, 54);
    // High nibble first: the first row holds indexes 9 to 15 and a spare 5, the second 0 to 6 and
    // a spare 7. Neither spare nibble may show up as a pixel.
    Bytes rows = {0x9A, 0xBC, 0xDE, 0xF5, 0x01, 0x23, 0x45, 0x67};
    file.insert(file.end(), rows.begin(), rows.end());
    const uint32_t expected[14] = {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
                                   0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080};
    // Different ways to cut the same 14 pixels: a row a call, both rows in one call, and steps of
    // 1 and 3 that stop inside a byte. With 3, the third call takes pixels 6 to 8 and crosses the
    // row end, so the position must survive between calls.
    for (int step : {7, 14, 1, 3}) {
        SCOPED_TRACE(step);
        MifImage *slot = open_bytes(file);
        ASSERT_NE(slot, nullptr);
        slot->deliver_indexes = 1; // cleared: 4-bit files always deliver colours
        uint32_t got[14] = {};
        for (int at = 0; at < 14; at += step)
            mif_read_line(slot, got + at, std::min(step, 14 - at));
        EXPECT_FALSE(slot->flags & mif_short_read);
        EXPECT_EQ(slot->deliver_indexes, 0);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(got[i], expected[i]) << i;
        mif_close(slot);
    }
    // With a table of 2 entries.
    Bytes tabled = bmp_header(2, 1, 4, 62, 2);
    quad(tabled, 0x123456);
    quad(tabled, 0xABCDEF);
    tabled.insert(tabled.end(), {0x10, 0, 0, 0});
    MifImage *slot = open_bytes(tabled);
    ASSERT_NE(slot, nullptr);
    uint32_t got[2];
    mif_read_line(slot, got, 2);
    EXPECT_EQ(got[0], 0xABCDEFu);
    EXPECT_EQ(got[1], 0x123456u);
    mif_close(slot);
}

TEST_F(BmpTest, EightBitTables) {
    // The cases set the claimed number of colours against the room between 54 and the pixel
    // offset. A claim beyond the room must still open with the entries present, no room at all is
    // refused, and index 255 with only 16 entries reads as black.
    struct Case {
        const char *what;
        Bytes file;
        bool opens;
        uint32_t pixel1; // colour of the second pixel (index 255 or 2)
    } cases[] = {
        {"offset 1078, colours used 0", eight_bit(256, 0, {1, 255}), true, 0xFFFFFF},
        {"offset 54, colours used 0", eight_bit(0, 0, {1, 2}), false, 0},
        {"colours used 3", eight_bit(3, 3, {1, 2}), true, 0x020202},
        {"colours used beyond the room", eight_bit(3, 200, {1, 2}), true, 0x020202},
        {"colours used 0xFFFFFFFF", eight_bit(256, 0xFFFFFFFF, {1, 255}), true, 0xFFFFFF},
        {"colours used 2^31", eight_bit(16, 0x80000000u, {1, 255}), true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MifImage *slot = open_bytes(c.file);
        ASSERT_EQ(slot != nullptr, c.opens);
        if (!slot)
            continue;
        uint32_t got[2];
        EXPECT_EQ(mif_read_line(slot, got, 2), 2);
        EXPECT_FALSE(slot->flags & mif_short_read);
        EXPECT_EQ(got[0], 0x010101u);
        EXPECT_EQ(got[1], c.pixel1);
        mif_close(slot);
        // The first slot has already consumed the only row, so the file is opened again to read
        // raw indexes. Unlike in 4-bit files, the request for indexes stays set.
        slot = open_bytes(c.file);
        slot->deliver_indexes = 1;
        mif_read_line(slot, got, 2);
        EXPECT_EQ(got[0], 1u);
        EXPECT_EQ(slot->deliver_indexes, 1);
        mif_close(slot);
    }
}

// The table of a 124-byte information header starts at 14 + 124 = 138, not at 54.
TEST_F(BmpTest, TableAfterALargerInformationHeader) {
    Picture p;
    ASSERT_TRUE(picture_read(TESSARINE_TEST_DATA "/imagefiles/im_pal8_v5.bmp", &p));
    ASSERT_EQ(p.width, 7);
    ASSERT_EQ(p.height, 3);
    // Each channel follows from the pixel number, top row first: pixel 3 is 111, 17, 176, or
    // 0x6F11B0. A table taken from 54 would start 84 bytes, or 21 entries, too early.
    for (int i = 0; i < 21; ++i) {
        uint32_t r = (uint32_t)(i * 37 % 256), g = (uint32_t)(i * 91 % 256),
                 b = (uint32_t)((i * 53 + 17) % 256);
        EXPECT_EQ(p.pixels[i], r << 16 | g << 8 | b) << i;
    }
}

TEST_F(BmpTest, HeadersRefused) {
    struct Case {
        const char *what;
        Bytes header;
    } cases[] = {
        {"information header of 12 bytes", bmp_header(2, 2, 24, 54, 0, 0, 12)},
        {"16 bits", bmp_header(2, 2, 16, 54)},
        {"compression 1", bmp_header(2, 2, 8, 1078, 0, 1)},
        {"planes 2",
         [] {
             Bytes h = bmp_header(2, 2, 24, 54);
             h[26] = 2;
             return h;
         }()},
        {"top-down", bmp_header(2, -2, 24, 54)},
        {"width 0", bmp_header(0, 2, 24, 54)},
    };
    for (const Case &c : cases) {
        Bytes file = c.header;
        // Pads every header with plenty of data, past even the 1078 offset, so that a refusal
        // comes from the header field and not from a short file.
        file.resize(2000, 0x11);
        EXPECT_EQ(open_bytes(file), nullptr) << c.what;
    }
    Bytes cut = bmp_header(2, 2, 24, 54);
    // One byte less than the 14 + 40 = 54 bytes of the two headers.
    cut.resize(53);
    EXPECT_EQ(open_bytes(cut), nullptr);
}

// The last buffer goes to the file at close; a failure there is reported.
TEST_F(BmpTest, FailingFinalWriteIsReported) {
    // Every write to this Linux device fails with "no space left", while opening it succeeds.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_NE(full, -1);
    MifImage *slot = mif_create("bmp", "x.bmp", full, 3, 2, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    uint32_t line[3] = {1, 2, 3};
    // The whole picture is 54 + 2 * 12 = 78 bytes and stays in the buffer, so both line calls
    // still report success and only the close can return 0.
    EXPECT_EQ(mif_write_line(slot, line, 3), 3);
    EXPECT_EQ(mif_write_line(slot, line, 3), 3);
    EXPECT_EQ(mif_close(slot), 0);
    // A larger picture fails while writing.
    full = open("/dev/full", O_WRONLY);
    slot = mif_create("bmp", "x.bmp", full, 1000, 2, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    std::vector<uint32_t> wide(1000);
    // A row of 3000 bytes forces a write during the line call, which then returns 0 pixels; the
    // close must go on reporting the failure.
    EXPECT_EQ(mif_write_line(slot, wide.data(), 1000), 0);
    EXPECT_EQ(mif_close(slot), 0);
}
