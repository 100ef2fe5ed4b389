// Where the top of a picture ends up: pictures written by ImageMagick in every format it writes
// and we read, read by us, written again in every format we write and ImageMagick reads, and
// decoded by ImageMagick. A red block marks the top left and a blue block the bottom right; the
// blocks are large enough to survive JPEG and the 8-bit palette.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_test_util.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

constexpr int W = 32, H = 24, block = 8;

uint32_t mark_colour(int x, int y) {
    if (x < block && y < block)
        return 0xFF0000;
    if (x >= W - block && y >= H - block)
        return 0x0000FF;
    return 0xFFFFFF;
}

// Where the mark must be, judged at the blocks' centres and the two other corners.
struct Probe {
    int x, y;
    uint32_t colour;
};
constexpr Probe probes[] = {
    {block / 2, block / 2, 0xFF0000},
    {W - block / 2, H - block / 2, 0x0000FF},
    {W - block / 2, block / 2, 0xFFFFFF},
    {block / 2, H - block / 2, 0xFFFFFF},
};

bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 48)
            return false;
    return true;
}

// The first probe that does not hold, or an empty text.
std::string mark_error(const Picture &p) {
    if (p.width != W || p.height != H)
        return "size " + std::to_string(p.width) + "x" + std::to_string(p.height);
    for (const Probe &probe : probes) {
        uint32_t got = p.at(probe.x, probe.y) & 0xFFFFFF;
        if (!near(got, probe.colour)) {
            char text[96];
            std::snprintf(text, sizeof text, "(%d, %d) is %06X, not %06X", probe.x, probe.y, got,
                          probe.colour);
            return text;
        }
    }
    return "";
}

// ImageMagick's plain reading, as `display` and `convert` show a picture: without -auto-orient.
Picture magick_plain(const std::string &spec) {
    std::string out = command_run(shell_quoted(tool_convert) + " " + shell_quoted(spec) + " -depth 8 rgba:-");
    Bytes rgba(out.begin(), out.end());
    if (rgba.size() != (std::size_t)W * H * 4)
        return Picture{};
    return picture_from_rgba(rgba, W, H);
}

class Orientation : public ::testing::Test {
  protected:
    void SetUp() override {
        IMGTEST_REQUIRE(tool_convert);
        library_setup();
        std::vector<uint8_t> rgb;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int shift : {16, 8, 0})
                    rgb.push_back((uint8_t)(mark_colour(x, y) >> shift));
        bytes_write(dir.path("mark.rgb"), rgb);
    }
    // ImageMagick writes the mark under name with its options; the path of the file.
    std::string magick_write(const std::string &name, const std::string &options, const std::string &coder) {
        std::string path = dir.path("sources/" + name);
        int status = -1;
        command_run(shell_quoted(tool_convert) + " -size " + std::to_string(W) + "x" + std::to_string(H) +
                        " -depth 8 rgb:" + shell_quoted(dir.path("mark.rgb")) + " " + options + " " +
                        shell_quoted(coder + path),
                    &status);
        EXPECT_EQ(status, 0) << name;
        return path;
    }
    TempDir dir;
};

} // namespace

TEST_F(Orientation, EveryFormatWeReadAndWriteAgreesWithImageMagick) {
    // ImageMagick 6 writes Targa files top line first but leaves the origin bit clear, so its
    // Targa files are asked for with the top-left origin that they really have; the hand-made
    // file has the bottom-left origin with the bottom line first, as other programs and earlier
    // builds of ours write them.
    struct Source {
        const char *name, *options, *coder; // coder: ImageMagick's variant prefix, "" for none
    } sources[] = {
        {"im.tga", "-orient TopLeft", ""},
        {"im_rle.tga", "-orient TopLeft -compress RLE", ""},
        {"im8.tga", "-orient TopLeft -type Palette", ""},
        {"im.bmp", "-type TrueColor", "BMP3:"},
        {"im8.bmp", "-type Palette", "BMP3:"},
        {"im4.bmp", "-colors 4 -type Palette", "BMP3:"},
        {"im.jpg", "-quality 95", ""},
        {"im.gif", "", ""},
        {"im.sgi", "", ""},
        {"im.rgb", "", "SGI:"},
        {"im.tif", "", ""},
    };
    struct Target {
        const char *format, *extension;
    } targets[] = {
        {"tga", "tga"},   {"tgu", "tga"},   {"tga8", "tga"},   {"tga16", "tga"},  {"tga24", "tga"},
        {"tga32", "tga"}, {"utga8", "tga"}, {"utga16", "tga"}, {"utga24", "tga"}, {"utga32", "tga"},
        {"bmp", "bmp"},   {"jpeg", "jpg"},  {"rgb", "sgi"},    {"tiff", "tif"},   {"tiff32", "tif"},
    };
    std::vector<std::string> inputs;
    for (const Source &source : sources)
        inputs.push_back(magick_write(source.name, source.options, source.coder));
    Bytes bottom_left = tga_header(2, 24, W, H, 0);
    for (int y = H - 1; y >= 0; --y)
        for (int x = 0; x < W; ++x)
            for (int shift : {0, 8, 16})
                bottom_left.push_back((uint8_t)(mark_colour(x, y) >> shift));
    inputs.push_back(dir.path("sources/bottom_left.tga"));
    bytes_write(inputs.back(), bottom_left);

    for (const std::string &input : inputs) {
        SCOPED_TRACE(input);
        Picture read;
        ASSERT_TRUE(picture_read(input, &read));
        ASSERT_EQ(mark_error(read), "") << "as we read it";
        for (const Target &t : targets) {
            SCOPED_TRACE(t.format);
            std::string out = dir.path("out/" + std::string(t.format) + "." + t.extension);
            ASSERT_TRUE(picture_write(t.format, out, read));
            EXPECT_EQ(mark_error(magick_plain(out)), "") << "as ImageMagick shows it";
        }
    }
}
