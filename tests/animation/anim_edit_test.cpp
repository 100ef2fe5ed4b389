// Path editing, the animation list and the timing of the animation editor, on the small plan
// and panel windows of tests/data/anim/animlist.itf: splitting and removing vertices, reversing,
// the handle drags, inserting and deleting keys, closing and opening, the lists (names, marks,
// reordering, scrolling, renaming), the frame arithmetic and texts, and the timing graph read
// back from window 52. Every edit must leave the record usable by the evaluation.
#include "tests/editors/planview_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "animation/anim_edit.h"
#include "animation/anim_list.h"
#include "animation/anim_mode.h"
#include "animation/anim_panel.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "app/control_items.h"
#include "app/dlg_text_input.h"
#include "app/itf_window.h"
#include "app/winproc.h"
#include "core/msg.h"
#include "core/units.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "preview/preview_size.h"
#include "tests/animation/anim_fixture.h"

using namespace plan_test;

namespace {

// Colours as 0xRRGGBB, compared with pixels whose top byte panel_pixel has masked off.
constexpr std::uint32_t sample_rgb = 0x007FFF, yellow = 0xFFFF00, cyan = 0x00FFFF;

// Fixture for editing tests on global editor state. A test appends records with add_anim, opens
// the windows with open_editor, edits through the same callbacks and commands as the editor, and
// then reads the record, the handles or the panel's pixels. Handles are looked up afresh after
// edits because their owner, index and visibility may change.
class AnimEditTest : public PlanViewTest {
  protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        // The small window descriptions must be loaded before any panel or plan window is opened.
        ASSERT_EQ(itf_load_file(0, TESSARINE_TEST_DATA "/anim/animlist.itf"), 1);
        anim_free_all();
        anim_render_settings_reset();
        // Many expected values rest on this rate: 1 s is 25 frames, and in a time text the last
        // field counts 25ths of a second.
        anim_render_settings.fps = 25;
        anim_editor_mode = anim_mode_points;
        // With this set, anim_panel_open brings up the plan view as well, which open_editor relies
        // on. Tests that need the panel alone set it to 0.
        anim_plan_was_open = 1;
        anim_current = nullptr;
        anim_current_index = -1;
        anim_running = anim_stop_request = 0;
        anim_camera_follows_key = 0;
        anim_frame_index = 0;
        anim_path_position = 0;
        anim_cursor_state = 0;
        anim_arc_tables_alloc();
        camera_table_reset();
    }
    // Modifier keys and the grabbed control are released first, since a failed assertion can leave
    // a test in the middle of a drag. The windows close before the records are freed because their
    // handles point at those records.
    void TearDown() override {
        modifiers_up(PLAT_MOD_ALT | PLAT_MOD_CTRL);
        plan_input.grabbed = nullptr;
        anim_plan_close();
        anim_panel_close();
        anim_free_all();
        anim_current = nullptr;
        anim_running = 0;
        anim_editor_mode = anim_mode_points;
        current_camera = nullptr;
        preview_suspended = 0;
        PlanViewTest::TearDown();
    }

    // Builds a record from path points and key descriptions and returns its table index. An open
    // path of n segments needs 3n + 1 points: vertices sit at indices 0, 3, 6 and so on, with two
    // tangent points between neighbours.
    static int add_anim(const std::vector<std::vector<double>> &points, bool closed,
                        const std::vector<KeySpec> &keys, float duration = 4, const char *name = "walk") {
        Animation a{};
        a.duration = duration;
        // Bit 2 is the render mark, so records made here count in the totals and show "x" in the
        // marks list.
        a.flags = 2;
        std::snprintf(a.name, sizeof a.name, "%s", name);
        a.path = anim_path_new((int)points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int c = 0; c < 3; ++c)
                a.path->points[i][c] = points[i][c];
        // Closing comes after the points are filled in, as the closing segment joins the last
        // vertex to point 0.
        if (closed)
            anim_path_close(&a);
        // The key count is a 16-bit field, so 32767 keys is the most a test can ask for.
        a.key_count = (std::int16_t)keys.size();
        a.keys = new AnimationKey[keys.size()];
        for (std::size_t i = 0; i < keys.size(); ++i)
            a.keys[i] = make_key(keys[i]);
        return anim_table_append(a);
    }
    // A square loop of side 30 in path axes: vertices (0,0), (30,0), (30,30), (0,30), straight
    // sides, the closing side back to the start included.
    static int add_square(const std::vector<KeySpec> &keys) {
        const double v[5][2] = {{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}};
        std::vector<std::vector<double>> pts;
        // Three sides give nine points: each vertex followed by the points at one and two thirds
        // of its side, for example (0,0), (10,0), (20,0). Evenly spaced tangents make the position
        // along a side proportional to the distance.
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                pts.push_back({v[k][0] + (v[k + 1][0] - v[k][0]) * i / 3,
                               v[k][1] + (v[k + 1][1] - v[k][1]) * i / 3, 0});
        // The tenth point is the last vertex. The side back to the start has no points of its own
        // in the count.
        pts.push_back({0, 30, 0});
        int i = add_anim(pts, true, keys);
        AnimationPath *p = anim_table[i].path;
        // Slots 10 and 11 lie just past the ten counted points and hold the closing segment's
        // tangents. They are set after closing, at 20 and 10, so that this side is as straight and
        // even as the others.
        p->points[10][0] = 0, p->points[10][1] = 20;
        p->points[11][0] = 0, p->points[11][1] = 10;
        return i;
    }
    // Points along a curve that turns, so that splits can be checked on a curved segment.
    static std::vector<std::vector<double>> curved_points(int segments) {
        std::vector<std::vector<double>> p;
        // Three coordinates with different periods keep the curve from lying in a plane, so an
        // error in any one axis shows up.
        for (int i = 0; i <= 3 * segments; ++i)
            p.push_back({10.0 * i, 5.0 * std::sin(i * 0.9), 2.0 * std::cos(i * 0.4)});
        return p;
    }
    // Opens both editor windows on record i. The current record is set before opening, and the
    // index is then cleared so that anim_select sees a change of selection and not the record that
    // is already current.
    void open_editor(int i) {
        anim_current_index = i;
        anim_current = &anim_table[i];
        ASSERT_EQ(anim_panel_open(), 1);
        ASSERT_NE(anim_plan_view, nullptr);
        view = anim_plan_view;
        anim_current_index = -1;
        anim_select(i);
        // Last, so that the selection cannot leave another scale or offset behind.
        plain_mapping();
    }
    // Scene x to h = x + 100, scene z (path y) to v = z + 150, in the top projection.
    void plain_mapping() {
        // At scale 1 a pixel is one scene unit, so a drag in pixels can be compared with path
        // coordinates: scene (30, 0) is shown at h = 130, v = 150.
        view->projection = PLAN_TOP;
        view->scale = 1;
        view->offset_h = -100;
        view->offset_v = -150;
        planview_redraw(view);
    }
    // Finds a handle of the current animation, or null. For point handles the index counts
    // vertices and vertex is the point index, so vertex 1 is (1, 3); -1 accepts any. The insertion
    // marker is skipped because it can have the same owner.
    PlanHandle *find(std::uint32_t type, int index, int vertex = -1) {
        for (PlanHandle *h = view->handles; h; h = h->next)
            if (h->owner == anim_current && h->type == type && h->key_index == index &&
                (vertex < 0 || h->key_slot == vertex) && h->id != anim_plan_marker)
                return h;
        return nullptr;
    }
    // The mode is set before the handles are rebuilt, and their visible and selected states are
    // worked out last, on the rebuilt handles.
    void keys_mode() {
        anim_editor_mode = anim_mode_keys;
        anim_plan_update_key_handles();
        anim_plan_handle_states();
    }
    // The scene point of a path point.
    static std::vector<double> scene_of(const double p[3]) { return {p[0], p[2], p[1]}; }
    // The whole part of u is the segment and the rest the place within it. The result has y and z
    // exchanged, as handles live in scene axes and points in path axes.
    static std::vector<double> scene_at(const Animation *a, double u) {
        double p[3];
        anim_path_point(a->path, u, p);
        return scene_of(p);
    }
    // A drag of one handle end through the handle callbacks, as the plan view makes it.
    void drag_to(PlanHandle *h, const std::vector<double> &to, int target_end, int group = 0) {
        // Runs press, move and release in the order the callbacks expect. target_end picks the end
        // that moves, and a nonzero group asks for a group drag.
        ASSERT_NE(h, nullptr);
        // The id is kept and the handle looked up again after the press, because the press may
        // change the handles and leave the old pointer stale.
        int id = h->id;
        anim_handle_pressed(view, id, target_end);
        h = planview_find_handle(view, id);
        ASSERT_NE(h, nullptr);
        double pos[3], target[3];
        std::copy(h->position, h->position + 3, pos);
        std::copy(h->target, h->target + 3, target);
        double *moved = target_end ? target : pos;
        std::copy(to.begin(), to.end(), moved);
        // The handle is given the new ends before the callback, which also receives them as
        // arguments. A refused drag therefore has to put the handle back itself, and several tests
        // check that it does.
        std::copy(pos, pos + 3, h->position);
        std::copy(target, target + 3, h->target);
        anim_handle_moved(view, id, pos, target, target_end, group);
        // The release completes the edit, so results such as a tied transition start are checked
        // only after it.
        anim_handle_released(view);
    }
    static double pos_of(const AnimationKey &k) { return anim_key_position(&k); }
    // The start is a path position like the key's own: segment 1 with fraction 0.5 reads 1.5.
    static double start_of(const AnimationKey &k) { return k.start_segment + (double)k.start_fraction; }
    static std::uint32_t panel_pixel(int x, int y) {
        return plat_get_pixel(itf_window_handle(anim_panel_window)->handle, x, y) & 0xFFFFFF;
    }
    // Counts within 178 by 116 pixels, slightly more than the graph itself, so that anything drawn
    // just outside it is counted too.
    static long graph_count(std::uint32_t colour) {
        long n = 0;
        for (int y = 248; y < 364; ++y)
            for (int x = 102; x < 280; ++x)
                n += panel_pixel(x, y) == colour;
        return n;
    }
    // A full copy of the same area, row by row, for comparing two states of the graph exactly.
    static std::vector<std::uint32_t> graph_pixels() {
        std::vector<std::uint32_t> px;
        for (int y = 248; y < 364; ++y)
            for (int x = 102; x < 280; ++x)
                px.push_back(panel_pixel(x, y));
        return px;
    }
    // A missing list or row gives an empty text, so the comparison fails with a message and no
    // null item is read.
    static std::string row_text(Control *list, int row) {
        ControlItem *it = list ? ctl_item_by_index(list, row) : nullptr;
        return it ? it->text : "";
    }
};

