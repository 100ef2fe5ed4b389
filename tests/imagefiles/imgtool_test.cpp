// The imgtool developer tool, run as other checks run it.
#include <gtest/gtest.h>

#include "image_test_util.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// Runs the command-line tool as a child process and judges it by its exit status and printed text.
// Source pictures are made in the test's own process, mostly through the library, and reach the
// tool as files in a temporary folder. The tool then converts, compares or describes them, and
// later steps often read files that earlier steps left there, so the order within a test matters.
// The statuses expected are 0 for success, 1 when a comparison fails, 2 when a file or name is
// refused and 64 when an argument is missing.
class Imgtool : public ::testing::Test {
  protected:
    // Needed for the pictures that the tests write through the library themselves; the tool is a
    // separate process and shares none of this state.
    void SetUp() override { library_setup(); }

    // The arguments go into the shell command as they are, so paths in them must already be
    // quoted. Error output is dropped, which lets callers compare the returned text exactly;
    // status may be null.
    std::string run(const std::string &args, int *status) {
        return command_run(shell_quoted(TESSARINE_IMGTOOL) + " " + args + " 2>/dev/null", status);
    }
    // For command lines only. Library and filesystem calls need the plain dir.path(), or the
    // quotes would become part of the name.
    std::string file(const std::string &name) { return shell_quoted(dir.path(name)); }

    TempDir dir;
};

} // namespace

// Each output is the input of the next conversion, while the comparison stays with the first
// source, so a loss at any link of the chain shows.
TEST_F(Imgtool, ConvertsExactlyAmongTheTrueColourForms) {
    struct Set {
        // The first set passes through 24-bit forms, which read back alpha 0, so its source has
        // alpha 0 throughout; the ramp is used where alpha must survive.
        bool alpha_ramp;
        std::vector<std::string> names;
    } sets[] = {
        {false, {"a.tga", "a.t24", "a.u24", "a.bmp", "a.tgu", "a.t32", "a.u32"}},
        {true, {"b.tgu", "b.t32", "b.u32"}},
    };
    for (const Set &set : sets) {
        std::string source = dir.path(set.alpha_ramp ? "source_ramp.u32" : "source.u32");
        ASSERT_TRUE(picture_write(nullptr, source, picture_test(97, 61, set.alpha_ramp)));
        std::string from = source;
        for (const std::string &name : set.names) {
            SCOPED_TRACE(name);
            int status = -1;
            run("convert " + shell_quoted(from) + " " + file(name), &status);
            // An assertion, because the next conversion would have no input without this file.
            ASSERT_EQ(status, 0);
            EXPECT_EQ(run("compare --max 0 " + shell_quoted(source) + " " + file(name), &status),
                      "max_diff r=0 g=0 b=0 a=0\n");
            EXPECT_EQ(status, 0);
            from = dir.path(name);
        }
    }
    // A format named on the command line, accepted by its "tga" extension.
    int status = -1;
    // Left in the folder by the second set above.
    std::string ramp = dir.path("source_ramp.u32");
    run("convert " + shell_quoted(ramp) + " " + file("named.tga") + " --format tga32", &status);
    EXPECT_EQ(status, 0);
    // The reader is called "tga" even though the writer was named "tga32"; bits=32 shows that the
    // alpha channel was stored.
    EXPECT_EQ(run("info " + file("named.tga"), &status),
              "format=tga width=97 height=61 bits=32 bottom_up=0\n");
    // The option stands after the files here and before them in the loop above; both orders are
    // accepted.
    run("compare " + shell_quoted(ramp) + " " + file("named.tga") + " --max 0", &status);
    EXPECT_EQ(status, 0);
    // The named format must also take the extension.
    run("convert " + shell_quoted(ramp) + " " + file("named.bmp") + " --format tga32", &status);
    EXPECT_EQ(status, 2);
}

