// The row lists by mode, the node selector built in the full material panel (count, spacing,
// colours and the press that changes the edited leaf), the texture-scale group (range rule, the
// x10 buttons, the slider scaling the solid frames) and the two-point turn of the solid frame.
#include <cmath>
#include <limits>
#include <vector>

#include "app/expert_menus.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "materials/colour_panel.h"
#include "materials/picker.h"
#include "materials/proptree_view.h"
#include "materials/texmap.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace {

constexpr int full_window = 2;

// The tests work on process-wide state: the tool windows, the material list, the current tool and
// panel, and expert_mode. The fixture puts it back to a known state on both sides of each test, so
// that no test depends on which one ran before it.
class ProptreeViewTest : public std_windows::StandardWindows {
  protected:
    // The base fixture comes first. The reciprocal square root and trigonometry tables are filled
    // here, before a test body calls code that turns or normalises vectors.
    void SetUp() override {
        StandardWindows::SetUp();
        MaterialsTest::reset_all();
        rsqrt_table_init();
        trig_tables_init();
        expert_mode = 0;
        current_panel_id = 0;
    }
    // The panels and windows are closed before reset_all, so that none of them is still open on a
    // tree when the materials go. The base class is taken down last, the reverse of SetUp. The
    // closing calls are made whether or not the test opened the window.
    void TearDown() override {
        matpanel_close();
        texscale_close();
        proptree_view_close();
        picker_close();
        itf_window_close(full_window);
        tool_current_set(-1);
        expert_mode = 0;
        current_panel_id = 0;
        MaterialsTest::reset_all();
        StandardWindows::TearDown();
    }
    // Makes tree the tree of material 0 and selects it for editing. The previous tree is freed
    // here and the material keeps the new one, so a test must not free what it passes in, nor use
    // pointers into the former tree after a second call. A material is added only when there is
    // none, which lets a test call this repeatedly.
    static void current(PropNode *tree, MaterialFlags flags = 0) {
        if (materials_count() == 0)
            materials_add(1);
        material_select(0);
        proptree_free(material_cur_tree());
        material_cur_set_tree(tree);
        material_cur_set_flags(flags);
        // The row numbers go back to 0 before the selection calls, because a row left from a
        // longer tree could lie past the end of this one.
        material_cur_set_tree_view_node(0);
        material_cur_set_tree_view_map(0);
        shader_select_material(0);
        shader_select_node();
    }
    // Has to return void, since ASSERT_EQ leaves the function with a plain return.
    static void open_window() {
        ASSERT_EQ(itf_window_open(full_window, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr),
                  1);
    }
    // A solid whose frame is the world axes with a cell of 1 in each direction. From this start a
    // scale factor can be read straight from cell, and a turn shows as a departure from 0 and 1.
    static PropSolid *identity_solid(PropNode *a, PropNode *b) {
        PropSolid *c = MaterialsTest::solid(a, b);
        const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int k = 0; k < 3; ++k)
            c->axis_u[k] = axes[0][k], c->axis_v[k] = axes[1][k], c->axis_w[k] = axes[2][k];
        for (double &x : c->cell)
            x = 1;
        return c;
    }
};

TEST_F(ProptreeViewTest, RowListsFollowTheModeAndSkipMapsWithoutTexture) {
    PropLeaf *e1 = MaterialsTest::leaf(1), *e2 = MaterialsTest::leaf(2);
    PropMapping *own = MaterialsTest::map(MaterialsTest::solid(e1, MaterialsTest::turbulence(e2)), "own.tga",
                                          map_flag_own);
    materials_add(2);
    material_set_tree(0, own);
    material_set_tree(1, MaterialsTest::map(MaterialsTest::leaf(3), nullptr)); // texture -1
    // The leaves come in tree order, with e2 found through the turbulence node. Mode 0 gives no
    // maps, while modes 1 and 2 add the own map above the solid.
    struct Case {
        int material, mode;
        std::vector<PropLeaf *> leaves;
        std::vector<PropMapping *> maps;
    } cases[] = {{0, 0, {e1, e2}, {}}, {0, 1, {e1, e2}, {own}}, {0, 2, {e1, e2}, {own}}};
    for (const Case &c : cases) {
        PropLeaf **leaves = nullptr;
        PropMapping **maps = nullptr;
        int n = -1, m = -1;
        proptree_rows_get(c.material, &n, &leaves, &m, &maps, c.mode);
        EXPECT_EQ(std::vector<PropLeaf *>(leaves, leaves + n), c.leaves) << c.mode;
        EXPECT_EQ(std::vector<PropMapping *>(maps, maps + m), c.maps) << c.mode;
    }
    for (int mode : {0, 1, 2}) {
        int n = -1, m = -1;
        // With null for both arrays the call is used for its counts alone. The leaf under the
        // untextured map is still counted.
        proptree_rows_get(1, &n, nullptr, &m, nullptr, mode);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(m, 0) << "a map without a texture, mode " << mode;
    }
}

