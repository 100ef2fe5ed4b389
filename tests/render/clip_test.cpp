// Polygon clipping: one table of triangles run through both routines in both view types (the
// result code, the vertex count, the volume, the winding, the plane values of moved vertices and
// the same positions from both layouts), then the extended layout's colours, pairs and spare
// byte, and missing pair arrays.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "render/camera.h"
#include "render/clip.h"

namespace {

using Tri = std::array<std::array<double, 3>, 3>;

struct ClipCase {
    const char *name;
    int view_type;
    Tri tri;
    int result;    // -1: any cut (2 or 4)
    int count;     // expected vertex count when the result is nonzero; 0: not checked
    int planes_at; // bit k: a moved vertex must sit exactly on plane k of the view's order
};

const ClipCase clip_cases[] = {
    {"inside, perspective", view_perspective, {{{0.1, 0.2, 1}, {-0.5, 0.3, 2}, {0.2, -0.4, 1.5}}}, 1, 3, 0},
    {"inside, parallel", view_parallel, {{{0.1, 0.2, 1}, {-0.5, 0.3, 2}, {0.2, -0.4, 1.5}}}, 1, 3, 0},
    {"behind the camera, parallel",
     view_parallel,
     {{{0.1, 0.2, -1}, {-0.5, 0.3, -2}, {0.2, -0.4, -0.5}}},
     0,
     0,
     0},
    {"behind the eye, perspective",
     view_perspective,
     {{{0.1, 0.2, -1}, {-0.5, 0.3, -2}, {0.2, -0.4, -0.5}}},
     0,
     0,
     0},
    {"crossing the eye plane, perspective",
     view_perspective,
     {{{0, 0, 2}, {0.5, 0.5, -1}, {-0.5, 0.3, -1}}},
     -1,
     0,
     0},
    {"one side only, perspective", view_perspective, {{{0, 0, 1}, {3, 0, 1}, {0, 0.5, 1}}}, -1, 4, 1 << 1},
    {"one side only, parallel", view_parallel, {{{0, 0, 1}, {3, 0, 1}, {0, 0.5, 1}}}, -1, 4, 1 << 1},
    {"a corner, perspective", view_perspective, {{{-0.5, 0, 1}, {0, -0.5, 1}, {2, 2, 1}}}, -1, 5, 0},
    {"a corner, parallel", view_parallel, {{{-0.5, 0, 1}, {0, -0.5, 1}, {2, 2, 1}}}, -1, 5, 0},
    {"all five planes, parallel",
     view_parallel,
     {{{-1.2, 0.6, -0.1}, {2.1, 1.5, 1.2}, {0.4, -2.0, 1.8}}},
     -1,
     8,
     0},
    {"vertex exactly on planes", view_parallel, {{{1, 1, 0}, {-1, 1, 0}, {0, -1, 2}}}, 1, 3, 0},
    {"vertex exactly on the side, perspective",
     view_perspective,
     {{{1, 0, 1}, {-1, 1, 1}, {0, -1, 1}}},
     1,
     3,
     0},
};

double signed_area(const std::vector<std::array<double, 3>> &v, bool perspective) {
    double a = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto &p = v[i], &q = v[(i + 1) % v.size()];
        double px = perspective ? p[0] / p[2] : p[0], py = perspective ? p[1] / p[2] : p[1];
        double qx = perspective ? q[0] / q[2] : q[0], qy = perspective ? q[1] / q[2] : q[1];
        a += px * qy - qx * py;
    }
    return a / 2;
}

bool inside_volume(const std::array<double, 3> &v, int type) {
    const double e = 1e-12;
    if (type == view_parallel)
        return v[2] >= -e && v[0] <= 1 + e && v[0] >= -1 - e && v[1] <= 1 + e && v[1] >= -1 - e;
    return v[0] >= -v[2] - e && v[0] <= v[2] + e && v[1] >= -v[2] - e && v[1] <= v[2] + e;
}

