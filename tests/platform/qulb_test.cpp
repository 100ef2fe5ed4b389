// The ray engine layer over small scenes given by plain callbacks: nearest hits, the skip face,
// visibility asked per query, shadow limits, multi-ray answers and the hit array's bound,
// callbacks that throw, empty and far-away scenes, broken faces, the memory mode and a build
// that Embree refuses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "platform/qulb/qulb.h"

namespace {

using Triangle = std::array<double, 9>; // A, B, C

struct PlainScene {
    std::vector<Triangle> faces;
    std::vector<int> visible; // one answer per face
    int throwing_face = -1;   // the visibility callback throws for this face
};

void plain_triangle(int f, void *user, double *a, double *b, double *c) {
    const Triangle &t = static_cast<PlainScene *>(user)->faces.at((std::size_t)f);
    for (int k = 0; k < 3; ++k) a[k] = t[k], b[k] = t[3 + k], c[k] = t[6 + k];
}

int plain_visible(int f, void *user) {
    auto *scene = static_cast<PlainScene *>(user);
    if (f == scene->throwing_face) throw std::runtime_error("visibility failed");
    return scene->visible.at((std::size_t)f);
}

// A horizontal square [x0, x1] × [z0, z1] at height y as two triangles facing +Y.
void add_quad(PlainScene *scene, double y, double x0 = -1, double x1 = 1, double z0 = -1, double z1 = 1) {
    scene->faces.push_back({x0, y, z0, x1, y, z0, x1, y, z1});
    scene->faces.push_back({x0, y, z0, x1, y, z1, x0, y, z1});
    scene->visible.resize(scene->faces.size(), 1);
}

RayQuery make_query(QulbOctree *octree, std::array<double, 3> origin, std::array<double, 3> direction, int skip = -1,
                    double tmax = 1e20) {
    RayQuery q{};
    for (int k = 0; k < 3; ++k) q.origin[k] = origin[k], q.direction[k] = direction[k];
    q.tmin = 1e-10;
    q.tmax = tmax;
    q.skip_face = skip;
    q.word_124 = 0;
    q.octree = octree;
    q.word_156 = -1;
    q.word_160 = 0;
    return q;
}

// The multi-ray callback has no user word: the script of answers lives here.
struct MultiScript {
    std::vector<int> answers; // by call; the last one repeats
    std::vector<int> faces;   // face of each call
    std::vector<RayHit *> records;
    bool throw_on_call = false;
};
MultiScript script;

int scripted_answer(RayHit *hit) {
    script.faces.push_back(hit->face);
    script.records.push_back(hit);
    if (script.throw_on_call) throw std::runtime_error("multi-ray failed");
    std::size_t call = script.faces.size() - 1;
    return script.answers.at(std::min(call, script.answers.size() - 1));
}

class QulbTest : public ::testing::Test {
  protected:
    void TearDown() override {
        Qulb_free(octree);
        qulb_test_refuse_memory(0);
        script = MultiScript{};
    }
    void lock(bool memory_mode = false) {
        Qulb_free(octree);
        octree = Qulb_initialize_octree();
        ASSERT_NE(octree, nullptr);
        QulbX_define_external_data(plain_triangle, plain_visible, &scene, (int)scene.faces.size(), octree);
        if (memory_mode) {
            Qulb_set_parameters(32000000, 0, octree);
            QulbMEMORY_set(octree);
        }
        Qulb_lock_octree(octree);
    }
    int trace(const RayQuery &q, RayHit *hit) {
        hit->face = -1;
        return Qulb_ray_trace(&q, hit);
    }
    int multi(const RayQuery &q, std::vector<int> answers, int room = 16) {
        script = MultiScript{};
        script.answers = std::move(answers);
        records.assign((std::size_t)room, RayHit{});
        return Qulb_multiray_trace(&q, records.data(), room, scripted_answer);
    }
    PlainScene scene;
    QulbOctree *octree = nullptr;
    std::vector<RayHit> records; // of the last multi()
};

TEST_F(QulbTest, RecordsHaveTheEngineLayout) {
    EXPECT_EQ(sizeof(RayQuery), 192u);
    EXPECT_EQ(sizeof(RayHit), 192u);
    EXPECT_EQ(offsetof(RayQuery, octree), 128u);
    EXPECT_EQ(offsetof(RayHit, face), 120u);
}

TEST_F(QulbTest, NearestOfThreeStackedQuads) {
    for (double y : {1.0, 2.0, 3.0}) add_quad(&scene, y);
    lock();
    // A direction that is not unit length: t counts in its units.
    RayQuery q = make_query(octree, {0.3, 10.0, -0.2}, {0.01, -2.0, 0.03});
    RayHit hit;
    ASSERT_EQ(trace(q, &hit), 1);
    EXPECT_EQ(hit.face, 4); // the quad at y = 3, its first triangle (x > z side)
    EXPECT_NEAR(hit.t, 3.5, 1e-6);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(hit.point[k], q.origin[k] + hit.t * q.direction[k], 1e-9 * std::fabs(q.origin[k] + 1.0));
    // (C − A) × (B − A) of a quad triangle faces +Y.
    EXPECT_DOUBLE_EQ(hit.normal[0], 0.0);
    EXPECT_DOUBLE_EQ(hit.normal[1], 1.0);
    EXPECT_DOUBLE_EQ(hit.normal[2], 0.0);

    // A tilted face gets the unit normal of its corners, in double.
    PlainScene tilted;
    tilted.faces.push_back({0, 0, 0, 3, 1, 0, 0, 2, 5});
    tilted.visible = {1};
    QulbOctree *other = Qulb_initialize_octree();
    QulbX_define_external_data(plain_triangle, plain_visible, &tilted, 1, other);
    Qulb_lock_octree(other);
    RayQuery down = make_query(other, {1.0, 10.0, 1.0}, {0.0, -1.0, 0.0});
    ASSERT_EQ(trace(down, &hit), 1);
    double n[3] = {2 * 0 - 5 * 1, 5 * 3 - 0 * 0, 0 * 1 - 2 * 3}; // (0,2,5) × (3,1,0)
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit.normal[k], n[k] / len, 1e-15);
    Qulb_free(other);
}

