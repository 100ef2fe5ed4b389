// Texture sampling and mip chains: chain sizes and storage, the 2 x 2 averages against a
// reference, colour keying and its replacement colour, the lookups, the filter set-up on the
// per-render inputs, the bump derivative, and building and freeing the chains around a render.
#include <cmath>
#include <limits>

#include "tests/app/shipped_interface.h"
#include "texture_fixture.h"

using imgtest::Picture;

namespace {

// One level of the reference chain, kept row by row without padding, so texel (x, y) is at y * w +
// x. All four channels are plain ints, which lets the sums of four texels be formed without
// overflow.
struct Level {
    int w, h;
    std::vector<std::array<int, 4>> px; // red, green, blue, transparency
    const std::array<int, 4> &at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// The chain as the rules build it: 2 x 2 averages, a one-wide or one-high source counted twice,
// and a flat one-wide source whose result is one row high taking only its first row.
std::vector<Level> reference_chain(const Picture &p, const MipLevel *actual) {
    // The full picture is the first source and has transparency 0 everywhere, so this reference
    // covers unkeyed chains only.
    Level source{p.width, p.height, {}};
    for (uint32_t v : p.pixels)
        source.px.push_back({(int)(v >> 16 & 255), (int)(v >> 8 & 255), (int)(v & 255), 0});
    std::vector<Level> out;
    bool first = true;
    // A 1 x 1 picture never enters the loop and gives an empty chain. For other pictures the
    // actual chain must not be null and must be long enough, since it is followed here without a
    // check.
    while (!(source.w == 1 && source.h == 1)) {
        // At this point actual is the stored form of the source level, and it moves on to the
        // level being built just below. Only its row table is looked at, never its pixels, so the
        // reference values stay independent of the code under test.
        bool flat_source = !first && !actual->rows;
        if (!first)
            actual = actual->next;
        // Each side is halved rounding down, but not below 1: 37 x 23 gives 18 x 11, 9 x 5, 4 x 2,
        // 2 x 1 and 1 x 1. An odd last row or column is left out of the averages.
        Level l{source.w > 1 ? source.w / 2 : 1, source.h > 1 ? source.h / 2 : 1, {}};
        for (int j = 0; j < l.h; ++j)
            for (int i = 0; i < l.w; ++i) {
                int ya = 2 * j, yb = source.h == 1 ? ya : ya + 1, xa = 2 * i,
                    xb = source.w == 1 ? xa : xa + 1;
                // A 1 x 8 picture shows this rule: its 1 x 2 level is flat, so the final 1 x 1
                // level equals the upper texel and is not the average of the two. The full picture
                // is exempt, because flat_source is false for it.
                if (flat_source && source.w == 1 && l.h == 1)
                    yb = ya;
                // The same rule along the other axis: a 64 x 3 picture comes down to a 2 x 1
                // level, and if that is flat the last level copies its left texel.
                if (flat_source && source.h == 1 && l.w == 1)
                    xb = xa;
                std::array<int, 4> v;
                // The sum of four is shifted right, so the average is cut and not rounded: 255 +
                // 255 + 255 + 254 = 1019 gives 254.
                for (int c = 0; c < 4; ++c)
                    v[c] = (source.at(xa, ya)[c] + source.at(xb, ya)[c] + source.at(xa, yb)[c] +
                            source.at(xb, yb)[c]) >>
                           2;
                l.px.push_back(v);
            }
        out.push_back(l);
        source = l;
        first = false;
    }
    return out;
}

// Going through mip_row() and mip_pixel() reads paged and flat levels alike, so the tests need not
// know how a level is stored. The result is red, green, blue, transparency, in the order of the
// reference.
std::array<int, 4> level_px(MipLevel *level, int x, int y) {
    std::array<int, 4> v;
    mip_pixel(level, mip_row(level, y), x, v.data());
    return v;
}

// The full picture is not part of the chain: a 1 x 1 texture has length 0 and a 1024 x 1024 one
// has length 10, from 512 down to 1.
int chain_length(const MipLevel *l) {
    int n = 0;
    for (; l; l = l->next)
        ++n;
    return n;
}

} // namespace

TEST_F(TextureTest, ChainSizesAndStorage) {
    struct Case {
        int w, h;
        // Only the leading levels are listed for the large pictures; the length checks that the
        // chain goes on down to 1 x 1.
        std::vector<std::array<int, 3>> levels; // width, height, paged
        int length;
    } cases[] = {
        {1024, 1024, {{512, 512, 0}, {256, 256, 0}}, 10},
        {1026, 1024, {{513, 512, 1}, {256, 256, 1}, {128, 128, 0}, {64, 64, 0}}, 10},
        {2, 2, {{1, 1, 0}}, 1},
        {1, 8, {{1, 4, 0}, {1, 2, 0}, {1, 1, 0}}, 3},
        {1, 1, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::string name = std::string("c")
                               .append(std::to_string(c.w))
                               .append("x")
                               .append(std::to_string(c.h))
                               .append(".tga");
        write_tga(name, filled(c.w, c.h, 0x102030));
        Texture *t = texture_record(load(name));
        ASSERT_EQ(t->state, texture_state_loaded);
        MipLevel *l = t->mip_chain;
        for (const auto &want : c.levels) {
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->width, want[0]);
            EXPECT_EQ(l->height, want[1]);
            // A level is stored in one of two ways: paged with a row table and no pixel block, or
            // flat with a pixel block and no row table.
            EXPECT_EQ(l->rows != nullptr, want[2] == 1);
            EXPECT_EQ(l->pixels == nullptr, want[2] == 1);
            // The scale comes from the real widths and not from a power of two: for a picture 1026
            // wide the 256 level has 256 / 1026, slightly less than a quarter.
            EXPECT_DOUBLE_EQ(l->scale_x, (double)l->width / c.w);
            l = l->next;
        }
        EXPECT_EQ(chain_length(t->mip_chain), c.length);
    }
    EXPECT_NE(mip_pool(), nullptr) << "made by the first paged level";
    texture_free_all();
    EXPECT_EQ(mip_pool(), nullptr);
}

TEST_F(TextureTest, EveryLevelIsTheAverageOfItsSource) {
    // The sizes reach the special cases: odd sides that lose a row or column, pictures one texel
    // wide or high from the start, and 64 x 3, which becomes one row high after a single halving.
    const int sizes[][2] = {{37, 23}, {1, 8}, {64, 3}, {5, 1}, {1030, 600}};
    unsigned seed = 1;
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Picture p = noise(size[0], size[1], seed++);
        std::string name = std::string("r").append(std::to_string(seed)).append(".tga");
        write_tga(name, p);
        Texture *t = texture_record(load(name));
        ASSERT_NE(t->mip_chain, nullptr);
        std::vector<Level> want = reference_chain(p, t->mip_chain);
        MipLevel *l = t->mip_chain;
        for (const Level &r : want) {
            ASSERT_NE(l, nullptr);
            ASSERT_EQ(l->width, r.w);
            ASSERT_EQ(l->height, r.h);
            for (int y = 0; y < r.h; ++y)
                for (int x = 0; x < r.w; ++x)
                    ASSERT_EQ(level_px(l, x, y), r.at(x, y)) << r.w << "x" << r.h << " at " << x << "," << y;
            l = l->next;
        }
        // The loop above ends with the reference, so this catches a chain that goes on beyond 1 x
        // 1.
        EXPECT_EQ(l, nullptr);
    }
}

