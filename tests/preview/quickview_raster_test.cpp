// Tests of the quick view's rasteriser: the triangle set-up, the span fillers and texel lookups,
// the lightening of overlay polygons, the clipped path, the face pass against the ray engine's
// picture of the same scene, and a second context drawn between two redraws.
#include <gtest/gtest.h>

#include <cfloat>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/rand15.h"
#include "imagefiles/mif.h"
#include "materials/tex_eval.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "preview/quickview_raster.h"
#include "preview/quickview_redraw.h"
#include "preview/quickview_tables.h"
#include "render/camera.h"
#include "render/clip.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"
#include "tools/render/render_scenes.h"

namespace {

constexpr std::uint32_t background = 0x00123456u;

// A context of its own over small buffers, without a scene: for the set-up and the fillers.
struct Target {
    int w, h;
    std::vector<std::uint32_t> frame;
    std::vector<float> depth;
    std::vector<std::uint32_t *> lines;
    QuickViewRasterState s{};
    Target(int width, int height, bool parallel = false) : w(width), h(height) {
        quickview_recip_tables();
        frame.assign((std::size_t)w * h, background);
        depth.assign((std::size_t)w * h, parallel ? FLT_MAX : 0.0f);
        for (int y = 0; y < h; ++y)
            lines.push_back(frame.data() + (std::size_t)y * w);
        s.frame = frame.data(), s.depth = depth.data(), s.lines = lines.data();
        s.width = w, s.height = h, s.last_column = w - 1, s.last_line = h - 1;
        s.half_width = w * 0.5, s.half_height = h * 0.5;
        s.parallel = parallel;
        s.mode = 2;
    }
    std::uint32_t at(int x, int y) const { return frame[(std::size_t)y * w + x]; }
    int drawn() const {
        int n = 0;
        for (std::uint32_t p : frame)
            n += p != background;
        return n;
    }
    template <bool Parallel = false> void fill(const QuickViewCorner &p, const QuickViewCorner &q, const QuickViewCorner &r) {
        QuickViewPixelWrite<Parallel> write;
        quickview_setup_triangle(s, p, q, r, 0);
        quickview_fill_halves<Parallel, true>(s, write);
    }
};

QuickViewCorner corner(int x, int y, float depth = 0.5f, int r = 100, int g = 100, int b = 100) {
    QuickViewCorner c{};
    c.x = x, c.y = y, c.depth = depth;
    c.colour[0] = (std::int64_t)r << 22, c.colour[1] = (std::int64_t)g << 22, c.colour[2] = (std::int64_t)b << 22;
    return c;
}

// ---- Set-up ------------------------------------------------------------------------------------------

TEST(QuickViewSetup, OrderingEdgesAndHalvesFollowTheTriangle) {
    // A horizontal sliver: A its rightmost vertex, B its leftmost, walked leftwards, one line.
    {
        Target t(32, 16);
        QuickViewCorner p = corner(3, 5), q = corner(9, 5), r = corner(6, 5);
        quickview_setup_triangle(t.s, p, q, r, 0);
        EXPECT_EQ(t.s.degenerate, 1);
        EXPECT_EQ(t.s.corner[0].x, 9);
        EXPECT_EQ(t.s.corner[1].x, 3);
        EXPECT_EQ(t.s.span_dir, -1);
        EXPECT_EQ(t.s.half_lines, 0);
        quickview_setup_second_half(t.s);
        EXPECT_EQ(t.s.half_lines, 1);
        Target u(32, 16);
        u.fill(p, q, r);
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(u.at(x, 5) != background, x >= 3 && x <= 9) << x;
        EXPECT_EQ(u.drawn(), 7);
    }
    // A flat top: the first half has no lines, the short step comes from R2[0], and the second
    // half draws yC - yB + 1 lines, the bottom line included.
    {
        Target t(32, 32);
        QuickViewCorner p = corner(2, 4), q = corner(20, 4), r = corner(11, 22);
        quickview_setup_triangle(t.s, p, q, r, 0);
        EXPECT_EQ(t.s.half_lines, 0);
        EXPECT_EQ(t.s.short_step, (std::int64_t)((double)(t.s.corner[1].x - t.s.corner[0].x) * 1342177.25f));
        quickview_setup_second_half(t.s);
        EXPECT_EQ(t.s.half_lines, 22 - 4 + 1);
        Target u(32, 32);
        u.fill(p, q, r);
        EXPECT_NE(u.at(11, 22), background) << "the bottom line";
        EXPECT_NE(u.at(2, 4), background);
        EXPECT_NE(u.at(20, 4), background);
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(u.at(x, 23), background);
    }
}

TEST(QuickViewSetup, TheAreaTakesItsReciprocalFromTheTableBelow3000) {
    struct Case {
        int bx, cy; // A (0, 0), B (bx, 0), C (0, cy): D = bx x cy
        bool table;
    };
    const Case cases[] = {{2999, 1, true}, {1000, 3, false}, {1, 1, true}, {-2999, 1, true}};
    for (const Case &c : cases) {
        Target t(4, 4);
        QuickViewCorner a = corner(0, 0), b = corner(c.bx, 0), cc = corner(0, c.cy);
        quickview_setup_order(t.s, a, b, cc);
        double rd = 0;
        int d = quickview_setup_area(t.s, &rd);
        EXPECT_EQ(std::abs(d), std::abs(c.bx * c.cy));
        double expected = c.table ? (d > 0 ? quickview_reciprocals.r1[d] : -quickview_reciprocals.r1[-d]) : 1.0 / d;
        EXPECT_EQ(rd, expected) << c.bx;
    }
    EXPECT_EQ(quickview_reciprocals.r1[0], 1e30f);
    EXPECT_EQ(quickview_reciprocals.r2[0], 1342177.25f);
    EXPECT_EQ(quickview_reciprocals.r2[1000], 32768.0f / 1000);
}

// ---- Spans and texels ----------------------------------------------------------------------------------

TEST(QuickViewSpans, ATranslucentFaceCoversACheckerboardShiftedFromLineToLine) {
    Target t(24, 24);
    t.s.face_translucent = 1;
    t.fill(corner(0, 0), corner(23, 0), corner(0, 23));
    int lines_checked = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x + 1 < 23 - y; ++x) {
            bool drawn = t.at(x, y) != background;
            EXPECT_EQ(drawn, (x + y) % 2 == 0) << x << "," << y;
        }
        lines_checked++;
    }
    EXPECT_EQ(lines_checked, 20);
}

