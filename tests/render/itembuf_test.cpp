// The item buffer: its face picture against the ray engine's first hits on a closed box with
// random triangles and a floor reaching behind the camera, then a table of filing, activation,
// depth-test and fragment cases, faces touching the eye, the antialiasing state, and the pools
// over many frames.
#include "itembuf_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "platform/qulb/qulb.h"

namespace {

// ---- the item buffer against the ray engine ----

class ItembufEngineTest : public ItembufTest {
  public:
    // Builds a cube from -500 to 500 of 12 triangles, a two-triangle floor at y = -150, and up to
    // 300 random triangles. The random vertices stay within 390 of the origin on each axis (300 +
    // 90), so they lie inside the walls but may cross the floor, each other and the space around
    // the camera.
    static void box_scene() {
        int wall = material(0), floor_material = material(0);
        double r = 500;
        PagedRef v[8];
        // The bits of i choose the signs of x, y and z: i = 5 (binary 101) gives (r, -r, r).
        for (int i = 0; i < 8; ++i)
            v[i] = vertex(i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? r : -r);
        // Each row walks round one side of the cube, so neighbouring corners differ in one bit.
        // That order lets the loop below split the quad along the diagonal q[0]-q[2] without a gap
        // or an overlap.
        const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                 {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto &q : quads) {
            face(wall, v[q[0]], v[q[1]], v[q[2]]);
            face(wall, v[q[0]], v[q[2]], v[q[3]]);
        }
        PagedRef a = vertex(-450, -150, -450), b = vertex(450, -150, -450), c = vertex(450, -150, 450),
                 d = vertex(-450, -150, 450);
        face(floor_material, a, b, c);
        face(floor_material, a, c, d);
        int materials[5];
        for (int &m : materials)
            m = material(0);
        // The fixed seed repeats the same triangles on every run with the same standard library,
        // so a reported pixel can be looked up again.
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> centre(-300, 300), offset(-90, 90);
        for (int i = 0; i < 300; ++i) {
            double cx = centre(rng), cy = centre(rng), cz = centre(rng);
            PagedRef p[3];
            for (PagedRef &q : p)
                q = vertex(cx + offset(rng), cy + offset(rng), cz + offset(rng));
            PagedRef refs[3] = {p[0], p[1], p[2]};
            // Creation can refuse a triangle; it is then simply left out. Both pictures are made
            // from the same registered faces, so their numbers still agree.
            PagedRef f = scene_face_create(refs, (std::uint16_t)materials[i % 5], false);
            if (f != paged_ref_none_value)
                scene_face_register(f);
        }
    }
    // The face number of the first hit of every pixel-centre camera ray.
    static std::vector<int> engine_picture(int w, int h) {
        // Same layout as face_picture: row y starts at y * w, and -1 stands for no face, so the
        // two vectors can be compared index by index.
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
                // The query reads the octree, so rayscene_octree_build must have run after the
                // last face was added.
                q.tmin = 1e-10, q.tmax = 1e20, q.skip_face = -1, q.octree = rayscene_octree();
                RayHit hit{};
                // Face numbers start at 0, so a zeroed hit would read as the first face; -1 marks
                // a pixel without a hit.
                hit.face = -1;
                Qulb_ray_trace(&q, &hit);
                picture[(std::size_t)y * w + x] = hit.face;
            }
        return picture;
    }
    // Tells whether the pixel and its neighbours in the 3 x 3 block all show one face. Neighbours
    // outside the image are skipped, so a corner pixel is compared with three others instead of
    // eight.
    static bool uniform_around(const std::vector<int> &p, int w, int h, int x, int y) {
        int id = p[(std::size_t)y * w + x];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int xx = x + dx, yy = y + dy;
                if (xx < 0 || yy < 0 || xx >= w || yy >= h)
                    continue;
                if (p[(std::size_t)yy * w + xx] != id)
                    return false;
            }
        return true;
    }
};