// Plane k of the view's order, as the exact value a moved vertex must take.
bool on_plane(const std::array<double, 3> &v, int type, int k) {
    if (type == view_parallel) {
        const double values[5] = {v[2], v[0] - 1, v[0] + 1, v[1] - 1, v[1] + 1};
        return values[k] == 0.0;
    }
    const double values[4] = {v[0] + v[2], v[0] - v[2], v[1] + v[2], v[1] - v[2]};
    return values[k] == 0.0;
}

bool is_input_vertex(const std::array<double, 3> &v, const Tri &tri) {
    for (const auto &t : tri)
        if (t == v)
            return true;
    return false;
}

class ClipTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_type = camera.view_type; }
    void TearDown() override { camera.view_type = saved_type; }
    int saved_type;
};

TEST_F(ClipTest, BothRoutinesClipTheTableAlike) {
    for (const ClipCase &c : clip_cases) {
        camera.view_type = c.view_type;
        ClipPolygon plain{};
        ClipPolygonEx ex{};
        plain.count = ex.count = 3;
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k)
                plain.vertices[i][k] = c.tri[i][k];
            ex.vertices[i].x = c.tri[i][0], ex.vertices[i].y = c.tri[i][1], ex.vertices[i].z = c.tri[i][2];
        }
        int r = clip_polygon_view(&plain), r_ex = clip_polygon_view_ex(&ex);
        EXPECT_EQ(r, r_ex) << c.name;
        if (c.result >= 0) {
            EXPECT_EQ(r, c.result) << c.name;
        } else {
            EXPECT_TRUE(r == clip_last_entry || r == clip_last_exit) << c.name << " gave " << r;
        }
        if (r == 0) {
            EXPECT_EQ(plain.count, 3) << c.name; // untouched
            EXPECT_EQ(ex.count, 3) << c.name;
            continue;
        }
        if (c.count) {
            EXPECT_EQ(plain.count, c.count) << c.name;
        }
        ASSERT_EQ(plain.count, ex.count) << c.name;
        std::vector<std::array<double, 3>> out;
        for (int i = 0; i < plain.count; ++i) {
            std::array<double, 3> v = {plain.vertices[i][0], plain.vertices[i][1], plain.vertices[i][2]};
            out.push_back(v);
            EXPECT_EQ(v[0], ex.vertices[i].x) << c.name;
            EXPECT_EQ(v[1], ex.vertices[i].y) << c.name;
            EXPECT_EQ(v[2], ex.vertices[i].z) << c.name;
            EXPECT_TRUE(inside_volume(v, c.view_type)) << c.name << " vertex " << i;
            if (r == clip_untouched) {
                EXPECT_EQ(v, c.tri[i]) << c.name;
            }
            for (int k = 0; k < 5; ++k)
                if ((c.planes_at >> k & 1) && !is_input_vertex(v, c.tri)) {
                    EXPECT_TRUE(on_plane(v, c.view_type, k)) << c.name << " vertex " << i;
                }
        }
        std::vector<std::array<double, 3>> in(c.tri.begin(), c.tri.end());
        bool perspective = c.view_type == view_perspective;
        if (perspective && (c.tri[1][2] <= 0 || c.tri[2][2] <= 0))
            continue; // no input winding
        EXPECT_GT(signed_area(out, perspective) * signed_area(in, perspective), 0.0) << c.name;
    }
}

TEST_F(ClipTest, RefusesPolygonsThatCouldOutgrowTheRecord) {
    camera.view_type = view_parallel;
    ClipPolygon p{};
    p.count = clip_input_max + 1;
    EXPECT_EQ(clip_polygon_view(&p), 0);
    EXPECT_EQ(p.count, clip_input_max + 1);
    p.count = 0;
    EXPECT_EQ(clip_polygon_view(&p), 0);
}

// Attributes linear in the position, with fractional values, so that the value of a moved
// vertex is known from where it landed.
double u_of(double x, double y, double z) { return 0.25 + 0.5 * x - 0.125 * z + 0.01 * y; }
double v_of(double x, double y, double z) { return 0.75 * y - 0.3 * z + 0.02 * x; }

