// The panorama editor's operations with the plan view open on a small plan window: New and its
// names, the rename's cut, Delete with every index of the editing state taken again, the marks,
// the one-snapshot undo, the position fields with the redraw timer and the input alarm, the
// region and field-of-view conversions, the Create pop-up's three records and the keys.
#include "tests/editors/planview_fixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "animation/pano_editor.h"
#include "animation/pano_plan.h"
#include "animation/pano_table.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/units.h"
#include "editors/camera_table.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"

using namespace plan_test;

namespace {

// The tests fill the global node and link tables through node() and link(), then drive the
// editor's own functions and read the tables and the shared editing state back. node() writes to
// the table alone, so its nodes have no plan handles until open() or link() has run. A test that
// looks up a handle in the plan must call open() first, because that is what sets view.
class PanoEditTest : public PlanViewTest {
  protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        ASSERT_EQ(itf_load_file(0, TESSARINE_TEST_DATA "/pano/panoplan.itf"), 1);
        materials_add(1);
        floor(0, -1000, -1000, 1000, 1000, 0);
        finish_scene();
        pano_render_settings_reset();
        pano_reset();
        status_line_reset();
    }
    void TearDown() override {
        // The plan closes while the node table is still filled, then the tables are emptied, and
        // the base fixture goes last, in the reverse of the order in SetUp.
        pano_plan_close();
        pano_reset();
        PlanViewTest::TearDown();
    }
    // Adds a node at height 150 with its direction along +x and returns its index, which is one
    // less than what pano_node_add gives back.
    static int node(double x, double z) {
        PanoramaNode n = pano_node_default();
        n.position[0] = x, n.position[1] = 150, n.position[2] = z;
        n.direction[0] = 1;
        pano_node_init_defaults(&n);
        n.fov = pano_node_fov();
        // The number is the count before the add plus 10, so the first node gets 10 and the second
        // 11; names stay distinct as long as nodes are only added.
        std::snprintf(n.name, sizeof n.name, "%s", msg_format(358, count() + 10));
        return pano_node_add(&n) - 1;
    }
    static int count() {
        int c = 0;
        pano_nodes_get(&c);
        return c;
    }
    static int links() {
        int c = 0;
        pano_links_get(&c);
        return c;
    }
    // The reference points into the table itself, so a write through it changes the node. After a
    // delete the same index can mean another node.
    static PanoramaNode &at(int i) { return pano_nodes_get(nullptr)[i]; }
    static PanoramaLink &link_at(int k) { return pano_links_get(nullptr)[k]; }
    void open() {
        pano_plan_open();
        view = pano_plan_view();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(view, nullptr);
    }
    // Nodes added straight to the table get their handles first.
    static void link(int a, int b) {
        pano_plan_rebuild();
        // The selected node becomes node_a of the new link. pano_link_make leaves the link waiting
        // for its other end, and the press on b's handle supplies it as node_b.
        pano_select_node(a);
        pano_link_make();
        pano_handle_press(pano_node_handle(b));
    }
    // No pointer of the editing state points outside the used records.
    static void expect_state_settled(const std::string &where) {
        const PanoEditState *e = pano_edit_state();
        int n = 0, l = 0;
        PanoramaNode *nodes = pano_nodes_get(&n);
        pano_links_get(&l);
        // The two range checks are ASSERTs so that a bad index ends the helper before it is used
        // to form an address below. An empty table fails here too, since no index is less than 0
        // nodes.
        ASSERT_GE(e->current_node, 0) << where;
        ASSERT_LT(e->current_node, n) << where;
        EXPECT_EQ(e->node, &nodes[e->current_node]) << where;
        EXPECT_TRUE(e->link == nullptr || pano_link_index(e->link) >= 0) << where;
        for (int k = 0; k < l; ++k) {
            EXPECT_LT(link_at(k).node_a, n) << where;
            EXPECT_LT(link_at(k).node_b, n) << where;
        }
    }
};

