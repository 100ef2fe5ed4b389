// Tests of the quick view: its life in the preview window, the background, the projection and
// box test, the line rule and its clipping, the wire modes and the focus blur.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/app.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/progress.h"
#include "app/respack.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "editors/light_table.h"
#include "app/menu.h"
#include "app/tools_panels.h"
#include "editors/camera_table.h"
#include "editors/insertion.h"
#include "editors/insertion_dialog.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "materials/proptree.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "preview/picking.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "preview/quickview_tables.h"
#include "preview/quickview_wire.h"
#include "render/backdrop.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/rayscene.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Red, green and blue packed as 0x00RRGGBB, so 90, 100 and 110 give 0x5A646E. Tests compare frame
// words with it directly, and count a pixel as drawn when its word differs.
constexpr std::uint32_t grey_word = 90u << 16 | 100u << 8 | 110u; // the fixture's plain background

// True only for a callback bound to a plain function: the invoke pointer is set, no object is
// attached, and the stored function reads back as the one given. A pair that calls through an
// object fails even if it would end in the same function.
bool calls(const ControlCallback &pair, void (*function)(Control *)) {
    return pair.invoke && !pair.object && callback_load<void (*)(Control *)>(pair.function) == function;
}

// Base of the tests that need a real scene. It leaves the view closed, in mode 3, with the scene
// built, so a test can change the mode, the camera or the materials before it enters.
class QuickViewTest : public PreviewTest {
  protected:
    // The base fixture runs first, then the box size, then the preview, then the scene. The edges
    // come last because they are made from the faces that build_scene adds.
    void SetUp() override {
        PreviewTest::SetUp();
        preview_box_width = 320, preview_box_height = 240;
        quickview_keep_caches = 0;
        QuickViewMode = 3;
        preview_at(320, 240);
        build_scene();
        smoothing_build_edges(); // as after a load
    }
    // The keep flag is lowered before the leave, so that a test which stopped with it raised still
    // has its tables freed. The heap reset lifts an allocation limit that a failed assertion may
    // have left in force for the next test.
    void TearDown() override {
        quickview_keep_caches = 0;
        if (quickview_active)
            quickview_leave();
        quickview_keep_caches = 0;
        plat_heap_reset();
        PreviewTest::TearDown();
    }
    // Without a preview window the helpers give -1, which cannot equal a real size, so a lost
    // window fails the comparison instead of crashing the test.
    static int window_width() { return preview_window_record ? preview_window_record->width : -1; }
    static int window_height() { return preview_window_record ? preview_window_record->height : -1; }
};

TEST_F(QuickViewTest, EntryOwnsThePreviewWindowAndTheLeaveGivesItBack) {
    // The size asked for is not the size used: 500 x 500 becomes a 320 x 320 frame, and the
    // preview window is resized with it.
    quickview_enter(500, 500);
    ASSERT_TRUE(quickview_active);
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 320);
    EXPECT_EQ(window_width(), 320);
    EXPECT_EQ(window_height(), 320);
    EXPECT_EQ(preview_window_record->id, preview_window_id);
    // These commands are disabled for as long as the view holds the preview window.
    for (int command : {40, 41, 42})
        EXPECT_FALSE(cmd_is_enabled(command)) << command;
    EXPECT_EQ(quickview_shown, 1) << "the zoom rule reads the active flag";
    Control *c = preview_pixel_control;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(calls(c->on_press, quickview_on_press));
    EXPECT_TRUE(calls(c->on_change, quickview_on_drag));
    EXPECT_TRUE(calls(c->on_action, quickview_on_release));
    EXPECT_TRUE(quickview_has_frame());

    // The frame pointer is kept to show that a second entry allocates nothing: a new frame at the
    // same size would pass the size checks alone.
    std::uint32_t *frame = quickview_data().frame;
    quickview_enter(1000, 10); // already active: nothing, not even the size
    quickview_size_get(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 320);
    EXPECT_EQ(quickview_data().frame, frame);

    // Leaving reverses the entry: the frame and tables are freed and the preview's own handlers
    // return to the pixel control. The window keeps the square size and does not go back to the
    // 320 x 240 it had before the entry.
    quickview_leave();
    EXPECT_FALSE(quickview_active);
    EXPECT_EQ(quickview_shown, 0);
    EXPECT_FALSE(quickview_has_frame());
    EXPECT_EQ(window_width(), 320) << "the preview takes the rounded size of the last entry";
    EXPECT_EQ(window_height(), 320);
    EXPECT_TRUE(preview_handlers_installed());
    EXPECT_EQ(quickview_tables().vertices, nullptr);
    EXPECT_EQ(quickview_tables().info, nullptr);
}

TEST_F(QuickViewTest, LinesCountFromTheBottomAndOutOfRangeGivesNull) {
    // 384 x 288 is the request most tests use, and it gives a frame of 320 x 240.
    quickview_enter(384, 288);
    ASSERT_TRUE(quickview_has_frame());
    const QuickViewData &q = quickview_data();
    EXPECT_EQ(quickview_line(0), q.frame + (std::size_t)q.width * q.last_line);
    EXPECT_EQ(quickview_line(q.last_line), q.frame);
    EXPECT_EQ(quickview_line(-1), nullptr);
    EXPECT_EQ(quickview_line(q.height), nullptr);
}

TEST_F(QuickViewTest, KeptCachesSurviveALeaveAndReentry) {
    quickview_enter(384, 288);
    const QuickViewTables &t = quickview_tables();
    // Addresses are compared later, since tables with equal contents could also come from a
    // rebuild.
    const void *vertices = t.vertices, *faces = t.face_colours, *info = t.info, *factors = t.material_factors;
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(info, nullptr);
    // The build counter covers what the addresses cannot show, a mip-map build during the second
    // entry.
    long builds = quickview_data().mipmap_builds;
    // The flag is raised only around one leave and the entry after it. Once it is lowered, the
    // next leave frees the tables again, which the end of the test checks.
    quickview_keep_caches = 1;
    quickview_leave();
    quickview_enter(384, 288);
    quickview_keep_caches = 0;
    EXPECT_EQ(t.vertices, vertices);
    EXPECT_EQ(t.face_colours, faces);
    EXPECT_EQ(t.info, info);
    EXPECT_EQ(t.material_factors, factors);
    EXPECT_EQ(quickview_data().mipmap_builds, builds) << "no mip-map build on a kept entry";
    quickview_leave();
    EXPECT_EQ(t.vertices, nullptr);
}

// The camera palette opens on its window 22: the shipped interface and catalogue, as the program
// loads them.
void shipped_interface() {
    // The folder is set before dirs_init, and both precede the loads that read data files. A
    // failed ASSERT in a helper returns from the helper only, so the calling test carries on and
    // reports its own failures after it.
    plat_set_program_folder(TESSARINE_SOURCE_DIR);
    dirs_folders = DirsFolders{};
    dirs_init();
    ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
    respack_load();
    ASSERT_EQ(itf_load(0), 1);
}

