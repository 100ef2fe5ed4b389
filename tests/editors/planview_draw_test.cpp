// Plan view drawing, read back from the window's surface: the wireframe with hidden materials and
// clipping, and the handle types' parts (markers, radius circles, cones, squares, sun and north
// arrows, icons at the borders, the star), drawn buffered and direct alike.
#include "tests/editors/planview_fixture.h"

#include <filesystem>

#include "animation/anim_plan.h"
#include "animation/anim_table.h"
#include "platform/display.h"

using namespace plan_test;

namespace {

constexpr std::uint32_t marker_colour = 0x123456;
constexpr std::uint32_t icon_colour = 0x654321;

class PlanDrawTest : public PlanViewTest {
  protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        three_boxes();
        ASSERT_TRUE(open_view());
        planview_init_projections(view);
    }
    PlanHandle *selected(int id) {
        planview_select_handle(view, id, 1);
        return handle(id);
    }
    int px(const PlanHandle *h) const { return h->position_px[0]; }
    int py(const PlanHandle *h) const { return h->position_px[1]; }
};

TEST_F(PlanDrawTest, TheWireframeShowsVisibleMaterialsOnly) {
    struct Corner {
        double x, y, z;
        bool drawn;
    };
    const Corner corners[] = {{0, 0, 0, true},  {10, 4, 10, true}, {40, 2, 30, true},
                              {30, 0, 20, true}, {20, 0, 0, false}, {24, 8, 4, false}};
    for (int p : {PLAN_TOP, PLAN_FRONT, PLAN_SIDE}) {
        planview_redraw_background(view, p, 1);
        for (const Corner &c : corners) {
            const double w[3] = {c.x, c.y, c.z};
            int x, y;
            planview_world_to_pixel(view, w, &x, &y);
            x = std::clamp(x, 0, view->width - 1);
            y = std::clamp(y, 0, view->height - 1);
            if (c.drawn) {
                EXPECT_EQ(pixel(x, y), plan_colours.wireframe) << p << " " << c.x << "," << c.y << "," << c.z;
            } else if (p == PLAN_TOP) { // the hidden box stands alone only seen from above
                EXPECT_NE(pixel(x, y), plan_colours.wireframe) << c.x << "," << c.y << "," << c.z;
            }
        }
    }
    // An edge's middle is drawn too: the top projection's first box, front edge z = 0.
    planview_redraw_background(view, PLAN_TOP, 1);
    const double mid[3] = {5, 0, 0};
    int x, y;
    planview_world_to_pixel(view, mid, &x, &y);
    EXPECT_EQ(pixel(x, y), plan_colours.wireframe);
}

TEST_F(PlanDrawTest, ASegmentCrossingTwoBordersKeepsItsInViewPixelsAndBothEnds) {
    std::fill(view->work, view->work + view->width * view->height, 0u);
    view->target_buffer = view->work;
    planview_buffer_line(view, -10, 60, 60, -10, 0xFFFFFF); // crosses the left and the top border
    EXPECT_EQ(work(0, 50), 0xFFFFFFu);
    EXPECT_EQ(work(50, 0), 0xFFFFFFu);
    EXPECT_EQ(work(25, 25), 0xFFFFFFu);
    planview_buffer_line(view, 3, 4, 9, 7, 0xABCDEF);
    EXPECT_EQ(work(3, 4), 0xABCDEFu);
    EXPECT_EQ(work(9, 7), 0xABCDEFu);
    planview_buffer_line(view, -5, -5, -1, 200, 0x111111); // wholly outside: nothing
    for (int y = 0; y < view->height; ++y)
        EXPECT_NE(work(0, y), 0x111111u);
}