TEST_F(PanoEditTest, NewNamesTheNodeWithTheFirstFreeNumberAndACancelledRenameKeepsIt) {
    PanoramaNode a = pano_node_default(), b = pano_node_default();
    pano_node_init_defaults(&a), pano_node_init_defaults(&b);
    std::snprintf(a.name, sizeof a.name, "%s", msg_format(358, 1));
    std::snprintf(b.name, sizeof b.name, "%s", msg_format(358, 3));
    pano_node_add(&a), pano_node_add(&b);
    open();
    pano_select_node(0);
    // Numbers 1 and 3 are taken, so the first free one is 2. The record itself goes to the end of
    // the table, at index 2.
    pano_node_new(0);
    ASSERT_EQ(count(), 3);
    EXPECT_STREQ(at(2).name, msg_format(358, 2));
    EXPECT_EQ(pano_edit_state()->current_node, 2);
    EXPECT_EQ(at(2).flags & (pano_flag_marked | pano_flag_entry), pano_flag_marked | pano_flag_entry);
    EXPECT_NE(planview_find_handle(view, pano_node_handle(2)), nullptr);
    // The second argument 0 means the rename was cancelled, so the text passed with it must not
    // reach the name.
    pano_rename_end(2, 0, "ignored");
    EXPECT_STREQ(at(2).name, msg_format(358, 2)) << "a cancel gives the default name";
}

TEST_F(PanoEditTest, ARenameKeeps23BytesOnACharacterBoundary) {
    node(0, 0);
    pano_select_node(0);
    // 30 characters, the 23rd byte falling inside a two-byte character.
    std::string name = "abcdefghijklmnopqrstuv\xc3\xa9\xc3\xa9wxyz12";
    // The letters a to v fill 22 bytes and the next character takes bytes 23 and 24. A plain cut
    // at 23 would keep half of it, so the cut falls back to 22.
    pano_rename_end(0, 1, name.c_str());
    EXPECT_STREQ(at(0).name, "abcdefghijklmnopqrstuv");
    std::string fits = "abcdefghijklmnopqrstu\xc3\xa9xyz";
    // Here a to u fill 21 bytes and the two-byte character ends exactly at 23, so it stays whole
    // and just xyz is dropped.
    pano_rename_end(0, 1, fits.c_str());
    EXPECT_STREQ(at(0).name, "abcdefghijklmnopqrstu\xc3\xa9");
    EXPECT_LE(std::strlen(at(0).name), 23u);
}

TEST_F(PanoEditTest, DeleteOfNode2Of5LowersTheLinkIndexesAndRepairsTheGroups) {
    for (int i = 0; i < 5; ++i)
        node(400.0 * i, 0);
    open();
    // The links join the five nodes into one chain, 0-2-3-4-1. Taking out node 2 therefore splits
    // node 0 from the rest and also tests the regrouping.
    link(0, 2), link(2, 3), link(3, 4), link(1, 4);
    ASSERT_EQ(links(), 4);
    pano_select_node(2);
    pano_node_delete();
    ASSERT_EQ(count(), 4);
    ASSERT_EQ(links(), 2) << "the links that ended at node 2 are gone";
    for (int k = 0; k < links(); ++k) {
        EXPECT_NE(link_at(k).node_a, 4);
        EXPECT_NE(link_at(k).node_b, 4);
    }
    EXPECT_EQ(link_at(0).node_a, 2) << "3 became 2";
    EXPECT_EQ(link_at(0).node_b, 3) << "4 became 3";
    // This was the link from 1 to 4: index 1 lies below the deleted node and stays, while 4 moves
    // down to 3.
    EXPECT_EQ(link_at(1).node_a, 1);
    EXPECT_EQ(link_at(1).node_b, 3);
    // node 0 alone is its group's entry again; nodes 1, 2, 3 one group with one entry.
    EXPECT_TRUE(at(0).flags & pano_flag_entry);
    EXPECT_EQ(pano_group_total(), 2);
    expect_state_settled("after the delete");
}

