// Files we write, decoded by ImageMagick and ffmpeg; files they write, read by us. The pictures
// are compared pixel by pixel, top row first.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_test_util.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// Two tests start from the same generated 97x61 picture and walk a table of cases. The first
// writes the picture in each format, asks the outside tools what the file is, and compares what
// both decoders return with the source. The second lets an outside tool write the file and
// compares our reading with that same tool's decoding, so whatever the tool lost in writing does
// not count against our reader. The size also stands as plain text in commands and expected
// answers, so W and H cannot be changed alone.
constexpr int W = 97, H = 61;

// The rgb and rgba checks are exact. The within7 check serves 16-bit files with five bits a
// channel: dropping three low bits turns 255 into 248, a loss of 7 at most. The palette check
// compares with our own reading as well as with the source.
enum class Check { rgb, rgba, within7, palette };

// Largest difference of the channels selected by shifts (16 red, 8 green, 0 blue, 24 alpha).
int worst(const Picture &a, const Picture &b, std::initializer_list<int> shifts) {
    int d = 0;
    // Pixels past the end of the shorter picture are not compared, and an empty picture gives 0,
    // so a wrong size has to be caught by the caller. The channels are cast to int before
    // subtracting because an unsigned difference would wrap.
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        for (int s : shifts)
            d = std::max(d, std::abs((int)(a.pixels[i] >> s & 0xFF) - (int)(b.pixels[i] >> s & 0xFF)));
    return d;
}

// The dither chooses the palette level just below or just above: red and green levels are 36
// or 37 apart, blue levels 85.
bool within_a_palette_step(const Picture &decoded, const Picture &source) {
    // The decoded picture is indexed by the source's length and must be at least as long. A source
    // red of 100 lies between the levels 73 and 109, so either choice of the dither stays inside
    // the limit of 37.
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        uint32_t a = decoded.pixels[i], b = source.pixels[i];
        if (std::abs((int)(a >> 16 & 0xFF) - (int)(b >> 16 & 0xFF)) > 37)
            return false;
        if (std::abs((int)(a >> 8 & 0xFF) - (int)(b >> 8 & 0xFF)) > 37)
            return false;
        if (std::abs((int)(a & 0xFF) - (int)(b & 0xFF)) > 85)
            return false;
    }
    return true;
}

class Outside : public ::testing::Test {
  protected:
    void SetUp() override {
        // All four tools are asked for here, so the tests use them without asking again.
        IMGTEST_REQUIRE(tool_convert);
        IMGTEST_REQUIRE(tool_identify);
        IMGTEST_REQUIRE(tool_ffmpeg);
        IMGTEST_REQUIRE(tool_ffprobe);
        library_setup();
    }
    TempDir dir;
};

} // namespace