TEST_F(TextureTest, KeyedBorderIsTransparentAndTakesTheFirstUnkeyedColour) {
    Picture p = noise(8, 8, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (x == 0 || y == 0 || x == 7 || y == 7)
                p.pixels[y * 8 + x] = 0;
            else
                p.pixels[y * 8 + x] |= 0x010101; // never black inside
    write_tga("border.tga", p);
    Texture *t = texture_record(load("border.tga"));
    PropMapping *map = keyed_map(load("border.tga"), map_flag_key_colour);
    // Keying works only while a final render is active. texture_sample() returns the transparency:
    // 255 for a keyed texel, 0 for an opaque one.
    final_render_active = 1;
    int rgb[3] = {9, 9, 9};
    EXPECT_EQ(texture_sample(map, t, 0.0, 3.0, rgb), 255) << "a border texel at full resolution";
    EXPECT_EQ(texture_sample(map, t, 3.0, 3.0, rgb), 0);

    int replacement[3];
    mip_replacement_colour(t, map, replacement);
    // Texel (1, 1) is unkeyed too, yet the colour of (2, 1) is expected: the probe does not go
    // through the picture in plain reading order.
    EXPECT_EQ((uint32_t)(replacement[0] << 16 | replacement[1] << 8 | replacement[2]), p.at(2, 1));
    mapping_build_mip_chain(t, map);
    ASSERT_NE(map->mip_chain, nullptr);
    MipLevel *first = map->mip_chain;
    EXPECT_NE(first->rows, nullptr) << "a map's first level is paged";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            int sum[3] = {0, 0, 0}, transparency = 0;
            for (int k = 0; k < 4; ++k) {
                // Bit 0 of k steps to the right and bit 1 steps down, so k = 0 is the upper left
                // texel of the 2 x 2 block.
                uint32_t v = p.at(2 * i + (k & 1), 2 * j + (k >> 1));
                if (v == 0) {
                    // A keyed texel adds 64, but the upper left one adds 63, so that four keyed
                    // texels give 255 and still fit a byte. The corner block has three of them,
                    // its upper left included: 63 + 64 + 64 = 191.
                    transparency += k == 0 ? 63 : 64;
                    // Keyed texels enter the colour average with the replacement colour, which
                    // keeps the key's black from darkening the edge of the picture.
                    v = p.at(2, 1);
                }
                for (int c = 0; c < 3; ++c)
                    sum[c] += v >> (16 - 8 * c) & 255;
            }
            std::array<int, 4> want = {sum[0] >> 2, sum[1] >> 2, sum[2] >> 2, transparency};
            ASSERT_EQ(level_px(first, i, j), want) << i << "," << j;
        }
    EXPECT_EQ(level_px(first, 0, 0)[3], 191);
    EXPECT_EQ(level_px(first, 1, 1)[3], 0);
    proptree_free(map);
}

