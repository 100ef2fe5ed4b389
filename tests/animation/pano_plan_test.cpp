// The panorama plan view on a small plan window (tests/data/pano/panoplan.itf): links and groups
// as a table of cases, each checked for the group invariants and for the handle set; the link
// between two nodes one above the other; the drags of the four handle kinds with their undo.
#include "tests/editors/planview_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "animation/pano_editor.h"
#include "animation/pano_hotspots.h"
#include "animation/pano_plan.h"
#include "animation/pano_table.h"
#include "app/status.h"
#include "core/msg.h"

using namespace plan_test;

namespace {

// Builds small node tables, drives the plan editor through the calls its buttons and handles use,
// then reads the node and link tables and the view's handles back. The tables and the edit state
// are global, so SetUp, TearDown and the case loop reset them, and a test's nodes are numbered
// from 0 in the order it adds them. Nodes go straight into the table, while links normally go
// through select, make and press. Handles follow the table only after a rebuild, so one comes
// before handles are looked up. The static helpers work on the global tables; those that need the
// open view are members of the object.
class PanoPlanTest : public PlanViewTest {
  protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        ASSERT_EQ(itf_load_file(0, TESSARINE_TEST_DATA "/pano/panoplan.itf"), 1);
        materials_add(1);
        floor(0, -1000, -1000, 1000, 1000, 0);
        finish_scene();
        pano_render_settings_reset();
        pano_reset();
        pano_name_nodes_reset();
        status_line_reset();
    }
    void TearDown() override {
        // The view is closed while its nodes still exist; the reset then empties the table for the
        // next test.
        pano_plan_close();
        pano_reset();
        PlanViewTest::TearDown();
    }
    static void pano_name_nodes_reset() {}