// The two methods may choose differently where a sample lies almost on an edge. A difference is
// therefore accepted only where the engine's own picture changes face within one pixel, and only
// for fewer than a twentieth of the pixels: 960 of 160 x 120. Inside a uniform area any difference
// fails.
TEST_F(ItembufEngineTest, FacePictureAgreesWithTheFirstHits) {
    box_scene();
    scene_bounds_update();
    rayscene_octree_build();
    struct Case {
        int type, width, height;
    };
    // The odd sizes put a pixel centre exactly on the view axis, at pixel (48, 30) of 97 x 61;
    // with the even sizes the axis passes between pixels.
    const Case cases[] = {{view_perspective, 160, 120},
                          {view_perspective, 97, 61},
                          {view_parallel, 160, 120},
                          {view_parallel, 97, 61}};
    for (const Case &c : cases) {
        // This sets the camera that both pictures use and allocates the buffers, so it comes
        // before project_all and engine_picture. The buffers are released at the end of each pass
        // because the next size needs its own.
        view(c.type, {20, 60, 350}, {0, 0, 0}, 60, c.width, c.height);
        project_all();
        std::vector<int> items = face_picture(), engine = engine_picture(c.width, c.height);
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                std::size_t i = (std::size_t)y * c.width + x;
                EXPECT_NE(engine[i], -1) << "the box is closed";
                if (items[i] == engine[i])
                    continue;
                ++differing;
                EXPECT_FALSE(uniform_around(engine, c.width, c.height, x, y))
                    << "type " << c.type << " size " << c.width << " pixel " << x << "," << y << ": item "
                    << items[i] << " engine " << engine[i];
            }
        EXPECT_LT(differing, c.width * c.height / 20) << "type " << c.type << " size " << c.width;
        render_buffers_free(0);
    }
}

// ---- cases ----

// A parallel view in which pixel (px, py) of a 100 x 100 image has its centre at world
// (px - 49.5, py - 49.5), looking along +z from z = -100: image depth = world z + 100.
class ItembufCaseTest : public ItembufTest {
  public:
    // The image is 100 units wide around 0, so its left border is at -50 and the centre of pixel 0
    // half a unit further in, at -49.5.
    static double world(double pixel) { return pixel - 49.5; }
    // The eye is 100 from the plane z = 0, where the half span is 100 * 1/2 = 50. In perspective
    // the pixel mapping holds only on that plane: at z = 50 everything shrinks towards the image
    // centre by 100/150, so pixel coordinate 10 moves to about 23.2.
    static void pixel_view(int type = view_parallel, int width = 100, int height = 100) {
        double fov = std::atan(0.5) / camera_half_angle_of_degree; // t = 1/2: a span of 100
        view(type, {0, 0, -100}, {0, 0, 0}, fov, width, height);
    }
    // A triangle in pixel coordinates at world depth z.
    static PagedRef pixel_triangle(int m, std::array<double, 2> a, std::array<double, 2> b,
                                   std::array<double, 2> c, double z = 0) {
        return face(m, vertex(world(a[0]), world(a[1]), z), vertex(world(b[0]), world(b[1]), z),
                    vertex(world(c[0]), world(c[1]), z));
    }
    // Counts lines that have at least one face filed, not the faces: twenty faces under one line
    // count as 1.
    static int filed_lines() {
        int n = 0;
        for (int y = 0; y < aa_state.internal_height; ++y)
            if (render_line_start(y) != paged_ref_none_value)
                ++n;
        return n;
    }
};

// Pixel centres lie at whole coordinates. The first triangle spans y 20.2 to 20.8 and the second x
// 40.1 to 40.9, so neither contains a centre line and neither is filed. The third reaches from
// 60.2 to 61.2 and is filed under 61, the highest line it meets.
TEST_F(ItembufCaseTest, FacesBetweenTwoCentresAreNotDrawn) {
    int m = material(0);
    pixel_triangle(m, {10, 20.2}, {30, 20.3}, {20, 20.8}); // between lines 20 and 21
    pixel_triangle(m, {40.1, 10}, {40.9, 10}, {40.5, 30}); // between columns 40 and 41
    pixel_triangle(m, {60, 60.2}, {70, 60.3}, {65, 61.2}); // reaches the centre of line 61
    pixel_view();
    project_all();
    EXPECT_EQ(filed_lines(), 1);
    EXPECT_NE(render_line_start(61), paged_ref_none_value);
}