// Covers the exit statuses of compare: a caller can tell pictures that differ (1) from a file that
// cannot be read (2) and from wrong usage (64).
TEST_F(Imgtool, CompareReportsDifferencesAndSizes) {
    Picture p = picture_test(97, 61, false);
    ASSERT_TRUE(picture_write(nullptr, dir.path("a.u24"), p));
    ASSERT_TRUE(picture_write(nullptr, dir.path("a.u16"), p));
    ASSERT_TRUE(picture_write(nullptr, dir.path("narrow.u24"), picture_test(96, 61, false)));
    int status = -1;
    // Without --max the differences are printed but do not change the status.
    std::string out = run("compare " + file("a.u24") + " " + file("a.u16"), &status);
    EXPECT_EQ(status, 0);
    // A prefix test: rfind with position 0 can match only at the start. The numbers themselves are
    // left open.
    EXPECT_EQ(out.rfind("max_diff r=", 0), 0u);
    // Failing at 0 and passing at 7 places the largest channel difference of the 16-bit form
    // between 1 and 7.
    run("compare --max 0 " + file("a.u24") + " " + file("a.u16"), &status);
    EXPECT_EQ(status, 1);
    run("compare --max 7 " + file("a.u24") + " " + file("a.u16"), &status);
    EXPECT_EQ(status, 0);
    // A width of 96 against 97 fails even though no limit was given.
    run("compare " + file("a.u24") + " " + file("narrow.u24"), &status);
    EXPECT_EQ(status, 1);
    run("compare " + file("a.u24") + " " + file("missing.tga"), &status);
    EXPECT_EQ(status, 2);
    run("info " + file("missing.tga"), &status);
    EXPECT_EQ(status, 2);
    run("compare " + file("a.u24"), &status);
    EXPECT_EQ(status, 64);
}

