// The view list editor base, driven through the object-view editor on the shipped window 36 with
// injected presses, moves, releases and keys and the manual clock: add, delete, drag, marks,
// rename and their undo, the keys, opening and closing the view-editor mode, and a window
// without its items; then the plan companion (its map, renumbering, keys, the close box) and the
// object-view plan handles on window 37.
#include <SDL2/SDL.h>

#include <cmath>
#include <string>

#include "app/control_items.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "jobs/rendering_parameter.h"
#include "jobs/ui_view_object.h"
#include "library/browser.h"
#include "platform/answers.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "animation/pano_table.h"
#include "app/itf_builders.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "jobs/parallel_view_set.h"
#include "jobs/ui_render.h"
#include "jobs/ui_render_view_object.h"
#include "imagefiles/qt_movie.h"
#include "app/menu.h"
#include "render/render_still.h"
#include "tests/app/menu_fixture.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Each call looks the editor up again, but the tests treat the result as one shared object. Its
// undo and plan state can therefore carry over from one test to the next, which is why SetUp
// resets it.
UIViewObject &ed() { return *ui_view_object_editor(); }

// The helpers come in layers. item_point and row_point turn a window item or a list row into a
// screen position; press, move and release inject events there and then run event turns; click
// joins a press and a release. A test can therefore check the editor's state right after a helper
// returns, without pumping events itself.
class ViewEditorTest : public PreviewTest {
  protected:
    // The order matters: the program folder is set before dirs_init, and the messages and
    // resources are loaded before the window definitions. The two resets on the editor near the
    // end keep an earlier test's plan or undo record from showing up in this one.
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        menu_state_reset();
        toggles_clear();
        preview_at(320, 240);
        build_scene();
        scene_bounds_update();
        view_objects_clear();
        ed().plan_was_open = 0;
        ed().undo_op = 0;
        drain();
    }
    // A failed ASSERT leaves a test in the middle, so a naming dialog or the editor may still be
    // open here. The dialog goes first, then panel 38, and the views are cleared once the editor
    // no longer shows them.
    void TearDown() override {
        if (dlg_is_open())
            queue_key(SDLK_ESCAPE), turns();
        if (current_panel_id == 38)
            ui_view_object_close();
        ed().plan_was_open = 0;
        view_objects_clear();
        toggles_clear();
        PreviewTest::TearDown();
    }

    // Event turns while events wait, and one more: a turn pumps every waiting event, so the
    // state the last event left is seen by the turn after it.
    static void turns() {
        // The limit of 1000 turns makes a test end even if events keep arriving.
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
        ctl_event_loop();
    }
    // Queues the key down and the key up without running a turn, so the caller must call turns()
    // or drain() before it looks at the result.
    static void queue_key(int sdl_key, unsigned mods = 0) {
        plat_inject_key(sdl_key, mods, true);
        plat_inject_key(sdl_key, mods, false);
    }
    // Each view is inserted at the end of the list, so a fresh list carries the names "1", "2",
    // "3" in row order. The tests rely on those names when they compare names().
    static void open_with(int views) {
        for (int i = 0; i < views; ++i)
            view_objects_insert_new(view_objects_count());
        ui_view_object_open_temporary();
        turns();
    }
    // A negative dx or dy stands for the middle of the item on that axis; zero or more is an
    // offset from the item's top left corner.
    static PlatPoint item_point(int window, int item, int dx = -1, int dy = -1) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(window, item, &x, &y);
        itf_item_size(window, item, &w, &h);
        return screen_of(itf_window_handle(window), x + (dx < 0 ? w / 2 : dx), y + (dy < 0 ? h / 2 : dy));
    }
    // The centre of row r of the names list, as it is scrolled now.
    static PlatPoint row_point(int r, int list_item = 30) {
        // 30 picks the names list and another value the marks list; the tests pass 32 for the
        // marks. The position is read at the time of the call, so it must be asked for again after
        // the list scrolls.
        Control *c = list_item == 30 ? ed().names_list : ed().marks_list;
        int x = 0, y = 0;
        ctl_item_position(c, r, &x, &y);
        ControlItem *item = ctl_item_by_index(c, r);
        return screen_of(c->window, x + item->w / 2, y + item->h / 2);
    }
    // The pointer is placed before the button goes down, so that the press lands on p and not on
    // the spot of the previous event.
    static void press(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns();
    }
    static void move(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        turns();
    }
    static void release(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(false);
        turns();
    }
    static void click(PlatPoint p) {
        press(p);
        release(p);
        plat_clock_advance(1000); // the next click is no double click
    }
    static void click_item(int item) { click(item_point(36, item)); }
    // Joins the view names in list order, for example "1,2,4,3", so that one comparison checks the
    // number of views, their order and their names together.
    static std::string names() {
        std::string s;
        for (int i = 0; i < view_objects_count(); ++i)
            s += std::string(i ? "," : "") + view_object_at(i)->name();
        return s;
    }
    // Gives an empty string when the list or the row does not exist, so a missing row shows up as
    // a failed comparison instead of a null access.
    static std::string row_text(int r) {
        ControlItem *item = ed().names_list ? ctl_item_by_index(ed().names_list, r) : nullptr;
        return item ? item->text : "";
    }
};

// Follows the mode through both directions: what opening takes over (the preview, the quick view,
// the browser freeze, the current camera) has to be given back by closing.
TEST_F(ViewEditorTest, OpeningAndClosingTheViewEditorMode) {
    view_object_parameter.set_width(300), view_object_parameter.set_height(150);
    open_with(2);
    EXPECT_EQ(current_panel_id, 38);
    EXPECT_EQ(view_editor_current(), &ed());
    EXPECT_TRUE(preview_suspended);
    EXPECT_TRUE(preview_display_held);
    EXPECT_TRUE(quickview_active);
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    // Compares proportions by cross-multiplying, which avoids division. With 300 by 150 settings,
    // a quick view of 200 by 100 passes because 200 * 150 and 100 * 300 are both 30000.
    EXPECT_EQ(w * 150, h * 300) << "the quick view takes the render settings' proportions";
    EXPECT_EQ(browser_freeze_depth(), 1);
    EXPECT_EQ(ed().selected, 0);
    ASSERT_NE(current_camera, nullptr);
    EXPECT_STREQ(current_camera->name, "1") << "the selected view's camera";
    EXPECT_TRUE(toggle_is_on(view_mode_toggle_group, QuickViewMode));
    EXPECT_EQ(row_text(1), "2");

    ui_view_object_close();
    EXPECT_EQ(current_panel_id, 0);
    EXPECT_FALSE(preview_suspended);
    EXPECT_FALSE(preview_display_held);
    EXPECT_FALSE(quickview_active);
    EXPECT_EQ(browser_freeze_depth(), 0);
    EXPECT_EQ(toggle_find(view_mode_toggle_group, 0), nullptr);
    // After closing, the working camera must hold the same eye, target and roll as the current
    // camera, so the picture goes on from the view that was being edited.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(camera.eye[k], current_camera->eye[k]);
        EXPECT_EQ(camera.target[k], current_camera->target[k]);
    }
    EXPECT_EQ(camera.roll, current_camera->roll);
    EXPECT_EQ(itf_window_handle(36), nullptr);
}

