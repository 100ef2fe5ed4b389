// The Targa codec: the bytes its writers produce, and what its readers make of hand-made files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "image_test_util.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// Tests the Targa codec in both directions through the mif_ calls. For the writers, line_written()
// creates a one-line file, closes it and returns the bytes behind the header; for the readers,
// open_bytes() stores hand-made bytes and opens them. Output is buffered, so a file's bytes are
// examined only after mif_close. Each slot that a test obtains has to be closed by that test, and
// the files live in the fixture's temporary directory.
class TargaTest : public ::testing::Test {
  protected:
    void SetUp() override { library_setup(); }

    // The bytes after the 18-byte header (and the palette of the 8-bit writers) of one line.
    Bytes line_written(const char *format, const std::vector<uint32_t> &line) {
        std::string path = dir.path("line.tga");
        // The path is reused by each call within a test, so the file of the previous call is
        // removed first.
        unlink(path.c_str());
        MifImage *slot = mif_create(format, path.c_str(), -1, (int)line.size(), 1, 0, nullptr);
        EXPECT_NE(slot, nullptr);
        // The ASSERT macros work only in functions returning void, so a failed create is recorded
        // above and left by hand here.
        if (!slot)
            return {};
        EXPECT_EQ(mif_write_line(slot, line.data(), (int)line.size()), (int)line.size());
        EXPECT_EQ(mif_close(slot), 1);
        Bytes file = bytes_read(path);
        // Byte 1 of the header is 1 when a colour map follows. The 8-bit writers store 256 entries
        // of 3 bytes, which is 768.
        std::size_t skip = 18 + (file[1] == 1 ? 768 : 0);
        return Bytes(file.begin() + (std::ptrdiff_t)skip, file.end());
    }

    // Opens hand-made bytes under the given name.
    MifImage *open_bytes(const Bytes &bytes, const char *name = "x.tga") {
        std::string path = dir.path(name);
        bytes_write(path, bytes);
        return mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    }

    TempDir dir;
};

// Appends the three colour bytes low byte first and drops the top byte: 0x010203 becomes 3, 2, 1.
void bgr(Bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)(v >> 16));
}

} // namespace

