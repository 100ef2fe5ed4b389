// The cylindrical projection: the mapping of camera-space points, the angle tables, the face
// picture of the span fill against the ray engine's first hits in a closed box, the seam behind
// the viewer and the 87-degree band, faces through the eye, see-through fragments, and the pools
// over several pictures.
#include "tests/render/itembuf_fixture.h"

#include <cmath>
#include <numbers>
#include <random>

#include "animation/pano_projection.h"
#include "platform/qulb/qulb.h"

namespace {

constexpr double pi = std::numbers::pi;

class PanoProjectionTest : public ItembufTest {
  protected:
    void TearDown() override {
        pano_active_release_all();
        pano_span_buffers_free();
        pano_angle_tables_free();
        ItembufTest::TearDown();
    }

  public:
    // A panorama camera at eye looking along the horizontal direction, buffers for P x L.
    static void pano_view(std::array<double, 3> eye, std::array<double, 3> direction, int pixels, int lines,
                          int level = 0) {
        std::array<double, 3> target = {eye[0] + direction[0], eye[1], eye[2] + direction[2]};
        view(view_panoramic, eye, target, 87, pixels, lines, level);
        ASSERT_EQ(pano_angle_tables_build(), 1);
        ASSERT_EQ(pano_span_buffers_alloc(level), 1);
    }
    static void bucket_all() {
        render_line_lists_alloc();
        for (int i = 0; i < scene_root->faces.count; ++i) {
            PagedRef ref = face_ref_from_index(i);
            pano_face_bucket(face_record(ref), ref);
        }
        render_line_lists_finish();
    }
    static const LineSet current() {
        return aa_state.level ? *render_aa_set(aa_state.current_set) : render_plain_set(0);
    }
    // The nearest face of every internal pixel by the span fill, row y = line y.
    static std::vector<int> face_picture() {
        int w = aa_state.internal_width, h = aa_state.internal_height;
        std::vector<int> picture((std::size_t)w * h, -1);
        for (int y = h - 1; y >= 0; --y) {
            pano_activate_line(y);
            pano_line_reset(y);
            pano_span_fill(y);
            LineSet lines = current();
            for (int x = 0; x < w; ++x)
                picture[(std::size_t)y * w + x] = scene_face_index_of(lines.faces[x]);
            if (y > 0)
                pano_active_step(y);
        }
        pano_active_release_all();
        return picture;
    }
    static int filed_lines() {
        int n = 0;
        for (int y = 0; y < aa_state.internal_height; ++y)
            n += render_line_start(y) != paged_ref_none_value;
        return n;
    }
    // A world quad a b c d as two faces.
    static PagedRef quad(int m, std::array<double, 3> a, std::array<double, 3> b, std::array<double, 3> c,
                         std::array<double, 3> d) {
        PagedRef va = vertex(a[0], a[1], a[2]), vb = vertex(b[0], b[1], b[2]), vc = vertex(c[0], c[1], c[2]),
                 vd = vertex(d[0], d[1], d[2]);
        PagedRef first = face(m, va, vb, vc);
        face(m, va, vc, vd);
        return first;
    }
};

// ---- the mapping and the tables ----

TEST_F(PanoProjectionTest, CameraSpacePointsMapOntoTheCylinder) {
    const int P = 384, L = 1248;
    struct Case {
        const char *what;
        double p[3];
        int side;
        double theta, h;
    };
    const Case cases[] = {
        {"straight ahead", {0, 0, 5}, 0, 0, 0},
        {"90 degrees to one side", {0, 3, 3e-300}, 0, pi / 2, 0},
        {"90 degrees to the other", {0, -3, 3e-300}, 0, -pi / 2, 0},
        {"behind on side 0", {0, 0, -4}, 0, pi, 0},
        {"behind on side 1", {0, 0, -4}, 1, -pi, 0},
        {"z = 0", {1, 2, 0}, 0, pi / 2, 0.5},
        {"z = 0 on the other side", {1, -2, 0}, 1, -pi / 2, 0.5},
        {"behind and to the side", {0, 1, -1}, 0, 3 * pi / 4, 0},
        {"behind and to the other side", {0, -1, -1}, 1, -3 * pi / 4, 0},
        {"on the lower cone", {2, 0, 2}, 0, 0, 1},
        {"on the upper cone, aside", {-3, 3, 0}, 0, pi / 2, -1},
    };
    for (const Case &c : cases) {
        PanoPoint m = pano_map(c.p, c.side, P, L);
        EXPECT_NEAR(m.theta, c.theta, 1e-9) << c.what;
        EXPECT_NEAR(m.h, c.h, 1e-12) << c.what;
        EXPECT_NEAR(m.u, (c.theta / pi + 1) * L / 2 - 0.5, 1e-6) << c.what;
        EXPECT_NEAR(m.w, (c.h + 1) * P / 2 - 0.5, 1e-9) << c.what;
    }
    // A world point 43.5 degrees below the horizon, ahead of a panorama camera, lands on the
    // cone: the lowest pixel's centre is half a pixel inside it.
    pano_view({0, 0, 0}, {0, 0, 1}, P, L);
    double world[3] = {0, -std::tan(43.5 * pi / 180) * 100, 100}, p[3];
    camera_world_to_view(p, world);
    PanoPoint m = pano_map(p, 0, P, L);
    EXPECT_NEAR(std::fabs(m.h), 1, 1e-6); // the camera's axes are normalised fast
    EXPECT_NEAR(m.theta, 0, 1e-9);
}

TEST_F(PanoProjectionTest, AngleTablesMatchTheLinesAndPixelsOfTheCameraRays) {
    for (auto [P, L] : {std::pair{384, 1248}, std::pair{97, 312}, std::pair{6, 10}}) {
        final_render_active = 1;
        render_aa_setup(0, P, L);
        ASSERT_EQ(pano_angle_tables_build(), 1);
        const double *ls = pano_line_sin(), *lc = pano_line_cos(), *ps = pano_pixel_sin(), *pc = pano_pixel_cos();
        for (int i = 0; i < L; ++i) {
            double theta = std::atan2(ls[i], lc[i]);
            EXPECT_NEAR((theta / pi + 1) * L / 2 - 0.5, i, 1e-7) << "line " << i << " of " << L;
        }
        for (int j = 0; j < P; ++j) {
            EXPECT_EQ(ps[j], -ps[P - 1 - j]) << j;
            EXPECT_EQ(pc[j], pc[P - 1 - j]) << j;
            EXPECT_NEAR(ps[j] * ps[j] + pc[j] * pc[j], 1, 1e-12);
            // The camera's ray through pixel j has height (2j + 1) / P - 1 = -tan a.
            EXPECT_NEAR(-ps[j] / pc[j], (2.0 * j + 1) / P - 1, 1e-12) << j;
        }
        if (P % 2) {
            EXPECT_EQ(ps[P / 2], 0);
            EXPECT_EQ(pc[P / 2], 1);
        }
        pano_angle_tables_free();
    }
}

TEST_F(PanoProjectionTest, HeightClipResults) {
    struct Case {
        const char *what;
        PanoPolygon polygon;
        int result;
    };
    const Case cases[] = {
        {"inside the band", {{{0, -1, 5}, {0.5, 1, 5}, {-0.5, 0, 6}}, 3}, pano_clip_untouched},
        {"wholly above", {{{-9, -1, 1}, {-9, 1, 1}, {-10, 0, 2}}, 3}, pano_clip_nothing_left},
        {"through the lower cone", {{{0, -1, 5}, {20, 0, 5}, {0, 1, 5}}, 3}, pano_clip_one_cone},
        {"from cone to cone", {{{-20, 0, 5}, {20, 1, 5}, {20, -1, 5}}, 3}, pano_clip_both_cones},
    };
    for (const Case &c : cases) {
        PanoPolygon p = c.polygon;
        EXPECT_EQ(pano_clip_height(&p), c.result) << c.what;
        for (int i = 0; c.result != pano_clip_nothing_left && i < p.count; ++i) {
            double h = p.v[i][0] / std::hypot(p.v[i][1], p.v[i][2]);
            EXPECT_LE(std::fabs(h), 1 + 1e-9) << c.what << " vertex " << i;
        }
    }
}

// ---- against the ray engine ----

class PanoEngineTest : public PanoProjectionTest {
  public:
    static void box_scene() {
        int wall = material(0), floor_material = material(0);
        double r = 500;
        PagedRef v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = vertex(i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? r : -r);
        const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto &q : quads) {
            face(wall, v[q[0]], v[q[1]], v[q[2]]);
            face(wall, v[q[0]], v[q[2]], v[q[3]]);
        }
        // A floor under the eye reaching all around it, and loose triangles.
        PagedRef a = vertex(-450, -150, -450), b = vertex(450, -150, -450), c = vertex(450, -150, 450),
                 d = vertex(-450, -150, 450);
        face(floor_material, a, b, c);
        face(floor_material, a, c, d);
        int materials[5];
        for (int &m : materials)
            m = material(0);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> centre(-300, 300), offset(-90, 90);
        for (int i = 0; i < 300; ++i) {
            double cx = centre(rng), cy = centre(rng), cz = centre(rng);
            PagedRef refs[3];
            for (PagedRef &q : refs)
                q = vertex(cx + offset(rng), cy + offset(rng), cz + offset(rng));
            PagedRef f = scene_face_create(refs, (std::uint16_t)materials[i % 5], false);
            if (f != paged_ref_none_value)
                scene_face_register(f);
        }
    }
    static std::vector<int> engine_picture(int w, int h) {
        std::vector<int> picture((std::size_t)w * h, -1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ShadeContext c{};
                c.pixel_x = x, c.pixel_y = y;
                camera_pixel_origin(&c, w, h);
                camera_primary_ray(x, y, c.direction);
                RayQuery q{};
                for (int k = 0; k < 3; ++k)
                    q.origin[k] = c.origin[k], q.direction[k] = c.direction[k];
                q.tmin = 1e-10, q.tmax = 1e20, q.skip_face = -1, q.octree = rayscene_octree();
                RayHit hit{};
                hit.face = -1;
                Qulb_ray_trace(&q, &hit);
                picture[(std::size_t)y * w + x] = hit.face;
            }
        return picture;
    }
    // The first hit of pixel (x, y) along the exact ray of its turn angle and height.
    static int exact_hit(int x, int y, int w, int h) {
        double xn = (2.0 * x + 1) / w - 1, theta = ((2.0 * y + 1) / h - 1) * pi;
        const double *m = camera.image_to_world;
        RayQuery q{};
        for (int k = 0; k < 3; ++k) {
            q.origin[k] = camera.eye[k];
            q.direction[k] = m[4 * k] * xn + m[4 * k + 1] * std::sin(theta) + m[4 * k + 2] * std::cos(theta);
        }
        double n = std::sqrt(q.direction[0] * q.direction[0] + q.direction[1] * q.direction[1] +
                             q.direction[2] * q.direction[2]);
        for (double &d : q.direction)
            d /= n;
        q.tmin = 1e-10, q.tmax = 1e20, q.skip_face = -1, q.octree = rayscene_octree();
        RayHit hit{};
        hit.face = -1;
        Qulb_ray_trace(&q, &hit);
        return hit.face;
    }
    static bool uniform_around(const std::vector<int> &p, int w, int h, int x, int y) {
        int id = p[(std::size_t)y * w + x];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int xx = x + dx, yy = (y + dy + h) % h; // the lines wrap around the seam
                if (xx < 0 || xx >= w)
                    continue;
                if (p[(std::size_t)yy * w + xx] != id)
                    return false;
            }
        return true;
    }
};

