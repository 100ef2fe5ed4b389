// JPEG, TIFF, SGI, ARO, DAT and GIF against readers and writers nobody here wrote: files we
// write, decoded by ImageMagick, ffmpeg and tiffinfo; files they write, read by us and compared
// with ImageMagick's decoding, top row first.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <jpeglib.h>

#include "image_test_util.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// Both sizes are odd, so the last JPEG blocks and the last 16 x 16 TIFF tiles are only partly
// filled in both directions. The command lines and expected texts below spell out 97 and 61 and
// must change together with these.
constexpr int W = 97, H = 61;
// Largest channel difference of ImageMagick's decoding of our quality-100 JPEG of the smooth
// gradient, measured once (libjpeg-turbo 2.1.5, ImageMagick 6.9.11); the chroma is subsampled.
constexpr int jpeg_gradient_bound = 3;

// Returns the largest difference in any of the chosen channels; the shifts are 16 for red, 8 for
// green, 0 for blue and 24 for alpha. Only the pixels both pictures have are compared, so a size
// mismatch does not show here and two empty pictures give 0.
int worst(const Picture &a, const Picture &b, std::initializer_list<int> shifts) {
    int d = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        for (int s : shifts)
            d = std::max(d, std::abs((int)(a.pixels[i] >> s & 0xFF) - (int)(b.pixels[i] >> s & 0xFF)));
    return d;
}

// Red and green ramps, blue along the diagonal, alpha the other way: no noise anywhere.
Picture gradient(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The divisions need a width and height of at least 2. The top left pixel has all
            // colours 0 and alpha 255, the bottom right one all colours 255 and alpha 0.
            uint32_t r = (uint32_t)(x * 255 / (width - 1)), g = (uint32_t)(y * 255 / (height - 1));
            uint32_t b = (uint32_t)((x + y) * 255 / (width + height - 2)), a = 255 - b;
            p.pixels.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    return p;
}

// ImageMagick's view of a file. The argument may carry its format prefix or frame suffix, such as
// "sgi:" or "[0]"; the result is always taken as W x H, so it suits only pictures of that size.
Picture decoded(const std::string &spec) { return picture_from_rgba(decode_convert(spec), W, H); }

// A failing command marks the test as failed but its output is still returned, so callers go on
// and check what they got. The status starts at -1, so one that is never filled in counts as a
// failure too.
std::string run_ok(const std::string &command) {
    int status = -1;
    std::string out = command_run(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

// A JPEG with a restart marker after every MCU row, written by libjpeg itself.
void jpeg_with_restarts(const std::string &path, const Picture &p) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler has to be in place before the compressor is created, because creation can
    // already report errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = (JDIMENSION)p.width;
    c.image_height = (JDIMENSION)p.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. They also reset the
    // restart settings, so restart_in_rows has to come after this call.
    jpeg_set_defaults(&c);
    c.restart_in_rows = 1;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row((std::size_t)p.width * 3);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            uint32_t px = p.at(x, y);
            row[(std::size_t)x * 3] = (JSAMPLE)(px >> 16);
            row[(std::size_t)x * 3 + 1] = (JSAMPLE)(px >> 8);
            row[(std::size_t)x * 3 + 2] = (JSAMPLE)px;
        }
        // libjpeg takes an array of row pointers; this is an array of one, for one line a call.
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes out the remaining data and the end marker, so it must come before the file
    // is closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// Fixture that asks for every outside tool first, then prepares two sources: a noisy picture for
// the exact comparisons and a smooth one where lossy JPEG must stay close. The noisy one also lies
// on disk as raw RGBA, as input for the outside writers.
class FormatsOutside : public ::testing::Test {
  protected:
    void SetUp() override {
        IMGTEST_REQUIRE(tool_convert);
        IMGTEST_REQUIRE(tool_identify);
        IMGTEST_REQUIRE(tool_ffmpeg);
        IMGTEST_REQUIRE(tool_ffprobe);
        IMGTEST_REQUIRE(tool_tiffinfo);
        library_setup();
        noisy = picture_test(W, H, true);
        smooth = gradient(W, H);
        raw = dir.path("source.rgba");
        bytes_write(raw, picture_rgba(noisy));
        // Command beginnings that feed the raw source to ImageMagick and ffmpeg. Raw samples carry
        // no header, so size and format are spelled out. Both end in a space, and tests append
        // their options and an OUT.
        im = shell_quoted(tool_convert) + " -size 97x61 -depth 8 rgba:" + shell_quoted(raw) + " ";
        ff = shell_quoted(tool_ffmpeg) + " -v error -f rawvideo -pix_fmt rgba -s 97x61 -i " +
             shell_quoted(raw) + " ";
    }

    // Runs a writer command whose OUT stands for the file, and returns the file's path.
    std::string made(const std::string &command, const std::string &name) {
        std::string path = dir.path(name);
        // A file left under this name could otherwise pass for the output of a command that wrote
        // nothing.
        std::filesystem::remove(path);
        std::string c = command;
        // Only the first OUT is replaced, and a format prefix before it is kept, as in
        // "GIF87:OUT". A command without OUT makes replace throw.
        c.replace(c.find("OUT"), 3, shell_quoted(path));
        run_ok(c);
        return path;
    }

    TempDir dir;
    Picture noisy, smooth;
    std::string raw, im, ff;
};

} // namespace