TEST_F(QuickViewTest, SwitchingFromTheCameraPaletteToThePanoramaPanelKeepsTheCaches) {
    shipped_interface();
    panel_open(35);
    ASSERT_EQ(current_panel_id, 35);
    ASSERT_TRUE(quickview_active);
    const void *vertices = quickview_tables().vertices;
    // Opening one panel closes the other, so the view is left and entered again inside this call.
    // The keep flag has to be up in between and down again on return, and the unchanged vertex
    // table shows that it was.
    panel_open(37);
    EXPECT_EQ(quickview_keep_caches, 0) << "lowered after the switch";
    EXPECT_TRUE(quickview_active) << "the panorama editor enters it again";
    EXPECT_EQ(quickview_tables().vertices, vertices) << "the palette's leave kept the caches";
    quickview_colour_tables_free();
    quickview_material_info_free();
    panel_close();
}

TEST_F(QuickViewTest, ClosingThePaletteGivesTheRefinedPreviewBack) {
    shipped_interface();
    panel_open(35);
    ASSERT_TRUE(quickview_active);
    // While the palette is open the refined preview is both suspended and held off the display.
    // Closing has to undo both, or the preview would stay stopped after the palette is gone.
    EXPECT_EQ(preview_suspended, 1);
    EXPECT_EQ(preview_display_held, 1);
    panel_close();
    EXPECT_FALSE(quickview_active);
    EXPECT_EQ(preview_suspended, 0);
    EXPECT_EQ(preview_display_held, 0);
    EXPECT_EQ(current_panel_id, 0);
    EXPECT_EQ(quickview_tables().vertices, nullptr);
}

TEST_F(QuickViewTest, ARefusedScratchFrameLeavesTheViewActiveWithoutAFrame) {
    // The limit is one byte below a 320 x 240 frame of four-byte words, 307200 bytes. Requests of
    // 307199 bytes or less still succeed, so the entry gets as far as the frame and fails there.
    plat_heap_refuse_above(320 * 240 * 4 - 1);
    quickview_enter(384, 288);
    // The limit is lifted before the checks, so what follows shows how a view without a frame
    // behaves and not further refused allocations.
    plat_heap_reset();
    EXPECT_TRUE(quickview_active);
    EXPECT_FALSE(quickview_has_frame());
    EXPECT_FALSE(ui_busy_forced()) << "the stopped entry does not leave the wait cursor up";
    EXPECT_EQ(quickview_line(0), nullptr);
    // Being active does not imply having a frame. Preparing and redrawing must both accept that
    // state, and the blit counter shows that the redraw gave up before it touched the window.
    long blits = quickview_blits;
    quickview_prepare_mode(3);
    quickview_redraw();
    EXPECT_EQ(quickview_blits, blits) << "no frame: nothing drawn or blitted";
    quickview_leave();
    EXPECT_FALSE(quickview_active);
}

TEST_F(QuickViewTest, TheDepthBufferIsAllocatedOncePerActivation) {
    quickview_enter(384, 288);
    EXPECT_EQ(quickview_data().depth, nullptr);
    quickview_prepare_mode(0);
    quickview_prepare_mode(1);
    EXPECT_EQ(quickview_data().depth, nullptr) << "the wire modes need no depth";
    // Mode 2 is the first here to need depth, so the buffer appears at this call and not at entry.
    quickview_prepare_mode(2);
    const float *depth = quickview_data().depth;
    ASSERT_NE(depth, nullptr);
    // The allocation count catches a buffer that is freed and made again at the same address,
    // which comparing pointers would miss.
    long allocs = plat_heap_alloc_count();
    quickview_prepare_mode(3);
    EXPECT_EQ(quickview_data().depth, depth);
    EXPECT_EQ(plat_heap_alloc_count(), allocs) << "same mode's colours were built; no new buffer";
    quickview_leave();
    quickview_enter(384, 288);
    EXPECT_EQ(quickview_data().depth, nullptr) << "a new activation allocates it again";
    // While the photo-insertion adjustment runs, a new mode's colours wait.
    QuickViewMode = 2;
    quickview_tables().face_colours[0] = 0x123456;
    shipped_interface();
    insertion_dialog_create(nullptr);
    ASSERT_NE(insertion_dialog, nullptr);
    QuickViewMode = 2;
    quickview_tables().face_colours[0] = 0x123456;
    // A timer of 0 stands for a running adjustment and -1 for none. Setting the field directly
    // puts the dialog in the solving state without running a solver.
    insertion_dialog->timer = 0; // the adjustment's slot held: it runs
    ASSERT_TRUE(insertion_is_solving());
    // The depth buffer is still allocated while solving; only the colour computation is put off.
    // The planted word 0x123456 surviving in the first face shows that it did not run.
    quickview_prepare_mode(2);
    EXPECT_NE(quickview_data().depth, nullptr);
    EXPECT_EQ(quickview_tables().face_colours[0], 0x123456u) << "skipped while solving";
    insertion_dialog->timer = -1;
    insertion_dialog_delete();
    // The same mode is prepared once more with the solver stopped, and now the colours are
    // computed. The skipped call therefore must not record mode 2 as done, or this one would find
    // nothing to do.
    quickview_prepare_mode(2);
    EXPECT_NE(quickview_tables().face_colours[0], 0x123456u);
}

TEST_F(QuickViewTest, ThePlainBackgroundFillsTheFrameAndModeFourDrawsNothingElse) {
    QuickViewMode = 4;
    quickview_enter(384, 288);
    quickview_prepare_mode(4);
    quickview_redraw();
    const QuickViewData &q = quickview_data();
    for (int p = 0; p < q.pixel_count; ++p)
        ASSERT_EQ(q.frame[p], grey_word) << p;
    // The mask drops the top byte of the window's pixel, so only the three colour channels are
    // compared. The two points lie near opposite corners of the 320 x 240 window, so a partial
    // blit would show.
    EXPECT_EQ(plat_get_pixel(preview_window_record->handle, 10, 10) & 0xFFFFFF, grey_word) << "blitted";
    EXPECT_EQ(plat_get_pixel(preview_window_record->handle, 300, 230) & 0xFFFFFF, grey_word);
}

