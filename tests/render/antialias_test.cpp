// The shading passes and the adaptive antialiasing: the sample counts of flat pictures, the
// checkerboard pass's revisits, the refinement rules on hand-filled line sets, the filter's cut
// footprints, line 0's own samples, the fragment compositing, extended pixels and the one-pixel
// images that are rendered without antialiasing.
#include "itembuf_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/threads.h"
#include "editors/camera_table.h"
#include "imagefiles/fmt_vuri.h"
#include "render/backdrop.h"
#include "render/focus_blur.h"
#include "render/render_stats.h"
#include "scene/geometry.h"

namespace {

constexpr std::uint32_t white = 0xFFFFFF, red = 0xFF0000;

class AntialiasTest : public ItembufTest {
  protected:
    void SetUp() override {
        ItembufTest::SetUp();
        saved_range = vuri_depth_range;
        backdrop_settings.colour_a[0] = backdrop_settings.colour_a[1] = backdrop_settings.colour_a[2] = 255;
    }
    void TearDown() override {
        vuri_depth_range = saved_range;
        ItembufTest::TearDown();
    }

  public:
    // A parallel view in which an image of width x height at level 0 has its pixel (px, py) at
    // world (px - width / 2 + 0.5, py - height / 2 + 0.5), lines counted from the bottom.
    static void pixel_view(int level, int width, int height) {
        double fov = std::atan(0.5 * std::max(width, height) / 100.0) / camera_half_angle_of_degree;
        view(view_parallel, {0, 0, -100}, {0, 0, 0}, fov, width, height, level);
    }
    static void rect(int m, double x0, double y0, double x1, double y1, double z = 0) {
        PagedRef a = vertex(x0, y0, z), b = vertex(x1, y0, z), c = vertex(x1, y1, z), d = vertex(x0, y1, z);
        face(m, a, c, b);
        face(m, a, d, c);
    }
    // Renders the projected scene into the capture format; the lines top first.
    static std::vector<std::vector<std::uint32_t>> render(int width, int height, int extended = 0) {
        capture = CaptureState{};
        capture.extended = extended;
        EXPECT_TRUE(open_output("tstcap", temp_path("aa").c_str(), width, height));
        project_all();
        render_stats_reset();
        int ok = aa_state.level ? render_lines_aa(extended) : render_lines(extended);
        EXPECT_EQ(ok, 1);
        mif_close(render_output_image);
        render_output_image = nullptr;
        return capture.lines;
    }
    // The samples the plain pass shades on a flat picture: the whole top line, then on every
    // other line all pixels but those of odd x + y in 1 .. W - 3.
    static int plain_flat_count(int width, int height) {
        int count = width;
        for (int y = height - 2; y >= 0; --y) {
            int skipped = 0;
            for (int x = 1; x < width - 2; ++x)
                skipped += (x + y) & 1;
            count += width - skipped;
        }
        return count;
    }