// With row 1 of "1,2,3" selected, the new view goes in at index 2 and becomes the selection. It is
// named "4", which no other view in the list has.
TEST_F(ViewEditorTest, AddInsertsAfterTheSelectionAndUndoToggles) {
    open_with(3);
    click(row_point(1));
    ASSERT_EQ(ed().selected, 1);
    click_item(40);
    EXPECT_EQ(names(), "1,2,4,3");
    EXPECT_EQ(ed().selected, 2);
    EXPECT_EQ(row_text(2), "4");
    ed().undo();
    EXPECT_EQ(names(), "1,2,3");
    // There is a single undo step that swaps back and forth: the first undo removes the added
    // view, and the second acts as a redo that also restores the selection.
    ed().undo();
    EXPECT_EQ(names(), "1,2,4,3") << "a second undo puts it back";
    EXPECT_EQ(ed().selected, 2);
}

// The selection keeps its index when a row follows the deleted one, and otherwise drops by one.
// Deleting index 3 of four rows selects 2; deleting index 0 of three rows stays at 0.
TEST_F(ViewEditorTest, DeleteSelectsTheNeighbour) {
    open_with(4);
    click(row_point(3));
    click_item(41);
    EXPECT_EQ(names(), "1,2,3");
    EXPECT_EQ(ed().selected, 2) << "the last row: the row before it";
    click(row_point(0));
    click_item(41);
    EXPECT_EQ(names(), "2,3");
    EXPECT_EQ(ed().selected, 0) << "the row that took its place";
    ed().undo();
    EXPECT_EQ(names(), "1,2,3");
    EXPECT_EQ(ed().selected, 0);
    // The undo left row 0 selected, so two deletes take "1,2,3" to "2,3" and then to "3". At one
    // view the button is disabled, and the third click must change nothing.
    click_item(41);
    click_item(41);
    EXPECT_EQ(names(), "3");
    EXPECT_FALSE(ctl_is_enabled(ed().delete_button)) << "one view left";
    click_item(41);
    EXPECT_EQ(names(), "3");
}

TEST_F(ViewEditorTest, DraggingARowMovesTheView) {
    open_with(6);
    // The first click selects the row and also moves the clock on by 1000 ms, so the press that
    // follows starts a drag and does not count as the second half of a double click.
    click(row_point(2));
    press(row_point(2));
    PlatPoint p = row_point(2);
    // The offsets sit exactly on the limits, 5 across and 2 down, and are still no drag. The later
    // move to 3 down goes past the limit and starts one.
    move({p.x + 5, p.y + 2});
    move({p.x + 5, p.y + 2});
    EXPECT_FALSE(ed().dragging) << "within 5 across and 2 down";
    move({p.x, p.y + 3});
    EXPECT_TRUE(ed().dragging);
    move(row_point(5));
    release(row_point(5));
    // The dragged view ends up at the index of the row it is dropped on. View "3" leaves index 2,
    // the later views close up, and it lands at index 5, which gives "1,2,4,5,6,3".
    EXPECT_EQ(names(), "1,2,4,5,6,3");
    EXPECT_EQ(ed().selected, 5);
    EXPECT_EQ(ed().undo_op, view_undo_moved);
    ed().undo();
    EXPECT_EQ(names(), "1,2,3,4,5,6");
    EXPECT_EQ(ed().selected, 2);
    ed().undo();
    EXPECT_EQ(names(), "1,2,4,5,6,3") << "a second undo moves it again";

    struct Case {
        const char *what;
        PlatPoint end;
    };
    // Clears the record left by the drag above. After that, an undo_op other than 0 can only come
    // from the drags below, which must not leave one.
    ed().undo_op = 0;
    click(row_point(1));
    // Both drags really start, as the ASSERT on dragging checks, but end without a usable new row:
    // once on the row they came from, once on item 40, which lies outside the list. Neither the
    // order nor the undo record may change.
    for (const Case &c : {Case{"on the same row", row_point(1)}, Case{"outside the list", item_point(36, 40)}}) {
        press(row_point(1));
        move({row_point(1).x, row_point(1).y + 1});
        move({row_point(1).x, row_point(1).y + 3});
        ASSERT_TRUE(ed().dragging) << c.what;
        move(c.end);
        release(c.end);
        EXPECT_EQ(names(), "1,2,4,5,6,3") << c.what;
        EXPECT_EQ(ed().undo_op, 0) << c.what;
    }
}

// The rest on the last visible row is timed by the manual clock. At 999 ms the list still starts
// at row 0, and 2 ms later, at 1001 ms, it has scrolled by exactly one row.
TEST_F(ViewEditorTest, ADragRestingOnTheLastVisibleRowScrollsAfterOneSecond) {
    open_with(20);
    // The test needs more rows than the list can show, as otherwise there would be nothing to
    // scroll.
    ASSERT_LT(ed().visible_rows, 20);
    int last = ed().visible_rows - 1;
    click(row_point(0));
    press(row_point(0));
    move({row_point(0).x, row_point(0).y + 1});
    move({row_point(0).x, row_point(0).y + 3});
    ASSERT_TRUE(ed().dragging);
    move(row_point(last));
    plat_clock_advance(999);
    move(row_point(last));
    EXPECT_EQ(ctl_first_visible(ed().names_list), 0) << "not before 1000 ms";
    plat_clock_advance(2);
    move(row_point(last));
    EXPECT_EQ(ctl_first_visible(ed().names_list), 1);
    // Letting go outside the list ends the drag without moving a view.
    release(item_point(36, 40));
}

TEST_F(ViewEditorTest, TheOnlyMarkStays) {
    open_with(2);
    // The flag is cleared straight on the view, past the editor, so build_lists has to run to
    // bring the marks list back in line. View 0 is then the only marked one.
    view_object_at(1)->clear_bits(view_mark_flag);
    ed().build_lists(view_objects_count());
    long beeps = plat_beep_count();
    // A click on the only mark is refused with one beep and the flag stays set. Once view 1 is
    // marked as well, the same click on row 0 clears its mark silently as far as the flag shows.
    click(row_point(0, 32));
    EXPECT_TRUE(view_object_at(0)->flags() & view_mark_flag);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    click(row_point(1, 32));
    EXPECT_TRUE(view_object_at(1)->flags() & view_mark_flag);
    click(row_point(0, 32));
    EXPECT_FALSE(view_object_at(0)->flags() & view_mark_flag) << "two marks: one may go";
    // An unmarked row keeps an item whose text is a single space, not an empty text.
    EXPECT_EQ(ctl_item_by_index(ed().marks_list, 0)->text, std::string(" "));
}