// ---- Splitting and removing -----------------------------------------------------------------------------

TEST_F(AnimEditTest, SplittingRemapsKeysAndTracesTheOldCurve) {
    // The keys stand at 0, 2.1, 2.5 and 3.5, with starts at 2.1 and 2.5 for the last two, so the
    // split at 2.25 has keys before it, on both sides of it within the segment, and after it.
    int i = add_anim(
        curved_points(4), false,
        {KeySpec{4, 0, 0}, KeySpec{0, 2, 0.1f}, KeySpec{4, 2, 0.5f, 2, 0.1f}, KeySpec{4, 3, 0.5f, 2, 0.5f}});
    Animation *a = &anim_table[i];
    a->keys[1].target[0] = 0.5;
    // A separate copy of the path, because the split rewrites the record's points in place.
    TestAnim old(curved_points(4), false, {KeySpec{4, 0, 0}});
    anim_path_split_segment(a, 2, 0.25);
    // A split adds one vertex and two tangent points: 13 + 3 = 16.
    ASSERT_EQ(a->path->count, 16);
    EXPECT_EQ(pos_of(a->keys[0]), 0) << "key 0 unchanged";
    // Before the cut the fraction is divided by 0.25: 2.1 becomes 2 + 0.1 / 0.25 = 2.4.
    EXPECT_NEAR(pos_of(a->keys[1]), 2.4, 1e-6);
    // Behind the cut the rest is divided by 0.75: 2.5 becomes 3 + 0.25 / 0.75 = 3.333. Keys on
    // later segments just move up by one, from 3.5 to 4.5.
    EXPECT_NEAR(pos_of(a->keys[2]), 3 + 1.0 / 3, 1e-6);
    EXPECT_NEAR(pos_of(a->keys[3]), 4.5, 1e-6);
    EXPECT_NEAR(start_of(a->keys[2]), 2.4, 1e-6) << "transition starts follow";
    EXPECT_NEAR(start_of(a->keys[3]), 3 + 1.0 / 3, 1e-6);
    for (int k = 0; k <= 100; ++k) {
        double t = k / 100.0, before[3], after[3];
        anim_path_point(old.a.path, 2 + t, before);
        // The same mapping as for the keys, applied to 101 places on the old segment: both halves
        // together have to trace the old curve to within 1e-9.
        double u = t < 0.25 ? 2 + t / 0.25 : 3 + (t - 0.25) / 0.75;
        anim_path_point(a->path, std::min(u, 3.999999999999), after);
        // The end of the old segment is the start of segment 4 in the new path, so it is evaluated
        // there exactly and not just below it.
        if (t == 1)
            anim_path_point(a->path, 4, after);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(after[c], before[c], 1e-9) << t;
    }
    EXPECT_TRUE(anim_record_usable(a));
}

TEST_F(AnimEditTest, SplittingTheClosingSegmentWritesSixPointsAndKeepsTheFlag) {
    // Seven points closed make three segments, and segment 2 is the closing one. The key at 2.75
    // lies in its second half and so goes to 3 + 0.25 / 0.5 = 3.5.
    int i = add_anim(curved_points(2), true, {KeySpec{4, 0, 0}, KeySpec{4, 2, 0.75f}});
    Animation *a = &anim_table[i];
    TestAnim old(curved_points(2), true, {KeySpec{4, 0, 0}});
    anim_path_split_segment(a, 2, 0.5);
    ASSERT_EQ(a->path->count, 10);
    EXPECT_EQ(a->path->closed, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(a->path->points[0][c], old.a.path->points[0][c]) << "point 0 is the closing end";
    EXPECT_NEAR(pos_of(a->keys[1]), 3.5, 1e-6);
    for (int k = 0; k <= 20; ++k) {
        double t = k / 20.0, before[3], after[3];
        // The factor keeps the parameter just under the end of the closing segment, where a closed
        // path is back at position 0.
        anim_path_point(old.a.path, 2 + t * 0.999999, before);
        double u = t * 0.999999 < 0.5 ? 2 + t * 0.999999 / 0.5 : 3 + (t * 0.999999 - 0.5) / 0.5;
        anim_path_point(a->path, u, after);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(after[c], before[c], 1e-9) << t;
    }
}

TEST_F(AnimEditTest, InsertingAPointAtAVertexBeeps) {
    // One cursor just after vertex 1 and one just before vertex 2. A split there would create a
    // segment of almost no length, so the command beeps and the count stays at 7.
    for (double f : {1e-12, 1 - 1e-9}) {
        SCOPED_TRACE(f);
        anim_free_all();
        int i = add_anim(straight_points(2), false, {KeySpec{4, 0, 0}});
        open_editor(i);
        anim_path_position = 1 + f;
        long beeps = plat_beep_count();
        anim_insert_point_at_cursor();
        EXPECT_EQ(plat_beep_count(), beeps + 1);
        EXPECT_EQ(anim_current->path->count, 7);
        // The windows hold handles on this record and must be gone before the next pass frees the
        // table.
        anim_plan_close();
        anim_panel_close();
    }
}

TEST_F(AnimEditTest, InsertingAPointSplitsAtTheCursorAndSelectsTheNewVertex) {
    // Points lie 10 apart on the x axis, so the middle of segment 0 is x = 15. The key at 1.5 is
    // on the segment behind the split and moves to 2.5.
    int i = add_anim(straight_points(2), false, {KeySpec{4, 0, 0}, KeySpec{4, 1, 0.5f}});
    open_editor(i);
    anim_path_position = 0.5;
    anim_insert_point_at_cursor();
    Animation *a = anim_current;
    ASSERT_EQ(a->path->count, 10);
    EXPECT_NEAR(a->path->points[3][0], 15, 1e-9);
    EXPECT_NEAR(anim_path_position, 1, 1e-9) << "the cursor stands on the new vertex";
    EXPECT_NEAR(pos_of(a->keys[1]), 2.5, 1e-6);
    PlanHandle *h = planview_find_handle(view, anim_plan_selected);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, anim_handle_point);
    // The new vertex is point 3, and the selection has to name it by its place in the path after
    // the split.
    EXPECT_EQ(h->key_slot, 3) << "the new vertex's in-tangent handle";
    EXPECT_TRUE(anim_record_usable(a));
}

