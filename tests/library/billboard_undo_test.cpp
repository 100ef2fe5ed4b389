// Tests of the billboard undo, the drag of a billboard and its put-back, payloads that name
// billboards from outside, and the live renderer's buffers.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>

#include "app/event_turn.h"
#include "app/controls.h"
#include "app/itf_window.h"
#include "app/winproc.h"
#include "tests/library/billboard_fixture.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "library/billboard_dialog.h"
#include "materials/material_table.h"
#include "preview/picking.h"
#include "library/billboard_renderer.h"
#include "platform/dnd.h"
#include "platform/display.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"

namespace {

using bbtest::BillboardTest;
using bbtest::Description;

// Shared by the undo, drag, payload and renderer tests; it adds to the billboard fixture a reset
// of the event turn state and a tolerant position comparison.
class BillboardUndoTest : public BillboardTest {
  protected:
    // The turn state is reset before the base fixture takes its own set-up down, so nothing left
    // over from a drag test reaches the next test.
    void TearDown() override {
        event_turn_reset();
        BillboardTest::TearDown();
    }
    // Compares component by component with a strict tolerance of 1e-3. A NaN component makes the
    // result false, so EXPECT_TRUE(near(...)) catches it while EXPECT_FALSE(near(...)) would
    // accept it.
    static bool near(const vec3f &a, const vec3f &b) {
        return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
    }
};

// Restoring swaps the kept state with the present one instead of using it up: 40 is kept and 200
// is set, the first restore gives 40 and keeps 200, the second gives 200 again.
TEST_F(BillboardUndoTest, PhotoSettingsGoBackAndForth) {
    billboard *bb = place(Description{});
    ASSERT_NE(bb, nullptr);
    // The memorize and restore calls name no billboard, so the placed one has to be the current
    // one before they are used.
    ASSERT_EQ(tes_bb_mgr_current_billboard(), bb);
    set_luminosity(bb, 40);
    // The state has to be memorized before the edit; taken afterwards, 200 would be kept and the
    // first restore would change nothing.
    tes_bb_mgr_memorize_for_undo(0);
    set_luminosity(bb, 200);
    tes_bb_mgr_undo_restore();
    EXPECT_EQ(luminosity(bb), 40);
    tes_bb_mgr_undo_restore();
    EXPECT_EQ(luminosity(bb), 200) << "a second undo redoes";
}

TEST_F(BillboardUndoTest, AMoveGoesBackAndForth) {
    billboard *bb = place(Description{}, 0, 0);
    ASSERT_NE(bb, nullptr);
    vec3f start = bb->position();
    // Kind 4 is memorized ahead of a move, so the kept position is the one before the billboard is
    // shifted to 200, 0, 100.
    tes_bb_mgr_memorize_for_undo(4);
    bb->move({200, 0, 100}, {0, 1, 0}, false);
    tes_bb_mgr_undo_restore();
    // The position is read through the current billboard and not through bb, so the check holds
    // even if the restore hands back another object.
    billboard *c = tes_bb_mgr_current_billboard();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(near(c->position(), start));
    tes_bb_mgr_undo_restore();
    EXPECT_TRUE(near(tes_bb_mgr_current_billboard()->position(), {200, 0, 100})) << "moved again";
}

TEST_F(BillboardUndoTest, ADeletionComesBackAndGoesAgain) {
    billboard *bb = place(Description{});
    ASSERT_NE(bb, nullptr);
    set_specular(bb, 77);
    // Kind 2 goes with a deletion and has to be memorized while the billboard still exists, since
    // its settings must come back too.
    tes_bb_mgr_memorize_for_undo(2);
    EXPECT_TRUE(tes_bb_mgr_undo_kind_is_2());
    mgr()->delete_billboard(bb, false);
    ASSERT_EQ(tes_bb_mgr_count(), 0);
    tes_bb_mgr_undo_restore();
    ASSERT_EQ(tes_bb_mgr_count(), 1);
    // bb was deleted above and must not be used from here on; the restored billboard is fetched
    // afresh.
    billboard *back = tes_bb_mgr_current_billboard();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(specular(back), 77) << "with its photo settings";
    // Restoring a deletion turns the kept kind from 2 into 3, which makes the next restore delete
    // again and set the kind back to 2.
    EXPECT_EQ(mgr()->undo.kind(), 3);
    tes_bb_mgr_undo_restore();
    EXPECT_EQ(tes_bb_mgr_count(), 0) << "a second undo deletes it again";
    EXPECT_TRUE(tes_bb_mgr_undo_kind_is_2());
}

TEST_F(BillboardUndoTest, AnUndoneCopyBecomesADeletionAndKind6DoesNothing) {
    billboard *bb = place(Description{});
    ASSERT_NE(bb, nullptr);
    // Kind 5 marks the current billboard as a fresh copy, so undoing it means deleting it: the
    // count goes from 1 to 0, and the kind becomes 2 so that the next restore brings it back.
    tes_bb_mgr_memorize_for_undo(5);
    tes_bb_mgr_undo_restore();
    EXPECT_EQ(tes_bb_mgr_count(), 0);
    EXPECT_TRUE(tes_bb_mgr_undo_kind_is_2());
    tes_bb_mgr_undo_restore();
    EXPECT_EQ(tes_bb_mgr_count(), 1) << "the copy comes back";
    // Kind 6 keeps no billboard, which makes the following restore a no-op: the count stays at 1.
    tes_bb_mgr_memorize_for_undo(6);
    EXPECT_EQ(mgr()->undo.kept(), nullptr);
    tes_bb_mgr_undo_restore();
    EXPECT_EQ(tes_bb_mgr_count(), 1);
}

TEST_F(BillboardUndoTest, AMissingCurrentBillboardIsSwallowed) {
    billboard *bb = place(Description{});
    ASSERT_NE(bb, nullptr);
    tes_bb_mgr_memorize_for_undo(4);
    // Selecting material 0 after memorizing takes the selection away from the billboard, so the
    // restore has no current billboard to put the move back on. It must neither throw nor change
    // the count.
    material_select(0);
    EXPECT_NO_THROW(tes_bb_mgr_undo_restore());
    EXPECT_EQ(tes_bb_mgr_count(), 1);
}

// ---- The drag ------------------------------------------------------------------------------------

// Escape on the drag loop's first turn: the drag is cancelled.
static void escape_turn() { plat_inject_key(SDLK_ESCAPE, 0, true); }

TEST_F(BillboardUndoTest, CancelledDragsPutTheBillboardBackOrDeleteTheClone) {
    billboard *bb = place(Description{}, 0, 0);
    ASSERT_NE(bb, nullptr);
    // The number is used as the material index too: the drag is started with it, and it must be
    // unchanged once the clone has been removed.
    int m = tes_bb_mgr_index_of(bb);
    // Taken before the first drag, so a clone's material that outlives a cancelled copy shows as a
    // higher count.
    int materials = materials_count();
    plat_drag_set_turn(escape_turn);
    vec3f start = bb->position(), normal = bb->normal();
    struct Case {
        const char *what;
        int copy;
    } cases[] = {{"move", 0}, {"copy", 1}};
    // Both cases run on the same billboard, so whatever the cancelled move leaves behind would
    // also upset the copy that follows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rendering first gives the drag buffers to release; without it the has_buffers check
        // below would prove nothing. It also has to bring the tool reset flag back to 0 in the
        // second pass, because the first pass ends with it at 1.
        tes_bb_renderer_render(bb);
        EXPECT_EQ(preview_tool_reset, 0);
        // The undo kind is given before the drag, as a real drag start does: 5 for a copy, 4 for a
        // move.
        tes_bb_mgr_memorize_for_undo(c.copy ? 5 : 4);
        EXPECT_NO_THROW(mgr()->drop_bb(m, c.copy));
        EXPECT_EQ(tes_bb_mgr_count(), 1);
        EXPECT_EQ(tes_bb_mgr_index_of(bb), m) << "the source keeps its number";
        EXPECT_EQ(materials_count(), materials) << "the clone's material went with it";
        EXPECT_TRUE(near(bb->position(), start));
        EXPECT_TRUE(near(bb->normal(), normal));
        EXPECT_FALSE(mgr()->renderer.has_buffers()) << "no buffers after the drag";
        EXPECT_EQ(preview_tool_reset, 1);
        EXPECT_EQ(mgr()->dragging, bb_material_none);
    }
    // The copy case runs last, so the 5 given before it must have been replaced by 6. With 5 still
    // kept, an undo would delete a billboard although no copy landed.
    EXPECT_EQ(tes_bb_mgr_undo_counts.last_kind_given, 6) << "a copy that did not land";
    // No billboard has the number m + 5, and such an index is refused with an exception instead of
    // being ignored.
    EXPECT_THROW(mgr()->drop_bb(m + 5, 0), std::runtime_error);
}