    VUriDepthRange saved_range{};
};

TEST_F(AntialiasTest, KernelsAreTentsSumming16_81And256) {
    const int sums[] = {0, 16, 81, 256};
    for (int level = 1; level <= 3; ++level) {
        render_aa_setup(level, 10, 10);
        int d = level + 1, sum = 0, outside = 0;
        for (int i = 0; i < aa_kernel_side; ++i)
            for (int j = 0; j < aa_kernel_side; ++j)
                (i < 2 * d - 1 && j < 2 * d - 1 ? sum : outside) += aa_state.kernel[i][j];
        EXPECT_EQ(sum, sums[level]) << level;
        EXPECT_EQ(outside, 0) << level;
        EXPECT_EQ(aa_state.kernel[d - 1][d - 1], d * d) << level;
        EXPECT_EQ(aa_state.kernel[0][2 * d - 2], 1) << level;
        EXPECT_EQ(aa_state.internal_width, d * 10 - level);
    }
    render_aa_free();
}

// One flat face over the whole picture: every output pixel is its colour, and the passes shade
// the checkerboard's count without antialiasing and the grid samples only with it.
TEST_F(AntialiasTest, FlatPicturesShadeTheExpectedSampleCounts) {
    const int width = 40, height = 30;
    int m = material(0, {200, 120, 40});
    rect(m, -100, -100, 100, 100);
    for (int level = 0; level <= 3; ++level) {
        pixel_view(level, width, height);
        auto lines = render(width, height);
        ASSERT_EQ(lines.size(), (std::size_t)height) << level;
        int wrong = 0;
        for (const auto &line : lines)
            for (std::uint32_t p : line)
                wrong += p != 0xFFC87828u;
        EXPECT_EQ(wrong, 0) << "level " << level;
        int expected = level ? width * height : plain_flat_count(width, height);
        EXPECT_EQ(render_stats.primary_samples, expected) << "level " << level;
        render_buffers_free(level);
    }
}

// A red stripe one pixel wide on white: every pending pixel next to it, and the stripe's own
// pending pixels, fail the interpolation test and are shaded again; the pass goes on after them.
TEST_F(AntialiasTest, AFailedInterpolationRevisitsThePendingPixel) {
    const int width = 40, height = 20, xs = 17;
    int m = material(0, {255, 0, 0});
    rect(m, xs - 20 + 0.2, -100, xs - 20 + 0.8, 100);
    pixel_view(0, width, height);
    auto lines = render(width, height);
    ASSERT_EQ(lines.size(), (std::size_t)height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(lines[row][x] & 0xFFFFFFu, x == xs ? red : white) << "line " << row << " x " << x;
    int revisits = 0;
    for (int y = height - 2; y >= 0; --y)
        revisits += ((xs + y) & 1) ? 1 : 2;
    EXPECT_EQ(render_stats.primary_samples, plain_flat_count(width, height) + revisits);
}

// Refinement rules on hand-filled line sets of a 2 x 2 image at level 1 (W' = H' = 3): every
// set holds the same samples but for the grid sample at column 2 of the grid line (set d).
TEST_F(AntialiasTest, RefinementRulesOnHandFilledLineSets) {
    int m0 = material(0, {10, 20, 30}), m1 = material(0, {10, 20, 30});
    PagedRef f0 = quad(m0, 0), f0b = face_ref_from_index(1), f1 = quad(m1, 5);
    const PagedRef none = paged_ref_none_value;
    struct Case {
        const char *name;
        int extended;
        std::uint32_t colour_e; // the colour of (2, g); the others are 0x646464
        PagedRef face_e;
        std::int32_t material_e;
        std::uint32_t depth_e; // the others have depth 1000000
        bool refined;
    };
    const Case cases[] = {
        {"colours 12 apart", 0, 0x707070, f0, m0, 0, true},
        {"colours 6 apart", 0, 0x6A6A6A, f0, m0, 0, false},
        {"colours 8 apart", 0, 0x6C6464, f0, m0, 0, false},
        {"colours 9 apart in blue", 0, 0x64646D, f0, m0, 0, true},
        {"two faces of one material", 0, 0x646464, f0b, m0, 0, false},
        {"two materials of equal colour", 0, 0x646464, f1, m1, 0, true},
        {"a face against the background", 0, 0x646464, none, 0, 0, true},
        {"depth words 100001 apart", 1, 0x646464, f0, m0, 1100001, true},
        {"depth words 100001 apart, nearer", 1, 0x646464, f0, m0, 1000000 - 100001, true},
        {"depth words 100000 apart", 1, 0x646464, f0, m0, 1100000, false},
    };
    for (const Case &c : cases) {
        pixel_view(1, 2, 2);
        capture = CaptureState{};
        capture.extended = c.extended;
        ASSERT_TRUE(open_output("tstcap", temp_path("rules").c_str(), 2, 2));
        for (int s = 0; s <= 4; ++s) {
            LineSet *set = render_aa_set(s);
            for (int x = 0; x < 3; ++x) {
                bool e = s == 2 && x == 2;
                set->faces[x] = e ? c.face_e : f0;
                set->materials[x] = e ? c.material_e : m0;
                std::uint32_t colour = e ? c.colour_e : 0x646464;
                set->colour[x] = colour;
                set->extended[x] = {colour, e && c.extended ? c.depth_e : 1000000u, 1};
            }
        }
        aa_state.first_output_line = 0;
        render_stats_reset();
        ASSERT_EQ(c.extended ? aa_refine_mark_extended(0, 1) : aa_refine_mark(0, 0), 1) << c.name;
        EXPECT_EQ(render_stats.primary_samples > 0, c.refined) << c.name;
        if (!c.refined && !c.extended) {
            // The pair's in-between sample takes the rounded-up mean a - ((a - b) >> 1).
            std::uint32_t mean = 0;
            for (int k = 0; k < 4; ++k) {
                int a = 0x64, b = (int)((c.colour_e >> (8 * k)) & 255);
                if (k == 3)
                    a = b = 0;
                mean |= (std::uint32_t)(a - ((a - b) >> 1)) << (8 * k);
            }
            EXPECT_EQ(render_aa_set(2)->colour[1], mean) << c.name;
        }
        mif_close(render_output_image);
        render_output_image = nullptr;
        render_buffers_free(1);
    }
}

// The footprints at both edges: output pixel 1 starts at internal column 0, and the last
// internal column lies in no footprint, so a red last column leaves the last pixel white.
TEST_F(AntialiasTest, TheLastInternalColumnIsInNoFootprint) {
    for (int level = 1; level <= 3; ++level) {
        const int width = 6, height = 4;
        pixel_view(level, width, height);
        int w = aa_state.internal_width, d = aa_state.step;
        capture = CaptureState{};
        ASSERT_TRUE(open_output("tstcap", temp_path("edge").c_str(), width, height));
        for (int s = 0; s <= 2 * d; ++s) {
            LineSet *set = render_aa_set(s);
            for (int x = 0; x < w; ++x) {
                set->faces[x] = paged_ref_none_value; // the background shades white
                set->colour[x] = (x == w - 1 ? red : white) | 0xFF000000u;
            }
        }
        aa_state.first_output_line = 0;
        ASSERT_EQ(aa_refine_mark(0, 0), 1);
        ASSERT_EQ(capture.lines.size(), 1u);
        for (int j = 0; j < width; ++j)
            EXPECT_EQ(capture.lines[0][j], white) << "level " << level << " pixel " << j; // coverage 0
        mif_close(render_output_image);
        render_output_image = nullptr;
        render_buffers_free(level);
    }
}

// Level 1, white, with a red stripe one internal line high at internal line 2d + 1: the line
// set that holds line 0 last held that stripe, and line 0's own samples between the grid
// columns are filled before the last filter, so the bottom output line holds no red.
TEST_F(AntialiasTest, LineZeroIsRefinedBeforeTheLastFilter) {
    const int width = 20, height = 10, d = 2, stripe = 2 * d + 1;
    pixel_view(1, width, height);
    // Internal line y has its centre at world ((2y + 1) / H' - 1) x height / 2.
    double hh = aa_state.internal_height, centre = ((2.0 * stripe + 1) / hh - 1) * height / 2;
    int m = material(0, {255, 0, 0});
    rect(m, -100, centre - 0.2, 100, centre + 0.2);
    auto lines = render(width, height);
    ASSERT_EQ(lines.size(), (std::size_t)height);
    for (int j = 0; j < width; ++j)
        EXPECT_EQ(lines[height - 1][j] & 0xFFFFFFu, white) << "bottom line, pixel " << j;
    // The stripe itself shows in the two output lines whose footprints hold it, and nowhere else.
    for (int row = 0; row < height; ++row)
        EXPECT_EQ((lines[row][5] & 0xFFFFFFu) != white, row == 6 || row == 7) << "output line " << row;
}

// Two materials of equal colour abutting: the edge is refined, and every extra sample lies on
// the lines around it.
TEST_F(AntialiasTest, AMaterialEdgeOfEqualColourIsRefinedAlongTheEdge) {
    const int width = 30, height = 20;
    for (int level = 1; level <= 3; ++level) {
        int a = material(0, {120, 120, 120}), b = material(0, {120, 120, 120});
        rect(a, -100, 0.3, 100, 100);
        rect(b, -100, -100, 100, 0.3);
        pixel_view(level, width, height);
        int d = level + 1;
        auto lines = render(width, height);
        for (const auto &line : lines)
            for (std::uint32_t p : line)
                ASSERT_EQ(p, 0xFF787878u) << level;
        int extra = render_stats.primary_samples - width * height;
        EXPECT_GT(extra, 0) << level;
        // At most the lines between the two grid lines around the edge, over the whole width.
        EXPECT_LE(extra, (2 * d - 1) * aa_state.internal_width) << level;
        render_buffers_free(level);
        scene_recreate();
    }
}

// Three see-through panes over a wall on the right and over the background on the left: each
// fragment, far to near, keeps old x T >> 8 of the colour below it (old where T is 255) and adds
// its own; the alpha (the background share) is multiplied by the pane's see-through share.
TEST_F(AntialiasTest, SeeThroughPanesCompositeFarToNear) {
    render_switch_transparency = 1;
    const std::array<int, 3> pane_colour[3] = {{40, 0, 0}, {0, 60, 0}, {0, 0, 80}};
    const std::array<int, 3> pane_t[3] = {{128, 128, 128}, {255, 200, 100}, {64, 255, 255}};
    for (int i = 0; i < 3; ++i) {
        int pane = material(material_flag_seethrough, pane_colour[i], pane_t[i]);
        rect(pane, -100, -100, 100, 100, -10.0 * (i + 1)); // the later panes lie nearer
    }
    int wall = material(0, {200, 180, 160});
    rect(wall, 0, -100, 100, 100, 5); // faces 6 and 7
    pixel_view(0, 12, 8);
    // The expected pixel by hand: each layer shaded alone, then composited.
    auto by_hand = [](int x, int y, PagedRef base) {
        ShadeContext c{};
        shade_context_line_reset(&c);
        render_shade_sample(&c, x, y, base);
        int rgb[3] = {c.colour[0], c.colour[1], c.colour[2]};
        double alpha = std::trunc(c.background_share * 255.0);
        for (int i = 0; i < 3; ++i) {
            ShadeContext p{};
            shade_context_line_reset(&p);
            p.transmission[0] = p.transmission[1] = p.transmission[2] = 0;
            render_shade_sample(&p, x, y, face_ref_from_index(2 * i));
            EXPECT_LT(p.background_share, 0.0f) << "pane " << i;
            for (int k = 0; k < 3; ++k) {
                int t = p.transmission[k];
                rgb[k] = std::min(255, std::max(0, (t == 255 ? rgb[k] : (rgb[k] * t) >> 8) + p.colour[k]));
            }
            alpha = std::trunc(-(double)p.background_share * alpha);
        }
        return (std::uint32_t)(255 - (int)alpha) << 24 | (std::uint32_t)rgb[0] << 16 |
               (std::uint32_t)rgb[1] << 8 | (std::uint32_t)rgb[2];
    };
    std::uint32_t over_background = by_hand(2, 4, paged_ref_none_value),
                  over_wall = by_hand(9, 4, face_ref_from_index(6));
    EXPECT_NE(over_background >> 24, 0u);
    EXPECT_NE(over_background >> 24, 255u) << "the panes let part of the background through";
    EXPECT_EQ(over_wall >> 24, 255u);
    auto lines = render(12, 8);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[8 - 1 - 4][2], over_background);
    EXPECT_EQ(lines[8 - 1 - 4][9], over_wall);
    EXPECT_EQ(itembuf_pool_counts().fragment_blocks > 0, true);
}

// Extended pixels at level 1 on an edge against the background: the depth word lies between
// the face's and all bits set, and the material word is that of the footprint's middle sample.
TEST_F(AntialiasTest, ExtendedPixelsOnAnEdgeAverageTheDepthWord) {
    vuri_depth_range = {1.0, 1000.0, 4294967294.0 / 1000.0};
    const int width = 20, height = 10;
    int m = material(0, {90, 90, 90});
    rect(m, -100, -100, 0.1, 100); // the left half, its edge inside output column 10's footprint
    pixel_view(1, width, height);
    render(width, height, 1);
    ASSERT_EQ(capture.extended_lines.size(), (std::size_t)height);
    const auto &line = capture.extended_lines[5];
    std::uint32_t face_depth = line[2].depth;
    EXPECT_GT(face_depth, 0u);
    EXPECT_LT(face_depth, 0xFFFFFFFFu);
    EXPECT_EQ(line[2].material, (std::uint32_t)m + 1);
    EXPECT_EQ(line[18].depth, 0xFFFFFFFFu);
    EXPECT_EQ(line[18].material, 0u);
    int edges = 0;
    for (int j = 1; j < width; ++j) {
        const ExtPixel &p = line[j];
        if (p.depth == face_depth || p.depth == 0xFFFFFFFFu)
            continue;
        ++edges;
        EXPECT_GT(p.depth, face_depth) << j;
        // The middle sample of output pixel j + 1 (1-based) is its grid sample, column j d.
        bool middle_on_face = j * 2 < width; // the face covers world x < 0.1, internal column < W'/2
        EXPECT_EQ(p.material, middle_on_face ? (std::uint32_t)m + 1 : 0u) << j;
    }
    EXPECT_EQ(edges, 1);
}

// With several workers the lines are built in bands, each band replaying the records of the
// faces filed above it and shading the grid samples (and their fragments) of its lines: many
// random triangles (small ones, tall ones over most of the picture,
// ones crossing the view's sides, which are clipped into polygons with more edges, and
// see-through panes) give the same extended pixels (colour, depth and material words) on 1
// and on 3 workers, in both views and at levels 1 and 3, on enough lines for several batches.
TEST_F(AntialiasTest, TheLinesBuiltInBandsAreTheLinesOfOneWorker) {
    render_switch_transparency = 1;
    int colours[3] = {material(0, {200, 40, 40}), material(0, {40, 200, 40}), material(0, {40, 40, 200})};
    int pane = material(material_flag_seethrough, {0, 30, 60}, {160, 200, 220});
    unsigned seed = 12345;
    auto next = [&seed](double low, double high) {
        seed = seed * 1103515245u + 12345u;
        return low + (high - low) * ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < 400; ++i) {
        double size = i % 40 == 0 ? 400 : (i % 7 == 0 ? 120 : 15); // some cross the view's sides
        double cx = next(-60, 60), cy = next(-60, 60), cz = next(-40, 40);
        PagedRef v[3];
        for (PagedRef &ref : v)
            ref = vertex(cx + next(-size, size), cy + next(-size, size), cz + next(-size / 4, size / 4));
        face(i % 5 == 0 ? pane : colours[i % 3], v[0], v[1], v[2]);
    }
    struct Case {
        int view_type;
        int level;
    };
    constexpr Case cases[] = {{view_perspective, 1}, {view_perspective, 3}, {view_parallel, 1}, {view_parallel, 3}};
    const int width = 40, height = 100;
    for (const Case &c : cases) {
        std::vector<std::vector<ExtPixel>> pictures[2];
        int worker_counts[2] = {1, 3};
        for (int k = 0; k < 2; ++k) {
            setenv("TESSARINE_WORKERS", std::to_string(worker_counts[k]).c_str(), 1);
            if (c.view_type == view_parallel)
                view(view_parallel, {0, 0, -100}, {0, 0, 0}, 45, width, height, c.level);
            else
                view(view_perspective, {0, 0, -90}, {0, 0, 0}, 60, width, height, c.level);
            render(width, height, 1);
            pictures[k] = capture.extended_lines;
        }
        std::string what = std::string(c.view_type == view_parallel ? "parallel" : "central projection") +
                           " view, level " + std::to_string(c.level);
        ASSERT_EQ(pictures[0].size(), (std::size_t)height) << what;
        ASSERT_EQ(pictures[1].size(), (std::size_t)height) << what;
        bool seen[3] = {};
        for (int y = 0; y < height; ++y) {
            EXPECT_EQ(std::memcmp(pictures[0][y].data(), pictures[1][y].data(), sizeof(ExtPixel) * width), 0)
                << what << ", line " << y;
            for (const ExtPixel &p : pictures[0][y])
                for (int i = 0; i < 3; ++i)
                    seen[i] |= p.material == (std::uint32_t)colours[i] + 1;
        }
        EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << what << ": every opaque material is in the picture";
    }
    unsetenv("TESSARINE_WORKERS");
    Quenor::outils::shading_pool_release();
}

// One pixel wide or high: rendered at level 0 whatever the level asked, with every line written.
TEST_F(AntialiasTest, OnePixelWideOrHighIsRenderedWithoutAntialiasing) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{1, 40}, Case{40, 1}}) {
        int m = material(0, {200, 120, 40});
        rect(m, -100, -100, 100, 100);
        pixel_view(2, c.width, c.height);
        EXPECT_EQ(aa_state.level, 0);
        EXPECT_EQ(aa_state.internal_width, c.width);
        EXPECT_EQ(aa_state.internal_height, c.height);
        auto lines = render(c.width, c.height);
        ASSERT_EQ(lines.size(), (std::size_t)c.height);
        for (const auto &line : lines) {
            ASSERT_EQ(line.size(), (std::size_t)c.width);
            for (std::uint32_t p : line)
                EXPECT_EQ(p, 0xFFC87828u);
        }
        render_buffers_free(0);
        scene_recreate();
    }
}