TEST_F(AnimEditTest, RemovingVerticesTable) {
    struct Case {
        const char *name;
        int segments;
        bool closed;
        int vertex;
        bool removed;
    };
    const Case cases[] = {
        {"vertex 2 of four segments", 4, false, 6, true}, {"middle of a 7-point path", 2, false, 3, true},
        {"a 4-point path", 1, false, 3, false},           {"vertex 0 of an open path", 2, false, 0, false},
        {"the last vertex", 2, false, 6, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        anim_free_all();
        // The same four keys go with each case, even where the path is shorter. Only the result,
        // the point count and the moved points are checked in this loop; the key positions are
        // checked below on a path that holds them all.
        int i = add_anim(straight_points(c.segments), c.closed,
                         {KeySpec{4, 0, 0}, KeySpec{4, 1, 0.5f}, KeySpec{4, 2, 0.5f, 1, 0.5f},
                          KeySpec{4, 3, 0.5f, 2, 0.5f}});
        Animation *a = &anim_table[i];
        int n = a->path->count;
        EXPECT_EQ(anim_path_remove_vertex(a, c.vertex), c.removed);
        EXPECT_EQ(a->path->count, c.removed ? n - 3 : n);
        // Removing a vertex takes its two tangents with it, so the point at vertex + 2 moves to
        // vertex - 1: for point 6, the old point 8 at x = 80 lands in slot 5. A last vertex has
        // nothing behind it to move.
        if (c.removed && c.vertex + 2 < n) {
            EXPECT_EQ(a->path->points[c.vertex - 1][0], 10.0 * (c.vertex + 2))
                << "the points after move down";
        }
    }
    anim_free_all();
    int i = add_anim(
        straight_points(4), false,
        {KeySpec{4, 0, 0}, KeySpec{4, 1, 0.5f}, KeySpec{4, 2, 0.5f, 1, 0.5f}, KeySpec{4, 3, 0.5f, 2, 0.5f}});
    Animation *a = &anim_table[i];
    // Point 6 is the vertex between segments 1 and 2, which merge into one. Each fills half of the
    // merged segment: 1.5 becomes 1.25, 2.5 becomes 1.75, and 3.5 moves down a whole segment to
    // 2.5. Transition starts follow the same rule.
    ASSERT_TRUE(anim_path_remove_vertex(a, 6));
    EXPECT_EQ(pos_of(a->keys[0]), 0);
    EXPECT_NEAR(pos_of(a->keys[1]), 1.25, 1e-6);
    EXPECT_NEAR(pos_of(a->keys[2]), 1.75, 1e-6);
    EXPECT_NEAR(pos_of(a->keys[3]), 2.5, 1e-6);
    EXPECT_NEAR(start_of(a->keys[2]), 1.25, 1e-6);
    EXPECT_NEAR(start_of(a->keys[3]), 1.75, 1e-6);
    EXPECT_EQ(a->path->points[6][0], 90) << "point 9 became point 6";
    EXPECT_TRUE(anim_record_usable(a));
}

// Vertex 0 of a closed path: vertex 1 becomes vertex 0, the old point 2 the closing in-tangent;
// keys on segment 0 are dropped, later segments drop by one, the old closing segment halves.
TEST_F(AnimEditTest, RemovingTheFirstVertexOfAClosedPath) {
    // Ten closed points make four segments, with segment 3 closing the loop. The keys stand at 0,
    // 0.5, 1.5 and 3.4, so there is one on the removed segment, one on a later segment and one on
    // the closing segment.
    int i = add_anim(
        curved_points(3), true,
        {KeySpec{4, 0, 0}, KeySpec{4, 0, 0.5f}, KeySpec{4, 1, 0.5f, 0, 0.5f}, KeySpec{4, 3, 0.4f, 1, 0.5f}});
    Animation *a = &anim_table[i];
    TestAnim old(curved_points(3), true, {KeySpec{4, 0, 0}});
    ASSERT_EQ(a->path->count, 10);
    ASSERT_TRUE(anim_path_remove_vertex(a, 0));
    ASSERT_EQ(a->path->count, 7);
    EXPECT_EQ(a->path->closed, 1);
    for (int p = 0; p < 7; ++p)
        EXPECT_EQ(a->path->points[p][0], old.a.path->points[p + 3][0]) << p;
    // The two spare slots are checked separately from the loop above, as they come from different
    // places: slot 7 from the old slot 10, slot 8 from the old point 2.
    EXPECT_EQ(a->path->points[7][1], old.a.path->points[10][1]) << "the closing out-tangent kept";
    EXPECT_EQ(a->path->points[8][1], old.a.path->points[2][1]) << "the old in-tangent of vertex 1";
    ASSERT_EQ(a->key_count, 3) << "the key on the removed segment is dropped";
    EXPECT_EQ(pos_of(a->keys[0]), 0);
    EXPECT_NEAR(pos_of(a->keys[1]), 0.5, 1e-6);
    // The closing segment moves from 3 to 2 and absorbs the removed segment as its second half, so
    // 3.4 becomes 2 + 0.4 / 2 = 2.2.
    EXPECT_NEAR(pos_of(a->keys[2]), 2.2, 1e-6) << "g / 2 on the new closing segment";
    EXPECT_EQ(start_of(a->keys[1]), 0) << "a start on the removed segment goes to the start";
    EXPECT_NEAR(start_of(a->keys[2]), 0.5, 1e-6);
    EXPECT_TRUE(anim_record_usable(a));
}

TEST_F(AnimEditTest, DeletingInPointModeSelectsTheFormerIndex) {
    // Deleting vertex 1 merges segments 0 and 1, and the key at 2.5 on the segment behind them
    // goes to 1.5.
    int i = add_anim(straight_points(3), false, {KeySpec{4, 0, 0}, KeySpec{4, 2, 0.5f}});
    open_editor(i);
    PlanHandle *h = find(anim_handle_point, 1, 3);
    ASSERT_NE(h, nullptr);
    anim_handle_select(h);
    anim_delete_selected();
    EXPECT_EQ(anim_current->path->count, 7);
    PlanHandle *s = planview_find_handle(view, anim_plan_selected);
    ASSERT_NE(s, nullptr);
    // Index 1 now names the vertex that was number 2, so repeated deletes work their way along the
    // path.
    EXPECT_EQ(s->key_index, 1);
    EXPECT_NEAR(pos_of(anim_current->keys[1]), 1.5, 1e-6);
}

// ---- Reversing
// ----------------------------------------------------------------------------------------------

TEST_F(AnimEditTest, ReversingAnOpenAndAClosedPath) {
    // Each point carries its own index as x, so the expected order can be read straight from the
    // values.
    std::vector<std::vector<double>> pts;
    for (int p = 0; p < 7; ++p)
        pts.push_back({(double)p, 0, 0});
    int i = add_anim(pts, false, {KeySpec{4, 0, 0}});
    // Marker values in the two spare slots. They must change places even on an open path, so that
    // the loop has the right tangents if it is closed later.
    anim_table[i].path->points[7][0] = 100, anim_table[i].path->points[8][0] = 200;
    anim_table[i].duration = 2; // 50 frames at 25 per second
    open_editor(i);
    anim_frame_index = 10;
    anim_path_reverse();
    for (int p = 0; p < 7; ++p)
        EXPECT_EQ(anim_current->path->points[p][0], 6 - p);
    EXPECT_EQ(anim_current->path->points[7][0], 200);
    EXPECT_EQ(anim_current->path->points[8][0], 100);
    EXPECT_EQ(anim_frame_index, 39) << "frame k of an open path mirrors to c - 1 - k";
    // The first run's windows are closed before its record is freed and the closed path takes its
    // place.
    anim_plan_close();
    anim_panel_close();

    anim_free_all();
    i = add_anim(pts, true, {KeySpec{4, 0, 0}});
    // Set after closing, so that the closing tangents have known values and can be recognised in
    // the reversed order.
    anim_table[i].path->points[7][0] = 100, anim_table[i].path->points[8][0] = 200;
    anim_table[i].duration = 2;
    open_editor(i);
    anim_frame_index = 10;
    anim_path_reverse();
    // A closed path keeps point 0 where it is, so the start of the loop does not move. The rest is
    // read backwards, beginning with the spare slots 8 and 7.
    const double expected[9] = {0, 200, 100, 6, 5, 4, 3, 2, 1};
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ(anim_current->path->points[p][0], expected[p]) << p;
    // On a loop frame 0 stays in place, so frame 10 of 50 goes to 50 - 10 = 40, one more than on
    // the open path.
    EXPECT_EQ(anim_frame_index, 40);
    EXPECT_TRUE(anim_record_usable(anim_current));
}

TEST_F(AnimEditTest, TheMirroredFrameIndexStaysInTheAnimation) {
    struct Case {
        int index, b, c, closed, expected;
    };
    // Rows are index, b, c, closed and expected. With k = index - b, an open path gives b + c - 1
    // - k. A closed one gives b + c - k, as in 25 + 50 - 5 = 70 for index 30, but keeps k = 0. An
    // index outside b to b + c - 1 comes back unchanged, as 10 and 80 do.
    const Case cases[] = {
        {10, 0, 50, 0, 39},  {0, 0, 50, 0, 49},   {49, 0, 50, 0, 0},   {10, 0, 50, 1, 40},  {0, 0, 50, 1, 0},
        {30, 25, 50, 1, 70}, {25, 25, 50, 1, 25}, {10, 25, 50, 0, 10}, {80, 25, 50, 1, 80},
    };
    for (const Case &c : cases)
        EXPECT_EQ(anim_reverse_frame_index(c.index, c.b, c.c, c.closed), c.expected)
            << c.index << " " << c.b << " " << c.c << " " << c.closed;
}

// ---- Drags
// ---------------------------------------------------------------------------------------------------

TEST_F(AnimEditTest, ControlPointDrags) {
    // A camera key with a real target and a time key are both present, because moving the whole
    // path must shift the first one's target and leave the second one's time alone.
    int i = add_anim(straight_points(2), false, {KeySpec{4, 0, 0, 0, 0, {5, 5, 5}}, KeySpec{0, 1, 0.5f}});
    anim_table[i].keys[1].target[0] = 0.5;
    open_editor(i);
    Animation *a = anim_current;
    // Points into the record itself, so each check below sees the latest drag. These drags move
    // points without adding or removing any.
    double(*P)[3] = a->path->points;
    // Vertex 3's out-tangent (point 4) dragged up: point 2 turns to the other side, length 10 kept.
    drag_to(find(anim_handle_point, 1, 3), {40, 0, 10}, 1);
    EXPECT_NEAR(P[4][1], 10, 1e-9);
    double d[3] = {P[2][0] - P[3][0], P[2][1] - P[3][1], P[2][2] - P[3][2]};
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 10, 1e-9)
        << "the opposite tangent's length";
    // A cross product with the dragged tangent (10, 10): zero means that both tangents lie on one
    // line. The sign check below then puts point 2 on the opposite side of the vertex.
    EXPECT_NEAR(d[0] * 10 + d[1] * -10, 0, 1e-9 * 0 + 1e-6) << "on the line through the vertex";
    EXPECT_LT(d[0], 0);
    double p2[3] = {P[2][0], P[2][1], P[2][2]};
    // With Alt the opposite tangent stays (a broken tangent).
    modifiers_down(PLAT_MOD_ALT);
    // A tangent mirrored by this drag would move point 2, so its exact equality with the saved
    // values shows that Alt broke the link.
    drag_to(find(anim_handle_point, 1, 3), {40, 0, -10}, 1);
    modifiers_up(PLAT_MOD_ALT);
    EXPECT_NEAR(P[4][1], -10, 1e-9);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(P[2][c], p2[c]);
    // Closer than 0.01 to its vertex: undone.
    double p4[3] = {P[4][0], P[4][1], P[4][2]};
    // The end lies 0.005 from the vertex at x = 30. A tangent that short gives no usable
    // direction, so the old one comes back, in the record and in the handle.
    drag_to(find(anim_handle_point, 1, 3), {30.005, 0, 0}, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(P[4][c], p4[c]);
    PlanHandle *h = find(anim_handle_point, 1, 3);
    EXPECT_NEAR(h->target[0], p4[0], 1e-12) << "the handle shows the tangent kept";
    // The vertex alone: its two tangents follow.
    drag_to(find(anim_handle_point, 1, 3), {30, 0, 5}, 0);
    EXPECT_NEAR(P[3][1], 5, 1e-9);
    EXPECT_NEAR(P[4][1], -5, 1e-9);
    EXPECT_NEAR(P[2][1], p2[1] + 5, 1e-9);
    EXPECT_EQ(P[0][1], 0);
    // With Control the whole path, the spare slots and the camera keys' targets move.
    std::vector<double> before;
    // Nine slots are the seven points and the two spare ones. If the spare slots stayed behind,
    // closing the path later would use tangents from the old place.
    for (int p = 0; p < 9; ++p)
        before.push_back(P[p][0]);
    modifiers_down(PLAT_MOD_CTRL);
    drag_to(find(anim_handle_point, 0, 0), {7, 0, 0}, 0);
    modifiers_up(PLAT_MOD_CTRL);
    for (int p = 0; p < 9; ++p)
        EXPECT_NEAR(P[p][0], before[p] + 7, 1e-9) << p;
    EXPECT_NEAR(a->keys[0].target[0], 12, 1e-9);
    // For a time key this field is a share of the duration and not a coordinate, so shifting it by
    // 7 would ruin the key.
    EXPECT_EQ(a->keys[1].target[0], 0.5) << "a time key keeps its time";
    EXPECT_TRUE(anim_record_usable(a));
}

TEST_F(AnimEditTest, KeyDragsTable) {
    // Keys 0 (at 0), 1 (at 0.5, start 0) and 2 (at 2.5, start 1.5), target keys on a straight path.
    auto make = [this] {
        // The keys leave key 1 a free range from 0, its own start, up to 1.5, the start of key 2.
        anim_free_all();
        int i = add_anim(straight_points(3), false,
                         {KeySpec{4, 0, 0, 0, 0, {0, 10, 0}}, KeySpec{4, 0, 0.5f, 0, 0, {15, 10, 0}},
                          KeySpec{4, 2, 0.5f, 1, 0.5f, {75, 10, 0}}});
        open_editor(i);
        keys_mode();
    };
    make();
    Animation *a = anim_current;
    // The pointer asks for 2.2, past key 2's start at 1.5. The key stops there, so the stretches
    // the keys cover do not overlap.
    drag_to(find(anim_handle_key, 1), scene_at(a, 2.2), 0);
    EXPECT_NEAR(pos_of(a->keys[1]), 1.5, 1e-6) << "stops at the next key's transition start";
    drag_to(find(anim_handle_key, 1), scene_at(a, 1.0), 0);
    EXPECT_NEAR(pos_of(a->keys[1]), 1.0, 0.02);

    long beeps = plat_beep_count();
    // The first key is fixed at the start of the path, so the drag beeps, the record stays as it
    // is and the handle returns to x = 0.
    drag_to(find(anim_handle_key, 0), scene_at(a, 1.0), 0);
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "key 0 cannot move";
    EXPECT_EQ(pos_of(a->keys[0]), 0);
    EXPECT_EQ(find(anim_handle_key, 0)->position[0], 0) << "its handle back";
    drag_to(find(anim_handle_key, 1), scene_at(a, 1.2), 0, 1);
    EXPECT_EQ(plat_beep_count(), beeps + 2) << "a group drag of a key";
    EXPECT_NEAR(pos_of(a->keys[1]), 1.0, 0.02);
    // Made a look-ahead key by hand. Its target is first computed from the path, so that the
    // stored value can be compared after the refused drag.
    a->keys[1].kind = 1;
    a->keys[1].look_ahead = 0.2f;
    anim_key_update_target(&a->keys[1], a);
    double kept = a->keys[1].target[0];
    // Only the target end is dragged here. It follows from the path for this kind, so the drag
    // beeps and the value stays exactly as computed.
    drag_to(find(anim_handle_key, 1), {3, 3, 3}, 1);
    EXPECT_EQ(plat_beep_count(), beeps + 3) << "a look-ahead target is computed";
    EXPECT_EQ(a->keys[1].target[0], kept);
    EXPECT_TRUE(anim_record_usable(a));
}

TEST_F(AnimEditTest, AKeyOnAClosedPathSnapsToTheNearerLimitAroundTheSeam) {
    struct Case {
        double pointer;
        double expected;
    };
    // Key 1 at 0.5 moves within [0.5, 1.8]: side lengths 30, the loop 120.
    const Case cases[] = {{3.9, 0.5}, {2.2, 1.8}, {1.2, 1.2}};
    // Distances are taken the short way round the loop. From 3.9 the limit 0.5 is 0.6 sides away
    // across the seam and 1.8 is 2.1 sides away, so 0.5 wins; measured without the seam, 1.8 would
    // look nearer. From 2.2 the nearer limit is 1.8.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pointer);
        anim_free_all();
        int i = add_square({KeySpec{4, 0, 0, 0, 0, {15, 15, 0}}, KeySpec{4, 0, 0.5f, 0, 0.5f, {15, 15, 0}},
                            KeySpec{4, 2, 0.5f, 1, 0.8f, {15, 15, 0}}});
        open_editor(i);
        keys_mode();
        Animation *a = anim_current;
        // First moved off its lower limit, so that ending at 0.5 proves a move and not a drag that
        // did nothing.
        drag_to(find(anim_handle_key, 1), scene_at(a, 0.9), 0);
        drag_to(find(anim_handle_key, 1), scene_at(a, c.pointer), 0);
        EXPECT_NEAR(pos_of(a->keys[1]), c.expected, 0.03);
        EXPECT_TRUE(anim_record_usable(a));
        anim_plan_close();
        anim_panel_close();
    }
}