// A move that lands: the pointer crosses the floor to another point and the button goes up
// there; the billboard stands at the new point, and Undo puts it back, a second Undo moves it
// again.
static PlatPoint landing_path[3];
// Counts the turns of the drag loop and outlives a single drag, so it has to be set to 0 before
// each use of landing_turn.
static int landing_turns;
// Plays one step per turn: turns 0 to 2 move the pointer along landing_path, turn 3 releases the
// button, and later turns inject nothing.
static void landing_turn() {
    int t = landing_turns++;
    if (t < 3)
        plat_inject_pointer(landing_path[t].x, landing_path[t].y);
    else if (t == 3)
        plat_inject_button(false);
    // The event loop runs on each turn, including those after the release, so the injected input
    // is handled while the drag is still waiting for it.
    ctl_event_loop();
}

TEST_F(BillboardUndoTest, ALandedMoveStaysAndUndoPutsItBack) {
    billboard *bb = place(Description{}, 0, 0);
    ASSERT_NE(bb, nullptr);
    ASSERT_EQ(current_panel_id, 70);
    int m = tes_bb_mgr_index_of(bb);
    vec3f start = bb->position();
    PlatWindow w = preview_window_record->handle;
    // The three points lie 8 pixels above the lower edge of the preview and step right by 6
    // pixels. With a width of 400 they are at x 200, 206 and 212, which is why the landed x must
    // be greater than the start.
    landing_path[0] = plat_client_to_screen(w, {preview_width / 2, preview_height - 8});
    landing_path[1] = plat_client_to_screen(w, {preview_width / 2 + 6, preview_height - 8});
    landing_path[2] = plat_client_to_screen(w, {preview_width / 2 + 12, preview_height - 8});
    landing_turns = 0;
    plat_drag_set_turn(landing_turn);
    // Pointer position and button press come before the drag starts, so that the release on turn 3
    // ends a press that really happened.
    plat_inject_pointer(landing_path[0].x, landing_path[0].y);
    plat_inject_button(true);
    // A press held on the billboard washes the rest of the picture out and holds the display.
    preview_draw_mask_lines(m, material_preview_mask(m), 0);
    // The hold must be in force here, or the later check that the display was let go would pass
    // without any work done.
    ASSERT_EQ(preview_display_held, 1);
    // After each change the preview is started again from its top line, and shows its lines.
    auto expect_restarted = [](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(preview_restart_pending, 1) << "the preview starts again";
        EXPECT_EQ(preview_refresh_requested, 1) << "every pixel is refined again";
        EXPECT_EQ(preview_display_held, 0) << "the rebuilt lines are shown";
        // Both flags are cleared after each check, so the next call sees only what the next change
        // raised. The display hold is left alone, as it is expected to be 0 already.
        preview_restart_pending = preview_refresh_requested = 0;
    };
    // Placing the billboard may have raised these flags too; clearing them ties the first check to
    // the landed move.
    preview_restart_pending = preview_refresh_requested = 0;
    // The preview's own drag start: the saved picture, the move's undo and the drag.
    PreviewSample press = floor_pick(start.x, start.z);
    EXPECT_NO_THROW(preview_billboard_drag_start(bb, &press, 1));
    EXPECT_EQ(tes_bb_mgr_drag_calls.drop_index, m);
    vec3f moved = bb->position();
    EXPECT_FALSE(near(moved, start)) << "the billboard stands where it landed";
    // A NaN position would pass the EXPECT_FALSE above but fails this comparison.
    EXPECT_GT(moved.x, start.x) << "to the right";
    EXPECT_FALSE(mgr()->renderer.has_buffers());
    EXPECT_EQ(preview_tool_reset, 1);
    expect_restarted("the landed move");
    tes_bb_mgr_undo_restore();
    ASSERT_NE(tes_bb_mgr_current_billboard(), nullptr);
    EXPECT_TRUE(near(tes_bb_mgr_current_billboard()->position(), start)) << "Undo puts it back";
    expect_restarted("the undo");
    tes_bb_mgr_undo_restore();
    EXPECT_TRUE(near(tes_bb_mgr_current_billboard()->position(), moved)) << "a second Undo moves it again";
    expect_restarted("the second undo");
}