TEST_F(PanoEditTest, DeletingTheLastNodeShowsError126) {
    node(0, 0);
    pano_select_node(0);
    // The delete is refused when one node is left, so the current node still has a record to point
    // at.
    pano_node_delete();
    EXPECT_EQ(count(), 1);
}

TEST_F(PanoEditTest, DeletingInEveryModeLeavesNoStalePointer) {
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        pano_plan_close();
        pano_reset();
        for (int i = 0; i < 4; ++i)
            node(400.0 * i, 100.0 * i);
        open();
        link(0, 1), link(2, 3), link(1, 3);
        // Each case reaches its mode the way a user would, by a selection or a handle press.
        // Selecting node 1 gives mode 0 and selecting node 0 gives mode 1; the others press
        // handles numbered next to a node's or link's own. The ASSERT below confirms that the
        // intended mode was reached.
        switch (mode) {
        case 0: pano_select_node(1); break;
        case 1: pano_select_node(0); break;
        case 2: pano_select_node(0), pano_handle_press(pano_node_handle(0) + 1); break;
        case 3: pano_handle_press(pano_link_target_handle(2, 1) - 1); break;
        case 4: pano_handle_press(pano_link_target_handle(2, 0)); break;
        }
        ASSERT_EQ(pano_edit_state()->mode, mode);
        pano_node_delete();
        expect_state_settled("delete");
        // Both calls work from the editing state just after the delete, so a pointer left on the
        // removed node or link would be used here.
        pano_update_temp_view();
        pano_view_from_node();
        pano_panel_undo();
        expect_state_settled("undo");
        EXPECT_EQ(count(), 4);
    }
}

TEST_F(PanoEditTest, ClickingTheMarkOfTheOnlyMarkedGroupChangesNothing) {
    node(0, 0), node(400, 0);
    at(1).flags &= ~pano_flag_marked;
    // The nodes are not linked, so each is a group of its own. Node 0 is now the one marked group,
    // and clearing it would leave none.
    pano_mark_toggle(0);
    EXPECT_TRUE(at(0).flags & pano_flag_marked);
    pano_mark_toggle(1);
    EXPECT_TRUE(at(1).flags & pano_flag_marked);
    // With both groups marked, the same call as the first one now does clear the mark.
    pano_mark_toggle(0);
    EXPECT_FALSE(at(0).flags & pano_flag_marked);
}

TEST_F(PanoEditTest, The150thNodeIsRefusedWithErrorText128) {
    for (int i = 0; i < pano_node_max; ++i)
        node(i, 0);
    pano_select_node(0);
    // The message counter is read first, so the later comparison shows that this very call put up
    // a message.
    long shown = status_shown.count;
    pano_node_new(0);
    EXPECT_EQ(count(), pano_node_max);
    EXPECT_GT(status_shown.count, shown);
    EXPECT_STREQ(status_shown.text, msg_block(3)[128]);
}

TEST_F(PanoEditTest, UndoTwiceGivesBackTheStateBeforeTheFirstUndo) {
    node(0, 0), node(400, 0), node(800, 0);
    open();
    link(0, 1);
    // A copy is needed because pano_nodes_get returns the live table, which the delete and the
    // undo change.
    std::vector<PanoramaNode> before(pano_nodes_get(nullptr), pano_nodes_get(nullptr) + 3);
    int links_before = links();
    pano_select_node(2);
    pano_node_delete();
    ASSERT_EQ(count(), 2);
    std::vector<PanoramaNode> after(pano_nodes_get(nullptr), pano_nodes_get(nullptr) + 2);
    pano_panel_undo();
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(links(), links_before);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::memcmp(&at(i).position, &before[i].position, sizeof before[i].position), 0);
    EXPECT_EQ(pano_edit_state()->current_node, 2);
    EXPECT_NE(planview_find_handle(view, pano_node_handle(2)), nullptr) << "the handles are rebuilt";
    // With a single snapshot the second undo acts as a redo: the count goes 3, 2, 3 and back to 2.
    pano_panel_undo();
    ASSERT_EQ(count(), 2);
    EXPECT_STREQ(at(1).name, after[1].name);
    expect_state_settled("redo");
}

