// Malformed SGI and TIFF files made here by code: each gets a null open, a zero-filled short
// read or a complete picture, never a crash, a hang or a sanitizer report, and no TIFF raster
// is allocated for a size outside the library's limit.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <tiffio.h>

#include "image_test_util.h"
#include "imagefiles/mif.h"
#include "platform/heap.h"

using namespace imgtest;

namespace {

enum class Outcome { refused, short_read, whole };

void be16(Bytes &b, unsigned v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

void be32(Bytes &b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

struct SgiSpec {
    unsigned magic = 474;
    int storage = 1, bpc = 1;
    unsigned x = 4, y = 1, z = 1;
    std::vector<uint32_t> offsets = {520}, lengths = {3};
    Bytes data = {0x04, 7, 0}; // after the tables
    std::size_t cut = 0;       // nonzero: the file ends there
};

Bytes sgi_file(const SgiSpec &s) {
    Bytes b;
    be16(b, s.magic);
    b.push_back((uint8_t)s.storage);
    b.push_back((uint8_t)s.bpc);
    be16(b, 3);
    be16(b, s.x);
    be16(b, s.y);
    be16(b, s.z);
    be32(b, 0);
    be32(b, 255);
    b.resize(512, 0);
    for (uint32_t o : s.offsets)
        be32(b, o);
    for (uint32_t l : s.lengths)
        be32(b, l);
    b.insert(b.end(), s.data.begin(), s.data.end());
    if (s.cut)
        b.resize(s.cut);
    return b;
}

template <class F> SgiSpec sgi(F change) {
    SgiSpec s;
    change(s);
    return s;
}

// Reads every line of an open slot; true when every line came back whole (the library's
// zero-fill included) and nothing was left as the marker.
bool all_lines(MifImage *slot) {
    std::vector<uint32_t> line((std::size_t)slot->width);
    bool whole = true;
    for (int y = 0; y < slot->height; ++y) {
        std::fill(line.begin(), line.end(), 0xDEADBEEFu);
        whole = mif_read_line(slot, line.data(), slot->width) == slot->width && whole;
        for (uint32_t p : line)
            whole = whole && p != 0xDEADBEEFu;
    }
    return whole;
}

std::vector<std::string> tiff_errors;
void tiff_error_keep(const char *, const char *fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    tiff_errors.push_back(text);
}

// An uncompressed RGB TIFF of one strip, written by libtiff.
void tiff_fixture(const std::string &path, uint32_t width, uint32_t height) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 0xFFFFFFFFu);
    std::vector<unsigned char> row((std::size_t)width * 3, 0x5A);
    for (uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
}

// Rewrites one tag of the first directory of a little-endian TIFF as a LONG value.
void tiff_tag_set(Bytes &b, uint16_t tag, uint32_t value) {
    ASSERT_EQ(b[0], 'I');
    uint32_t ifd = get32(b, 4);
    unsigned entries = b[ifd] | b[ifd + 1] << 8;
    for (unsigned i = 0; i < entries; ++i) {
        std::size_t e = ifd + 2 + 12 * (std::size_t)i;
        if ((unsigned)(b[e] | b[e + 1] << 8) != tag)
            continue;
        b[e + 2] = 4; // LONG
        b[e + 3] = 0;
        for (int k = 0; k < 4; ++k)
            b[e + 8 + (std::size_t)k] = (uint8_t)(value >> (8 * k));
        return;
    }
    FAIL() << "tag " << tag << " not found";
}

class FormatsMalformed : public ::testing::Test {
  protected:
    void SetUp() override {
        library_setup();
        tiff_errors.clear();
        previous_ = TIFFSetErrorHandler(tiff_error_keep);
    }
    void TearDown() override {
        TIFFSetErrorHandler(previous_);
        plat_heap_reset();
    }
    TempDir dir;

  private:
    TIFFErrorHandler previous_ = nullptr;
};

} // namespace

TEST_F(FormatsMalformed, SgiFilesGetANullOpenOrAZeroFilledShortRead) {
    struct Case {
        const char *what;
        SgiSpec spec;
        Outcome outcome;
    } cases[] = {
        {"a good file", SgiSpec{}, Outcome::whole},
        {"wrong magic", sgi([](SgiSpec &s) { s.magic = 475; }), Outcome::refused},
        {"0 channels", sgi([](SgiSpec &s) { s.z = 0; }), Outcome::refused},
        {"x size 32769", sgi([](SgiSpec &s) { s.x = 32769; }), Outcome::refused},
        {"y size 0", sgi([](SgiSpec &s) { s.y = 0; }), Outcome::refused},
        {"a header of 511 bytes", sgi([](SgiSpec &s) { s.cut = 511; }), Outcome::refused},
        {"tables claiming 2 GB", sgi([](SgiSpec &s) {
             s.y = 32768;
             s.z = 8192;
         }),
         Outcome::refused},
        {"tables cut short", sgi([](SgiSpec &s) { s.cut = 515; }), Outcome::refused},
        {"a row offset beyond the file", sgi([](SgiSpec &s) { s.offsets = {100000}; }), Outcome::short_read},
        {"a row offset of 2^32 - 1", sgi([](SgiSpec &s) { s.offsets = {0xFFFFFFFF}; }), Outcome::short_read},
        {"a row length larger than the buffer", sgi([](SgiSpec &s) {
             s.lengths = {100};
             s.data.resize(200, 0);
         }),
         Outcome::short_read},
        {"a row longer than the file", sgi([](SgiSpec &s) { s.lengths = {20}; }), Outcome::short_read},
        {"a run past the x size", sgi([](SgiSpec &s) {
             s.data = {0x05, 7, 0};
         }),
         Outcome::short_read},
        {"a literal past the x size", sgi([](SgiSpec &s) { s.data = {0x85, 1, 2, 3, 4, 5, 0}; }),
         Outcome::short_read},
        {"a literal past the row's bytes", sgi([](SgiSpec &s) {
             s.data = {0x83, 1, 0};
         }),
         Outcome::short_read},
        {"a 2-byte row of odd length", sgi([](SgiSpec &s) {
             s.bpc = 2;
             s.data = {0, 4, 0, 7, 0};
             s.lengths = {5};
         }),
         Outcome::short_read},
        {"storage 2", sgi([](SgiSpec &s) { s.storage = 2; }), Outcome::short_read},
        {"3 bytes a channel", sgi([](SgiSpec &s) { s.bpc = 3; }), Outcome::short_read},
        {"verbatim rows past the end", sgi([](SgiSpec &s) {
             s.storage = 0;
             s.y = 3;
         }),
         Outcome::short_read},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path("m.rgb");
        bytes_write(path, sgi_file(c.spec));
        MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
        if (c.outcome == Outcome::refused) {
            EXPECT_EQ(slot, nullptr);
            mif_close(slot);
            continue;
        }
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(all_lines(slot));
        EXPECT_EQ((slot->flags & mif_short_read) != 0, c.outcome == Outcome::short_read);
        mif_close(slot);
    }
}

// Sizes outside 1..32768 are refused before the raster exists: with the heap refusing every
// block above 64 KB, a raster attempt would show as libtiff's "No space for raster buffer".
TEST_F(FormatsMalformed, TiffSizesAreRefusedBeforeTheRaster) {
    std::string path = dir.path("big.tif");
    for (auto size : {std::pair<uint32_t, uint32_t>{100000, 100000}, {40000, 1}, {1, 40000}}) {
        SCOPED_TRACE(size.first);
        tiff_fixture(path, 4, 1);
        Bytes b = bytes_read(path);
        tiff_tag_set(b, TIFFTAG_IMAGEWIDTH, size.first);
        tiff_tag_set(b, TIFFTAG_IMAGELENGTH, size.second);
        bytes_write(path, b);
        tiff_errors.clear();
        plat_heap_refuse_above(64 * 1024);
        EXPECT_EQ(mif_open_read(nullptr, path.c_str(), -1, 0, nullptr), nullptr);
        plat_heap_reset();
        for (const std::string &e : tiff_errors)
            EXPECT_EQ(e.find("No space for raster buffer"), std::string::npos) << e;
    }
    // A size inside the limit whose raster the heap refuses takes the report and is refused.
    tiff_fixture(path, 20000, 1);
    tiff_errors.clear();
    plat_heap_refuse_above(64 * 1024);
    EXPECT_EQ(mif_open_read(nullptr, path.c_str(), -1, 0, nullptr), nullptr);
    plat_heap_reset();
    // Once for each of the two TIFF records the extension pass tries.
    EXPECT_EQ(tiff_errors, std::vector<std::string>(2, "No space for raster buffer"));
    MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->width, 20000);
    mif_close(slot);
}