TEST(QuickViewSpans, WrapIndexBringsAnyIntegerIntoRange) {
    struct Case {
        std::int64_t a;
        int b, expected;
    };
    const Case cases[] = {{-1, 5, 4}, {12, 5, 2}, {-41, 5, 4}, {1000003, 7, 4}, {INT64_C(-9223372036854775807), 3, 2}, {0, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(wrap_index(c.a, c.b), c.expected) << c.a;
}

TEST(QuickViewSpans, TexelsModulateLitColoursAndTints) {
    QuickViewData &q = quickview_data();
    quickview_byte_table_build();
    Target t(4, 4);
    t.s.byte_product = q.byte_product;
    auto P = [](int a, int b) { return a * b / 255; };
    // Modulate: texel 200, lit 128, tint 255.
    t.s.pixel_colour = 200u << 16 | 200u << 8 | 200u;
    t.s.span_lit_r = t.s.span_lit_g = t.s.span_lit_b = (std::int64_t)128 << 22;
    t.s.cur_tint_r = t.s.cur_tint_g = t.s.cur_tint_b = 255;
    quickview_texel_modulate(t.s);
    std::uint32_t m = (std::uint32_t)std::min(255, 2 * P(P(200, 128), 255));
    EXPECT_EQ(t.s.pixel_colour, m << 16 | m << 8 | m);
    // A lit colour out of range is clamped before the product.
    t.s.pixel_colour = 0x00FFFFFFu;
    t.s.span_lit_r = (std::int64_t)400 << 22, t.s.span_lit_g = -((std::int64_t)5 << 22), t.s.span_lit_b = 0;
    quickview_texel_modulate(t.s);
    EXPECT_EQ(t.s.pixel_colour, 0x00FF0000u);

    // Lit colour: a component 0 counts as 1; factors 1 keep v with ambient 37.
    float factors[3] = {1.0f, 2.0f, 1.0f};
    t.s.material_factors = factors, t.s.factor_count = 1;
    int saved[3] = {ambient_colour[0], ambient_colour[1], ambient_colour[2]};
    ambient_colour[0] = ambient_colour[1] = ambient_colour[2] = 37;
    std::int64_t out[3];
    quickview_lit_colour(t.s, 0, 0, (std::int64_t)100 << 22, (std::int64_t)250 << 22, out);
    EXPECT_EQ(out[0] >> 22, 37 + (1 - 37)) << "0 counts as 1";
    EXPECT_EQ(out[1] >> 22, 37 + 2 * (100 - 37));
    EXPECT_EQ(out[2] >> 22, 250);
    quickview_lit_colour(t.s, 0, (std::int64_t)200 << 22, (std::int64_t)200 << 22, 0, out);
    EXPECT_EQ(out[1] >> 22, 255) << "clamped";
    // The light palette's lowest ambient level (-63): every channel stays in 0..255.
    for (int &c : ambient_colour)
        c = -63;
    for (std::int64_t v : {(std::int64_t)0, (std::int64_t)1 << 22, (std::int64_t)128 << 22, (std::int64_t)255 << 22}) {
        quickview_lit_colour(t.s, 0, v, v, v, out);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(out[k] >> 22, 0) << v;
            EXPECT_LE(out[k] >> 22, 255) << v;
        }
    }
    for (int k = 0; k < 3; ++k)
        ambient_colour[k] = saved[k];
}

// A 1 x 1 or small layer over a flat level of the given words (transparency in the top byte).
struct Layer {
    std::vector<unsigned char> pixels;
    std::vector<unsigned char *> starts;
    std::vector<const unsigned char *> rows;
    MipLevel level{};
    PropMapping node{};
    QuickViewLayer layer{};
    Layer(int w, int h, const std::vector<std::uint32_t> &words) {
        pixels.resize((std::size_t)w * h * 4);
        for (int i = 0; i < w * h; ++i) {
            std::uint32_t v = words[(std::size_t)i % words.size()];
            pixels[4 * i] = (unsigned char)v, pixels[4 * i + 1] = (unsigned char)(v >> 8);
            pixels[4 * i + 2] = (unsigned char)(v >> 16), pixels[4 * i + 3] = (unsigned char)(v >> 24);
        }
        for (int y = 0; y < h; ++y)
            starts.push_back(pixels.data() + (std::size_t)y * w * 4), rows.push_back(starts.back());
        level.width = w, level.height = h, level.pixels = pixels.data(), level.row_starts = starts.data();
        layer.node = &node, layer.level = &level, layer.width = w, layer.height = h, layer.rows = rows.data();
        layer.r = layer.g = layer.b = 255;
    }
};

TEST(QuickViewSpans, HolesDifferBetweenTheQuickViewAndTheShadowMap) {
    struct Case {
        std::uint32_t word;
        bool quickview, shadow;
    };
    const Case cases[] = {{0x00102030u, true, true}, {0x80102030u, false, true}, {0x7F102030u, true, true},
                          {0xFF102030u, false, false}};
    for (const Case &c : cases) {
        Layer l(1, 1, {c.word});
        std::uint32_t w = 0;
        EXPECT_EQ(quickview_layer_texel<QuickViewTexelKind::quickview>(l.layer, 0, 0, &w), c.quickview) << std::hex << c.word;
        EXPECT_EQ(quickview_layer_texel<QuickViewTexelKind::shadow_map>(l.layer, 0, 0, &w), c.shadow) << std::hex << c.word;
    }
    // The shadow map's colour: the node's transmission combined with the texel, then lightened.
    Layer l(1, 1, {64u << 24 | 200u << 16 | 100u << 8 | 0u});
    l.node.surface.transmission[0] = 128;
    l.node.surface.channels = surface_channel_transmission;
    auto channel = [](int t, int n, int a) {
        int c = t + n * (256 - t) / 256;
        return c + (256 - c) * a / 256;
    };
    std::uint32_t word = 64u << 24 | 200u << 16 | 100u << 8;
    std::uint32_t expected = (std::uint32_t)channel(200, 128, 64) << 16 | (std::uint32_t)channel(100, 0, 64) << 8 |
                             (std::uint32_t)channel(0, 0, 64);
    EXPECT_EQ(quickview_texel_shadow_colour(l.layer, word), expected);
    l.node.surface.channels = 0;
    EXPECT_EQ(quickview_texel_shadow_colour(l.layer, word), 0xFFFFFFu) << "without a transmission colour";
}

TEST(QuickViewSpans, RepeatsPeriodsAndEdgesOfALayer) {
    // 4 x 2 texels numbered by column; with a period of 6 columns 4 and 5 are the gap.
    Layer l(4, 2, {1, 2, 3, 4});
    auto texel = [&](std::int64_t column) {
        std::uint32_t w = 0;
        bool ok = quickview_layer_texel<QuickViewTexelKind::quickview>(l.layer, column << 15, 0, &w);
        return ok ? (int)w : 0;
    };
    l.layer.repeat_u = 1, l.layer.period_u = 6;
    const int period[] = {1, 2, 3, 4, 0, 0, 1, 2};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(texel(c), period[c]) << c;
    EXPECT_EQ(texel(-1), 0) << "the gap before the tile";
    EXPECT_EQ(texel(-3), 4);
    l.layer.period_u = 0;
    EXPECT_EQ(texel(-1), 4);
    EXPECT_EQ(texel(1000001), 2);
    l.layer.repeat_u = 0;
    EXPECT_EQ(texel(-1), 0);
    EXPECT_EQ(texel(4), 0);
    EXPECT_EQ(texel(3), 4);
}

TEST(QuickViewSpans, EveryPixelIsClampedToItsChannels) {
    // A span whose red climbs past 255 and whose blue drifts below 0: no channel carries into
    // another, the inner pixels as the last one.
    Target t(16, 4);
    t.fill(corner(0, 1, 0.5f, 250, 0, 0), corner(15, 1, 0.5f, 250, 0, 0), corner(0, 2, 0.5f, 250, 0, 0));
    t.s.depth_line = 0, t.s.half_lines = 1, t.s.span_dir = 1;
    t.s.long_x = 0, t.s.short_x = (std::int64_t)15 << 15, t.s.long_step = t.s.short_step = 0;
    t.s.long_r = (std::int64_t)250 << 22, t.s.r_step_x = (std::int64_t)3 << 22;
    t.s.long_g = (std::int64_t)10 << 22, t.s.g_step_x = 0;
    t.s.long_b = 0, t.s.b_step_x = -1;
    t.s.long_depth = 0.9f, t.s.depth_step_x = 0;
    QuickViewPixelWrite<false> write;
    quickview_span_smooth<false>(t.s, write);
    for (int x = 0; x < 16; ++x) {
        std::uint32_t p = t.at(x, 0);
        EXPECT_EQ(p >> 16, x < 2 ? 250u + 3 * x : 255u) << x;
        EXPECT_EQ(p >> 8 & 0xFF, 10u) << x;
        EXPECT_EQ(p & 0xFF, 0u) << x;
    }
}

TEST(QuickViewSpans, SpansOutsideTheFrameAreCut) {
    // Edges that lie a column outside the frame on both sides, and lines above and below it.
    Target t(8, 8);
    t.s.depth_line = -2, t.s.half_lines = 12, t.s.span_dir = 1;
    t.s.long_x = -((std::int64_t)3 << 15), t.s.short_x = (std::int64_t)9 << 15;
    t.s.long_depth = 0.5f;
    t.s.long_r = (std::int64_t)100 << 22;
    QuickViewPixelWrite<false> write;
    quickview_span_smooth<false>(t.s, write);
    EXPECT_EQ(t.drawn(), 64);
    t.s.depth_line = 0, t.s.half_lines = 1, t.s.span_dir = -1; // walked leftwards, wholly left of the frame
    t.s.long_x = -((std::int64_t)1 << 15), t.s.short_x = -((std::int64_t)5 << 15);
    std::fill(t.frame.begin(), t.frame.end(), background);
    std::fill(t.depth.begin(), t.depth.end(), 0.0f);
    quickview_span_smooth<false>(t.s, write);
    EXPECT_EQ(t.drawn(), 0);
}

TEST(QuickViewSpans, TheDepthTestOfEachViewType) {
    struct Case {
        bool parallel;
        float stored, incoming;
        bool written;
    };
    const Case cases[] = {{false, 0.4f, 0.5f, true}, {false, 0.5f, 0.4f, false}, {true, 0.5f, 0.4f, true},
                          {true, 0.4f, 0.5f, false}};
    for (const Case &c : cases) {
        Target t(8, 8, c.parallel);
        std::fill(t.depth.begin(), t.depth.end(), c.stored);
        QuickViewCorner p = corner(1, 1, c.incoming), q = corner(6, 1, c.incoming), r = corner(1, 6, c.incoming);
        if (c.parallel)
            t.fill<true>(p, q, r);
        else
            t.fill<false>(p, q, r);
        EXPECT_EQ(t.at(2, 2) != background, c.written) << c.parallel << " " << c.stored;
        EXPECT_EQ(t.depth[2 * 8 + 2], c.written ? c.incoming : c.stored);
    }
}

TEST(QuickViewSpans, TexturesArePerspectiveCorrectAcrossTheEightPixelSteps) {
    // A triangle receding from depth 1/z = 1 at A and C to 0.5 at B, with an 8 x 8 picture of
    // distinct texels mapped from (0, 0) at A to (1, 0) at B and (0, 1) at C: every texel covers
    // at least 4 x 4 pixels.
    Target t(64, 64);
    quickview_byte_table_build();
    t.s.byte_product = quickview_data().byte_product;
    t.s.mode = 3;
    std::vector<std::uint32_t> words;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            words.push_back((std::uint32_t)(col * 30) << 16 | (std::uint32_t)(row * 30) << 8 | 77u);
    Layer l(8, 8, words);
    QuickViewGradient step{};
    t.s.layered = 1, t.s.layer_count = 1, t.s.cur_layer = &l.layer, t.s.steps = &step, t.s.layer_max = 1;
    int saved[3] = {ambient_colour[0], ambient_colour[1], ambient_colour[2]};
    ambient_colour[0] = ambient_colour[1] = ambient_colour[2] = 0;
    const float uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const int px[3] = {0, 63, 0}, py[3] = {0, 0, 63};
    const float depth[3] = {1.0f, 0.5f, 1.0f};
    QuickViewCorner c[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = corner(px[k], py[k], depth[k], 128, 128, 128);
        c[k].uv = uv[k], c[k].uv_stride = 2;
    }
    t.fill(c[0], c[1], c[2]);
    for (int k = 0; k < 3; ++k)
        ambient_colour[k] = saved[k];
    auto expected_of = [&](std::uint32_t texel) {
        QuickViewRasterState m{};
        m.byte_product = t.s.byte_product;
        m.pixel_colour = texel;
        m.span_lit_r = m.span_lit_g = m.span_lit_b = (std::int64_t)128 << 22;
        m.cur_tint_r = m.cur_tint_g = m.cur_tint_b = 255;
        quickview_texel_modulate(m);
        return m.pixel_colour;
    };
    int checked = 0, wrong = 0;
    for (int y = 1; y < 62; ++y) {
        for (int x = 1; x + y < 62; ++x) {
            // Barycentric weights over the integer corners, then the perspective division.
            double b = x / 63.0, cc = y / 63.0, a = 1 - b - cc;
            double w = a * depth[0] + b * depth[1] + cc * depth[2];
            double u = b * depth[1] / w * 7, v = cc * depth[2] / w * 7;
            double fu = u - std::floor(u), fv = v - std::floor(v);
            if (fu < 0.2 || fu > 0.8 || fv < 0.2 || fv > 0.8)
                continue;
            checked++;
            std::uint32_t texel = words[(std::size_t)std::floor(v) * 8 + (std::size_t)std::floor(u)];
            if (t.at(x, y) != expected_of(texel) && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << ": " << std::hex << t.at(x, y) << " for " << expected_of(texel);
        }
    }
    EXPECT_GT(checked, 300);
    EXPECT_EQ(wrong, 0);
}

TEST(QuickViewSpans, LayersFallThroughGapsAndHolesToTheNextLayerOrTheFaceColour) {
    // One line of 16 pixels whose u runs over texel columns 0 .. 15 in the parallel view. Layer 0
    // is 4 texels wide repeating every 8 (columns 4 .. 7 of each period are the gap); layer 1 is
    // 1 texel whose top bit marks a hole, or an opaque one.
    struct Case {
        bool clear;
        std::uint32_t second; // layer 1's texel
        bool gap_drawn;       // the gap columns are written
        bool gap_second;      // ... with layer 1's texel
    };
    const Case cases[] = {{false, 0x00303030u, true, true},
                          {false, 0x80303030u, true, false},
                          {true, 0x00303030u, true, true},
                          {true, 0x80303030u, false, false}};
    quickview_byte_table_build();
    for (const Case &c : cases) {
        Target t(16, 1, true);
        t.s.byte_product = quickview_data().byte_product;
        Layer first(4, 1, {0x00C00000u}), second(1, 1, {c.second});
        first.layer.repeat_u = 1, first.layer.period_u = 8;
        second.layer.repeat_u = second.layer.repeat_v = 1;
        first.layer.repeat_v = 1;
        QuickViewLayer layers[2] = {first.layer, second.layer};
        QuickViewGradient steps[2] = {};
        t.s.mode = 3, t.s.layered = 1, t.s.layer_count = 2, t.s.cur_layer = layers, t.s.steps = steps;
        t.s.face_clear = c.clear;
        t.s.depth_line = 0, t.s.half_lines = 1, t.s.span_dir = 1;
        t.s.long_x = 0, t.s.short_x = (std::int64_t)15 << 15;
        t.s.long_depth = 0.5f;
        t.s.long_r = t.s.long_g = t.s.long_b = (std::int64_t)77 << 22;
        t.s.lit_r = t.s.lit_g = t.s.lit_b = (std::int64_t)255 << 22;
        for (QuickViewGradient &g : steps)
            g.u_step_x = (std::int64_t)1 << 15; // one texel a pixel
        QuickViewPixelWrite<true> write;
        quickview_span_textured<true>(t.s, write);
        for (int x = 0; x < 16; ++x) {
            bool gap = x % 8 >= 4;
            std::uint32_t p = t.at(x, 0);
            SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " x " << x);
            if (!gap) {
                EXPECT_EQ(p >> 16, 255u) << "layer 0, modulated";
                continue;
            }
            EXPECT_EQ(p != background, c.gap_drawn);
            if (c.gap_drawn) {
                EXPECT_EQ(p, c.gap_second ? 0x00606060u : 0x004D4D4Du);
            }
        }
    }
}

// ---- Clipped faces ---------------------------------------------------------------------------------

struct ClipCase {
    double points[3][3];
    std::uint8_t colours[3][3];
};

TEST(QuickViewClip, FacesAreCutAtTheViewAndDrawnUpToTheCut) {
    camera_set_view_type(view_perspective);
    // One vertex behind the eye: cut by the side planes into a polygon of more corners, all
    // inside the picture's range, drawn as a fan.
    {
        Target t(64, 48);
        ClipCase c{{{-0.5, -0.5, 2}, {0.5, -0.5, 2}, {0, 0.5, -1}}, {{200, 0, 0}, {200, 0, 0}, {200, 0, 0}}};
        ClipPolygonEx polygon;
        ASSERT_TRUE(quickview_clip_triangle_prepare(t.s, c.points, c.colours, &polygon));
        EXPECT_GE(polygon.count, 4);
        for (int k = 0; k < polygon.count; ++k) {
            EXPECT_GE(polygon.vertices[k].x, -0.5);
            EXPECT_LE(polygon.vertices[k].x, 63.5);
            EXPECT_GE(polygon.vertices[k].y, -0.5);
            EXPECT_LE(polygon.vertices[k].y, 47.5);
            EXPECT_GT(polygon.vertices[k].z, 0);
        }
        QuickViewPixelWrite<false> write;
        quickview_clip_polygon<false>(t.s, polygon, polygon.count, 0, write);
        EXPECT_GT(t.drawn(), 200);
        int bottom = 0;
        for (int x = 0; x < 64; ++x)
            bottom += t.at(x, 47) == 0x00C80000u;
        EXPECT_GT(bottom, 0) << "drawn up to the cut at the picture's bottom";
    }
    // Crossing the right edge: along it the colour interpolated at the cut (x / z = 1 of 3).
    {
        Target t(64, 48);
        ClipCase c{{{0, -0.5, 1}, {3, -0.5, 1}, {0, 0.5, 1}}, {{0, 0, 0}, {255, 0, 0}, {0, 0, 0}}};
        ClipPolygonEx polygon;
        ASSERT_TRUE(quickview_clip_triangle_prepare(t.s, c.points, c.colours, &polygon));
        QuickViewPixelWrite<false> write;
        quickview_clip_polygon<false>(t.s, polygon, polygon.count, 0, write);
        int edge = 0;
        for (int y = 0; y < 48; ++y) {
            std::uint32_t p = t.at(63, y);
            if (p == background)
                continue;
            edge++;
            EXPECT_NEAR((int)(p >> 16), 85, 2) << y;
        }
        EXPECT_GT(edge, 3);
    }
    // Clipped away entirely: nothing.
    {
        Target t(64, 48);
        ClipCase c{{{2, 0, 1}, {3, 0, 1}, {2.5, 0.5, 1}}, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}};
        ClipPolygonEx polygon;
        EXPECT_FALSE(quickview_clip_triangle_prepare(t.s, c.points, c.colours, &polygon));
    }
    // A projected sliver of a face without layers that falls on one pixel leaves it alone.
    {
        Target t(16, 16);
        ClipPolygonEx polygon{};
        const double xy[3][2] = {{5.1, 5.1}, {5.3, 5.2}, {5.2, 5.4}};
        for (int k = 0; k < 3; ++k)
            polygon.vertices[k].x = xy[k][0], polygon.vertices[k].y = xy[k][1], polygon.vertices[k].z = 0.9;
        QuickViewPixelWrite<false> write;
        quickview_clip_polygon<false>(t.s, polygon, 3, 0, write);
        EXPECT_EQ(t.drawn(), 0);
        // The face pass's own one-pixel face, layered: the general set-up with the degenerate flag.
        Layer l(1, 1, {0x00FFFFFFu});
        QuickViewGradient step{};
        float uv[2] = {0, 0};
        t.s.mode = 3, t.s.layered = 1, t.s.layer_count = 1, t.s.cur_layer = &l.layer, t.s.steps = &step;
        QuickViewCorner a = corner(5, 5), b = corner(5, 5), c = corner(5, 5);
        a.uv = b.uv = c.uv = uv, a.uv_stride = b.uv_stride = c.uv_stride = 2;
        t.fill(a, b, c);
        EXPECT_EQ(t.s.degenerate, 1);
        EXPECT_EQ(t.drawn(), 1);
        EXPECT_NE(t.at(5, 5), background);
    }
}