TEST_F(ItembufCaseTest, TwentyFacesOnOneLineChainAndAllActivate) {
    int m = material(0);
    for (int i = 0; i < 20; ++i)
        pixel_triangle(m, {2.0 + 4 * i, 10}, {4.0 + 4 * i, 10}, {3.0 + 4 * i, 50.4});
    pixel_view();
    project_all();
    ASSERT_NE(render_line_start(50), paged_ref_none_value);
    EXPECT_EQ(filed_lines(), 1);
    int records = 0;
    // With a null array and room for 0 faces the call still returns the full count, so it serves
    // here as a plain counter.
    EXPECT_EQ(render_line_chain(50, nullptr, 0, &records), 20);
    EXPECT_EQ(records, 3); // 8 + 8 + 4
    render_activate_line(50);
    EXPECT_EQ(render_active_count(0), 20);
    render_line_reset(50);
    render_fill_opaque(50);
    LineSet lines = render_plain_set(50);
    int covered = 0;
    for (int x = 0; x < 100; ++x)
        covered += lines.faces[x] != paged_ref_none_value;
    EXPECT_GE(covered, 20);
}

TEST_F(ItembufCaseTest, EqualDepthsKeepTheFirstFaceDrawn) {
    // scene_recreate at the end of each pass empties the scene, so the material and faces are made
    // anew and the first triangle gets number 0 again.
    for (int type : {view_parallel, view_perspective}) {
        int m = material(0);
        PagedRef first = pixel_triangle(m, {10, 10}, {80, 10}, {10, 80}, 50);
        ASSERT_EQ(scene_face_index_of(first), 0);
        PagedRef second = pixel_triangle(m, {20, 20}, {90, 20}, {20, 90}, 50);
        pixel_view(type);
        project_all();
        auto picture = face_picture();
        // The second is filed under line 90 and activated first; the first, activated on line
        // 80, goes in front of it on the active list and is drawn first on the lines they
        // share: with a strict depth test it keeps those pixels.
        (void)second;
        // The area is chosen to lie inside the first triangle in both views. In parallel its
        // sloping side is x + y = 90 and its left side x = 10; in perspective, at z = 50, they
        // move to about 93 and 23.2. Starting at 25 and stopping below 88 stays clear of both.
        int shared = 0;
        for (int y = 25; y < 60; ++y)
            for (int x = 25; x + y < 88; ++x) {
                ++shared;
                EXPECT_EQ(picture[(std::size_t)y * 100 + x], scene_face_index_of(first))
                    << type << " " << x << "," << y;
            }
        EXPECT_GT(shared, 0);
        render_buffers_free(0);
        scene_recreate();
    }
}

// A vertex exactly on a line centre (world y = eye y on an odd number of lines: line 50 of
// 101): the edge that follows it starts on that same line, and must be brought down a line
// before it is drawn on the next one.
TEST_F(ItembufCaseTest, AnEdgeAfterAVertexOnALineCentreStartsInItsPlace) {
    // The drawn picture is compared with an independent inside test: the vertices are projected
    // with camera_world_to_image and each pixel centre is checked against the three sides.
    for (int type : {view_parallel, view_perspective}) {
        int m = material(0);
        const double world[3][3] = {{25, 30, 0}, {-37.5, 0, 0}, {37.5, -25, 0}};
        PagedRef f = face(m, vertex(world[0][0], world[0][1], world[0][2]),
                          vertex(world[1][0], world[1][1], world[1][2]),
                          vertex(world[2][0], world[2][1], world[2][2]));
        pixel_view(type, 100, 101);
        project_all();
        auto picture = face_picture();
        double p[3][2];
        for (int i = 0; i < 3; ++i) {
            double v[3];
            camera_world_to_image(v, world[i]);
            // In perspective the image coordinates still have to be divided by the third
            // component; in the parallel view they are used as they come.
            double x = type == view_parallel ? v[0] : v[0] / v[2],
                   y = type == view_parallel ? v[1] : v[1] / v[2];
            // Maps -1..1 to pixel coordinates with whole numbers at the centres. For world y = 0
            // this gives (0 + 1) * 101 / 2 - 0.5 = 50, which the assertion below requires exactly,
            // since a vertex slightly off the line would not exercise the case.
            p[i][0] = (x + 1) * 100 / 2 - 0.5, p[i][1] = (y + 1) * 101 / 2 - 0.5;
        }
        ASSERT_EQ(p[1][1], 50.0);
        // Signed distance in pixels of (x, y) from the line through vertices i and i + 1; the sign
        // tells the side. Dividing by the length makes the 0.01 limit below mean the same for
        // every edge.
        auto side = [&](int i, double x, double y) {
            const double *a = p[i], *b = p[(i + 1) % 3];
            double len = std::hypot(b[0] - a[0], b[1] - a[1]);
            return ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])) / len;
        };
        int checked = 0;
        for (int y = 0; y < 101; ++y)
            for (int x = 0; x < 100; ++x) {
                double s0 = side(0, x, y), s1 = side(1, x, y), s2 = side(2, x, y);
                // Rounding may decide either way this close to a line. The distance is to the
                // endless line, so some pixels beyond the ends of an edge are left out too.
                if (std::min({std::fabs(s0), std::fabs(s1), std::fabs(s2)}) < 0.01)
                    continue; // on an edge
                // Either sign is accepted as long as all three agree, so the result does not
                // depend on the direction in which the vertices run.
                bool inside = (s0 < 0 && s1 < 0 && s2 < 0) || (s0 > 0 && s1 > 0 && s2 > 0);
                ++checked;
                EXPECT_EQ(picture[(std::size_t)y * 100 + x] == scene_face_index_of(f), inside)
                    << type << " " << x << "," << y;
            }
        // Of 10100 pixels more than 9000 must have been compared, so the skipping above cannot
        // empty the test.
        EXPECT_GT(checked, 9000);
        render_buffers_free(0);
        scene_recreate();
    }
}