TEST_F(FormatsOutside, TiffWeWriteInTiffinfoAndImageMagick) {
    for (const char *format : {"tiff", "tiff32"}) {
        SCOPED_TRACE(format);
        // The two formats differ in the fourth sample: "tiff" stores three and loses alpha,
        // "tiff32" stores four, so alpha is compared only there.
        bool alpha = std::string(format) == "tiff32";
        for (const Picture *source : {&noisy, &smooth}) {
            std::string path = dir.path(std::string(format) + ".tif");
            ASSERT_TRUE(picture_write(format, path, *source));
            std::string info =
                run_ok(shell_quoted(tool_tiffinfo) + " " + shell_quoted(path) + " 2>/dev/null");
            for (const char *line :
                 {"Image Width: 97 Image Length: 61", "Bits/Sample: 8", "Compression Scheme: LZW",
                  "Photometric Interpretation: RGB color", "Planar Configuration: single image plane"})
                EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
            EXPECT_NE(info.find(alpha ? "Samples/Pixel: 4" : "Samples/Pixel: 3"), std::string::npos) << info;
            Picture seen = decoded(path);
            // LZW loses nothing, so even the noisy source must come back exactly.
            EXPECT_EQ(worst(seen, *source, {16, 8, 0}), 0);
            if (alpha) {
                EXPECT_EQ(worst(seen, *source, {24}), 0);
            }
        }
    }
}

TEST_F(FormatsOutside, JpegWeWriteInImageMagickAndFfprobe) {
    std::string path = dir.path("out.jpg");
    // No format is named here, so the path is all the writer has to choose by.
    ASSERT_TRUE(picture_write(nullptr, path, smooth));
    EXPECT_EQ(run_ok(shell_quoted(tool_identify) + " -format '%m %w %h %Q' " + shell_quoted(path)),
              "JPEG 97 61 100");
    EXPECT_EQ(run_ok(shell_quoted(tool_ffprobe) + " -v error -show_entries stream=codec_name,width,height" +
                     " -of default=nw=1 " + shell_quoted(path)),
              "codec_name=mjpeg\nwidth=97\nheight=61\n");
    // JPEG is lossy, so the smooth source is used and a small measured difference is allowed;
    // noise would lose far more to the subsampled chroma.
    EXPECT_LE(worst(decoded(path), smooth, {16, 8, 0}), jpeg_gradient_bound);
    // Our own reading of the file matches ImageMagick's decoding.
    Picture ours;
    ASSERT_TRUE(picture_read(path, &ours));
    // Both sides decode the same file, which leaves the encoding loss out of the comparison; the 1
    // allows for decoders that round differently.
    EXPECT_LE(worst(ours, decoded(path), {16, 8, 0}), 1);
}

TEST_F(FormatsOutside, SgiAroAndDatWeWriteDecodeToTheSource) {
    std::string rgb = dir.path("out.rgb");
    ASSERT_TRUE(picture_write(nullptr, rgb, noisy));
    // Without the prefix ImageMagick would take the .rgb ending for headerless raw samples instead
    // of an SGI file.
    EXPECT_EQ(worst(decoded("sgi:" + rgb), noisy, {16, 8, 0}), 0);
    Bytes by_ffmpeg = decode_ffmpeg(rgb);
    // Four bytes a pixel; checked first because the picture is built from these bytes with fixed
    // dimensions.
    ASSERT_EQ(by_ffmpeg.size(), (std::size_t)W * H * 4);
    EXPECT_EQ(worst(picture_from_rgba(by_ffmpeg, W, H), noisy, {16, 8, 0}), 0);

    std::string dat = dir.path("out.dat"), aro = dir.path("out.aro");
    ASSERT_TRUE(picture_write(nullptr, dat, noisy));
    ASSERT_TRUE(picture_write(nullptr, aro, noisy));
    // Raw samples with the 4-byte header skipped: red, green, blue, and blue, green, red, alpha.
    std::string raw_read = shell_quoted(tool_convert) + " -size 97x61+4 -depth 8 ";
    std::string from_dat = run_ok(raw_read + "rgb:" + shell_quoted(dat) + " -depth 8 rgba:-");
    std::string from_aro = run_ok(raw_read + "bgra:" + shell_quoted(aro) + " -depth 8 rgba:-");
    // The command output is binary data held in a string and is copied into bytes first. DAT has
    // no alpha sample, so only colours are compared; ARO is compared in all four channels.
    EXPECT_EQ(worst(picture_from_rgba(Bytes(from_dat.begin(), from_dat.end()), W, H), noisy, {16, 8, 0}), 0);
    EXPECT_EQ(worst(picture_from_rgba(Bytes(from_aro.begin(), from_aro.end()), W, H), noisy, {16, 8, 0, 24}),
              0);
}

