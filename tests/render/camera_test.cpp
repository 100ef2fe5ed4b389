// The camera: the frames of the three view types with their fallback, aspect and roll, the crop
// of a render region, the mirror for bottom-up writers, primary, backdrop and parallel rays and
// origins, the panoramic sweep, the scene's far depth, degenerate cameras, and the ray cache
// against a direct computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/fastmath.h"
#include "editors/camera_table.h"
#include "preview/preview_refresh.h"
#include "render/antialias.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/shade_context.h"
#include "tests/scene/scene_fixture.h"

namespace {

class CameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rsqrt_table_init();
        trig_tables_init();
        saved_camera = camera;
        saved_preview[0] = preview_width, saved_preview[1] = preview_height;
        camera_reset_defaults();
        camera.aspect = 1.0;
    }
    void TearDown() override {
        final_render_active = 0;
        render_bottom_up_output = 0;
        preview_width = saved_preview[0], preview_height = saved_preview[1];
        camera = saved_camera;
    }

  public:
    static void look(std::array<double, 3> eye, std::array<double, 3> target, double fov, double aspect,
                     double roll = 0.0) {
        for (int k = 0; k < 3; ++k)
            camera.eye[k] = eye[k], camera.target[k] = target[k];
        camera.up[0] = 0, camera.up[1] = 1, camera.up[2] = 0;
        camera.field_of_view = fov;
        camera.aspect = aspect;
        camera.roll = roll;
    }
    static std::array<double, 3> image(std::array<double, 3> p) {
        std::array<double, 3> out;
        camera_world_to_image(out.data(), p.data());
        return out;
    }
    static bool all_finite(const double *m, int n = 12) {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(m[i]))
                return false;
        return true;
    }
    static std::array<double, 3> ray(int x, int y) {
        std::array<double, 3> d;
        camera_primary_ray(x, y, d.data());
        return d;
    }

    CameraState saved_camera;
    int saved_preview[2];
};

TEST_F(CameraTest, DefaultsOfTheReset) {
    camera.eye[0] = 5, camera.field_of_view = 10, camera.view_type = 1, camera.crop = 1, camera.roll = 2;
    camera.aspect = 3.5;
    camera_reset_defaults();
    EXPECT_EQ(camera.eye[0], 200);
    EXPECT_EQ(camera.eye[2], 200);
    EXPECT_EQ(camera.target[1], 0);
    EXPECT_EQ(camera.up[1], 1);
    EXPECT_EQ(camera.view_direction[1], 1); // a copy of up until a set-up
    EXPECT_EQ(camera.roll, 0);
    EXPECT_EQ(camera.field_of_view, 50);
    EXPECT_EQ(camera.view_type, view_perspective);
    EXPECT_EQ(camera.crop, 0);
    EXPECT_EQ(camera.aspect, 3.5); // not reset
}

// A camera looking straight along up takes the fallback axes in every view type.
TEST_F(CameraTest, LookingAlongUpUsesTheFallbackAxes) {
    look({0, 0, 0}, {0, 10, 0}, 90, 1.0);
    for (int type : {view_perspective, view_parallel, view_panoramic}) {
        camera_setup(type);
        EXPECT_TRUE(all_finite(camera.world_to_image)) << type;
        EXPECT_TRUE(all_finite(camera.image_to_world)) << type;
        if (type == view_parallel) {
            EXPECT_TRUE(all_finite(camera.backdrop_to_world));
        }
    }
    camera_setup(view_perspective);
    const double *m = camera.world_to_image;
    const double s[3] = {-1, 0, 0}, u[3] = {0, 0, -1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(m[k], s[k]) << k;     // row 0: s (aspect 1, no roll)
        EXPECT_DOUBLE_EQ(m[4 + k], u[k]) << k; // row 1: u
    }
}

struct ProjectionCase {
    const char *name;
    double aspect, roll;
    std::array<double, 3> point;
    double x_over_z, y_over_z, tolerance;
};

