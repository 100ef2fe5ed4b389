// The background's colour modes, the sun's sky factor and the background fog.
#include "render/backdrop.h"
#include "render/camera.h"
#include "tests/render/render_fixture.h"

namespace {

// Checks the red channel that backdrop_pixel_colour returns for a ray of given height, as the
// gradient settings, a sun and the fog change. The fixture sets two reds, 200 and 20, and a
// gradient along y, so the height passed to red_at is the position on the gradient. Settings build
// up within a test, so the order of its steps matters. The last test checks the axes themselves
// and no colour.
class BackdropTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        backdrop_settings.single_colour = 0;
        backdrop_settings.colour_a[0] = 200, backdrop_settings.colour_b[0] = 20;
        backdrop_settings.gradient_axis[1] = 1;
    }
    static int red_at(double dy) {
        ShadeContext c{};
        c.direction[1] = dy;
        backdrop_pixel_colour(&c);
        EXPECT_EQ(c.background_share, 1.0f);
        return c.colour[0];
    }
};

TEST_F(BackdropTest, GradientModes) {
    EXPECT_EQ(backdrop_mode(), 1);
    const double linear[][2] = {{0.34, 200}, {1, 200}, {-0.34, 20}, {-1, 20}};
    for (auto [s, red] : linear) EXPECT_EQ(red_at(s), red) << s;
    // Each product is cut to a whole number before the sum: 9 + 99 = 108, where shifting the sum
    // would give 109.
    EXPECT_EQ(red_at(0), ((127 * 20) >> 8) + ((127 * 200) >> 8));
    backdrop_settings.exponent = 2;
    backdrop_settings.gradient_offset = 0.25;
    EXPECT_EQ(backdrop_mode(), 2);
    // The distance from the offset counts: 0 at 0.25 gives colour_b, 1 at -0.75 gives colour_a,
    // and -0.9 lies beyond 1 and stays at colour_a.
    EXPECT_EQ(red_at(0.25), 20);
    EXPECT_EQ(red_at(-0.75), 200);
    EXPECT_EQ(red_at(-0.9), 200);
    // The single colour wins although the exponent is still 2.
    backdrop_settings.single_colour = 1;
    EXPECT_EQ(backdrop_mode(), 0);
    EXPECT_EQ(red_at(-1), 200);
}

TEST_F(BackdropTest, SunFactorsAndFog) {
    backdrop_settings.single_colour = 1;
    LightRecord &sun = LightTable[light_count++];
    sun.kind = light_kind_sun;
    sun.flags = LIGHT_ON;
    const double powers[][2] = {{4, 1.0}, {2, 0.65}};
    for (auto [power, factor] : powers) {
        sun.power = power;
        sun_update_light_factors();
        EXPECT_EQ(sun_on, 1);
        EXPECT_NEAR(sun_sky_factor, factor, 1e-12);
    }
    // The loop's last power, 2, still holds, so 200 is dimmed to 130.
    EXPECT_EQ(red_at(1), (int)(200 * 0.65));
    // The record stays in the table; only its flag turns the sun off, and the factors must be
    // updated again to see it.
    sun.flags = 0;
    sun_update_light_factors();
    EXPECT_EQ(sun_on, 0);
    EXPECT_EQ(red_at(1), 200);
    FogRecord *fog = fog_params();
    fog->enabled = 1;
    fog->density_up = fog->density_level = fog->density_down = 255;
    EXPECT_EQ(red_at(0), 221);
}

TEST_F(BackdropTest, OrientationTurnsTheScreenAxisAboutTheView) {
    // The camera is global, so it is put back at the end.
    const CameraState saved = camera;
    camera.view_direction[0] = 0, camera.view_direction[1] = 0, camera.view_direction[2] = 1;
    backdrop_prepare_render();
    const double *s = backdrop_settings.screen_axis;
    EXPECT_NEAR(s[0] * s[0] + s[1] * s[1] + s[2] * s[2], 1, 1e-3);
    EXPECT_NEAR(s[2], 0, 1e-9);
    backdrop_settings.rotation_angle = 90;
    backdrop_update_orientation();
    const double *g = backdrop_settings.gradient_axis;
    // A zero dot product shows a quarter turn, whichever way it went.
    EXPECT_NEAR(g[0] * s[0] + g[1] * s[1] + g[2] * s[2], 0, 1e-3);
    camera = saved;
}

} // namespace