TEST_F(ViewEditorTest, RenamingAndItsUndo) {
    open_with(3);
    click(row_point(1));
    // The click helper cannot be used here, because it moves the clock on by 1000 ms after each
    // release. Pressing and releasing twice with the clock standing still is what makes a double
    // click.
    press(row_point(1));
    release(row_point(1));
    press(row_point(1));
    release(row_point(1)); // the second click of a double click
    ASSERT_TRUE(dlg_is_open());
    ASSERT_NE(dlg_field(), nullptr);
    EXPECT_EQ(std::string(ctl_item_by_index(dlg_field(), 0)->text), "2") << "the name to change";
    ctl_set_item_text(dlg_field(), 0, "Garden", CTL_NEVER); // the scripted answer
    queue_key(SDLK_RETURN);
    drain();
    EXPECT_FALSE(dlg_is_open());
    EXPECT_EQ(names(), "1,Garden,3");
    EXPECT_EQ(row_text(1), "Garden");
    plat_clock_advance(1000);
    // Moves the selection off the renamed row, so that the undo has to bring row 1 back by itself
    // before it restores the name.
    click(row_point(2));
    ed().undo();
    EXPECT_EQ(ed().selected, 1) << "the renamed row is selected first";
    EXPECT_EQ(names(), "1,2,3");
    ed().undo();
    EXPECT_EQ(names(), "1,Garden,3");
}

TEST_F(ViewEditorTest, ControlAddNamesTheNewViewAndCancelTakesItAway) {
    open_with(2);
    ed().undo_op = 0;
    // The key goes down in a turn of its own, before the button is clicked, so that the editor
    // sees Control as held when the add button acts.
    plat_inject_key(SDLK_LCTRL, 0, true);
    turns();
    click_item(40);
    ASSERT_TRUE(dlg_is_open());
    EXPECT_EQ(ui_view_naming_mode(), 1);
    // Control is let go before Escape is sent, so that the dialog gets a plain Escape and no
    // modifier stays down for later input.
    plat_inject_key(SDLK_LCTRL, 0, false);
    queue_key(SDLK_ESCAPE);
    turns();
    EXPECT_FALSE(dlg_is_open());
    EXPECT_EQ(names(), "1,2");
    // Cancelling the name takes the new view out again and must leave no undo record. If it left
    // one, the undo below would act on a view that is no longer in the list.
    EXPECT_EQ(ed().undo_op, 0);
    ed().undo();
    EXPECT_EQ(names(), "1,2") << "nothing to undo";
}

// Going left from row 0 of three selects row 2, and going right from row 2 selects row 0.
TEST_F(ViewEditorTest, LeftAndRightWrap) {
    open_with(3);
    click(row_point(0));
    queue_key(SDLK_LEFT);
    turns();
    EXPECT_EQ(ed().selected, 2);
    queue_key(SDLK_RIGHT);
    turns();
    EXPECT_EQ(ed().selected, 0);
}