TEST_F(ProptreeViewTest, TheSelectorPlacesTenButtonsAndAPressChangesTheLeaf) {
    std::vector<PropLeaf *> leaves;
    PropNode *tree = nullptr;
    // Built from the deepest leaf outward, so leaf 0 ends up at the root's first child and
    // leaves[i] is the i-th leaf from the top. The red part is 20 * i, which tells the leaves
    // apart by colour.
    for (int i = 11; i >= 0; --i) {
        leaves.insert(leaves.begin(), MaterialsTest::leaf(20 * i, 100, 50));
        tree = tree ? static_cast<PropNode *>(MaterialsTest::solid(leaves.front(), tree)) : leaves.front();
    }
    current(tree);
    expert_mode = 1;
    tool_current_set(30); // the material tool, whose panel a press reopens
    ASSERT_EQ(matpanel_open(0), 1);
    ASSERT_TRUE(proptree_view_shown());
    // The tree has twelve leaves, so this also shows that the row stops at ten buttons.
    ASSERT_EQ(proptree_view_button_count(), 10);
    int x = 0, y = 0, w = 0, h = 0, bw = 0, bh = 0;
    itf_item_position(full_window, 8000, &x, &y);
    itf_item_size(full_window, 8000, &w, &h);
    itf_item_size(full_window, 8001, &bw, &bh);
    // The free width is shared by 13 gaps: nine between the ten buttons and two at each end. The
    // first button therefore starts at x + 2 * spacing, and what the integer division drops stays
    // at the right.
    int spacing = (w - 10 * bw) / 13;
    for (int i = 0; i < 10; ++i) {
        Control *c = proptree_view_button(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->x, x + 2 * spacing + i * (bw + spacing)) << i;
        EXPECT_EQ(c->y, y + (h - bh) / 2) << i;
    }
    // The pending work is done before the pixel is read, so that the composite can show the drawn
    // buttons.
    drain();
    Control *third = proptree_view_button(3);
    PlatPoint p = screen_of(third->window, third->x + third->w / 2, third->y + third->h / 2);
    std::uint32_t px = 0;
    plat_read_composite({p.x, p.y, 1, 1}, &px);
    // Leaf 3 was made with 20 * 3 = 60, 100 and 50, which is 3C, 64 and 32 in hexadecimal. The
    // mask drops the top byte, which is not part of the colour.
    EXPECT_EQ(px & 0xFFFFFF, 0x3C6432u) << "the leaf's diffuse colour";
    EXPECT_TRUE(ctl_is_pressed(proptree_view_button(0)));

    click_control(third);
    EXPECT_EQ(material_cur_tree_view_node(), 3);
    EXPECT_EQ(edit_node, leaves[3]);
    EXPECT_EQ(current_panel_id, 1) << "the panel reopened for it";
    // The button is fetched again instead of going through third, because the press reopened the
    // panel and the old control may be gone.
    ASSERT_NE(proptree_view_button(3), nullptr);
    EXPECT_TRUE(ctl_is_pressed(proptree_view_button(3)));
    EXPECT_FALSE(ctl_is_pressed(proptree_view_button(0)));
}