TEST_F(QulbTest, SkipFaceIsNeverReported) {
    for (double y : {1.0, 2.0, 3.0}) add_quad(&scene, y);
    lock();
    RayQuery q = make_query(octree, {0.5, 10.0, -0.5}, {0.0, -1.0, 0.0}, 4);
    RayHit hit;
    ASSERT_EQ(trace(q, &hit), 1);
    EXPECT_EQ(hit.face, 2);
    EXPECT_NEAR(hit.t, 8.0, 1e-5);

    // Only the skipped face lies on this shadow ray.
    RayQuery shadow = make_query(octree, {0.5, 2.5, -0.5}, {0.0, 1.0, 0.0}, 4);
    EXPECT_EQ(Qulb_shadow_trace(&shadow, 1e25), 0);
    EXPECT_EQ(multi(q, {1}), 2);
    EXPECT_EQ(std::set<int>(script.faces.begin(), script.faces.end()), (std::set<int>{0, 2}));
}

TEST_F(QulbTest, VisibilityIsAskedAnewForEveryQuery) {
    add_quad(&scene, 1.0);
    lock();
    RayQuery q = make_query(octree, {0.5, 5.0, -0.5}, {0.0, -1.0, 0.0});
    RayHit hit;
    EXPECT_EQ(trace(q, &hit), 1);
    scene.visible[0] = 0;
    EXPECT_EQ(trace(q, &hit), 0);
    EXPECT_EQ(hit.face, -1);
    EXPECT_EQ(Qulb_shadow_trace(&q, 1e25), 0);
    scene.visible[0] = 1;
    EXPECT_EQ(trace(q, &hit), 1);
    EXPECT_EQ(Qulb_shadow_trace(&q, 1e25), 1);
}