TEST_F(ItembufCaseTest, ALineWithoutFacesIsBackground) {
    int m = material(0);
    pixel_triangle(m, {10, 10}, {80, 10}, {10, 40});
    pixel_view();
    project_all();
    auto picture = face_picture();
    for (int x = 0; x < 100; ++x)
        EXPECT_EQ(picture[70 * 100 + x], -1);
    EXPECT_NE(picture[20 * 100 + 20], -1);
}

TEST_F(ItembufCaseTest, HiddenMaterialsAreNeverActivated) {
    int hidden = material(material_flag_hidden);
    pixel_triangle(hidden, {10, 10}, {80, 10}, {10, 80});
    pixel_view();
    project_all();
    // Every line is visited, so the face is met wherever it was filed. Both active lists are
    // counted, 0 for opaque and 1 for see-through faces, and no step is made since nothing should
    // be active.
    for (int y = 99; y >= 0; --y) {
        render_activate_line(y);
        EXPECT_EQ(render_active_count(0) + render_active_count(1), 0);
    }
}

TEST_F(ItembufCaseTest, SeeThroughPanesFileFragmentsFarToNear) {
    for (int type : {view_parallel, view_perspective}) {
        int glass = material(0), wall = material(0);
        material_set_flags(glass, material_flag_seethrough);
        PagedRef panes[4];
        // The panes are made out of depth order, so the expected sequence 30, 20, 10 can come only
        // from sorting and not from the order of creation.
        const double depths[4] = {10, 30, 20, 80}; // the last lies behind the wall
        for (int i = 0; i < 4; ++i)
            panes[i] = pixel_triangle(glass, {0, 0}, {99, 0}, {0, 99}, depths[i]);
        pixel_triangle(wall, {0, 0}, {99, 0}, {0, 99}, 50);
        pixel_view(type);
        project_all();
        const int y = 30;
        // Activation happens on the line a face is filed under, and in perspective that differs
        // with the pane's depth, so all lines from the top are walked. The loop leaves before the
        // step on line y, which keeps the active edges on that line for the fills below.
        for (int line = 99; line >= y; --line) {
            render_activate_line(line);
            if (line == y)
                break;
            render_active_step(line);
        }
        EXPECT_EQ(render_active_count(1), 4) << type;
        render_line_reset(y);
        // The opaque faces go first: the fragments are tested against the depth they leave, which
        // is how the pane at 80 is dropped behind the wall at 50.
        render_fill_opaque(y);
        render_file_fragments(y);
        LineSet lines = render_plain_set(y);
        for (int x = 25; x < 60; ++x) { // covered by every pane and the wall in both views
            std::vector<PagedRef> faces;
            std::vector<double> fragment_depths;
            for (Fragment *f = lines.fragments[x]; f; f = f->next)
                faces.push_back(f->face), fragment_depths.push_back(f->depth);
            ASSERT_EQ(faces.size(), 3u) << type << " column " << x;
            EXPECT_EQ(faces[0], panes[1]) << "farthest first";
            EXPECT_EQ(faces[1], panes[2]);
            EXPECT_EQ(faces[2], panes[0]);
            // Stored depth grows with distance in the parallel view but falls with it in
            // perspective, so the comparison of the farthest with the nearest fragment is turned
            // round.
            if (type == view_parallel)
                EXPECT_GT(fragment_depths[0], fragment_depths[2]);
            else
                EXPECT_LT(fragment_depths[0], fragment_depths[2]);
        }
        render_shade_line_transparent(y, 0); // gives the fragments back
        render_active_release_all();
        render_buffers_free(0);
        scene_recreate();
    }
}