TEST_F(QuickViewTest, TheGradientCacheHoldsCameraRowsFromTheTopAndTheFogComesBack) {
    // Two unlike end colours and a gradient along one axis make the rows differ, so a cache filled
    // upside down cannot match.
    backdrop_settings.single_colour = 0;
    const int a[3] = {250, 40, 10}, b[3] = {10, 60, 240};
    for (int k = 0; k < 3; ++k)
        backdrop_settings.colour_a[k] = a[k], backdrop_settings.colour_b[k] = b[k];
    backdrop_settings.gradient_axis[1] = 1;
    FogRecord *fog = fog_params();
    ASSERT_NE(fog, nullptr);
    // Fog is on when the view is entered and must be on again afterwards. The entry turns it off
    // only while it fills the cache.
    fog->enabled = 1;
    // The aspect, the camera and the backdrop are set up before the entry because the cache is
    // computed then. The reference rays below use the same camera state.
    camera_update_aspect();
    camera_setup(view_perspective);
    backdrop_prepare_render();
    quickview_enter(384, 288);
    EXPECT_EQ(fog->enabled, 1);
    const QuickViewData &q = quickview_data();
    ASSERT_NE(q.background, nullptr);
    // The reference colours are computed without fog, as the cached ones were. With fog left on,
    // the two could differ although the cache is right.
    fog->enabled = 0;
    int distinct = 0;
    std::uint32_t first = q.background[0];
    // The first two rows, a middle one and the last two, each at both ends and at the centre,
    // catch a row order that is reversed or off by one.
    for (int k : {0, 1, 119, 238, 239}) {
        for (int x : {0, 160, 319}) {
            ShadeContext c{};
            c.pixel_x = x;
            // Cache row k belongs to camera row last_line - k: row 0 is camera row 239 and row 239
            // is camera row 0.
            c.pixel_y = q.last_line - k;
            camera_primary_ray(x, q.last_line - k, c.direction);
            backdrop_pixel_colour(&c);
            std::uint32_t want = (std::uint32_t)c.colour[0] << 16 | (std::uint32_t)c.colour[1] << 8 | c.colour[2];
            EXPECT_EQ(q.background[(std::size_t)k * q.width + x], want) << k << "," << x;
            // Counts the samples that differ from the first cached pixel. If it stayed 0 the
            // picture would be flat, and the comparisons above would pass for any row order.
            distinct += want != first;
        }
    }
    EXPECT_GT(distinct, 0) << "the gradient varies over the picture";
    quickview_redraw();
    EXPECT_EQ(q.frame[5], q.background[5]) << "copied from the cache";
}

// ---- Projection -----------------------------------------------------------------------------------

// The camera at the origin looking along +z, and the axes the projection's rows give.
class QuickViewProjectionTest : public QuickViewTest {
  protected:
    // The camera record is changed before the entry, and the projection is read after one redraw,
    // so its rows belong to this camera. Mode 4 keeps that redraw to the background.
    void SetUp() override {
        QuickViewTest::SetUp();
        CameraRecord &r = *camera_current_record();
        for (int k = 0; k < 3; ++k)
            r.eye[k] = 0, r.target[k] = k == 2 ? 100 : 0, r.up[k] = k == 1 ? 1 : 0;
        r.fov = 60;
        r.roll = 0;
        camera_update_direction(&r);
        QuickViewMode = 4;
        quickview_enter(384, 288);
        quickview_redraw();
        const QuickViewProjection &p = quickview_projection();
        // The x row is scaled, so it is divided by its length to give a unit direction. Taking the
        // directions from the projection lets the tests place things left or above without
        // assuming which sign of the world axes that is.
        double n = std::sqrt(p.x[0] * p.x[0] + p.x[1] * p.x[1] + p.x[2] * p.x[2]);
        for (int k = 0; k < 3; ++k)
            side[k] = p.x[k] / n; // toward larger columns
        nv = std::sqrt(p.y[0] * p.y[0] + p.y[1] * p.y[1] + p.y[2] * p.y[2]);
        for (int k = 0; k < 3; ++k)
            down[k] = p.y[k] / nv; // toward larger lines
    }
    // A box centred at depth z, offset s along the side axis, with half size h.
    void box_at(int material, double z, double s, double h, double hz = -1) {
        // The box is written straight into the material and its faces do not move, so only the box
        // test is exercised. A negative hz means the depth half size equals h; the case at depth 0
        // passes 50 and so reaches from -50 to 50.
        Box3d *b = material_bbox(material);
        ASSERT_NE(b, nullptr);
        double c[3] = {side[0] * s, side[1] * s, z + side[2] * s};
        if (hz < 0)
            hz = h;
        *b = Box3d{c[0] - h, c[0] + h, c[1] - h, c[1] + h, c[2] - hz, c[2] + hz};
    }
    double side[3], down[3], nv;
};

TEST_F(QuickViewProjectionTest, TheBoxTestDecidesWhichMaterialsAreDrawn) {
    struct Case {
        const char *what;
        double z, s, h, hz;
        MaterialFlags flags;
        int visible;
    };
    // The result is 0 for not drawn, 1 for partly or possibly in the picture and 2 for wholly
    // inside. The huge box to the left has its nearest corner direction at 995000 / 25000, about
    // 40 units sideways per unit of depth, far outside the view. The right edge case spans 200 to
    // 340 sideways at depths 330 to 470, so it has corners on both sides of the edge.
    const Case cases[] = {
        {"straddles the eye plane, off to one side", 0, 5000, 10, 50, 0, 1},
        {"wholly behind the eye", -500, 0, 10, -1, 0, 0},
        {"every corner left of the picture, huge", 20000, -1e6, 5000, -1, 0, 0},
        {"wholly inside", 400, 0, 10, -1, 0, 2},
        {"hidden", 400, 0, 10, -1, material_flag_hidden, 0},
        {"across the right edge", 400, 270, 70, -1, 0, 1},
    };
    for (const Case &c : cases) {
        box_at(fixture_floor, c.z, c.s, c.h, c.hz);
        MaterialFlags old = material_flags(fixture_floor);
        material_set_flags(fixture_floor, c.flags);
        quickview_project_boxes();
        EXPECT_EQ(quickview_tables().info[fixture_floor].visible, c.visible) << c.what;
        // Only flags that the case added are cleared. Any that the fixture's material already had
        // stay, so one case cannot change the next.
        material_clear_flags(fixture_floor, c.flags & ~old);
    }
    // Each minimum is above its maximum, the form of a box that was never extended. It has to be
    // rejected before its corners are used as real points.
    Box3d *b = material_bbox(fixture_floor);
    *b = Box3d{1, 0, 1, 0, 1, 0}; // empty
    quickview_project_boxes();
    EXPECT_EQ(quickview_tables().info[fixture_floor].visible, 0) << "empty";
}