TEST_F(TargaTest, RunLengthPackets) {
    const uint32_t A = 0x010203, B = 0x040506, C = 0x070809, V = 0x0A0B0C;
    std::vector<uint32_t> different(129);
    for (int i = 0; i < 129; ++i)
        different[i] = (uint32_t)i * 0x010101;
    // A packet holds at most 128 pixels and its header stores the count less one. So 129 different
    // pixels need a literal of 128, header 127, and a literal of one, header 0.
    Bytes expect_different = {127};
    for (int i = 0; i < 128; ++i)
        bgr(expect_different, different[i]);
    expect_different.push_back(0);
    bgr(expect_different, different[128]);

    // A run's header is 128 plus the count less one. 300 equal pixels split into 128 + 128 + 44,
    // giving 255, 255 and 171. In A B B C two equal pixels are already enough to end the literal
    // and start a run, header 129.
    struct Case {
        const char *what;
        std::vector<uint32_t> line;
        Bytes expected;
    } cases[] = {
        {"300 equal",
         std::vector<uint32_t>(300, V),
         {255, 0x0C, 0x0B, 0x0A, 255, 0x0C, 0x0B, 0x0A, 171, 0x0C, 0x0B, 0x0A}},
        {"A B B C", {A, B, B, C}, {0, 3, 2, 1, 129, 6, 5, 4, 0, 9, 8, 7}},
        {"129 different", different, expect_different},
        {"alpha dropped", {0xFF000000 | A, A}, {129, 3, 2, 1}},
        {"one pixel", {A}, {0, 3, 2, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(line_written("tga", c.line), c.expected) << c.what;
}

// Packets end with every write_line call; a run that ended a line is not carried into the next.
TEST_F(TargaTest, PacketsEndWithEachLine) {
    std::string path = dir.path("two.tga");
    MifImage *slot = mif_create("tga", path.c_str(), -1, 3, 2, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    // Both lines have the same colour, so an encoder that carried runs over would write one packet
    // of 6, header 133. Two packets of 3, header 130, are expected.
    uint32_t line[3] = {5, 5, 5};
    mif_write_line(slot, line, 3);
    mif_write_line(slot, line, 3);
    mif_close(slot);
    Bytes file = bytes_read(path);
    EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{130, 5, 0, 0, 130, 5, 0, 0}));
}

TEST_F(TargaTest, SixteenBitWords) {
    // Each channel keeps its upper 5 bits: red 0xFF becomes 31, and 31 << 10 is 0x7C00, stored low
    // byte first. In the run below, red 0xFF, 0xF8 and 0xFC all become 31 and the 0x01 channels
    // become 0.
    EXPECT_EQ(line_written("utga16", {0x00FF0000}), (Bytes{0x00, 0x7C}));
    // Pixels that give the same word form one run.
    EXPECT_EQ(line_written("tga16", {0x00FF0000, 0x00F80000, 0x00FC0101}), (Bytes{130, 0x00, 0x7C}));
    Bytes file = tga_header(2, 16, 1, 1);
    put16(file, 0x7C00);
    MifImage *slot = open_bytes(file);
    ASSERT_NE(slot, nullptr);
    uint32_t p = 1;
    mif_read_line(slot, &p, 1);
    // Red 31 comes back as 31 << 3 = 0xF8. The three lost bits stay zero and are not stretched to
    // 0xFF.
    EXPECT_EQ(p, 0x00F80000u);
    mif_close(slot);
}

TEST_F(TargaTest, EightBitDitherHitsTheEndsOfThePalette) {
    // Dithering shifts values by position, but pure white and black must still land on entries 255
    // and 0 at each of the 16 positions, without overflow or wrap.
    for (uint32_t colour : {0x00FFFFFFu, 0u}) {
        Bytes data = line_written("utga8", std::vector<uint32_t>(16, colour));
        ASSERT_EQ(data.size(), 16u);
        for (uint8_t index : data)
            EXPECT_EQ(index, colour ? 255 : 0);
    }
    // Over a picture of several lines, every dither position of white and black gives the ends.
    std::string path = dir.path("w.u8");
    Picture white;
    white.width = 7;
    white.height = 5;
    white.pixels.assign(35, 0x00FFFFFF);
    ASSERT_TRUE(picture_write(nullptr, path, white));
    Bytes file = bytes_read(path);
    ASSERT_EQ(file.size(), 18u + 768 + 35);
    for (std::size_t i = 18 + 768; i < file.size(); ++i)
        EXPECT_EQ(file[i], 255);
    // The fixed palette: entry r * 32 + g * 4 + b.
    EXPECT_EQ(file[18 + 3 * 255], 255);           // blue of white
    // The index 0b00100101 is 1 * 32 + 1 * 4 + 1 = 37. Eight levels of red and green give 255 / 7
    // = 36 for level 1, and four levels of blue give 255 / 3 = 85. Entries are stored blue first,
    // so red is at offset 2.
    EXPECT_EQ(file[18 + 3 * 0b00100101 + 2], 36); // red of r=1
    EXPECT_EQ(file[18 + 3 * 0b00100101 + 1], 36); // green of g=1
    EXPECT_EQ(file[18 + 3 * 0b00100101], 85);     // blue of b=1
}

TEST_F(TargaTest, UncompressedSizeIsExact) {
    Picture p = picture_test(13, 7, true);
    struct Case {
        // The sizes leave no room for line padding or a footer: 13 x 7 at 24 bits is 273 bytes
        // plus the 18-byte header.
        const char *name;
        std::size_t size;
    } cases[] = {{"x.u24", 18 + 13 * 7 * 3},
                 {"x.u32", 18 + 13 * 7 * 4},
                 {"x.u16", 18 + 13 * 7 * 2},
                 {"x.u8", 18 + 768 + 13 * 7},
                 {"x.tgu", 18 + 13 * 7 * 4}};
    for (const Case &c : cases) {
        std::string path = dir.path(c.name);
        ASSERT_TRUE(picture_write(nullptr, path, p));
        EXPECT_EQ(bytes_read(path).size(), c.size) << c.name;
    }
}

// Every record reads back what it wrote, under its own extension and under ".tga".
TEST_F(TargaTest, EveryRecordReadsBackItsOwnFile) {
    // The tolerances follow from the bits lost. 16-bit files drop the low 3 bits, so a channel can
    // be off by up to 7. In 8-bit files blue has only four levels, 85 apart, and dithering may
    // choose either neighbour.
    struct Case {
        const char *format, *ext;
        int tolerance; // per channel
        bool alpha;
    } cases[] = {
        {"tga", "tga", 0, false},   {"tgu", "tgu", 0, true},     {"tga8", "t8", 85, false},
        {"tga16", "t16", 7, false}, {"tga24", "t24", 0, false},  {"tga32", "t32", 0, true},
        {"utga8", "u8", 85, false}, {"utga16", "u16", 7, false}, {"utga24", "u24", 0, false},
        {"utga32", "u32", 0, true},
    };
    Picture p = picture_test(37, 11, true);
    for (const Case &c : cases) {
        // Reading under ".tga" as well shows that depth and packing are taken from the header,
        // since that extension says nothing about them.
        for (const char *ext : {c.ext, "tga"}) {
            SCOPED_TRACE(std::string(c.format) + " ." + ext);
            std::string path = dir.path(std::string("rt.") + ext);
            unlink(path.c_str());
            ASSERT_TRUE(picture_write(c.format, path, p));
            Picture back;
            ASSERT_TRUE(picture_read(path, &back));
            ASSERT_EQ(back.width, p.width);
            ASSERT_EQ(back.height, p.height);
            // The worst difference is collected over the whole picture, so a bad file gives one
            // failure and not one for each pixel.
            int worst = 0;
            bool alpha_ok = true;
            for (std::size_t i = 0; i < p.pixels.size(); ++i) {
                for (int s : {0, 8, 16}) {
                    int d = std::abs((int)(p.pixels[i] >> s & 0xFF) - (int)(back.pixels[i] >> s & 0xFF));
                    worst = std::max(worst, d);
                }
                // Formats without alpha must read back a zero top byte, whatever alpha the source
                // picture had.
                uint32_t want_alpha = c.alpha ? p.pixels[i] >> 24 : 0;
                alpha_ok = alpha_ok && back.pixels[i] >> 24 == want_alpha;
            }
            EXPECT_LE(worst, c.tolerance);
            EXPECT_TRUE(alpha_ok);
        }
    }
}

TEST_F(TargaTest, DescriptorBitFiveReadsTopLineFirst) {
    for (int descriptor : {0x00, 0x20}) {
        Bytes file = tga_header(2, 24, 1, 2, descriptor);
        bgr(file, 0xFF0000);
        bgr(file, 0x0000FF);
        MifImage *slot = open_bytes(file);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->bottom_up, descriptor ? 0 : 1);
        uint32_t first = 0;
        mif_read_line(slot, &first, 1);
        // Lines arrive in file order for both descriptors. The reader only reports the direction
        // in bottom_up, and placing the line is up to the caller.
        EXPECT_EQ(first, 0xFF0000u);
        mif_close(slot);
        Picture p;
        ASSERT_TRUE(picture_read(dir.path("x.tga"), &p));
        // picture_read does place the lines, so the first line in the file is the top one only
        // when bit 5 is set.
        EXPECT_EQ(p.at(0, 0), descriptor ? 0xFF0000u : 0x0000FFu);
    }
}

// Colour maps are read whole so the pixels start in the right place; only entries a one-byte
// index reaches are kept.
TEST_F(TargaTest, ColourMaps) {
    // The map entry is the pixel's index less the first index: 255 - 200 = 55, whose grey is 0x37.
    // Index 199 lies before that map and index 200 after the first one, and both give 0.
    struct Case {
        int first, length;
        int index;         // the pixel's index
        uint32_t expected; // its colour
    } cases[] = {
        {0, 200, 199, 0x00C7C7C7},   {0, 200, 200, 0}, // beyond the map: 0
        {200, 100, 255, 0x00373737},                   // entry 255 is map entry 55
        {200, 100, 199, 0},          {0, 300, 255, 0x00FFFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        Bytes file = tga_header(1, 8, 2, 1, 0, 1, c.first, c.length, 24);
        for (int i = 0; i < c.length; ++i)
            bgr(file, (uint32_t)(i & 0xFF) * 0x010101u);
        file.push_back((uint8_t)c.index);
        // A second pixel with a known value shows where the pixel data began. If the 300-entry map
        // were not consumed whole, this byte would not be found in its place.
        file.push_back(0x5A);
        MifImage *slot = open_bytes(file);
        ASSERT_NE(slot, nullptr);
        ASSERT_NE(slot->palette, nullptr);
        uint32_t line[2];
        EXPECT_EQ(mif_read_line(slot, line, 2), 2);
        EXPECT_FALSE(slot->flags & mif_short_read);
        EXPECT_EQ(line[0], c.expected);
        slot->deliver_indexes = 1;
        mif_close(slot);
        slot = open_bytes(file);
        ASSERT_NE(slot, nullptr);
        // Set before the first line is read, this makes the reader deliver raw indexes. An index
        // outside the map then comes back unchanged instead of as 0.
        slot->deliver_indexes = 1;
        mif_read_line(slot, line, 2);
        EXPECT_EQ(line[0], (uint32_t)c.index);
        EXPECT_EQ(line[1], 0x5Au);
        mif_close(slot);
    }
}

TEST_F(TargaTest, TypesAndDepths) {
    // Types 1, 2 and 3 are colour-mapped, true-colour and grey; adding 8 gives their run-length
    // forms. Run-length grey, type 11, is refused even though plain grey opens.
    struct Case {
        int type, depth;
        bool opens;
    } cases[] = {
        {1, 8, true},   {1, 16, false}, {2, 8, false},  {2, 15, false}, {2, 16, true},  {2, 24, true},
        {2, 32, true},  {3, 8, true},   {3, 16, true},  {9, 8, true},   {9, 24, false}, {10, 16, true},
        {10, 32, true}, {11, 8, false}, {0, 24, false}, {10, 8, false},
    };
    for (const Case &c : cases) {
        Bytes file = tga_header(c.type, c.depth, 1, 1);
        // Four bytes are enough for the single pixel at the greatest depth, 32 bits.
        for (int i = 0; i < 4; ++i)
            file.push_back(0x40);
        MifImage *slot = open_bytes(file);
        EXPECT_EQ(slot != nullptr, c.opens) << c.type << "/" << c.depth;
        if (slot) {
            EXPECT_EQ(slot->file_bits, c.depth);
        }
        mif_close(slot);
    }
    // Grey at 16 bits is read one byte a pixel.
    Bytes grey = tga_header(3, 16, 2, 1);
    // Two bytes serve two pixels. A reader taking two bytes a pixel would run out of data and set
    // the short-read flag checked below.
    grey.push_back(0x40);
    grey.push_back(0x80);
    MifImage *slot = open_bytes(grey);
    ASSERT_NE(slot, nullptr);
    uint32_t line[2];
    EXPECT_EQ(mif_read_line(slot, line, 2), 2);
    EXPECT_FALSE(slot->flags & mif_short_read);
    EXPECT_EQ(line[0], 0x404040u);
    EXPECT_EQ(line[1], 0x808080u);
    mif_close(slot);
    slot = open_bytes(grey);
    slot->deliver_indexes = 1;
    mif_read_line(slot, line, 2);
    EXPECT_EQ(line[1], 0x80u);
    mif_close(slot);
}

// A run of 6 and a literal packet of 2 over two lines of 4, read a line at a time and in calls
// of 3 pixels.
TEST_F(TargaTest, PacketsCrossLinesAndCalls) {
    Bytes file = tga_header(10, 24, 4, 2);
    file.push_back(0x80 + 5);
    bgr(file, 0x112233);
    file.push_back(1);
    bgr(file, 0x445566);
    bgr(file, 0x778899);
    const uint32_t expected[8] = {0x112233, 0x112233, 0x112233, 0x112233,
                                  0x112233, 0x112233, 0x445566, 0x778899};
    // The decoder must remember an unfinished packet between calls. With step 4 the first call
    // leaves two pixels of the run for the next, step 3 ends with a call for only two pixels, and
    // step 8 crosses the line end within one call.
    for (int step : {4, 3, 1, 8}) {
        SCOPED_TRACE(step);
        MifImage *slot = open_bytes(file);
        ASSERT_NE(slot, nullptr);
        uint32_t got[8] = {};
        for (int at = 0; at < 8; at += step)
            EXPECT_EQ(mif_read_line(slot, got + at, std::min(step, 8 - at)), std::min(step, 8 - at));
        EXPECT_FALSE(slot->flags & mif_short_read);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[i], expected[i]) << i;
        mif_close(slot);
    }
}

TEST_F(TargaTest, FileCutInsideAPacketKeepsWhatCame) {
    Bytes file = tga_header(10, 24, 4, 1);
    file.push_back(3); // literal of 4
    bgr(file, 0x010101);
    bgr(file, 0x020202);
    file.push_back(0x03); // a pixel cut short
    MifImage *slot = open_bytes(file);
    ASSERT_NE(slot, nullptr);
    // The values of 9 show that the zeros expected below were written by the reader and not simply
    // left there.
    uint32_t line[4] = {9, 9, 9, 9};
    // The full count is returned although the file ended early, so a caller learns of the loss
    // only from the mif_short_read flag. The half-read pixel is given as 0, not as its one byte.
    EXPECT_EQ(mif_read_line(slot, line, 4), 4);
    EXPECT_EQ(line[0], 0x010101u);
    EXPECT_EQ(line[1], 0x020202u);
    EXPECT_EQ(line[2], 0u);
    EXPECT_EQ(line[3], 0u);
    EXPECT_TRUE(slot->flags & mif_short_read);
    mif_close(slot);
}

// A write that fails is reported: at the header by the create, at the end by the close.
TEST_F(TargaTest, FailedWritesAreReported) {
    // /dev/full opens normally but fails each write for lack of space. The create can only notice
    // this if it really sends the header out before returning.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_NE(full, -1);
    EXPECT_EQ(mif_create("tga", "x.tga", full, 4, 4, 0, nullptr), nullptr);
    close(full);

    // Writing to a pipe without a reader raises SIGPIPE, which would end the test program. When it
    // is ignored, the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    MifImage *slot = mif_create("utga24", "x.tga", ends[1], 4, 4, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    // The reading end is closed only after the create, whose header still had to go through.
    close(ends[0]); // nobody reads the rest
    uint32_t line[4] = {1, 2, 3, 4};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(mif_write_line(slot, line, 4), 4); // held in the buffer
    // The four lines are flushed here at the latest, so the close's result has to be checked even
    // when each line was accepted.
    EXPECT_EQ(mif_close(slot), 0);
    signal(SIGPIPE, SIG_DFL);
}