TEST_F(TextureTest, AllKeyedPictureEndsItsProbeAndIsTransparent) {
    write_tga("black.tga", filled(6, 4, 0));
    Texture *t = texture_record(load("black.tga"));
    PropMapping *map = keyed_map(load("black.tga"), map_flag_key_colour);
    int rgb[3];
    // The result is the number of probes: 1 + 6 * 4 = 25. The search is bounded, so a picture
    // without any unkeyed texel cannot keep it running for ever.
    EXPECT_EQ(mip_replacement_colour(t, map, rgb), 1 + 6 * 4) << "width row wraps of height probes";
    final_render_active = 1;
    mapping_build_mip_chain(t, map);
    // The first level reaches 255 as 63 + 3 * 64, and the further levels keep it, since four times
    // 255 divided by 4 is 255 again.
    for (MipLevel *l = map->mip_chain; l; l = l->next)
        for (int y = 0; y < l->height; ++y)
            for (int x = 0; x < l->width; ++x)
                ASSERT_EQ(level_px(l, x, y)[3], 255);
    proptree_free(map);
}

TEST_F(TextureTest, RangeKeyIsPerChannelInEitherOrder) {
    // Only the keys and flags of the map matter here, so it has no texture.
    PropMapping *map = keyed_map(-1, 0);
    struct Case {
        // In either order the ranges are 10 to 40, 100 to 200 and 50 to 90, both ends included, as
        // the second and third case show. Each of the last three leaves the range in a single
        // channel: 5, 99 and 91.
        int rgb[3];
        bool keyed;
    } cases[] = {{{20, 150, 60}, true}, {{10, 200, 50}, true}, {{40, 100, 90}, true},
                 {{5, 150, 60}, false}, {{20, 99, 60}, false}, {{20, 150, 91}, false}};
    for (int order = 0; order < 2; ++order) {
        int k1[3] = {10, 200, 50}, k2[3] = {40, 100, 90};
        for (int c = 0; c < 3; ++c) {
            map->key_colour[c] = order ? k2[c] : k1[c];
            map->key_colour2[c] = order ? k1[c] : k2[c];
        }
        for (const Case &c : cases) {
            map->map_flags = map_flag_key_colour | map_flag_key_colour2 | map_flag_key_range;
            EXPECT_EQ(mapping_colour_keyed(map, c.rgb), c.keyed)
                << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
            map->map_flags = map_flag_key_range | map_flag_key_colour; // the range needs both keys
            // Without the second key's flag the range is ignored and the colour must equal the
            // first key exactly. Which case that is changes with the order: 10, 200, 50 in the
            // first round and 40, 100, 90 in the second.
            bool is_key1 = std::equal(c.rgb, c.rgb + 3, map->key_colour);
            EXPECT_EQ(mapping_colour_keyed(map, c.rgb), is_key1);
        }
    }
    proptree_free(map);
}