TEST_F(AnimEditTest, ATransitionStartReleasedOnThePreviousKeyIsTied) {
    // Key 1 stands at 0.5 and key 2's transition starts at 1.5, so the start is free, has a
    // visible handle and can be dragged back.
    int i = add_anim(straight_points(3), false,
                     {KeySpec{4, 0, 0, 0, 0, {0, 10, 0}}, KeySpec{4, 0, 0.5f, 0, 0, {15, 10, 0}},
                      KeySpec{4, 2, 0.5f, 1, 0.5f, {75, 10, 0}}});
    open_editor(i);
    keys_mode();
    Animation *a = anim_current;
    PlanHandle *t = find(anim_handle_transition, 2);
    ASSERT_TRUE(t->flags & PlanHandleFlags::visible);
    // The pointer asks for 0.2, before key 1 at 0.5. The start stops at the key, and as the two
    // now coincide only the key's handle remains to be seen and selected.
    drag_to(t, scene_at(a, 0.2), 0);
    EXPECT_NEAR(start_of(a->keys[2]), 0.5, 1e-6) << "clamped to the previous key";
    EXPECT_FALSE(find(anim_handle_transition, 2)->flags & PlanHandleFlags::visible) << "tied: hidden";
    EXPECT_EQ(anim_plan_selected, find(anim_handle_key, 1)->id) << "the previous key's handle selected";
    EXPECT_EQ(anim_current_key, 1);

    // Alt on key 1 hands the drag over to key 2's tied start.
    modifiers_down(PLAT_MOD_ALT);
    // With the start tied, its own handle is hidden and cannot be grabbed, so Alt on the key is
    // the way to pull it loose. Selection and current key change to the start that really moves.
    drag_to(find(anim_handle_key, 1), scene_at(a, 1.5), 0);
    modifiers_up(PLAT_MOD_ALT);
    EXPECT_NEAR(pos_of(a->keys[1]), 0.5, 1e-6) << "the key stays";
    EXPECT_NEAR(start_of(a->keys[2]), 1.5, 0.02) << "the start moved instead";
    EXPECT_EQ(anim_plan_selected, find(anim_handle_transition, 2)->id);
    EXPECT_EQ(anim_current_key, 2);
    EXPECT_TRUE(anim_record_usable(a));
}