// eye (0, 0, 10), target 0, up +Y, fov 90 (t = tan(90 x 0.008726646), 5e-8 from 1):
// s = up x f = (-1, 0, 0).
TEST_F(CameraTest, PerspectiveProjectionFollowsAspectAndRoll) {
    const ProjectionCase cases[] = {
        {"centre", 2.0, 0.0, {0, 0, 0}, 0.0, 0.0, 1e-7},
        {"side, aspect 2", 2.0, 0.0, {10, 0, 0}, -1.0, 0.0, 1e-7},
        {"top, aspect 2: the aspect multiplies y", 2.0, 0.0, {0, 5, 0}, 0.0, 1.0, 1e-7},
        {"top, aspect 0.5: the field spans the height", 0.5, 0.0, {0, 5, 0}, 0.0, 0.5, 1e-7},
        {"side, aspect 0.5", 0.5, 0.0, {5, 0, 0}, -1.0, 0.0, 1e-7},
        {"roll pi/2 turns the side onto the vertical axis",
         1.0,
         std::numbers::pi / 2,
         {10, 0, 0},
         0.0,
         1.0,
         1e-3},
    };
    for (const ProjectionCase &c : cases) {
        look({0, 0, 10}, {0, 0, 0}, 90, c.aspect, c.roll);
        camera_setup(view_perspective);
        auto p = image(c.point);
        EXPECT_NEAR(p[0] / p[2], c.x_over_z, c.tolerance) << c.name;
        EXPECT_NEAR(p[1] / p[2], c.y_over_z, c.tolerance) << c.name;
    }
}

// The inverses are written out as transposes and reciprocal scales, not inverted.
TEST_F(CameraTest, ForwardThenInverseGivesThePointBack) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-500.0, 500.0);
    look({120, 80, -300}, {-10, 20, 40}, 60, 1.5, 0.3);
    for (int type : {view_perspective, view_parallel, view_panoramic}) {
        camera_setup(type);
        for (int i = 0; i < 50; ++i) {
            double p[3] = {coord(rng), coord(rng), coord(rng)}, v[3], back[3];
            camera_world_to_view(v, p);
            mat34_apply_point(back, camera.image_to_world, v);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(back[k], p[k], 1e-9) << type << " " << i;
        }
    }
}

TEST_F(CameraTest, ARegionOfTheFullImageCropsWithoutChangingTheRays) {
    look({30, 40, 250}, {0, 10, 0}, 70, 2.0);
    preview_width = 200, preview_height = 100;
    camera_setup(view_perspective);
    std::vector<std::array<double, 3>> full;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            full.push_back(ray(x, y));
    auto full_image = image({12, -7, 3});

    camera.region = {200, 0, 0, 100};
    camera.crop = 1;
    camera_set_crop(200, 100);
    EXPECT_EQ(camera.crop_scale_x, 1.0);
    EXPECT_EQ(camera.crop_scale_y, 1.0);
    EXPECT_EQ(camera.crop_offset_x, 0.0);
    EXPECT_EQ(camera.crop_offset_y, 0.0);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 200; x += 5)
            EXPECT_EQ(ray(x, y), full[y * 200 + x]) << x << "," << y;

    // The bottom-right quarter: 100 x 50 from column 100, 50 lines below the top.
    camera.region = {100, 100, 50, 50};
    camera_set_crop(200, 100);
    preview_width = 100, preview_height = 50;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            auto d = ray(x, y), e = full[y * 200 + x + 100];
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(d[k], e[k], 1e-12) << x << "," << y;
        }
    // A point's region coordinates are its full coordinates mapped by the crop.
    auto cropped = image({12, -7, 3});
    EXPECT_NEAR(cropped[0] / cropped[2], 2.0 * full_image[0] / full_image[2] - 1.0, 1e-12);
    EXPECT_NEAR(cropped[1] / cropped[2], 2.0 * full_image[1] / full_image[2] + 1.0, 1e-12);
}