// Each file is judged in three steps: its kind and size as reported by two tools, the byte count
// of each decoding, then the pixels by the case's check.
TEST_F(Outside, ReadersDecodeWhatWeWrite) {
    struct Case {
        const char *format, *ext;
        Check check;
    } cases[] = {
        {"tga", "tga", Check::rgb},     {"tga24", "t24", Check::rgb},     {"utga24", "u24", Check::rgb},
        {"bmp", "bmp", Check::rgb},     {"tgu", "tgu", Check::rgba},      {"tga32", "t32", Check::rgba},
        {"utga32", "u32", Check::rgba}, {"tga16", "t16", Check::within7}, {"utga16", "u16", Check::within7},
        {"tga8", "t8", Check::palette}, {"utga8", "u8", Check::palette},
    };
    Picture source = picture_test(W, H, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        bool bmp = std::string(c.ext) == "bmp";
        std::string path = dir.path(std::string("out.") + c.ext);
        ASSERT_TRUE(picture_write(c.format, path, source));
        // Endings such as t24 or u8 do not tell ImageMagick the format, so the TGA: prefix names
        // it; bmp and tga speak for themselves.
        std::string spec = bmp || std::string(c.ext) == "tga" ? path : "TGA:" + path;
        std::string copy = dir.path(bmp ? "copy.bmp" : "copy.tga");
        // The ffmpeg tools get the file under its usual ending instead. All Targa cases share
        // copy.tga, so without overwriting the second of them would throw here.
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);

        // BMP3 is ImageMagick's name for the Windows 3 kind of bitmap, so this also pins the
        // header we write.
        EXPECT_EQ(command_run(shell_quoted(tool_identify) + " -format '%m %w %h' " + shell_quoted(spec)),
                  bmp ? "BMP3 97 61" : "TGA 97 61");
        // The nw=1 option drops the section wrappers, leaving bare key=value lines that can be
        // compared as a whole.
        EXPECT_EQ(command_run(shell_quoted(tool_ffprobe) +
                              " -v error -show_entries stream=codec_name,width,height"
                              " -of default=nw=1 " +
                              shell_quoted(copy)),
                  std::string("codec_name=") + (bmp ? "bmp" : "targa") + "\nwidth=97\nheight=61\n");

        Bytes by_convert = decode_convert(spec), by_ffmpeg = decode_ffmpeg(copy);
        // 97 * 61 * 4 is 23668 bytes. A failed decoding stops the test here, before its bytes are
        // taken for a picture and indexed by the source's length.
        ASSERT_EQ(by_convert.size(), (std::size_t)W * H * 4);
        ASSERT_EQ(by_ffmpeg.size(), (std::size_t)W * H * 4);
        for (const Bytes *decoded : {&by_convert, &by_ffmpeg}) {
            SCOPED_TRACE(decoded == &by_convert ? "convert" : "ffmpeg");
            Picture seen = picture_from_rgba(*decoded, W, H);
            switch (c.check) {
            case Check::rgb:
                EXPECT_EQ(worst(seen, source, {16, 8, 0}), 0);
                break;
            case Check::rgba:
                EXPECT_EQ(worst(seen, source, {16, 8, 0, 24}), 0);
                break;
            case Check::within7:
                EXPECT_LE(worst(seen, source, {16, 8, 0}), 7);
                break;
            // Dithering rules out an exact match with the source. The outside decoder must
            // therefore agree exactly with our reading of the same file, and the source only has
            // to lie within one palette step.
            case Check::palette: {
                Picture ours;
                ASSERT_TRUE(picture_read(path, &ours));
                EXPECT_EQ(worst(seen, ours, {16, 8, 0}), 0);
                EXPECT_TRUE(within_a_palette_step(seen, source));
                break;
            }
            }
        }
    }
}

