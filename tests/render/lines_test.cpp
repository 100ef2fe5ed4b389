// The line loops with the shading passes and a capture writer, through the image-file library: the
// number and order of the lines at every antialiasing level, extended pixels, the abort flag and
// a failed write, and the same picture through a bottom-up Targa file (read back by ImageMagick)
// and a top-down writer.
#include "itembuf_fixture.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "imagefiles/fmt_vuri.h"
#include "render/backdrop.h"

namespace {

class LinesTest : public ItembufTest {
  public:
    // The pixel view of the item-buffer cases: the centre of pixel (px, py) of a 100-wide image
    // lies at world (px - 49.5, ...), here with `height` lines.
    static void pixel_view(int level, int width = 100, int height = 80) {
        double fov = std::atan(0.5) / camera_half_angle_of_degree;
        view(view_parallel, {0, 0, -100}, {0, 0, 0}, fov, width, height, level);
    }
    // A horizontal band of the picture from world y0 to y1, as two faces.
    static void band(int m, double y0, double y1, double x0 = -60, double x1 = 60, double z = 0) {
        PagedRef a = vertex(x0, y0, z), b = vertex(x1, y0, z), c = vertex(x1, y1, z), d = vertex(x0, y1, z);
        face(m, a, c, b);
        face(m, a, d, c);
    }
    // Top to bottom: the colour of the middle pixel of each written line, run-length compressed;
    // the filtered lines at the stripes' edges (mixed colours) are left out.
    static std::vector<std::uint32_t> stripes(const std::vector<std::vector<std::uint32_t>> &lines) {
        std::vector<std::uint32_t> out;
        for (const auto &line : lines) {
            std::uint32_t c = line[line.size() / 2] & 0xFFFFFFu;
            if (c != 0xFFFFFF && c != 0xFF0000 && c != 0x00FF00 && c != 0x0000FF)
                continue;
            if (out.empty() || out.back() != c)
                out.push_back(c);
        }
        return out;
    }
    static void stripe_scene() {
        int red = material(0, {255, 0, 0}), green = material(0, {0, 255, 0}), blue = material(0, {0, 0, 255});
        band(red, 22, 35);
        band(green, 0, 12);
        band(blue, -30, -18);
    }
};

TEST_F(LinesTest, EveryLevelWritesEveryLineWithTheStripesInOrder) {
    stripe_scene();
    backdrop_settings.colour_a[0] = backdrop_settings.colour_a[1] = backdrop_settings.colour_a[2] = 255;
    const std::vector<std::uint32_t> expected = {0xFFFFFF, 0xFF0000, 0xFFFFFF, 0x00FF00,
                                                 0xFFFFFF, 0x0000FF, 0xFFFFFF};
    for (int level = 0; level <= 3; ++level) {
        capture = CaptureState{};
        ASSERT_TRUE(open_output("tstcap", temp_path("stripes").c_str(), 100, 80));
        pixel_view(level);
        project_all();
        int result = level ? render_lines_aa(0) : render_lines(0);
        EXPECT_EQ(result, 1) << level;
        ASSERT_EQ(capture.lines.size(), 80u) << level;
        for (const auto &line : capture.lines)
            ASSERT_EQ(line.size(), 100u);
        EXPECT_EQ(stripes(capture.lines), expected) << "level " << level;
        // Coverage: 255 on a face, 0 on the background.
        EXPECT_EQ(capture.lines[40 - 30][50] >> 24, 255u) << level; // the red band
        EXPECT_EQ(capture.lines[2][50] >> 24, 0u) << level;
        mif_close(render_output_image);
        render_output_image = nullptr;
        render_buffers_free(level);
    }
}

TEST_F(LinesTest, ExtendedPixelsCarryMaterialAndDepthWords) {
    int m = material(0, {300, -5, 30}); // channels are stored clamped
    band(m, -10, 10);
    const VUriDepthRange saved = vuri_depth_range;
    vuri_depth_range = {1.0, 1000.0, 4294967294.0 / 1000.0};
    std::uint32_t level0_depth = 0;
    for (int level : {0, 2}) {
        capture = CaptureState{};
        capture.extended = 1;
        ASSERT_TRUE(open_output("tstcap", temp_path("extended").c_str(), 100, 80));
        pixel_view(level);
        project_all();
        EXPECT_EQ(level ? render_lines_aa(1) : render_lines(1), 1);
        ASSERT_EQ(capture.extended_lines.size(), 80u);
        const ExtPixel face_pixel = capture.extended_lines[40][50],
                       background = capture.extended_lines[5][50];
        EXPECT_EQ(face_pixel.colour, 0xFFFF001Eu) << level;
        EXPECT_EQ(face_pixel.material, (std::uint32_t)m + 1) << level;
        // The flat face faces the view: every sample has the depth word of the level-0 pixel.
        EXPECT_GT(face_pixel.depth, 0u) << level;
        EXPECT_LT(face_pixel.depth, 0xFFFFFFFEu) << level;
        if (level == 0)
            level0_depth = face_pixel.depth;
        EXPECT_EQ(face_pixel.depth, level0_depth) << level;
        EXPECT_EQ(background.material, 0u) << level;
        EXPECT_EQ(background.depth, 0xFFFFFFFFu) << level;
        EXPECT_EQ(background.colour >> 24, 0u) << level;
        mif_close(render_output_image);
        render_output_image = nullptr;
        render_buffers_free(level);
    }
    vuri_depth_range = saved;
}

TEST_F(LinesTest, AnAbortOrAFailedWriteStopsAfterThatLine) {
    stripe_scene();
    struct Case {
        int level, abort_at, fail_at;
    };
    const Case cases[] = {{0, 7, -1}, {2, 7, -1}, {0, -1, 12}, {3, -1, 0}, {1, 79, -1}};
    for (const Case &c : cases) {
        capture = CaptureState{};
        capture.abort_at = c.abort_at;
        capture.fail_at = c.fail_at;
        render_abort = 0;
        ASSERT_TRUE(open_output("tstcap", temp_path("abort").c_str(), 100, 80));
        pixel_view(c.level);
        project_all();
        int result = c.level ? render_lines_aa(0) : render_lines(0);
        int stop = c.abort_at >= 0 ? c.abort_at : c.fail_at;
        EXPECT_EQ(result, 0) << c.level << " " << stop;
        EXPECT_EQ(capture.lines.size(), (std::size_t)stop + 1) << c.level << " " << stop;
        EXPECT_EQ(render_active_count(0) + render_active_count(1), 0) << "records returned";
        mif_close(render_output_image);
        render_output_image = nullptr;
        render_buffers_free(c.level);
    }
}

// ---- bottom-up and top-down files ----

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes; // top row first
    std::uint32_t at(int x, int y) const {
        const unsigned char *p = &bytes[((std::size_t)y * width + x) * 3];
        return (std::uint32_t)p[0] << 16 | (std::uint32_t)p[1] << 8 | p[2];
    }
};