TEST_F(FormatsOutside, JpegOutsideWritersReadLikeImageMagick) {
    std::string restarts = dir.path("restarts.jpg");
    jpeg_with_restarts(restarts, noisy);
    // The files are made while this table is initialised, so all the writer commands have run
    // before the first case is read.
    struct Case {
        const char *what;
        std::string path;
    } cases[] = {
        {"grey", made(im + "-alpha off -colorspace Gray OUT", "grey.jpg")},
        {"RGB", made(im + "-alpha off -quality 90 OUT", "rgb.jpg")},
        {"progressive", made(im + "-alpha off -interlace Plane OUT", "progressive.jpg")},
        {"restart markers", restarts},
        {"ffmpeg yuvj444p", made(ff + "-frames:v 1 -pix_fmt yuvj444p -y OUT", "ffmpeg.jpg")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Picture ours;
        ASSERT_TRUE(picture_read(c.path, &ours));
        ASSERT_EQ(ours.width, W);
        ASSERT_EQ(ours.height, H);
        // The reference is ImageMagick's decoding and not the source, since these files have
        // already lost detail or colour in writing.
        EXPECT_LE(worst(ours, decoded(c.path), {16, 8, 0}), 1);
    }
    // CMYK as ImageMagick writes it (inverted, with Adobe's marker): each colour is what the
    // ink and the black leave, max(0, 255 - C - K), of ImageMagick's own CMYK decoding.
    std::string cmyk = made(im + "-alpha off -colorspace CMYK OUT", "cmyk.jpg");
    Picture ours;
    ASSERT_TRUE(picture_read(cmyk, &ours));
    std::string inks = run_ok(shell_quoted(tool_convert) + " " + shell_quoted(cmyk) + " -depth 8 cmyk:-");
    ASSERT_EQ(inks.size(), (std::size_t)W * H * 4);
    int d = 0;
    for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
        // The cast matters where char is signed: a byte of 255 would otherwise count as -1.
        int k = (uint8_t)inks[i * 4 + 3];
        for (int c = 0; c < 3; ++c) {
            // For example, ink 50 and black 30 leave 175, while ink 100 and black 200 would give
            // -45 and are held at 0. Cyan is matched with red, magenta with green and yellow with
            // blue, through the shifts 16, 8 and 0.
            int expected = std::max(0, 255 - (uint8_t)inks[i * 4 + (std::size_t)c] - k);
            d = std::max(d, std::abs((int)(ours.pixels[i] >> (16 - 8 * c) & 0xFF) - expected));
        }
    }
    EXPECT_LE(d, 1);
}

TEST_F(FormatsOutside, TiffOutsideWritersReadLikeImageMagick) {
    std::string rgb = im + "-alpha off ";
    // One file for each way of storing the picture: compression, sample depth, grey or palette
    // colours, tiles, separate planes and row order. Grey and palette change the colours on
    // writing, so here too ImageMagick's decoding is the reference.
    struct Case {
        const char *what;
        std::string path;
    } cases[] = {
        {"LZW", made(rgb + "-compress LZW OUT", "lzw.tif")},
        {"none", made(rgb + "-compress None OUT", "none.tif")},
        {"Zip", made(rgb + "-compress Zip OUT", "zip.tif")},
        {"PackBits", made(rgb + "-compress RLE OUT", "packbits.tif")},
        {"grey", made(rgb + "-colorspace Gray OUT", "grey.tif")},
        {"palette", made(rgb + "-type Palette OUT", "palette.tif")},
        {"16-bit", made(rgb + "-depth 16 OUT", "sixteen.tif")},
        {"tiled", made(rgb + "-define tiff:tile-geometry=16x16 OUT", "tiled.tif")},
        {"planar separate", made(rgb + "-interlace Plane OUT", "planar.tif")},
        {"bottom-left", made(rgb + "-orient BottomLeft OUT", "bottomleft.tif")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Picture ours;
        ASSERT_TRUE(picture_read(c.path, &ours));
        ASSERT_EQ(ours.width, W);
        ASSERT_EQ(ours.height, H);
        EXPECT_LE(worst(ours, decoded(c.path), {16, 8, 0}), 1);
    }
    // Unassociated alpha comes back premultiplied: that is what libtiff's RGBA interface does.
    std::string rgba = made(im + "-type TrueColorAlpha OUT", "rgba.tif");
    Picture ours;
    ASSERT_TRUE(picture_read(rgba, &ours));
    Picture seen = decoded(rgba);
    int d = 0;
    for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
        uint32_t a = seen.pixels[i] >> 24;
        // Alpha itself is not scaled and must match exactly; only the colours get a tolerance.
        EXPECT_EQ(ours.pixels[i] >> 24, a);
        for (int s : {16, 8, 0}) {
            // Adding 127 rounds the product to the nearest value: colour 200 with alpha 128 gives
            // (25600 + 127) / 255 = 100.
            int expected = (int)(((seen.pixels[i] >> s & 0xFF) * a + 127) / 255);
            d = std::max(d, std::abs((int)(ours.pixels[i] >> s & 0xFF) - expected));
        }
    }
    EXPECT_LE(d, 1);
}