// ---- Lightening ---------------------------------------------------------------------------------------

class QuickViewSceneTest : public PreviewTest {
  protected:
    std::vector<int> face_id; // colour id of each face
    void SetUp() override {
        PreviewTest::SetUp();
        quickview_recip_tables();
        preview_box_width = 640, preview_box_height = 640;
        quickview_keep_caches = 0;
        QuickViewMode = 2;
        preview_at(320, 240);
    }
    void TearDown() override {
        if (quickview_active)
            quickview_leave();
        quickview_keep_caches = 0;
        preview_box_width = 320, preview_box_height = 240;
        PreviewTest::TearDown();
    }
    static int material() {
        int m = materials_count();
        materials_add(1);
        PropNode *leaf = proptree_new_node('e');
        Surface *s = proptree_leaf_surface(leaf);
        s->diffuse[0] = s->diffuse[1] = s->diffuse[2] = 200;
        s->channels = surface_channel_diffuse;
        material_set_tree(m, leaf);
        return m;
    }
    static int vertex(double x, double y, double z) {
        double p[3] = {x, y, z};
        scene_vertex_append(p);
        return scene_root->vertices.count - 1;
    }
    void triangle(int m, int a, int b, int c, int id) {
        scene_add_triangle(m, a, b, c, false);
        face_id.push_back(id);
    }
    static void camera(const double *eye, const double *target, bool parallel, double fov = 60) {
        camera_table_reset();
        CameraRecord record = camera_record_default();
        for (int k = 0; k < 3; ++k)
            record.eye[k] = eye[k], record.target[k] = target[k];
        record.fov = fov;
        record.flags = 1 | 2 | (parallel ? 0x200u : 0u);
        camera_add_record(&record);
        camera_select_current();
    }
    static std::uint32_t colour_of(int id) {
        return (std::uint32_t)(40 + id % 16 * 13) << 16 | (std::uint32_t)(30 + id / 16 * 15) << 8 | 0x55u;
    }
    // Every vertex of every face gets its face's colour (faces that share vertices share an id).
    void paint_vertices() {
        QuickViewTables &t = quickview_tables();
        PagedIter it;
        scene_face_iter_init(&it, paged_array_face_cursor(&scene_root->faces, 0));
        for (int n = 0; SceneFace *f = scene_face_iter_get(&it); scene_face_iter_next(&it), ++n) {
            std::uint32_t c = colour_of(face_id[(std::size_t)n]);
            for (PagedRef ref : f->vertices) {
                QuickViewVertex &v = t.vertices[scene_vertex_index_of(ref)];
                v.bytes[9] = (std::uint8_t)(c >> 16), v.bytes[10] = (std::uint8_t)(c >> 8), v.bytes[11] = (std::uint8_t)c;
            }
        }
    }
};

