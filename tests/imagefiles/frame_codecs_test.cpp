// The frame encoders, checked through ffmpeg: DIB frames decode to their sources exactly, RLE8
// frames decode to what the Targa 8-bit writer makes of the same picture (one dither serves both),
// JPEG frames of a render and of a gradient stay close to their sources.
#include <gtest/gtest.h>

#include <filesystem>

#include "imagefiles/avi.h"
#include "imagefiles/frame_codecs.h"
#include "movie_test_util.h"

using namespace movtest;
using imgtest::tool_ffmpeg;

namespace {

class FrameCodecTest : public MovieTest {
  protected:
    void TearDown() override {
        avi_close();
        avi_options = avi_options_default;
        MovieTest::TearDown();
    }
    // A one-frame AVI of the picture with the handler.
    std::string one_frame_movie(const Picture &p, std::uint32_t handler, std::uint32_t quality,
                                const std::string &name) {
        avi_options.handler = handler;
        avi_options.quality = quality;
        std::string path = dir.path(name);
        char buffer[avi_path_bytes];
        std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
        avi_set_frame_size(p.width, p.height);
        EXPECT_EQ(avi_create_batch(buffer), 1);
        EXPECT_EQ(avi_add_frame(p.pixels.data()), 1);
        EXPECT_EQ(avi_close(), 1);
        return path;
    }
};

// Noise in every channel, so that runs and literals of every length occur.
Picture noisy(int width, int height) {
    Picture p = imgtest::picture_test(width, height, false);
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        if ((i / 7) % 3 == 0)
            p.pixels[i] = 0x204080; // flat stretches between the noise
    return p;
}

TEST_F(FrameCodecTest, DibFramesDecodeExactly) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    for (auto [w, h] : {std::pair{97, 61}, std::pair{640, 480}}) {
        Picture p = noisy(w, h);
        for (auto &v : p.pixels)
            v &= 0xFFFFFF;
        std::string path = one_frame_movie(p, avi_code("DIB "), 9500, "dib" + std::to_string(w) + ".avi");
        EXPECT_TRUE(decode_rgb(path) == picture_rgb(p)) << w << " x " << h;
    }
}

TEST_F(FrameCodecTest, Rle8FramesMatchTheTarga8BitWriter) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    for (auto [w, h] : {std::pair{97, 61}, std::pair{640, 480}}) {
        Picture p = noisy(w, h);
        std::string movie = one_frame_movie(p, avi_code("mrle"), 9500, "rle" + std::to_string(w) + ".avi");
        // The Targa writer is given the rows top first, so that its dither positions count from
        // the top-left corner; a file stored bottom-up then holds the picture upside down.
        std::string tga = dir.path("t" + std::to_string(w) + ".tga");
        MifImage *slot = mif_create("utga8", tga.c_str(), -1, w, h, 0, nullptr);
        ASSERT_NE(slot, nullptr);
        bool flipped = slot->bottom_up;
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(mif_write_line(slot, p.pixels.data() + (std::size_t)y * w, w), w);
        ASSERT_EQ(mif_close(slot), 1);
        Bytes from_movie = decode_rgb(movie), from_targa = decode_rgb(tga, flipped ? "-vf vflip" : "");
        ASSERT_EQ(from_movie.size(), (std::size_t)w * h * 3);
        EXPECT_TRUE(from_movie == from_targa) << w << " x " << h;
        std::string said;
        EXPECT_EQ(ffmpeg_null(movie, &said), 0);
        EXPECT_EQ(said, "") << "decoded without a complaint";
    }
}

TEST_F(FrameCodecTest, Rle8RunsAndLiteralsDecodeToTheirIndexes) {
    // A run of five, then five pixels without a run: one literal, padded to an even length.
    Picture p;
    p.width = 10;
    p.height = 1;
    uint32_t a = 0x000000, b = 0xFFFFFF, c = 0xFF0000, d = 0x00FF00;
    p.pixels = {a, a, a, a, a, b, c, d, a, b};
    FrameBytes out;
    frame_encode_rle8(p.pixels.data(), 10, 1, 10, &out);
    FrameBytes want = {5, 0, 0, 5, 255, 224, 28, 0, 255, 0, 0, 0, 0, 1};
    EXPECT_EQ(out, want);
    // Two pixels between runs are written as runs of one.
    p.pixels = {a, a, a, b, c, d, d, d, d, d};
    frame_encode_rle8(p.pixels.data(), 10, 1, 10, &out);
    want = {3, 0, 1, 255, 1, 224, 5, 28, 0, 0, 0, 1};
    EXPECT_EQ(out, want);
}

TEST_F(FrameCodecTest, JpegFramesStayCloseToTheirSources) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    std::string room = dir.path("room.tga");
    int status = -1;
    tool_run(TESSARINE_RENDER, "scene:room --size 160x120 --quiet --out " + imgtest::shell_quoted(room),
             &status);
    ASSERT_EQ(status, 0);
    Picture rendered;
    ASSERT_TRUE(imgtest::picture_read(room, &rendered));
    for (auto &v : rendered.pixels)
        v &= 0xFFFFFF;
    Picture gradient = frame_picture(160, 120, 0);
    for (const Picture *p : {&rendered, &gradient}) {
        std::string path = one_frame_movie(*p, avi_code("MJPG"), 9500, p == &rendered ? "r.avi" : "g.avi");
        double db = psnr(decode_rgb(path), picture_rgb(*p));
        EXPECT_GE(db, 38.0) << (p == &rendered ? "the render" : "the gradient");
    }
    FrameBytes low, high;
    ASSERT_EQ(frame_encode_jpeg(gradient.pixels.data(), 160, 120, 160, 5, &low), 1);
    ASSERT_EQ(frame_encode_jpeg(gradient.pixels.data(), 160, 120, 160, 100, &high), 1);
    EXPECT_LT(low.size(), high.size()) << "the quality reaches libjpeg";
    EXPECT_EQ(low[0], 0xFF);
    EXPECT_EQ(low[1], 0xD8);
}

} // namespace