TEST_F(CameraTest, ParallelRaysShareTheViewDirectionAndStepTheOrigin) {
    look({0, 0, 10}, {0, 0, 0}, 90, 2.0); // span 2 x 10 x 1 = 20 across the width
    preview_width = 200, preview_height = 100;
    camera_setup(view_parallel);
    const double expected[3] = {0, 0, -1};
    ShadeContext a{}, b{};
    for (int y = 0; y < 100; y += 11)
        for (int x = 0; x < 199; x += 13) {
            auto d = ray(x, y);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(d[k], expected[k], 1e-8);
            ASSERT_EQ(d[0], camera.view_direction[0]);
            a.pixel_x = x, a.pixel_y = y, b.pixel_x = x + 1, b.pixel_y = y;
            camera_pixel_origin(&a, 200, 100);
            camera_pixel_origin(&b, 200, 100);
            EXPECT_NEAR(std::fabs(b.origin[0] - a.origin[0]), 20.0 / 200, 1e-7);
            EXPECT_NEAR(b.origin[1], a.origin[1], 1e-12);
            EXPECT_NEAR(a.origin[2], 10.0, 1e-7); // on the plane through the eye
        }
    // Outside the parallel view every origin is the eye.
    camera_setup(view_perspective);
    camera_pixel_origin(&a, 200, 100);
    EXPECT_EQ(a.origin[0], 0.0);
    EXPECT_EQ(a.origin[2], 10.0);
}

TEST_F(CameraTest, BottomUpOutputMirrorsTheVerticalAxisDuringARender) {
    look({0, 0, 10}, {0, 0, 0}, 90, 1.0);
    camera_setup(view_parallel);
    auto upright = image({0, 5, 0});
    double backdrop[12];
    std::memcpy(backdrop, camera.backdrop_to_world, sizeof backdrop);

    render_bottom_up_output = 1; // alone it changes nothing
    camera_setup(view_parallel);
    EXPECT_EQ(image({0, 5, 0})[1], upright[1]);

    final_render_active = 1;
    camera_setup(view_parallel);
    auto mirrored = image({0, 5, 0});
    EXPECT_GT(upright[1], 0.0);
    EXPECT_EQ(mirrored[1], -upright[1]);
    EXPECT_EQ(mirrored[0], upright[0]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            double expected = c == 1 ? -backdrop[4 * r + c] : backdrop[4 * r + c];
            EXPECT_EQ(camera.backdrop_to_world[4 * r + c], expected) << r << "," << c;
        }
    // The perspective view mirrors the same way.
    camera_setup(view_perspective);
    auto p = image({0, 5, 0});
    final_render_active = 0;
    camera_setup(view_perspective);
    EXPECT_EQ(p[1], -image({0, 5, 0})[1]);
}

// Image rows sweep a full turn about the camera's up axis: the first and the last line look
// the same way (behind the camera), the middle line looks ahead.
TEST_F(CameraTest, PanoramicRowsSweepAFullTurnAboutUp) {
    look({0, 0, 0}, {0, 0, -10}, 90, 1.0);
    preview_width = 3, preview_height = 100001;
    camera_setup(view_panoramic);
    auto first = ray(1, 0), last = ray(1, 100000), middle = ray(1, 50000), quarter = ray(1, 75000);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(first[k], last[k], 1e-3) << k;
    EXPECT_NEAR(first[2], 1.0, 1e-6); // behind: +z
    EXPECT_NEAR(middle[2], -1.0, 1e-6);
    EXPECT_NEAR(std::fabs(quarter[0]), 1.0, 1e-3); // a quarter turn looks sideways
    for (auto d : {first, last, middle, quarter})
        EXPECT_NEAR(d[1], 0.0, 1e-9); // perpendicular to up
}