TEST_F(TextureTest, OutsideARenderNoChainIsKeyed) {
    write_tga("own.tga", filled(8, 8, 0));
    Texture *t = texture_record(load("own.tga"));
    PropMapping *map = keyed_map(load("own.tga"), map_flag_key_colour);
    // The picture is black all over, so with a render active each level would have transparency
    // 255. The 0 expected below, in the texture's chain and in the map's, comes from the clear
    // flag alone.
    mapping_build_mip_chain(t, map); // rendering flag clear
    for (MipLevel *chain : {t->mip_chain, map->mip_chain})
        for (MipLevel *l = chain; l; l = l->next)
            for (int y = 0; y < l->height; ++y)
                for (int x = 0; x < l->width; ++x)
                    ASSERT_EQ(level_px(l, x, y)[3], 0);
    proptree_free(map);
}

// ---- Lookups -------------------------------------------------------------------------------------

static int T(int a, int b) { return a * b / 256; }

TEST_F(TextureTest, PreviewLookups) {
    Picture stripes = filled(4, 2, 0x0000FF);
    stripes.pixels[0] = stripes.pixels[4] = 0xFF0000; // column 0 red
    write_tga("stripes.tga", stripes);
    write_tga("white.tga", filled(16, 16, 0xFFFFFF));
    Texture *s = texture_record(load("stripes.tga"));
    Texture *white = texture_record(load("white.tga"));
    // A wanted size far above that of the pictures selects full resolution, so the values below
    // come from the texels themselves and not from a smaller level.
    texture_set_footprint(10000, 10000);
    int rgb[3];
    // x = w - 0.5: the right neighbour is column 0.
    EXPECT_EQ(texture_sample(nullptr, s, 3.5, 0.0, rgb), 0);
    // The fraction becomes 127 of 255. Red is T(255, 127) = 126, then T(126, 255) = 125; blue is
    // T(255, 128) = 127, then 126. Each product is divided by 256 and cut, so the expected values
    // must be formed in these same steps.
    int fx = (int)(0.5 * 255);
    EXPECT_EQ(rgb[0], T(T(0, 255 - fx) + T(255, fx), 255) + T(T(0, 255 - fx) + T(255, fx), 0));
    EXPECT_EQ(rgb[2], T(T(255, 255 - fx) + T(0, fx), 255) + T(T(255, 255 - fx) + T(0, fx), 0));
    for (double x : {0.0, 3.3, 15.9})
        for (double y : {0.0, 7.7}) {
            texture_sample(nullptr, white, x, y, rgb);
            EXPECT_LE(rgb[0], 253);
        }
    // At a texel's own position both blends still multiply by 255 / 256 and cut: 255 becomes 254,
    // then 253.
    texture_sample(nullptr, white, 0.0, 0.0, rgb);
    EXPECT_EQ(rgb[1], 253) << "an all-white texture gives at most 253";

    // Far and non-finite coordinates return at once, NaN reading texel (0, 0).
    Picture n = noise(16, 16, 5);
    write_tga("n.tga", n);
    Texture *t = texture_record(load("n.tga"));
    int at_origin[3];
    texture_sample(nullptr, t, 0.0, 0.0, at_origin);
    texture_sample(nullptr, t, std::numeric_limits<double>::quiet_NaN(), 0.0, rgb);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(at_origin, at_origin + 3));
    // Both the preview's and the final render's lookup get the far coordinates. The bump
    // derivative's values are not compared; what counts there is that the call returns.
    for (int render = 0; render < 2; ++render) {
        final_render_active = render;
        PropMapping *map = keyed_map(t - texture_table.records, 0);
        for (double far : {1e12, -1e12, std::numeric_limits<double>::infinity()}) {
            EXPECT_GE(texture_sample(map, t, far, far, rgb), 0);
            double du, dv;
            texture_bump_derivative(nullptr, nullptr, map->texture, far, far, &du, &dv);
        }
        proptree_free(map);
    }
}

