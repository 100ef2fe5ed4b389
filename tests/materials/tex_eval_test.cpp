// Texture-tree evaluation: the walk over small trees built here, image maps on a generated
// picture on the preview and the final render's roads, relief, turbulence, the solids and their
// blends, and one table of the projections whose (u, v) are worked out by hand.
#include <cmath>
#include <vector>

#include "core/dirs.h"
#include "core/fastmath.h"
#include "materials/shadetree_io.h"
#include "materials/tex_eval.h"
#include "platform/files.h"
#include "tests/materials/texture_fixture.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The view direction is the exact opposite of the normal, so the surface is seen head-on, and
// inv_distance matches distance (1 / 100). Keep the two in step when changing one of them.
ShadeContext context_at(double x, double y, double z, double nx = 0, double ny = 0, double nz = 1) {
    ShadeContext c{};
    c.point[0] = x, c.point[1] = y, c.point[2] = z;
    c.normal[0] = nx, c.normal[1] = ny, c.normal[2] = nz;
    c.direction[0] = -nx, c.direction[1] = -ny, c.direction[2] = -nz;
    c.distance = 100;
    c.inv_distance = 0.01;
    return c;
}

// Two overloads, since points, axes and cells are doubles while surface colours are 32-bit
// integers. The pointer type of the target picks the right one.
void set3(double *v, double x, double y, double z) { v[0] = x, v[1] = y, v[2] = z; }
void set3(std::int32_t *v, int x, int y, int z) { v[0] = x, v[1] = y, v[2] = z; }

class TexEvalTest : public TextureTest {
  protected:
    void SetUp() override {
        TextureTest::SetUp();
        // The tables are global and outlive a test, so only the first test that finds them missing
        // fills them.
        if (!SinTable)
            trig_tables_init(); // the application's module set-up fills them
        texture_filter.footprint_scale_u = texture_filter.footprint_scale_v = 1e9; // full resolution
    }
    void TearDown() override {
        // The trees go before the base fixture is torn down, because their maps still refer to
        // textures of that fixture.
        for (PropNode *n : trees)
            proptree_free(n);
        trees.clear();
        TextureTest::TearDown();
    }

  public:
    std::vector<PropNode *> trees;
    // Takes over a root, which TearDown then frees with everything below it. Pass roots only: a
    // child handed in as well would be freed twice.
    PropNode *keep(PropNode *n) {
        trees.push_back(n);
        return n;
    }

    // A flat map whose texel coordinates equal the point's x and y on a w x h picture.
    PropMapping *flat_map(PropNode *child, int texture, int w, int h) {
        auto *m = static_cast<PropMapping *>(proptree_new_node('m'));
        m->child = child;
        m->texture = texture;
        m->projection = 0x10;
        set3(m->normal, 0, 0, 1);
        set3(m->axis_u, 1, 0, 0);
        set3(m->axis_v, 0, 1, 0);
        // One less than the picture size, because the first and last texels lie at the two ends of
        // the map. On a 4 wide picture the size is 3, so x = 0 to 3 lands exactly on texels 0 to
        // 3.
        m->size_u = w - 1;
        m->size_v = h - 1;
        m->offset_u = m->offset_v = 0;
        // Without this flag u is mirrored, and x would no longer equal the texel column.
        m->map_flags = map_flag_u_as_stored;
        return m;
    }
    // A 4 x 4 picture of distinct colours, loaded.
    int picture4(const char *name = "p4.tga") {
        imgtest::Picture p;
        p.width = p.height = 4;
        // Red and blue grow with x and green with y: texel (1, 2) is (70, 90, 60). All 16 colours
        // differ, so swapped or shifted coordinates cannot go unnoticed.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                p.pixels.push_back((uint32_t)(20 + 50 * x) << 16 | (uint32_t)(10 + 40 * y) << 8 |
                                   (uint32_t)(x * 60));
        write_tga(name, p);
        return load(name);
    }
    static PropSolid *checker(PropNode *a, PropNode *b, double cell) {
        PropSolid *s = solid(a, b);
        set3(s->axis_u, 1, 0, 0);
        set3(s->axis_v, 0, 1, 0);
        set3(s->axis_w, 0, 0, 1);
        set3(s->cell, cell, cell, cell);
        // The evaluation reads freq as the reciprocal of cell. The shader reader derives it, but a
        // solid built by hand has to set both.
        set3(s->freq, 1 / cell, 1 / cell, 1 / cell);
        return s;
    }
    // Allocates a table that the solid then owns. Call it once per profile, as a second call would
    // lose the first table; to change the values later, write into the existing one.
    static void profile(PropProfile &p, float value) {
        p.count = 25;
        p.values = static_cast<float *>(mem_alloc(25 * sizeof(float)));
        for (int i = 0; i < 25; ++i)
            p.values[i] = value;
    }
};

// ---- The walk and image maps ----------------------------------------------------------------

TEST_F(TexEvalTest, WalkEndsAtLeavesAndGivesNullForOtherNodes) {
    PropLeaf *l = leaf(1, 2, 3);
    keep(l);
    ShadeContext c = context_at(0, 0, 0);
    // The result is the leaf's own surface and not a copy. The tests below rely on this and
    // compare addresses to see which subtree was chosen.
    EXPECT_EQ(tex_eval(&c, l), &l->surface);
    EXPECT_EQ(tex_eval(&c, nullptr), nullptr);
    PropNode other{'x', 0};
    EXPECT_EQ(tex_eval(&c, &other), nullptr);
    // A turbulence without a child has nothing to return, but it must still put the point back
    // before it gives null.
    PropTurbulence *t = turbulence(nullptr);
    keep(t);
    t->strength = 1;
    EXPECT_EQ(tex_eval(&c, t), nullptr);
    EXPECT_EQ(c.point[0], 0.0);
}