struct ExFixture {
    ClipPolygonEx polygon{};
    float pairs[clip_work_vertices][4] = {};
    explicit ExFixture(const Tri &tri, bool arrays_on_input, bool arrays_on_extra) {
        polygon.count = 3;
        for (int i = 0; i < clip_work_vertices; ++i) {
            ClipVertexEx &v = polygon.vertices[i];
            v.spare = 0xA5;
            bool input = i < 3;
            v.pairs = (input ? arrays_on_input : arrays_on_extra) ? pairs[i] : nullptr;
            v.pair_count = 2;
            if (!input)
                continue;
            v.x = tri[i][0], v.y = tri[i][1], v.z = tri[i][2];
            v.colour[0] = (std::uint8_t)(i * 50 + 7);
            v.colour[1] = (std::uint8_t)(i * 70 + 3);
            v.colour[2] = 200;
            for (int k = 0; k < 2; ++k) {
                pairs[i][2 * k] = (float)(u_of(v.x, v.y, v.z) + k);
                pairs[i][2 * k + 1] = (float)(v_of(v.x, v.y, v.z) - k);
            }
        }
    }
};

TEST_F(ClipTest, ExtendedVerticesCarryColourAndPairsButNeverTheSpareByte) {
    camera.view_type = view_parallel;
    // One vertex beyond x <= 1 only: the moved vertices interpolate along edges that share the
    // same plane, so the linear attributes of their positions are the interpolated values.
    const Tri tri = {{{0, 0, 1}, {3, 0.2, 1.4}, {0, 0.5, 1}}};
    ExFixture f(tri, true, true);
    ASSERT_EQ(clip_polygon_view_ex(&f.polygon), clip_last_entry); // the edge back from vertex 1 comes last
    ASSERT_EQ(f.polygon.count, 4);
    for (int i = 0; i < clip_work_vertices; ++i)
        EXPECT_EQ(f.polygon.vertices[i].spare, 0xA5) << i;
    int moved = 0;
    for (int i = 0; i < 4; ++i) {
        const ClipVertexEx &v = f.polygon.vertices[i];
        EXPECT_EQ(v.pair_count, 2);
        ASSERT_NE(v.pairs, nullptr);
        EXPECT_EQ(v.pairs, f.pairs[i]); // each keeps its own array
        if (v.x != 1.0)
            continue;
        ++moved;
        EXPECT_EQ(v.colour[2], 200);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(v.pairs[2 * k], u_of(v.x, v.y, v.z) + k, 1e-5);
            EXPECT_NEAR(v.pairs[2 * k + 1], v_of(v.x, v.y, v.z) - k, 1e-5);
        }
    }
    EXPECT_EQ(moved, 2);
    // Both moved vertices lie a third of the way from the inside vertex (0 or 2) toward vertex 1:
    // blue 7 + 50 / 3 and 107 - 50 / 3, green 3 + 70 / 3 and 143 - 70 / 3, all truncated.
    int seen = 0;
    for (int i = 0; i < 4; ++i) {
        const ClipVertexEx &v = f.polygon.vertices[i];
        if (v.x != 1.0)
            continue;
        bool from_first = v.y < 0.1;
        EXPECT_EQ(v.colour[0], from_first ? 23 : 90) << i;
        EXPECT_EQ(v.colour[1], from_first ? 26 : 119) << i;
        seen |= from_first ? 1 : 2;
    }
    EXPECT_EQ(seen, 3);
}

TEST_F(ClipTest, MissingPairArraysOnEitherSideAreLeftAlone) {
    const Tri tri = {{{-1.2, 0.6, -0.1}, {2.1, 1.5, 1.2}, {0.4, -2.0, 1.8}}}; // cuts all five planes
    for (auto [on_input, on_extra] :
         {std::pair{true, false}, std::pair{false, true}, std::pair{false, false}}) {
        camera.view_type = view_parallel;
        ExFixture f(tri, on_input, on_extra);
        ASSERT_NE(clip_polygon_view_ex(&f.polygon), 0);
        EXPECT_EQ(f.polygon.count, 8);
        for (int i = 0; i < f.polygon.count; ++i) {
            EXPECT_EQ(f.polygon.vertices[i].spare, 0xA5);
            bool own = i < 3 ? on_input : on_extra;
            EXPECT_EQ(f.polygon.vertices[i].pairs, own ? f.pairs[i] : nullptr);
        }
    }
}

} // namespace