// The picture as ImageMagick reads it, top row first.
Rgb magick_read(const std::string &path, int width, int height) {
    Rgb rgb;
    std::string command = "convert '" + path + "' -auto-orient -depth 8 rgb:- 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return rgb;
    rgb.bytes.resize((std::size_t)width * height * 3);
    std::size_t got = fread(rgb.bytes.data(), 1, rgb.bytes.size(), pipe);
    pclose(pipe);
    if (got != rgb.bytes.size())
        return Rgb{};
    rgb.width = width, rgb.height = height;
    return rgb;
}

bool has_writer(const char *name) {
    for (MifFormat **f = mif_formats; *f; ++f)
        if (std::string((*f)->name) == name && (*f)->open_write)
            return true;
    return false;
}

TEST_F(LinesTest, BottomUpAndTopDownFilesBothReadBackUpright) {
    if (std::system("convert -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    int red = material(0, {255, 0, 0}), blue = material(0, {0, 0, 255});
    band(red, 15, 38, -48, -20, 10);  // top left
    band(blue, -38, -15, 20, 48, 10); // bottom right
    const int w = 100, h = 80;
    // The bottom-up file: BMP stores the bottom line first (Targa files are written top down).
    std::string tga = temp_path("upright.bmp");
    ASSERT_TRUE(open_output("bmp", tga.c_str(), w, h));
    ASSERT_EQ(render_bottom_up_output, 1);
    pixel_view(0, w, h);
    project_all();
    ASSERT_EQ(render_lines(0), 1);
    mif_close(render_output_image);
    render_output_image = nullptr;
    render_buffers_free(0);
    Rgb bottom_up = magick_read(tga, w, h);
    ASSERT_EQ(bottom_up.width, w);

    // The top-down file: TIFF when its writer is there, else the capture record (top line first).
    Rgb top_down{w, h, std::vector<unsigned char>((std::size_t)w * h * 3)};
    bool tiff = has_writer("tiff");
    std::string tif = temp_path("upright.tif");
    capture = CaptureState{};
    ASSERT_TRUE(open_output(tiff ? "tiff" : "tstcap", tif.c_str(), w, h));
    ASSERT_EQ(render_bottom_up_output, 0);
    pixel_view(0, w, h);
    project_all();
    ASSERT_EQ(render_lines(0), 1);
    mif_close(render_output_image);
    render_output_image = nullptr;
    if (tiff) {
        top_down = magick_read(tif, w, h);
        ASSERT_EQ(top_down.width, w);
    } else {
        ASSERT_EQ(capture.lines.size(), (std::size_t)h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint32_t p = capture.lines[y][x];
                unsigned char *q = &top_down.bytes[((std::size_t)y * w + x) * 3];
                q[0] = (unsigned char)(p >> 16), q[1] = (unsigned char)(p >> 8), q[2] = (unsigned char)p;
            }
    }
    for (const Rgb *picture : {&bottom_up, &top_down}) {
        EXPECT_EQ(picture->at(15, 15), 0xFF0000u) << "red at the top left";
        EXPECT_EQ(picture->at(84, 64), 0x0000FFu) << "blue at the bottom right";
        EXPECT_EQ(picture->at(84, 15), 0xFFFFFFu);
    }
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differing += bottom_up.at(x, y) != top_down.at(x, y);
    EXPECT_LT(differing, w * h / 200);
}

} // namespace