TEST_F(QuickViewSceneTest, LighteningChangesAPixelOnceAndNeverWritesOutsideTheFrame) {
    quickview_enter(97, 61);
    QuickViewData &q = quickview_data();
    ASSERT_TRUE(q.frame);
    std::fill(q.frame, q.frame + q.pixel_count, 0x00101010u);
    const double square[] = {10, 10, 0, 40, 10, 0, 40, 30, 0, 10, 30, 0};
    quickview_lighten_polygon(4, square, 0x00202020u);
    std::vector<std::uint32_t> once(q.frame, q.frame + q.pixel_count);
    quickview_lighten_polygon(4, square, 0x00202020u);
    EXPECT_EQ(std::vector<std::uint32_t>(q.frame, q.frame + q.pixel_count), once);
    EXPECT_EQ(once[(std::size_t)20 * q.width + 20], 0x80303030u);
    EXPECT_EQ(once[(std::size_t)10 * q.width + 10], 0x80303030u) << "both ends included";
    EXPECT_EQ(once[(std::size_t)5 * q.width + 20], 0x00101010u);
    // Larger than the frame and 2000 lines tall: every pixel once, nothing outside (ASan watches).
    std::fill(q.frame, q.frame + q.pixel_count, 0x00F0F0F0u);
    const double huge[] = {-5000, -1000, 0, 6000, -1000, 0, 6000, 1000, 0, -5000, 1000, 0};
    quickview_lighten_polygon(4, huge, 0x00202020u);
    for (int i = 0; i < q.pixel_count; ++i)
        ASSERT_EQ(q.frame[i], 0x80FFFFFFu) << i;
}

