// The image-file library: slots, probing, the opens, the short-read rule and close, over
// temporary files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "image_test_util.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// A small picture as the "utga24" writer leaves it: 18 header bytes and 3 bytes a pixel.
Bytes targa_file(int width, int height) {
    Bytes b = tga_header(2, 24, width, height);
    for (int i = 0; i < width * height; ++i) {
        b.push_back(0x10);
        b.push_back(0x20);
        b.push_back(0x30);
    }
    return b;
}

Bytes bmp_file(int32_t width, int32_t height) { return bmp_header(width, height, 24, 54); }

const Bytes png_bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                         0,    0,   0,   1,   0,    0,    0,    1,    8, 2, 0, 0,  0,   0,   0,   0};

// A record tried only by name: it counts its calls and delivers half of what is asked once.
struct Counting {
    int recognised = 0;
    int reads = 0;
};
Counting counting;

// Like every real record it takes files under its own extension only, or by content.
int counting_recognise(MifImage *slot, int by_extension) {
    if (by_extension && !mif_extension_matches("cnt", slot->extension))
        return 0;
    ++counting.recognised;
    slot->width = 4;
    slot->height = 2;
    slot->handler_state = &counting;
    return 1;
}
int counting_close(MifImage *slot) {
    slot->handler_state = nullptr;
    return 1;
}
int counting_read(MifImage *, uint32_t *pixels, int count) {
    ++counting.reads;
    for (int i = 0; i < count / 2; ++i)
        pixels[i] = 0xFF123456;
    return count / 2;
}
int counting_write(MifImage *, const uint32_t *, int count) { return count; }
int counting_extended() { return 0; }

MifFormat counting_format = {"counting",
                             "test record",
                             "cnt",
                             24,
                             1,
                             counting_recognise,
                             nullptr,
                             counting_close,
                             counting_write,
                             counting_read,
                             counting_extended};

class MifTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library_setup();
        mif_register_format(&counting_format);
        counting = Counting{};
    }
    TempDir dir;
};

bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

} // namespace

// Which record takes a file, by extension first and by content for a name without one.
TEST_F(MifTest, OpenFindsTheRecordOrFails) {
    struct Case {
        const char *name;
        Bytes content;
        const char *format; // null: the open fails
    } cases[] = {
        {"picture.TGA", targa_file(3, 2), "tga"},    // extension pass, case ignored
        {"picture.U24", targa_file(3, 2), "utga24"}, // the extension pass, not the content
        {"a.b/noext", targa_file(3, 2), "tga"},      // content probe: "b/noext" is no extension
        {"scenes.v2/plan", bmp_file(5, 4), "bmp"},   // content probe, past the Targa records
        {"x.png", png_bytes, nullptr},               // no record claims the extension: no guess
        {"empty.tga", {}, nullptr},                  // zero-length
        {"wide.bmp", bmp_file(32768, 1), "bmp"},     // the library's limit
        {"wider.bmp", bmp_file(32769, 1), nullptr},
        {"tall.bmp", bmp_file(1, 32768), "bmp"},
        {"wrong.bmp", targa_file(3, 2), nullptr}, // BMP refuses, the extension pass ends the probe
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path(c.name);
        bytes_write(path, c.content);
        MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 7, "second");
        if (!c.format) {
            EXPECT_EQ(slot, nullptr);
            continue;
        }
        ASSERT_NE(slot, nullptr);
        EXPECT_STREQ(slot->format->name, c.format);
        EXPECT_STREQ(slot->name, path.c_str());
        EXPECT_STREQ(slot->second_name, "second");
        EXPECT_EQ(slot->user_word, 7);
        EXPECT_EQ(slot->flags, mif_reading | mif_in_use);
        EXPECT_EQ(mif_close(slot), 1);
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(MifTest, ZeroLengthFileFailsBeforeAnyRecordIsTried) {
    std::string path = dir.path("empty.cnt");
    bytes_write(path, {});
    EXPECT_EQ(mif_open_read("counting", path.c_str(), -1, 0, nullptr), nullptr);
    EXPECT_EQ(counting.recognised, 0);
    bytes_write(path, {1});
    MifImage *slot = mif_open_read("counting", path.c_str(), -1, 0, nullptr);
    EXPECT_EQ(counting.recognised, 1);
    mif_close(slot);
}

TEST_F(MifTest, ElevenOpensAtOnceReportTheFullTable) {
    std::string path = dir.path("x.tga");
    bytes_write(path, targa_file(2, 2));
    MifImage *slots[MAX_MIFS];
    for (MifImage *&slot : slots) {
        slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
        ASSERT_NE(slot, nullptr);
    }
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(mif_open_read(nullptr, path.c_str(), -1, 0, nullptr), nullptr);
    EXPECT_EQ(mif_create("tga", dir.path("y.tga").c_str(), -1, 2, 2, 0, nullptr), nullptr);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].text, "MAX_MIFS too small");
    EXPECT_EQ(reported[0].fatal, 1);
    // A freed slot is taken again.
    mif_close(slots[4]);
    slots[4] = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    EXPECT_NE(slots[4], nullptr);
    for (MifImage *slot : slots)
        mif_close(slot);
}

