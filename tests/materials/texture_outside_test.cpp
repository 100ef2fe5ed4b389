// Every texel of a picture with noise, loaded from each format ImageMagick writes, against
// ImageMagick's own decoding of the same file: this checks the tile addressing at every edge.
#include "texture_fixture.h"

using imgtest::Bytes;

TEST_F(TextureTest, EveryTexelMatchesImageMagick) {
    IMGTEST_REQUIRE(imgtest::tool_convert);
    const int w = 300, h = 200;
    imgtest::Picture p = noise(w, h, 11);
    std::string raw = path("noise.rgba");
    imgtest::bytes_write(raw, imgtest::picture_rgba(p));
    struct Case {
        const char *name;
        const char *options; // before the output name
    } cases[] = {
        {"noise.tga", "-alpha off"},
        {"noise.bmp", "-alpha off -define bmp:format=bmp3"},
        {"noise.jpg", "-alpha off -quality 90"},
        {"noise.tif", "-alpha off -compress none"},
        {"noise.gif", "-alpha off -colors 256"},
        // 4-bit BMP files deliver colours even when indexes are asked for: true colour texels.
        {"noise4.bmp", "-alpha off -colors 16 -type palette -depth 4 -compress none -define bmp:format=bmp3"},
        {"noise8.bmp", "-alpha off -colors 200 -type palette -compress none -define bmp:format=bmp3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        imgtest::command_run(imgtest::shell_quoted(imgtest::tool_convert) +
                                 " -size 300x200 -depth 8 rgba:" + imgtest::shell_quoted(raw) + " " +
                                 c.options + " " + imgtest::shell_quoted(path(c.name)),
                             &status);
        ASSERT_EQ(status, 0);
        if (std::string(c.name).find(".bmp") != std::string::npos && c.name[5] != '.') {
            ASSERT_EQ(imgtest::bytes_read(path(c.name))[28], c.name[5] == '4' ? 4 : 8) << "bits per pixel";
        }
        Bytes decoded = imgtest::decode_convert(path(c.name));
        ASSERT_EQ(decoded.size(), (std::size_t)w * h * 4);
        const Texture *t = texture_record(load(c.name));
        ASSERT_EQ(t->state, texture_state_loaded);
        ASSERT_EQ(t->width, w);
        ASSERT_EQ(t->height, h);
        EXPECT_EQ(t->palette != nullptr, std::string(c.name) == "noise8.bmp");
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *d = &decoded[((std::size_t)y * w + x) * 4];
                uint32_t want = (uint32_t)d[0] << 16 | (uint32_t)d[1] << 8 | d[2];
                mismatches += texel(t, x, y) != want;
            }
        EXPECT_EQ(mismatches, 0);
    }
}