TEST_F(Outside, WeReadWhatOutsideWritersWrite) {
    Picture source = picture_test(W, H, true);
    std::string raw = dir.path("source.rgba");
    bytes_write(raw, picture_rgba(source));
    // Raw pixels carry no header, so size and depth must come before the input. The commands end
    // in a space so that each case can append its own options.
    std::string im = shell_quoted(tool_convert) + " -size 97x61 -depth 8 rgba:" + shell_quoted(raw) + " ";
    std::string ff = shell_quoted(tool_ffmpeg) + " -v error -f rawvideo -pix_fmt rgba -s 97x61 -i " +
                     shell_quoted(raw) + " ";
    // ffmpeg keeps run-length output only where it is smaller: a flat grey picture makes type 11.
    std::string flat = dir.path("flat.rgba");
    bytes_write(flat, Bytes((std::size_t)W * H * 4, 0x80));
    std::string ff_flat = shell_quoted(tool_ffmpeg) + " -v error -f rawvideo -pix_fmt rgba -s 97x61 -i " +
                          shell_quoted(flat) + " ";
    // The tolerance of 7 for rgb555le leaves room for two ways of widening five bits: 31 becomes
    // 248 when shifted and 255 when its top bits are repeated.
    struct Case {
        const char *what;
        std::string command; // OUT stands for the file
        const char *name;
        bool by_ffmpeg; // decoded by ffmpeg, else by ImageMagick
        int tolerance;  // per colour channel
        bool alpha;     // alpha compared too
        bool refused;   // we do not read it
    } cases[] = {
        {"TGA true colour", im + "-alpha off -type TrueColor OUT", "a.tga", false, 0, false, false},
        {"TGA true colour RLE", im + "-alpha off -type TrueColor -compress RLE OUT", "a.tga", false, 0, false,
         false},
        {"TGA 32-bit alpha", im + "-type TrueColorAlpha OUT", "a.tga", false, 0, true, false},
        {"TGA colour-mapped", im + "-alpha off -type Palette OUT", "a.tga", false, 0, false, false},
        {"TGA grey", im + "-alpha off -type Grayscale OUT", "a.tga", false, 0, false, false},
        {"ffmpeg bgr24", ff + "-c:v targa -pix_fmt bgr24 -y OUT", "b.tga", true, 0, false, false},
        {"ffmpeg bgr24 rle 0", ff + "-c:v targa -pix_fmt bgr24 -rle 0 -y OUT", "b.tga", true, 0, false,
         false},
        {"ffmpeg bgra", ff + "-c:v targa -pix_fmt bgra -y OUT", "b.tga", true, 0, true, false},
        {"ffmpeg bgra rle 0", ff + "-c:v targa -pix_fmt bgra -rle 0 -y OUT", "b.tga", true, 0, true, false},
        {"ffmpeg rgb555le", ff + "-c:v targa -pix_fmt rgb555le -y OUT", "b.tga", true, 7, false, false},
        {"ffmpeg rgb555le rle 0", ff + "-c:v targa -pix_fmt rgb555le -rle 0 -y OUT", "b.tga", true, 7, false,
         false},
        {"ffmpeg pal8", ff + "-c:v targa -pix_fmt pal8 -y OUT", "b.tga", true, 0, false, false},
        {"ffmpeg pal8 rle 0", ff + "-c:v targa -pix_fmt pal8 -rle 0 -y OUT", "b.tga", true, 0, false, false},
        {"ffmpeg grey", ff + "-c:v targa -pix_fmt gray -y OUT", "b.tga", true, 0, false, false},
        {"ffmpeg grey RLE (type 11)", ff_flat + "-c:v targa -pix_fmt gray -y OUT", "b.tga", true, 0, false,
         true},
        {"BMP3 24-bit", im + "-alpha off BMP3:OUT", "c.bmp", false, 0, false, false},
        {"BMP3 8-bit", im + "-alpha off -type Palette -compress None BMP3:OUT", "c.bmp", false, 0, false,
         false},
        {"BMP3 4-bit", im + "-alpha off -colors 16 -type Palette -compress None BMP3:OUT", "c.bmp", false, 0,
         false, false},
        {"BMP 124-byte header 24-bit", im + "-alpha off -compress None OUT", "c.bmp", false, 0, false, false},
        {"BMP 124-byte header 8-bit", im + "-alpha off -type Palette -compress None OUT", "c.bmp", false, 0,
         false, false},
        {"ffmpeg bmp bgr24", ff + "-c:v bmp -pix_fmt bgr24 -y OUT", "d.bmp", true, 0, false, false},
        {"ffmpeg bmp pal8", ff + "-c:v bmp -pix_fmt pal8 -y OUT", "d.bmp", true, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path(c.name);
        // Cases share file names, so an old file must go first; otherwise a tool that wrote
        // nothing would leave the previous case's picture to be read.
        std::filesystem::remove(path);
        std::string command = c.command;
        // Only the first OUT is replaced, and a command without one throws. A prefix stays in
        // front of the quoted path, so BMP3:OUT is still one word to the shell.
        command.replace(command.find("OUT"), 3, shell_quoted(path));
        int status = -1;
        command_run(command, &status);
        ASSERT_EQ(status, 0) << command;
        if (c.refused) {
            // Byte 2 of a Targa header is the image type. Checking for 11 proves that ffmpeg
            // really chose run-length grey, so the refusal below is tested on the intended kind of
            // file.
            ASSERT_EQ(bytes_read(path).at(2), 11);
        }
        Picture ours;
        bool read = picture_read(path, &ours);
        if (c.refused) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read);
        ASSERT_EQ(ours.width, W);
        ASSERT_EQ(ours.height, H);
        Bytes decoded = c.by_ffmpeg ? decode_ffmpeg(path) : decode_convert(path);
        ASSERT_EQ(decoded.size(), (std::size_t)W * H * 4);
        Picture seen = picture_from_rgba(decoded, W, H);
        EXPECT_LE(worst(ours, seen, {16, 8, 0}), c.tolerance);
        // Alpha is compared apart from colour and must be exact whatever the colour tolerance.
        if (c.alpha) {
            EXPECT_EQ(worst(ours, seen, {24}), 0);
        }
    }
}