TEST_F(TexEvalTest, OpaqueMapsPaintTheTexelOnBothRoads) {
    int tex = picture4();
    ASSERT_GE(tex, 0);
    const Texture *t = texture_record(tex);
    PropLeaf *under = leaf(9, 9, 9);
    PropMapping *m = flat_map(under, tex, 4, 4);
    keep(m);
    // Diffuse 127 is the neutral setting that paints the texel unchanged. Any other value scales
    // it by diffuse / 128, so 255 nearly doubles it: 70 becomes (255 * 70) >> 7 = 139, and 170
    // would give 338 and is capped at 255.
    struct Case {
        int render;
        int diffuse;
        int scale; // 1: the texel as it is, 2: doubled
    } cases[] = {{0, 127, 1}, {1, 127, 1}, {0, 255, 2}, {1, 255, 2}};
    for (const Case &k : cases) {
        final_render_active = k.render;
        set3(m->surface.diffuse, k.diffuse, k.diffuse, k.diffuse);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // A new context for each texel, because an evaluation may change the one it is
                // given.
                ShadeContext c = context_at(x, y, 0);
                Surface *s = tex_eval(&c, m);
                // A map paints into a buffer inside its own node, so the returned surface holds
                // only until that node is evaluated again.
                ASSERT_EQ(s, &m->result);
                // The lookup's colour: the texel itself on the render road; the preview's
                // integer blend rounds it down by its 255 weights.
                int texel[4], looked[3];
                texture_texel(t, x, y, texel);
                texture_sample(m, texture_record(tex), x, y, looked);
                for (int ch = 0; ch < 3; ++ch) {
                    if (k.render) {
                        EXPECT_EQ(looked[ch], texel[ch]);
                    } else {
                        EXPECT_LE(std::abs(looked[ch] - texel[ch]), 2);
                    }
                    // From here the looked-up colour is the reference. The tolerance of 2 then
                    // applies to the lookup alone, and the painting step is checked exactly.
                    texel[ch] = looked[ch];
                    int want = k.scale == 1 ? texel[ch] : std::min(255, (k.diffuse * texel[ch]) >> 7);
                    EXPECT_EQ(s->diffuse[ch], want) << "render " << k.render << " at " << x << "," << y;
                }
                EXPECT_EQ(s->channels & 1,
                          (s->diffuse[0] > 1 || s->diffuse[1] > 1 || s->diffuse[2] > 1) ? 1 : 0);
            }
    }
}

TEST_F(TexEvalTest, MapsThatGiveNothingFallThroughToTheChild) {
    int tex = picture4();
    PropLeaf *under = leaf(9, 8, 7);
    PropMapping *m = flat_map(under, tex, 4, 4);
    keep(m);
    ShadeContext c = context_at(1, 1, 0);
    // Shows first that the map does paint at this point, so each null result further down is due
    // to the one thing that was changed.
    ASSERT_EQ(tex_eval(&c, m), &m->result);

    // Outside the picture without repeat.
    c = context_at(5, 1, 0);
    EXPECT_EQ(tex_eval(&c, m), &under->surface);
    // In the gap between two repeated copies: size 3, gap 2; x = 4 lies at 4/5 of a period.
    m->map_flags |= map_flag_repeat_u;
    // Together with the size of 3 this makes a period of 5. The point x = 6 used below falls at 1
    // within the second copy and is painted again.
    m->gap_u = 2;
    c = context_at(4, 1, 0);
    EXPECT_EQ(tex_eval(&c, m), &under->surface);
    c = context_at(6, 1, 0); // the second copy
    EXPECT_EQ(tex_eval(&c, m), &m->result);

    // A picture that failed to load.
    int missing = texture_acquire("missing.tga", 0, folder.c_str());
    // The failed load is triggered here, before the evaluation. The index stays usable in a map,
    // which then has to act as if it were not there.
    EXPECT_EQ(texture_ensure_loaded(missing), 0);
    PropLeaf *under2 = leaf(3, 3, 3);
    PropMapping *failed = flat_map(under2, missing, 4, 4);
    keep(failed);
    c = context_at(1, 1, 0);
    EXPECT_EQ(tex_eval(&c, failed), &under2->surface);
    // No texture at all.
    PropLeaf *under3 = leaf(4, 4, 4);
    PropMapping *none = flat_map(under3, -1, 4, 4);
    keep(none);
    EXPECT_EQ(tex_eval(&c, none), &under3->surface);
}

TEST_F(TexEvalTest, KeyColoursCutOutOnBothRoads) {
    write_tga("key.tga", filled(4, 4, 0x10FF20));
    int tex = load("key.tga");
    PropLeaf *under = leaf(5, 6, 7);
    PropMapping *m = flat_map(under, tex, 4, 4);
    keep(m);
    m->map_flags |= map_flag_key_colour;
    // The key is exactly the colour that fills the picture, so every lookup hits it wherever the
    // point lies.
    set3(m->key_colour, 0x10, 0xFF, 0x20);
    for (int render : {0, 1}) {
        final_render_active = render;
        ShadeContext c = context_at(1, 2, 0);
        // The image map reports the cut-out as null, and tex_eval answers that null by going on to
        // the child. Both steps are checked, since a painted result could hide in either.
        EXPECT_EQ(tex_eval_image_map(&c, m), nullptr) << render;
        EXPECT_EQ(tex_eval(&c, m), &under->surface) << render;
    }
    set3(m->key_colour, 0, 0, 0); // another colour: painted
    for (int render : {0, 1}) {
        final_render_active = render;
        ShadeContext c = context_at(1, 2, 0);
        EXPECT_EQ(tex_eval_image_map(&c, m), &m->result) << render;
    }
}