// A placement or a drop end naming a billboard while no drag runs changes nothing.
TEST_F(BillboardUndoTest, PayloadsNamedFromOutsideMoveNothing) {
    billboard *bb = place(Description{}, 0, 0);
    ASSERT_NE(bb, nullptr);
    int m = tes_bb_mgr_index_of(bb);
    vec3f start = bb->position();
    int materials = materials_count();
    // One number of a real billboard, one negative, one far beyond the materials, and 0, which
    // belongs to a material without a billboard.
    const int ids[] = {m, -1, 999, 0};
    for (int id : ids) {
        SCOPED_TRACE(id);
        TesBillboardPlacement p{{300, 0, 300}, {0, 1, 0}};
        tes_bb_mgr_drop_bb_at(p, id);
        // The drop end is reported with both values of its second argument, so neither path may
        // act when no drag is running.
        tes_bb_mgr_drop_done(id, 1, m);
        tes_bb_mgr_drop_done(id, 0, m);
        EXPECT_EQ(tes_bb_mgr_count(), 1);
        EXPECT_EQ(materials_count(), materials);
        EXPECT_TRUE(near(bb->position(), start));
    }
}

// Damaged payloads dropped from the desktop on the floor, panel 70 open: none moves, creates or
// deletes a billboard or changes a material, whatever it names.
TEST_F(BillboardUndoTest, DamagedPayloadsChangeNothing) {
    billboard *bb = place(Description{}, 0, 0);
    ASSERT_NE(bb, nullptr);
    ASSERT_EQ(current_panel_id, 70);
    ASSERT_NE(preview_window_record, nullptr);
    int m = tes_bb_mgr_index_of(bb);
    // Valid indices end at the count minus 1, so with 5 materials this gives 8, clearly past the
    // end.
    const std::string M = std::to_string(m), beyond = std::to_string(materials_count() + 3);
    auto item = [](const std::string &attributes) {
        return "<XML.Items><Item><Qdl-Billboard " + attributes + "/></Item></XML.Items>";
    };
    struct Case {
        const char *what;
        std::string text;
    };
    // The first six cases have a wrong or missing attribute. The last two are well formed and must
    // be refused only because no drag is running.
    const Case cases[] = {
        {"Id not a number", item("Id=\"two\" Copy=\"0\"")},
        {"Id negative", item("Id=\"-4\" Copy=\"0\"")},
        {"Id beyond the materials", item("Id=\"" + beyond + "\" Copy=\"0\"")},
        {"Id of a material that is no billboard's", item("Id=\"0\" Copy=\"0\"")},
        {"Copy missing", item("Id=\"" + M + "\"")},
        {"IdSource missing with Copy 1", item("Id=\"" + M + "\" Copy=\"1\"")},
        {"a placed billboard named while no drag runs", item("Id=\"" + M + "\" Copy=\"0\"")},
        {"a copy of a placed billboard named while no drag runs",
         item("Id=\"" + M + "\" Copy=\"1\" IdSource=\"" + M + "\"")},
    };
    vec3f start = bb->position(), normal = bb->normal();
    int materials = materials_count();
    std::vector<PropNode *> trees;
    // Keeps the tree pointer of each material. Comparing pointers later reveals a replaced or
    // reordered tree, but not one edited in place.
    for (int i = 0; i < materials; ++i)
        trees.push_back(material_tree(i));
    PlatPoint on_floor = plat_client_to_screen(preview_window_record->handle, {preview_width / 2, preview_height - 6});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        plat_inject_drop_text(c.text, on_floor);
        // The injected drop has to be worked off before the checks; otherwise they would look at a
        // state the payload never had a chance to change.
        drain();
        ASSERT_EQ(tes_bb_mgr_count(), 1);
        EXPECT_EQ(tes_bb_mgr_get_item_safe(0), bb);
        EXPECT_EQ(tes_bb_mgr_index_of(bb), m);
        EXPECT_TRUE(near(bb->position(), start));
        EXPECT_TRUE(near(bb->normal(), normal));
        // This has to stop the test when it fails, because the loop below indexes the materials
        // with the old count.
        ASSERT_EQ(materials_count(), materials);
        for (int i = 0; i < materials; ++i)
            EXPECT_EQ(material_tree(i), trees[(std::size_t)i]) << "material " << i;
        EXPECT_EQ(mgr()->dragging, bb_material_none);
    }
}

