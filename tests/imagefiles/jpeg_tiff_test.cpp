// The JPEG and TIFF adapters: what they accept, how lines map to pixels, partial reads and
// writes, error texts, and the refusal of a slot that has no path for libtiff to reopen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>
#include <tiffio.h>

#include "image_test_util.h"
#include "imagefiles/fmt_jpeg.h"
#include "imagefiles/fmt_tiff.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// A small JPEG written with libjpeg's own stdio destination: components 1 (grey) or 3.
void jpeg_fixture(const std::string &path, int width, int height, int components) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = (JDIMENSION)width;
    c.image_height = (JDIMENSION)height;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row((std::size_t)width * components);
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = (JSAMPLE)((i * 7 + (std::size_t)y * 30) & 0xFF);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// The TIFF error handler is swapped for one that keeps the texts, so tests can see them.
std::vector<std::string> tiff_errors;
void tiff_error_keep(const char *, const char *fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    tiff_errors.push_back(text);
}

class JpegTiff : public ::testing::Test {
  protected:
    void SetUp() override {
        library_setup();
        tiff_errors.clear();
        previous_ = TIFFSetErrorHandler(tiff_error_keep);
    }
    void TearDown() override { TIFFSetErrorHandler(previous_); }
    TempDir dir;

  private:
    TIFFErrorHandler previous_ = nullptr;
};

bool has_eoi(const Bytes &b) { return b.size() >= 2 && b[b.size() - 2] == 0xFF && b.back() == 0xD9; }

} // namespace

TEST_F(JpegTiff, JpegGreyReadsEqualChannelsAndSizesAreBounded) {
    std::string grey = dir.path("grey.jpg");
    jpeg_fixture(grey, 9, 5, 1);
    MifImage *slot = mif_open_read(nullptr, grey.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->format->name, "jpeg");
    EXPECT_EQ(slot->file_bits, 8);
    EXPECT_EQ(slot->bottom_up, 0);
    std::vector<uint32_t> line(9);
    bool some_not_black = false;
    for (int y = 0; y < 5; ++y) {
        ASSERT_EQ(mif_read_line(slot, line.data(), 9), 9);
        for (uint32_t p : line) {
            EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF);
            EXPECT_EQ(p >> 8 & 0xFF, p & 0xFF);
            EXPECT_EQ(p >> 24, 0u);
            some_not_black = some_not_black || p != 0;
        }
    }
    EXPECT_TRUE(some_not_black);
    mif_close(slot);

    std::string wide = dir.path("wide.jpg"), widest = dir.path("widest.jpg");
    jpeg_fixture(wide, 32000, 1, 3);
    jpeg_fixture(widest, 32001, 1, 3);
    int32_t w = 0, h = 0;
    EXPECT_EQ(mif_get_size(nullptr, wide.c_str(), -1, 0, nullptr, &w, &h), 1);
    EXPECT_EQ(w, 32000);
    EXPECT_EQ(mif_get_size(nullptr, widest.c_str(), -1, 0, nullptr, &w, &h), 0);
    EXPECT_TRUE(reported.empty());
}

TEST_F(JpegTiff, JpegLinesOfSeveralRowsAndPartialRows) {
    std::string path = dir.path("rgb.jpg");
    jpeg_fixture(path, 16, 4, 3);
    Picture whole;
    ASSERT_TRUE(picture_read(path, &whole));
    MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    // Two rows in one call, then 5 pixels (the rest of that scanline is dropped), then a row.
    std::vector<uint32_t> buf(32);
    ASSERT_EQ(mif_read_line(slot, buf.data(), 32), 32);
    EXPECT_EQ(std::vector<uint32_t>(buf.begin(), buf.end()),
              std::vector<uint32_t>(whole.pixels.begin(), whole.pixels.begin() + 32));
    ASSERT_EQ(mif_read_line(slot, buf.data(), 5), 5);
    EXPECT_EQ(buf[4], whole.at(4, 2));
    ASSERT_EQ(mif_read_line(slot, buf.data(), 16), 16);
    EXPECT_EQ(buf[0], whole.at(0, 3));
    // Past the last scanline nothing more comes: the library zero-fills.
    EXPECT_EQ(slot->format->read_line(slot, buf.data(), 16), 0);
    mif_close(slot);
    // A picture read only in part closes without a report.
    slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    mif_read_line(slot, buf.data(), 16);
    EXPECT_EQ(mif_close(slot), 1);
    EXPECT_TRUE(reported.empty());
}