// The closed room with random triangles, drawn by the face pass and compared with the ray
// engine's first hits through the pixel centres.
class QuickViewCoverage : public QuickViewSceneTest {
  protected:
    void build() {
        int room = material(), loose = material();
        const double lo = -400, hi = 400;
        int v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = vertex(i & 1 ? hi : lo, i & 2 ? hi : 0, i & 4 ? hi : lo);
        const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto &f : sides) {
            triangle(room, v[f[0]], v[f[1]], v[f[2]], 200);
            triangle(room, v[f[0]], v[f[2]], v[f[3]], 200);
        }
        rand15_seed(51);
        auto r = [](double a, double b) { return a + (b - a) * rand15() / 32767.0; };
        // Fat triangles (every angle at least 25 degrees): a sliver thinner than a pixel is still
        // drawn a pixel wide, since both ends of a span are drawn, and the rays would miss it.
        // They lie inside the room and never pass through one another: where two triangles
        // cross, the line where they meet follows the depths of the truncated corners, and at a
        // shallow crossing a tiny depth difference moves it by many pixels.
        std::vector<std::array<std::array<double, 3>, 3>> placed;
        for (int k = 0; k < 200;) {
            double c[3] = {r(-300, 300), r(100, 300), r(-100, 300)};
            std::array<std::array<double, 3>, 3> p;
            for (auto &q : p)
                for (int i = 0; i < 3; ++i)
                    q[i] = c[i] + r(-80, 80);
            if (smallest_angle(p) < 25)
                continue;
            bool crosses = false;
            for (const auto &o : placed)
                crosses = crosses || touches(p, o) || touches(o, p);
            if (crosses)
                continue;
            placed.push_back(p);
            triangle(loose, vertex(p[0][0], p[0][1], p[0][2]), vertex(p[1][0], p[1][1], p[1][2]),
                     vertex(p[2][0], p[2][1], p[2][2]), k++);
        }
        rayscene_octree_build();
        smoothing_build_edges();
    }
    using Triangle = std::array<std::array<double, 3>, 3>;
    // Whether an edge of a meets the triangle b (Moller-Trumbore on each edge as a segment).
    static bool touches(const Triangle &a, const Triangle &b) {
        auto sub = [](const std::array<double, 3> &x, const std::array<double, 3> &y) {
            return std::array<double, 3>{x[0] - y[0], x[1] - y[1], x[2] - y[2]};
        };
        auto cross = [](const std::array<double, 3> &x, const std::array<double, 3> &y) {
            return std::array<double, 3>{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
        };
        auto dot = [](const std::array<double, 3> &x, const std::array<double, 3> &y) {
            return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
        };
        std::array<double, 3> e1 = sub(b[1], b[0]), e2 = sub(b[2], b[0]);
        for (int k = 0; k < 3; ++k) {
            std::array<double, 3> o = a[k], d = sub(a[(k + 1) % 3], a[k]);
            std::array<double, 3> pv = cross(d, e2);
            double det = dot(e1, pv);
            if (std::abs(det) < 1e-9)
                continue;
            std::array<double, 3> tv = sub(o, b[0]), qv = cross(tv, e1);
            double u = dot(tv, pv) / det, v = dot(d, qv) / det, t = dot(e2, qv) / det;
            if (u >= -0.01 && v >= -0.01 && u + v <= 1.01 && t >= -0.01 && t <= 1.01)
                return true;
        }
        return false;
    }
    static double smallest_angle(const Triangle &p) {
        double least = 180;
        for (int k = 0; k < 3; ++k) {
            const double *a = p[k].data(), *b = p[(k + 1) % 3].data(), *c = p[(k + 2) % 3].data();
            double u[3], v[3], uu = 0, vv = 0, uv = 0;
            for (int i = 0; i < 3; ++i)
                u[i] = b[i] - a[i], v[i] = c[i] - a[i], uu += u[i] * u[i], vv += v[i] * v[i], uv += u[i] * v[i];
            double cosine = uv / std::sqrt(uu * vv);
            least = std::min(least, std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / 3.14159265358979323846);
        }
        return least;
    }
    // The first hit through the centre of every pixel, and of a margin of pixels around the
    // picture (so that a change just outside the border counts): its colour id and its depth.
    static constexpr int margin = 3;
    static std::size_t at(int w, int x, int y) { return (std::size_t)(y + margin) * (w + 2 * margin) + (x + margin); }
    void ray_picture(int w, int h, double dx, std::vector<int> *ids, std::vector<double> *depths) {
        const QuickViewProjection &p = quickview_projection();
        const CameraRecord *rec = camera_current_record();
        ids->assign((std::size_t)(w + 2 * margin) * (h + 2 * margin), -1);
        depths->assign(ids->size(), 0);
        for (int line = -margin; line < h + margin; ++line) {
            for (int x = -margin; x < w + margin; ++x) {
                // Through mapped (x + dx, line + 0.5).
                double a = (x + dx + 0.5) / p.half_width - 1, b = (line + 1) / p.half_height - 1;
                ShadeContext c{};
                c.face = paged_ref_none_value;
                if (p.parallel) {
                    double rhs[3] = {a - p.x[3], b - p.y[3], -p.z[3]};
                    solve(p, rhs, c.origin);
                    double dir[3] = {0, 0, 1};
                    solve(p, dir, c.direction);
                    // Start a unit behind the front plane: a face through it is hit, not grazed.
                    for (int k = 0; k < 3; ++k)
                        c.origin[k] -= c.direction[k];
                } else {
                    for (int k = 0; k < 3; ++k)
                        c.origin[k] = rec->eye[k];
                    double dir[3] = {a, b, 1};
                    solve(p, dir, c.direction);
                }
                double len = std::sqrt(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1] +
                                       c.direction[2] * c.direction[2]);
                for (double &d : c.direction)
                    d /= len;
                if (!raycast_hit(&c, paged_ref_none_value))
                    continue;
                std::size_t i = at(w, x, line);
                (*ids)[i] = face_id[(std::size_t)scene_face_index_of(c.face)];
                double z = p.z[0] * c.point[0] + p.z[1] * c.point[1] + p.z[2] * c.point[2] + p.z[3];
                (*depths)[i] = p.parallel ? std::max(z, 0.0) : 1.0 / z;
            }
        }
    }
    // The mapped corners (not truncated) of every loose triangle in front of the eye, by id.
    std::map<int, std::array<double, 6>> projected() {
        const QuickViewProjection &p = quickview_projection();
        std::map<int, std::array<double, 6>> out;
        PagedIter it;
        scene_face_iter_init(&it, paged_array_face_cursor(&scene_root->faces, 0));
        for (int n = 0; SceneFace *f = scene_face_iter_get(&it); scene_face_iter_next(&it), ++n) {
            std::array<double, 6> m;
            bool in_front = face_id[(std::size_t)n] < 200;
            for (int c = 0; c < 3 && in_front; ++c) {
                const SceneVertex *v = reinterpret_cast<const SceneVertex *>(scene_vertex_at(scene_vertex_index_of(f->vertices[c])).address);
                double x, y, z;
                quickview_apply(p, v->position, &x, &y, &z);
                double inv = p.parallel ? 1.0 : 1.0 / z;
                in_front = z > 0;
                m[2 * c] = (x * inv + 1) * p.half_width - 0.5, m[2 * c + 1] = (y * inv + 1) * p.half_height - 0.5;
            }
            if (in_front)
                out[face_id[(std::size_t)n]] = m;
        }
        return out;
    }
    // The length of the line through (x, y) along x (axis 0) or y (axis 1) inside the triangle.
    static double chord(const std::array<double, 6> &t, double x, double y, int axis) {
        double along = axis == 0 ? y : x, lo = 1e300, hi = -1e300;
        for (int k = 0; k < 3; ++k) {
            int j = (k + 1) % 3;
            double a0 = t[2 * k + 1 - axis], a1 = t[2 * j + 1 - axis], b0 = t[2 * k + axis], b1 = t[2 * j + axis];
            if ((a0 - along) * (a1 - along) > 0 || a0 == a1)
                continue;
            double b = b0 + (b1 - b0) * (along - a0) / (a1 - a0);
            lo = std::min(lo, b), hi = std::max(hi, b);
        }
        return hi > lo ? hi - lo : 0;
    }
    // Whether the (2 reach + 1)-square around (x, y) of a ray picture shows one face.
    static bool uniform_around(const std::vector<int> &ids, int w, int x, int y, int reach) {
        int id = ids[at(w, x, y)];
        for (int dy = -reach; dy <= reach && id >= 0; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (ids[at(w, x + dx, y + dy)] != id)
                    return false;
        return id >= 0;
    }
    // The linear part of the rows times out = rhs, by Cramer's rule.
    static void solve(const QuickViewProjection &p, const double *rhs, double *out) {
        const double *m[3] = {p.x, p.y, p.z};
        auto det = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
            return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        };
        double d = det(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
        for (int k = 0; k < 3; ++k) {
            double c[3][3];
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col)
                    c[r][col] = col == k ? rhs[r] : m[r][col];
            out[k] = det(c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]) / d;
        }
    }
};