// Loads a window 36 of its own in place of the shipped one. The editor must still open and select
// the first view, while its control pointers stay null, so code that runs on opening has to cope
// with missing controls.
TEST_F(ViewEditorTest, AWindowWithoutItsItemsOpensWithoutControls) {
    std::string text = "begin: \"Bare\"\n    window: 36\n    type: 0\n    position: -1 -1\n    size: 200 200\n"
                       "    title: -1\n    background: grey\n"
                       "    item: 10 check 12 10 20 14 -1 label NULL a\n"
                       "    item: 11 check 36 10 20 14 -1 label NULL b\n"
                       "    item: 12 check 60 10 20 14 -1 label NULL c\n"
                       "    item: 13 check 84 10 20 14 -1 label NULL d\n"
                       "    item: 20 check 112 10 70 14 905 label NULL e\n"
                       "    item: 21 button80 12 40 80 22 973 button NULL f\n"
                       "    item: 22 button22 100 40 22 22 -1 button NULL g\n"
                       "    item: 30 list 12 70 150 100 -1 list sunken h\n"
                       "    item: 31 slider_v 164 70 20 100 -1 NULL NULL i\n"
                       "    item: 32 list 186 70 10 100 -1 list sunken j\n"
                       "    item: 40 button80 12 174 80 22 904 button NULL k\n"
                       "end:\n";
    std::string file = std::string(std::getenv("HOME")) + "/bare36.itf";
    FILE *f = std::fopen(file.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    // The bare definition has to be in place before open_with, since that is when the editor
    // builds window 36.
    ASSERT_EQ(itf_load_file(0, file.c_str()), 1);
    open_with(2);
    std::remove(file.c_str());
    EXPECT_EQ(current_panel_id, 38);
    EXPECT_EQ(ed().add_button, nullptr);
    EXPECT_EQ(ed().names_list, nullptr);
    EXPECT_EQ(toggle_find(view_mode_toggle_group, 0), nullptr);
    EXPECT_EQ(ed().selected, 0) << "the selection steps still ran";
    ui_view_object_close();
    EXPECT_EQ(current_panel_id, 0);
    // Loads the standard window definitions again, so that the bare window 36 does not outlast
    // this test.
    ASSERT_EQ(itf_load(0), 1);
}

// ---- the plan companion and the plan handles ----------------------------------------------------

class PlanEditorTest : public ViewEditorTest {
  protected:
    // The row is selected before item 20 opens the plan, so the plan starts with the camera,
    // target and outline handles of the view the test wants to look at.
    void open_plan(int views, int select) {
        open_with(views);
        click(row_point(select));
        click_item(20);
        ASSERT_TRUE(ed().plan.plan_is_open());
    }
    // Goes from the pair of view and role through the map to the handle id, and from there to the
    // handle. It gives null when the map has no such pair, which the tests use to check that a
    // handle is gone.
    static PlanHandle *handle(int view, int role) {
        PlanMapEntry *e = ed().plan.entry_of(view, role);
        return e ? planview_find_handle(ed().plan.plan_view, e->handle_id) : nullptr;
    }
    static int used_entries() {
        // A map entry is in use while its handle id is zero or more; a freed or new one holds a
        // negative id. The size of the map therefore says nothing about how many handles exist.
        int n = 0;
        for (const PlanMapEntry &e : ed().plan.handle_map)
            n += e.handle_id >= 0;
        return n;
    }
    static double dist(const double *a, const double *b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
    static ViewObject &sel() { return *view_object_at(ed().selected); }
    // Sets the projection directly on the plan view, without going through its controls, so a test
    // can try one projection after another.
    static void set_projection(int p) {
        ed().plan.plan_view->projection = p;
    }
};

TEST_F(PlanEditorTest, TheMapGrowsByBlocksAndReusesFreedEntries) {
    open_plan(3, 1);
    EXPECT_EQ(ed().plan.block_count, 1);
    // Roles 0 of three views, and 1, 2, 9, 10 and the outline's five polylines of the selection.
    EXPECT_EQ(used_entries(), 3 + 4 + 5);
    const double p[3] = {0, 0, 0};
    // The made-up view numbers start at 10 to stay clear of the real views 0 to 2. The map stores
    // whatever pair it is given and does not need such a view to exist.
    int view = 10;
    // Fills the first block to its last entry. The block count must still be 1 then, and the very
    // next handle is the one that adds a second block.
    while (used_entries() < plan_map_block)
        ed().plan.plan_add_handle(view++, 0, PLAN_CROSS, 3, 40, p, nullptr);
    EXPECT_EQ(ed().plan.block_count, 1);
    int grown = ed().plan.plan_add_handle(view, 0, PLAN_CROSS, 3, 40, p, nullptr);
    EXPECT_EQ(ed().plan.block_count, 2);
    EXPECT_EQ(ed().plan.handle_map.size(), 2u * plan_map_block);
    EXPECT_EQ(ed().plan.handle_map[plan_map_block].handle_id, grown) << "the first entry of the new block";
    for (int k = plan_map_block + 1; k < 2 * plan_map_block; ++k)
        ASSERT_EQ(ed().plan.handle_map[(std::size_t)k].view_index, -1);
    // View 12 is one of the fillers added above. The entry is looked up after the map has grown
    // and is later compared by address, which works because the adding of (99, 5) reuses it and
    // does not grow the map again.
    PlanMapEntry *freed = ed().plan.entry_of(12, 0);
    ASSERT_NE(freed, nullptr);
    ed().plan.plan_remove_handle(12, 0, 0);
    EXPECT_EQ(planview_find_handle(ed().plan.plan_view, freed->handle_id), nullptr);
    EXPECT_EQ(freed->handle_id, -1);
    ed().plan.plan_add_handle(99, 5, PLAN_CROSS, 3, 40, p, nullptr);
    EXPECT_EQ(ed().plan.entry_of(99, 5), freed) << "the freed entry is taken first";
    EXPECT_EQ(ed().plan.block_count, 2);
    ed().plan.plan_move_handle(1234, 0, p, nullptr, 0); // no such pair: nothing happens
}

TEST_F(PlanEditorTest, RemovingAndInsertingViewsRenumbersThePairs) {
    open_plan(6, 0);
    int ids[6];
    // The handle ids are noted while view i still owns ids[i]. They let the test tell a renumbered
    // handle from one that was removed and made anew.
    for (int i = 0; i < 6; ++i)
        ids[i] = ed().plan.entry_of(i, 0)->handle_id;
    click(row_point(3));
    click_item(41);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ed().plan.entry_of(i, 0)->handle_id, ids[i]) << i;
    // Deleting view 3 leaves the pairs below it alone and lowers those above by one: the handle of
    // old view 4 now belongs to view 3, and that of old view 5 to view 4.
    EXPECT_EQ(ed().plan.entry_of(3, 0)->handle_id, ids[4]);
    EXPECT_EQ(ed().plan.entry_of(4, 0)->handle_id, ids[5]);
    EXPECT_EQ(ed().plan.entry_of(5, 0), nullptr);
    EXPECT_EQ(planview_find_handle(ed().plan.plan_view, ids[3]), nullptr);

    click(row_point(1));
    click_item(40); // a new view at 2
    // After the delete the ids stand in the order 0, 1, 2, 4, 5. Inserting at index 2 moves the
    // last three up, so view 3 has ids[2] and view 5 has ids[5], while view 2 gets a new handle.
    EXPECT_EQ(ed().plan.entry_of(3, 0)->handle_id, ids[2]) << "views 2 and above move up";
    EXPECT_EQ(ed().plan.entry_of(5, 0)->handle_id, ids[5]);
    ASSERT_NE(handle(2, 0), nullptr) << "the new view's position handle";
    EXPECT_NE(handle(2, 0)->id, ids[2]);
}

// on_key returns 1 when the key is used up and 0 when it is passed on. Left and right are
// swallowed without changing the selection or the projection, although the same keys step through
// the views elsewhere in the editor.
TEST_F(PlanEditorTest, LeftAndRightInThePlanWindowAreConsumed) {
    open_plan(3, 1);
    PlanView *view = ed().plan.plan_view;
    int projection = view->projection;
    for (int key : {KEY_LEFT, KEY_RIGHT})
        EXPECT_EQ(view->on_key(itf_window_handle(37), key), 1) << key;
    EXPECT_EQ(view->on_key(itf_window_handle(37), 'q'), 0) << "other keys go on";
    EXPECT_EQ(ed().selected, 1);
    EXPECT_EQ(view->projection, projection);
}

TEST_F(PlanEditorTest, TheCloseBoxReleasesThePlanButton) {
    open_plan(3, 1);
    WindowRecord *record = itf_window_handle(37);
    ASSERT_NE(record, nullptr);
    // Calls the window's own close handler, as its close box would. The editor has to notice, let
    // its plan button up and empty the handle map.
    record->close(record);
    turns();
    EXPECT_FALSE(ed().plan.plan_is_open());
    EXPECT_FALSE(ctl_is_pressed(ed().plan_button));
    EXPECT_EQ(ed().plan.block_count, 0);
    // The plan comes back on the next opening only if it was still open when the editor closed.
    // The first round closes it by its box and expects it to stay shut; the second closes the
    // editor with the plan open.
    ui_view_object_close();
    ui_view_object_open_temporary();
    turns();
    EXPECT_FALSE(ed().plan.plan_is_open()) << "closed by its box: not reopened";
    click_item(20);
    ASSERT_TRUE(ed().plan.plan_is_open());
    ui_view_object_close();
    EXPECT_EQ(itf_window_handle(37), nullptr);
    ui_view_object_open_temporary();
    turns();
    EXPECT_TRUE(ed().plan.plan_is_open()) << "open when the editor closed: open again";
    EXPECT_TRUE(ctl_is_pressed(ed().plan_button));
}

// The camera handle is pushed to a point that differs in both angles, but each projection lets
// just one follow: the azimuth in the top projection, the elevation in the side and front ones.
TEST_F(PlanEditorTest, TheCameraHandleMovesOnTheOrbit) {
    open_plan(3, 1);
    ViewObject &v = sel();
    double az0 = ed().camera_azimuth, el0 = ed().camera_elevation;
    struct Case {
        int projection;
        bool azimuth_changes;
    };
    for (const Case &c : {Case{PLAN_TOP, true}, Case{PLAN_SIDE, false}, Case{PLAN_FRONT, false}}) {
        set_projection(c.projection);
        // The angles are read anew for each case, because every case starts from where the
        // previous one left the camera.
        double a = ed().camera_azimuth, e = ed().camera_elevation;
        double p[3];
        v.eye_at(a + 40, e + 30, p);
        ed().plan_on_moved(ed().selected, view_role_camera, p, v.target(), 0, 0);
        EXPECT_EQ(ed().camera_azimuth != a, c.azimuth_changes) << c.projection;
        EXPECT_EQ(ed().camera_elevation != e, !c.azimuth_changes) << c.projection;
        PlanHandle *h = handle(ed().selected, view_role_camera);
        ASSERT_NE(h, nullptr);
        double eye[3];
        v.eye_at(ed().camera_azimuth, ed().camera_elevation, eye);
        // The handle does not stay at the pushed point p. It is put where the camera's accepted
        // angles lie on the orbit, so its distance from the target remains that of the view.
        EXPECT_NEAR(dist(h->position, eye), 0, 1e-9) << "on the orbit's grid";
        EXPECT_NEAR(dist(h->position, v.target()), v.distance(), 1e-9);
    }
    EXPECT_NE(ed().camera_azimuth, az0);
    EXPECT_NE(ed().camera_elevation, el0);
    double sa, se;
    v.angles(&sa, &se);
    EXPECT_EQ(current_camera->eye[1], handle(ed().selected, view_role_camera)->position[1]);
}

TEST_F(PlanEditorTest, PositionHandleChangesOnlyTheDistance) {
    open_plan(3, 1);
    ViewObject &v = sel();
    double a, e, eye[3];
    v.angles(&a, &e);
    v.eye_at(a, e, eye);
    double d = v.distance();
    const double *t = v.target();
    double p[3];
    // Scales the line from the target to the eye by 1.5, which gives a point in the same
    // direction, half as far again.
    for (int k = 0; k < 3; ++k)
        p[k] = t[k] + 1.5 * (eye[k] - t[k]);
    ed().plan_on_moved(ed().selected, view_role_position, p, nullptr, 0, 0);
    EXPECT_NEAR(v.distance(), 1.5 * d, 1e-9);
    double a2, e2;
    v.angles(&a2, &e2);
    // The angles are compared exactly, not within a tolerance, so the drag must leave them as they
    // were and not work them out again from the moved point.
    EXPECT_EQ(a2, a);
    EXPECT_EQ(e2, e);
    EXPECT_NEAR(dist(handle(ed().selected, view_role_position)->position, p), 0, 1e-9);
}

TEST_F(PlanEditorTest, PressingAnotherViewsHandleSelectsItAndSavesTheOldOne) {
    open_plan(3, 0);
    // A copy, not a reference, so that the undo record is compared with the view as it was before
    // the press.
    ViewObject before = *view_object_at(0);
    ed().plan_on_select(2, view_role_position, 0);
    EXPECT_EQ(ed().selected, 2);
    EXPECT_EQ(ed().undo_op, view_object_undo_record);
    EXPECT_EQ(ed().undo_index, 0) << "the view selected before the press";
    EXPECT_STREQ(ed().undo_view->name(), before.name());
    // The camera handle belongs to the selected view alone: selecting view 2 creates its camera
    // handle and removes the one of view 0.
    EXPECT_NE(handle(2, view_role_camera), nullptr);
    EXPECT_EQ(handle(0, view_role_camera), nullptr);
}

TEST_F(PlanEditorTest, PlanButtonsStepAndStoreTheCamera) {
    open_plan(3, 1);
    ViewObject &v = sel();
    struct Case {
        int item;
        double d_azimuth, d_elevation;
    };
    // These item numbers are the plan's own buttons, not the items of window 36. The steps cancel
    // out except for the last one, which leaves the camera 10 degrees away from the stored
    // azimuth; the ASSERT before button 20 depends on that.
    for (const Case &c : {Case{22, 10, 0}, Case{21, -10, 0}, Case{24, 0, -10}, Case{23, 0, 10}, Case{22, 10, 0}}) {
        double a = ed().camera_azimuth, e = ed().camera_elevation;
        ed().plan_on_button(c.item, 1);
        // Adding 720 before the remainder lets a step cross 0. Going from 355 to 5 by a step of 10
        // gives 5 - 355 - 10 + 720 = 360, and the remainder is 0.
        EXPECT_NEAR(std::fmod(ed().camera_azimuth - a - c.d_azimuth + 720, 360), 0, 1e-9) << c.item;
        EXPECT_NEAR(ed().camera_elevation - e, c.d_elevation, 1e-9) << c.item;
    }
    double a0, e0;
    v.angles(&a0, &e0);
    ASSERT_NE(a0, ed().camera_azimuth);
    // The step buttons turn only the camera; button 20 writes the camera's angles into the view
    // and moves its position handle there. The undo then brings the stored angles back exactly.
    ed().plan_on_button(20, 1);
    double a1, e1;
    v.angles(&a1, &e1);
    EXPECT_NEAR(a1, ed().camera_azimuth, 1e-9);
    EXPECT_NEAR(e1, ed().camera_elevation, 1e-9);
    double eye[3];
    v.eye_at(a1, e1, eye);
    EXPECT_NEAR(dist(handle(ed().selected, view_role_position)->position, eye), 0, 1e-9);
    ed().undo();
    sel().angles(&a1, &e1);
    EXPECT_EQ(a1, a0);
    EXPECT_EQ(e1, e0);
}

// Moving the target carries the whole orbit along. The angles and the distance stay with the view,
// so the position handle, the camera handle's target and the outline are all expected around the
// new point.
TEST_F(PlanEditorTest, ATargetDragMovesTheOrbit) {
    open_plan(3, 1);
    ViewObject &v = sel();
    double p[3] = {v.target()[0] + 50, v.target()[1], v.target()[2] - 30};
    ed().plan_on_moved(ed().selected, view_role_target, p, nullptr, 0, 0);
    EXPECT_EQ(v.target()[0], p[0]);
    double a, e, eye[3];
    v.angles(&a, &e);
    v.eye_at(a, e, eye);
    int s = ed().selected;
    EXPECT_NEAR(dist(handle(s, view_role_position)->position, eye), 0, 1e-9);
    EXPECT_NEAR(dist(handle(s, view_role_camera)->target, p), 0, 1e-9);
    for (int role : {view_role_ring, view_role_column, view_role_outline + 1, view_role_outline + 4}) {
        PlanHandle *h = handle(s, role);
        ASSERT_NE(h, nullptr) << role;
        ASSERT_GT(h->point_count, 0) << role;
        // The points are stored as x, y, z in a row, so point k starts at 3 * k. Each must lie on
        // the sphere around the new target whose radius is the view's distance.
        for (int k = 0; k < h->point_count; ++k)
            ASSERT_NEAR(dist(h->points + 3 * k, p), v.distance(), 1e-6) << role << " " << k;
    }
}

// The same through the plan view: a drag of the camera handle by the pointer in the top
// projection reaches the editor through the companion's handle callbacks.
TEST_F(PlanEditorTest, APointerDragOfTheCameraHandleTurnsTheCamera) {
    open_plan(3, 1);
    ViewObject &v = sel();
    for (int k = 0; k < 4; ++k)
        ed().plan_on_button(22, 1); // the camera away from the view's own position handle
    PlanView *view = ed().plan.plan_view;
    ASSERT_EQ(view->projection, PLAN_TOP);
    double a = ed().camera_azimuth, e = ed().camera_elevation;
    PlanHandle *h = handle(ed().selected, view_role_camera);
    ASSERT_NE(h, nullptr);
    int x0, y0, x1, y1;
    planview_world_to_pixel(view, h->position, &x0, &y0);
    double goal[3];
    // The drag aims 20 degrees further along the orbit, which is two steps of the grid, so the
    // snapped azimuth can be expected to match the goal.
    v.eye_at(a + 20, e, goal);
    planview_world_to_pixel(view, goal, &x1, &y1);
    WindowRecord *w = itf_window_handle(37);
    auto at = [&](int x, int y) { return screen_of(w, x, y); };
    press(at(x0, y0));
    // Moves in four equal parts, as a real drag sends several moves. Multiplying before dividing
    // makes the last part, k = 4, land exactly on x1, y1.
    for (int k = 1; k <= 4; ++k)
        move(at(x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4));
    release(at(x1, y1));
    EXPECT_NEAR(std::fmod(ed().camera_azimuth - (a + 20) + 720, 360), 0, 1e-9);
    EXPECT_EQ(ed().camera_elevation, e) << "the top projection changes only the azimuth";
    // Looks the handle up again after the drag instead of keeping the earlier pointer.
    h = handle(ed().selected, view_role_camera);
    double eye[3];
    v.eye_at(ed().camera_azimuth, ed().camera_elevation, eye);
    EXPECT_NEAR(dist(h->position, eye), 0, 1e-6) << "the handle stays on the orbit";
    EXPECT_NEAR(dist(current_camera->eye, eye), 0, 1e-9) << "the camera applied";
}

} // namespace