// mif_create: the record by name must also accept the extension; without a name the extension
// chooses it.
TEST_F(MifTest, CreateChoosesTheWriter) {
    struct Case {
        const char *format;
        const char *name;
        int type; // Targa image type written, 'B' for BMP, 0 when the create fails
        int depth;
    } cases[] = {
        {"tga", "out.bmp", 0, 0}, {nullptr, "x.u24", 2, 24},    {"tga32", "x.tga", 10, 32},
        {"TGA", "x.tga", 10, 24}, {nullptr, "x.TGA", 10, 24},   {nullptr, "x.bmp", 'B', 24},
        {nullptr, "x.epx", 0, 0}, {nullptr, "x.unknown", 0, 0}, {"utga8", "x.tga", 1, 8},
        {"bmp", "x.tga", 0, 0},   {"nosuch", "x.tga", 0, 0},    {nullptr, "x.t16", 10, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.format ? c.format : "(no name)");
        std::string path = dir.path(c.name);
        std::filesystem::remove(path);
        MifImage *slot = mif_create(c.format, path.c_str(), -1, 3, 2, 0, nullptr);
        if (!c.type) {
            EXPECT_EQ(slot, nullptr);
            continue;
        }
        ASSERT_NE(slot, nullptr);
        // BMP stores the bottom line first; Targa files are written top line first.
        EXPECT_EQ(slot->bottom_up, c.type == 'B' ? 1 : 0);
        EXPECT_EQ(slot->flags, mif_writing | mif_in_use);
        uint32_t line[3] = {0x112233, 0x445566, 0x778899};
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(mif_write_line(slot, line, 3), 3);
        EXPECT_EQ(mif_close(slot), 1);
        Bytes file = bytes_read(path);
        ASSERT_GE(file.size(), 18u);
        if (c.type == 'B') {
            EXPECT_EQ(file[0], 'B');
            EXPECT_EQ(file.size(), 54u + 2 * 12);
        } else {
            EXPECT_EQ(file[2], c.type);
            EXPECT_EQ(file[16], c.depth);
            EXPECT_EQ(file[17], 0x20); // the origin bit: top left
        }
        if (c.type == 2) {
            EXPECT_EQ(file.size(), 18u + 3 * 2 * 3);
        }
    }
}