TEST_F(AnimEditTest, ADragByThePointerIsOneUndoStep) {
    int i = add_anim(straight_points(2), false, {KeySpec{4, 0, 0}});
    open_editor(i);
    double before = anim_current->path->points[3][1];
    int x, y;
    double p[3] = {30, 0, 0};
    // The press has to hit the handle itself, so its pixel comes from the view's own mapping.
    planview_world_to_pixel(view, p, &x, &y);
    press(x, y);
    // Two moves before the release, so that a step recorded for each move would show in the undo
    // below. Pixel rows grow downwards, so y - 20 raises path y by 20.
    move(x + 5, y - 8);
    move(x + 10, y - 20);
    release(x + 10, y - 20);
    // One pixel is one unit here, so the tolerance allows for rounding to a whole pixel.
    EXPECT_NEAR(anim_current->path->points[3][0], 40, 1.01);
    EXPECT_NEAR(anim_current->path->points[3][1], 20, 1.01);
    anim_undo();
    // Undo may put another record in place, so the checks after it go through anim_current again.
    ASSERT_NE(anim_current, nullptr);
    EXPECT_EQ(anim_current->path->points[3][1], before) << "the whole drag undone at once";
    EXPECT_EQ(anim_current->path->points[3][0], 30);
}

// ---- Inserting and deleting keys
// -----------------------------------------------------------------------------

TEST_F(AnimEditTest, InsertingKeys) {
    // The first key is of kind 2, so that the copied camera key below has angles to recompute, and
    // key 2 starts at 0.5, before the later cursor position.
    int i = add_anim(straight_points(3), false,
                     {KeySpec{2, 0, 0, 0, 0, {0, 10, 0}}, KeySpec{4, 1, 0.5f, 0, 0.5f, {45, 10, 0}}});
    open_editor(i);
    keys_mode();
    Animation *a = anim_current;
    ASSERT_NE(anim_plan_marker, -1);
    PlanHandle *m = planview_find_handle(view, anim_plan_marker);
    ASSERT_NE(m, nullptr);
    // A camera key is taken from the marker, and only if the marker belongs to the current
    // animation; the last check shows the refusal.
    m->owner = a;
    // A time key at the very start.
    anim_path_position = 0;
    anim_frame_index = 0;
    anim_insert_key(anim_insert_time);
    ASSERT_EQ(a->key_count, 3);
    EXPECT_EQ(a->keys[1].kind, 0);
    // Position 0 belongs to key 0, so the new key goes a millionth of a segment behind it, which
    // keeps the keys in path order.
    EXPECT_FLOAT_EQ(a->keys[1].fraction, 1e-6f);
    EXPECT_EQ(anim_current_key, 1);
    EXPECT_TRUE(anim_record_usable(a));
    // A camera key at 1.0, before key 2 whose start (0.5) lies before the cursor.
    anim_path_position = 1.0;
    // Looked up again, since the insertion before may have replaced the handles.
    m = planview_find_handle(view, anim_plan_marker);
    m->owner = a;
    m->target[0] = 30, m->target[1] = 0, m->target[2] = 20;
    anim_insert_key(anim_insert_camera);
    ASSERT_EQ(a->key_count, 4);
    const AnimationKey &k = a->keys[2];
    EXPECT_EQ(k.kind, 2) << "a copy of the camera key before it";
    EXPECT_NEAR(pos_of(k), 1.0, 1e-6);
    // The old stretch from 0.5 to 1.5 is divided at the new key: it takes 0.5 to 1.0 and leaves
    // 1.0 to 1.5 to the key behind it.
    EXPECT_NEAR(start_of(k), 0.5, 1e-6) << "takes the following key's start";
    EXPECT_NEAR(start_of(a->keys[3]), 1.0, 1e-6) << "the following key now starts at the new key";
    // The same calculation on a copy gives the expected angles. The check against zero makes sure
    // that the comparison is not between two empty values.
    AnimationKey expected = k;
    anim_key_set_relative_angles(a, &expected);
    EXPECT_EQ(k.angle1, expected.angle1) << "kind 2 recomputes its angles";
    EXPECT_EQ(k.angle2, expected.angle2);
    EXPECT_NE(k.angle1, 0);
    EXPECT_TRUE(anim_record_usable(a));
    // The marker on another animation.
    m = planview_find_handle(view, anim_plan_marker);
    m->owner = nullptr;
    long beeps = plat_beep_count();
    anim_insert_key(anim_insert_camera);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(a->key_count, 4);
}

// A camera key goes before the first key of any kind beyond the cursor: after a time key that
// lies beyond it the keys would leave path order.
TEST_F(AnimEditTest, ANewCameraKeyGoesBeforeATimeKeyBeyondTheCursor) {
    // The cursor at 0.5 lies between key 0 and the time key at 0.8, while the next camera key is
    // only at 1.5.
    int i = add_anim(straight_points(3), false,
                     {KeySpec{4, 0, 0}, KeySpec{0, 0, 0.8f}, KeySpec{4, 1, 0.5f, 0, 0.5f}});
    anim_table[i].keys[1].target[0] = 0.3;
    open_editor(i);
    keys_mode();
    planview_find_handle(view, anim_plan_marker)->owner = anim_current;
    anim_path_position = 0.5;
    anim_insert_key(anim_insert_camera);
    ASSERT_EQ(anim_current->key_count, 4);
    EXPECT_EQ(anim_current->keys[1].kind, 4);
    EXPECT_NEAR(pos_of(anim_current->keys[1]), 0.5, 1e-6);
    EXPECT_EQ(anim_current->keys[2].kind, 0);
    EXPECT_TRUE(anim_record_usable(anim_current));
}

TEST_F(AnimEditTest, TheKeyAfterTheLastOfSixteenBitsIsRefused) {
    std::vector<KeySpec> keys = {KeySpec{4, 0, 0}};
    // Steps of 1/40000 keep the positions distinct and rising, and the last is about 0.82, so the
    // cursor at 0.9 still has free room. Only the count can be the reason for the refusal.
    for (int k = 1; k < 32767; ++k)
        keys.push_back(KeySpec{0, 0, (float)(k / 40000.0)});
    int i = add_anim(straight_points(1), false, keys);
    ASSERT_TRUE(anim_record_usable(&anim_table[i]));
    open_editor(i);
    anim_editor_mode = anim_mode_keys;
    planview_find_handle(view, anim_plan_marker)->owner = anim_current;
    anim_path_position = 0.9;
    // One more key would overflow the 16-bit count to a negative number, so the command beeps and
    // leaves the table alone.
    long beeps = plat_beep_count();
    anim_insert_key(anim_insert_time);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(anim_current->key_count, 32767);
}