TEST_F(PanoEngineTest, FacePictureAgreesWithTheFirstHits) {
    box_scene();
    scene_bounds_update();
    rayscene_octree_build();
    struct Case {
        int pixels, lines;
        std::array<double, 3> direction;
    };
    const Case cases[] = {{384, 1248, {0, 0, 1}}, {97, 312, {0.6, 0, -0.8}}, {97, 312, {-1, 0, 0.1}},
                          {384, 1248, {0.3, 0, 0.7}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pixels) + " x " + std::to_string(c.lines) + " along " +
                     std::to_string(c.direction[0]) + ", " + std::to_string(c.direction[2]));
        pano_view({20, 60, 50}, c.direction, c.pixels, c.lines);
        bucket_all();
        std::vector<int> items = face_picture(), engine = engine_picture(c.pixels, c.lines);
        // The corners turned once for the picture give the same picture as each face turning its
        // own.
        ASSERT_EQ(pano_vertices_to_view(), 1);
        bucket_all();
        EXPECT_TRUE(face_picture() == items) << "the picture from the vertices made once";
        pano_vertices_free();
        int differing = 0, bad = 0;
        for (int y = 0; y < c.lines; ++y)
            for (int x = 0; x < c.pixels; ++x) {
                std::size_t i = (std::size_t)y * c.pixels + x;
                EXPECT_NE(engine[i], -1) << "the box is closed";
                if (items[i] == engine[i])
                    continue;
                ++differing;
                // The camera's rays turn by a tabulated sine: a sliver thinner than that error
                // shows in one picture only. The ray of the exact angle decides.
                if (uniform_around(engine, c.pixels, c.lines, x, y) &&
                    exact_hit(x, y, c.pixels, c.lines) != items[i] && ++bad < 10)
                    ADD_FAILURE() << "pixel " << x << " line " << y << ": span " << items[i] << " engine "
                                  << engine[i];
            }
        EXPECT_EQ(bad, 0);
        EXPECT_LT(differing, c.pixels * c.lines / 20);
        pano_span_buffers_free();
        pano_angle_tables_free();
        render_buffers_free(0);
    }
}

