// Picture rotation: where pixels land (read back by ImageMagick and ffmpeg), the tile grid and
// progress, formats kept or refused, the errors, and every failure leaving the source whole and no
// temporary file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

#include "imagefiles/rotate.h"
#include "movie_test_util.h"

using namespace movtest;
using imgtest::Bytes;
using imgtest::tool_convert;
using imgtest::tool_ffmpeg;
using imgtest::tool_identify;

namespace {

// Each test gets an empty "pics" folder, writes a source picture there and turns it through
// rotate(), which passes the folder on to mif_rotate_file. The result replaces the source under
// the same name, so a test reads the same path before and after. names() lists what is left in the
// folder, which is how a leftover file is noticed. The stop lines are globals shared with the
// rotation code, so they are reset on both sides of a test.
class RotateTest : public MovieTest {
  protected:
    void SetUp() override {
        MovieTest::SetUp();
        folder = dir.path("pics");
        std::filesystem::create_directories(folder);
        rotate_test_stop_line[0] = rotate_test_stop_line[1] = -1;
    }
    void TearDown() override {
        // A stop line left set by a test that ended early would otherwise make a later rotation
        // fail.
        rotate_test_stop_line[0] = rotate_test_stop_line[1] = -1;
        MovieTest::TearDown();
    }
    std::string path(const std::string &name) const { return folder + "/" + name; }
    int rotate(const std::string &name) { return mif_rotate_file(name.c_str(), 0, folder.c_str()); }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            n.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are compared
        // with a fixed list.
        std::sort(n.begin(), n.end());
        return n;
    }
    std::string folder;
};

// The picture turned clockwise: destination (x, y) is source (y, height - 1 - x).
Picture turned(const Picture &p) {
    Picture t;
    t.width = p.height;
    t.height = p.width;
    t.pixels.resize(p.pixels.size());
    // For a 3 x 2 source the result is 2 x 3: (0, 0) comes from (0, 1), the bottom-left pixel, and
    // (1, 0) from (0, 0). The top byte is cleared, so whatever is compared with this picture must
    // carry no alpha.
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            t.pixels[(std::size_t)y * t.width + x] = p.at(y, p.height - 1 - x) & 0xFFFFFF;
    return t;
}

Bytes convert_rgb(const std::string &file) {
    Bytes rgba = imgtest::decode_convert(file);
    Bytes rgb;
    // Drops the fourth byte of each RGBA group. The bound i + 3 skips an incomplete last group,
    // and empty input gives an empty result.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

TEST_F(RotateTest, ThreeByTwoTurnsClockwise) {
    IMGTEST_REQUIRE(tool_convert);
    Picture p;
    p.width = 3;
    p.height = 2;
    p.pixels = {0x110000, 0x220000, 0x330000,  // top row
                0x000011, 0x000022, 0x000033}; // bottom row
    ASSERT_TRUE(imgtest::picture_write("utga24", path("s.tga"), p));
    ASSERT_EQ(rotate("s.tga"), 1);
    // Decoding with an outside tool keeps a mistake shared by the project's own reader and writer
    // from cancelling out.
    Bytes got = convert_rgb(path("s.tga"));
    // 2 x 3: the source's bottom-left top-left, its top-left top-right.
    Bytes want = {0, 0, 0x11, 0x11, 0, 0, 0, 0, 0x22, 0x22, 0, 0, 0, 0, 0x33, 0x33, 0, 0};
    EXPECT_EQ(got, want);
    EXPECT_EQ(names(), std::vector<std::string>{"s.tga"});
}

TEST_F(RotateTest, TheTileGridAndItsProgress) {
    // The expected grids fit tiles of 104 source pixels, rounded up: 105 needs 2 columns, 416 is
    // exactly 4 and 300 needs 3.
    struct Case {
        int width, height, cols, rows, maximum;
    } cases[] = {{105, 1, 2, 1, 1}, {416, 208, 4, 2, 3}, {300, 250, 3, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Picture p = imgtest::picture_test(c.width, c.height, false);
        ASSERT_TRUE(imgtest::picture_write("tga", path("g.tga"), p));
        // Clears what the previous case reported, so the messages and the maximum checked below
        // come from this rotation.
        progress_state_reset();
        ASSERT_EQ(rotate("g.tga"), 1);
        RotateGrid g = rotate_last_grid();
        EXPECT_EQ(g.cols, c.cols);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.tiles, c.cols * c.rows);
        EXPECT_EQ(g.progress_maximum, c.maximum);
        EXPECT_EQ(progress_state().title_message, 68);
        EXPECT_EQ(progress_state().bars[0].message, 340);
        EXPECT_EQ(progress_state().bars[0].maximum, c.maximum);
        Picture back;
        ASSERT_TRUE(imgtest::picture_read(path("g.tga"), &back));
        Picture want = turned(p);
        // The pixel vectors are flat and would compare equal for another shape with the same
        // count, so the width is checked on its own.
        ASSERT_EQ(back.width, want.width);
        for (auto &v : back.pixels)
            v &= 0xFFFFFF;
        EXPECT_TRUE(back.pixels == want.pixels);
    }
}

TEST_F(RotateTest, BottomUpAndTopDownSourcesGiveOneUprightResult) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    Picture p = imgtest::picture_test(130, 110, false);
    for (int descriptor : {0x00, 0x20}) {
        SCOPED_TRACE(descriptor);
        Bytes file = imgtest::tga_header(2, 24, p.width, p.height, descriptor);
        for (int row = 0; row < p.height; ++row) {
            // With descriptor 0 the first row in the file is y = 109, with 0x20 it is y = 0. Both
            // files therefore describe the same picture and must give the same result.
            int y = descriptor & 0x20 ? row : p.height - 1 - row;
            for (int x = 0; x < p.width; ++x) {
                uint32_t v = p.at(x, y);
                // Targa stores a pixel as blue, green, red, which is the low byte first.
                file.insert(file.end(), {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16)});
            }
        }
        imgtest::bytes_write(path("o.tga"), file);
        ASSERT_EQ(rotate("o.tga"), 1);
        // Byte 2 of the header is the image type. The source was written as type 2, uncompressed,
        // so the rotation keeps the Targa format but not the kind of packing.
        EXPECT_EQ(imgtest::bytes_read(path("o.tga"))[2], 10) << "run-length 24-bit Targa";
        EXPECT_TRUE(decode_rgb(path("o.tga")) == picture_rgb(turned(p)));
    }
}