TEST_F(Imgtool, InfoOnATopDownFile) {
    // The macro returns from the function it stands in, so it has to be used in the test body
    // itself.
    IMGTEST_REQUIRE(tool_ffmpeg);
    std::string raw = dir.path("source.rgba");
    bytes_write(raw, picture_rgba(picture_test(97, 61, false)));
    int status = -1;
    // Raw video has no header, so size and pixel format must be given: one frame is 97 * 61 * 4 =
    // 23668 bytes.
    command_run(shell_quoted(tool_ffmpeg) + " -v error -f rawvideo -pix_fmt rgba -s 97x61 -i " +
                    shell_quoted(raw) + " -c:v targa -pix_fmt bgr24 -y " + file("top.tga"),
                &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(run("info " + file("top.tga"), &status), "format=tga width=97 height=61 bits=24 bottom_up=0\n");
    EXPECT_EQ(status, 0);
}

// From a 97 x 61 Targa to each format written here and back to Targa: the channels a format
// keeps come back exactly, the preview's on a picture whose neighbours differ by 5 or more,
// JPEG's within its bound.
TEST_F(Imgtool, RoundTripsThroughTheOtherFormats) {
    // Largest channel difference of a smooth gradient through our quality-100 JPEG, measured once.
    constexpr int jpeg_bound = 3;
    Picture ramp = picture_test(97, 61, true);
    Picture apart = ramp;
    // Red alone varies, modulo 256. A step in x changes it by 37, or by 219 when it wraps (255 at
    // x=6, y=3 becomes 36 at x=7); a step in y changes it by 11 or 245.
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            apart.pixels[(std::size_t)y * 97 + x] = (uint32_t)((x * 37 + y * 11) & 0xFF) << 16 | 0x4080;
    Picture smooth = apart;
    // Each colour channel runs from 0 to 255 across the picture: the divisors are the largest x
    // (96), the largest y (60) and their sum (156).
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            smooth.pixels[(std::size_t)y * 97 + x] = (uint32_t)(x * 255 / 96) << 16 |
                                                     (uint32_t)(y * 255 / 60) << 8 |
                                                     (uint32_t)((x + y) * 255 / 156);
    ASSERT_TRUE(picture_write(nullptr, dir.path("ramp.u32"), ramp));
    ASSERT_TRUE(picture_write(nullptr, dir.path("apart.u24"), apart));
    ASSERT_TRUE(picture_write(nullptr, dir.path("smooth.u24"), smooth));
    struct Case {
        // A null format leaves the choice to the extension, and a null expected line means the
        // bound is used instead. The extension of back decides whether alpha can be seen: b and d
        // return as .u32 and must match in alpha too.
        const char *source, *name, *format, *back, *expected;
    } cases[] = {
        {"ramp.u32", "a.tif", nullptr, "a_back.u24", "max_diff r=0 g=0 b=0 a=255"},
        {"ramp.u32", "b.tif", "tiff32", "b_back.u32", "max_diff r=0 g=0 b=0 a=0"},
        {"ramp.u32", "c.rgb", nullptr, "c_back.u24", "max_diff r=0 g=0 b=0 a=255"},
        {"ramp.u32", "d.aro", nullptr, "d_back.u32", "max_diff r=0 g=0 b=0 a=0"},
        {"ramp.u32", "e.dat", nullptr, "e_back.u24", "max_diff r=0 g=0 b=0 a=255"},
        {"apart.u24", "f.prw", nullptr, "f_back.u24", "max_diff r=0 g=0 b=0 a=0"},
        {"smooth.u24", "g.jpg", nullptr, "g_back.u24", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        run("convert " + file(c.source) + " " + file(c.name) +
                (c.format ? std::string(" --format ") + c.format : ""),
            &status);
        ASSERT_EQ(status, 0);
        run("convert " + file(c.name) + " " + file(c.back), &status);
        ASSERT_EQ(status, 0);
        // The alpha ramp against a 24-bit Targa, which reads alpha 0, shows as a=255.
        std::string diff = run("compare " + file(c.source) + " " + file(c.back), &status);
        if (c.expected) {
            EXPECT_EQ(diff, std::string(c.expected) + "\n");
        } else {
            // The first comparison had no limit and so says nothing about the bound; its text is
            // kept to explain a failure.
            run("compare --max " + std::to_string(jpeg_bound) + " " + file(c.source) + " " + file(c.back),
                &status);
            EXPECT_EQ(status, 0) << diff;
        }
    }
    int status = -1;
    // These files remain from the loop. TIFF and RGB hand out the bottom row first, yet their
    // round trips matched, so the conversion also puts rows in the right order.
    EXPECT_EQ(run("info " + file("b.tif"), &status), "format=tiff width=97 height=61 bits=32 bottom_up=1\n");
    EXPECT_EQ(run("info " + file("g.jpg"), &status), "format=jpeg width=97 height=61 bits=24 bottom_up=0\n");
    EXPECT_EQ(run("info " + file("f.prw"), &status), "format=prw width=97 height=61 bits=24 bottom_up=0\n");
    EXPECT_EQ(run("info " + file("d.aro"), &status), "format=aro width=97 height=61 bits=32 bottom_up=0\n");
    EXPECT_EQ(run("info " + file("c.rgb"), &status), "format=rgb width=97 height=61 bits=24 bottom_up=1\n");
}

// Names no writer claims end with a message and exit status 2, never a crash or a guessed
// format, and leave no file; ".sgi" is an SGI picture; a run-length BMP says why it is refused.
TEST_F(Imgtool, RefusedNamesAndFilesSayWhy) {
    std::string source = dir.path("source.tga");
    ASSERT_TRUE(picture_write("tga", source, picture_test(9, 7, false)));
    struct Case {
        const char *out;
        int status;
        const char *says; // part of the message on the error output, "" when it succeeds
    } cases[] = {
        {"out.xyz", 2, "no picture format writes that extension"},
        {"out.XYZ", 2, "no picture format writes that extension"},
        {"noext", 2, "no picture format writes that extension"},
        {"out.epx", 2, "cannot create"}, // the VUri writer needs a render's camera
        {"out.sgi", 0, ""},
        {"out.SGI", 0, ""},
        {"out.Tga", 0, ""},
        {"folder.tga", 2, "cannot create"},
    };
    // A folder already holds this name, so creation fails although the extension is a known one.
    std::filesystem::create_directories(dir.path("folder.tga"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        int status = -1;
        // Built without run(), which would discard the error output that is examined here.
        std::string said = command_run(shell_quoted(TESSARINE_IMGTOOL) + " convert " + shell_quoted(source) +
                                           " " + file(c.out) + " 2>&1",
                                       &status);
        EXPECT_EQ(status, c.status) << said;
        // Searching for "" finds it at position 0, so the successful cases pass whatever was
        // printed.
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        // folder.tga is left out because the folder itself exists under that name.
        if (c.status != 0 && std::string(c.out) != "folder.tga") {
            EXPECT_FALSE(std::filesystem::exists(dir.path(c.out)));
        }
    }
    EXPECT_EQ(run("info " + file("out.sgi"), nullptr).rfind("format=rgb ", 0), 0u);

    // An 8-bit run-length bitmap: compression 1, one line of two encoded runs and the end mark.
    Bytes rle = bmp_header(4, 1, 8, 54 + 1024, 256, 1);
    // 256 grey entries of 4 bytes fill the 1024 bytes between the header and the data offset;
    // entry 7 is 0x070707.
    for (int i = 0; i < 256; ++i)
        put32(rle, (uint32_t)i * 0x010101u);
    // Two pixels of index 7 and two of index 9 fill the width of 4, then 0, 1 ends the bitmap. The
    // data is complete, so the compression is the reason for refusal.
    for (int b : {2, 7, 2, 9, 0, 1})
        rle.push_back((uint8_t)b);
    bytes_write(dir.path("rle.bmp"), rle);
    int status = -1;
    std::string said =
        command_run(shell_quoted(TESSARINE_IMGTOOL) + " info " + file("rle.bmp") + " 2>&1", &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(said.find("run-length compressed BMP files"), std::string::npos) << said;
}