// An extension chooses the record for both opens; one that no record claims is refused, never
// guessed (no VUri file, no PRW picture of whatever the file holds), and a refused create
// leaves no file behind. Outside a final render the VUri writer refuses its own extension too.
TEST_F(MifTest, ExtensionsChooseOrRefuseForOpenAndCreate) {
    struct Case {
        const char *name;
        const char *read_as;  // record that opens the Targa content written there, null: refused
        const char *write_as; // record mif_create chooses without a name, null: refused
    } cases[] = {
        {"a.tga", "tga", "tga"},     {"b.TGA", "tga", "tga"},   {"c.sgi", nullptr, "rgb"},
        {"d.SGI", nullptr, "rgb"},   {"e.rgb", nullptr, "rgb"}, {"f.xyz", nullptr, nullptr},
        {"g.png", nullptr, nullptr}, {"noext", "tga", nullptr}, {"h.epx", nullptr, nullptr},
        {"i.Bmp", nullptr, "bmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path(std::string("read/") + c.name);
        bytes_write(path, targa_file(3, 2));
        MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
        EXPECT_STREQ(slot ? slot->format->name : nullptr, c.read_as);
        mif_close(slot);

        std::string out = dir.path(std::string("write/") + c.name);
        slot = mif_create(nullptr, out.c_str(), -1, 3, 2, 0, nullptr);
        EXPECT_STREQ(slot ? slot->format->name : nullptr, c.write_as);
        mif_close(slot);
        EXPECT_EQ(std::filesystem::exists(out), c.write_as != nullptr);
    }
    // A folder named like a picture is neither opened nor written over.
    std::string folder = dir.path("pictures/p.tga/x");
    folder.resize(folder.size() - 2);
    EXPECT_EQ(mif_open_read(nullptr, folder.c_str(), -1, 0, nullptr), nullptr);
    EXPECT_EQ(mif_create(nullptr, folder.c_str(), -1, 3, 2, 0, nullptr), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(counting.recognised, 0);
}

TEST_F(MifTest, ShortReadZeroFillsAndLaterReadsGiveZerosWithoutTheFormat) {
    std::string path = dir.path("x.cnt");
    bytes_write(path, {1, 2, 3});
    MifImage *slot = mif_open_read("counting", path.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    uint32_t line[4] = {9, 9, 9, 9};
    EXPECT_EQ(mif_read_line(slot, line, 4), 4);
    EXPECT_EQ(line[0], 0xFF123456u);
    EXPECT_EQ(line[1], 0xFF123456u);
    EXPECT_EQ(line[2], 0u);
    EXPECT_EQ(line[3], 0u);
    EXPECT_TRUE(slot->flags & mif_short_read);
    std::fill(line, line + 4, 9u);
    EXPECT_EQ(mif_read_line(slot, line, 4), 4);
    for (uint32_t p : line)
        EXPECT_EQ(p, 0u);
    EXPECT_EQ(counting.reads, 1);
    EXPECT_EQ(mif_read_line(slot, nullptr, 4), 0);
    EXPECT_EQ(mif_read_line(nullptr, line, 4), 0);
    mif_close(slot);
}

// A descriptor belongs to the slot once the open succeeded; after a failed open it is still
// the caller's.
TEST_F(MifTest, CallersDescriptorIsClosedOnlyAfterASuccessfulOpen) {
    std::string good = dir.path("x.tga"), bad = dir.path("x.png");
    bytes_write(good, targa_file(2, 2));
    bytes_write(bad, png_bytes);
    int fd = open(good.c_str(), O_RDONLY);
    MifImage *slot = mif_open_read(nullptr, good.c_str(), fd, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->fd, fd);
    mif_close(slot);
    EXPECT_FALSE(fd_open(fd));

    fd = open(bad.c_str(), O_RDONLY);
    EXPECT_EQ(mif_open_read(nullptr, bad.c_str(), fd, 0, nullptr), nullptr);
    EXPECT_TRUE(fd_open(fd));
    close(fd);

    fd = open(dir.path("y.bmp").c_str(), O_RDWR | O_CREAT, 0644);
    EXPECT_EQ(mif_create("tga", "y.bmp", fd, 2, 2, 0, nullptr), nullptr);
    EXPECT_TRUE(fd_open(fd));
    slot = mif_create("bmp", "y.bmp", fd, 2, 2, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    mif_close(slot);
    EXPECT_FALSE(fd_open(fd));
}

TEST_F(MifTest, GetSizeGivesTheSizeOrZeros) {
    std::string path = dir.path("x.tga");
    bytes_write(path, targa_file(5, 3));
    int32_t w = -1, h = -1;
    EXPECT_EQ(mif_get_size(nullptr, path.c_str(), -1, 0, nullptr, &w, &h), 1);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(mif_get_size(nullptr, dir.path("missing.tga").c_str(), -1, 0, nullptr, &w, &h), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    for (int i = 0; i < MAX_MIFS + 1; ++i)
        EXPECT_EQ(mif_get_size(nullptr, path.c_str(), -1, 0, nullptr, &w, &h), 1);
}

TEST_F(MifTest, RegisteringIgnoresARecordAlreadyPresent) {
    auto count = [] {
        int n = 0;
        for (MifFormat *const *f = mif_formats; *f; ++f)
            n += *f == &vuri_format;
        return n;
    };
    mif_register_format(&vuri_format);
    mif_register_format(&vuri_format);
    EXPECT_EQ(count(), 1);
}

// Filling the table is tried in a child process, so that this process's table stays as it is.
TEST_F(MifTest, AFullTableKeepsItsLastEntryNull) {
    EXPECT_EXIT(
        {
            static MifFormat extra[300];
            for (MifFormat &f : extra) {
                f = vuri_format;
                mif_register_format(&f);
            }
            MifFormat *const *table = mif_formats;
            int n = 0;
            while (table[n])
                ++n;
            std::exit(n == mif_max_formats - 1 && table[mif_max_formats - 1] == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MifTest, SmallPictureOverALargerFileKeepsTheOldLength) {
    std::string path = dir.path("x.u24");
    bytes_write(path, Bytes(5000, 0xAB));
    Picture small = picture_test(4, 3, false);
    ASSERT_TRUE(picture_write(nullptr, path, small));
    Bytes file = bytes_read(path);
    ASSERT_EQ(file.size(), 5000u);
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[18 + 36], 0xAB);
    EXPECT_EQ(file[18 + 35], (uint8_t)(small.pixels[3] >> 16)); // last byte: red of the top line's end
}

// The whole path is kept, also past 256 characters, so the file reopened by name is this one.
TEST_F(MifTest, LongPathsAreKeptWhole) {
    std::string folder(200, 'f');
    std::string path = dir.path(folder + "/" + folder + "/x.u24");
    Picture p = picture_test(3, 2, false);
    ASSERT_TRUE(picture_write(nullptr, path, p));
    MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(std::string(slot->name), path);
    EXPECT_STREQ(slot->extension, "u24");
    mif_close(slot);
    std::string too_long(mif_name_bytes + 10, 'a');
    EXPECT_EQ(mif_open_read(nullptr, too_long.c_str(), -1, 0, nullptr), nullptr);
}

TEST(MifExtension, ExtensionTextsHoldSeveralExtensions) {
    struct Case {
        const char *extensions, *ext;
        int expected;
    } cases[] = {
        {"tiff-.tif", "tif", 1},
        {"tiff-.tif", "TIFF", 1},
        {"tiff-.tif", "ti", 0},
        {"tiff-.tif", "tiff-", 0},
        {"tga", "tga", 1},
        {"tga", "", 0},
        {"", "", 0},
        {"u24", "u2", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mif_extension_matches(c.extensions, c.ext), c.expected) << c.ext;
}