TEST_F(JpegTiff, JpegWritingWholeLinesOnly) {
    constexpr int W = 24, H = 10;
    Picture p = picture_test(W, H, false);
    // The whole picture in one write_line call makes a complete file.
    std::string one_call = dir.path("one.jpg");
    MifImage *slot = mif_create(nullptr, one_call.c_str(), -1, W, H, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->bottom_up, 0);
    EXPECT_EQ(mif_write_line(slot, p.pixels.data(), W * H), W * H);
    EXPECT_EQ(mif_close(slot), 1);
    Bytes file = bytes_read(one_call);
    EXPECT_TRUE(has_eoi(file));
    Picture back;
    ASSERT_TRUE(picture_read(one_call, &back));
    EXPECT_EQ(back.width, W);
    EXPECT_EQ(back.height, H);

    // Counts that are not whole lines write nothing; a count past the height writes the rest.
    std::string lines = dir.path("lines.jpg");
    slot = mif_create("jpeg", lines.c_str(), -1, W, H, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(mif_write_line(slot, p.pixels.data(), W + 1), 0);
    EXPECT_EQ(mif_write_line(slot, p.pixels.data(), 0), 0);
    EXPECT_EQ(mif_write_line(slot, p.pixels.data(), 8 * W), 8 * W);
    std::vector<uint32_t> more(4 * W, 0);
    EXPECT_EQ(mif_write_line(slot, more.data(), 4 * W), 2 * W);
    EXPECT_EQ(mif_write_line(slot, more.data(), W), 0);
    EXPECT_EQ(mif_close(slot), 1);
    EXPECT_TRUE(has_eoi(bytes_read(lines)));

    // Closed before all lines: a truncated file without its end marker, and no report.
    std::string cut = dir.path("cut.jpg");
    slot = mif_create(nullptr, cut.c_str(), -1, W, H, 0, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(mif_write_line(slot, p.pixels.data(), 3 * W), 3 * W);
    EXPECT_EQ(mif_close(slot), 1);
    Bytes truncated = bytes_read(cut);
    EXPECT_GT(truncated.size(), 100u);
    EXPECT_FALSE(has_eoi(truncated));
    EXPECT_TRUE(reported.empty());
}

// By extension the error handler gets libjpeg's text; the content probe stays silent.
TEST_F(JpegTiff, JpegErrorsAreReportedOnlyOutsideTheContentProbe) {
    Bytes not_jpeg = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
    std::string named = dir.path("x.jpg"), bare = dir.path("x");
    bytes_write(named, not_jpeg);
    bytes_write(bare, not_jpeg);
    EXPECT_EQ(mif_open_read(nullptr, named.c_str(), -1, 0, nullptr), nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].text, "Not a JPEG file: starts with 0x68 0x65");
    EXPECT_EQ(reported[0].fatal, 0);
    reported.clear();
    MifImage *slot = mif_open_read(nullptr, bare.c_str(), -1, 0, nullptr);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(jpeg_format.report_errors, 1);
    if (slot) // the PRW record, last resort of the content probe, may take it
        mif_close(slot);

    // Cut after 100 bytes, inside the tables: the source's fake end marker comes before any
    // image, and the open fails with libjpeg's text for that.
    std::string good = dir.path("good.jpg");
    jpeg_fixture(good, 64, 64, 3);
    Bytes full = bytes_read(good);
    std::string cut = dir.path("cut100.jpg");
    bytes_write(cut, Bytes(full.begin(), full.begin() + 100));
    EXPECT_EQ(mif_open_read(nullptr, cut.c_str(), -1, 0, nullptr), nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].text, "JPEG datastream contains no image");
    reported.clear();

    // Cut inside the scan: the file opens and the lines after the cut are libjpeg's grey.
    std::string scan = dir.path("cutscan.jpg");
    bytes_write(scan, Bytes(full.begin(), full.begin() + (std::ptrdiff_t)full.size() / 2));
    Picture back;
    ASSERT_TRUE(picture_read(scan, &back));
    EXPECT_EQ(back.at(63, 63), 0x808080u);
    EXPECT_NE(back.at(0, 0), 0x808080u);
    EXPECT_TRUE(reported.empty());
}