TEST_F(PlanDrawTest, OmniRadiusMarkersAndCircles) {
    define_icon("icone_poignee.tga", 3, 3, marker_colour);
    struct Case {
        double r1, r2;
        double scale;
        int marker1, marker2; // pixels right of the centre
        bool circles;
    };
    for (const Case &c : {Case{0, 0, 0, 10, 17, false}, Case{5, 5, 4, 20, 21, true}}) {
        planview_free_handles(view);
        int id = add(PLAN_OMNI, {20, 2, 15});
        planview_set_handle_extra(view, id, c.r1, c.r2, 0);
        if (c.scale > 0) {
            // The next redraw keeps the mapping: the light at the view's centre at that scale.
            view->scale = c.scale;
            view->offset_h = 20 * c.scale - view->width / 2;
            view->offset_v = 15 * c.scale - view->height / 2;
        }
        PlanHandle *h = selected(id);
        planview_redraw(view);
        EXPECT_EQ(pixel(px(h) + c.marker1, py(h)), marker_colour) << c.r1;
        EXPECT_EQ(pixel(px(h) + c.marker2, py(h)), marker_colour) << c.r1;
        // Straight above the centre lie the circles' 90-degree vertices.
        EXPECT_EQ(pixel(px(h), py(h) - c.marker1) == plan_colours.radius, c.circles) << c.r1;
        EXPECT_EQ(pixel(px(h), py(h) - c.marker2) == plan_colours.radius, c.circles) << c.r1;
        if (!c.circles) {
            EXPECT_EQ(count_in_window(plan_colours.radius), 0);
        }
    }
}

TEST_F(PlanDrawTest, HandleParts) {
    const double above[3] = {20, 2, 28};
    struct Case {
        const char *name;
        std::uint32_t type;
        std::uint32_t flags;
        bool select;
        bool same_target;
        int dx, dy;           // a probe relative to the position pixel
        std::uint32_t colour; // expected there (0xFFFFFFFF: the background)
    };
    const std::uint32_t vis = PlanHandleFlags::visible;
    const Case cases[] = {
        // A spot whose target is its position: the cone is a circle of radius 10.
        {"spot circle", PLAN_SPOT, vis, true, true, 0, -10, 0xFFFFFFFE},
        // An eye whose target shows only when selected: its square alone.
        {"eye square", PLAN_EYE, vis | PlanHandleFlags::target_when_selected, false, false, 4, 4, 0xFFFFFFFD},
        {"eye no arrow", PLAN_EYE, vis | PlanHandleFlags::target_when_selected, false, false, 0, -30, 0xFFFFFFFF},
        {"eye arrow", PLAN_EYE, vis, false, false, 0, -30, 0xFFFFFFFD},
        // An omni never draws an arrow to its target.
        {"omni no arrow", PLAN_OMNI, vis, true, false, 0, -30, 0xFFFFFFFF},
        // Without its icon a light is the star.
        {"star", PLAN_OMNI, vis, false, false, 5, 0, 0xFFFFFFFC},
        {"star diagonal", PLAN_OMNI, vis, false, false, 4, -4, 0xFFFFFFFC},
        {"cross", PLAN_CROSS, vis, false, false, 5, 0, 0xFFFFFFFC},
    };
    for (const Case &c : cases) {
        planview_free_handles(view);
        const double at[3] = {20, 2, 15};
        int id = add(c.type, {at[0], at[1], at[2]}, c.same_target ? at : above, c.flags);
        if (c.type == PLAN_SPOT)
            planview_set_handle_angle(view, id, 40, 0);
        if (c.select)
            planview_select_handle(view, id, 0);
        planview_redraw(view);
        PlanHandle *h = handle(id);
        std::uint32_t want = c.colour == 0xFFFFFFFF   ? plan_colours.background
                             : c.colour == 0xFFFFFFFE ? plan_colours.selection
                             : c.colour == 0xFFFFFFFD ? plan_colours.handle
                                                      : plan_colours.accent;
        EXPECT_EQ(pixel(px(h) + c.dx, py(h) + c.dy), want) << c.name;
    }
    // The eye with its target hidden draws exactly its 10 x 10 square.
    planview_free_handles(view);
    add(PLAN_EYE, {20, 2, 15}, above, vis | PlanHandleFlags::target_when_selected);
    planview_redraw(view);
    EXPECT_EQ(count_in_window(plan_colours.handle), 100);
}