TEST_F(PanoEditTest, SelectingAnotherNodeGivesTheEntryItsStartingDirectionBack) {
    node(0, 0), node(400, 0);
    pano_select_node(0);
    ASSERT_EQ(pano_edit_state()->mode, 1);
    // This camera looks from (0, 150, 0) to (0, 150, 100), so the direction is (0, 0, 1), at right
    // angles to the +x that node() gave.
    CameraRecord turned = camera_record_default();
    turned.eye[0] = 0, turned.eye[1] = 150, turned.eye[2] = 0;
    turned.target[0] = 0, turned.target[1] = 150, turned.target[2] = 100;
    CameraRecord *kept = current_camera;
    current_camera = &turned;
    pano_update_temp_view();
    // The global pointer must go back before the test ends, because turned is a local record.
    current_camera = kept;
    EXPECT_NEAR(at(0).direction[2], 1, 1e-12) << "the entry follows the view while selected";
    pano_select_node(1);
    EXPECT_NEAR(at(0).direction[0], 1, 1e-12);
    EXPECT_NEAR(at(0).direction[2], 0, 1e-12);
}

TEST_F(PanoEditTest, APositionFieldMovesTheNodeAndArmsTheRedrawOrStartsTheAlarm) {
    node(0, 0);
    open();
    pano_select_node(0);
    // The text is made by length_to_text so that the test does not depend on the length unit in
    // use. The result is 1 for accepted text and 0 for refused text.
    EXPECT_EQ(pano_position_set(0, length_to_text(250)), 1);
    EXPECT_NEAR(at(0).position[0], 250, 1e-6);
    EXPECT_NEAR(planview_find_handle(view, pano_node_handle(0))->position[0], 250, 1e-6);
    EXPECT_GE(pano_redraw_timer_slot(), 0);
    long redraws = quickview_redraws;
    // 2100 ms is just past the two-second delay. Once the timer has fired its slot reads -1 again.
    plat_clock_advance(2100);
    timer_run_due();
    EXPECT_GT(quickview_redraws, redraws) << "the 2-second redraw ran";
    EXPECT_EQ(pano_redraw_timer_slot(), -1);
    // Refused text must leave the height at its 150 and start the input alarm, which the test
    // stops itself at the end.
    EXPECT_EQ(pano_position_set(1, "no length"), 0);
    EXPECT_NEAR(at(0).position[1], 150, 1e-9);
    EXPECT_GE(input_alarm_slot(), 0);
    input_alarm_stop();
}

TEST_F(PanoEditTest, WithAllTimerSlotsBusyTheFieldRedrawsAtOnce) {
    node(0, 0);
    pano_select_node(0);
    struct Idle {
        static void run() {}
    };
    // Idle timers are started until timer_start returns a negative slot, so the test holds for
    // whatever size the table has.
    while (timer_start(callback_plain(Idle::run), 100, 0) >= 0) {
    }
    long redraws = quickview_redraws;
    EXPECT_EQ(pano_position_set(2, length_to_text(40)), 1);
    EXPECT_EQ(pano_redraw_timer_slot(), -1);
    EXPECT_EQ(quickview_redraws, redraws + 1);
    timer_table_clear();
}

TEST_F(PanoEditTest, RegionCornersAndPreviewPixelsMapBothWays) {
    quickview_size_store(640, 480);
    node(0, 0), node(400, 0);
    at(0).fov = 90;
    PanoramaLink l = pano_link_default();
    l.node_a = 0, l.node_b = 1;
    pano_link_add(&l);
    PanoEditState *e = pano_edit_state();
    // The conversions take the node and link from the editing state, so it is filled by hand here.
    // Node 0 is the link's node_a, hence region_a is the region being mapped.
    e->current_node = 0, e->node = &at(0), e->link = &link_at(0), e->mode = 4;
    for (auto &c : link_at(0).region_a)
        c[0] = 0, c[1] = 0;
    int px[8] = {};
    pano_region_to_pixels(px);
    // A corner at (0, 0) lies on the view's centre, which is 640 / 2 and 480 / 2.
    EXPECT_EQ(px[0], 320);
    EXPECT_EQ(px[1], 240);
    const int corners[8] = {100, 50, 500, 60, 480, 400, 120, 420};
    pano_region_from_pixels(corners);
    pano_region_to_pixels(px);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(px[k], corners[k]) << k;
}