// A slot opened on a descriptor alone is named "anonymous", and libtiff would reopen that
// name. The library's probe never gets such a slot to the TIFF records (they need their
// extension), so the records are called directly, with a file of that name lying in the
// current folder.
TEST_F(JpegTiff, TiffNeedsTheSlotsOwnPath) {
    Picture p = picture_test(6, 4, true);
    std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path(""));
    ASSERT_TRUE(picture_write("tiff32", "anonymous.tif", p));
    std::filesystem::rename("anonymous.tif", "anonymous");
    Bytes decoy = bytes_read("anonymous");
    std::string path = dir.path("a.tif");
    ASSERT_TRUE(picture_write("tiff32", path, p));

    MifImage slot{};
    std::strcpy(slot.name, "anonymous");
    slot.fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(slot.fd, 0);
    slot.flags = mif_reading | mif_in_use;
    slot.width = slot.height = -1;
    EXPECT_EQ(tiff_format_tiff.recognise(&slot, 0), 0);
    EXPECT_EQ(slot.handler_state, nullptr);

    slot.flags = mif_writing | mif_in_use;
    slot.width = 6;
    slot.height = 4;
    slot.format = &tiff_format_tiff;
    EXPECT_EQ(tiff_format_tiff.open_write(&slot), 0);
    EXPECT_EQ(slot.handler_state, nullptr);
    EXPECT_NE(fcntl(slot.fd, F_GETFD), -1); // the descriptor is still the caller's
    close(slot.fd);
    EXPECT_EQ(bytes_read("anonymous"), decoy);

    // A name that is another file than the descriptor's is refused the same way.
    slot.fd = open(path.c_str(), O_RDONLY);
    std::strcpy(slot.name, dir.path("anonymous").c_str());
    slot.flags = mif_reading | mif_in_use;
    EXPECT_EQ(tiff_format_tiff.recognise(&slot, 0), 0);
    close(slot.fd);
    std::filesystem::current_path(cwd);

    // With its own path the file opens, and reads back as written.
    Picture back;
    ASSERT_TRUE(picture_read(path, &back));
    EXPECT_EQ(back.pixels, p.pixels);
}

TEST_F(JpegTiff, TiffSamplesAndReadPositions) {
    Picture p = picture_test(5, 3, true);
    for (const char *format : {"tiff", "tiff32"}) {
        SCOPED_TRACE(format);
        bool alpha = std::string(format) == "tiff32";
        std::string path = dir.path(std::string(format) + ".tiff");
        ASSERT_TRUE(picture_write(format, path, p));
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint16_t samples = 0;
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        EXPECT_EQ(samples, alpha ? 4 : 3);
        TIFFClose(tif);

        MifImage *slot = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->file_bits, alpha ? 32 : 24);
        EXPECT_EQ(slot->bottom_up, 1);
        // 12 of 15 words, then a request of 5 gets the 3 left, then the position wraps.
        std::vector<uint32_t> buf(15);
        ASSERT_EQ(slot->format->read_line(slot, buf.data(), 12), 12);
        EXPECT_EQ(slot->format->read_line(slot, buf.data(), 5), 3);
        uint32_t expected = p.at(4, 0) | (alpha ? 0 : 0xFF000000u);
        EXPECT_EQ(buf[2], expected); // the last word is the top line's end
        ASSERT_EQ(slot->format->read_line(slot, buf.data(), 1), 1);
        EXPECT_EQ(buf[0], p.at(0, 2) | (alpha ? 0 : 0xFF000000u));
        mif_close(slot);
    }
}
