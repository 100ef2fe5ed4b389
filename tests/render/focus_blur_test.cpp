// The focus-blur window, driven directly with made-up lines and depths: the delay of ten lines
// and the flush, short renders, the kernels and their spread, nearer and farther blurred
// pixels beside sharp ones, the picture's edges, the antialiasing radius rule, huge radii and
// channel sums below zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../imagefiles/image_test_util.h"
#include "editors/camera_table.h"
#include "imagefiles/mif.h"
#include "render/antialias.h"
#include "render/focus_blur.h"
#include "render/render_output.h"

namespace {

constexpr double focus_inverse = 0.01;

struct Lines {
    int width = 0, height = 0;
    std::vector<uint32_t> colour;
    std::vector<double> depth;
    std::vector<int> refined;
    Lines(int w, int h, uint32_t c = 0xFF000000u)
        : width(w), height(h), colour((std::size_t)w * h, c), depth((std::size_t)w * h, focus_inverse),
          refined((std::size_t)w * h, 0) {}
    std::size_t at(int x, int y) const { return (std::size_t)y * width + x; }
};

// The depth that gives radius r when the blur divisor is width / 500 (radius = trunc(|delta|)).
double depth_for(int r) { return focus_inverse + r + (r < 0 ? -0.5 : 0.5); }

class FocusBlur : public ::testing::Test {
  protected:
    void SetUp() override {
        imgtest::library_setup();
        saved_camera_ = current_camera;
        saved_aa_ = aa_state;
        record_ = camera_record_default();
        record_.flags = camera_flag_focus;
        record_.inv_focus_distance = focus_inverse;
        record_.blur = 1e30;
        current_camera = &record_;
        saved_current_ = camera_table.current;
        camera_table.current = nullptr;
        render_out.lines_written = 0;
        render_out.write_error = 0;
    }
    void TearDown() override {
        camera_table.current = saved_current_;
        render_focus_lines_free();
        current_camera = saved_camera_;
        aa_state = saved_aa_;
    }

    // Runs the lines through the window and the writer into a 32-bit Targa file; the lines the
    // file holds, in file order, and the writes' results.
    std::vector<uint32_t> run(const Lines &in, int level = 0,
                              std::vector<std::vector<uint32_t>> *outputs = nullptr) {
        aa_state.level = level;
        aa_state.step = level + 1;
        aa_state.width = aa_state.internal_width = in.width;
        aa_state.height = aa_state.internal_height = in.height;
        EXPECT_EQ(render_focus_lines_alloc(), 1);
        std::string path = dir_.path("focus.tga");
        std::remove(path.c_str());
        render_output_image = mif_create("tgu", path.c_str(), -1, in.width, in.height, 0, nullptr);
        EXPECT_NE(render_output_image, nullptr);
        std::vector<uint32_t> line((std::size_t)in.width);
        for (int y = 0; y < in.height; ++y) {
            focus_stage_clear_refined();
            for (int x = 0; x < in.width; ++x) {
                focus_stage_depth(x * aa_state.step, in.depth[in.at(x, y)]);
                if (in.refined[in.at(x, y)])
                    focus_stage_refined(x * aa_state.step);
                line[(std::size_t)x] = in.colour[in.at(x, y)];
            }
            focus_blur_line(line.data(), in.width, in.height);
            if (outputs)
                outputs->push_back(line);
            EXPECT_EQ(render_write_focus_line(line.data(), in.width, 0), 1) << y;
        }
        mif_close(render_output_image);
        render_output_image = nullptr;
        MifImage *back = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
        std::vector<uint32_t> file;
        EXPECT_NE(back, nullptr);
        if (!back)
            return file;
        EXPECT_EQ(back->height, in.height);
        file.resize((std::size_t)in.width * in.height);
        for (int y = 0; y < in.height; ++y)
            mif_read_line(back, file.data() + (std::size_t)y * in.width, in.width);
        mif_close(back);
        return file;
    }