TEST_F(AnimEditTest, DeletingKeys) {
    // Key 2 starts at 1.8, not at key 1's position of 1.5, so taking over the deleted key's start
    // at 0.5 is a visible change.
    int i = add_anim(straight_points(3), false,
                     {KeySpec{4, 0, 0}, KeySpec{4, 1, 0.5f, 0, 0.5f}, KeySpec{4, 2, 0.5f, 1, 0.8f}});
    open_editor(i);
    keys_mode();
    Animation *a = anim_current;
    long beeps = plat_beep_count();
    anim_handle_select(find(anim_handle_key, 0));
    anim_delete_selected();
    EXPECT_EQ(a->key_count, 3) << "key 0 stays";
    anim_handle_select(find(anim_handle_transition, 2));
    anim_delete_selected();
    EXPECT_EQ(a->key_count, 3) << "a transition handle deletes nothing";
    anim_handle_select(find(anim_handle_key, 1));
    anim_delete_selected();
    ASSERT_EQ(a->key_count, 2);
    EXPECT_NEAR(start_of(a->keys[1]), 0.5, 1e-6) << "the next camera key takes the deleted key's start";
    EXPECT_EQ(anim_current_key, 0) << "the previous key current";
    EXPECT_EQ(anim_plan_selected, find(anim_handle_key, 0)->id);
    // After the first deletion the former key 2 is key 1, so this removes the last key that can
    // go.
    anim_handle_select(find(anim_handle_key, 1));
    anim_delete_selected();
    ASSERT_EQ(a->key_count, 1);
    EXPECT_EQ(start_of(a->keys[0]), 0) << "the only key starts at 0";
    // The deletions refused above were silent, unlike a refused insertion or drag.
    EXPECT_EQ(plat_beep_count(), beeps);
    EXPECT_TRUE(anim_record_usable(a));
}

// ---- Closing and opening
// --------------------------------------------------------------------------------------

TEST_F(AnimEditTest, ClosingOrdersTheClosingTimesAndOpeningHidesTheWrappedStart) {
    // The key at 2.5 lies on segment 2, which the open path of two segments does not have. Only
    // closing brings it into play, behind the key at 1.5, and its time of 0.3 would then be
    // earlier than 0.6.
    int i = add_anim(straight_points(2), false, {KeySpec{4, 0, 0}, KeySpec{0, 1, 0.5f}, KeySpec{0, 2, 0.5f}});
    anim_table[i].keys[1].target[0] = 0.6;
    anim_table[i].keys[2].target[0] = 0.3;
    open_editor(i);
    anim_path_set_closed(1);
    EXPECT_EQ(anim_current->path->closed, 1);
    EXPECT_EQ(anim_current->keys[2].target[0], 0.6) << "no running back in time";
    EXPECT_EQ(anim_current->keys[1].target[0], 0.6);
    EXPECT_TRUE(anim_record_usable(anim_current));
    EXPECT_TRUE(ctl_is_pressed(anim_panel_control(256))) << "the check box follows";
    // One undo takes back the closing.
    anim_undo();
    EXPECT_EQ(anim_current->path->closed, 0);
    anim_plan_close();
    anim_panel_close();

    anim_free_all();
    // Key 0's transition starts at 2.5, on the closing segment, and runs across the seam to
    // position 0. An open path has no such segment, so that handle is hidden while key 1's
    // ordinary start stays visible.
    i = add_anim(straight_points(2), true, {KeySpec{4, 0, 0, 2, 0.5f}, KeySpec{4, 1, 0.5f, 0, 0.5f}});
    // Set before opening, so that the handles are made for key mode from the beginning.
    anim_editor_mode = anim_mode_keys;
    open_editor(i);
    ASSERT_TRUE(find(anim_handle_transition, 0)->flags & PlanHandleFlags::visible);
    anim_path_set_closed(0);
    EXPECT_EQ(anim_current->path->closed, 0);
    EXPECT_FALSE(find(anim_handle_transition, 0)->flags & PlanHandleFlags::visible);
    EXPECT_TRUE(find(anim_handle_transition, 1)->flags & PlanHandleFlags::visible);
    EXPECT_FALSE(ctl_is_pressed(anim_panel_control(256)));
    long beeps = plat_beep_count();
    anim_path_set_closed(0);
    EXPECT_EQ(plat_beep_count(), beeps) << "already open: nothing";
}

// ---- Lists
// ---------------------------------------------------------------------------------------------------

TEST_F(AnimEditTest, NewAnimationsTakeTheFirstFreeNumber) {
    three_boxes();
    char one[32], two[32];
    // The names are copied, as they are used after further calls of msg_format.
    std::snprintf(one, sizeof one, "%s", msg_format(385, 1));
    std::snprintf(two, sizeof two, "%s", msg_format(385, 2));
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 4, one);
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 4, two);
    open_editor(0);
    anim_new();
    ASSERT_EQ(anim_count, 3);
    // Numbers 1 and 2 are taken by the two records above, so the search stops at 3.
    EXPECT_STREQ(anim_table[2].name, msg_format(385, 3));
    EXPECT_EQ(anim_current, &anim_table[2]);
    EXPECT_EQ(anim_table[2].path->closed, 1) << "a closed loop";
    EXPECT_EQ(anim_table[2].keys[0].fov, 60);
    EXPECT_TRUE(anim_record_usable(&anim_table[2]));
    EXPECT_EQ(row_text(anim_list_names(), 2), anim_table[2].name);
    EXPECT_EQ(row_text(anim_list_marks(), 2), "x");
    // The fitted curve: point 3 at the plan pixel (2W/3, H/2).
    int x, y;
    // Path y and z are exchanged to get the scene point that the view can map to a pixel.
    double scene[3] = {anim_table[2].path->points[3][0], anim_table[2].path->points[3][2],
                       anim_table[2].path->points[3][1]};
    planview_world_to_pixel(view, scene, &x, &y);
    EXPECT_NEAR(x - view->origin_x, 2 * view->width / 3, 1);
    EXPECT_NEAR(view->origin_y - y, view->height / 2, 1);
    // The first animation is made current by hand and deleted, which frees number 1. The next new
    // one has to fill that gap and not go on to 4.
    anim_current_index = 0;
    anim_current = &anim_table[0];
    anim_delete();
    ASSERT_EQ(anim_count, 2);
    anim_new();
    EXPECT_STREQ(anim_table[2].name, one);
}

TEST_F(AnimEditTest, ANewAnimationWithoutThePlanViewCirclesTheSceneOrTheOrigin) {
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    // Only the panel opens, so there is no view for the new path to be fitted to.
    anim_plan_was_open = 0;
    anim_current_index = 0;
    anim_current = &anim_table[0];
    ASSERT_EQ(anim_panel_open(), 1);
    ASSERT_EQ(anim_plan_view, nullptr);
    materials_add(1); // a material but no faces: the box is empty
    // Minimum above maximum on each axis marks a box that holds nothing. Computing a centre or
    // size from it would give meaningless coordinates, so the path falls back to a loop 100 to
    // each side of the origin.
    scene_bounds = Box3d{1e300, -1e300, 1e300, -1e300, 1e300, -1e300};
    anim_new();
    ASSERT_EQ(anim_count, 2);
    const double(*P)[3] = anim_table[1].path->points;
    EXPECT_EQ(P[0][0], -100);
    EXPECT_EQ(P[3][0], 100);
    EXPECT_EQ(P[1][1], -150) << "scene z is path y";
    EXPECT_TRUE(anim_record_usable(&anim_table[1]));
}

TEST_F(AnimEditTest, TheTableLimitAndTheOnlyAnimation) {
    three_boxes();
    // The table is filled to its limit of 254 records, so the next new one is refused with a
    // status message and the count stays.
    for (int k = 0; k < 254; ++k)
        add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    open_editor(0);
    anim_new();
    EXPECT_EQ(anim_count, 254);
    EXPECT_STREQ(status_shown.text, msg_format_error(131));
    EXPECT_EQ(status_shown.error, 1);
    anim_plan_close();
    anim_panel_close();
    anim_free_all();
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    open_editor(0);
    // Errors are compared as a count before and after, because earlier ones may already have been
    // reported.
    int before = itf_test::reported(132);
    anim_delete();
    EXPECT_EQ(anim_count, 1);
    EXPECT_EQ(itf_test::reported(132), before + 1) << "shown by the error road";
}