// ---- The renderer's buffers -------------------------------------------------------------------------

TEST_F(BillboardUndoTest, FreeWithoutARenderDoesNothingAndShowDrawsBlocks) {
    // The flag is raised by hand with no buffers present, so a free that did its usual work would
    // be visible in it.
    preview_set_tool_reset_flag(1);
    tes_bb_renderer_free(1);
    EXPECT_EQ(preview_tool_reset, 1) << "nothing was restarted";
    billboard *bb = place(Description{}, 0, 0);
    ASSERT_NE(bb, nullptr);
    tes_bb_renderer_render(bb);
    tes_bb_renderer &r = mgr()->renderer;
    ASSERT_TRUE(r.has_buffers());
    EXPECT_EQ(r.width, preview_width);
    EXPECT_EQ(r.height, preview_height);
    tes_bb_renderer_show();
    ASSERT_EQ(r.observer.width(), preview_width);
    // Each render pixel is a 2 x 2 block, and somewhere the billboard's green shows.
    int green = 0;
    // Steps from block to block. The y + 1 and x + 1 bounds skip a last odd row or column, so with
    // a height of 5 only rows 0 and 2 are visited and the read of the row below stays inside the
    // buffer.
    for (int y = 0; y + 1 < r.height; y += 2)
        for (int x = 0; x + 1 < r.width; x += 2) {
            std::uint32_t c = r.observer.colours[(std::size_t)y * r.width + x];
            if (c != 0x20A030u)
                continue;
            ++green;
            EXPECT_EQ(r.observer.colours[(std::size_t)y * r.width + x + 1], c);
            EXPECT_EQ(r.observer.colours[(std::size_t)(y + 1) * r.width + x], c);
        }
    // Without a single green block the loop would have checked nothing and passed.
    EXPECT_GT(green, 0);
    tes_bb_renderer_free(0);
    EXPECT_FALSE(r.has_buffers());
}