// ---- the object-view editor's own controls ---------------------------------------------------

class ObjectEditorTest : public ViewEditorTest {
  protected:
    static ViewObject &view() { return *view_object_at(ed().selected); }
    // Text typed into line index of a field, then the field's change handler, as an edit gives.
    static void type(Control *field, int index, const char *text) {
        // An ASSERT in a helper returns from the helper alone. The test that called it goes on
        // with its next line, and the failure is still recorded.
        ASSERT_NE(field, nullptr);
        ctl_set_item_text(field, index, text, CTL_NEVER);
        field->on_item_change(field, index);
    }
    static std::string shown(Control *c, int index = 0) {
        ControlItem *item = c ? ctl_item_by_index(c, index) : nullptr;
        return item ? item->text : "";
    }
    // A snapshot of the view's orbit values. The equality compares the doubles exactly, so a test
    // of undo demands the very same values back and not just close ones.
    struct Orbit {
        int sweep_h, sweep_v, step_h, step_v, offset_h, offset_v;
        double azimuth, elevation, distance, lens;
        bool operator==(const Orbit &) const = default;
    };
    static Orbit orbit() {
        ViewObject &v = view();
        Orbit o{v.sweep_h(), v.sweep_v(), v.step_h(), v.step_v(), v.offset_h(), v.offset_v(), 0, 0, v.distance(),
                v.lens()};
        v.angles(&o.azimuth, &o.elevation);
        return o;
    }
    static long long release_at;
    // Runs as the idle callback of a window, because a held button keeps the event turn busy until
    // it is let go, and the test has no other chance to send the release. Setting release_at to -1
    // makes it inject one release per hold.
    static int release_when_due(WindowRecord *) {
        if (release_at >= 0 && plat_clock_ms() >= release_at) {
            plat_inject_button(false);
            release_at = -1;
        }
        return 0;
    }
    // Holds the button on an item of window 36 until the manual clock reaches ms after the press.
    void hold(int item, long long ms) {
        PlatPoint p = item_point(36, item);
        release_at = plat_clock_ms() + ms;
        // The callback is set both on window 36 and on the active window, so that it runs
        // whichever of the two is being served while the button is down.
        win_set_idle_callback(itf_window_handle(36), release_when_due);
        win_set_idle_callback(win_active(), release_when_due);
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns();
        release_at = -1;
    }
};
long long ObjectEditorTest::release_at = -1;