// With a kind of query's visibility bit cleared, those queries never ask the callback (a face
// it would turn away is hit) but still drop the skip face; the other kind asks as before; the
// multi-ray queries are occlusion queries and report every hit. Setting the bits back asks again.
TEST_F(QulbTest, QueriesWhoseVisibilityBitIsClearedAskNoCallback) {
    for (double y : {1.0, 2.0}) add_quad(&scene, y);
    lock();
    EXPECT_EQ(QulbX_visibility_queries(octree), QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION);
    scene.visible[2] = 0; // the upper quad's first triangle
    RayQuery down = make_query(octree, {0.5, 5.0, -0.5}, {0.0, -1.0, 0.0});
    RayQuery down_skip = make_query(octree, {0.5, 5.0, -0.5}, {0.0, -1.0, 0.0}, 2);
    RayQuery up = make_query(octree, {0.5, 1.5, -0.5}, {0.0, 1.0, 0.0});
    RayQuery up_skip = make_query(octree, {0.5, 1.5, -0.5}, {0.0, 1.0, 0.0}, 2);
    struct Case {
        int which;
        int nearest_face;      // of down
        int nearest_skip_face; // of down_skip
        int blocked;           // up
    };
    const Case cases[] = {
        {QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION, 0, 0, 0},
        {QULB_VISIBILITY_OCCLUSION, 2, 0, 0},
        {QULB_VISIBILITY_NEAREST, 0, 0, 1},
        {0, 2, 0, 1},
    };
    for (const Case &c : cases) {
        QulbX_set_visibility_queries(c.which, octree);
        EXPECT_EQ(QulbX_visibility_queries(octree), c.which);
        RayHit hit;
        ASSERT_EQ(trace(down, &hit), 1) << c.which;
        EXPECT_EQ(hit.face, c.nearest_face) << c.which;
        ASSERT_EQ(trace(down_skip, &hit), 1) << c.which;
        EXPECT_EQ(hit.face, c.nearest_skip_face) << c.which << ": the skip face is dropped";
        EXPECT_EQ(Qulb_shadow_trace(&up, 1e25), c.blocked) << c.which;
        EXPECT_EQ(Qulb_shadow_trace(&up_skip, 1e25), 0) << c.which << ": only the skip face lies above";
        EXPECT_EQ(multi(up, {1}), c.blocked) << c.which;
    }
    QulbX_set_visibility_queries(QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION, octree);
    RayHit hit;
    ASSERT_EQ(trace(down, &hit), 1);
    EXPECT_EQ(hit.face, 0);
}

TEST_F(QulbTest, ShadowDistanceAndTmaxBothLimit) {
    add_quad(&scene, 5.0);
    lock();
    struct Case {
        double tmax, distance;
        int blocked;
    };
    const Case cases[] = {{1e20, 4.0, 0}, {1e20, 6.0, 1}, {1e20, 1e25, 1}, {4.0, 1e25, 0}, {1e20, 1e300, 1}};
    for (const Case &c : cases) {
        RayQuery q = make_query(octree, {0.5, 0.0, -0.5}, {0.0, 1.0, 0.0}, -1, c.tmax);
        EXPECT_EQ(Qulb_shadow_trace(&q, c.distance), c.blocked) << c.tmax << " " << c.distance;
    }
}

TEST_F(QulbTest, MultirayAnswersDecideCountAndStop) {
    for (double y : {1.0, 2.0, 3.0}) add_quad(&scene, y, -1, 1, -1, 1);
    // Only one triangle per quad on the ray: x > z side.
    lock();
    RayQuery q = make_query(octree, {0.5, 10.0, -0.5}, {0.0, -1.0, 0.0});
    struct Case {
        std::vector<int> answers;
        int result;
        std::size_t calls;
    };
    const Case cases[] = {{{1, 1, 1}, 3, 3}, {{2, 2, 2}, 0, 3}, {{0}, 1, 1}, {{2, 0}, 1, 2}};
    for (const Case &c : cases) {
        EXPECT_EQ(multi(q, c.answers), c.result);
        EXPECT_EQ(script.faces.size(), c.calls);
    }
    // The records carry the hit.
    multi(q, {1});
    for (RayHit *hit : script.records) {
        EXPECT_NEAR(hit->point[1], 10.0 - hit->t, 1e-9);
        EXPECT_DOUBLE_EQ(hit->normal[1], 1.0);
    }
}