TEST_F(TexEvalTest, ReliefOnlyMapTurnsTheNormalAndGivesTheChild) {
    // Vertical stripes: the brightness changes along U only.
    imgtest::Picture p;
    p.width = p.height = 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            p.pixels.push_back(x % 2 ? 0xFFFFFF : 0x000000);
    write_tga("stripes.tga", p);
    int tex = load("stripes.tga");
    PropLeaf *under = leaf(1, 2, 3);
    PropMapping *m = flat_map(under, tex, 8, 8);
    keep(m);
    m->map_flags |= map_flag_relief_only;
    m->bump = 0.4;
    // At this place the lookup lies between two columns of opposite brightness, which gives a
    // slope along U.
    const double x = 3.25, y = 3.25; // a quarter past a texel: the stripes differ there
    double gu = 0, gv = 0;
    ShadeContext c = context_at(x, y, 0);
    // The expected turn is built from the same slope the evaluation uses, so the test covers how
    // the slope becomes an angle and not the slope itself.
    texture_bump_derivative(&c, m, tex, x, y, &gu, &gv);
    // Slopes up to 2 cause no turn, so without this the test could pass with a normal that never
    // moved.
    ASSERT_GT(std::fabs(gu), 2.0);
    EXPECT_EQ(tex_eval_image_map(&c, m), nullptr);
    // The call above has already turned the normal of its context. Reusing it would apply the turn
    // twice.
    c = context_at(x, y, 0);
    EXPECT_EQ(tex_eval(&c, m), &under->surface);
    // Expected: N turned about axis_v (0, 1, 0) by trunc(e x 90) degrees, then about axis_u.
    auto turn = [](double *v, const double *k, int deg) {
        // Rotation of v about the unit axis k by Rodrigues' formula: kv is the dot product of k
        // and v, and cr is the cross product k x v.
        double a = deg * pi / 180, s = std::sin(a), co = std::cos(a);
        double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
        double cr[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
        for (int i = 0; i < 3; ++i)
            v[i] = v[i] * co + cr[i] * s + k[i] * kv * (1 - co);
    };
    double n[3] = {0, 0, 1};
    // The slope times bump is taken as a share of 255, limited to -1..1, and then becomes whole
    // degrees out of 90. A slope of 100 gives 100 * 0.4 / 255 = 0.157 and so 14 degrees.
    double e = std::max(-1.0, std::min(1.0, gu * m->bump / 255));
    turn(n, m->axis_v, (int)(e * 90));
    // The second turn starts from the normal the first one left, so the order of axis_v and axis_u
    // matters. It is skipped for a slope of 2 or less and for a share of 0.01 or less.
    if (std::fabs(gv) > 2) {
        double f = std::max(-1.0, std::min(1.0, gv * m->bump / 255));
        if (std::fabs(f) > 0.01)
            turn(n, m->axis_u, (int)(f * 90));
    }
    // A share below 1/90 is cut to 0 degrees, which would make the comparison of the normals
    // empty.
    ASSERT_NE((int)(e * 90), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c.normal[i], n[i], 1e-6) << i;
    // A relief-only map without relief is outside: the normal stays.
    m->bump = 0;
    c = context_at(x, y, 0);
    EXPECT_EQ(tex_eval(&c, m), &under->surface);
    EXPECT_EQ(c.normal[2], 1.0);
}

TEST_F(TexEvalTest, SeeThroughMapBlendsWithTheChild) {
    write_tga("grey.tga", filled(4, 4, 0xC86432)); // 200, 100, 50
    int tex = load("grey.tga");
    PropLeaf *under = leaf(10, 20, 30);
    Surface &S = under->surface;
    set3(S.specular, 100, 100, 100);
    set3(S.reflection, 40, 40, 40);
    set3(S.transmission, 200, 150, 100);
    set3(S.angle_colour, 60, 60, 60);
    // The colours were set directly, so the channel bits do not match them yet, and the blend
    // depends on those bits. A null summary is accepted when nobody needs the counters.
    surface_normalise(nullptr, &S);
    PropMapping *m = flat_map(under, tex, 4, 4);
    keep(m);
    Surface &own = m->surface;
    set3(own.diffuse, 127, 127, 127);
    // Sets the share of the child in the blend, 128 / 255 or about 0.502 per channel.
    set3(own.transmission, 128, 128, 128);
    set3(own.specular, 250, 250, 250);
    set3(own.reflection, 0, 0, 0);
    set3(own.angle_colour, 8, 8, 8);
    surface_normalise(nullptr, &own);
    ASSERT_TRUE(own.channels & surface_channel_transmission);
    int t[3];
    texture_sample(m, texture_record(tex), 1, 1, t); // the preview's lookup of (200, 100, 50)
    // Own value and child are mixed by the transmission and then cut to an integer. For specular,
    // 250 and 100 give 124.5 + 50.2 = 174.7, which becomes 174.
    auto blend = [](double x, double y) { return (int)((1 - 128 / 255.0) * x + (128 / 255.0) * y); };
    for (int seethrough : {0, 1}) {
        ShadeContext c = context_at(1, 1, 0);
        // tex_eval_seethrough has no node argument and takes the tree from the context.
        c.material_tree = m;
        Surface *r = seethrough ? tex_eval_seethrough(&c) : tex_eval(&c, m);
        ASSERT_EQ(r, &m->result);
        for (int k = 0; k < 3; ++k) {
            // On a see-through map the product is formed even for diffuse 127, so a texel of 200
            // becomes 198. An opaque map with 127 would leave it at 200.
            int tinted = std::min(255, (127 * t[k]) >> 7);
            EXPECT_EQ(r->diffuse[k], blend(tinted, S.diffuse[k])) << k;
            EXPECT_EQ(r->specular[k], blend(250, S.specular[k])) << k;
            EXPECT_EQ(r->reflection[k], blend(0, S.reflection[k])) << k;
            EXPECT_EQ(r->angle_colour[k], blend(8, S.angle_colour[k])) << k;
            // The two entry points differ only here. The plain walk counts the map's own part of
            // the transmission as 0, while the see-through walk puts the tinted texel there.
            EXPECT_EQ(r->transmission[k],
                      seethrough ? blend(tinted, S.transmission[k]) : blend(0, S.transmission[k]))
                << k << " see-through " << seethrough;
        }
        // The exponent is not mixed but taken over from the child.
        EXPECT_EQ(r->spec_exponent, S.spec_exponent);
    }
}

// ---- Turbulence ---------------------------------------------------------------------------------

TEST_F(TexEvalTest, TurbulenceMovesThePointForTheChildOnly) {
    PropLeaf *a = leaf(1, 0, 0), *b = leaf(0, 1, 0);
    // The half cells are 50 wide, so a shift of the point shows as a change from one leaf to the
    // other once it crosses a multiple of 50.
    PropSolid *chk = checker(a, b, 100);
    PropTurbulence *t = turbulence(chk);
    keep(t);
    set3(t->freq, 0.05, 0.05, 0.05);
    set3(t->amplitude, 30, 30, 30);
    // Strength 0: the child at the same point.
    for (double x : {10.0, 60.0}) {
        // x = 10 and x = 60 lie in neighbouring half cells, so both leaves occur. Each walk gets
        // its own context.
        ShadeContext c = context_at(x, 10, 10);
        ShadeContext d = c;
        EXPECT_EQ(tex_eval(&c, t), tex_eval(&d, chk));
    }
    // With noise: the child sees P + f x amplitude; the point is back afterwards.
    t->strength = 2;
    int differed = 0;
    for (int i = 0; i < 40; ++i) {
        double x = 3.7 * i, y = 11.0 + i, z = 5.0;
        ShadeContext c = context_at(x, y, z);
        // The noise is read at the point times freq and multiplied by the strength of 2. The same
        // f then moves all three axes, each by its amplitude of 30.
        double f = noise_turbulence(x * 0.05, y * 0.05, z * 0.05) * 2;
        ShadeContext moved = context_at(x + 30 * f, y + 30 * f, z + 30 * f);
        // Copied before the evaluation, so that the unmoved point can be tried on the same solid
        // afterwards.
        ShadeContext still = c;
        Surface *got = tex_eval(&c, t);
        EXPECT_EQ(got, tex_eval(&moved, chk)) << i;
        // Counts the points where the shift changed the leaf. If there were none, the comparison
        // above would also hold for a turbulence that does nothing.
        differed += got != tex_eval(&still, chk);
        // Exact equality is right here: the point has to be restored from a saved copy, as
        // subtracting the shift again could leave a rounding error.
        EXPECT_EQ(c.point[0], x);
        EXPECT_EQ(c.point[1], y);
        EXPECT_EQ(c.point[2], z);
    }
    EXPECT_GT(differed, 0);
}

TEST_F(TexEvalTest, TableLookupUsesFourEntriesFromTheWrappedIndex) {
    const float T[4] = {1.0f, 2.0f, 4.0f, 8.0f};
    // x = 1.5: i = 1, f = 0.5; entries 1, 2, 3 and 0.
    double a0 = 2, a1 = 4, a2 = 8, a3 = 1;
    // A cubic Hermite curve from a0 to a1 with a2 and a3 as the slopes at its ends. At s = 0.5 it
    // gives 1 + 2 + 1 - 0.125 = 3.875.
    auto G = [&](double s) {
        return (2 * s * s * s - 3 * s * s + 1) * a0 + (3 * s * s - 2 * s * s * s) * a1 +
               s * (1 - s) * (1 - s) * a2 + (s * s * s - s * s) * a3;
    };
    // The result is the mean of the curve at two places, 0.5 and 0.125, and not a single reading.
    EXPECT_NEAR(tex_table_lookup(T, 4, 1.5), 0.5 * G(0.5) + 0.5 * G(0.125), 1e-12);
    // Negative coordinates use their absolute value, so the table is mirrored at 0.
    EXPECT_NEAR(tex_table_lookup(T, 4, -1.5), tex_table_lookup(T, 4, 1.5), 1e-12);
    // An empty table, a null table and an infinite coordinate all give 0, which means no shift of
    // the point.
    EXPECT_EQ(tex_table_lookup(T, 0, 1.5), 0.0);
    EXPECT_EQ(tex_table_lookup(nullptr, 4, 1.5), 0.0);
    EXPECT_EQ(tex_table_lookup(T, 4, INFINITY), 0.0);

    // A table node, whole and split, moves the point by the lookups.
    PropLeaf *a = leaf(1, 0, 0), *b = leaf(0, 1, 0);
    PropSolid *chk = checker(a, b, 100);
    PropTurbulence *t = turbulence(chk);
    keep(t);
    t->strength = 1;
    set3(t->freq, 1, 1, 1);
    // Only x can move, so the lookups of the other two axes matter only where they enter the
    // common mean.
    set3(t->amplitude, 40, 0, 0);
    t->table_count = 6;
    t->table = static_cast<float *>(mem_alloc(6 * sizeof(float)));
    const float values[6] = {1, 1, 1, -1, -1, -1};
    for (int i = 0; i < 6; ++i)
        t->table[i] = values[i];
    for (int split : {0, 1}) {
        t->table_split = split;
        ShadeContext c = context_at(30, 0.25, 0.75);
        // When split, the six entries form three tables of two and x reads the first of them.
        // Index 30 wraps to entry 0, which is 1, so the point moves by 40 from 30 to 70 and
        // crosses the edge at 50. Unsplit, all three axes read the whole table and share the mean.
        double shift = split ? tex_table_lookup(t->table, 2, 30) * 40
                             : (tex_table_lookup(t->table, 6, 30) + tex_table_lookup(t->table, 6, 0.25) +
                                tex_table_lookup(t->table, 6, 0.75)) *
                                   0.3333333333333 * 40;
        ShadeContext moved = context_at(30 + shift, 0.25, 0.75);
        EXPECT_EQ(tex_eval(&c, t), tex_eval(&moved, chk)) << split;
        EXPECT_EQ(c.point[0], 30.0);
    }
}

// ---- Solids -------------------------------------------------------------------------------------

TEST_F(TexEvalTest, CheckerAlternatesEveryHalfCellAlongEachAxis) {
    PropLeaf *a = leaf(1, 0, 0), *b = leaf(0, 1, 0);
    PropSolid *s = checker(a, b, 100);
    keep(s);
    auto at = [&](double x, double y, double z) {
        ShadeContext c = context_at(x, y, z);
        return tex_eval(&c, s);
    };
    // In [0, 50) every q is below 0.5: three axes below, odd, subtree A.
    EXPECT_EQ(at(10, 10, 10), &a->surface);
    for (int axis = 0; axis < 3; ++axis) {
        Surface *previous = nullptr;
        for (int step = 0; step < 6; ++step) {
            double p[3] = {10, 10, 10};
            // Gives -125, -75, -25, 25, 75 and 125. Neighbouring centres differ by one half cell,
            // which changes the odd or even count and so must change the leaf, also on the way
            // across 0.
            p[axis] = 25 + 50 * step - 150; // centres of the half cells, negative ones included
            Surface *now = at(p[0], p[1], p[2]);
            if (previous) {
                EXPECT_NE(now, previous) << "axis " << axis << " step " << step;
            }
            previous = now;
        }
    }
    // The all-axes test: B only where every q is above its threshold.
    s->pattern_flags = 1;
    EXPECT_EQ(at(60, 60, 60), &b->surface);
    EXPECT_EQ(at(60, 60, 10), &a->surface);
    EXPECT_EQ(at(10, 10, 10), &a->surface);
}

TEST_F(TexEvalTest, BlendFactorsZeroAndOneAndBetween) {
    int tex = picture4();
    PropLeaf *la = leaf(100, 0, 0);
    la->surface.channels = surface_channel_diffuse;
    // Maps are used as subtrees because their result buffer shows whether they were evaluated,
    // which a leaf could not reveal.
    PropMapping *a = flat_map(la, tex, 4, 4); // A writes its result when it is evaluated
    PropLeaf *lb = leaf(0, 200, 0);
    PropMapping *b = flat_map(lb, tex, 4, 4);
    PropSolid *s = checker(a, b, 100);
    keep(s);
    s->smooth = 1; // bands
    profile(s->profile_u, 0);
    profile(s->profile_v, 0);
    profile(s->profile_w, 0);
    // No painted colour can have this value, so finding it afterwards proves that the map was not
    // evaluated.
    const int sentinel = -777;
    a->result.diffuse[0] = b->result.diffuse[0] = sentinel;
    ShadeContext c = context_at(1, 1, 0);
    // With all profiles 0 the blend factor is 0. A's result is handed on directly and B is never
    // walked.
    EXPECT_EQ(tex_eval(&c, s), &a->result);
    EXPECT_EQ(b->result.diffuse[0], sentinel);

    for (PropProfile *p : {&s->profile_u, &s->profile_v, &s->profile_w})
        for (int i = 0; i < 25; ++i)
            p->values[i] = 1;
    a->result.diffuse[0] = b->result.diffuse[0] = sentinel;
    c = context_at(1, 1, 0);
    // With the factor at 1 B's result is handed on, but A has been evaluated too, as the check
    // after this one shows.
    EXPECT_EQ(tex_eval(&c, s), &b->result);
    EXPECT_NE(a->result.diffuse[0], sentinel);

    // Between: each channel of the listed fields mixed where either surface uses it.
    for (PropProfile *p : {&s->profile_u, &s->profile_v, &s->profile_w})
        for (int i = 0; i < 25; ++i)
            p->values[i] = 0.25f;
    // The leaves are hung in directly so that the colours to be mixed are known. They still belong
    // to the two maps, so the links must be put back before any ASSERT can end the test, or
    // TearDown would free the wrong tree.
    s->child = la;
    s->child2 = lb;
    lb->surface.channels = surface_channel_diffuse;
    c = context_at(1, 1, 0);
    Surface *r = tex_eval(&c, s);
    s->child = a; // the tree is freed through its own links
    s->child2 = b;
    // A real mix is written to a buffer inside the solid, so neither subtree's surface is changed
    // by it.
    ASSERT_EQ(r, &s->blend);
    // The difference is scaled, cut to an integer and then added to A's value: 100 - 25 = 75 here,
    // and 0 + 50 = 50 in the next channel.
    EXPECT_EQ(r->diffuse[0], 100 + (int)(0.25 * (0 - 100)));
    EXPECT_EQ(r->diffuse[1], (int)(0.25 * 200));
    EXPECT_EQ(r->channels, surface_channel_diffuse);
    EXPECT_EQ(r->spec_exponent, 0.0);    // specular is not in use: it stays zero
    EXPECT_EQ(r->refraction_index, 1.0); // not mixed without reflection: the neutral index
    EXPECT_EQ(r->inv_refraction_index, 1.0);
    // With reflection in use, the reflection colours and the refraction index are mixed.
    la->surface.refraction_index = 1.2;
    lb->surface.refraction_index = 1.6;
    la->surface.reflection[2] = 40;
    // Only B gets the reflection bit. One of the two surfaces is enough to have the channel mixed,
    // although the coloured one here is A.
    lb->surface.channels |= surface_channel_reflection;
    s->child = la;
    s->child2 = lb;
    c = context_at(1, 1, 0);
    r = tex_eval(&c, s);
    s->child = a;
    s->child2 = b;
    EXPECT_EQ(r->reflection[2], 40 + (int)(0.25 * (0 - 40)));
    // A quarter of the way from 1.2 to 1.6. The inverse is derived from the mixed index and not
    // mixed itself, as the mean of the two inverses would be a different number.
    EXPECT_NEAR(r->refraction_index, 1.3, 1e-12);
    EXPECT_NEAR(r->inv_refraction_index, 1 / 1.3, 1e-12);
    EXPECT_EQ(r->channels, surface_channel_diffuse | surface_channel_reflection);
    // A profile value far beyond 1 from a file saturates the mixed colours.
    for (PropProfile *p : {&s->profile_u, &s->profile_v, &s->profile_w})
        for (int i = 0; i < 25; ++i)
            p->values[i] = 1e30f;
    s->child = la;
    s->child2 = lb;
    c = context_at(1, 1, 0);
    r = tex_eval(&c, s);
    s->child = a;
    s->child2 = b;
    // Red falls from 100 towards 0 and green rises from 0 towards 200, so the huge factor drives
    // them to opposite limits. The range must be limited before the conversion, since C++ leaves
    // the cast of such a value to int undefined.
    EXPECT_EQ(r->diffuse[0], INT32_MIN);
    EXPECT_EQ(r->diffuse[1], INT32_MAX);
}

TEST_F(TexEvalTest, SmoothSolidsWithoutTablesAndWithLargeThresholds) {
    PropLeaf *a = leaf(1, 0, 0), *b = leaf(0, 1, 0);
    PropSolid *s = checker(a, b, 100);
    keep(s);
    s->smooth = 1;
    // "Smoothed" without tables: every profile reads 0, so the factor is 0 and A comes back.
    for (unsigned char shape : {0, 1, 2}) {
        // Each shape works out its own profile arguments, so all three have to cope with the
        // missing tables.
        s->shape = shape;
        ShadeContext c = context_at(30, 40, 45);
        EXPECT_EQ(tex_eval(&c, s), &a->surface) << (int)shape;
    }
    // Thresholds of 3 would index three times past the table: the arguments are clamped to 24.
    profile(s->profile_u, 0);
    profile(s->profile_v, 0);
    profile(s->profile_w, 0);
    // Only the last entry differs from 0, so a result of 1 proves that the argument was limited to
    // exactly 24.
    s->profile_u.values[24] = 1;
    s->profile_v.values[24] = 1;
    s->profile_w.values[24] = 1;
    EXPECT_EQ(tex_profile(s, 0, 72.0), 1.0);
    // The limit has to be applied while the argument is still a double, as 1e300 does not fit any
    // integer index.
    EXPECT_EQ(tex_profile(s, 1, 1e300), 1.0);
    EXPECT_EQ(tex_profile(s, 2, -5.0), 0.0);
    // NaN fails every ordinary comparison, so it needs a path of its own to end at entry 0.
    EXPECT_EQ(tex_profile(s, 0, NAN), 0.0);
    // Halfway between entry 23, which is 0, and entry 24, which is 1, the lookup interpolates
    // linearly to 0.5.
    EXPECT_NEAR(tex_profile(s, 0, 23.5), 0.5, 1e-12);
    set3(s->threshold, 3, 3, 3);
    for (unsigned char shape : {0, 1, 2}) {
        s->shape = shape;
        // Steps of 37 do not divide the cell of 100, so the points fall at many places within a
        // cell. Only a surface coming back is checked, not which one.
        for (double x = 1; x < 400; x += 37) {
            ShadeContext c = context_at(x, x * 0.7, x * 0.3);
            Surface *r = tex_eval(&c, s);
            ASSERT_NE(r, nullptr);
        }
    }
}

TEST_F(TexEvalTest, SpheresAndCylindersInCells) {
    PropLeaf *a = leaf(1, 0, 0), *b = leaf(0, 1, 0);
    PropSolid *s = checker(a, b, 100);
    keep(s);
    s->shape = 1;
    // The middle of a cell of 100. checker() leaves the centre unset, so it has to be given before
    // the round shapes are used.
    set3(s->centre, 50, 50, 50);
    auto at = [&](double x, double y, double z) {
        ShadeContext c = context_at(x, y, z);
        return tex_eval(&c, s);
    };
    // Hard spheres of radius 0.5 x 50 around each cell's centre.
    EXPECT_EQ(at(50, 50, 50), &a->surface);
    EXPECT_EQ(at(150, 50, -50), &a->surface); // the next cells
    // 30 away from the centre and so outside the radius of 25. The corner point in the next check
    // is about 78 away.
    EXPECT_EQ(at(80, 50, 50), &b->surface);
    EXPECT_EQ(at(5, 5, 5), &b->surface);
    // Cylinders along x (threshold.x 0): radii across are 25.
    s->shape = 2;
    s->threshold[0] = 0;
    // Only the distance across the axis counts: 10 here and 30 in the next check. The x values 3
    // and 97 lie near the ends of the cell and make no difference.
    EXPECT_EQ(at(3, 50, 60), &a->surface);
    EXPECT_EQ(at(97, 50, 80), &b->surface);
    // A smooth sphere with a zero cell has no sphere: subtree B, as the hard test gives.
    s->shape = 1;
    s->threshold[0] = 0.5;
    s->cell[2] = 0;
    EXPECT_EQ(at(50, 50, 0), &b->surface);
    // The same point as in the hard test. With all profiles at 0.5 a normal mix would give the
    // solid's blend buffer, so getting B's own surface shows that the empty sphere is caught
    // beforehand.
    s->smooth = 1;
    profile(s->profile_u, 0.5f);
    profile(s->profile_v, 0.5f);
    profile(s->profile_w, 0.5f);
    EXPECT_EQ(at(50, 50, 0), &b->surface);
    // A smooth cylinder whose radii are all 0.
    s->shape = 2;
    set3(s->threshold, 0, 0, 0);
    EXPECT_EQ(at(50, 50, 0), &b->surface);
}

// ---- Projections ----------------------------------------------------------------------------------

TEST_F(TexEvalTest, ProjectionsByHand) {
    // The colour does not matter, but the projection works only on a map whose texture is loaded.
    write_tga("tiny.tga", filled(4, 4, 0x808080));
    int tex = load("tiny.tga");
    PropLeaf *under = leaf();
    PropMapping *m = flat_map(under, tex, 4, 4);
    keep(m);
    // Raw (u, v): size 1, offset 0, bounds ignored and U as stored.
    m->size_u = m->size_v = 1;
    const double s45 = std::sin(pi / 4), r5 = std::sqrt(5.0), r14 = std::sqrt(14.0), r13 = std::sqrt(13.0);
    // The rise of the distance from the origin over its in-plane part, weighted by the normal's
    // share 0.8, plus the remaining 0.2 times the height 1: 0.109 + 0.2 = 0.309. Times the
    // normal's x of 0.6 this moves u from 2 to about 2.185.
    const double oblique_e = (r14 - r13) * 0.8 + 0.2 * 1;
    struct Row {
        const char *what;
        int projection;
        // Added to map_flag_u_as_stored in the loop, so 0 in a row still means that u is not
        // mirrored.
        MapFlags flags;
        // The point and the normal at it. In the edge-on rows the height is added to u away from
        // 0: P = (2, 3, 1) gives 3 and P = (-2, 3, 1) gives -3.
        double P[3], N[3];
        bool inside;
        // The expected values are read only where inside is true. For the cylinder about V with
        // the normal at 90 degrees, the radius √5 times (pi / 2) / (2 sin 45°) gives u of about
        // 2.48.
        double u, v, tolerance;
    } rows[] = {
        {"flat", 0x10, 0, {3, 4, 5}, {0, 0, 1}, true, 3, 4, 1e-6},
        {"planar parallel, near the plane", 8, 0, {2, 3, 0.05}, {0, 0, 1}, true, 2, 3, 1e-6},
        {"planar parallel, off the plane", 8, 0, {2, 3, 1}, {0, 0, 1}, false, 0, 0, 0},
        {"planar parallel, off the plane, repeated",
         8,
         map_flag_repeat_v,
         {2, 3, 1},
         {0, 0, -1},
         true,
         2,
         3,
         1e-6},
        {"planar edge-on, in the plane", 8, 0, {2, 3, 0}, {1, 0, 0}, true, 2, 3, 1e-6},
        {"planar edge-on, wrapped", 8, 0, {2, 3, 1}, {1, 0, 0}, true, 3, 3, 1e-6},
        {"planar edge-on, wrapped away from 0", 8, 0, {-2, 3, 1}, {1, 0, 0}, true, -3, 3, 1e-6},
        {"planar oblique", 8, 0, {2, 3, 1}, {0.6, 0, 0.8}, true, 2 + oblique_e * 0.6, 3, 1e-5},
        {"unknown code is planar", 77, 0, {2, 3, 1}, {0.6, 0, 0.8}, true, 2 + oblique_e * 0.6, 3, 1e-5},
        {"planar parallel only: oblique",
         8,
         map_flag_parallel_only,
         {2, 3, 1},
         {0.6, 0, 0.8},
         false,
         0,
         0,
         0},
        {"planar parallel only: edge-on", 8, map_flag_parallel_only, {2, 3, 0}, {1, 0, 0}, false, 0, 0, 0},
        {"planar parallel only: parallel", 8, map_flag_parallel_only, {2, 3, 0}, {0, 0, 1}, true, 2, 3, 1e-6},
        {"cylinder about V, theta 0", 1, 0, {2, 5, 1}, {0, 0, 1}, true, 2, 5, 1e-6},
        {"cylinder about V", 1, 0, {2, 5, 1}, {1, 0, 0}, true, r5 * (pi / 2) / (2 * s45), 5, 1e-5},
        {"cylinder about V, negative H",
         1,
         0,
         {-2, 5, 1},
         {1, 0, 0},
         true,
         -r5 * (pi / 2) / (2 * s45),
         5,
         1e-5},
        {"cylinder about U, theta 0", 2, 0, {2, 5, 1}, {0, 0, 1}, true, 2, 5, 1e-6},
        {"cylinder about U",
         2,
         0,
         {2, 5, 1},
         {0, 1, 0},
         true,
         2,
         std::sqrt(26.0) * (pi / 2) / (2 * s45),
         1e-5},
        {"wrapped, phi 0", 4, 0, {3, 4, 12}, {0, 0, 1}, true, 7.8, 10.4, 1e-5},
        {"wrapped, a above 0.999", 4, 0, {3, 4, 0}, {0.0316, 0, 0.9995}, true, 3, 4, 1e-4},
        {"wrapped, a below 0.0001",
         4,
         0,
         {3, 4, 0},
         {1, 0, 0},
         true,
         3 * (pi / 2) / (2 * s45),
         4 * (pi / 2) / (2 * s45),
         1e-2},
        // The table sine is taken at 0.001 steps: a few thousandths off the exact value.
        {"wrapped, a 0.5",
         4,
         0,
         {3, 4, 0},
         {std::sqrt(0.75), 0, 0.5},
         true,
         3 * (pi / 3),
         4 * (pi / 3),
         1e-2},
        {"wrapped, on the axis", 4, 0, {0, 0, 5}, {0, 0, 1}, true, 0, 0, 1e-9},
        {"by normal, facing +z", 0x20, 0, {9, 9, 9}, {0, 0, 1}, true, 0.5, 0.5, 1e-6},
        {"by normal, facing +x", 0x20, 0, {9, 9, 9}, {1, 0, 0}, true, 0.75, 0.5, 1e-6},
        {"by normal, facing +y", 0x20, 0, {9, 9, 9}, {0, 1, 0}, true, 0.5, 1.0, 1e-6},
    };
    for (const Row &r : rows) {
        m->projection = r.projection;
        m->map_flags = map_flag_u_as_stored | r.flags;
        m->offset_u = r.projection == 0x20 ? 0.5 : 0.0; // the normal projection's own shift is then 0
        ShadeContext c = context_at(r.P[0], r.P[1], r.P[2], r.N[0], r.N[1], r.N[2]);
        // Start values that no row expects, so a call that reports success without writing u and v
        // is caught.
        float u = -99, v = -99;
        int inside = tex_map_uv_normalised(&c, m, &u, &v);
        EXPECT_EQ(inside, r.inside ? 1 : 0) << r.what;
        // When the two sides disagree, the check above has already failed, and comparing
        // coordinates that were perhaps never written would only add noise.
        if (inside && r.inside) {
            // The results are floats, so the tolerance grows with the size of the expected value
            // where the fixed one would be too strict.
            EXPECT_NEAR(u, r.u, std::max(r.tolerance, 1e-6 * std::fabs(r.u))) << r.what;
            EXPECT_NEAR(v, r.v, std::max(r.tolerance, 1e-6 * std::fabs(r.v))) << r.what;
        }
    }
}

TEST_F(TexEvalTest, MapCoordinatesShiftMirrorAndScale) {
    // A picture one texel wide gives 0..1 coordinates (no division by width - 1).
    write_tga("thin.tga", filled(1, 5, 0x808080));
    int thin = load("thin.tga");
    PropLeaf *under = leaf();
    PropMapping *m = flat_map(under, thin, 2, 2);
    keep(m);
    // Replaces the sizes flat_map derived from its arguments. The point (4, 6) then lies at 4 / 10
    // and 6 / 10 of the map.
    m->size_u = m->size_v = 10;
    float u = -1, v = -1;
    ShadeContext c = context_at(4, 6, 0);
    ASSERT_EQ(tex_map_uv_normalised(&c, m, &u, &v), 1);
    EXPECT_NEAR(u, 0.4, 1e-6);
    EXPECT_NEAR(v, 0.6, 1e-6);
    // Without 0x04 u is mirrored; with 0x08 v is.
    m->map_flags = map_flag_v_mirrored;
    ASSERT_EQ(tex_map_uv_normalised(&c, m, &u, &v), 1);
    EXPECT_NEAR(u, 0.6, 1e-6);
    EXPECT_NEAR(v, 0.4, 1e-6);
    // Bounds are ignored: a point beyond the map still projects.
    c = context_at(25, 6, 0);
    m->map_flags = map_flag_u_as_stored;
    // The point lies at 25 / 10 of the map, far outside and without repeat. tex_eval would fall
    // through to the child there, but this function still gives coordinates.
    ASSERT_EQ(tex_map_uv_normalised(&c, m, &u, &v), 1);
    EXPECT_NEAR(u, 2.5, 1e-6);
    // The normal projection's shift wraps into 0..1.
    m->projection = 0x20;
    m->offset_u = 0.9; // u := u - (0.5 - 0.9) = u + 0.4
    c = context_at(0, 0, 0, 1, 0, 0);
    ASSERT_EQ(tex_map_uv_normalised(&c, m, &u, &v), 1);
    // The normal facing +x gives 0.75 before the shift. Adding 0.4 makes 1.15, and the whole part
    // is dropped to leave 0.15.
    EXPECT_NEAR(u, 0.75 + 0.4 - 1, 1e-6);
    // Without a loaded texture nothing projects.
    m->texture = -1;
    EXPECT_EQ(tex_map_uv_normalised(&c, m, &u, &v), 0);
    // Puts the index back so that the node is freed with the texture it was built with.
    m->texture = thin;
}

// ---- The samples ------------------------------------------------------------------------------------

TEST_F(TexEvalTest, SampleShadersEvaluateEverywhere) {
    plat_set_program_folder(TESSARINE_BUILD_DIR);
    dirs_init();
    for (const char *name :
         {"checker.SDR", "bands.SDR", "marble.SDR", "glass.SDR", "mirror.SDR", "plain.SDR"}) {
        std::string path = std::string(TESSARINE_SOURCE_DIR) + "/data/shaders/" + name;
        PropNode *tree = nullptr;
        // The tree comes back through the pointer argument and the description as the return
        // value. They are owned separately, which is why both are freed at the end of the loop.
        ShaderDesc *desc = shader_file_read(path.c_str(), &tree, -1);
        ASSERT_NE(tree, nullptr) << name;
        int found = 0;
        for (int i = 0; i < 50; ++i) {
            // The 50 points run from x = -400 to about 448 and from y = -200 to about 246, so
            // negative coordinates and many cells are covered.
            ShadeContext c = context_at(i * 17.3 - 400, i * 9.1 - 200, i * 3.3);
            Surface *s = tex_eval(&c, tree);
            found += s != nullptr;
            // The same expression is evaluated again, so exact equality holds as long as every
            // turbulence on the way has restored the point.
            EXPECT_EQ(c.point[0], i * 17.3 - 400) << name;
        }
        EXPECT_EQ(found, 50) << name;
        shader_desc_free(desc);
        proptree_free(tree);
    }
}

} // namespace