TEST_F(AnimEditTest, RenderMarksRefuseTheCurrentAndTheLastMarked) {
    // Durations of 1 and 2 s give 25 and 50 frames, so the total shows which of the two are
    // marked: 75 for both, 25 for the first alone.
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 1);
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 2);
    anim_table[1].flags = 0;
    open_editor(0);
    Control *marks = anim_list_marks();
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(row_text(marks, 1), " ");
    long beeps = plat_beep_count();
    // Selecting a row in this list toggles its mark; for the current animation it only beeps.
    ctl_list_select(marks, 0);
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "the current animation's mark";
    ctl_list_select(marks, 1);
    EXPECT_EQ(row_text(marks, 1), "x");
    EXPECT_EQ(anim_table[1].flags & 2u, 2u);
    EXPECT_EQ(anim_total, 75);
    ctl_list_select(marks, 1);
    EXPECT_EQ(row_text(marks, 1), " ");
    EXPECT_EQ(anim_total, 25);
    // Animation 0 is the only one marked now: switch to 1 (which marks it), unmark 0, then 1.
    anim_select(1);
    ctl_list_select(marks, 0);
    EXPECT_EQ(anim_table[0].flags & 2u, 0u);
    beeps = plat_beep_count();
    // Set by hand because anim_select would mark animation 0 again. Row 1 is then marked alone
    // without being current, so the refusal can only come from its being the last.
    anim_current_index = 0; // a click on a row that is not current
    anim_current = &anim_table[0];
    ctl_list_select(marks, 1);
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "the last marked one stays marked";
}

TEST_F(AnimEditTest, DraggingTheCurrentRowReordersAndAutoscrolls) {
    for (int k = 0; k < 10; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "anim %d", k);
        // One frame each and a name with its number, so the new order can be read from the table.
        add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 1, name);
    }
    open_editor(2);
    Control *names = anim_list_names();
    ASSERT_NE(names, nullptr);
    int rows = anim_list_visible_rows();
    ASSERT_EQ(rows, 4);
    // The scroll formula: first row trunc((1 - 0.5) x (10 - 4 + 1)) = 3.
    ctl_set_y(anim_list_slider(), 0, 1, 0.5, 0);
    anim_list_scroll(anim_list_slider());
    EXPECT_EQ(anim_list_first_row(), 3);
    // Both lists go back to the top together, so that names and marks stay side by side and the
    // drag begins at a known row.
    ctl_scroll_to(names, 0);
    ctl_scroll_to(anim_list_marks(), 0);
    // Held on the last visible row: one row every 500 ms.
    WindowRecord *w = itf_window_handle(anim_panel_window);
    int row_h = names->h / rows;
    // The press goes to the middle of row 2, the current animation, which is the row that can be
    // dragged.
    PlatPoint at = screen_of(w, names->x + 20, names->y + 2 * row_h + row_h / 2);
    plat_inject_pointer(at.x, at.y);
    settle();
    plat_inject_button(true);
    settle();
    at = screen_of(w, names->x + 20, names->y + 3 * row_h + row_h / 2);
    plat_inject_pointer(at.x, at.y);
    settle();
    EXPECT_EQ(anim_list_first_row(), 0);
    // The test moves the clock itself: 300 ms is too early, 600 ms scrolls one row, and a further
    // 100 ms does not reach the next step.
    plat_clock_set(plat_clock_ms() + 300);
    settle();
    EXPECT_EQ(anim_list_first_row(), 0) << "not yet";
    plat_clock_set(plat_clock_ms() + 300);
    settle();
    EXPECT_EQ(anim_list_first_row(), 1) << "one row after more than 500 ms";
    plat_clock_set(plat_clock_ms() + 100);
    settle();
    EXPECT_EQ(anim_list_first_row(), 1);
    // Back to row 0 and dropped there.
    at = screen_of(w, names->x + 20, names->y - 30);
    plat_inject_pointer(at.x, at.y);
    settle();
    plat_inject_button(false);
    settle();
    settle();
    EXPECT_STREQ(anim_table[0].name, "anim 2") << "moved first";
    EXPECT_STREQ(anim_table[1].name, "anim 0");
    EXPECT_STREQ(anim_table[2].name, "anim 1");
    // The record changed its place in the table, so both the pointer and the index must follow it.
    EXPECT_EQ(anim_current, &anim_table[0]) << "and still current";
    EXPECT_EQ(anim_current_index, 0);
    EXPECT_EQ(row_text(anim_list_names(), 0), "anim 2");
}

TEST_F(AnimEditTest, PageDownOnTheLastAnimationWrapsToTheFirst) {
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    open_editor(1);
    EXPECT_EQ(anim_plan_key(nullptr, KEY_PAGE_DOWN), 1);
    EXPECT_EQ(anim_current_index, 0);
    EXPECT_EQ(ctl_get_selected_index(anim_list_names()), 0);
    // From the first animation the step back wraps as well, to the last.
    anim_select_prev();
    EXPECT_EQ(anim_current_index, 1);
}

TEST_F(AnimEditTest, RenamingCutsAtACharacterAndAltShowsThePathLengths) {
    add_anim(straight_points(2), false, {KeySpec{4, 0, 0}});
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    open_editor(0);
    Control *names = anim_list_names();
    names->on_double_click(names);
    ASSERT_TRUE(dlg_is_open());
    // One byte and 20 characters of two bytes each are 41 bytes, more than the 31 that fit before
    // the terminator. A plain cut could end in the middle of a character.
    std::string typed = "a";
    for (int k = 0; k < 20; ++k)
        typed += "\xC3\xA9"; // é
    ctl_set_item_text(dlg_field(), 0, typed.c_str(), 3);
    // Confirming goes through the button's own callback, so the text takes the same way as when a
    // user types it.
    dlg_button(1)->on_up(dlg_button(1));
    const char *name = anim_table[0].name;
    EXPECT_LE(std::strlen(name), 31u);
    EXPECT_GE(std::strlen(name), 29u);
    EXPECT_EQ(utf8_cut(name, std::strlen(name)), std::strlen(name)) << "never inside a character";
    EXPECT_EQ(std::string(name, 3), "a\xC3\xA9");
    EXPECT_EQ(row_text(anim_list_names(), 0), name);
    anim_undo();
    EXPECT_STREQ(anim_table[0].name, "walk") << "one undo step";

    modifiers_down(PLAT_MOD_ALT);
    names = anim_list_names();
    names->on_double_click(names);
    modifiers_up(PLAT_MOD_ALT);
    // Two straight segments of length 30 give 60 for the current path, and the other animation's
    // single segment brings the sum to 90.
    std::string own = length_to_text(60), all = length_to_text(90);
    EXPECT_EQ(std::string(status_line().text), own + "/" + all);
}

// ---- Frames and texts
// ------------------------------------------------------------------------------------------

TEST_F(AnimEditTest, FramesOfTheMarkedAnimations) {
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 1);
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 2);
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 7);
    // The third animation is unmarked, so its 175 frames must not appear in any total.
    anim_table[2].flags = 0;
    open_editor(1);
    int before = -1, frames = -1;
    anim_frames_before_current(&before, &frames);
    // Only marked animations ahead of the current one count: 25 frames before it and 50 of its own
    // make 75, or 3 s at 25 per second.
    EXPECT_EQ(before, 25);
    EXPECT_EQ(frames, 50);
    EXPECT_EQ(anim_total_frames(), 75);
    EXPECT_DOUBLE_EQ(anim_total_time(), 3);
    // Frame 30 lies past the 25 frames before the current animation, so the start is 25. Frame 10
    // lies within those, so the start is 0.
    anim_frame_index = 30;
    EXPECT_EQ(anim_current_start_frame(), 25);
    anim_frame_index = 10;
    EXPECT_EQ(anim_current_start_frame(), 0);
    EXPECT_STREQ(anim_list_text(457), "/75");
    anim_goto_frame(9);
    anim_show_frame_number();
    // Frames count from 0 inside and from 1 on the panel, so frame 9 is shown as 10.
    EXPECT_STREQ(anim_list_text(456), "10");
}

TEST_F(AnimEditTest, TimeTextsAndLimits) {
    int i = add_anim(straight_points(1), false,
                     {KeySpec{4, 0, 0}, KeySpec{0, 0, 0.25f}, KeySpec{0, 0, 0.5f}, KeySpec{0, 0, 0.75f}}, 75);
    // The 13 extra frames add 13 / 25 = 0.52 s to the 75 s, which gives 75.52 s and the text
    // 01:15:13.
    anim_table[i].extra_frames = 13;
    anim_table[i].keys[1].target[0] = 0.25;
    anim_table[i].keys[2].target[0] = 0.4;
    anim_table[i].keys[3].target[0] = 0.5;
    open_editor(i);
    anim_show_time();
    EXPECT_EQ(std::string(anim_list_text(452)), std::string(msg_text(374)) + " = 01:15:13");
    anim_current_key = 2;
    int previous, next;
    anim_time_key_neighbours(&previous, &next);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(next, 3);
    double lo, hi, duration;
    anim_time_key_limits(&lo, &hi, &duration);
    // A time key may move only between the times of its neighbours, so that time does not run
    // backwards along the path.
    EXPECT_EQ(lo, 0.25);
    EXPECT_EQ(hi, 0.5);
    EXPECT_NEAR(duration, 75.52, 1e-5);
    anim_show_key_time_limits();
    // 0.25 x 75.52 = 18.88 s, 0.5 x 75.52 = 37.76 s.
    EXPECT_STREQ(anim_list_text(463), "00:18:22 <");
    EXPECT_STREQ(anim_list_text(464), "< 00:37:19");
    anim_current_key = 0;
    anim_time_key_limits(&lo, &hi, &duration);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1) << "a camera key";
    double range_lo, range_hi;
    anim_time_key_range(anim_current, 2, &range_lo, &range_hi);
    // These limits are path positions, taken from the neighbouring keys at 0.25 and 0.75, and not
    // the times 0.25 and 0.5 checked above.
    EXPECT_NEAR(range_lo, 0.25, 1e-6);
    EXPECT_NEAR(range_hi, 0.75, 1e-6);
}