TEST_F(QulbTest, FortyHitsReuseSixteenRecordsAndEachFaceComesOnce) {
    for (int i = 0; i < 40; ++i) add_quad(&scene, 1.0 + i);
    lock();
    RayQuery q = make_query(octree, {0.5, 100.0, -0.5}, {0.0, -1.0, 0.0});
    script = MultiScript{};
    script.answers = {1};
    auto *hits = new RayHit[16]; // exactly 16: a write past them is a heap overflow
    int counted = Qulb_multiray_trace(&q, hits, 16, scripted_answer);
    EXPECT_EQ(counted, 40);
    EXPECT_EQ(script.faces.size(), 40u);
    std::set<int> faces(script.faces.begin(), script.faces.end());
    EXPECT_EQ(faces.size(), 40u); // no face filtered twice
    for (RayHit *record : script.records) {
        EXPECT_GE(record, hits);
        EXPECT_LT(record, hits + 16);
    }
    delete[] hits;
}

TEST_F(QulbTest, ThrowingCallbacksAreContained) {
    add_quad(&scene, 1.0);
    add_quad(&scene, 2.0);
    lock();
    RayQuery q = make_query(octree, {0.5, 10.0, -0.5}, {0.0, -1.0, 0.0});
    script = MultiScript{};
    script.throw_on_call = true;
    RayHit hits[16];
    EXPECT_EQ(Qulb_multiray_trace(&q, hits, 16, scripted_answer), 1); // accepted, and the trace stops
    EXPECT_EQ(script.faces.size(), 1u);

    scene.throwing_face = 2; // the upper quad's triangle on the ray
    RayHit hit;
    ASSERT_EQ(trace(q, &hit), 1);
    EXPECT_EQ(hit.face, 0); // the throwing face took no part
    EXPECT_EQ(Qulb_shadow_trace(&q, 1e25), 1);
}

TEST_F(QulbTest, EmptySceneLocksAndEveryQueryMisses) {
    lock();
    RayQuery q = make_query(octree, {0.0, 10.0, 0.0}, {0.0, -1.0, 0.0});
    RayHit hit;
    EXPECT_EQ(trace(q, &hit), 0);
    EXPECT_EQ(hit.face, -1);
    EXPECT_EQ(Qulb_shadow_trace(&q, 1e25), 0);
    EXPECT_EQ(multi(q, {1}), 0);
    EXPECT_TRUE(script.faces.empty());
}

TEST_F(QulbTest, SmallTriangleFarFromTheOriginKeepsItsPrecision) {
    const double X = 1e6, Y = 500.0, Z = 1e6; // 10 km out, a 1 cm triangle
    scene.faces.push_back({X, Y, Z, X + 1, Y, Z, X, Y, Z + 1});
    scene.visible = {1};
    lock();
    RayQuery q = make_query(octree, {X + 0.25, Y + 100.0, Z + 0.25}, {0.001, -1.0, 0.002});
    RayHit hit;
    ASSERT_EQ(trace(q, &hit), 1);
    const double exact[3] = {X + 0.35, Y, Z + 0.45};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(hit.point[k], exact[k], 1e-3);
    // 0.01 cm outside each edge.
    const std::array<double, 3> outside[] = {{X - 0.01, 0, Z + 0.5}, {X + 0.5, 0, Z - 0.01}, {X + 0.505, 0, Z + 0.505}};
    for (const auto &p : outside) {
        RayQuery miss = make_query(octree, {p[0], Y + 100.0, p[2]}, {0.0, -1.0, 0.0});
        EXPECT_EQ(trace(miss, &hit), 0) << p[0] - X << " " << p[2] - Z;
    }
}

TEST_F(QulbTest, FacesWithBrokenCornersAreNeverReported) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    scene.faces.push_back({-1, 3, -1, 1, 3, -1, nan, 3, 1});   // 0: a NaN corner above the others
    scene.faces.push_back({-1, 2.5, -1, 1, 2.5, -1, inf, 2.5, 1}); // 1: an infinite corner
    scene.faces.push_back({0, 2.2, 0, 0, 2.2, 0, 0, 2.2, 0});  // 2: all corners equal
    add_quad(&scene, 2.0);                                     // 3, 4
    scene.visible.assign(scene.faces.size(), 1);
    lock();
    RayQuery q = make_query(octree, {0.5, 10.0, -0.5}, {0.0, -1.0, 0.0});
    RayHit hit;
    ASSERT_EQ(trace(q, &hit), 1);
    EXPECT_EQ(hit.face, 3);
    EXPECT_NEAR(hit.t, 8.0, 1e-5);
    EXPECT_EQ(multi(q, {1}), 1);
    EXPECT_EQ(script.faces, std::vector<int>{3});
}