TEST_F(QuickViewProjectionTest, VertexCodesFollowTheirOrderAndTinyDepthsStayDefined) {
    // The view is closed while vertices are added, because its tables are sized at entry. The
    // entry below then makes room for the new ones.
    quickview_leave();
    int first = scene_root->vertices.count;
    auto add = [](double x, double y, double z) {
        double p[3] = {x, y, z};
        scene_vertex_append(p);
    };
    // Left of and above the picture: left is tested first.
    add(-side[0] * 1000 - down[0] * 1000, -side[1] * 1000 - down[1] * 1000, 100 - side[2] * 1000 - down[2] * 1000);
    add(0, 0, 0);             // on the eye plane
    add(0, 0, -50);           // behind
    // With this camera the side axis lies along world x, but its sign depends on the projection,
    // so the sign is read from it and not assumed.
    double right = side[0] > 0 ? 1 : -1;
    // Dividing 1 by a depth of 1e-300 gives about 1e300, far beyond an int. The column must stop
    // at the coordinate limit and still be coded as right, not as behind, because the depth is
    // positive.
    add(right, 0, 1e-300); // a tiny depth: far right of the picture
    add(0, 0, 100);        // the centre
    add(-right, 0, 1e-300);
    quickview_enter(384, 288);
    quickview_redraw();
    quickview_project_vertices();
    const QuickViewData &q = quickview_data();
    EXPECT_EQ(q.point_code[first], quickview_code_left);
    EXPECT_EQ(q.point_code[first + 1], quickview_code_behind);
    EXPECT_EQ(q.point_code[first + 2], quickview_code_behind);
    EXPECT_EQ(q.point_code[first + 3], quickview_code_right);
    EXPECT_EQ(q.point_x[first + 3], (int)quickview_coordinate_limit);
    EXPECT_EQ(q.point_code[first + 4], quickview_code_inside);
    // The point on the view axis may land one pixel to either side of column 160, depending on how
    // the centre is rounded.
    EXPECT_NEAR(q.point_x[first + 4], q.width / 2, 1);
    EXPECT_EQ(q.point_code[first + 5], quickview_code_left);
    EXPECT_EQ(q.point_x[first + 5], -(int)quickview_coordinate_limit);
}

// Converting a double that is out of range, or NaN, to int is undefined in C++, so the function
// has to catch these first. In range it cuts toward zero: 12.9 gives 12 and -12.9 gives -12.
// Beyond that it stops at 16777216 either way.
TEST(QuickViewConversion, SaturatesAndMapsNaNToZero) {
    const struct {
        double in;
        int out;
    } cases[] = {{0.0, 0}, {-0.7, 0}, {12.9, 12}, {-12.9, -12}, {1e300, 16777216}, {-1e300, -16777216},
                 {std::nan(""), 0}, {HUGE_VAL, 16777216}, {-HUGE_VAL, -16777216}};
    for (const auto &c : cases)
        EXPECT_EQ(quickview_to_int(c.in), c.out) << c.in;
}

// ---- Lines ----------------------------------------------------------------------------------------

// A frame of its own, with guard words around it, installed as the quick view's.
class LineFrame : public ::testing::Test {
  protected:
    // The guard on each side is 4096 words, more than the 3072 of the frame itself, so a write up
    // to 64 lines too high or too low still lands inside the buffer and is seen.
    static constexpr int w = 64, h = 48, guard = 4096;
    static constexpr std::uint32_t guard_word = 0xDEADBEEF;
    void SetUp() override {
        // The whole record is saved because the frame and line pointers are about to refer to this
        // object's vectors. TearDown restores it before those vectors are destroyed.
        saved = quickview_data();
        words.assign((std::size_t)(w * h + 2 * guard), guard_word);
        lines.resize(h);
        for (int i = 0; i < h; ++i)
            lines[(std::size_t)i] = words.data() + guard + (std::size_t)i * w;
        QuickViewData &q = quickview_data();
        q.width = w, q.height = h, q.pixel_count = w * h, q.last_column = w - 1, q.last_line = h - 1;
        q.frame = words.data() + guard;
        q.lines = lines.data();
        clear();
    }
    void TearDown() override { quickview_data() = saved; }
    // Only the frame is zeroed and the guards keep their word. Zero means not written, so tests
    // must draw in a colour other than 0 for written() to count it.
    void clear() { std::fill(words.begin() + guard, words.begin() + guard + w * h, 0u); }
    std::uint32_t at(int x, int y) const { return words[(std::size_t)(guard + y * w + x)]; }
    int written() const {
        int n = 0;
        for (int i = 0; i < w * h; ++i)
            n += words[(std::size_t)(guard + i)] != 0;
        return n;
    }
    bool guards_intact() const {
        // One pass checks both guards, from the front and from the back of the buffer at once.
        for (int i = 0; i < guard; ++i)
            if (words[(std::size_t)i] != guard_word || words[words.size() - 1 - (std::size_t)i] != guard_word)
                return false;
        return true;
    }
    QuickViewData saved;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t *> lines;
};

TEST_F(LineFrame, TheLineRuleStepsOnePixelPerMajorStepNearTheIdealLine) {
    // A fixed seed repeats the same lines on each run, so a failure can be reproduced from the
    // coordinates it prints.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> xs(0, w - 1), ys(0, h - 1);
    for (int n = 0; n < 10000; ++n) {
        int x1 = xs(rng), y1 = ys(rng), x2 = xs(rng), y2 = ys(rng);
        clear();
        quickview_line_unclipped(x1, y1, x2, y2, 1);
        ASSERT_EQ(at(x1, y1), 1u);
        ASSERT_EQ(at(x2, y2), 1u);
        int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
        bool x_major = dx >= dy;
        // The line has one pixel for each step along its longer direction, plus the starting one.
        // From (0, 0) to (10, 4) that is 11 pixels.
        ASSERT_EQ(written(), std::max(dx, dy) + 1) << x1 << "," << y1 << " " << x2 << "," << y2;
        int steps = std::max(dx, dy);
        for (int s = 0; s <= steps; ++s) {
            int major = x_major ? x1 + (x2 > x1 ? s : -s) : y1 + (y2 > y1 ? s : -s);
            int found = 0, minor = 0;
            // Scans the whole row or column across the line at this step, so a doubled pixel is
            // found as well as a gap.
            for (int m = 0; m < (x_major ? h : w); ++m)
                if ((x_major ? at(major, m) : at(m, major)) == 1)
                    found++, minor = m;
            ASSERT_EQ(found, 1) << "one pixel per major step";
            // A single point has no steps, so the fraction is set to 0 instead of dividing by
            // zero.
            double t = steps ? (double)s / steps : 0;
            double ideal = x_major ? y1 + t * (y2 - y1) : x1 + t * (x2 - x1);
            // The pixel may lie at most half a unit from the exact line. The small margin allows
            // for rounding in the test's own division when the line passes midway between two
            // pixels.
            ASSERT_LE(std::fabs(minor - ideal), 0.5 + 1e-9) << x1 << "," << y1 << " " << x2 << "," << y2;
        }
    }
    clear();
    quickview_line_unclipped(3, 3, 13, 13, 1);
    for (int s = 0; s <= 10; ++s)
        EXPECT_EQ(at(3 + s, 3 + s), 1u) << "dx = dy is diagonal";
    clear();
    quickview_line_unclipped(5, 6, 5, 6, 1);
    EXPECT_EQ(written(), 1);
}