TEST_F(CameraTest, DegenerateCamerasGiveFiniteMatricesAndKeepTheirFields) {
    struct Case {
        const char *name;
        std::array<double, 3> eye, target;
        double fov;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"eye on the target", {5, 5, 5}, {5, 5, 5}, 50},
        {"field of view 0", {0, 0, 10}, {0, 0, 0}, 0},
        {"field of view 180", {0, 0, 10}, {0, 0, 0}, 180},
        {"field of view NaN", {0, 0, 10}, {0, 0, 0}, nan},
        {"target at infinity", {0, 0, 10}, {0, 0, std::numeric_limits<double>::infinity()}, 50},
    };
    for (const Case &c : cases)
        for (int type : {view_perspective, view_parallel, view_panoramic}) {
            look(c.eye, c.target, c.fov, 1.5);
            CameraState before = camera;
            camera_setup(type);
            EXPECT_TRUE(all_finite(camera.world_to_image)) << c.name << " " << type;
            EXPECT_TRUE(all_finite(camera.image_to_world)) << c.name << " " << type;
            if (type == view_parallel) {
                EXPECT_TRUE(all_finite(camera.backdrop_to_world)) << c.name;
            }
            EXPECT_EQ(std::memcmp(camera.eye, before.eye, sizeof camera.eye), 0) << c.name;
            EXPECT_EQ(std::memcmp(camera.target, before.target, sizeof camera.target), 0) << c.name;
            EXPECT_EQ(std::memcmp(&camera.field_of_view, &before.field_of_view, sizeof(double)), 0) << c.name;
        }
}

TEST_F(CameraTest, KeepRestoresTheWholeState) {
    look({1, 2, 3}, {4, 5, 6}, 33, 1.25, 0.5);
    camera_setup(view_parallel);
    CameraState before = camera;
    camera_state_keep(1);
    look({9, 9, 9}, {0, 0, 0}, 80, 2.0);
    camera_setup(view_perspective);
    camera_state_keep(0);
    EXPECT_EQ(std::memcmp(&camera, &before, sizeof camera), 0);
}

// The current camera record belongs to the kept state: a render that applies another record
// gives the view back with the record it came from.
TEST_F(CameraTest, KeepRestoresTheCurrentCameraRecord) {
    CameraRecord records[2] = {};
    CameraRecord *kept = current_camera;
    current_camera = &records[0];
    camera_state_keep(1);
    current_camera = &records[1];
    camera_state_keep(0);
    EXPECT_EQ(current_camera, &records[0]);
    current_camera = nullptr;
    camera_state_keep(1);
    current_camera = &records[1];
    camera_state_keep(0);
    EXPECT_EQ(current_camera, nullptr);
    current_camera = kept;
}

TEST_F(CameraTest, VectorOperations) {
    const double m[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1};
    double p[3] = {1, -1, 2}, out[3];
    mat34_apply_point(out, m, p);
    EXPECT_EQ(out[0], 1 - 2 + 6 + 4);
    EXPECT_EQ(out[2], 9 - 10 + 22 + 12);
    mat3_apply_vector(p, m, p); // in place
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[1], 5 - 6 + 14);
    double v[3] = {3, 4, 5}, n[3] = {0, 1, 0};
    vec3_remove_component(v, n);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 5);
}

TEST_F(CameraTest, AspectAndCropHold) {
    preview_width = 300, preview_height = 200;
    camera.region = {100, 50, 20, 100};
    camera.crop = 1;
    camera.crop_hold = 1;
    camera.crop_scale_x = 7;
    camera_update_aspect();
    EXPECT_DOUBLE_EQ(camera.aspect, 1.5);
    EXPECT_EQ(camera.crop_scale_x, 7); // held
    camera.crop_hold = 0;
    camera_update_aspect();
    EXPECT_DOUBLE_EQ(camera.crop_scale_x, 3.0);
    EXPECT_DOUBLE_EQ(camera.crop_scale_y, 2.0);
    camera_set_aspect(640, 480);
    EXPECT_DOUBLE_EQ(camera.aspect, 640.0 / 480.0);
}