TEST_F(QulbTest, MemoryModeGivesTheSameAnswers) {
    for (double y : {1.0, 2.0, 3.0}) add_quad(&scene, y);
    std::vector<std::array<double, 3>> origins;
    for (int i = 0; i < 25; ++i) origins.push_back({-1.2 + 0.1 * i, 10.0, 0.9 - 0.075 * i});
    auto answers = [&](bool memory_mode) {
        lock(memory_mode);
        std::vector<double> out;
        for (const auto &o : origins) {
            RayHit hit;
            RayQuery q = make_query(octree, o, {0.01, -1.0, 0.02}, 4);
            out.push_back(trace(q, &hit) ? hit.face + hit.t : -1.0);
            out.push_back(Qulb_shadow_trace(&q, 7.5));
        }
        return out;
    };
    std::vector<double> normal = answers(false);
    EXPECT_EQ(answers(true), normal);
}

TEST_F(QulbTest, CoplanarNeighbourDoesNotShadowItsEdge) {
    // Two triangles of a tilted plane share the edge from (0,0,0) to (4,1,4).
    scene.faces.push_back({0, 0, 0, 4, 1, 4, 4, 0.5, 0});
    scene.faces.push_back({0, 0, 0, 0, 0.5, 4, 4, 1, 4});
    scene.visible = {1, 1};
    lock();
    for (int i = 0; i <= 20; ++i) {
        double s = i / 20.0;
        std::array<double, 3> on_edge = {4 * s, s, 4 * s};
        std::array<double, 3> inside = {3.0 - 2 * s, 0.0, 0.5}; // on face 0, off the edge
        inside[1] = 0.125 * inside[0] + 0.125 * inside[2];
        for (const auto &p : {on_edge, inside}) {
            // Toward a light above and to the side, skipping the face the point lies on.
            RayQuery q = make_query(octree, p, {10.0 - p[0], 50.0 - p[1], -20.0 - p[2]}, 0);
            EXPECT_EQ(Qulb_shadow_trace(&q, 1.0), 0) << p[0] << " " << p[2];
        }
        RayQuery q = make_query(octree, on_edge, {-20.0 - on_edge[0], 50.0 - on_edge[1], 10.0 - on_edge[2]}, 1);
        EXPECT_EQ(Qulb_shadow_trace(&q, 1.0), 0) << "edge point " << s;
    }
}

TEST_F(QulbTest, RefusedBuildLeavesAnEmptySceneAndIsLogged) {
    add_quad(&scene, 1.0);
    qulb_test_refuse_memory(1);
    lock();
    qulb_test_refuse_memory(0);
    RayQuery q = make_query(octree, {0.5, 5.0, -0.5}, {0.0, -1.0, 0.0});
    RayHit hit;
    EXPECT_EQ(trace(q, &hit), 0);
    EXPECT_EQ(Qulb_shadow_trace(&q, 1e25), 0);
    EXPECT_EQ(multi(q, {1}), 0);
    std::ifstream log(error_log_path());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("scene build failed"), std::string::npos);
    // The same octree builds again once memory is there.
    Qulb_lock_octree(octree);
    EXPECT_EQ(trace(q, &hit), 1);
}

TEST_F(QulbTest, SetRayDirectionAndNullHandles) {
    RayQuery q = make_query(nullptr, {0, 0, 0}, {0, 0, 0});
    Qulb_set_ray_direction(&q, 1.5, -2.0, 3.25);
    EXPECT_EQ(q.direction[0], 1.5);
    EXPECT_EQ(q.direction[1], -2.0);
    EXPECT_EQ(q.direction[2], 3.25);
    RayHit hit;
    EXPECT_EQ(trace(q, &hit), 0); // no octree
    Qulb_free(nullptr);
}

} // namespace