TEST_F(LineFrame, FarAndClippedLinesNeverWriteOutsideTheFrame) {
    std::mt19937 rng(11);
    // The far range reaches 2^25, twice the limit of 2^24 that projected coordinates are cut to,
    // so slopes and products are tried beyond what the projection delivers.
    std::uniform_int_distribution<int> far(-(1 << 25), 1 << 25), near(-200, 260);
    for (int n = 0; n < 10000; ++n) {
        // Odd rounds use the far range and even rounds the near one. The clamp matters only for
        // lines: with h = 48 it allows -192 to 240, while the columns' -256 to 320 already covers
        // -200 to 260.
        auto pick = [&](int limit) { return n % 2 ? far(rng) : std::clamp(near(rng), -limit * 4, limit * 5); };
        int x1 = pick(w), y1 = pick(h), x2 = pick(w), y2 = pick(h);
        // Both routines get the same ends, and the frame is not cleared between them, since only
        // the guards are examined here.
        quickview_draw_line(x1, y1, x2, y2, 2);
        quickview_draw_edge_clipped(x1, y1, x2, y2, 3);
        ASSERT_TRUE(guards_intact()) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
    clear();
    // From column -10 to 100 the line covers the 64 columns of the frame, so clipping must keep
    // both border pixels and lose none between them.
    quickview_draw_line(-10, 10, 100, 10, 1); // across the whole frame
    EXPECT_EQ(written(), w);
    EXPECT_EQ(at(0, 10), 1u);
    EXPECT_EQ(at(w - 1, 10), 1u);
}

// Scene edges by their vertex codes, and box faces with a corner behind the eye.
class WireTable : public LineFrame {
  protected:
    // The base fixture saves the record before these pointers are set, so its TearDown also
    // removes them. Sixteen entries are enough for the two ends of an edge or the eight corners of
    // a box.
    void SetUp() override {
        LineFrame::SetUp();
        xs.assign(16, 0), ys.assign(16, 0), codes.assign(16, 0);
        QuickViewData &q = quickview_data();
        q.point_x = xs.data(), q.point_y = ys.data(), q.point_code = codes.data(), q.point_capacity = 16;
    }
    void point(int i, int x, int y) {
        xs[(std::size_t)i] = x, ys[(std::size_t)i] = y;
        codes[(std::size_t)i] = quickview_vertex_code(x, y, w - 1, h - 1);
    }
    std::vector<int> xs, ys;
    std::vector<std::uint8_t> codes;
};

TEST_F(WireTable, SceneEdgesAreDrawnByTheirCodeSums) {
    struct Case {
        const char *what;
        int x1, y1, x2, y2;
        bool behind;
        bool drawn;
    };
    // An edge is dropped when both ends lie beyond the same border, and kept when the ends are on
    // opposite sides or one is inside. The kept ones here do cross the picture, so they must leave
    // pixels.
    const Case cases[] = {
        {"inside", 2, 2, 40, 30, false, true},
        {"left to right (sum 5)", -20, 20, 90, 25, false, true},
        {"above to inside (5 + 0)", 30, -20, 30, 20, false, true},
        {"both left", -20, 5, -3, 40, false, false},
        {"both below", 5, 60, 40, 70, false, false},
        {"both right", 70, 5, 90, 40, false, false},
        {"an end behind the eye", 10, 10, 20, 20, true, false},
    };
    for (const Case &c : cases) {
        clear();
        point(0, c.x1, c.y1);
        point(1, c.x2, c.y2);
        // Only the code changes and the coordinates stay inside, so a routine that looked at
        // positions alone would draw this edge.
        if (c.behind)
            codes[1] = quickview_code_behind;
        quickview_draw_scene_edge(0, 1, 9);
        EXPECT_EQ(written() > 0, c.drawn) << c.what;
        EXPECT_TRUE(guards_intact()) << c.what;
    }
}

TEST_F(WireTable, ABoxFaceWithACornerBehindTheEyeIsSkipped) {
    // Corners 0..7 at the corners of two nested rectangles, all inside.
    const int px[8] = {10, 50, 50, 10, 15, 45, 45, 15}, py[8] = {10, 10, 40, 40, 15, 15, 35, 35};
    for (int c = 0; c < 8; ++c)
        point(c, px[c], py[c]);
    quickview_draw_box(0, 5);
    // The full pixel count of the box is the measure for the partial drawing below.
    int all = written();
    clear();
    // The corner keeps its position inside the frame, so its lines could be drawn. They must
    // vanish because of the code alone, since coordinates behind the eye have no meaning.
    codes[6] = quickview_corner_behind; // in faces 1, 2 and 4
    quickview_draw_box(0, 5);
    int some = written();
    EXPECT_GT(some, 0) << "faces 0, 3 and 5 are drawn";
    EXPECT_LT(some, all);
    // Corners 5 and 6 are at (45, 15) and (45, 35), so (45, 25) is the middle of their edge. An
    // edge shared with a drawn face would still appear, which is why this one is tested.
    EXPECT_EQ(at(45, 25), 0u) << "the edge 5-6 belongs only to skipped faces";
    EXPECT_EQ(at(30, 10), 5u) << "the edge 0-1 belongs to face 0";
}

TEST_F(QuickViewTest, ModeOneDrawsEdgesInTheirFaceColoursAndSkipsFailedMaterials) {
    QuickViewMode = 1;
    quickview_enter(384, 288);
    quickview_redraw();
    const QuickViewData &q = quickview_data();
    const QuickViewTables &t = quickview_tables();
    // The colours are copied so that std::find can search them. Each pixel that is not background
    // must match one exactly, as the wire lines are not blended.
    std::vector<std::uint32_t> colours(t.face_colours, t.face_colours + t.face_count);
    int lines = 0;
    for (int p = 0; p < q.pixel_count; ++p) {
        if (q.frame[p] == grey_word)
            continue;
        lines++;
        EXPECT_NE(std::find(colours.begin(), colours.end(), q.frame[p]), colours.end()) << p;
    }
    // Requires a fair number of line pixels; an empty picture would pass the colour check above
    // without testing anything.
    EXPECT_GT(lines, 100);
    // Every material's box moved left of the picture: nothing but the background.
    for (int m = 0; m < materials_count(); ++m)
        *material_bbox(m) = Box3d{-1e7, -1e7 + 1, 0, 1, 0, 1};
    quickview_redraw();
    int left = 0;
    for (int p = 0; p < q.pixel_count; ++p)
        left += q.frame[p] != grey_word;
    EXPECT_EQ(left, 0) << "no edges of materials that failed their box test";
}

// ---- Focus blur -----------------------------------------------------------------------------------

class FocusBlur : public QuickViewTest {
  protected:
    void SetUp() override {
        QuickViewTest::SetUp();
        QuickViewMode = 4;
        quickview_enter(384, 288);
        // Mode 2 is prepared so that a depth buffer exists to write to; the view itself was
        // entered in mode 4.
        quickview_prepare_mode(2);
        QuickViewData &q = quickview_data();
        q.tan_half_fov = 0; // s = 0: every scaled depth is 0
        std::fill(q.depth, q.depth + q.pixel_count, 0.0f);
        std::mt19937 rng(3);
        // Random colours make neighbours differ, so an averaged pixel is clearly not a copied one.
        // The mask keeps the top byte 0, as in the words the blur writes.
        for (int p = 0; p < q.pixel_count; ++p)
            q.frame[p] = rng() & 0x00FFFFFF;
        original.assign(q.frame, q.frame + q.pixel_count);
        // This camera flag turns the blur on, and the last part of the test clears it again.
        camera_current_record()->flags |= 0x80;
    }
    void focus(double f, double d) {
        camera_current_record()->inv_focus_distance = f;
        camera_current_record()->blur = d;
    }
    // The 5 x 5 mean of the walk in frame order from 2 lines above and 2 columns left.
    std::uint32_t mean_at(int p) const {
        const QuickViewData &q = quickview_data();
        // Reads the saved copy, since the blur changes the frame. The index is linear with no
        // column check, so p must have two lines and two columns of pixels before and after it.
        // Each channel's sum of 25 values is multiplied by 0.04 and cut to an integer: 3199 gives
        // 127.96 and so 127.
        int sum[3] = {0, 0, 0};
        for (int line = -2; line <= 2; ++line)
            for (int k = -2; k <= 2; ++k) {
                std::uint32_t v = original[(std::size_t)(p + line * q.width + k)];
                sum[0] += (int)(v >> 16 & 255), sum[1] += (int)(v >> 8 & 255), sum[2] += (int)(v & 255);
            }
        return (std::uint32_t)(sum[0] * 0.04) << 16 | (std::uint32_t)(sum[1] * 0.04) << 8 | (std::uint32_t)(sum[2] * 0.04);
    }
    std::vector<std::uint32_t> original;
};

TEST_F(FocusBlur, DepthsAtTheBoundsAreBlurredAndInsideAreCopied) {
    const QuickViewData &q = quickview_data();
    int interior = 10 * q.width + 10, left_edge = 10 * q.width;
    struct Case {
        const char *what;
        double f, d;
        bool blurred;
    };
    // The scaled depth is 0 everywhere, so the focus values move the bounds and not the depth. 3
    // and 1 put the lower bound on 0, -3 and 1 the upper one. A depth equal to a bound counts as
    // out of focus.
    const Case cases[] = {{"exactly at lower", 3, 1, true}, {"exactly at upper", -3, 1, true}, {"strictly inside", 1, 1, false}};
    for (const Case &c : cases) {
        // The frame is restored for each case, otherwise a later one would start from pixels that
        // are already blurred.
        std::copy(original.begin(), original.end(), q.frame);
        focus(c.f, c.d);
        quickview_focus_blur();
        if (c.blurred) {
            EXPECT_EQ(q.frame[interior], mean_at(interior)) << c.what;
            EXPECT_EQ(q.frame[left_edge], mean_at(left_edge)) << c.what << ": the window wraps into the line above";
        } else {
            EXPECT_EQ(q.frame[interior], original[(std::size_t)interior]) << c.what;
        }
    }
    std::copy(original.begin(), original.end(), q.frame);
    camera_current_record()->flags &= ~0x80u;
    // These are the values that blurred the picture in the first case, so only the cleared flag
    // can keep it unchanged.
    focus(3, 1);
    quickview_focus_blur();
    EXPECT_TRUE(std::equal(original.begin(), original.end(), q.frame)) << "without flag 0x80 nothing changes";
}

// ---- Tables ---------------------------------------------------------------------------------------

TEST_F(QuickViewTest, TransmissionDecidesClearAndTranslucent) {
    // Full transmission in the three channels makes a material clear and not translucent. Some
    // transmission, here red alone, makes it translucent, and none makes it neither.
    const struct {
        int t[3];
        int translucent, clear;
    } cases[] = {{{255, 255, 255}, 0, 1}, {{255, 0, 0}, 1, 0}, {{0, 0, 0}, 0, 0}};
    for (const auto &c : cases) {
        Surface *s = proptree_leaf_surface(material_tree(fixture_cube));
        for (int k = 0; k < 3; ++k)
            s->transmission[k] = c.t[k];
        // The surface is changed before the entry because the material information is made then.
        // The leave at the end of each round frees it, so the next case is computed anew.
        quickview_enter(384, 288);
        EXPECT_EQ(quickview_tables().info[fixture_cube].translucent, c.translucent) << c.t[0] << c.t[1];
        EXPECT_EQ(quickview_tables().info[fixture_cube].clear, c.clear) << c.t[0] << c.t[1];
        quickview_leave();
    }
}

TEST(QuickViewVertexRecord, AveragesAndViews) {
    QuickViewVertex v{};
    // Each sum takes three bytes, highest first: 5 is stored as 0, 0, 5 in bytes 0 to 2, and
    // 0x123456 starts with 0x12 in byte 3. Code that reads the bytes directly depends on this
    // order.
    v.set_sum(0, 5), v.set_sum(1, 0x123456), v.set_count(2);
    EXPECT_EQ(v.bytes[0], 0);
    EXPECT_EQ(v.bytes[2], 5) << "big-endian";
    EXPECT_EQ(v.bytes[3], 0x12);
    EXPECT_EQ(v.sum(1), 0x123456u);
    EXPECT_EQ(v.count(), 2u);
    v.set_projection(-3, 700, 2.5f, 17);
    EXPECT_EQ(v.x(), -3);
    EXPECT_EQ(v.y(), 700);
    EXPECT_EQ(v.depth(), 2.5f);
    EXPECT_EQ(v.code(), 17);
}

TEST(QuickViewVertexRecord, AveragesRoundAndASingleColourKeepsItsLowByte) {
    // Halves round up, so 5 / 2 gives 3, while 7 / 3 gives 2. With a count of 1 or 0 nothing is
    // divided and the low byte is taken as it stands: 0x105 gives 5. That also keeps a vertex
    // without any colour from dividing by zero.
    const struct {
        std::uint32_t sum, count;
        int average;
    } cases[] = {{5, 2, 3}, {5, 1, 5}, {0x105, 1, 5}, {0x105, 0, 5}, {765, 3, 255}, {7, 3, 2}};
    for (const auto &c : cases) {
        QuickViewVertex v{};
        for (int k = 0; k < 3; ++k)
            v.set_sum(k, c.sum);
        v.set_count(c.count);
        quickview_vertex_average(v);
        EXPECT_EQ(v.red(), c.average) << c.sum << "/" << c.count;
        EXPECT_EQ(v.green(), c.average);
        EXPECT_EQ(v.blue(), c.average);
    }
}

TEST_F(QuickViewTest, PreparingAnotherModeRecomputesTheColoursAndTheSameModeDoesNot) {
    QuickViewMode = 2;
    quickview_enter(384, 288);
    quickview_prepare_mode(2);
    QuickViewTables &t = quickview_tables();
    ASSERT_GT(t.face_count, 0);
    EXPECT_EQ(t.remembered_mode, 2);
    // A planted word shows whether the colours were computed: a recomputation overwrites it, and
    // an early return leaves it.
    t.face_colours[0] = 0x123456;
    QuickViewMode = 3;
    quickview_prepare_mode(3);
    EXPECT_NE(t.face_colours[0], 0x123456u) << "recomputed for mode 3";
    EXPECT_EQ(t.remembered_mode, 3);
    t.face_colours[0] = 0x123456;
    quickview_prepare_mode(3);
    EXPECT_EQ(t.face_colours[0], 0x123456u) << "same mode: not recomputed";
}

TEST_F(QuickViewTest, SceneChangesWhileOpenStayInsideTheTables) {
    QuickViewMode = 0;
    // The tables are sized for the scene as it is now. What is added from here on has indices past
    // their ends until the refresh.
    quickview_enter(384, 288);
    quickview_prepare_mode(0);
    quickview_redraw();
    // A new material with faces and vertices beyond every table.
    int m = materials_count();
    materials_add(1);
    material_set_tree(m, proptree_new_node('e'));
    double p[4][3] = {{-50, 10, -50}, {50, 10, -50}, {50, 10, 50}, {-50, 10, 50}};
    int first = scene_root->vertices.count;
    for (auto &v : p)
        scene_vertex_append(v);
    // The box is extended to hold the new corners, so the material is not rejected merely for
    // having an empty box.
    for (int k = 0; k < 4; ++k)
        material_box_extend(m, p[k]);
    scene_add_triangle(m, first, first + 1, first + 2, false);
    scene_add_triangle(m, first, first + 2, first + 3, false);
    // The edges are built again so that they refer to the new vertices. The wire modes then meet
    // indices beyond the vertex table and have to skip them.
    smoothing_build_edges();
    // An index past the table counts as not visible, which keeps the drawing loops from reading
    // information that does not exist.
    EXPECT_EQ(quickview_material_visible(m), 0) << "beyond the info count";
    // The wire modes and the textured one walk the scene in different ways, so each has to respect
    // the old table sizes.
    for (int mode : {0, 1, 3}) {
        QuickViewMode = mode;
        quickview_prepare_mode(mode);
        quickview_redraw();
    }
    quickview_refresh_if_active();
    const QuickViewTables &t = quickview_tables();
    EXPECT_EQ(t.face_count, scene_root->faces.count) << "the refresh made the tables again";
    EXPECT_EQ(t.vertex_count, scene_root->vertices.count);
    EXPECT_EQ(t.material_count, materials_count());
}

TEST_F(QuickViewTest, MemoryReleaseFreesTheSnapshotAndTheCoordinateBlocks) {
    quickview_enter(384, 288);
    quickview_redraw();
    // The release may drop what can be made again, but it must not close the view or take it out
    // of its active state.
    app_release_memory();
    EXPECT_EQ(quickview_overlays().snapshot, nullptr);
    EXPECT_EQ(quickview_tables().face_uv.blocks, nullptr);
    EXPECT_TRUE(quickview_active) << "the view itself stays";
}

// The lit face colours show a progress window above a face count that the lights on decide.
class FaceColourProgress : public QuickViewTest {
  protected:
    // The interface is loaded because the progress window is one of its windows. The progress
    // state is reset last, so openings are counted from zero.
    void SetUp() override {
        QuickViewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        itf_load(0);
        progress_state_reset();
    }
    void TearDown() override {
        QuickViewTest::TearDown();
        // The interface records outlast the test, so their links to live windows are cleared and
        // the next test does not find windows from this one.
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
    }
    // n faces of material 0 in a strip over few vertices.
    static void strip(int n) {
        int first = scene_root->vertices.count;
        // Vertices come in pairs, n / 2 + 2 of them, which covers odd and even n: 10 faces get 14
        // vertices and use the first 12.
        for (int k = 0; k <= n / 2 + 1; ++k) {
            double p[3] = {(double)k, 0, 0}, q[3] = {(double)k, 0, 1};
            scene_vertex_append(p);
            scene_vertex_append(q);
        }
        for (int f = 0; f < n; ++f) {
            // Two faces share each square of the strip. Faces 2 and 3 both start from vertex first
            // + 2 and use offsets 2, 3, 4 and 3, 5, 4.
            int k = first + 2 * (f / 2);
            if (f % 2 == 0)
                scene_add_triangle(0, k, k + 1, k + 2, false);
            else
                scene_add_triangle(0, k + 1, k + 3, k + 2, false);
        }
    }
};

TEST_F(FaceColourProgress, OpensAboveTheLimitOfTheLightsOn) {
    // The cases sit on both sides of each limit. With no light the last count without a window is
    // 25001, with four lights 6251, so the limit drops to about a quarter as the work per face
    // grows.
    const struct {
        int lights, faces;
        bool window;
    } cases[] = {{0, 25001, false}, {0, 25002, true}, {4, 6251, false}, {4, 6252, true}};
    for (const auto &c : cases) {
        // A fresh scene for each case makes the face count exactly that of the strip.
        scene_recreate();
        strip(c.faces);
        ASSERT_EQ(scene_root->faces.count, c.faces);
        light_table_reset();
        for (int i = 0; i < c.lights; ++i) {
            LightRecord &l = LightTable[light_count++];
            l.kind = light_kind_omni, l.position[1] = 100, l.flags = LIGHT_ON, l.power = 1;
        }
        progress_state_reset();
        std::vector<std::uint32_t> faces((std::size_t)c.faces), materials((std::size_t)materials_count());
        // The vertex table is null with a count of 0, so only face and material colours are asked
        // for. The vectors must live until the call returns, as the tables merely point into them.
        RaySceneColourTables t{faces.data(), c.faces, nullptr, 0, materials.data(), nullptr, materials_count(), 0};
        rayscene_face_colours(t);
        EXPECT_EQ(progress_state().opens, c.window ? 1 : 0) << c.lights << " lights, " << c.faces << " faces";
        EXPECT_FALSE(progress_state().open) << "closed at the end";
    }
}

// Texture layers: map nodes with a level of their own (a filtering flag set), built by the test.
class TexturedTables : public FaceColourProgress {
  protected:
    void SetUp() override {
        FaceColourProgress::SetUp();
        // The picture is 64 x 32 with four bytes per pixel, so row y starts at byte 256 * y. The
        // level points into this buffer, which must not be resized while a test uses it.
        pixels.assign(64 * 32 * 4, 200);
        for (int y = 0; y < 32; ++y)
            rows[y] = pixels.data() + 4 * 64 * y;
        level = MipLevel{1, 1, 64, 32, nullptr, pixels.data(), rows, nullptr};
        // It has the same size but no pixels, to show that a level being present is not enough to
        // make a layer.
        empty = MipLevel{1, 1, 64, 32, nullptr, nullptr, nullptr, nullptr};
    }
    void TearDown() override {
        // The levels are members of this object and not heap blocks. The links are cut before the
        // base TearDown, so that freeing the trees cannot try to free them.
        for (PropMapping *m : maps)
            m->mip_chain = nullptr; // the levels are the test's
        FaceColourProgress::TearDown();
    }
    // A material whose tree is a chain of map nodes over a leaf; returns its index.
    int textured(std::vector<MipLevel *> chains, std::vector<int> white = {}) {
        PropNode *tree = proptree_new_node('e');
        std::size_t start = maps.size();
        // The tree is built from the leaf upward, so the last chain is wrapped first and chain 0
        // ends up as the root. Testing before the decrement lets the unsigned counter stop at 0.
        for (std::size_t k = chains.size(); k-- > 0;) {
            auto *m = static_cast<PropMapping *>(proptree_new_node('m'));
            m->child = tree;
            m->mip_chain = chains[k];
            m->map_flags |= map_flag_key_colour;
            m->texture = 0; // listed as a map with a picture; its pixels are the chain above
            if (std::find(white.begin(), white.end(), (int)k) != white.end())
                m->surface.transmission[0] = m->surface.transmission[1] = m->surface.transmission[2] = 255;
            maps.push_back(m);
            tree = m;
        }
        // Nodes were added leaf side first. Only those of this call are reversed, so the entries
        // of earlier materials keep their places.
        std::reverse(maps.begin() + (long)start, maps.end()); // maps[k] is node k from the root
        // The count before the add is the index the new material receives.
        int i = materials_count();
        materials_add(1);
        material_set_tree(i, tree);
        return i;
    }
    // n faces of material m in a strip.
    static void strip_of(int m, int n) {
        // The vertex pairs and winding follow the strip of the base fixture, but the faces belong
        // to the given material and lie at z = 300.
        int first = scene_root->vertices.count;
        for (int k = 0; k <= n / 2 + 1; ++k) {
            double p[3] = {(double)k, 0, 300}, q[3] = {(double)k, 1, 300};
            scene_vertex_append(p);
            scene_vertex_append(q);
        }
        for (int f = 0; f < n; ++f) {
            int k = first + 2 * (f / 2);
            if (f % 2 == 0)
                scene_add_triangle(m, k, k + 1, k + 2, false);
            else
                scene_add_triangle(m, k + 1, k + 3, k + 2, false);
        }
    }
    std::vector<unsigned char> pixels;
    unsigned char *rows[32];
    MipLevel level, empty;
    std::vector<PropMapping *> maps;
};

TEST_F(TexturedTables, LayersAreMapsWithPixelsThatDoNotFullyTransmit) {
    // Three nodes, of which only the first can be a layer: the second transmits white fully and
    // the third has a level without pixels.
    int m = textured({&level, &level, &empty}, {1});
    maps[0]->map_flags |= map_flag_repeat_u;
    maps[0]->gap_u = 0.5;
    maps[0]->inv_size_u = 1;
    quickview_enter(384, 288);
    const QuickViewMaterialInfo &info = quickview_tables().info[m];
    ASSERT_EQ(info.layer_count, 1) << "a white-transmitting node and one with an empty chain are not layers";
    const QuickViewLayer &layer = info.layers[0];
    EXPECT_EQ(layer.node, maps[0]);
    EXPECT_EQ(layer.width, 64);
    EXPECT_EQ(layer.height, 32);
    // The gap is 0.5 * 64 * 1 = 32 pixels, so the pattern repeats every 64 + 32 = 96. The other
    // direction has no repeat flag and its period stays 0.
    EXPECT_EQ(layer.period_u, 96) << "width + trunc(gap x width x scale)";
    EXPECT_EQ(layer.period_v, 0);
    EXPECT_EQ(layer.repeat_u, 1);
    // The layer uses the level's own row pointers and not a copy, so the level has to outlive the
    // tables.
    EXPECT_EQ(layer.rows[5], rows[5]);
}

TEST_F(TexturedTables, CoordinateBlocksHold1024FacesAndAProgressWindowShowsAbove10000) {
    // A block is full at 1024 faces, and face 1025 opens the second. Ten blocks hold 10240 faces,
    // so 10000 and 10001 differ only in the progress window.
    const struct {
        int faces, blocks;
        bool window;
    } cases[] = {{1024, 1, false}, {1025, 2, false}, {10000, 10, false}, {10001, 10, true}};
    // The material is made once, before the loop, and its index is used again for each new scene.
    int m = textured({&level});
    for (const auto &c : cases) {
        scene_recreate();
        strip_of(m, c.faces);
        QuickViewMode = 3;
        quickview_enter(384, 288);
        // Reset after the entry, so that only windows opened by preparing and drawing are counted.
        progress_state_reset();
        quickview_prepare_mode(3);
        quickview_redraw();
        const QuickViewFaceUV &uv = quickview_tables().face_uv;
        EXPECT_EQ(uv.block_count, c.blocks) << c.faces;
        // The last block holds three coordinate pairs per remaining face. For 1025 faces that is 3
        // pairs, and for 10001 it is 3 * (10001 - 9216) = 2355.
        EXPECT_EQ(uv.pairs[uv.block_count - 1], 3 * (c.faces - 1024 * (c.blocks - 1))) << c.faces;
        EXPECT_EQ(progress_state().opens, c.window ? 1 : 0) << c.faces;
        quickview_leave();
    }
}

TEST_F(TexturedTables, MemoryReleaseFreesTheBlocksAndTheNextTexturedRedrawRebuildsThem) {
    int m = textured({&level});
    strip_of(m, 10);
    QuickViewMode = 3;
    quickview_enter(384, 288);
    quickview_prepare_mode(3);
    quickview_redraw();
    const QuickViewTables &t = quickview_tables();
    ASSERT_NE(t.face_uv.blocks, nullptr);
    // The counter separates a rebuild from blocks that were never released, and shows that exactly
    // one build follows.
    long builds = t.uv_builds;
    app_release_memory();
    EXPECT_EQ(t.face_uv.blocks, nullptr);
    QuickViewMode = 1;
    // A redraw in a wire mode must leave the blocks released, or the memory given back would be
    // taken again for coordinates that mode does not use.
    quickview_redraw();
    EXPECT_EQ(t.uv_builds, builds) << "only the textured mode builds them";
    QuickViewMode = 3;
    // No prepare call comes before this redraw: the textured drawing itself has to find the blocks
    // missing and make them.
    quickview_redraw();
    EXPECT_NE(t.face_uv.blocks, nullptr);
    EXPECT_EQ(t.uv_builds, builds + 1);
}

} // namespace