// ---- the seam and the band ----

TEST_F(PanoProjectionTest, AWallBehindTheViewerShowsOnBothEndsWithoutAGap) {
    int m = material(0);
    // The eye at the origin looking along +z; the wall at z = -100, 100 wide: it covers turn
    // angles within atan(1/2) of pi.
    PagedRef wall = quad(m, {-50, -30, -100}, {50, -30, -100}, {50, 30, -100}, {-50, 30, -100});
    const int P = 97, L = 312;
    pano_view({0, 0, 0}, {0, 0, 1}, P, L);
    bucket_all();
    EXPECT_TRUE(face_record(wall)->flags & face_flag_seam);
    std::vector<int> picture = face_picture();
    int middle = P / 2;
    auto at = [&](int line) { return picture[(std::size_t)line * P + middle]; };
    EXPECT_NE(at(0), -1);
    EXPECT_NE(at(L - 1), -1);
    // One run of wall lines across the seam: from line L - 1 down and from line 0 up.
    int top = 0, bottom = 0;
    while (top < L && at(L - 1 - top) != -1)
        ++top;
    while (bottom < L && at(bottom) != -1)
        ++bottom;
    int wall_lines = 0;
    for (int y = 0; y < L; ++y)
        wall_lines += at(y) != -1;
    EXPECT_EQ(top + bottom, wall_lines) << "no background line inside the wall";
    double expected = 2 * std::atan(0.5) / (2 * pi) * L;
    EXPECT_NEAR(wall_lines, expected, 2.0);
    EXPECT_NEAR(top, bottom, 1.0) << "the wall is centred on the seam";
}