TEST_F(ObjectEditorTest, OwnControlsAreBuiltAndShowTheView) {
    open_with(1);
    for (Control *c : ed().labels)
        EXPECT_NE(c, nullptr);
    for (Control *c : {ed().frame_count_label, ed().sweep_h_label, ed().step_h_field, ed().offset_h_label,
                       ed().offset_h_up_button, ed().offset_h_down_button, ed().sweep_v_label, ed().step_v_field,
                       ed().offset_v_label, ed().offset_v_up_button, ed().offset_v_down_button, ed().lens_field,
                       ed().target_fields, ed().sphere_button, ed().hemisphere_button})
        EXPECT_NE(c, nullptr);
    ASSERT_NE(ed().sweep_h_group, nullptr);
    EXPECT_EQ(ctl_get_value(ed().sweep_h_group->slider), 360);
    // The step is shown padded to three characters, so 10 appears with a space in front.
    EXPECT_EQ(shown(ed().step_h_field), " 10");
    EXPECT_EQ(shown(ed().frame_count_label), std::string(msg_format(500, 684)));
    EXPECT_EQ(shown(ed().lens_field), "50.0");
    ui_view_object_close();
    // Closing must set the control pointers back to null, since the controls go away with their
    // window.
    EXPECT_EQ(ed().sweep_h_group, nullptr);
    EXPECT_EQ(ed().target_fields, nullptr);
}

TEST_F(ObjectEditorTest, ScriptedEditsOfTheOrbit) {
    open_with(1);
    // Refused steps: nothing changes, and one undo step is recorded for the run of typing.
    Orbit before = orbit();
    // Zero, a value that is too large and a text that is no number are all refused. The orbit
    // stays as it was, yet the undo record is already taken at the first of them.
    for (const char *text : {"0", "95", "abc"}) {
        type(ed().step_h_field, 0, text);
        EXPECT_EQ(orbit(), before) << text;
        EXPECT_EQ(ed().undo_op, view_object_undo_step_h);
    }
    type(ed().step_h_field, 0, "7");
    // A step of 7 does not divide 360, so the sweep comes down to the nearest multiple below: 51 *
    // 7 = 357. The slider and the label have to follow.
    EXPECT_EQ(view().sweep_h(), 357);
    EXPECT_EQ(ctl_get_value(ed().sweep_h_group->slider), 357);
    EXPECT_EQ(shown(ed().sweep_h_label), "357");
    ed().undo();
    EXPECT_EQ(orbit(), before) << "the undo store holds the record from before the first typed text";

    // The upper hemisphere from an uneven orbit.
    ViewObject &v = view();
    v.set_sweep_h(300), v.set_sweep_v(120), v.set_step_h(7), v.set_step_v(25), v.set_offsets(10, -20);
    ASSERT_EQ(v.sweep_v(), 100) << "120 comes down to a multiple of 25";
    v.set_sweep_v(120);
    // The preset replaces steps that do not divide its sweeps. 7 does not go into 360 but 6 does,
    // and 25 does not go into 90 but 18 does. An offset of 45 centres the 90 degrees, so they run
    // from 0 to 90.
    ed().on_preset(ed().hemisphere_button);
    EXPECT_EQ(v.sweep_h(), 360);
    EXPECT_EQ(v.sweep_v(), 90);
    EXPECT_EQ(v.step_h(), 6);
    EXPECT_EQ(v.step_v(), 18);
    EXPECT_EQ(v.offset_h(), 0);
    EXPECT_EQ(v.offset_v(), 45);
    EXPECT_EQ(ed().undo_op, view_object_undo_record);
    EXPECT_EQ(shown(ed().offset_v_label), " 45");
}

TEST_F(ObjectEditorTest, AHeldOffsetButtonRepeatsAfter200Milliseconds) {
    open_with(1);
    plat_clock_set_manual(true);
    struct Case {
        int start;
        long long held_ms;
        int expect_min, expect_max;
    };
    // A short press steps once; a long one repeats from 200 ms, every 50 ms; at 180 it stops.
    for (Case c : {Case{0, 150, 1, 1}, Case{0, 420, 3, 8}, Case{178, 2000, 180, 180}}) {
        view().set_offsets(c.start, 0);
        ed().update_buttons();
        hold(205, c.held_ms);
        // For the case at the end stop the start is not subtracted, so moved is then the offset
        // itself and is compared with 180.
        int moved = view().offset_h() - (c.expect_min == 180 ? 0 : c.start);
        EXPECT_GE(moved, c.expect_min) << c.held_ms;
        EXPECT_LE(moved, c.expect_max) << c.held_ms;
        char text[16];
        std::snprintf(text, sizeof text, "%3d", view().offset_h());
        EXPECT_EQ(shown(ed().offset_h_label), text);
    }
}