TEST_F(ProptreeViewTest, TheScaleRangeFollowsTheDecadeOfTheScale) {
    const double inf = std::numeric_limits<double>::infinity();
    // Between powers of ten the next one up is taken: 3.5 gives 10 and 0.05 gives 0.1. Exact
    // powers differ: 10 stays 10, but 0.1 goes up to 1 and 1 gives 2. Zero gets 1e-8, so the range
    // is not empty, and infinity falls back to the range for 1.
    struct Case {
        double scale, maximum;
    } cases[] = {{1, 2}, {3.5, 10}, {10, 10}, {0.05, 0.1}, {0.1, 1}, {0.5, 1}, {1e300, 1e300}, {inf, 2}, {0, 1e-8}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(texscale_maximum_for(c.scale), c.maximum) << c.scale;
}

TEST_F(ProptreeViewTest, TheScaleGroupScalesTheSolidFrames) {
    // A billboard material edits its own root map (listed in expert mode), which makes the group
    // active.
    expert_mode = 1;
    // The test keeps c to watch its cell. It hangs in the material's tree and is valid until the
    // second call of current below.
    PropSolid *c = identity_solid(MaterialsTest::leaf(), MaterialsTest::leaf());
    current(MaterialsTest::map(c, "own.tga", map_flag_own), material_flag_billboard);
    material_cur_set_texture_scale(3.5);
    open_window();
    texscale_show(full_window);
    ASSERT_NE(texscale_slider(), nullptr);
    EXPECT_TRUE(ctl_is_enabled(texscale_slider()));
    EXPECT_EQ(texscale_maximum(), 10);
    // Item 7007 multiplies the range by ten: two presses take the maximum from 10 through 100 to
    // 1000.
    Control *ten = item_control(full_window, 7007);
    ASSERT_NE(ten, nullptr);
    click_control(ten);
    click_control(ten);
    EXPECT_EQ(texscale_maximum(), 1000);
    EXPECT_EQ(texscale_slider()->axis_x.maximum, 1000);
    EXPECT_EQ(material_cur_texture_scale(), 3.5) << "the range buttons leave the scale";

    // Showing the group again works the range out afresh from the scale. At scale 1 it is 0 to 2,
    // so the slider value 2 set next is the top of the range.
    material_cur_set_texture_scale(1);
    texscale_show(full_window);
    ctl_set_values(texscale_slider(), 2, 2, CTL_WHEN_CHANGED, CTL_ALWAYS);
    EXPECT_EQ(material_cur_texture_scale(), 2);
    EXPECT_EQ(c->cell[0], 2) << "scaled by 2 / 1";

    // A scale that is not finite shows 0..2 at 1 and changes nothing.
    material_cur_set_texture_scale(std::numeric_limits<double>::infinity());
    texscale_show(full_window);
    EXPECT_EQ(texscale_maximum(), 2);
    EXPECT_EQ(ctl_get_x(texscale_slider()), 1);
    EXPECT_TRUE(std::isinf(material_cur_texture_scale()));
    EXPECT_EQ(c->cell[0], 2);

    // A plain material edits a leaf: the group is disabled.
    current(identity_solid(MaterialsTest::leaf(), MaterialsTest::leaf()));
    texscale_show(full_window);
    EXPECT_FALSE(ctl_is_enabled(texscale_slider()));
}

TEST_F(ProptreeViewTest, TwoPickedPointsTurnTheSolidFrame) {
    struct Case {
        double a[3], b[3];
        int turned, axis;
    } cases[] = {
        {{0, 0, 0}, {5, 0, 0}, 1, 2},  // along the first axis: the third is chosen and turned
        {{0, 0, 0}, {0, 3, 0}, 0, 1},  // along the second: it is chosen, and already points there
        {{1, 2, 3}, {1, 2, 3}, 0, -1}, // two equal points give no direction
    };
    // The turn changes the axes in place, so each case starts from a fresh identity frame. The
    // frame of the case before is freed by current.
    for (const Case &k : cases) {
        PropSolid *c = identity_solid(MaterialsTest::leaf(), MaterialsTest::leaf());
        current(c);
        int axis = -1;
        EXPECT_EQ(texscale_turn_toward(k.a, k.b, &axis), k.turned) << k.b[0];
        EXPECT_EQ(axis, k.axis);
        // With two equal points the direction has length zero, and dividing by it would leave NaN
        // in the axes.
        for (double v : {c->axis_u[0], c->axis_u[1], c->axis_w[0], c->axis_w[2]})
            EXPECT_TRUE(std::isfinite(v));
        // Either sign is accepted, since an axis along the line may point both ways. Without a
        // turn the third axis must still be exactly 1 in z.
        if (k.turned)
            EXPECT_NEAR(std::fabs(c->axis_w[0]), 1, 1e-6) << "the third axis now points along the picked line";
        else
            EXPECT_EQ(c->axis_w[2], 1);
    }
}

TEST_F(ProptreeViewTest, AControlPickMovesTheSolidFrameAndTheOwnMaps) {
    PropSolid *c = identity_solid(MaterialsTest::leaf(), MaterialsTest::leaf());
    PropMapping *own = MaterialsTest::map(c, "own.tga", map_flag_own);
    current(own);
    // The camera looks along +y with z up, so the normal (0, -1, 0) used below faces it.
    for (int k = 0; k < 3; ++k)
        camera.view_direction[k] = k == 1 ? 1 : 0, camera.up[k] = k == 2 ? 1 : 0;
    PreviewSample press{}, drag{};
    const float hit[3] = {5, 6, 7}, moved[3] = {6, 6, 9}, normal[3] = {0, -1, 0};
    for (int k = 0; k < 3; ++k)
        press.point[k] = hit[k], drag.point[k] = moved[k], press.normal[k] = drag.normal[k] = normal[k];

    mapping_pick_origin(&press, nullptr); // absolute: to the hit point
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c->origin[k], hit[k]) << k;
        EXPECT_EQ(own->origin[k], hit[k]) << k;
    }
    EXPECT_EQ(own->normal[1], -1) << "turned to the face, toward the camera";
    // The two axes of the plane lie along x and z. Their signs are left open, hence the sum of
    // absolute values.
    EXPECT_NEAR(std::fabs(own->base_u[0]) + std::fabs(own->base_v[2]), 2, 1e-3) << "the plane's axes";

    // The offset is (6, 6, 9) - (5, 6, 7) = (1, 0, 2). The origins stood on the press point, so
    // adding it brings them exactly to the drag point.
    mapping_pick_origin(&drag, &press); // relative: by the drag's offset
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c->origin[k], moved[k]) << k;
        EXPECT_EQ(own->origin[k], moved[k]) << k;
    }
    mapping_pick_origin(&drag, &drag); // no offset: nothing moves
    EXPECT_EQ(c->origin[2], moved[2]);
}

} // namespace