TEST_F(PanoProjectionTest, FacesOutsideTheBandThinnerThanALineOrThroughTheEyeAreNotFiled) {
    int m = material(0);
    // Straight overhead, far above the 43.5-degree cone.
    PagedRef above = face(m, vertex(-10, 100, -10), vertex(10, 100, -10), vertex(0, 100, 10));
    // Ahead, 0.3 lines high in turn angle, between two line centres (the centre of line L / 2
    // is at angle pi / L).
    const int P = 97, L = 312;
    double step = 2 * pi / L, z = 100;
    double a0 = step * 0.6, a1 = step * 0.9;
    PagedRef thin = face(m, vertex(z * std::tan(a0), -5, z), vertex(z * std::tan(a1), -5, z),
                         vertex(z * std::tan(a0), 5, z));
    // Through the eye and the viewer's vertical axis.
    PagedRef eye = face(m, vertex(0, 0, 0), vertex(0, 50, 0), vertex(30, 0, 40));
    // Edge-on: its plane holds the vertical axis through the eye.
    PagedRef edge_on = face(m, vertex(0, -50, 0), vertex(0, 50, 0), vertex(30, 0, 40));
    // A control: a square ahead is filed, both its faces under one line.
    quad(m, {-20, -20, 100}, {20, -20, 100}, {20, 20, 100}, {-20, 20, 100});
    pano_view({0, 0, 0}, {0, 0, 1}, P, L);
    bucket_all();
    EXPECT_EQ(filed_lines(), 1) << "only the square ahead is filed";
    std::vector<int> picture = face_picture();
    for (int v : picture) {
        EXPECT_NE(v, scene_face_index_of(above));
        EXPECT_NE(v, scene_face_index_of(thin));
        EXPECT_NE(v, scene_face_index_of(eye));
        EXPECT_NE(v, scene_face_index_of(edge_on));
    }
}