// A face touching the eye gives 0/0 when projected; one with a vertex 1e-300 cm from it gives
// values far beyond int. Neither may write outside the lines (ASan watches).
TEST_F(ItembufCaseTest, FacesAtTheEyeAreDroppedOrDrawnInsideTheLines) {
    int m = material(0);
    const double tiny = 1e-300;
    // The first vertex is exactly the eye position set below. The other three faces have a vertex
    // a tiny step away from it, in different directions and, for one, with a still smaller depth.
    PagedRef at_eye = face(m, vertex(0, 0, 0), vertex(50, -20, 100), vertex(-50, -20, 100));
    face(m, vertex(tiny, tiny, tiny), vertex(60, 30, 100), vertex(-60, 30, 100));
    face(m, vertex(tiny, 0, 1e-310), vertex(40, 0, 100), vertex(0, 40, 100));
    face(m, vertex(0, -tiny, tiny), vertex(30, 50, 100), vertex(-30, 50, 100));
    // The same faces serve both views. Only in perspective must the first face vanish, because
    // there its vertex is divided by a depth of 0; the parallel view has no such condition.
    for (int type : {view_perspective, view_parallel}) {
        view(type, {0, 0, 0}, {0, 0, 100}, 60, 64, 48);
        render_line_lists_alloc();
        for (int i = 0; i < scene_root->faces.count; ++i) {
            PagedRef ref = face_ref_from_index(i);
            render_project_polygon(face_record(ref), ref);
        }
        render_line_lists_finish();
        if (type == view_perspective) {
            for (int y = 0; y < 48; ++y) {
                PagedRef faces[8];
                int n = render_line_chain(y, faces, 8, nullptr);
                // The returned count may exceed the room given, so the loop is bounded by both n
                // and the 8 entries of the array.
                for (int k = 0; k < n && k < 8; ++k)
                    EXPECT_NE(faces[k], at_eye) << "filed under line " << y;
            }
        }
        auto picture = face_picture();
        if (type == view_perspective) {
            for (int id : picture)
                EXPECT_NE(id, scene_face_index_of(at_eye));
        }
        // Every activation path again, directly.
        for (int i = 0; i < scene_root->faces.count; ++i)
            render_activate_face(face_ref_from_index(i));
        for (int y = 47; y >= 0; --y) {
            render_line_reset(y);
            render_fill_opaque(y);
            if (y > 0)
                render_active_step(y);
        }
        render_active_release_all();
        render_buffers_free(0);
    }
}

// ---- the antialiasing state ----