TEST_F(FormatsOutside, GifAndSgiOutsideWritersReadExactly) {
    // The second frame is the smooth picture, so a reader that returned the wrong frame of the
    // animation would differ plainly from the first.
    std::string second = dir.path("second.rgba");
    bytes_write(second, picture_rgba(smooth));
    std::string anim = shell_quoted(tool_convert) +
                       " -delay 10 -size 97x61 -depth 8 rgba:" + shell_quoted(raw) +
                       " rgba:" + shell_quoted(second) + " -alpha off -loop 0 ";
    struct Case {
        const char *what;
        std::string path;
        // Added after the path for ImageMagick only: "[0]" picks the first frame, which is the one
        // our reader should return for an animation.
        std::string spec; // what ImageMagick decodes
    } cases[] = {
        {"GIF87", made(im + "-alpha off GIF87:OUT", "87.gif"), ""},
        {"GIF89", made(im + "-alpha off OUT", "89.gif"), ""},
        {"interlaced GIF", made(im + "-alpha off -interlace GIF OUT", "interlaced.gif"), ""},
        {"ffmpeg GIF", made(ff + "-frames:v 1 -y OUT", "ffmpeg.gif"), ""},
        {"animated GIF, first frame", made(anim + "OUT", "anim.gif"), "[0]"},
        {"SGI run-length", made(im + "-alpha off -compress RLE sgi:OUT", "rle.rgb"), ""},
        {"SGI verbatim", made(im + "-alpha off -compress None sgi:OUT", "verbatim.rgb"), ""},
        {"ffmpeg SGI run-length", made(ff + "-c:v sgi -pix_fmt rgb24 -rle 1 -y OUT", "ffrle.sgi.rgb"), ""},
        {"ffmpeg SGI verbatim", made(ff + "-c:v sgi -pix_fmt rgb24 -rle 0 -y OUT", "ffraw.sgi.rgb"), ""},
        {"ffmpeg SGI grey", made(ff + "-c:v sgi -pix_fmt gray -y OUT", "ffgrey.sgi.rgb"), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Picture ours;
        ASSERT_TRUE(picture_read(c.path, &ours));
        ASSERT_EQ(ours.width, W);
        ASSERT_EQ(ours.height, H);
        // The SGI cases are told by the last four characters, which also covers names such as
        // "ffrle.sgi.rgb"; GIF files go without a prefix. The length test keeps the subtraction
        // from wrapping on a short path.
        bool sgi = c.path.size() > 4 && c.path.substr(c.path.size() - 4) == ".rgb";
        // Both formats store their samples without loss, so no difference is allowed, even where a
        // GIF's palette has changed the source colours.
        EXPECT_EQ(worst(ours, decoded((sgi ? "sgi:" : "") + c.path + c.spec), {16, 8, 0}), 0);
    }
    // A 16-bit SGI file reads as the high byte of each value, within 1 of ImageMagick's 8-bit
    // decoding.
    std::string deep = made(im + "-alpha off -depth 16 sgi:OUT", "deep.rgb");
    // Byte 3 of an SGI header is the number of bytes a channel; 2 proves that the writer really
    // made a 16-bit file, without which the comparison below would show nothing new.
    ASSERT_EQ(bytes_read(deep).at(3), 2);
    Picture ours;
    ASSERT_TRUE(picture_read(deep, &ours));
    // Taking the high byte cuts off where ImageMagick may round: 0x12FF gives 0x12 one way and
    // 0x13 the other.
    EXPECT_LE(worst(ours, decoded("sgi:" + deep), {16, 8, 0}), 1);
}
