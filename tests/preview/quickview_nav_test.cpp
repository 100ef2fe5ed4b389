// Tests of the quick view's camera navigation: pointer drags through the preview's pixel control
// turn, orbit, walk and pan the current camera, Shift-click picks the focus point, the editors of
// the tool groups hear of the moves, the zoom step and the pick ray.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <random>

#include "app/event_turn.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "render/camera.h"
#include "animation/panorama.h"
#include "editors/camera_table.h"
#include "jobs/parallel_view.h"
#include "jobs/ui_view_object.h"
#include "platform/display.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_nav.h"
#include "preview/quickview_redraw.h"
#include "render/raycast.h"
#include "render/shade_context.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};
Vec vec(const double *v) { return {v[0], v[1], v[2]}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec scaled(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec sum(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec diff(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double length(Vec a) { return std::sqrt(dot(a, a)); }
// Needs a vector of non-zero length: for (0, 0, 0) the division leaves non-finite components,
// which fail every comparison made with them.
Vec unit(Vec a) { return scaled(a, 1 / length(a)); }
// The turn of v about unit axis k by degrees as the math library's rotation matrices make it on a
// column vector: the opposite sense of the right-hand rule (Rodrigues with the angle negated).
Vec rotated(Vec v, Vec k, double degrees) {
    // Worked example: (0, 0, 1) about (0, 1, 0) by 90 degrees has c = 0, s = -1 and cross(k, v) =
    // (1, 0, 0), which gives (-1, 0, 0), where the right-hand rule would give (1, 0, 0).
    double a = -degrees * pi / 180, c = std::cos(a), s = std::sin(a);
    return sum(sum(scaled(v, c), scaled(cross(k, v), s)), scaled(k, dot(k, v) * (1 - c)));
}
// Compares component by component. A tolerance of 0 demands equal values, which the tests use for
// vectors that a drag must not touch at all.
void expect_near(Vec a, Vec b, double tolerance, const char *what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

class QuickViewNavTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        preview_box_width = 320, preview_box_height = 240;
        QuickViewMode = 1;
        preview_at(320, 240);
        build_scene();
        // Notifications under tool 36 redraw the quick view once each, so the tests can use
        // quickview_redraws as their count of drag events. A test that switches to a tool without
        // that redraw has to count by another counter.
        current_tool = 36;
        quickview_enter(320, 240);
        quickview_step = quickview_step_base = 4; // the scene box of the fixture is not measured
        quickview_redraw();
    }
    // Undoes the state a test may leave behind even when it stops at a failed assertion: keys
    // still held, a pixel scale of 2 and a changed tool would otherwise carry over into the next
    // test. The quick view is left before the base fixture is torn down.
    void TearDown() override {
        release_keys();
        preview_pixel_scale = 1;
        if (quickview_active)
            quickview_leave();
        current_tool = -1;
        PreviewTest::TearDown();
    }
    static void release_keys() {
        for (int key : {SDLK_LSHIFT, SDLK_LCTRL, SDLK_LALT})
            plat_inject_key(key, 0, false);
        drain();
    }
    // Holds the modifiers of the mask (shift, ctrl, alt) down.
    static void hold(unsigned modifiers) {
        // Starts from no modifiers, so a loop over cases never adds the keys of one case to those
        // of the case before; hold(0) is therefore a plain release.
        release_keys();
        if (modifiers & PLAT_MOD_SHIFT)
            plat_inject_key(SDLK_LSHIFT, modifiers, true);
        if (modifiers & PLAT_MOD_CTRL)
            plat_inject_key(SDLK_LCTRL, modifiers, true);
        if (modifiers & PLAT_MOD_ALT)
            plat_inject_key(SDLK_LALT, modifiers, true);
        drain();
    }
    // The screen point of quick-view pixel (x, y), y from the top.
    static PlatPoint at(int x, int y) {
        // Tests speak in picture pixels and the window in its own pixels: at scale 2, picture
        // pixel (160, 120) is client point (320, 240).
        int s = preview_pixel_scale;
        return plat_client_to_screen(preview_window_record->handle, {x * s, y * s});
    }
    static void turn() { ctl_event_loop(); }
    // The pointer is moved first so that the button goes down at p, the point later offsets are
    // measured from. The four turns let the press be handled and may already deliver drag events
    // with the pointer at rest, which matters for drags that act without an offset.
    static void press(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        for (int i = 0; i < 4; ++i)
            turn();
    }
    // A held button can act on more than one of these turns, and the number isn't fixed here.
    // Tests therefore multiply the expected effect of one event by the number of events they
    // counted.
    static void move(PlatPoint p, int turns = 3) {
        plat_inject_pointer(p.x, p.y);
        for (int i = 0; i < turns; ++i)
            turn();
    }
    static void release() {
        plat_inject_button(false);
        for (int i = 0; i < 3; ++i)
            turn();
    }
    static CameraRecord &cam() { return *current_camera; }
    static Vec eye() { return vec(current_camera->eye); }
    static Vec target() { return vec(current_camera->target); }
    static Vec up() { return vec(current_camera->up); }
    static Vec direction() { return unit(diff(target(), eye())); }
    // Writes the three vectors straight into the current camera's record, without notifying or
    // redrawing, so the event counters stay as they are. The up vector is stored as given and need
    // not be perpendicular to the view.
    static void place(Vec e, Vec t, Vec u) {
        const double ev[3] = {e.x, e.y, e.z}, tv[3] = {t.x, t.y, t.z}, uv[3] = {u.x, u.y, u.z};
        for (int k = 0; k < 3; ++k)
            cam().eye[k] = ev[k], cam().target[k] = tv[k], cam().up[k] = uv[k];
    }
};

// Checks the helper that the other expectations rest on. The axis (0.6, 0, 0.8) has length 1, and
// since the library takes radians while the helper takes degrees, 0.3 is converted to about 17.19.
TEST(QuickViewNavConvention, TheTestRotationIsTheLibrarys) {
    double m[16];
    mat4_rotate_axis(0.6, 0, 0.8, 0.3, m);
    Vec v{0.2, -0.5, 0.7}, k{0.6, 0, 0.8};
    double in[3] = {v.x, v.y, v.z}, out[3];
    mat3_apply_vector(out, m, in);
    expect_near(vec(out), rotated(v, k, 0.3 * 180 / pi), 1e-9, "convention");
}

TEST_F(QuickViewNavTest, ADragWithinTheDeadZoneLeavesTheCameraAndTenPixelsTurnAboutTheVertical) {
    Vec e = eye(), t = target(), u = up();
    press(at(160, 120));
    long redraws = quickview_redraws;
    // Three pixels stay inside the dead zone of 5, which is also taken off larger distances: 10
    // pixels count as 5 and 20 as 15.
    move(at(163, 120));
    expect_near(eye(), e, 0, "eye");
    expect_near(target(), t, 0, "target");
    expect_near(up(), u, 0, "up");
    EXPECT_EQ(quickview_redraws, redraws) << "no move, no notification";

    Vec d0 = unit(diff(t, e));
    move(at(170, 120));
    long events = quickview_redraws - redraws; // each turning event notifies the palette and redraws once
    ASSERT_GT(events, 0);
    // A distance of 10 pixels to the right leaves an offset of 5, and each event turns by 0.25
    // degrees, or 0.05 per pixel. With three events the direction would have turned by 0.75
    // degrees. The sign is negative because rotated() runs against the right-hand rule.
    expect_near(direction(), rotated(d0, {0, 1, 0}, -0.25 * (double)events), 1e-5, "d");
    expect_near(eye(), e, 0, "the head turns: the eye stays");
    EXPECT_NEAR(length(diff(target(), eye())), length(diff(t, e)), 1e-3);
    expect_near(up(), rotated(u, {0, 1, 0}, -0.25 * (double)events), 1e-9, "up follows");
    release();
}

// Tools 36 and 80 tilt the view, tool 37 does not. Each case places the camera afresh, since the
// previous drag has turned it.
TEST_F(QuickViewNavTest, AVerticalOffsetTiltsAboutTheHorizontalAxisAndUpFollowsButNotInThePanoramaTools) {
    struct Case {
        int tool;
    } cases[] = {{36}, {80}};
    for (const Case &c : cases) {
        place({30, 220, -420}, {0, 40, 40}, {0, 1, 0});
        current_tool = c.tool;
        Vec e = eye(), u = up(), d0 = direction();
        // The tilt axis is perpendicular to both up and the view. Here d0 runs along (-30, -180,
        // 460), so the cross product with (0, 1, 0) is (460, 0, 30): without a y part, hence
        // horizontal.
        Vec h = unit(cross(u, d0));
        // Read before the press, so an event handled during the press is counted too. With the
        // pointer still in the dead zone such an event must not redraw, or the count would exceed
        // the turns made.
        long redraws = quickview_redraws;
        press(at(160, 120));
        move(at(160, 110)); // 10 up: dy = +5
        long events = quickview_redraws - redraws;
        ASSERT_GT(events, 0) << c.tool;
        // up follows d, so the horizontal axis stays h
        expect_near(direction(), rotated(d0, h, 0.25 * (double)events), 1e-5, "d");
        expect_near(up(), rotated(u, h, 0.25 * (double)events), 1e-5, "up");
        expect_near(eye(), e, 0, "eye");
        release();
    }
    // The panorama tools turn about the vertical only and keep the up vector.
    place({30, 220, -420}, {0, 40, 40}, {0, 1, 0});
    current_tool = 37;
    Vec d0 = direction();
    press(at(160, 120));
    // Moves 10 pixels both across and up, so that the offset that would tilt the view is there and
    // has to be ignored while the sideways one still turns it.
    move(at(170, 110));
    release();
    EXPECT_NEAR(direction().y, d0.y, 1e-6) << "no tilt";
    EXPECT_GT(std::fabs(direction().x - d0.x), 1e-4) << "turned";
    expect_near(up(), {0, 1, 0}, 0, "up kept");
}

// The same drag is made with and without Alt, and only the end that moves differs. In both cases
// the distance between eye and target has to survive, within a thousandth, because the drag is a
// rotation about one of them.
TEST_F(QuickViewNavTest, AltOrbitsTheEyeAboutTheTargetAndWithoutItTheTargetMoves) {
    for (bool alt : {false, true}) {
        place({30, 220, -420}, {0, 40, 40}, {0, 1, 0});
        Vec e = eye(), t = target();
        double distance = length(diff(t, e));
        hold(alt ? PLAT_MOD_ALT : 0);
        press(at(160, 120));
        move(at(200, 100));
        release();
        if (alt) {
            expect_near(target(), t, 0, "the target stays");
            EXPECT_GT(length(diff(eye(), e)), 1);
        } else {
            expect_near(eye(), e, 0, "the eye stays");
            EXPECT_GT(length(diff(target(), t)), 1);
        }
        EXPECT_NEAR(length(diff(target(), eye())), distance, 1e-3 * distance) << alt;
    }
}

// Walking shifts eye and target by the same vector along the view, so the direction stays as it
// was at the start and one d serves for all events of a case. With Ctrl alone the pointer's offset
// plays no part; Shift reverses the walk.
TEST_F(QuickViewNavTest, CtrlWalksOneStepPerDragEventAndCtrlAltWalksTheOffsetOver75) {
    struct Case {
        unsigned modifiers;
        int offset_up;          // pointer pixels above the press
        double steps_at_press;  // per drag event while the pointer is still at the press point
        double steps_per_event; // at the offset
    } cases[] = {
        {PLAT_MOD_CTRL, 0, 1, 1},
        {PLAT_MOD_CTRL | PLAT_MOD_SHIFT, 0, -1, -1},
        {PLAT_MOD_CTRL | PLAT_MOD_ALT, 80, 0, 1},  // dy = 75
        {PLAT_MOD_CTRL | PLAT_MOD_ALT, 110, 0, 1.4}, // dy = 105
        {PLAT_MOD_CTRL | PLAT_MOD_ALT, 40, 0, 35.0 / 75},
    };
    for (const Case &c : cases) {
        place({30, 220, -420}, {0, 40, 40}, {0, 1, 0});
        Vec e = eye(), t = target(), d = direction();
        hold(c.modifiers);
        long redraws = quickview_redraws;
        press(at(160, 200));
        // Events before and after the move are counted apart because Ctrl with Alt walks nothing
        // at the press point and dy / 75 steps per event afterwards. For 110 pixels up, dy is 105
        // and three events make 4.2 steps, or 16.8 units at the step of 4 set by the fixture.
        long at_press = quickview_redraws - redraws; // each walking event notifies and redraws once
        redraws = quickview_redraws;
        move(at(160, 200 - c.offset_up));
        long events = quickview_redraws - redraws;
        ASSERT_GT(events, 0);
        double steps = c.steps_at_press * (double)at_press + c.steps_per_event * (double)events;
        Vec shift = scaled(d, quickview_step * steps);
        expect_near(eye(), sum(e, shift), 1e-3, "eye");
        expect_near(target(), sum(t, shift), 1e-3, "target");
        release();
    }
}

TEST_F(QuickViewNavTest, AParallelViewLookingStraightDownPansTheEye) {
    current_tool = 35;
    place({10, 500, 20}, {10, 0, 20}, {0, 0, 1});
    // Tool 35 doesn't redraw on a notification but resets the editor's camera once, so this
    // counter stands in for quickview_redraws as the number of drag events.
    long resets = parallel_view_quickview_calls.camera_resets;
    long updates = parallel_view_quickview_calls.dlog_updates;
    press(at(160, 120));
    EXPECT_EQ(parallel_view_quickview_calls.dlog_updates, updates + 1) << "the editor keeps an undo point";
    double distance = quickview_view_distance();
    move(at(180, 110)); // dx = -15, dy = +5
    long events = parallel_view_quickview_calls.camera_resets - resets;
    ASSERT_GT(events, 0);
    // Each event pans by a thousandth of the view distance per pixel of offset, dx along x and dy
    // along z, while the height stays. If the distance were 500, one event would move the eye by
    // -7.5 in x and +2.5 in z.
    EXPECT_NEAR(cam().eye[0], 10 - 15 * 0.001 * distance * (double)events, 1e-9);
    EXPECT_NEAR(cam().eye[2], 20 + 5 * 0.001 * distance * (double)events, 1e-9);
    EXPECT_EQ(cam().eye[1], 500);
    release();
}

// Under this tool the drag leaves the eye alone and passes on the picture size and the offsets,
// already reduced by the dead zone: 20 pixels right and 30 up arrive as dx = -15 and dy = 25. The
// camera's stored direction is still brought up to date.
TEST_F(QuickViewNavTest, AnObjectViewToolHandsTheOffsetsToTheObjectViewEditor) {
    current_tool = 149; // the render tool of the object views: not told of the moves
    UIViewObjectQuickViewCalls before = ui_view_object_quickview_calls;
    Vec e = eye();
    press(at(160, 120));
    EXPECT_EQ(ui_view_object_quickview_calls.begins, before.begins + 1);
    move(at(180, 90));
    EXPECT_GT(ui_view_object_quickview_calls.drags, before.drags);
    EXPECT_EQ(ui_view_object_quickview_calls.width, 320);
    EXPECT_EQ(ui_view_object_quickview_calls.height, 240);
    EXPECT_EQ(ui_view_object_quickview_calls.dx, -15);
    EXPECT_EQ(ui_view_object_quickview_calls.dy, 25);
    EXPECT_EQ(ui_view_object_quickview_calls.applies, before.applies);
    expect_near(eye(), e, 0, "the editor's eye");
    expect_near(vec(cam().direction), direction(), 1e-6, "direction updated");
    release();
}

TEST_F(QuickViewNavTest, TheZoomValueStepsByHalvesWithinSevenAndScalesTheStep) {
    // The zoom value outlives a single test, so it is first walked to 0 from either side. The
    // loops end because the value moves by halves, which are exact in binary and meet 0 precisely.
    while (quickview_zoom_value() < 0)
        quickview_zoom_step(1);
    while (quickview_zoom_value() > 0)
        quickview_zoom_step(0);
    for (int i = 0; i < 14; ++i)
        quickview_zoom_step(1);
    EXPECT_EQ(quickview_zoom_value(), 7);
    quickview_zoom_step(1);
    EXPECT_EQ(quickview_zoom_value(), 7);
    EXPECT_DOUBLE_EQ(quickview_step, 8 * quickview_step_base);
    // The factor is 1 + z from 0 upwards and 1 / (1 - z) below: 7 gives 8, -1 gives 0.5 and -7
    // gives 0.125. The cases must run downwards, as the loop below only steps down.
    struct Case {
        double z, factor;
    } cases[] = {{1, 2}, {0, 1}, {-1, 0.5}, {-7, 0.125}};
    for (const Case &c : cases) {
        while (quickview_zoom_value() > c.z)
            quickview_zoom_step(0);
        EXPECT_EQ(quickview_zoom_value(), c.z);
        EXPECT_DOUBLE_EQ(quickview_step, c.factor * quickview_step_base) << c.z;
    }
    quickview_zoom_step(0);
    EXPECT_EQ(quickview_zoom_value(), -7);
    for (int i = 0; i < 14; ++i)
        quickview_zoom_step(1); // back to 0 for the other tests
}

// Casts the same ray as the click through the ray engine and expects the camera's focus to match
// it. The pixel near the bottom edge meets the floor, the one in the top left corner meets
// nothing.
TEST_F(QuickViewNavTest, AShiftClickPicksTheFocusPointOnAFaceAndRedrawsOnRelease) {
    cam().focus_mode = 0;
    cam().flags |= 0x80; // depth of field: the focus rule runs
    hold(PLAT_MOD_SHIFT);
    struct Case {
        int x, y;
        bool hits;
    } cases[] = {{160, 230, true}, {5, 2, false}};
    for (const Case &c : cases) {
        double dir[3];
        quickview_pick_direction(c.x, c.y, dir);
        ShadeContext ray{};
        ray.face = paged_ref_none_value;
        for (int k = 0; k < 3; ++k)
            ray.origin[k] = cam().eye[k], ray.direction[k] = dir[k];
        ASSERT_EQ(raycast_hit(&ray, paged_ref_none_value) != 0, c.hits) << "the fixture's ray at " << c.x;
        // A recognisable value that no earlier case left there, so a miss that wrote the focus
        // point would show.
        const double kept[3] = {1, 2, 3};
        for (int k = 0; k < 3; ++k)
            cam().focus_point[k] = kept[k];
        long redraws = quickview_redraws;
        press(at(c.x, c.y));
        EXPECT_EQ(quickview_drag_kind(), QuickViewDrag::focus_pick);
        release();
        // The count spans press and release together, so a redraw for each of them would fail
        // here.
        EXPECT_EQ(quickview_redraws, redraws + 1) << c.x;
        if (c.hits) {
            expect_near(vec(cam().focus_point), vec(ray.point), 1e-9, "the hit");
            EXPECT_NEAR(ray.point[1], 0, 1e-6) << "on the floor";
            EXPECT_NEAR(cam().inv_focus_distance, 1 / length(diff(vec(ray.point), eye())), 1e-12);
        } else {
            expect_near(vec(cam().focus_point), vec(kept), 0, "unchanged");
        }
    }
    EXPECT_EQ(quickview_drag_kind(), QuickViewDrag::none);
}

TEST_F(QuickViewNavTest, APressSetsTheDocumentsModifiedFlag) {
    // Cleared first, since building the scene may have set it and the test would then pass without
    // the press doing anything.
    scene_root->modified = 0;
    press(at(100, 100));
    EXPECT_EQ(scene_root->modified, 1);
    release();
}

// Calls the notification directly, without a pointer, and compares counter differences, so one
// call must give exactly the row's numbers. These rows are also why the drag tests can count
// redraws under tools 36 and 80 but not under 35.
TEST_F(QuickViewNavTest, EachToolGroupTellsItsOwnEditorAndOnlyCamerasAndPanoramaRedraw) {
    struct Case {
        int tool;
        long resets, temp_views, applies;
        bool redraws;
    } cases[] = {
        {35, 1, 0, 0, false}, {148, 1, 0, 0, false}, {36, 0, 0, 0, true}, {80, 0, 0, 0, true},
        {37, 0, 1, 0, true},  {150, 0, 1, 0, true},  {149, 0, 0, 0, false}, {87, 0, 0, 0, false},
        {31, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        current_tool = c.tool;
        long resets = parallel_view_quickview_calls.camera_resets, temp = pano_quickview_calls.temp_view_updates;
        long applies = ui_view_object_quickview_calls.applies, redraws = quickview_redraws;
        quickview_notify();
        EXPECT_EQ(parallel_view_quickview_calls.camera_resets - resets, c.resets) << c.tool;
        EXPECT_EQ(pano_quickview_calls.temp_view_updates - temp, c.temp_views) << c.tool;
        EXPECT_EQ(ui_view_object_quickview_calls.applies - applies, c.applies) << c.tool;
        EXPECT_EQ(quickview_redraws - redraws, c.redraws ? 1 : 0) << c.tool;
    }
}

// Goes from scene point to pixel and back to a ray, then measures how far the ray passes from the
// point. The seed is fixed, so a failure repeats, and the final count keeps the test from passing
// with nearly all points skipped.
TEST_F(QuickViewNavTest, ThePickDirectionPointsAtTheProjectedPixelAtEitherScale) {
    std::mt19937 random(52);
    std::uniform_real_distribution<double> spread(-150, 150);
    for (int s : {1, 2}) {
        preview_pixel_scale = s;
        // The projection has to be recomputed after the scale changes; the mapped pixels are still
        // expected within 320 x 240 at both scales.
        quickview_projection_update();
        const QuickViewProjection &p = quickview_projection();
        int tested = 0;
        for (int i = 0; i < 200; ++i) {
            double w[3] = {spread(random), 40 + spread(random) * 0.5, 40 + spread(random)};
            double x, y, z, px, py;
            quickview_apply(p, w, &x, &y, &z);
            if (z <= 0)
                continue;
            quickview_map_point(p, x, y, z, &px, &py);
            if (px < 0 || py < 0 || px > 319 || py > 239)
                continue;
            ++tested;
            double d[3];
            quickview_pick_direction((int)px, (int)py, d);
            Vec to = diff(vec(w), eye());
            double along = dot(to, vec(d));
            double miss = length(diff(to, scaled(vec(d), along)));
            // A pixel at this depth spans 2 x along x tan(fov / 2) / height scene units.
            double pixel = 2 * along * quickview_data().tan_half_fov / 240;
            // Truncating px and py shifts the ray by less than a pixel on each axis, at most about
            // 1.42 on the diagonal, so 1.5 pixels is enough.
            EXPECT_LT(miss, 1.5 * pixel) << i;
            EXPECT_NEAR(length(vec(d)), 1, 1e-12);
        }
        EXPECT_GT(tested, 50);
    }
}

// The view points straight down and up straight up, so their cross product is zero and normalising
// it as a tilt axis would give non-finite numbers. One such value would spread to eye, target and
// up with the following events, which is why 100 are run before the check.
TEST_F(QuickViewNavTest, ACameraWithUpAlongItsDirectionKeepsAUnitDirectionOver100DragEvents) {
    place({0, 300, 0}, {0, 0, 0}, {0, 1, 0});
    double distance = 300;
    press(at(160, 120));
    // The pointer alternates between 31 and 30 pixels to the right, 30 above the press, with one
    // turn each, so every pass brings a new position.
    for (int i = 0; i < 100; ++i)
        move(at(160 + (i % 2 ? 30 : 31), 90), 1);
    release();
    Vec d = diff(target(), eye());
    EXPECT_NEAR(length(d), distance, 1e-3 * distance);
    for (double v : {cam().eye[0], cam().eye[1], cam().target[0], cam().target[1], cam().up[1]})
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