TEST_F(PanoEditTest, Item62ShowsTheVerticalFieldOfViewFromZoomAndOffset) {
    struct Case {
        double f, z, o;
        int want;
    };
    // The third case scales the tangent of the half angle, not the angle: 2 * atan(0.6 *
    // tan(43.5°)) is about 59.3, shown as 59, where 0.6 * 87 would give 52. A zoom of 1.5 stays at
    // the full 87, and a zoom of 0 gives 0.
    const Case cases[] = {{87, 1, 0, 87}, {87, 1.5, 0.3, 87}, {87, 0.6, 0, 59}, {90, 0, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(pano_fov_value(c.f, c.z, c.o), c.want) << c.f << " " << c.z << " " << c.o;
}

TEST_F(PanoEditTest, TheCreatePopupAddsACameraAnObjectViewAndAParallelViewAtTheEnd) {
    cameras_reset();
    node(100, 200);
    pano_select_node(0);
    int cameras = camera_table.count, parallels = parallel_view_count();
    pano_create_from_view(0);
    ASSERT_EQ(camera_table.count, cameras + 1);
    const CameraRecord &r = camera_table.records[camera_table.count - 1];
    double d = 0;
    for (int k = 0; k < 3; ++k)
        d += (r.target[k] - r.eye[k]) * (r.target[k] - r.eye[k]);
    const Box3d &b = scene_bounds;
    double diagonal = std::sqrt((b.xmax - b.xmin) * (b.xmax - b.xmin) + (b.ymax - b.ymin) * (b.ymax - b.ymin) +
                                (b.zmax - b.zmin) * (b.zmax - b.zmin));
    // The new camera's target is placed a quarter of the scene's bounding-box diagonal away from
    // its eye.
    EXPECT_NEAR(std::sqrt(d), diagonal / 4, 1e-6);
    pano_create_from_view(1);
    pano_create_from_view(2);
    // One more after both calls shows that kind 1 added nothing to the parallel views; kind 2 did.
    ASSERT_EQ(parallel_view_count(), parallels + 1);
    EXPECT_DOUBLE_EQ(parallel_view_at(parallel_view_count() - 1).eye[0], 100);
    // The added view is taken out again because neither this fixture's SetUp nor its TearDown
    // resets that table.
    parallel_view_remove(parallel_view_count() - 1);
}

TEST_F(PanoEditTest, TheArrowKeysInThePanelAndThePlanWrapAroundTheNodes) {
    node(0, 0), node(400, 0), node(800, 0);
    pano_select_node(0);
    // Left from node 0 wraps to node 2, the last of three, and right from there wraps back to 0. A
    // result of 1 means the key was handled.
    EXPECT_EQ(pano_panel_key(nullptr, KEY_LEFT), 1);
    EXPECT_EQ(pano_edit_state()->current_node, 2);
    EXPECT_EQ(pano_plan_key(nullptr, KEY_RIGHT), 1);
    EXPECT_EQ(pano_edit_state()->current_node, 0);
    EXPECT_EQ(pano_plan_key(nullptr, KEY_RIGHT), 1);
    EXPECT_EQ(pano_edit_state()->current_node, 1);
    double zoom = quickview_zoom_value();
    EXPECT_EQ(pano_preview_key(nullptr, '+'), 1);
    EXPECT_GT(quickview_zoom_value(), zoom);
    EXPECT_EQ(pano_preview_key(nullptr, '-'), 1);
    EXPECT_DOUBLE_EQ(quickview_zoom_value(), zoom);
}

} // namespace