TEST_F(FormatsMalformed, TiffWithATruncatedStripStillOpens) {
    std::string path = dir.path("strip.tif");
    tiff_fixture(path, 16, 16);
    Bytes b = bytes_read(path);
    // The strip now starts 10 bytes before the end of the file.
    tiff_tag_set(b, TIFFTAG_STRIPOFFSETS, (uint32_t)b.size() - 10);
    bytes_write(path, b);
    MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(all_lines(slot));
    mif_close(slot);
    EXPECT_FALSE(tiff_errors.empty()); // libtiff's own report of the short strip
}

// Writes a picture under a 2 KB file size limit; exits 0 when a line call or the close
// reported the refusal, 1 when everything claimed success.
[[noreturn]] static void write_over_the_limit(const std::string &path) {
    struct rlimit limit = {2048, 2048};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    Picture p = picture_test(97, 61, true);
    MifImage *slot = mif_create(nullptr, path.c_str(), -1, p.width, p.height, 0, nullptr);
    if (!slot)
        std::exit(2);
    bool refused = false;
    for (int y = 0; y < p.height && !refused; ++y)
        refused = mif_write_line(slot, &p.pixels[(std::size_t)y * p.width], p.width) != p.width;
    refused = !mif_close(slot) || refused;
    std::exit(refused ? 0 : 1);
}

// A write the file system refuses is reported by the line call or the close, never taken for
// success. The file size limit is set in a child process, so this process keeps its own.
TEST_F(FormatsMalformed, RefusedWritesAreReported) {
    for (const char *name : {"w.tif", "w.rgb", "w.jpg", "w.dat", "w.aro", "w.prw"}) {
        SCOPED_TRACE(name);
        std::string path = dir.path(name);
        EXPECT_EXIT(write_over_the_limit(path), ::testing::ExitedWithCode(0), "");
    }
}