TEST_F(PlanDrawTest, SunArrowsEverywhereAndTheNorthArrowOnlyFromAbove) {
    struct Case {
        double x, y, z;
        int projection;
        bool north;
    };
    for (const Case &c : {Case{1, 0, 1, PLAN_SIDE, false}, Case{1, 0, 1, PLAN_FRONT, false},
                          Case{1, 0, 0, PLAN_TOP, true}}) {
        planview_free_handles(view);
        const double north[3] = {0, 0, 0};
        add(PLAN_SUN, {c.x, c.y, c.z}, north);
        planview_redraw_background(view, c.projection, 1);
        EXPECT_GT(count_in_window(plan_colours.accent), 100) << c.projection;
        int corner = 0;
        int size = (int)((std::min(view->width, view->height) + 10) * 0.3);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                corner += pixel(x, y) == plan_colours.accent;
        EXPECT_EQ(corner > 0, c.north) << c.projection;
    }
}

TEST_F(PlanDrawTest, AnIconTouchingTheRightOrBottomBorderIsLeftOut) {
    define_icon("icone_ampoule0.tga", 5, 5, icon_colour);
    struct Case {
        int right_gap, bottom_gap; // free pixels between the icon and the border
        bool drawn;
    };
    for (const Case &c : {Case{1, 20, true}, Case{0, 20, false}, Case{20, 1, true}, Case{20, 0, false}}) {
        planview_free_handles(view);
        // The icon spans the centre column - 2 to + 2, so its free gap is width - (centre + 3).
        int column = view->width - c.right_gap - 3, row = view->height - c.bottom_gap - 3;
        double h, v;
        planview_pixel_to_world(view, column, row, &h, &v);
        add(PLAN_OMNI, {h + 0.5 / view->scale, 0, v + 0.5 / view->scale});
        planview_redraw(view);
        EXPECT_EQ(count_in_window(icon_colour) == 25, c.drawn) << c.right_gap << " " << c.bottom_gap;
        if (!c.drawn) {
            EXPECT_EQ(count_in_window(icon_colour), 0);
        }
    }
}

TEST_F(PlanDrawTest, DirectAndBufferedDrawingGiveTheSamePixels) {
    define_icon("icone_poignee.tga", 3, 3, marker_colour);
    const double target[3] = {35, 2, 25};
    int ids[] = {add(PLAN_EYE, {10, 2, 10}, target), add(PLAN_SPOT, {12, 2, 20}, target),
                 add(PLAN_BAND, {5, 1, 25}, target), add(PLAN_AXIS_X, {3, 1, 3}, target)};
    planview_set_handle_angle(view, ids[0], 30, 0);
    planview_set_handle_angle(view, ids[1], 50, 0);
    planview_set_handle_angle(view, ids[2], 4, 0);
    planview_select_handle(view, ids[1], 0);
    planview_redraw(view);
    std::vector<std::uint32_t> buffered;
    for (int y = 0; y < view->height; ++y)
        for (int x = 0; x < view->width; ++x)
            buffered.push_back(pixel(x, y));
    for (int id : ids)
        handle(id)->flags |= PlanHandleFlags::overlay;
    planview_redraw(view);
    std::vector<std::uint32_t> direct;
    for (int y = 0; y < view->height; ++y)
        for (int x = 0; x < view->width; ++x)
            direct.push_back(pixel(x, y));
    int differing = 0;
    for (std::size_t i = 0; i < direct.size(); ++i)
        differing += direct[i] != buffered[i];
    EXPECT_EQ(differing, 0);
}