TEST(AntialiasSetup, SizesSetsAndKernels) {
    // This is a plain TEST without the fixture, so it saves the camera and restores it itself.
    CameraState saved = camera;
    camera.crop = 0;
    struct Case {
        int level, width, height;
        int step, internal_width, internal_height, sets, current, kernel_sum;
    };
    // The step is level + 1 with the level held to 0..3, so 7 acts as 3 and -2 as 0. A size n
    // becomes (n - 1) * step + 1: 100 at step 3 gives 99 * 3 + 1 = 298. From step 2 on there are 2
    // * step + 1 line sets, the last one current, and the kernel sums to step to the fourth power.
    const Case cases[] = {
        {0, 100, 80, 1, 100, 80, 0, 0, 0},   {1, 100, 80, 2, 199, 159, 5, 4, 16},
        {2, 100, 80, 3, 298, 238, 7, 6, 81}, {3, 100, 80, 4, 397, 317, 9, 8, 256},
        {7, 10, 10, 4, 37, 37, 9, 8, 256},   {-2, 10, 10, 1, 10, 10, 0, 0, 0},
    };
    for (const Case &c : cases) {
        render_aa_setup(c.level, c.width, c.height);
        EXPECT_EQ(aa_state.step, c.step) << c.level;
        EXPECT_EQ(aa_state.internal_width, c.internal_width) << c.level;
        EXPECT_EQ(aa_state.internal_height, c.internal_height) << c.level;
        EXPECT_EQ(aa_state.line_set_count, c.sets) << c.level;
        EXPECT_EQ(aa_state.current_set, c.current) << c.level;
        int sum = 0;
        // The whole kernel array is added up, so weights left over from a larger level would show.
        // The last case follows one with sum 256 and must come back to 0.
        for (const auto &row : aa_state.kernel)
            for (int w : row)
                sum += w;
        EXPECT_EQ(sum, c.kernel_sum) << c.level;
        if (c.step > 1) {
            ASSERT_NE(aa_state.grid_marks, nullptr);
            // Marks stand on the columns that are multiples of the step; at step 3 these are 0, 3,
            // 6 and so on.
            for (int x = 0; x < aa_state.internal_width; ++x)
                ASSERT_EQ(aa_state.grid_marks[x], x % c.step == 0);
            EXPECT_EQ(aa_state.kernel[c.step - 1][c.step - 1], c.step * c.step); // the centre weight
        }
    }
    // With a crop the region is scaled, the full image alongside.
    camera.crop = 1;
    // By the results below, 40 and 20 are the sizes and 10 and 6 the offsets. At step 3 the sizes
    // give 39 * 3 + 1 = 118 and 19 * 3 + 1 = 58, the offsets 30 and 18, while the full width stays
    // 298.
    camera.region = {40, 10, 6, 20};
    render_aa_setup(2, 100, 80);
    EXPECT_EQ(aa_state.internal_width, 118);
    EXPECT_EQ(aa_state.internal_height, 58);
    EXPECT_EQ(aa_state.full_width, 298);
    EXPECT_EQ(aa_state.region_x, 30);
    EXPECT_EQ(aa_state.region_y, 18);
    render_aa_free();
    camera = saved;
}

// ---- the pools ----

TEST_F(ItembufEngineTest, FramesAfterTheFirstTakeNoNewPoolBlocks) {
    // Draws the same scene and view 100 times. Since each frame asks for the same number of
    // records, the pools may grow in the first frame only; a later increase means that some
    // records were not given back.
    int opaque = material(0), glass = material(0);
    material_set_flags(glass, material_flag_seethrough);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> centre(-200, 200), offset(-40, 40);
    for (int i = 0; i < 5000; ++i) {
        double cx = centre(rng), cy = centre(rng), cz = centre(rng);
        PagedRef refs[3];
        for (PagedRef &q : refs)
            q = vertex(cx + offset(rng), cy + offset(rng), cz + offset(rng));
        // Every seventh triangle is see-through, so that both active lists and the fragment pool
        // are used.
        PagedRef f = scene_face_create(refs, (std::uint16_t)(i % 7 ? opaque : glass), false);
        if (f != paged_ref_none_value)
            scene_face_register(f);
    }
    view(view_perspective, {0, 0, 600}, {0, 0, 0}, 60, 64, 48);
    ItembufPoolCounts after_first{};
    for (int frame = 0; frame < 100; ++frame) {
        project_all();
        for (int y = 47; y >= 0; --y) {
            render_activate_line(y);
            render_line_reset(y);
            render_fill_opaque(y);
            render_file_fragments(y);
            render_shade_line_transparent(y, 0);
            if (y > 0)
                render_active_step(y);
        }
        render_active_release_all();
        ItembufPoolCounts now = itembuf_pool_counts();
        // The first frame sets the reference. Its counts must be above zero, or the equality
        // checks of the later frames would hold without any pool being used.
        if (frame == 0) {
            after_first = now;
            EXPECT_GT(now.active_blocks, 0);
            EXPECT_GT(now.fragment_blocks, 0);
            EXPECT_GT(now.edge_records, 0);
            continue;
        }
        ASSERT_EQ(now.active_blocks, after_first.active_blocks) << frame;
        ASSERT_EQ(now.fragment_blocks, after_first.fragment_blocks) << frame;
        ASSERT_EQ(now.edge_records, after_first.edge_records) << frame;
    }
}

} // namespace