TEST_F(QuickViewCoverage, TheFacePassShowsTheRayEnginesFirstHits) {
    build();
    struct Case {
        int w, h;
        bool parallel;
        double eye[3], target[3];
    };
    const Case cases[] = {{160, 120, false, {0, 200, -350}, {0, 150, 100}},
                          {97, 61, false, {-250, 100, -300}, {100, 200, 300}},
                          {160, 120, true, {0, 200, -350}, {0, 150, 100}},
                          {97, 61, true, {50, 300, -200}, {0, 100, 200}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.parallel ? " parallel" : " perspective"));
        camera(c.eye, c.target, c.parallel);
        preview_box_width = c.w, preview_box_height = c.h;
        quickview_enter(c.w, c.h);
        QuickViewData &q = quickview_data();
        ASSERT_EQ(q.width, c.w);
        ASSERT_EQ(q.height, c.h);
        quickview_prepare_mode(2);
        paint_vertices();
        quickview_redraw();
        // The scan converter works on corners truncated to whole pixels, half a pixel nearer
        // the origin on average, and draws both ends of every span: pixel x of line y stands
        // for the truncated interval x .. x + 1 on line y, which is mapped (x + 1, y + 0.5) on
        // average; colours and depths are stepped from the truncated corners at whole columns,
        // mapped (x + 0.5, y + 0.5). So the triangle a pixel shows is compared with the hit
        // through the first point, its depth with the hit through the second.
        std::vector<int> ids, depth_ids;
        std::vector<double> unused, depths;
        ray_picture(c.w, c.h, 1.0, &ids, &unused);
        ray_picture(c.w, c.h, 0.5, &depth_ids, &depths);
        std::map<int, std::array<double, 6>> shapes = projected();
        int uniform = 0, wrong = 0, thin = 0, depth_compared = 0, depth_off = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                std::size_t i = (std::size_t)y * c.w + x, r = at(c.w, x, y);
                if (!uniform_around(ids, c.w, x, y, 1))
                    continue;
                uniform++;
                if (q.frame[i] != colour_of(ids[r])) {
                    // Where the face shown is thinner than 2 pixels along the line or the column
                    // (seen nearly edge-on, or near a sharp corner), both ends of its spans are
                    // drawn and the rays pass beside it.
                    int shown = -1;
                    for (int id = 0; id < 200; ++id)
                        shown = colour_of(id) == q.frame[i] ? id : shown;
                    auto t = shapes.find(shown);
                    if (t != shapes.end() && (chord(t->second, x + 0.5, y + 0.5, 0) < 2 || chord(t->second, x + 0.5, y + 0.5, 1) < 2))
                        thin++;
                    else if (wrong++ < 5)
                        ADD_FAILURE() << x << "," << y << " shows " << std::hex << q.frame[i] << " for "
                                      << colour_of(ids[r]);
                    continue;
                }
                // Depths: within their change across two pixels (a span starts with the long
                // edge's values at the edge's column, and the corners move by up to a pixel).
                if (!uniform_around(depth_ids, c.w, x, y, 2) || depth_ids[r] != ids[r])
                    continue;
                double spread = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        spread = std::max(spread, std::abs(depths[at(c.w, x + dx, y + dy)] - depths[r]));
                depth_compared++;
                if (std::abs(q.depth[i] - depths[r]) > spread + 1e-5 * std::abs(depths[r]) + 1e-9 && depth_off++ < 5)
                    ADD_FAILURE() << x << "," << y << " depth " << q.depth[i] << " for " << depths[r];
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(depth_off, 0);
        EXPECT_LT(thin, uniform / 100);
        EXPECT_GT(depth_compared, uniform / 2);
        EXPECT_GT(uniform, c.w * c.h / 12);
        quickview_leave();
    }
}

// A 64 x 64 picture of distinct texels on a floor seen from above at 45 degrees in mode 3,
// compared with the texels that the ray engine's hits through the pixel centres map to. The
// quick view shows the picture's first stored level (32 x 32) and places its texels at
// u x (width - 1), v x (height - 1); the oracle does the same with the hits' (u, v). Every
// pixel whose 3 x 3 neighbourhood maps to one texel shows it, modulated: this checks the
// perspective division, the 8-pixel steps and the precision of u/z and v/z across the floor.
class QuickViewFloorTexture : public QuickViewCoverage {
  protected:
    std::string folder;
    PropMapping *map = nullptr;
    void TearDown() override {
        if (quickview_active)
            quickview_leave();
        texture_free_all();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
        QuickViewCoverage::TearDown();
    }
    // The picture: red from the column, green from the row.
    int picture() {
        char name[] = "/tmp/quickview_floor_XXXXXX";
        if (!mkdtemp(name))
            return -1;
        folder = name;
        std::string path = folder + "/floor.tga";
        MifImage *image = mif_create("utga24", path.c_str(), -1, 64, 64, 0, nullptr);
        if (!image)
            return -1;
        std::vector<std::uint32_t> line(64);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x)
                line[(std::size_t)x] = 0xFF000000u | (std::uint32_t)(x * 4) << 16 | (std::uint32_t)(y * 4) << 8 | 0x55u;
            mif_write_line(image, line.data(), 64);
        }
        mif_close(image);
        int texture = texture_acquire("floor.tga", 0, folder.c_str());
        texture_ensure_loaded(texture);
        return texture;
    }
    // The floor square (-side .. side in x, z_near .. z_near + 2 side in z) with the picture
    // mapped on it once by a flat projection from above, centred on the square.
    int floor(int texture, double side, double z_near) {
        map = static_cast<PropMapping *>(proptree_new_node('m'));
        PropNode *leaf = proptree_new_node('e');
        Surface *s = proptree_leaf_surface(leaf);
        s->diffuse[0] = s->diffuse[1] = s->diffuse[2] = 200;
        s->channels = surface_channel_diffuse;
        map->child = leaf;
        map->texture = texture;
        map->projection = 0x10;
        const double up[3] = {0, 1, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
        for (int k = 0; k < 3; ++k) {
            map->normal[k] = up[k], map->axis_u[k] = map->base_u[k] = x[k];
            map->axis_v[k] = map->base_v[k] = z[k];
        }
        map->origin[0] = 0, map->origin[1] = 0, map->origin[2] = z_near + side; // the picture is centred on it
        map->size_u = map->size_v = 2 * side;
        map->inv_size_u = map->inv_size_v = 1 / (2 * side);
        map->surface.diffuse[0] = map->surface.diffuse[1] = map->surface.diffuse[2] = 255;
        texture_user_add(texture, map);
        int m = materials_count();
        materials_add(1);
        material_set_tree(m, map);
        int a = vertex(-side, 0, z_near), b = vertex(side, 0, z_near), c = vertex(side, 0, z_near + 2 * side),
            d = vertex(-side, 0, z_near + 2 * side);
        triangle(m, a, c, b, 1);
        triangle(m, a, d, c, 1);
        rayscene_octree_build();
        smoothing_build_edges();
        return m;
    }
};

TEST_F(QuickViewFloorTexture, EveryPixelAwayFromATexelEdgeShowsTheTexelOfTheRayHit) {
    int texture = picture();
    ASSERT_GE(texture, 0);
    int m = floor(texture, 120, -260);
    const double eye[3] = {0, 300, -450}, target[3] = {0, 0, -140}; // 44 degrees down
    camera(eye, target, false, 40);
    const int w = 320, h = 240;
    preview_box_width = w, preview_box_height = h;
    QuickViewMode = 3;
    quickview_enter(w, h);
    quickview_prepare_mode(3);
    QuickViewTables &t = quickview_tables();
    ASSERT_EQ(t.info[m].layer_count, 1);
    const QuickViewLayer &layer = t.info[m].layers[0];
    // One colour in every vertex record: the lit colour is the same all over the floor.
    for (int v = 0; v < t.vertex_count; ++v)
        t.vertices[v].bytes[9] = t.vertices[v].bytes[10] = t.vertices[v].bytes[11] = 64;
    quickview_redraw();
    QuickViewData &q = quickview_data();
    QuickViewRasterState lit_state = quickview_raster();
    std::int64_t lit[3];
    const std::int64_t grey = (std::int64_t)64 << quickview_colour_shift;
    quickview_lit_colour(lit_state, m, grey, grey, grey, lit);
    auto expected_of = [&](std::uint32_t texel) {
        QuickViewRasterState e{};
        e.byte_product = q.byte_product;
        e.pixel_colour = texel;
        e.span_lit_r = lit[0], e.span_lit_g = lit[1], e.span_lit_b = lit[2];
        e.cur_tint_r = layer.r, e.cur_tint_g = layer.g, e.cur_tint_b = layer.b;
        quickview_texel_modulate(e);
        return e.pixel_colour;
    };
    // The texel of every ray hit, by the quick view's placement on the layer's picture:
    // column trunc(u x (width - 1)), row trunc(v x (height - 1)); -1 where the ray misses.
    const QuickViewProjection &p = quickview_projection();
    std::vector<int> texel((std::size_t)w * h, -1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ShadeContext c{};
            c.face = paged_ref_none_value;
            for (int k = 0; k < 3; ++k)
                c.origin[k] = eye[k];
            double dir[3] = {(x + 1) / p.half_width - 1, (y + 1) / p.half_height - 1, 1};
            solve(p, dir, c.direction);
            double len = std::sqrt(c.direction[0] * c.direction[0] + c.direction[1] * c.direction[1] +
                                   c.direction[2] * c.direction[2]);
            for (double &d : c.direction)
                d /= len;
            if (!raycast_hit(&c, paged_ref_none_value))
                continue;
            ShadeContext at{};
            at.face = c.face;
            for (int k = 0; k < 3; ++k)
                at.point[k] = c.point[k], at.normal[k] = k == 1 ? 1 : 0;
            float u = 0, v = 0;
            ASSERT_EQ(tex_map_uv_normalised(&at, map, &u, &v), 1);
            int column = (int)std::floor(u * (layer.width - 1)), row = (int)std::floor(v * (layer.height - 1));
            if (column >= 0 && column < layer.width && row >= 0 && row < layer.height)
                texel[(std::size_t)y * w + x] = row * layer.width + column;
        }
    }
    int checked = 0, wrong = 0, smallest = 1 << 30;
    std::map<int, int> pixels_of;
    for (int id : texel)
        if (id >= 0)
            pixels_of[id]++;
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            int id = texel[(std::size_t)y * w + x];
            bool inside = id >= 0;
            for (int dy = -1; dy <= 1 && inside; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    inside = inside && texel[(std::size_t)(y + dy) * w + x + dx] == id;
            if (!inside)
                continue;
            checked++;
            int px[4];
            mip_pixel(layer.level, layer.rows[id / layer.width], id % layer.width, px);
            std::uint32_t want = expected_of((std::uint32_t)px[0] << 16 | (std::uint32_t)px[1] << 8 | (std::uint32_t)px[2]);
            if (q.frame[(std::size_t)y * w + x] != want && wrong++ < 8)
                ADD_FAILURE() << x << "," << y << ": " << std::hex << q.frame[(std::size_t)y * w + x] << " for "
                              << want << std::dec << " (texel " << id % layer.width << "," << id / layer.width << ")";
        }
    }
    for (const auto &e : pixels_of)
        smallest = std::min(smallest, e.second);
    EXPECT_EQ(layer.width, 32) << "the picture's first stored level";
    // The last column and row are placed at u = 1 and v = 1 only, the floor's far edges.
    EXPECT_EQ((int)pixels_of.size(), (layer.width - 1) * (layer.height - 1)) << "the whole picture is in view";
    EXPECT_GE(smallest, 16) << "every texel covers at least 4 x 4 pixels";
    EXPECT_GT(checked, w * h / 4);
    EXPECT_EQ(wrong, 0);
}