TEST_F(TextureTest, FinalLookupsKeyAndSkipWhatIsNotLoaded) {
    write_tga("black.tga", filled(4, 4, 0));
    Texture *t = texture_record(load("black.tga"));
    PropMapping *map = keyed_map(load("black.tga"), map_flag_key_colour);
    final_render_active = 1;
    texture_set_footprint(10000, 10000);
    int rgb[3] = {7, 7, 7};
    EXPECT_EQ(texture_sample(map, t, 1.5, 1.5, rgb), 255);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
    // A file that cannot be found still gets an index and a record. The record is not loaded, so
    // the lookup answers fully transparent without touching the colour.
    int missing = texture_acquire("none.tga", 0, folder.c_str());
    rgb[0] = rgb[1] = rgb[2] = 7;
    EXPECT_EQ(texture_sample(map, texture_record(missing), 1.5, 1.5, rgb), 255);
    EXPECT_EQ(rgb[0], 7) << "the colour is left as it was";
    // During a render a lookup without a map answers 255 even for a loaded texture, while the same
    // call outside a render samples it, as in the preview test.
    EXPECT_EQ(texture_sample(nullptr, t, 1.5, 1.5, rgb), 255);
    proptree_free(map);
}

TEST_F(TextureTest, NearestLookupBlendsTheTwoLevelsAroundTheWantedSize) {
    Picture p = noise(16, 16, 8);
    write_tga("n16.tga", p);
    Texture *t = texture_record(load("n16.tga"));
    MipLevel *l8 = t->mip_chain, *l4 = l8->next;
    int rgb[3], big[3], small[3];
    texture_set_footprint(10000, 10000);
    texture_mip_lookup(t, 5, 9, rgb);
    EXPECT_EQ((uint32_t)(rgb[0] << 16 | rgb[1] << 8 | rgb[2]), p.at(5, 9)) << "full resolution";

    texture_set_footprint(6.0, 6.0); // between the 8 and 4 levels: t = (6 - 4) / (8 - 4)
    texture_mip_lookup(t, 5, 9, rgb);
    texture_sample_point(l8, 5, 9, big);
    texture_sample_point(l4, 5, 9, small);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(rgb[c], small[c] + (int)(0.5 * (big[c] - small[c]) + 0.5));

    texture_set_footprint(0.5, 0.5); // P dropped below 1: the last level alone
    texture_mip_lookup(t, 5, 9, rgb);
    int last[3];
    MipLevel *l = l8;
    while (l->next)
        l = l->next;
    texture_sample_point(l, 5, 9, last);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(last, last + 3));
}

// ---- Filter set-up and bump ------------------------------------------------------------------------