// ---- see-through faces ----

TEST_F(PanoProjectionTest, SeeThroughFragmentsOnlyInFrontOfTheWallFarToNear) {
    int wall_material = material(0), glass = material(0);
    material_set_flags(glass, material_flag_seethrough);
    // Ahead along +z: the wall at 200, two panes at 100 and 150 in front of it (the nearer one
    // smaller) and one behind it at 300.
    quad(wall_material, {-300, -100, 200}, {300, -100, 200}, {300, 100, 200}, {-300, 100, 200});
    PagedRef near = quad(glass, {-20, -20, 100}, {20, -20, 100}, {20, 20, 100}, {-20, 20, 100});
    PagedRef mid = quad(glass, {-60, -60, 150}, {60, -60, 150}, {60, 60, 150}, {-60, 60, 150});
    quad(glass, {-200, -80, 300}, {200, -80, 300}, {200, 80, 300}, {-200, 80, 300});
    const int P = 97, L = 312;
    pano_view({0, 0, 0}, {0, 0, 1}, P, L);
    bucket_all();
    int ahead = L / 2, middle = P / 2;
    bool checked = false;

    for (int y = L - 1; y >= 0; --y) {
        pano_activate_line(y);
        pano_line_reset(y);
        pano_span_fill(y);
        pano_span_fill_transparent(y);
        LineSet lines = current();
        for (int x = 0; x < P; ++x) {
            int n = 0;
            double last = 1e300;
            for (Fragment *f = lines.fragments[x]; f; f = f->next, ++n) {
                EXPECT_LE(f->depth, last) << "far to near";
                last = f->depth;
                EXPECT_LT(f->depth, pano_depth_line()[x]) << "in front of the wall";
            }
            EXPECT_LE(n, 2) << "the pane behind the wall files nothing";
            if (y == ahead && x == middle) {
                ASSERT_EQ(n, 2);
                EXPECT_EQ(lines.fragments[x]->face, mid);
                EXPECT_EQ(lines.fragments[x]->next->face, near);
                checked = true;
            }
        }
        for (int x = 0; x < P; ++x) {
            for (Fragment *f = lines.fragments[x]; f;) {
                Fragment *next = f->next;
                fragment_node_free(f);
                f = next;
            }
            lines.fragments[x] = nullptr;
        }
        if (y > 0)
            pano_active_step(y);
    }
    EXPECT_TRUE(checked);
}

// ---- pools ----

TEST_F(PanoEngineTest, PicturesAfterTheFirstTakeNoNewPoolBlocks) {
    box_scene();
    int glass = material(0);
    material_set_flags(glass, material_flag_seethrough);
    quad(glass, {-100, -100, 200}, {100, -100, 200}, {100, 100, 200}, {-100, 100, 200});
    PanoPoolCounts first{};
    ItembufPoolCounts first_items{};
    for (int picture = 0; picture < 4; ++picture) {
        pano_view({20, 60, 50}, {0, 0, 1}, 48, 156);
        bucket_all();
        for (int y = 155; y >= 0; --y) {
            pano_activate_line(y);
            pano_line_reset(y);
            pano_span_fill(y);
            pano_span_fill_transparent(y);
            render_shade_line_transparent(y, 0);
            if (y > 0)
                pano_active_step(y);
        }
        pano_active_release_all();
        PanoPoolCounts now = pano_pool_counts();
        ItembufPoolCounts items = itembuf_pool_counts();
        if (picture == 0) {
            first = now, first_items = items;
            EXPECT_GT(now.active_blocks, 0);
            EXPECT_GT(now.edge_records, 0);
            EXPECT_GT(items.fragment_blocks, 0);
        } else {
            EXPECT_EQ(now.active_blocks, first.active_blocks) << picture;
            EXPECT_EQ(now.edge_records, first.edge_records) << picture;
            EXPECT_EQ(items.fragment_blocks, first_items.fragment_blocks) << picture;
        }
        pano_span_buffers_free();
        pano_angle_tables_free();
        render_buffers_free(0);
    }
}

} // namespace