    imgtest::TempDir dir_;
    CameraRecord record_{};
    CameraRecord *saved_camera_ = nullptr;
    CameraRecord *saved_current_ = nullptr;
    AntialiasState saved_aa_{};
};

// A pattern with a different value in every line and column.
Lines numbered(int w, int h) {
    Lines in(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            in.colour[in.at(x, y)] = 0xFF000000u | (uint32_t)(y * 7 & 255) << 16 |
                                     (uint32_t)(x * 13 & 255) << 8 | (uint32_t)((x + y * 3) & 255);
    return in;
}

TEST_F(FocusBlur, WithoutBlurEveryLineIsWrittenOnceInOrder) {
    for (int h : {30, 10, 5, 1, 11}) {
        SCOPED_TRACE(h);
        Lines in = numbered(9, h);
        std::vector<std::vector<uint32_t>> outputs;
        std::vector<uint32_t> file = run(in, 0, &outputs);
        EXPECT_EQ(file, in.colour);
        EXPECT_EQ(render_out.lines_written, h);
        // The blurred line leaving the window is the input of ten lines before.
        for (int y = 10; y < h; ++y)
            for (int x = 0; x < in.width; ++x)
                EXPECT_EQ(outputs[(std::size_t)y][(std::size_t)x], in.colour[in.at(x, y - 10)]);
        render_focus_lines_free();
        render_out.lines_written = 0;
    }
}

TEST_F(FocusBlur, KernelsSumToTheirListedSumsAndMirror) {
    for (int k = 1; k <= focus_kernel_count; ++k) {
        SCOPED_TRACE(k);
        int e = focus_kernel_half(k);
        EXPECT_EQ(e, k <= 4 ? 1 : (k - 1) / 2);
        double total = 0;
        for (int l = -e; l <= e; ++l)
            for (int m = -e; m <= e; ++m) {
                double w = focus_kernel_weight(l, m, k);
                total += w * focus_kernel_sum(k);
                EXPECT_DOUBLE_EQ(w, focus_kernel_weight(-l, m, k));
                EXPECT_DOUBLE_EQ(w, focus_kernel_weight(l, -m, k));
                EXPECT_DOUBLE_EQ(w, focus_kernel_weight(m, l, k));
            }
        EXPECT_NEAR(total, focus_kernel_sum(k), 1e-9);
        EXPECT_EQ(focus_kernel_weight(e + 1, 0, k), 0.0);
        // The centre is the largest entry.
        for (int l = -e; l <= e; ++l)
            EXPECT_LE(focus_kernel_weight(l, 0, k), focus_kernel_weight(0, 0, k));
    }
    EXPECT_EQ(focus_kernel_weight(0, 0, 0), 0.0);
    EXPECT_EQ(focus_kernel_weight(0, 0, 13), 0.0);
    EXPECT_EQ(focus_kernel_weight(0, 0, -3), 0.0);
    EXPECT_DOUBLE_EQ(focus_kernel_weight(0, 0, 1), 7.0 / 11);
    EXPECT_DOUBLE_EQ(focus_kernel_weight(-5, 5, 12), 1.0 / 530);
    EXPECT_DOUBLE_EQ(focus_kernel_weight(1, 2, 9), 9.0 / 405);
}

// The output byte of a sharp black target that a white source of radius r covers with weight w.
uint32_t spread_byte(double w, int r) {
    double sum = std::trunc(w * 255 * 256);
    double weight = r >= 2 ? 1.0 : 1.0 + w; // a clearly nearer source takes the target's share
    double v = std::trunc(sum * (1.0 / (weight * 256)));
    return v >= 255 ? 255u : (uint32_t)v;
}

// The output byte of a white source whose own weight is w_c and whose whole weight is weight.
uint32_t source_byte(double w_c, double weight) {
    double v = std::trunc(std::trunc(w_c * 255 * 256) * (1.0 / (weight * 256)));
    return v >= 255 ? 255u : (uint32_t)v;
}

TEST_F(FocusBlur, BrightPixelSpreadsOverItsKernel) {
    for (int r : {1, 2, 3, 4, 11, 12, -3, -12}) {
        SCOPED_TRACE(r);
        Lines in(31, 31);
        record_.blur = in.width / 500.0;
        in.colour[in.at(15, 15)] = 0xFFFFFFFFu;
        in.depth[in.at(15, 15)] = depth_for(r);
        std::vector<uint32_t> file = run(in);
        ASSERT_EQ(file.size(), in.colour.size());
        int k = r < 0 ? -r : r;
        int e = focus_kernel_half(k);
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x) {
                uint32_t got = file[in.at(x, y)] & 0xFF;
                int l = y - 15, m = x - 15;
                uint32_t want = 0;
                if (l == 0 && m == 0) // a clearly nearer source also takes the black behind it
                    want = source_byte(focus_kernel_weight(0, 0, k),
                                       r >= 2 ? 1.0 : focus_kernel_weight(0, 0, k));
                else if (r > 0 && std::abs(l) <= e && std::abs(m) <= e)
                    want = spread_byte(focus_kernel_weight(l, m, k), r);
                EXPECT_EQ(got, want) << x << "," << y;
                EXPECT_EQ(file[in.at(x, y)] >> 24, 0xFFu);
            }
        render_focus_lines_free();
    }
}

TEST_F(FocusBlur, NearerBlurredPixelCoversASharpOneAndAFartherOneDoesNot) {
    // Sharp blue everywhere; one red source at the centre, nearer (12) or farther (-12).
    for (int r : {12, -12}) {
        SCOPED_TRACE(r);
        Lines in(25, 25, 0xFF0000C8u);
        record_.blur = in.width / 500.0;
        in.colour[in.at(12, 12)] = 0xFFFF0000u;
        in.depth[in.at(12, 12)] = depth_for(r);
        std::vector<uint32_t> file = run(in);
        ASSERT_EQ(file.size(), in.colour.size());
        for (int y = 7; y <= 17; ++y)
            for (int x = 7; x <= 17; ++x) {
                if (x == 12 && y == 12)
                    continue;
                uint32_t p = file[in.at(x, y)];
                if (r < 0) {
                    EXPECT_EQ(p, 0xFF0000C8u) << x << "," << y;
                    continue;
                }
                // The sharp pixel keeps its weight: w of its blue is replaced by the red.
                double w = focus_kernel_weight(y - 12, x - 12, 12);
                EXPECT_NEAR((double)((p >> 16) & 255), 255 * w, 1.0) << x << "," << y;
                EXPECT_NEAR((double)(p & 255), 200 * (1 - w), 1.0) << x << "," << y;
            }
        // Outside the kernel nothing changes.
        EXPECT_EQ(file[in.at(5, 12)], 0xFF0000C8u);
        render_focus_lines_free();
    }
}

TEST_F(FocusBlur, ContributionsOutsideThePictureAreDropped) {
    // White sources of radius 12 in the four corners of a small picture.
    Lines in(14, 13);
    record_.blur = in.width / 500.0;
    const int corners[4][2] = {{0, 0}, {13, 0}, {0, 12}, {13, 12}};
    for (auto &c : corners) {
        in.colour[in.at(c[0], c[1])] = 0xFFFFFFFFu;
        in.depth[in.at(c[0], c[1])] = depth_for(12);
    }
    std::vector<uint32_t> file = run(in);
    ASSERT_EQ(file.size(), in.colour.size());
    double inside = 0;
    for (int l = 0; l <= 5; ++l)
        for (int m = 0; m <= 5; ++m)
            inside += focus_kernel_weight(l, m, 12);
    for (auto &c : corners)
        EXPECT_EQ(file[in.at(c[0], c[1])] & 0xFF, source_byte(focus_kernel_weight(0, 0, 12), inside));
    // Only the part of each kernel inside the picture is received.
    EXPECT_EQ(file[in.at(1, 1)] & 0xFF, spread_byte(focus_kernel_weight(1, 1, 12), 12));
    EXPECT_EQ(file[in.at(5, 5)] & 0xFF, spread_byte(focus_kernel_weight(5, 5, 12), 12));
    EXPECT_EQ(file[in.at(6, 6)] & 0xFF, 0u);
    EXPECT_EQ(file[in.at(12, 11)] & 0xFF, spread_byte(focus_kernel_weight(1, 1, 12), 12));
}

TEST_F(FocusBlur, AntialiasingTakesTheLargestNeighbourRadiusWhenRefined) {
    // A sharp white pixel whose left neighbour (black) has radius 3. Without a refine flag the
    // white pixel's radius is read from the line above (0): it stays sharp. With its flag set,
    // the largest of the four neighbours (3) spreads it over 3 x 3.
    for (int refined : {0, 1}) {
        SCOPED_TRACE(refined);
        Lines in(15, 15);
        record_.blur = in.width / 500.0;
        in.colour[in.at(7, 7)] = 0xFFFFFFFFu;
        in.depth[in.at(6, 7)] = depth_for(3);
        in.refined[in.at(7, 7)] = refined;
        std::vector<uint32_t> file = run(in, 1);
        ASSERT_EQ(file.size(), in.colour.size());
        uint32_t below = file[in.at(8, 8)] & 0xFF;
        if (refined)
            EXPECT_EQ(below, spread_byte(focus_kernel_weight(1, 1, 3), 3));
        else
            EXPECT_EQ(below, 0u);
        render_focus_lines_free();
    }
}

TEST_F(FocusBlur, HugeRadiiClampTo12) {
    struct Case {
        double blur, depth;
        int radius;
    };
    for (Case c : {Case{1e-300, 0.5, 12}, Case{1e-300, 0.0, -12}, Case{0.0, 0.5, 12}, Case{0.0, 0.001, -12},
                   Case{1e-300, 1e300, 12}, Case{1e30, 0.5, 0}}) {
        SCOPED_TRACE(c.blur);
        record_.blur = c.blur;
        aa_state.level = 0;
        aa_state.step = 1;
        aa_state.width = aa_state.internal_width = 4;
        ASSERT_EQ(render_focus_lines_alloc(), 1);
        std::vector<uint32_t> line(4, 0xFF808080u);
        focus_stage_depth(2, c.depth);
        focus_blur_line(line.data(), 4, 20);
        // The line entered as accumulator line 11 and moved to line 10.
        ASSERT_NE(focus_record(10, 2), nullptr);
        EXPECT_EQ(focus_record(10, 2)->radius, c.radius);
        EXPECT_EQ(focus_received_lines(), 1);
        render_focus_lines_free();
    }
}

TEST_F(FocusBlur, SumsBelowZeroGiveZero) {
    // A sharp white pixel under nearer black sources whose weights over it add up to more than
    // one: its channel sums fall below zero and its bytes are 0.
    Lines in(15, 15);
    record_.blur = in.width / 500.0;
    const int cx = 7, cy = 7;
    in.colour[in.at(cx, cy)] = 0xFFFFFFFFu;
    for (int l = -2; l <= 2; ++l)
        for (int m = -2; m <= 2; ++m) {
            int a = std::abs(l), b = std::abs(m);
            if (a + b == 0 || (a == 2 && b == 2))
                continue;
            in.depth[in.at(cx + m, cy + l)] = depth_for(a <= 1 && b <= 1 ? 4 : 7);
        }
    double covered = 0;
    for (int l = -2; l <= 2; ++l)
        for (int m = -2; m <= 2; ++m) {
            int a = std::abs(l), b = std::abs(m);
            if (a + b == 0 || (a == 2 && b == 2))
                continue;
            covered += focus_kernel_weight(l, m, a <= 1 && b <= 1 ? 4 : 7);
        }
    ASSERT_GT(covered, 1.0);
    std::vector<uint32_t> file = run(in);
    ASSERT_EQ(file.size(), in.colour.size());
    EXPECT_EQ(file[in.at(cx, cy)], 0xFF000000u);
}

TEST_F(FocusBlur, WidePixelsAndInactiveCamera) {
    aa_state.width = aa_state.internal_width = 4;
    ASSERT_EQ(render_focus_lines_alloc(), 1);
    std::vector<uint32_t> line(12, 0);
    EXPECT_EQ(render_write_focus_line(line.data(), 4, 1), 0);
    render_focus_lines_free();
    // Without the camera flag nothing is allocated and the window is left alone.
    record_.flags = 0;
    EXPECT_EQ(focus_blur_active(), 0);
    EXPECT_EQ(render_focus_lines_alloc(), 1);
    EXPECT_EQ(focus_record(0, 0), nullptr);
}

} // namespace