TEST_F(ObjectEditorTest, ArrowKeysWalkTheGridAndStopAtTheEnds) {
    open_with(1);
    // A sweep of 90 brings the ends close. With a step of 10 it takes nine steps to cross, so 20
    // presses surely reach the end and the rest must leave the camera there.
    view().set_sweep_h(90);
    ed().update_buttons();
    double end = 0, start = 0;
    view().azimuth_range(&end, &start);
    for (int i = 0; i < 20; ++i)
        ed().on_preview_key(KEY_RIGHT);
    EXPECT_DOUBLE_EQ(ed().camera_azimuth, end);
    // Plus raises the number of grid steps per arrow key from 1 to 2, so the following left key
    // turns the camera by twice the horizontal step; minus takes it back to 1.
    ed().on_preview_key('+');
    EXPECT_EQ(ed().arrow_steps, 2);
    double a = ed().camera_azimuth;
    ed().on_preview_key(KEY_LEFT);
    EXPECT_DOUBLE_EQ(ed().camera_azimuth, view().next_azimuth(a, -2));
    EXPECT_NEAR(std::fmod(a - ed().camera_azimuth + 360, 360), 2.0 * view().step_h(), 1e-9);
    ed().on_preview_key('-');
    EXPECT_EQ(ed().arrow_steps, 1);
    ASSERT_NE(current_camera, nullptr);
    double eye[3];
    view().eye_at(ed().camera_azimuth, ed().camera_elevation, eye);
    EXPECT_DOUBLE_EQ(current_camera->eye[0], eye[0]) << "a move applies the camera";
}

TEST_F(ObjectEditorTest, UndoOfASweepDragRestoresTheWholeRecordAndRedoes) {
    open_with(1);
    view().set_angles(40, 30);
    ed().update_buttons();
    Orbit before = orbit();
    Control *slider = ed().sweep_h_group->slider;
    // Calls the handlers in the order of a real drag: press, change, release. The slider is set to
    // 95 and the sweep comes down to 90, a multiple of the step of 10.
    ed().on_slider_press(slider);
    ctl_set_x(slider, 0, 360, 95, CTL_NEVER);
    ed().on_sweep_change(slider);
    ed().on_slider_release(slider);
    Orbit after = orbit();
    ASSERT_EQ(after.sweep_h, 90);
    // Makes sure the drag changed something, as otherwise the undo check below would pass without
    // proving anything.
    ASSERT_NE(after, before);
    ed().undo();
    EXPECT_EQ(orbit(), before);
    EXPECT_EQ(ctl_get_value(slider), 360);
    ed().undo();
    EXPECT_EQ(orbit(), after);
}

TEST_F(ObjectEditorTest, Conversions) {
    open_with(1);
    view().set_name("North side");
    // The camera is turned to angles of its own, so the conversions can be seen to start from
    // where the camera stands now and not from the angles stored in the view.
    ed().camera_azimuth = 30, ed().camera_elevation = 40;
    int cameras = camera_table.count;
    ed().popup_choice(0);
    ASSERT_EQ(camera_table.count, cameras + 1);
    const CameraRecord &c = camera_table.records[camera_table.count - 1];
    EXPECT_STREQ(c.name, "North side");
    EXPECT_EQ(c.flags, 2u);
    double eye[3];
    view().eye_at(30, 40, eye);
    // The conversion hands over target - eye; the camera table keeps its directions as unit vectors.
    double d[3], n = 0;
    for (int k = 0; k < 3; ++k)
        d[k] = view().target()[k] - eye[k], n += d[k] * d[k];
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c.direction[k], d[k] / std::sqrt(n), 1e-6);
    EXPECT_NEAR(c.eye[1], eye[1], 1e-9);
    EXPECT_EQ(c.inv_focus_distance, 0.0);
    EXPECT_EQ(c.focus_mode, 0);

    int nodes = 0;
    pano_nodes_get(&nodes);
    ed().popup_choice(1);
    int now = 0;
    PanoramaNode *list = pano_nodes_get(&now);
    ASSERT_EQ(now, nodes + 1);
    // The camera looks down from an elevation of 40, but the panorama node keeps a direction with
    // no vertical part.
    EXPECT_NEAR(list[now - 1].direction[1], 0.0, 1e-12) << "a level view";

    int parallel = parallel_view_count();
    ed().popup_choice(2);
    ASSERT_EQ(parallel_view_count(), parallel + 1);
    EXPECT_EQ(parallel_view_at(parallel).orientation, 2);
    EXPECT_EQ(parallel_view_at(parallel).name, "North side");
    // A parallel view has no opening angle, so its width is worked out from the lens and the
    // distance between eye and target.
    EXPECT_NEAR(parallel_view_at(parallel).width, parallel_width_from_fov(eye, view().target(), view().lens()), 1e-9);
    // Takes the added parallel view out again, so that the set has its old count after the test.
    parallel_view_remove(parallel);
}

TEST_F(ObjectEditorTest, ATargetThatDoesNotParseBeepsUntilAValidEntry) {
    open_with(1);
    plat_clock_set_manual(true);
    long beeps = plat_beep_count();
    type(ed().target_fields, 0, "abc");
    // A slot of zero or more means that the alarm is running, and -1 that it is off.
    EXPECT_GE(input_alarm_slot(), 0);
    // Moving the manual clock does not run timers by itself; timer_run_due has to be called for
    // the beep to happen.
    plat_clock_advance(2000), timer_run_due();
    EXPECT_GE(plat_beep_count() - beeps, 1) << "the alarm beeps after two seconds";
    type(ed().target_fields, 0, "abc");
    EXPECT_GE(input_alarm_slot(), 0) << "a second refused text keeps it going";
    type(ed().target_fields, 0, "100 cm");
    EXPECT_EQ(input_alarm_slot(), -1);
    EXPECT_NEAR(view().target()[0], 100.0, 1e-9);
    long stopped = plat_beep_count();
    // Five more seconds would be enough for further beeps, so an unchanged count shows that the
    // valid entry really stopped the alarm.
    plat_clock_advance(5000), timer_run_due();
    EXPECT_EQ(plat_beep_count(), stopped);
}