// The routing of faces by their clip codes, one-pixel faces and clear materials, on the room.
TEST_F(QuickViewSceneTest, FacesAreRoutedByTheirClipCodes) {
    int m = material();
    // A triangle in front of the camera looking down +z from the origin.
    int a = vertex(-10, -10, 100), b = vertex(10, -10, 100), c = vertex(0, 10, 100);
    triangle(m, a, b, c, 1);
    // Seen exactly edge-on, its plane through the eye and along the view, one vertex behind.
    triangle(m, vertex(0, -10, 50), vertex(0, 10, 50), vertex(0, 0, -50), 2);
    rayscene_octree_build();
    const double eye[3] = {0, 0, 0}, target[3] = {0, 0, 100};
    camera(eye, target, false, 40);
    quickview_enter(64, 48);
    quickview_prepare_mode(2);
    paint_vertices();
    QuickViewData &q = quickview_data();
    auto drawn = [&]() {
        quickview_redraw();
        int n = 0;
        for (int i = 0; i < q.pixel_count; ++i)
            n += q.frame[i] == colour_of(1);
        return n;
    };
    int inside = drawn();
    EXPECT_GT(inside, 20);
    int edge_on = 0;
    for (int i = 0; i < q.pixel_count; ++i)
        edge_on += q.frame[i] == colour_of(2);
    EXPECT_EQ(edge_on, 0) << "the edge-on face";
    auto move = [&](int v, double x, double y, double z) {
        SceneVertex *sv = reinterpret_cast<SceneVertex *>(scene_vertex_at(v).address);
        sv->position[0] = x, sv->position[1] = y, sv->position[2] = z;
    };
    // One vertex behind the eye (sum 17 + 0 + 0): drawn by the clipped path, up to the cut.
    move(c, 0, 10, -50);
    int clipped = drawn();
    EXPECT_GT(clipped, 0);
    EXPECT_EQ(quickview_tables().vertices[c].code(), quickview_code_behind);
    // All three left of the picture (sum 3): nothing.
    move(a, -500, -10, 100), move(b, -480, -10, 100), move(c, -490, 10, 100);
    EXPECT_EQ(drawn(), 0);
    // Two left and one above (sum 7): the clipped path, which finds nothing inside.
    move(c, 0, 500, 100);
    EXPECT_EQ(drawn(), 0);
    // A face crossing the right edge is drawn up to it.
    move(a, 0, -10, 100), move(b, 200, -10, 100), move(c, 0, 10, 100);
    int crossing = drawn();
    EXPECT_GT(crossing, 0);
    int right_edge = 0;
    for (int y = 0; y < q.height; ++y)
        right_edge += q.frame[(std::size_t)y * q.width + q.last_column] == colour_of(1);
    EXPECT_GT(right_edge, 0);
    // A face whose vertices fall on one pixel: written when nearer, once.
    move(a, 0, 0, 100), move(b, 0.001, 0, 100), move(c, 0, 0.001, 100);
    EXPECT_EQ(drawn(), 1);
    quickview_leave();
}

// A face whose three vertices fall on one pixel is written there only when it is nearer than
// what the pixel shows, in either view.
TEST_F(QuickViewSceneTest, AOnePixelFaceIsWrittenOnlyWhenNearer) {
    int m = material();
    triangle(m, vertex(-40, -40, 100), vertex(40, -40, 100), vertex(0, 40, 100), 1);
    int a = vertex(0, 0, 50), b = vertex(0.001, 0, 50), c = vertex(0, 0.001, 50);
    triangle(m, a, b, c, 2);
    struct Case {
        bool parallel;
        double z;
        bool written;
    };
    const Case cases[] = {{false, 50, true}, {false, 150, false}, {true, 50, true}, {true, 150, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (k.parallel ? "parallel " : "perspective ") << k.z);
        for (int v : {a, b, c})
            reinterpret_cast<SceneVertex *>(scene_vertex_at(v).address)->position[2] = k.z;
        const double eye[3] = {0, 0, 0}, target[3] = {0, 0, 100};
        camera(eye, target, k.parallel, 40);
        quickview_enter(64, 48);
        quickview_prepare_mode(2);
        paint_vertices();
        quickview_redraw();
        QuickViewData &q = quickview_data();
        const QuickViewVertex &r = quickview_tables().vertices[a];
        ASSERT_EQ(r.code(), 0);
        EXPECT_EQ(quickview_tables().vertices[b].x(), r.x());
        EXPECT_EQ(quickview_tables().vertices[c].y(), r.y());
        std::uint32_t p = q.frame[(std::size_t)r.y() * q.width + r.x()];
        EXPECT_EQ(p, colour_of(k.written ? 2 : 1));
        int twos = 0;
        for (int i = 0; i < q.pixel_count; ++i)
            twos += q.frame[i] == colour_of(2);
        EXPECT_EQ(twos, k.written ? 1 : 0);
        quickview_leave();
    }
}

TEST_F(QuickViewSceneTest, AClearMaterialIsDrawnTranslucentInModeTwo) {
    int m = material();
    Surface *s = proptree_leaf_surface(material_tree(m));
    s->transmission[0] = s->transmission[1] = s->transmission[2] = 255;
    int a = vertex(-50, -50, 100), b = vertex(50, -50, 100), c = vertex(0, 50, 100);
    triangle(m, a, b, c, 3);
    const double eye[3] = {0, 0, 0}, target[3] = {0, 0, 100};
    camera(eye, target, false, 60);
    quickview_enter(64, 48);
    ASSERT_TRUE(quickview_tables().info[m].clear);
    quickview_prepare_mode(2);
    paint_vertices();
    quickview_redraw();
    QuickViewData &q = quickview_data();
    int drawn = 0, odd = 0;
    for (int y = 0; y < q.height; ++y)
        for (int x = 0; x < q.width; ++x)
            if (q.frame[(std::size_t)y * q.width + x] == colour_of(3))
                drawn++, odd += (x + y) % 2;
    EXPECT_GT(drawn, 100);
    EXPECT_TRUE(odd == 0 || odd == drawn) << "one parity of the checkerboard";
    // In mode 3 the same clear face without layers draws nothing.
    QuickViewMode = 3;
    quickview_prepare_mode(3);
    paint_vertices();
    quickview_redraw();
    int mode3 = 0;
    for (int i = 0; i < q.pixel_count; ++i)
        mode3 += q.frame[i] == colour_of(3);
    EXPECT_EQ(mode3, 0);
    quickview_leave();
}