    // A node at (x, y, z), marked or not, its own group's entry.
    static int node(double x, double z, bool marked = true, double y = 150) {
        PanoramaNode n = pano_node_default();
        n.position[0] = x, n.position[1] = y, n.position[2] = z;
        // Directions start along +x, which is the value the drag test expects its first undo to
        // bring back.
        n.direction[0] = 1, n.direction[1] = 0, n.direction[2] = 0;
        pano_node_init_defaults(&n);
        n.fov = pano_node_fov();
        // The flag is only ever taken away here, so a marked node relies on getting it from the
        // other calls.
        if (!marked)
            n.flags &= ~pano_flag_marked;
        // The count is read before the add, so the number in the name is the node's index: the
        // first node is N0.
        std::snprintf(n.name, sizeof n.name, "N%d", count());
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
    // The reference points into the table itself, so a test can also write through it, as the link
    // limit test does with link_count.
    static PanoramaNode &at(int i) { return pano_nodes_get(nullptr)[i]; }
    static PanoramaLink &link_at(int k) { return pano_links_get(nullptr)[k]; }
    void open() {
        pano_plan_open();
        view = pano_plan_view();
        // A failed ASSERT leaves only open(), not the test that called it.
        ASSERT_NE(view, nullptr);
    }
    // Links a to b through the plan view: a selected, button 21, a press on b's handle.
    // Nodes added straight to the table get their handles first.
    static void link(int a, int b) {
        pano_plan_rebuild();
        pano_select_node(a);
        // The link is now pending from node a, and the next press on a node handle finishes it. A
        // press on a's own handle ends the pending state without adding a link.
        pano_link_make();
        pano_handle_press(pano_node_handle(b));
    }
  public:
    // Public because the case lambdas call it through a PanoPlanTest reference, which C++ does not
    // allow a derived test class to do with protected non-static members. A button that is absent
    // or has no control gives false, just like one that is not pressed.
    bool checked(int item) {
        for (const PlanUserButton &b : view->user_buttons)
            if (b.item == item && b.control)
                return ctl_is_pressed(b.control) != 0;
        return false;
    }
    PlanHandle *handle(int id) { return planview_find_handle(view, id); }

    static int entries() { return pano_group_total(); }

    // One entry node and one mark per group, at least one marked group.
    static void expect_invariants(const std::string &where) {
        int n = count(), marked_groups = 0;
        for (int i = 0; i < n; ++i) {
            std::vector<int> members;
            // The lambda captures nothing so that it can be passed as a plain function pointer;
            // the vector travels through the void pointer instead.
            pano_group_walk(i, [](int k, void *c) { ((std::vector<int> *)c)->push_back(k); }, &members);
            int e = 0;
            for (int k : members) {
                e += (at(k).flags & pano_flag_entry) != 0;
                EXPECT_EQ(at(k).flags & pano_flag_marked, at(i).flags & pano_flag_marked) << where << " node " << k;
            }
            EXPECT_EQ(e, 1) << where << " the group of node " << i;
            // Counting only at the entry node makes a marked group count once, although it is
            // walked once per member.
            if ((at(i).flags & pano_flag_entry) && (at(i).flags & pano_flag_marked))
                ++marked_groups;
        }
        EXPECT_GE(marked_groups, 1) << where;
    }
    // Node handles 16 or 32 with a 64; per link a 128 at each end whose id - 1 is a 64.
    void expect_handles(const std::string &where) {
        for (int i = 0; i < count(); ++i) {
            PlanHandle *h = handle(pano_node_handle(i));
            ASSERT_NE(h, nullptr) << where << " node " << i;
            EXPECT_EQ(h->type, (at(i).flags & pano_flag_entry) ? PLAN_SQUARE_DOT : PLAN_SQUARE) << where;
            EXPECT_EQ(h->base_priority, pano_handle_priority) << where;
            // Starts at a value no handle is expected to have, so a call that leaves it unwritten
            // fails the check below.
            int kind = -1;
            EXPECT_EQ(pano_handle_identify(h->id, &kind), i) << where;
            EXPECT_EQ(kind, 0) << where;
        }
        for (int k = 0; k < links(); ++k)
            for (int end = 0; end < 2; ++end) {
                int id = pano_link_target_handle(k, end);
                ASSERT_NE(handle(id), nullptr) << where;
                ASSERT_NE(handle(id - 1), nullptr) << where;
                EXPECT_EQ(handle(id)->type, PLAN_SEGMENT) << where;
                EXPECT_EQ(handle(id - 1)->type, PLAN_DIRECTION) << where;
                int kind = -1;
                EXPECT_EQ(pano_handle_identify(id, &kind), k);
                EXPECT_EQ(kind, 4);
                EXPECT_EQ(pano_handle_identify(id - 1, &kind), k);
                EXPECT_EQ(kind, 3);
            }
    }
};

// One row of the table: act builds nodes and edits them, check looks at the result after the
// runner has rebuilt the handles. Both get the test object because checked() and handle() need its
// open view.
struct LinkCase {
    const char *name;
    std::function<void(PanoPlanTest &)> act;
    std::function<void(PanoPlanTest &)> check;
};

TEST_F(PanoPlanTest, LinksAndGroupsKeepOneEntryAndOneMarkPerGroup) {
    const std::vector<LinkCase> cases = {
        {"link two unlinked nodes",
         [](PanoPlanTest &) {
             node(0, 0), node(400, 0);
             link(0, 1);
         },
         [](PanoPlanTest &t) {
             EXPECT_EQ(links(), 1);
             EXPECT_EQ(entries(), 1);
             EXPECT_TRUE(at(0).flags & pano_flag_entry);
             EXPECT_FALSE(t.checked(pano_button_link));
         }},
        {"link two groups that each have an entry",
         [](PanoPlanTest &) {
             node(0, 0), node(400, 0), node(0, 400), node(400, 400);
             link(0, 1), link(2, 3);
             // Joins {2, 3} to {0, 1}. Nodes 2 and 0 were the entries, and one of them has to give
             // way for the joined group to keep a single entry.
             link(2, 1);
         },
         [](PanoPlanTest &) {
             EXPECT_EQ(entries(), 1);
             EXPECT_TRUE(at(2).flags & pano_flag_entry) << "the group the link started from";
             EXPECT_FALSE(at(0).flags & pano_flag_entry);
         }},
        {"delete the only link of two nodes",
         [](PanoPlanTest &) {
             node(0, 0), node(400, 0);
             link(0, 1);
             // The press makes the link the current element, which is what the delete then acts
             // on.
             pano_handle_press(pano_link_target_handle(0, 0));
             // A failure here leaves only this lambda; the rebuild and the checks still run.
             ASSERT_EQ(pano_edit_state()->mode, 4);
             pano_link_delete();
         },
         [](PanoPlanTest &) {
             EXPECT_EQ(links(), 0);
             EXPECT_EQ(entries(), 2);
             EXPECT_EQ(at(0).link_count + at(1).link_count, 0);
         }},
        {"link an unmarked node to the only marked group",
         [](PanoPlanTest &) {
             // Node 0 is the only marked node. If the joined group took the unmarked state of node
             // 1, no marked group would be left, so the mark wins here.
             node(0, 0, true), node(400, 0, false);
             link(1, 0);
         },
         [](PanoPlanTest &) { EXPECT_TRUE(at(0).flags & at(1).flags & pano_flag_marked); }},
        {"link an unmarked node to one of two marked groups",
         [](PanoPlanTest &) {
             // Here node 1 stays marked on its own, so the joined group can take the unmarked
             // state of node 2, where the link starts.
             node(0, 0, true), node(400, 0, true), node(800, 0, false);
             link(2, 0);
         },
         [](PanoPlanTest &) {
             EXPECT_FALSE(at(0).flags & pano_flag_marked);
             EXPECT_FALSE(at(2).flags & pano_flag_marked);
             EXPECT_TRUE(at(1).flags & pano_flag_marked);
         }},
        {"a new link's regions",
         [](PanoPlanTest &) {
             node(0, 0), node(400, 800);
             link(0, 1);
         },
         [](PanoPlanTest &) {
             const PanoramaLink &l = link_at(0);
             // A quarter of the field of view in radians, used to both sides of the middle, so a
             // region spans half the field of view.
             double r = at(0).fov * M_PI / 180 / 4;
             const double corners[4][2] = {{-r, -0.9}, {r, -0.9}, {r, 0.9}, {-r, 0.9}};
             for (int c = 0; c < 4; ++c)
                 for (int k = 0; k < 2; ++k) {
                     EXPECT_DOUBLE_EQ(l.region_a[c][k], corners[c][k]);
                     EXPECT_DOUBLE_EQ(l.region_b[c][k], corners[c][k]);
                 }
             // Each target lies a quarter of the way to the other node: 400 / 4 = 100 and 800 / 4
             // = 200 from node 0, and 400 - 100 = 300 and 800 - 200 = 600 from node 1.
             EXPECT_DOUBLE_EQ(l.target_a[0], 100);
             EXPECT_DOUBLE_EQ(l.target_a[1], 200);
             EXPECT_DOUBLE_EQ(l.target_b[0], 300);
             EXPECT_DOUBLE_EQ(l.target_b[1], 600);
             // The offset (400, 800) normalises to (1, 2) / sqrt(5). The arrival at a node points
             // from the other node towards it, hence the minus signs at end a.
             double s = std::sqrt(5.0);
             EXPECT_NEAR(l.arrival_a[0], -1 / s, 1e-12);
             EXPECT_NEAR(l.arrival_a[2], -2 / s, 1e-12);
             EXPECT_NEAR(l.arrival_b[2], 2 / s, 1e-12);
         }},
        {"link a node to itself",
         [](PanoPlanTest &) {
             node(0, 0), node(400, 0);
             link(0, 0);
         },
         [](PanoPlanTest &t) {
             EXPECT_EQ(links(), 0);
             EXPECT_FALSE(pano_link_pending());
             EXPECT_FALSE(t.checked(pano_button_link));
             EXPECT_EQ(entries(), 2);
         }},
        {"two nodes at the same x and z",
         [](PanoPlanTest &) {
             // Only the heights differ, so the horizontal offset is zero and cannot be normalised.
             node(100, 50, true, 150), node(100, 50, true, 450);
             link(0, 1);
         },
         [](PanoPlanTest &) {
             const PanoramaLink &l = link_at(0);
             const double want_a[3] = {-1, 0, 0}, want_b[3] = {1, 0, 0};
             for (int k = 0; k < 3; ++k) {
                 EXPECT_DOUBLE_EQ(l.arrival_a[k], want_a[k]);
                 EXPECT_DOUBLE_EQ(l.arrival_b[k], want_b[k]);
             }
             EXPECT_DOUBLE_EQ(l.target_a[0], 200);
             EXPECT_DOUBLE_EQ(l.target_a[1], 50);
             EXPECT_DOUBLE_EQ(l.target_b[0], 0);
             EXPECT_DOUBLE_EQ(l.target_b[1], 50);
             // A division by the zero distance would reach the hotspot bounds as NaN or infinity,
             // so both ends are tested for finite values.
             for (int end = 0; end < 2; ++end) {
                 PanoHotspotBounds b{};
                 ASSERT_EQ(pano_hotspot_bounds(&l, &at(end), end, 384, 1248, &b), 1);
                 EXPECT_TRUE(std::isfinite(b.u_min) && std::isfinite(b.u_max) && std::isfinite(b.w_min) &&
                             std::isfinite(b.w_max))
                     << "end " << end;
             }
         }},
        {"make the current node the entry",
         [](PanoPlanTest &) {
             node(0, 0), node(400, 0);
             link(0, 1);
             // pano_entry_make works on the current node, so the selection has to come first.
             pano_select_node(1);
             pano_entry_make();
         },
         [](PanoPlanTest &t) {
             EXPECT_TRUE(at(1).flags & pano_flag_entry);
             EXPECT_FALSE(at(0).flags & pano_flag_entry);
             EXPECT_EQ(t.handle(pano_node_handle(0))->type, PLAN_SQUARE);
         }},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty table and a fresh view; nodes left from the case before
        // would shift the fixed indices used in act and check.
        pano_plan_close();
        pano_reset();
        open();
        c.act(*this);
        // Brings the handles up to date with what act changed, such as a moved entry, before check
        // and expect_handles look at them.
        pano_plan_rebuild();
        c.check(*this);
        expect_invariants(c.name);
        expect_handles(c.name);
    }
}

TEST_F(PanoPlanTest, The255thLinkIsRefusedWithErrorText127AndABeep) {
    node(0, 0), node(400, 0);
    open();
    PanoramaLink l = pano_link_default();
    l.node_a = 0, l.node_b = 1;
    // Fills the table directly with copies of one link, bypassing pano_link_make, so that only the
    // attempt below meets the limit.
    for (int k = 0; k < pano_link_max; ++k)
        pano_link_add(&l);
    // Set by hand to agree with the links just added to the table.
    at(0).link_count = at(1).link_count = pano_link_max;
    pano_select_node(0);
    // Kept so that the test can tell a newly shown message from an earlier one.
    long shown = status_shown.count;
    pano_link_make();
    EXPECT_EQ(links(), pano_link_max);
    EXPECT_FALSE(pano_link_pending());
    EXPECT_GT(status_shown.count, shown);
    EXPECT_STREQ(status_shown.text, msg_block(3)[127]);
    EXPECT_TRUE(status_shown.beep);
}

TEST_F(PanoPlanTest, DragsChangeTheirElementAndUndoAfterADragRestoresThePress) {
    node(0, 0), node(400, 0);
    open();
    link(0, 1);
    pano_select_node(0);
    // mode 2: the entry's direction handle.
    int node_id = pano_node_handle(0);
    int direction_id = node_id + 1;
    ASSERT_EQ(handle(direction_id)->type, PLAN_DIRECTION);
    pano_handle_press(direction_id);
    ASSERT_EQ(pano_edit_state()->mode, 2);
    // Node 0 stands at p0, and t0 is 100 away along +z, so the dragged direction becomes (0, 0,
    // 1).
    const double p0[3] = {0, 150, 0}, t0[3] = {0, 150, 100};
    pano_handle_drag(direction_id, p0, t0);
    EXPECT_NEAR(at(0).direction[2], 1, 1e-12);
    pano_panel_undo();
    EXPECT_NEAR(at(0).direction[0], 1, 1e-12) << "undo gives back the direction of the press";
    // mode 3: the arrival handle at node 0's end.
    int target_id = pano_link_target_handle(0, 0);
    // The arrival handle's id is one below the target handle's, the same pairing expect_handles
    // checks.
    pano_handle_press(target_id - 1);
    ASSERT_EQ(pano_edit_state()->mode, 3);
    pano_handle_drag(target_id - 1, p0, t0);
    EXPECT_NEAR(link_at(0).arrival_a[2], 1, 1e-12);
    // mode 4: the target handle.
    pano_handle_press(target_id);
    ASSERT_EQ(pano_edit_state()->mode, 4);
    // The target takes x and z of the dragged point as they are, -30 and 70; it has no height of
    // its own.
    const double t1[3] = {-30, 150, 70};
    pano_handle_drag(target_id, p0, t1);
    EXPECT_DOUBLE_EQ(link_at(0).target_a[0], -30);
    EXPECT_DOUBLE_EQ(link_at(0).target_a[1], 70);
    // the current node's own handle.
    pano_handle_press(pano_node_handle(1));
    // With no link pending, a press on another node's handle makes that node current instead of
    // linking to it.
    ASSERT_EQ(pano_edit_state()->current_node, 1);
    const double p1[3] = {500, 150, 25};
    pano_handle_drag(pano_node_handle(1), p1, nullptr);
    EXPECT_DOUBLE_EQ(at(1).position[0], 500);
    EXPECT_DOUBLE_EQ(at(1).position[2], 25);
    // Undo swaps the present and the saved state: the first call goes from 500 back to 400, the
    // second returns to 500.
    pano_panel_undo();
    EXPECT_DOUBLE_EQ(at(1).position[0], 400);
    pano_panel_undo();
    EXPECT_DOUBLE_EQ(at(1).position[0], 500) << "a second undo redoes";
}

} // namespace