// ---- The dialog's values ---------------------------------------------------------------------------

TEST(BillboardDialogValues, SlidersGiveAndShowWithinTheirRanges) {
    int s = 0, r = 0;
    // Starts as true so that the release at 1.5 is seen as a real write and not as the initial
    // value.
    bool pressed = true;
    bb_dialog_light_levels(1.5, &s, &r, &pressed);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(pressed) << "released at 1.5";
    bb_dialog_light_levels(2.3, &s, &r, &pressed);
    EXPECT_EQ(r, 142);
    EXPECT_TRUE(pressed);
    bb_dialog_light_levels(0.5, &s, &r, &pressed);
    EXPECT_EQ(s, 58);
    EXPECT_NEAR(bb_dialog_light_value(255, 0, &pressed), 1.5707963267948966, 1e-9);
    EXPECT_FALSE(pressed);
    struct Scale {
        double x, scale;
    } scales[] = {{0.25, 0.75}, {0.5, 1.0}, {0.75, 1.5}, {1.0, 2.0}};
    // The four points fit two straight pieces meeting at 0.5: below it the scale is x + 0.5, above
    // it 2x. So 0.25 gives 0.75 and 0.75 gives 1.5, and the inverse below takes 1.5 back to 0.75.
    for (const Scale &c : scales)
        EXPECT_DOUBLE_EQ(bb_dialog_scale_of(c.x), c.scale) << c.x;
    EXPECT_DOUBLE_EQ(bb_dialog_scale_value(1.5), 0.75);
    // The exponent slider is logarithmic to base 10: 100 sits at 2 and position 1 gives 10. An
    // exponent of 1e6 would sit at 6 and is held at 2.
    EXPECT_DOUBLE_EQ(bb_dialog_exponent_value(100), 2);
    EXPECT_DOUBLE_EQ(bb_dialog_exponent_of(1), 10);
    // Damaged values stay within the controls and are never NaN.
    struct Bad {
        const char *what;
        // Equal bounds demand one exact value, such as 0 for a scale of 0.2; different bounds
        // accept any position within the slider's range.
        double shown, lo, hi;
    } bad[] = {
        {"exponent 0", bb_dialog_exponent_value(0), 0, 0},
        {"exponent -5", bb_dialog_exponent_value(-5), 0, 0},
        {"exponent 1e6", bb_dialog_exponent_value(1e6), 2, 2},
        {"specular 400", bb_dialog_light_value(400, 0, nullptr), 0, 1.5707963267948966},
        {"specular -4", bb_dialog_light_value(-4, 0, nullptr), 0, 0},
        {"reflection 900", bb_dialog_light_value(0, 900, nullptr), 0, 2.3},
        {"scale 0.2", bb_dialog_scale_value(0.2), 0, 0},
        {"scale NaN", bb_dialog_scale_value(std::nan("")), 0, 1},
    };
    for (const Bad &c : bad) {
        EXPECT_FALSE(std::isnan(c.shown)) << c.what;
        EXPECT_GE(c.shown, c.lo) << c.what;
        EXPECT_LE(c.shown, c.hi) << c.what;
    }
}