TEST_F(TextureTest, FilterSetUpFromThePerRenderInputs) {
    texture_filter_setup();
    EXPECT_DOUBLE_EQ(texture_filter.footprint_scale_u, 320);
    EXPECT_DOUBLE_EQ(texture_filter.footprint_scale_v, 240);
    EXPECT_DOUBLE_EQ(texture_filter.footprint_distance_scale, 30);
    EXPECT_DOUBLE_EQ(texture_filter.mip_weight_base, 1.0);

    CameraRecord view{};
    view.fov = 60;
    current_camera = &view;
    camera.crop = 1;
    // A cropped region 80 wide in a preview 320 wide enlarges the picture 320 / 80 = 4 times, and
    // both scales grow by that factor.
    camera.region.width = 80;
    texture_filter_setup();
    EXPECT_DOUBLE_EQ(texture_filter.footprint_scale_u, 320 * 4);
    EXPECT_DOUBLE_EQ(texture_filter.footprint_scale_v, 240 * 4);
    // 960 is the enlarged height, 240 * 4, and 30 degrees is half the field of view of 60; the
    // result is about 16.63.
    EXPECT_NEAR(texture_filter.footprint_distance_scale, 960 * 0.01 / std::tan(30 * M_PI / 180), 1e-6);

    // The cases trace as follows: 864 and 648 without antialiasing; 2399 >> 2 = 599 and 1799 >> 2
    // = 449 at level 1, cut to whole numbers; 799.5 and 599.5 at level 2, which keeps the
    // fraction. With a width of 0 the width of the region is used.
    struct Case {
        int width, height, level, region;
        double u, v;
    } cases[] = {
        {320, 240, 0, 320, (320 + 320) * 0.45 * 3, (240 + 240) * 0.45 * 3},
        {800, 600, 1, 800, (1599 + 800) >> 2, (600 + 1599 * 600 / 800) >> 2},
        {800, 600, 2, 800, (2398 + 800) * 0.25, (600 + 2398 * 600 / 800) * 0.25},
        {0, 600, 0, 100, 100 * 0.45, 600 * 0.45},
    };
    final_render_active = 1;
    anim_running = 1;
    for (const Case &c : cases) {
        still_settings.width = c.width;
        still_settings.height = c.height;
        still_settings.antialiasing = c.level;
        camera.region.width = c.region;
        texture_filter_setup();
        EXPECT_NEAR(texture_filter.footprint_scale_u, c.u, 1e-9) << c.width << " level " << c.level;
        EXPECT_NEAR(texture_filter.footprint_scale_v, c.v, 1e-9) << c.width << " level " << c.level;
        EXPECT_DOUBLE_EQ(texture_filter.mip_weight_base, 0.3);
    }

    // The footprint of a point seen face on: k = 1.1 x 0.909090909091.
    ShadeContext context{};
    context.normal[2] = 1;
    context.direction[2] = -1;
    context.inv_distance = 0.01;
    write_tga("f.tga", filled(4, 4, 0));
    Texture *t = texture_record(load("f.tga"));
    PropMapping *map = keyed_map(load("f.tga"), 0);
    map->size_u = 2, map->size_v = 3;
    // These values replace the result of the set-up, so that the footprint can be worked out by
    // hand.
    texture_filter.footprint_scale_u = 100, texture_filter.footprint_scale_v = 200;
    texture_filter.footprint_distance_scale = 30;
    texture_footprint(&context, t, map);
    // d is 0.3, so the wanted size is 100 * 2 * 0.3 = 60 across and 200 * 3 * 0.3 = 180 down. The
    // constant makes the product a hair more than 1, so cutting to int gives 180 and not 179.
    double d = 30 * 0.01 * (1.1 * 0.909090909091);
    EXPECT_NEAR(texture_filter.wanted_u_real, 100 * 2 * d, 1e-9);
    EXPECT_EQ(texture_filter.wanted_v, (int)(200 * 3 * d));
    texture_footprint(&context, t, nullptr);
    EXPECT_EQ(texture_filter.wanted_u, 10000);
    map->size_u = std::numeric_limits<double>::quiet_NaN();
    texture_footprint(&context, t, map);
    EXPECT_EQ(texture_filter.wanted_u, 10000) << "NaN selects full resolution";
    proptree_free(map);
}

TEST_F(TextureTest, BumpDerivativeOfARampAndItsLevelWeights) {
    Picture ramp = filled(16, 16, 0);
    // The grey rises by 12 per column, from 0 to 180, and is the same in each row. The derivative
    // along u must therefore be positive and the one along v exactly 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ramp.pixels[y * 16 + x] = (uint32_t)(x * 12) * 0x010101u;
    write_tga("ramp.tga", ramp);
    int index = load("ramp.tga");
    double du, dv;
    texture_set_footprint(10000, 10000);
    texture_filter.mip_weight_base = 1.0;
    texture_bump_derivative(nullptr, nullptr, index, 6.25, 6.5, &du, &dv);
    EXPECT_GT(du, 0);
    EXPECT_EQ(dv, 0);

    // The second level (4 x 4) with t = 0 toward the first: weight B x B.
    texture_set_footprint(4.0, 4.0);
    double du1, dv1, du3, dv3;
    texture_bump_derivative(nullptr, nullptr, index, 6.25, 6.5, &du1, &dv1);
    anim_running = 1;
    // The set-up is what turns anim_running into a base of 0.3. The footprint is set again after
    // it, so the two derivatives differ in the weight alone: 0.3 * 0.3 = 0.09.
    texture_filter_setup();
    texture_set_footprint(4.0, 4.0);
    texture_bump_derivative(nullptr, nullptr, index, 6.25, 6.5, &du3, &dv3);
    EXPECT_GT(du1, 0);
    EXPECT_NEAR(du3, 0.09 * du1, 1e-9);
    EXPECT_EQ(dv3, 0);
    // Index -1 means no texture. du still holds the positive value of the first call, so the 0
    // shows that the function writes its result in this case too.
    texture_bump_derivative(nullptr, nullptr, -1, 1, 1, &du, &dv);
    EXPECT_EQ(du, 0);
}