using CameraSceneTest = SceneTest;

TEST_F(CameraSceneTest, FarDepthOfTheSceneBox) {
    rsqrt_table_init();
    CameraState saved = camera;
    camera_reset_defaults();
    camera.eye[0] = 0, camera.eye[1] = 0, camera.eye[2] = 10;
    camera.target[0] = camera.target[1] = camera.target[2] = 0;
    camera.field_of_view = 90, camera.aspect = 1;
    camera_setup(view_perspective);
    EXPECT_EQ(camera_scene_far_depth(), -1000000.0);
    materials_add(1);
    PagedRef refs[3] = {vertex(-1, -1, -5), vertex(1, -1, 0), vertex(0, 1, 0)};
    scene_face_register(scene_face_create(refs, 0, false));
    scene_bounds_update();
    // The farthest corners lie at z = -5, 15 cm ahead; t is 1 within 5e-8.
    EXPECT_NEAR(camera_scene_far_depth(), 15.0 * 1.01, 1e-6);
    camera = saved;
}

// The direct computation of the ray of (x, y) on a W x H image, uncropped.
std::array<double, 3> direct_ray(const double *inv, bool panoramic, int x, int y, int w, int h) {
    double xn = (2.0 * x + 1.0) / w - 1.0, yn = (2.0 * y + 1.0) / h - 1.0;
    double a = yn, b = 1.0;
    if (panoramic)
        fast_sincos(yn * std::numbers::pi, &a, &b);
    double d[3];
    for (int r = 0; r < 3; ++r)
        d[r] = inv[4 * r] * xn + (inv[4 * r + 1] * a + inv[4 * r + 2] * b);
    double n = fast_rsqrt((float)(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    return {d[0] * n, d[1] * n, d[2] * n};
}

// Every pixel of a 97 x 61 grid, asked in line order and shuffled, across a new set-up and a
// new image size, equals the direct computation bit for bit.
TEST_F(CameraTest, CachedRaysEqualTheDirectComputation) {
    std::vector<std::pair<int, int>> order;
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            order.emplace_back(x, y);
    std::vector<std::pair<int, int>> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    struct Phase {
        int type, width, height;
        double eye_x;
        bool backdrop;
    };
    const Phase phases[] = {
        {view_perspective, 97, 61, 100, false}, {view_perspective, 97, 61, 130, false},
        {view_perspective, 61, 97, 130, false}, {view_panoramic, 97, 61, 130, false},
        {view_parallel, 97, 61, 130, true},     {view_parallel, 97, 61, 170, true},
    };
    // Each phase first asks the pixel after, and the pixel of, the last one asked before it, so
    // that a cache keyed on too little would answer from the previous set-up or size.
    auto [last_x, last_y] = shuffled.back();
    std::vector<std::pair<int, int>> carry = {{last_x + 1, last_y}, {last_x, last_y}};
    for (const Phase &phase : phases) {
        look({phase.eye_x, 50, 300}, {0, 0, 0}, 55, 1.3, 0.2);
        preview_width = phase.width, preview_height = phase.height;
        camera_setup(phase.type);
        const double *inv = phase.backdrop ? camera.backdrop_to_world : camera.image_to_world;
        for (const auto *walk : {&carry, &order, &shuffled})
            for (auto [x, y] : *walk) {
                if (x >= phase.width || y >= phase.height)
                    continue;
                std::array<double, 3> got;
                if (phase.backdrop)
                    camera_backdrop_ray(x, y, got.data());
                else
                    camera_primary_ray(x, y, got.data());
                auto want = direct_ray(inv, phase.type == view_panoramic, x, y, phase.width, phase.height);
                ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof got), 0)
                    << "type " << phase.type << " pixel " << x << "," << y;
            }
    }
}

} // namespace