// Angle and dial differ by a quarter turn, wrapped at 360: 280 + 90 = 370 gives 10, and backwards
// 45 - 90 = -45 gives 315. Snapping comes after the shift: 8 becomes 98, and the nearest multiple
// of 15 is 105.
TEST(BillboardDialogValues, TheDialPointedNorthGivesAngle90) {
    EXPECT_EQ(bb_dialog_angle_of_dial(0, false), 90);
    EXPECT_EQ(bb_dialog_angle_of_dial(280, false), 10);
    EXPECT_EQ(bb_dialog_angle_of_dial(8, true), 105) << "98 snapped to 15 degrees";
    EXPECT_EQ(bb_dialog_dial_of_angle(90), 0);
    EXPECT_EQ(bb_dialog_dial_of_angle(45), 315);
}

} // namespace

// ---- The dialog ------------------------------------------------------------------------------------

// Item 4 of window 70, read back from the window's surface, shows the billboard's picture: the
// green square of the fixture's texture.
static void expect_picture_shows_green(const UIBillboard *d) {
    const Control *c = d->picture();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->state & CTL_SHOWN) << "the picture item is shown";
    WindowRecord *w = itf_window_handle(70);
    ASSERT_NE(w, nullptr);
    // The width is widened before the multiplication. An item of zero size gives an empty vector,
    // and the final check then fails because 0 is not greater than 0.
    std::vector<std::uint32_t> pixels((std::size_t)c->w * c->h);
    ASSERT_TRUE(plat_read_surface(w->handle, PlatRect{c->x, c->y, c->w, c->h}, pixels.data()));
    long green = 0;
    for (std::uint32_t p : pixels) {
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // The limits are looser than the exact colour, so shading and scaling do not matter much:
        // the fixture's 0x20A030 is red 32, green 160, blue 48 and lies well inside them.
        green += g > 120 && r < 80 && b < 100;
    }
    // More than a twentieth of the item must be green, for example over 500 pixels of a 100 x 100
    // item, so a few stray pixels do not count as the picture.
    EXPECT_GT(green, (long)pixels.size() / 20) << "the texture's green in item 4";
}