// The animation editor's handles: path keys (3), timing keys (5) and their crosses (7) show only
// for the current animation's keys within the path, path keys in the control-point mode and the
// other two in the key mode; a timing key shows the icon of its kind, one further when selected.
class PlanAnimationDrawTest : public PlanDrawTest {
  protected:
    Animation *anim = nullptr;
    void SetUp() override {
        PlanDrawTest::SetUp();
        Animation record{};
        record.flags = 3;
        record.path = anim_path_new(4); // one segment
        record.key_count = 3;
        record.keys = new AnimationKey[3]();
        record.keys[0].kind = 1;
        record.keys[1].kind = 0;
        record.keys[2].kind = 1;
        record.keys[2].segment = 5; // beyond the path's one segment
        anim = &anim_table[anim_table_append(record)];
        for (int i = 0; i < PLAN_PATH_ICON_COUNT; ++i)
            define_icon(path_icon_name(i), 5, 5, icon_colour + i);
    }
    void TearDown() override {
        anim_current = nullptr;
        anim_editor_mode = 0;
        anim_free_all();
        PlanDrawTest::TearDown();
    }
    static const char *path_icon_name(int i) {
        static const char *names[PLAN_PATH_ICON_COUNT] = {
            "icone_parcours.tga",  "icone_parcours2.tga",  "icone_visee.tga",
            "icone_visee2.tga",    "icone_trav_pano.tga",  "icone_trav_pano2.tga",
            "icone_trav_pano_global.tga", "icone_trav_pano_global2.tga", "icone_timing.tga",
            "icone_timing2.tga",   "t_egal_0.tga"};
        return names[i];
    }
    int add_key(std::uint32_t type, int key, std::uint32_t flags) {
        int id = add(type, {20, 2, 15}, nullptr, flags);
        handle(id)->owner = anim;
        handle(id)->key_index = key;
        return id;
    }
};