TEST_F(RotateTest, JpegAndBmpKeepTheirFormats) {
    IMGTEST_REQUIRE(tool_identify);
    Picture p = imgtest::picture_test(120, 70, false);
    for (auto [format, name, kind] :
         {std::tuple{"jpeg", "a.jpg", "JPEG"}, std::tuple{"bmp", "a.bmp", "BMP3"}}) {
        ASSERT_TRUE(imgtest::picture_write(format, path(name), p));
        ASSERT_EQ(rotate(name), 1) << name;
        std::string info = imgtest::command_run(imgtest::shell_quoted(tool_identify) +
                                                " -format '%m %w %h' " + imgtest::shell_quoted(path(name)));
        // Width and height have changed places: 120 x 70 became 70 x 120.
        EXPECT_EQ(info, std::string(kind) + " 70 120");
    }
    // Only the BMP is compared pixel by pixel, because JPEG is lossy and would not return exact
    // values.
    EXPECT_TRUE(convert_rgb(path("a.bmp")) == picture_rgb(turned(p)));
}

TEST_F(RotateTest, AFormatWithoutWriterIsRefusedAndKept) {
    IMGTEST_REQUIRE(tool_convert);
    imgtest::command_run(imgtest::shell_quoted(tool_convert) + " -size 20x10 gradient:red-blue " +
                         imgtest::shell_quoted(path("g.gif")));
    Bytes before = imgtest::bytes_read(path("g.gif"));
    // If the tool had produced nothing, comparing two empty reads later would prove nothing.
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(rotate("g.gif"), 0);
    EXPECT_NE(error_log().find("Cannot create the file 'g.gif'."), std::string::npos) << error_log();
    EXPECT_EQ(imgtest::bytes_read(path("g.gif")), before);
    EXPECT_EQ(names(), std::vector<std::string>{"g.gif"});
}

