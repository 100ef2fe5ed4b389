// The shading harness: primary samples through render_shade_sample against colours worked out
// by hand from the lighting, gradient and fog rules: one quad under one omni light, and one miss
// against a gradient with fog on.
#include <cmath>

#include "render/camera.h"
#include "render/render_stats.h"
#include "tests/render/render_fixture.h"

namespace {

class ShadeHarnessTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        saved_camera = camera;
        for (int &c : ambient_colour)
            c = 20;
    }
    void TearDown() override {
        camera = saved_camera;
        RenderTest::TearDown();
    }
    static void look(std::array<double, 3> eye, std::array<double, 3> target, std::array<double, 3> up) {
        camera_reset_defaults();
        for (int k = 0; k < 3; ++k)
            camera.eye[k] = eye[k], camera.target[k] = target[k], camera.up[k] = up[k];
        camera.field_of_view = 40;
        camera_set_aspect(320, 240);
        camera_view_direction_update();
        camera_setup(view_perspective);
    }
    CameraState saved_camera;
};

TEST_F(ShadeHarnessTest, AQuadUnderAnOmniLight) {
    int m = material(0, {240, 160, 80});
    PagedRef face = quad(m, 0.0);
    LightRecord &l = LightTable[light_count++];
    l.kind = light_kind_omni;
    l.position[0] = 30, l.position[1] = 80, l.position[2] = 0;
    l.red = 180, l.green = 120, l.blue = 60;
    l.flags = LIGHT_ON;
    l.power = 1;
    look({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
    ShadeContext c{};
    shade_context_line_reset(&c);
    int samples = render_stats.primary_samples;
    render_shade_sample(&c, 150, 110, face);
    EXPECT_EQ(render_stats.primary_samples, samples + 1);
    ASSERT_NEAR(c.point[1], 0, 1e-9);
    ASSERT_LT(std::fabs(c.point[0]), 1);
    ASSERT_LT(std::fabs(c.point[2]), 1);
    // By hand: the light's distance and cosine at the hit, the 100 / r fall-off, the diffuse
    // sum of the light and the ambient, times the surface's diffuse colour.
    double dx = 30 - c.point[0], dy = 80 - c.point[1], dz = -c.point[2];
    double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    int k = (int)(dy / r * 256);
    const int light[3] = {180, 120, 60}, diffuse[3] = {240, 160, 80};
    for (int j = 0; j < 3; ++j) {
        int lit = (int)(light[j] * (100 / r));
        int expected = ((((k * lit) >> 8) + 20) * diffuse[j]) >> 8;
        EXPECT_EQ(c.colour[j], expected) << j;
    }
    EXPECT_EQ(c.background_share, 0.0f);
    EXPECT_NEAR(c.distance, std::sqrt(100 + c.point[0] * c.point[0] + c.point[2] * c.point[2]), 1e-9);
}

TEST_F(ShadeHarnessTest, AMissAgainstAGradientWithFog) {
    BackdropSettings &b = backdrop_settings;
    b.single_colour = 0;
    b.exponent = 1.0;
    b.gradient_axis[0] = 0, b.gradient_axis[1] = 1, b.gradient_axis[2] = 0;
    const int a_colour[3] = {200, 100, 50}, b_colour[3] = {20, 40, 60};
    for (int k = 0; k < 3; ++k)
        b.colour_a[k] = a_colour[k], b.colour_b[k] = b_colour[k];
    FogRecord *fog = fog_params();
    fog->enabled = 1;
    fog->density_up = 200, fog->density_level = 100, fog->density_down = 50;
    fog->vertical_spread = 2.0;
    fog->colour[0] = 221, fog->colour[1] = 221, fog->colour[2] = 221;
    look({0, 0, 0}, {0, 0, 100}, {0, 1, 0});
    ShadeContext c{};
    shade_context_line_reset(&c);
    render_shade_sample(&c, 160, 150, paged_ref_none_value);
    double dy = c.direction[1];
    ASSERT_GT(dy, 0.05);
    ASSERT_LT(dy, 0.3);
    EXPECT_EQ(c.background_share, 1.0f);
    // By hand: s = 3 dy gives a = (s + 1) / 2 of colour A, then the fog of the tilt 2 dy upward.
    double a = (3 * dy + 1) / 2, bw = 1 - a;
    int ia = (int)(a * 255), ib = (int)(bw * 255);
    double e = 2 * dy, t = 100 / 255.0 * (1 - e) + e * 200 / 255.0;
    for (int k = 0; k < 3; ++k) {
        int g = ((ib * b_colour[k]) >> 8) + ((ia * a_colour[k]) >> 8);
        EXPECT_EQ(c.colour[k], (int)((1 - t) * g + t * 221)) << k;
    }
}

} // namespace