TEST_F(PlanAnimationDrawTest, KeyHandlesOfTheCurrentAnimationOnlyInTheirMode) {
    const std::uint32_t vis = PlanHandleFlags::visible;
    struct Case {
        const char *name;
        std::uint32_t type;
        int key;
        bool current;
        int mode;
        bool selected;
        int dx, dy;            // a pixel from the handle's centre
        std::uint32_t colour;  // expected there; 0xFFFFFFFF: anything but a handle's part
    };
    const std::uint32_t handle_c = 0xFF0000, path_c = 0x732C09, black = 0x000000;
    const Case cases[] = {
        {"path key: black centre", PLAN_PATH_KEY, 0, true, 0, false, 0, 0, black},
        {"path key: outline", PLAN_PATH_KEY, 0, true, 0, false, 2, 0, handle_c},
        {"path key: another animation", PLAN_PATH_KEY, 0, false, 0, false, 0, 0, 0xFFFFFFFF},
        {"path key: key mode", PLAN_PATH_KEY, 0, true, 1, false, 0, 0, 0xFFFFFFFF},
        {"path key: beyond the path", PLAN_PATH_KEY, 3, true, 0, false, 0, 0, 0xFFFFFFFF},
        {"timing key: icon of kind 1", PLAN_TIMING_KEY, 0, true, 1, false, 0, 0, icon_colour + 0},
        {"timing key: selected", PLAN_TIMING_KEY, 0, true, 1, true, 0, 0, icon_colour + 1},
        {"timing key: icon of kind 0", PLAN_TIMING_KEY, 1, true, 1, false, 0, 0, icon_colour + 8},
        {"timing key: control-point mode", PLAN_TIMING_KEY, 0, true, 0, false, 0, 0, 0xFFFFFFFF},
        {"timing key: beyond the path", PLAN_TIMING_KEY, 2, true, 1, false, 0, 0, 0xFFFFFFFF},
        {"cross", PLAN_TIMING_CROSS, 0, true, 1, false, 10, 0, path_c},
        {"cross of a time key", PLAN_TIMING_CROSS, 1, true, 1, false, 10, 0, 0xFFFFFFFF},
        {"cross: another animation", PLAN_TIMING_CROSS, 0, false, 1, false, 10, 0, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        planview_free_handles(view);
        anim_current = c.current ? anim : nullptr;
        anim_editor_mode = c.mode;
        int id = add_key(c.type, c.key, vis);
        if (c.selected)
            planview_select_handle(view, id, 0);
        planview_redraw(view);
        PlanHandle *h = handle(id);
        std::uint32_t got = pixel(px(h) + c.dx, py(h) + c.dy);
        if (c.colour == 0xFFFFFFFF) {
            EXPECT_NE(got, black) << c.name;
            EXPECT_NE(got, handle_c) << c.name;
            EXPECT_NE(got, path_c) << c.name;
            EXPECT_TRUE(got < icon_colour || got > icon_colour + 10) << c.name;
        } else {
            EXPECT_EQ(got, c.colour) << c.name;
        }
    }
}

TEST_F(PlanAnimationDrawTest, TheFirstPathKeyAfterAnotherKeysHandleShowsTheStartMarker) {
    anim_current = anim;
    const double target[3] = {40, 2, 15}; // the path runs to the right: the bar goes up
    for (bool older_is_other_key : {true, false}) {
        planview_free_handles(view);
        int older = planview_add_handle(view, PLAN_PATH_KEY, std::vector<double>{0, 2, 0}.data(), nullptr,
                                        PlanHandleFlags::visible, 40, nullptr, nullptr, nullptr, nullptr);
        handle(older)->owner = anim;
        handle(older)->key_index = older_is_other_key ? 1 : 0;
        int id = planview_add_handle(view, PLAN_PATH_KEY, std::vector<double>{20, 2, 15}.data(), target,
                                     PlanHandleFlags::visible, 40, nullptr, nullptr, nullptr, nullptr);
        handle(id)->owner = anim;
        planview_redraw(view);
        PlanHandle *h = handle(id);
        // The bar's middle, 20 pixels above the key, in the path colour.
        EXPECT_EQ(pixel(px(h), py(h) - 20) == plan_colours.path, older_is_other_key) << older_is_other_key;
    }
}

// The picture to look at: one handle of each kind a light and camera editor uses over the
// fixture's boxes, the spot selected, written as a screenshot that a reader nobody here wrote
// accepts.
TEST_F(PlanDrawTest, AScreenshotOfEveryLightAndCameraHandle) {
    define_icon("icone_poignee.tga", 5, 5, marker_colour);
    const double t_right[3] = {32, 2, 15}, t_up[3] = {20, 8, 26}, north[3] = {30, 0, 0};
    int spot = add(PLAN_SPOT, {20, 2, 15}, t_right);
    planview_set_handle_angle(view, spot, 40, 0);
    planview_set_handle_extra(view, spot, 3, 6, 0);
    add(PLAN_OMNI, {5, 2, 25});
    add(PLAN_PARALLEL, {35, 2, 5}, t_up);
    add(PLAN_EYE, {2, 2, 2}, t_right);
    planview_add_handle(view, PLAN_SUN, std::vector<double>{1, 1, 1}.data(), north, PlanHandleFlags::visible, 40,
                        nullptr, nullptr, nullptr, nullptr);
    add(PLAN_CROSS, {15, 2, 5});
    add(PLAN_AXIS_X, {10, 2, 10}, std::vector<double>{16, 2, 10}.data());
    add(PLAN_AXIS_Y, {10, 2, 10}, std::vector<double>{10, 8, 10}.data());
    add(PLAN_AXIS_Z, {10, 2, 10}, std::vector<double>{10, 2, 16}.data());
    int band = add(PLAN_BAND, {25, 2, 28}, std::vector<double>{38, 2, 28}.data());
    planview_set_handle_angle(view, band, 3, 0);
    planview_select_handle(view, spot, 1);
    std::string shot = (std::filesystem::path(std::getenv("HOME")) / "planview.tga").string();
    ASSERT_TRUE(plat_screenshot(shot));
    int status = std::system(("identify " + shot + " > /dev/null 2>&1").c_str());
    EXPECT_EQ(status, 0);
    // The spot selected: its centre in the selection colour (the star), its cone in the view.
    EXPECT_GT(count_in_window(plan_colours.selection), 40);
    EXPECT_GT(count_in_window(0xFF0000), 100); // the eye's square and the x axis arrow
}

} // namespace