// A second context draws another camera into its own buffers between two redraws.
TEST_F(QuickViewSceneTest, ASecondContextLeavesTheQuickViewAsItWas) {
    int m = material();
    for (int k = 0; k < 30; ++k) {
        double x = -100 + 7 * k, z = 80 + 5 * k;
        triangle(m, vertex(x, -40, z), vertex(x + 40, -40, z + 10), vertex(x + 20, 30, z + 20), k);
    }
    const double eye[3] = {0, 0, -50}, target[3] = {0, 0, 100};
    camera(eye, target, false, 60);
    QuickViewMode = 3;
    quickview_enter(120, 90);
    quickview_prepare_mode(3);
    paint_vertices();
    quickview_redraw();
    QuickViewData &q = quickview_data();
    QuickViewTables &t = quickview_tables();
    std::vector<std::uint32_t> first(q.frame, q.frame + q.pixel_count);
    std::vector<unsigned char> vertices((unsigned char *)t.vertices, (unsigned char *)(t.vertices + t.vertex_count));
    QuickViewRasterState saved = quickview_raster();

    // The second context: 256 x 256, its own vertex records, another camera.
    std::vector<std::uint32_t> frame(256 * 256, 0);
    std::vector<float> depth(256 * 256, 0.0f);
    std::vector<std::uint32_t *> lines;
    for (int y = 0; y < 256; ++y)
        lines.push_back(frame.data() + y * 256);
    std::vector<QuickViewVertex> records(t.vertices, t.vertices + t.vertex_count);
    QuickViewRasterState other = quickview_raster();
    other.frame = frame.data(), other.depth = depth.data(), other.lines = lines.data();
    other.width = other.height = 256, other.last_column = other.last_line = 255;
    other.vertices = records.data();
    const double eye2[3] = {30, 60, -80}, target2[3] = {0, 0, 150};
    CameraRecord before = *camera_current_record();
    camera(eye2, target2, false, 45);
    quickview_raster_projection(other);
    quickview_project_vertices_to_records(other);
    QuickViewPixelWrite<false> write;
    PagedIter it;
    scene_face_iter_init(&it, paged_array_face_cursor(&scene_root->faces, 0));
    for (; SceneFace *f = scene_face_iter_get(&it); scene_face_iter_next(&it)) {
        int n[3];
        for (int c = 0; c < 3; ++c)
            n[c] = scene_vertex_index_of(f->vertices[c]);
        quickview_face_material(other, f->material, 0);
        quickview_clip_face_with<false>(other, *f, n, write);
    }
    int drawn = 0;
    for (std::uint32_t p : frame)
        drawn += p != 0;
    EXPECT_GT(drawn, 1000) << "the second context drew";
    camera_table_reset();
    camera_add_record(&before);
    camera_select_current();

    EXPECT_EQ(std::memcmp(&saved, &quickview_raster(), sizeof saved), 0) << "the quick view's context untouched";
    EXPECT_EQ(std::vector<unsigned char>((unsigned char *)t.vertices, (unsigned char *)(t.vertices + t.vertex_count)),
              vertices);
    quickview_redraw();
    EXPECT_EQ(std::vector<std::uint32_t>(q.frame, q.frame + q.pixel_count), first) << "bit for bit";
    quickview_leave();
}

// The same with textures: arch-textured in mode 3, the second context with its own vertex
// records and layer buffers.
// A layered material in mode 2 is drawn from its vertex colours only, also where its faces are
// clipped: with every vertex record one colour, the room around the camera is that colour all
// over (the glass's checkerboard too); mode 3 shows the texels.
TEST_F(QuickViewSceneTest, TexturedFacesShowNoTexelsInModeTwo) {
    char name[] = "/tmp/quickview_raster_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string folder = name;
    ASSERT_TRUE(render_scene_build("arch-textured", folder));
    rayscene_octree_build();
    camera_select_current();
    preview_box_width = 160, preview_box_height = 120;
    auto colours_of = [&](int mode) {
        QuickViewMode = mode;
        quickview_prepare_mode(mode);
        QuickViewTables &t = quickview_tables();
        for (int v = 0; v < t.vertex_count; ++v)
            t.vertices[v].bytes[9] = 200, t.vertices[v].bytes[10] = 100, t.vertices[v].bytes[11] = 50;
        quickview_redraw();
        QuickViewData &q = quickview_data();
        return std::set<std::uint32_t>(q.frame, q.frame + q.pixel_count);
    };
    QuickViewMode = 2;
    quickview_enter(160, 120);
    std::set<std::uint32_t> smooth = colours_of(2);
    EXPECT_EQ(smooth, std::set<std::uint32_t>{0x00C86432u});
    std::set<std::uint32_t> textured = colours_of(3);
    EXPECT_GT(textured.size(), 20u) << "mode 3 shows the texels";
    quickview_leave();
    texture_free_all();
    std::filesystem::remove_all(folder);
}

TEST_F(QuickViewSceneTest, ASecondContextLeavesATexturedQuickViewAsItWas) {
    char name[] = "/tmp/quickview_raster_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string folder = name;
    ASSERT_TRUE(render_scene_build("arch-textured", folder));
    rayscene_octree_build();
    camera_select_current();
    QuickViewMode = 3;
    preview_box_width = 160, preview_box_height = 120;
    quickview_enter(160, 120);
    quickview_prepare_mode(3);
    quickview_redraw();
    QuickViewData &q = quickview_data();
    QuickViewTables &t = quickview_tables();
    ASSERT_GT(t.layer_max, 0) << "the scene is textured";
    ASSERT_NE(t.face_uv.blocks, nullptr);
    auto bytes = [](const void *p, std::size_t n) {
        return std::vector<unsigned char>((const unsigned char *)p, (const unsigned char *)p + n);
    };
    auto tables = [&]() {
        std::vector<unsigned char> all = bytes(t.vertices, sizeof(QuickViewVertex) * t.vertex_count);
        for (int b = 0; b < t.face_uv.block_count; ++b) {
            std::vector<unsigned char> block = bytes(t.face_uv.blocks[b], sizeof(float) * 2 * t.face_uv.pairs[b]);
            all.insert(all.end(), block.begin(), block.end());
        }
        std::vector<unsigned char> layers = bytes(t.gradients, sizeof(QuickViewGradient) * t.layer_max);
        all.insert(all.end(), layers.begin(), layers.end());
        layers = bytes(t.clip_pairs, sizeof(float) * 2 * quickview_clip_records * t.layer_max);
        all.insert(all.end(), layers.begin(), layers.end());
        return all;
    };
    std::vector<std::uint32_t> first(q.frame, q.frame + q.pixel_count);
    std::vector<unsigned char> before = tables();

    QuickViewRasterState other = quickview_raster();
    std::vector<std::uint32_t> frame(256 * 256, 0);
    std::vector<float> depth(256 * 256, 0.0f);
    std::vector<std::uint32_t *> lines;
    for (int y = 0; y < 256; ++y)
        lines.push_back(frame.data() + y * 256);
    std::vector<QuickViewVertex> records(t.vertices, t.vertices + t.vertex_count);
    std::vector<QuickViewGradient> steps((std::size_t)t.layer_max);
    std::vector<float> scratch((std::size_t)t.layer_max * 6), pairs((std::size_t)t.layer_max * 2 * quickview_clip_records);
    other.frame = frame.data(), other.depth = depth.data(), other.lines = lines.data();
    other.width = other.height = 256, other.last_column = other.last_line = 255;
    other.vertices = records.data(), other.steps = steps.data();
    other.face_scratch = scratch.data(), other.clip_pairs = pairs.data();
    CameraRecord saved = *camera_current_record();
    CameraRecord *current = camera_current_record();
    const double eye[3] = {-600, 250, -400}, target[3] = {200, 100, 300};
    for (int k = 0; k < 3; ++k)
        current->eye[k] = eye[k], current->target[k] = target[k];
    quickview_raster_projection(other);
    quickview_raster_draw_faces(other);
    *current = saved;
    std::set<std::uint32_t> colours(frame.begin(), frame.end());
    EXPECT_GT(colours.size(), 100u) << "the second context drew the textured room";

    EXPECT_EQ(tables(), before) << "the quick view's tables untouched";
    quickview_redraw();
    EXPECT_EQ(std::vector<std::uint32_t>(q.frame, q.frame + q.pixel_count), first) << "bit for bit";
    quickview_leave();
    texture_free_all();
    std::filesystem::remove_all(folder);
}

} // namespace