// ---- Around a render --------------------------------------------------------------------------------

TEST_F(TextureTest, BuildAndFreeTheChainsOfARender) {
    write_tga("m.tga", noise(64, 32));
    int index = load("m.tga");
    texture_acquire("m.tga", 0, folder.c_str());
    texture_acquire("m.tga", 0, folder.c_str());
    PropMapping *keyed1 = keyed_map(index, map_flag_key_colour);
    PropMapping *keyed2 = keyed_map(index, map_flag_key_colour2);
    PropMapping *plain = keyed_map(index, 0);
    // An unkeyed user is registered first, to show that it alone gives the build nothing to do.
    texture_user_add(index, plain);

    ShippedInterface screen; // the progress window opens
    final_render_active = 1;
    texture_build_mipmaps(1);
    EXPECT_EQ(progress_state().opens, 0) << "no keyed user: nothing opens";
    EXPECT_EQ(texture_mipmaps_built(), 0);

    texture_user_add(index, keyed1);
    texture_user_add(index, keyed2);
    texture_build_mipmaps(1);
    EXPECT_EQ(progress_state().opens, 1);
    EXPECT_EQ(progress_state().title_message, 68);
    // The bar counts textures and not maps: the two keyed maps share one texture and make one
    // step. Either key flag is enough for a map to get its own chain.
    EXPECT_EQ(progress_state().bars[0].maximum, 1);
    EXPECT_EQ(progress_state().bars[0].message, 222);
    EXPECT_EQ(progress_state().bars[0].value, 1);
    EXPECT_FALSE(progress_window()) << "closed by the call that opened it";
    EXPECT_NE(keyed1->mip_chain, nullptr);
    EXPECT_NE(keyed2->mip_chain, nullptr);
    EXPECT_EQ(plain->mip_chain, nullptr);
    EXPECT_EQ(texture_mipmaps_built(), 1);
    MipLevel *kept = keyed1->mip_chain;
    texture_build_mipmaps(1);
    EXPECT_EQ(progress_state().opens, 1) << "built once";
    EXPECT_EQ(keyed1->mip_chain, kept);

    // A render already showing progress keeps its window.
    texture_free_mipmaps();
    // Freeing takes the chains from the maps and clears the built state, without which the next
    // call would return without building.
    EXPECT_EQ(keyed1->mip_chain, nullptr);
    EXPECT_EQ(keyed2->mip_chain, nullptr);
    EXPECT_EQ(texture_mipmaps_built(), 0);
    // With a progress window already open the build neither changes its title nor closes it, so
    // whoever opened the window has to close it.
    progress_open(5, nullptr);
    texture_build_mipmaps(1);
    EXPECT_TRUE(progress_window());
    EXPECT_EQ(progress_state().title_message, 5);
    progress_close();

    // The filtered lookup of an unkeyed map uses the texture's chain; texture_free_all takes
    // pool "Mip" with the chains still held.
    texture_set_footprint(10, 10);
    int rgb[3];
    EXPECT_EQ(texture_sample(plain, texture_record(index), 3.5, 2.5, rgb), 0);
    EXPECT_EQ(plain->mip_chain, nullptr);
    ASSERT_NE(mip_pool(), nullptr);
    for (PropMapping *m : {keyed1, keyed2, plain}) {
        // The flag has to be set before texture_free_all(), because the maps are freed only after
        // the table that lists their users is gone.
        m->map_flags |= map_flag_unregistered; // the table goes first here
    }
    texture_free_all();
    EXPECT_EQ(mip_pool(), nullptr);
    // Freeing the textures also clears the chain pointers of the keyed maps, so proptree_free()
    // finds no levels from the pool that has gone.
    EXPECT_EQ(keyed1->mip_chain, nullptr);
    for (PropMapping *m : {keyed1, keyed2, plain})
        proptree_free(m);
}