TEST_F(AnimEditTest, HugeTimesSaturate) {
    int m, s, f;
    anim_time_split(1e30, &m, &s, &f);
    // The seconds stop at the largest int before they are divided: 2147483647 gives 35791394
    // minutes and 7 seconds. Converting 1e30 directly would be undefined.
    EXPECT_EQ(m, std::numeric_limits<int>::max() / 60);
    EXPECT_EQ(s, std::numeric_limits<int>::max() % 60);
    EXPECT_EQ(f, std::numeric_limits<int>::max());
    anim_time_split(std::nan(""), &m, &s, &f);
    // A value that is not a number gives zero in all three fields.
    EXPECT_EQ(m + s + f, 0);
    // Without the plan view, which would plot a dot for each of the 2^31 - 1 frames.
    int i = add_anim(straight_points(1), false, {KeySpec{4, 0, 0}}, 1e30f);
    anim_plan_was_open = 0;
    anim_current_index = i;
    anim_current = &anim_table[i];
    ASSERT_EQ(anim_panel_open(), 1);
    anim_show_time();
    EXPECT_NE(std::string(anim_list_text(452)).find(std::to_string(std::numeric_limits<int>::max() / 60)),
              std::string::npos);
}

// ---- The timing graph
// -----------------------------------------------------------------------------------------

TEST_F(AnimEditTest, TheTimingGraph) {
    // 1000 frames on an open path, time keys at 0.25 (current) and 0.5.
    int i =
        add_anim(straight_points(2), false, {KeySpec{4, 0, 0}, KeySpec{0, 0, 0.5f}, KeySpec{0, 1, 0.5f}}, 40);
    // The times differ from the even spread along the path, and the two keys get marks at
    // different places: a quarter and half of the way across.
    anim_table[i].keys[1].target[0] = 0.25;
    anim_table[i].keys[2].target[0] = 0.5;
    open_editor(i);
    anim_current_key = 1;
    anim_graph_draw();
    // The 1000 frames are thinned to 340 samples, two for each of the 170 pixels that the marks
    // are spread over. Shorter animations get one sample per frame.
    EXPECT_EQ(anim_graph_samples(), 340);
    EXPECT_GT(graph_count(sample_rgb), 100);
    EXPECT_EQ(panel_pixel(275, 250), sample_rgb) << "the last sample at D, the end of the path";
    // Time runs from x = 105 over 170 pixels, rounded to the nearest: 0.25 gives 148 and 0.5 gives
    // 190.
    int xc = 105 + (int)(0.25 * 170 + 0.5), xo = 105 + (int)(0.5 * 170 + 0.5);
    EXPECT_EQ(panel_pixel(xc, 358), yellow) << "the current key's mark";
    EXPECT_EQ(panel_pixel(xo, 358), cyan) << "another key's mark";
    EXPECT_EQ(panel_pixel(104, 250), 0u) << "the cleared area";
    // The cursor, drawn twice, is where it was.
    std::vector<std::uint32_t> once = graph_pixels();
    // The cursor is removed by drawing it a second time, so a pair of calls must restore each
    // pixel. An odd number of calls would leave it on the graph.
    anim_graph_draw_cursor();
    anim_graph_draw_cursor();
    EXPECT_EQ(graph_pixels(), once);
    // A camera key paints the frame over.
    anim_current_key = 0;
    // The timing graph belongs to time keys only. Switching the panel to a camera kind has to
    // cover it with the plain background.
    anim_panel_show_kind_fields(4);
    EXPECT_EQ(graph_count(sample_rgb), 0);
    EXPECT_EQ(panel_pixel(150, 300), 0xDDDDDDu);
}

TEST_F(AnimEditTest, GraphsWithoutFramesOrLength) {
    struct Case {
        const char *name;
        float duration;
        bool zero_length;
        long samples;
    };
    // At 25 frames per second 0.05 s is 1.25 frames and counts as one. The zero-length path has
    // four equal points, so a share of its length cannot be found by dividing by the total.
    const Case cases[] = {
        {"no frames", 0, false, 0}, {"one frame", 0.05f, false, 1}, {"zero length", 1, true, 25}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        anim_free_all();
        auto pts = c.zero_length ? std::vector<std::vector<double>>(4, {5, 5, 5}) : straight_points(1);
        int i = add_anim(pts, false, {KeySpec{4, 0, 0}, KeySpec{0, 0, 0.5f}}, c.duration);
        anim_table[i].keys[1].target[0] = 0.5;
        open_editor(i);
        anim_current_key = 1;
        anim_frame_index = 0;
        anim_graph_draw();
        EXPECT_EQ(anim_graph_samples(), c.samples);
        if (c.samples == 0) {
            EXPECT_EQ(graph_count(sample_rgb), 0);
        }
        if (c.zero_length) {
            long bottom = 0;
            for (int x = 102; x < 280; ++x)
                bottom += panel_pixel(x, 360) == sample_rgb;
            // With no length to cover, each sample shows no progress. All the graph's pixels must
            // therefore lie on row 360, and the second check makes sure that there are any.
            EXPECT_EQ(bottom, graph_count(sample_rgb)) << "every sample on the bottom row";
            EXPECT_GT(bottom, 0);
        }
        // Closed before the next pass frees the record that the windows show.
        anim_plan_close();
        anim_panel_close();
    }
}

// ---- Every edit keeps the record usable
// ------------------------------------------------------------------------

TEST_F(AnimEditTest, EveryEditKeepsTheRecordUsable) {
    // One record goes through all the edits in turn, so each one works on what the previous ones
    // left behind. The time key and the two camera kinds make the usability check cover keys of
    // different sorts.
    int i = add_anim(
        curved_points(3), false,
        {KeySpec{4, 0, 0}, KeySpec{0, 0, 0.5f}, KeySpec{4, 1, 0.5f, 0, 0.5f}, KeySpec{2, 2, 0.5f, 1, 0.5f}});
    anim_table[i].keys[1].target[0] = 0.3;
    open_editor(i);
    Animation *a = anim_current;
    auto check = [&](const char *what) { EXPECT_TRUE(anim_record_usable(a)) << what; };
    // The split at 1.25 puts the new vertex at point 6, index 2, and the deletion that follows
    // removes just that one. The path is back to ten points, though with other tangents.
    anim_path_position = 1.25;
    anim_insert_point_at_cursor();
    check("insert point");
    anim_handle_select(find(anim_handle_point, 2, 6));
    anim_delete_selected();
    check("delete vertex");
    drag_to(find(anim_handle_point, 1, 3), {35, 4, 2}, 0);
    check("vertex drag");
    drag_to(find(anim_handle_point, 1, 3), {45, 9, 2}, 1);
    check("tangent drag");
    anim_path_set_closed(1);
    check("close");
    anim_path_reverse();
    check("reverse");
    // On a closed path the handle of vertex 0 is listed last, under index count / 3, so ten points
    // give index 3.
    anim_handle_select(find(anim_handle_point, a->path->count / 3, 0));
    anim_delete_selected();
    check("delete vertex 0 of a closed path");
    anim_path_set_closed(0);
    check("open");
    keys_mode();
    // Without this the marker would not belong to the record, and the camera key would be refused.
    planview_find_handle(view, anim_plan_marker)->owner = a;
    anim_path_position = 0.7;
    anim_insert_key(anim_insert_camera);
    check("insert camera key");
    anim_path_position = 0.2;
    anim_insert_key(anim_insert_time);
    check("insert time key");
    // Key 0 is left out because it cannot move. The others all ask for 0.9, so they press against
    // their neighbours' limits, and each result has to stay in order. Handles are looked up anew
    // for each key, and hidden ones are skipped.
    for (int j = 1; j < a->key_count; ++j)
        if (PlanHandle *h = find(anim_handle_key, j); h && (h->flags & PlanHandleFlags::visible)) {
            drag_to(h, scene_at(a, 0.9), 0);
            check("key drag");
        }
    anim_handle_select(find(anim_handle_key, 1));
    anim_delete_selected();
    check("delete key");
}

} // namespace