// Turning the billboard toward the camera and scaling it restart the preview, whose tool
// suspension closes the panel and deletes the dialog inside its own callback (ASan checks that
// nothing of the old dialog is touched afterwards).
TEST_F(BillboardUndoTest, EditsThatRestartThePreviewOutliveTheirDialog) {
    billboard *bb = place(Description{});
    ASSERT_NE(bb, nullptr);
    ASSERT_NE(mgr()->dialog, nullptr);
    bool turned = bb->is_uniface();
    tool_current_set(30); // the material tool: the restart suspends and resumes the material tool
    // The argument depends on the present state, 2 when the billboard is turned and 1 when it is
    // not, so the call always asks for a change. No dialog pointer is held across it, since the
    // dialog may be deleted during the call.
    UIBillboard::on_camera(turned ? 2 : 1, 1);
    EXPECT_EQ(current_panel_id, 70) << "the resumed tool opens the dialog again";
    EXPECT_NE(bb->is_uniface(), turned) << "the turn flag changed";
    // The dialog is fetched again because the resumed tool may have built a new one, and that one
    // must not have inherited the busy state.
    if (UIBillboard *d = mgr()->dialog) {
        EXPECT_FALSE(d->busy());
        UIBillboard::on_camera(turned ? 1 : 2, 1);
        EXPECT_EQ(bb->is_uniface(), turned) << "and back";
    }
}

TEST_F(BillboardUndoTest, TheDialogOpensOnTheNewBillboardDeletesItAndClosesWithEscape) {
    billboard *bb = place(Description{});
    ASSERT_NE(bb, nullptr);
    UIBillboard *d = mgr()->dialog;
    ASSERT_NE(d, nullptr) << "a dropped billboard opens the dialog";
    EXPECT_EQ(current_panel_id, 70);
    EXPECT_EQ(d->shown(), bb);
    EXPECT_EQ(toggle_is_on(37000, 1) || toggle_is_on(37000, 2), 1) << "uniface: the camera toggles show";
    EXPECT_NO_THROW(d->draw_picture());
    expect_picture_shows_green(d);
    // From here on d may point to a deleted dialog, so the later checks go through mgr()->dialog.
    UIBillboard::on_delete(nullptr);
    EXPECT_EQ(tes_bb_mgr_count(), 0);
    EXPECT_TRUE(tes_bb_mgr_undo_kind_is_2());
    tes_bb_mgr_undo_restore();
    ASSERT_EQ(tes_bb_mgr_count(), 1) << "undo brings it back";
    ASSERT_NE(mgr()->dialog, nullptr);
    // Key 27 is Escape, and 1 reports it as handled. The call destroys the dialog it is made on,
    // which is why the manager's pointer is read anew afterwards.
    EXPECT_EQ(mgr()->dialog->key(27), 1);
    EXPECT_EQ(mgr()->dialog, nullptr) << "Escape tears the dialog down";
    EXPECT_EQ(current_panel_id, 0);
}