TEST_F(ObjectEditorTest, AQuickViewDragStepsTheGridByFractionsOfThePicture) {
    open_with(1);
    ed().camera_azimuth = 0, ed().camera_elevation = 0;
    ui_view_object_drag_begin();
    double eye[3];
    // The whole width of the picture stands for the full sweep. 370 / 4 is 92 in whole numbers,
    // and 92 / 370 of 360 degrees is about 89.5, which the grid of 10 turns into 90, nine steps
    // on.
    ui_view_object_drag(370, 190, 370 / 4, 0, eye);
    EXPECT_DOUBLE_EQ(ed().camera_azimuth, view().next_azimuth(0, 9));
    EXPECT_NEAR(ed().camera_azimuth, 90.0, 1e-9);
    double expect[3];
    view().eye_at(ed().camera_azimuth, ed().camera_elevation, expect);
    EXPECT_NEAR(eye[0], expect[0], 1e-9);

    Orbit before = orbit();
    double a, e, far_eye[3];
    view().angles(&a, &e);
    view().eye_at(a, e, far_eye);
    for (int k = 0; k < 3; ++k)
        far_eye[k] = view().target()[k] + 2.0 * (far_eye[k] - view().target()[k]);
    // The eye handed over lies on the same line from the target at twice the distance, so the end
    // of the drag may change the distance and nothing else.
    ui_view_object_drag_end(far_eye);
    Orbit after = orbit();
    EXPECT_NEAR(after.distance, 2.0 * before.distance, 1e-6);
    // Puts the old distance into the snapshot, so that one comparison covers the remaining fields.
    after.distance = before.distance;
    EXPECT_EQ(after, before) << "only the distance changes";
}

// ---- the object-view render dialog on window 38 ------------------------------------------------

class ObjectRenderDialogTest : public ViewEditorTest {
  protected:
    // The QuickTime flags and the render settings are global, so they are kept here and put back
    // in TearDown. The settings then start from their defaults for each test.
    void SetUp() override {
        ViewEditorTest::SetUp();
        kept_available = qt_available(), kept_vr = qt_vr_available();
        kept = view_object_parameter;
        view_object_parameter_init();
    }
    void TearDown() override {
        // The render dialog is closed before the base TearDown runs, since that one closes only
        // panel 38.
        if (d().is_open())
            ui_render_close(39);
        view_object_parameter = kept;
        qt_flags_set(kept_available, kept_vr);
        ViewEditorTest::TearDown();
    }
    static UIRenderViewObject &d() { return *ui_render_view_object_dialog(); }
    // Clicks in the middle of a control given by pointer, for controls that are not looked up by
    // an item number. Unlike click, it does not move the clock on.
    static void click_control(Control *c) {
        PlatPoint p = screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
        press(p);
        release(p);
    }
    int kept_available = 0, kept_vr = 0;
    ViewObjectParameter kept;
};

TEST_F(ObjectRenderDialogTest, TheFormatTableAndItsChoices) {
    // The codes leave out 6 and 7, so from entry 6 on an entry and its code differ: entry 6 is
    // code 8, and entry 8 is code 10.
    constexpr int codes[] = {0, 1, 2, 3, 4, 5, 8, 9, 10};
    for (int entry = 0; entry < 9; ++entry) {
        EXPECT_EQ(d().format_of_item(entry), codes[entry]) << entry;
        EXPECT_EQ(d().item_of_format(codes[entry]), entry) << entry;
    }
    // Whatever is not in the table falls back to 2 in both directions, so an unknown entry or a
    // stored code without an entry still gives a usable format.
    for (int entry : {-1, 9, 40})
        EXPECT_EQ(d().format_of_item(entry), 2) << entry;
    for (int code : {6, 7, 11, 12, 13, -3})
        EXPECT_EQ(d().item_of_format(code), 2) << code;

    int index = 0;
    d().adjust_format_choice(index);
    EXPECT_EQ(index, 1);
    index = 6;
    // The answer must be queued before the call, because the codec window would otherwise wait for
    // a user. On the cancel the choice moves on from entry 6 to entry 7.
    plat_codec_answer_push_cancel(); // the codec window is modal: the test answers it
    d().adjust_format_choice(index);
    EXPECT_EQ(index, 7) << "the codec settings were cancelled";
    plat_codec_answer_clear();

    for (int qt : {0, 1}) {
        qt_flags_set(qt, qt);
        // The list of offered formats is built again after each change of the flags. Entries 0 and
        // 1 are not offered in either case, and 6 and 7 depend on the flags.
        ui_render_view_object_init();
        ASSERT_EQ(d().format_enabled.size(), 9u);
        for (int entry = 0; entry < 9; ++entry) {
            bool offered = entry >= 2 && (qt || (entry != 6 && entry != 7));
            EXPECT_EQ(d().format_enabled[(std::size_t)entry] != 0, offered) << entry << " qt " << qt;
        }
    }
}

TEST_F(ObjectRenderDialogTest, FromTheEditorTheRenderAllToggleUndoesAndClosingReturns) {
    open_with(1);
    // Opens the dialog from the editor, so panel 39 takes over from 38 and remembers it as the
    // panel to return to.
    ed().on_extra_button(); // button 21
    ASSERT_EQ(current_panel_id, 39);
    ASSERT_TRUE(d().is_open());
    EXPECT_EQ(d().return_panel, 38);
    EXPECT_TRUE(cmd_is_checked(38));
    const ToggleEntry *t = toggle_find(9000, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(toggle_is_on(9000, 0));
    click_control(t->button);
    EXPECT_TRUE(toggle_is_on(9000, 0));
    ui_render_view_object_revert();
    EXPECT_FALSE(toggle_is_on(9000, 0)) << "the undo brings back the state before the click";
    ui_render_view_object_revert();
    EXPECT_TRUE(toggle_is_on(9000, 0)) << "a second undo redoes";
    // The toggle is only the dialog's own state until apply writes it into the settings. Apply
    // also closes the dialog and removes its toggle entry.
    d().apply();
    EXPECT_EQ(view_object_parameter.render_all(), 1);
    EXPECT_EQ(current_panel_id, 38) << "back in the editor";
    EXPECT_FALSE(d().is_open());
    EXPECT_EQ(toggle_find(9000, 0), nullptr);
}

TEST_F(ObjectRenderDialogTest, ASizeChangeFollowsOnlyTheTemporaryCamera) {
    open_with(1);
    int w0 = 0, h0 = 0, w = 0, h = 0;
    quickview_size_get(&w0, &h0);
    // In the editor: the quick view takes the new proportions at once.
    d().size_changed(400, 200, 375, 375);
    quickview_size_get(&w, &h);
    EXPECT_EQ(w * 200, h * 400);
    // The temporary camera current but another panel: the quick view stays, the preview follows.
    ui_view_object_close();
    ASSERT_TRUE(ui_view_object_temporary_is_current());
    // The preview takes its proportions from the still settings, 640 by 320, and not from the 300
    // by 100 passed below, which would give 3 to 1 instead of 2 to 1.
    still_settings.width = 640, still_settings.height = 320;
    d().size_changed(300, 100, 400, 200);
    EXPECT_EQ(preview_width * 320, preview_height * 640) << preview_width << "x" << preview_height;
    // Another camera current: nothing.
    int pw = preview_width, ph = preview_height;
    current_camera = &camera_table.records[0];
    // The square size differs from the 2 to 1 set before, so if the preview did follow here, its
    // width or height would change.
    still_settings.width = 320, still_settings.height = 320;
    d().size_changed(100, 300, 300, 100);
    EXPECT_EQ(preview_width, pw);
    EXPECT_EQ(preview_height, ph);
}
