// The texeval developer tool: slices of the sample shaders read back by ImageMagick and by our
// reader, the checker's cells against texeval probe, and a shader that cannot be read.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "../imagefiles/image_test_util.h"
#include "tests/materials/shader_fixture.h"

namespace {

// Runs the built texeval program as a separate process and checks what it leaves behind: its exit
// status, its standard output, its error text and the pictures it writes. The tests have a slice
// written to a temporary file, read it back through picture_read and compare pixels with each
// other or with the colour that the probe command prints. Where an ImageMagick identify command is
// configured, it gives a second opinion on the format and size.
class TexevalTool : public ShaderTest {
  protected:
    void SetUp() override {
        ShaderTest::SetUp();
        imgtest::library_setup();
    }

  public:
    static std::string tool() { return std::string(TESSARINE_BUILD_DIR) + "/tools/texeval "; }
    // The exit status, with standard output in out.
    int run(const std::string &args, std::string *out = nullptr) {
        int status = 0;
        std::string text = imgtest::command_run(tool() + args + " 2>" + temp("texeval.err"), &status);
        if (out)
            *out = text;
        return status;
    }
    std::string identify(const std::string &path) {
        // An empty command means no ImageMagick; callers test this first, since the empty result
        // would fail their search for "TGA".
        if (!imgtest::tool_identify[0])
            return "";
        return imgtest::command_run(std::string(imgtest::tool_identify) + " " + path);
    }
    // Returns the text between "diffuse=" (8 characters) and the next space, so the line must hold
    // that field.
    static std::string probe_colour(const std::string &line) {
        std::size_t start = line.find("diffuse=") + 8;
        return line.substr(start, line.find(' ', start) - start);
    }
    // Builds the probe's r,g,b notation from a 0xRRGGBB pixel: 0xFF8000 gives "255,128,0".
    static std::string pixel_colour(uint32_t p) {
        return std::to_string(p >> 16 & 255) + "," + std::to_string(p >> 8 & 255) + "," +
               std::to_string(p & 255);
    }
};

TEST_F(TexevalTool, CheckerSliceChangesEveryHalfCellAndMatchesTheProbe) {
    std::string out = temp("checker.tga");
    ASSERT_EQ(run(sample("checker.SDR") + " " + out + " --size 200 --extent 400"), 0);
    if (imgtest::tool_identify[0]) {
        EXPECT_NE(identify(out).find("TGA 200x200"), std::string::npos) << identify(out);
    }
    imgtest::Picture p;
    ASSERT_TRUE(imgtest::picture_read(out, &p));
    ASSERT_EQ(p.width, 200);
    ASSERT_EQ(p.height, 200);
    // 2 cm a pixel, cells of 100 cm, halves of 50: a change every 25 pixels, at the halves only.
    for (int row : {3, 60, 190}) {
        for (int x = 1; x < 200; ++x) {
            bool changes = p.at(x, row) != p.at(x - 1, row);
            EXPECT_EQ(changes, x % 25 == 0) << "row " << row << " x " << x;
        }
    }
    for (int x = 1; x < 200; ++x)
        EXPECT_EQ(p.at(7, x) != p.at(7, x - 1), x % 25 == 0) << "column 7, y " << x;
    // The probe at pixel centres gives the same colours.
    for (auto [column, row] : {std::pair{0, 0}, {30, 10}, {120, 77}, {199, 199}}) {
        // Half a pixel reaches the centre, and y is flipped because rows run downwards: column
        // 120, row 77 gives x = 41, y = 45.
        double x = -200 + (column + 0.5) * 2, y = 200 - (row + 0.5) * 2;
        std::string line;
        ASSERT_EQ(
            run("probe " + sample("checker.SDR") + " " + std::to_string(x) + " " + std::to_string(y) + " 0",
                &line),
            0);
        EXPECT_EQ(probe_colour(line), pixel_colour(p.at(column, row))) << line;
    }
}

TEST_F(TexevalTool, EverySampleSliceIsWrittenAndRead) {
    for (const char *name : {"bands", "marble", "bricks", "glass", "mirror", "plain"}) {
        SCOPED_TRACE(name);
        // Both ways of making the slice write the same file, so each result is read before the
        // next replaces it.
        for (const char *road : {"", " --render"}) {
            std::string out = temp(std::string(name) + ".tga");
            ASSERT_EQ(
                run(sample(std::string(name) + ".SDR") + " " + out + " --size 64 --plane y --at 3" + road),
                0);
            if (imgtest::tool_identify[0]) {
                EXPECT_NE(identify(out).find("TGA 64x64"), std::string::npos);
            }
            imgtest::Picture p;
            ASSERT_TRUE(imgtest::picture_read(out, &p));
            EXPECT_EQ(p.width, 64);
        }
    }
    // The bricks picture repeats: the same colours one copy apart (100 cm: 16 of 64 pixels over 400).
    std::string out = temp("bricks-z.tga");
    ASSERT_EQ(run(sample("bricks.SDR") + " " + out + " --size 64"), 0);
    imgtest::Picture p;
    ASSERT_TRUE(imgtest::picture_read(out, &p));
    int same = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x + 16 < 64; ++x)
            same += p.at(x, y) == p.at(x + 16, y);
    // 48 columns by 64 rows are compared, 3072 pairs, and more than 2764 must match; a tenth may
    // differ.
    EXPECT_GT(same, 48 * 64 * 9 / 10);
    std::string line;
    run("probe " + sample("bricks.SDR") + " 10 10 0", &line);
    EXPECT_NE(line.find("diffuse="), std::string::npos) << line;
}

TEST_F(TexevalTool, AShaderThatCannotBeReadExitsOne) {
    EXPECT_EQ(run(temp("absent.SDR") + " " + temp("x.tga")), 1);
    EXPECT_NE(file_text(temp("texeval.err")).find("absent.SDR"), std::string::npos);
    EXPECT_EQ(run("probe " + temp("absent.SDR") + " 0 0 0"), 1);
    // A command line that texeval does not accept has its own status, 64, distinct from the 1 of
    // an unreadable shader.
    EXPECT_EQ(run("nothing"), 64);
}

} // namespace