// The focus-blur staging: only while the camera record has its own focus settings, the grid
// samples stage their inverse distance (0 for the background) in the record of output column
// x / d.
TEST_F(AntialiasTest, GridSamplesStageTheirDepthOnlyWithTheCamerasOwnFocus) {
    CameraRecord *saved = current_camera;
    CameraRecord record{};
    current_camera = &record;
    int m = material(0, {90, 90, 90});
    rect(m, -100, -100, 0.1, 100); // the left half of a 20-wide view
    for (int flags : {0x80, 0}) {
        record.flags = flags;
        pixel_view(1, 20, 10);
        ASSERT_EQ(render_focus_lines_alloc(), 1);
        project_all();
        int y = aa_state.internal_height - 1;
        render_activate_line(y);
        render_line_reset(y);
        render_fill_opaque(y);
        render_shade_aa_samples(y, 0);
        if (flags) {
            ASSERT_NE(focus_record(0, 2), nullptr);
            EXPECT_GT(focus_record(0, 2)->depth, 0.0) << "a face";
            EXPECT_EQ(focus_record(0, 15)->depth, 0.0) << "the background";
        } else {
            EXPECT_EQ(focus_record(0, 2), nullptr) << "no window without the camera's own focus";
        }
        render_active_release_all();
        render_focus_lines_free();
        render_buffers_free(1);
    }
    current_camera = saved;
}

} // namespace