TEST_F(RotateTest, NamesFoldersAndFilesThatAreMissing) {
    struct Case {
        const char *name;
        std::string folder;
    } cases[] = {{"", folder},
                 {"NULL", folder},
                 {"nil", folder},
                 {"a.tga", folder + "/nowhere"},
                 {"missing.tga", folder}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is a file that outlives a single call. Without the removal, the message of an
        // earlier case would satisfy the search below.
        std::filesystem::remove(error_log_path());
        EXPECT_EQ(mif_rotate_file(c.name, 0, c.folder.c_str()), 0);
        EXPECT_NE(error_log().find("Cannot find the picture file"), std::string::npos) << error_log();
        // The listing includes directories, so this would also catch a "nowhere" folder made on
        // the way.
        EXPECT_TRUE(names().empty());
    }
}

TEST_F(RotateTest, NotAPictureAndATruncatedTarga) {
    imgtest::bytes_write(path("n.tga"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    EXPECT_EQ(rotate("n.tga"), 0);
    EXPECT_NE(error_log().find("The file 'n.tga' cannot be read as a picture."), std::string::npos);

    Picture p = imgtest::picture_test(20, 10, false);
    ASSERT_TRUE(imgtest::picture_write("utga24", path("t.tga"), p));
    Bytes b = imgtest::bytes_read(path("t.tga"));
    // The file holds its bottom row first, so the 258 bytes kept are the header and source rows 9
    // to 6.
    b.resize(18 + 20 * 3 * 4); // the bottom four rows only
    imgtest::bytes_write(path("t.tga"), b);
    // Missing pixel data is not an error here, unlike the unreadable header above: the rotation
    // succeeds and fills with zeros.
    ASSERT_EQ(rotate("t.tga"), 1);
    Picture back;
    ASSERT_TRUE(imgtest::picture_read(path("t.tga"), &back));
    ASSERT_EQ(back.width, 10);
    ASSERT_EQ(back.height, 20);
    // The source's top six rows were missing: they became the right-hand columns, zero-filled.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) {
            // Column x comes from source row 9 - x. Column 3 is row 6, the last one present, and
            // column 4 is row 5, the first one missing.
            uint32_t want = x >= 4 ? 0 : p.at(y, 9 - x) & 0xFFFFFF;
            ASSERT_EQ(back.at(x, y) & 0xFFFFFF, want) << x << "," << y;
        }
}

TEST_F(RotateTest, FailuresLeaveTheSourceWholeAndNoTemporaryFile) {
    Picture p = imgtest::picture_test(230, 120, false);
    ASSERT_TRUE(imgtest::picture_write("utga24", path("s.tga"), p));
    Bytes before = imgtest::bytes_read(path("s.tga"));
    for (int phase : {0, 1}) {
        SCOPED_TRACE(phase);
        rotate_test_stop_line[phase] = 5;
        EXPECT_EQ(rotate("s.tga"), 0);
        // The stop is cleared before the next phase, or phase 0 would end the second rotation
        // before phase 1 is reached.
        rotate_test_stop_line[phase] = -1;
        EXPECT_TRUE(progress_abort) << "the stop is the global abort";
        // The abort flag stays set after the call returns and has to be cleared by hand before
        // another rotation.
        progress_abort = 0;
        EXPECT_EQ(imgtest::bytes_read(path("s.tga")), before);
        EXPECT_EQ(names(), std::vector<std::string>{"s.tga"});
    }
    // The default action of SIGXFSZ ends the process. When it is ignored, a write past the limit
    // fails with an error that the rotation can handle.
    void (*old)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so the process can raise it again without special rights.
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked only after the limit and the signal are restored, so the
    // test's own output is not subject to them.
    int r = rotate("s.tga");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(imgtest::bytes_read(path("s.tga")), before);
    EXPECT_EQ(names(), std::vector<std::string>{"s.tga"});
}

TEST_F(RotateTest, AnExistingUnderscoreFileIsNeverTouched) {
    Picture p = imgtest::picture_test(30, 20, false);
    ASSERT_TRUE(imgtest::picture_write("tga", path("photo.tga"), p));
    imgtest::bytes_write(path("_photo.tga"), {'m', 'i', 'n', 'e'});
    ASSERT_EQ(rotate("photo.tga"), 1);
    EXPECT_EQ(imgtest::bytes_read(path("_photo.tga")), (Bytes{'m', 'i', 'n', 'e'}));
    // '_' sorts before the lower-case letters, hence this order.
    EXPECT_EQ(names(), (std::vector<std::string>{"_photo.tga", "photo.tga"}));
    Picture back;
    ASSERT_TRUE(imgtest::picture_read(path("photo.tga"), &back));
    EXPECT_EQ(back.width, 20);
}

} // namespace
