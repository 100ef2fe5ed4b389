// The materials palette (window 7 of the shipped interface) on the preview fixture's scene:
// the row table and blank rows, the two columns, the press that rests, the release, the rename by
// double click, the slider and the repeating buttons, the grow box, the drop target's rows,
// suspend and restore, and the smoothing field on it with its label and the angle kept per
// material. Presses and drags go through the platform's injection at points of window 7's items.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "library/shaderlib_edit.h"
#include "materials/material_panels.h"
#include "materials/material_table.h"
#include "materials/matlist.h"
#include "materials/edit_node.h"
#include "materials/proptree.h"
#include "materials/smoothing.h"
#include "platform/clock.h"
#include "platform/dnd.h"
#include "platform/files.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

constexpr int palette = 7;
constexpr int command_palette = 70;

// Fixture for window 7 on the preview scene. The tests steer the palette with injected input or by
// setting control values, run the event loop, and read the result through matlist_view(), the
// material getters and the preview's surface. The clock is moved by hand with plat_clock_set(), so
// the timed behaviour is checked without waiting.
class MatlistTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        ASSERT_EQ(itf_load(0), 1);
        preview_draw_reset(); // the text fields' caret: keys reach them
        build_scene();
        preview_at(64, 48);
        settle_idle();
        // The preview is drawn and the queue emptied before a test body starts. The resting press
        // test depends on that: it needs a mask for the cube and a still picture to compare with.
        preview_window_draw(preview_window_record);
        drain();
        shaderlib_hover_reset();
        menu_enable(command_palette, 1);
    }
    // The order matters. A rename field left open is ended through its own button while the
    // palette still exists, then panel and palette close, and the selection and editing context
    // are cleared before the base teardown frees the scene they point into.
    void TearDown() override {
        if (dlg_is_open() && dlg_button(0))
            dlg_button(0)->on_up(dlg_button(0));
        panel_close();
        matlist_close(1);
        Quenor::drop_queue_clear();
        material_select(-1);
        // Nothing of this test's trees, which the teardown frees, stays in the editing context.
        proptree_backup_drop();
        edit_tree = edit_node = nullptr;
        tool_current_set(-1);
        PreviewTest::TearDown();
    }
    static int row_height() { return matlist_view().row_height; }
    // The screen point of row `row` (among the shown ones) of list item id.
    static PlatPoint row_point(int id, int row) {
        // Row 0 is the first row shown, so after scrolling this is not the material's index. The
        // point is the middle of the row: with a row height of 14, row 2 lies 2 * 14 + 7 = 35
        // below the top of the list.
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(palette, id, &x, &y);
        itf_item_size(palette, id, &w, &h);
        return screen_of(itf_window_handle(palette), x + w / 2, y + row * row_height() + row_height() / 2);
    }
    static PlatPoint item_point(int id) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(palette, id, &x, &y);
        itf_item_size(palette, id, &w, &h);
        return screen_of(itf_window_handle(palette), x + w / 2, y + h / 2);
    }
    // Injected input takes effect only when the event loop runs, so the press and release helpers
    // end with a few turns. A test that must control the time of each turn calls ctl_event_loop()
    // itself.
    static void turns(int n = 4) {
        for (int i = 0; i < n; ++i)
            ctl_event_loop();
    }
    // The pointer is placed before the button goes down, so that the press lands on p. The button
    // stays down on return; each call needs a later release().
    static void press_at(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns();
    }
    static void release() {
        plat_inject_button(false);
        turns();
    }
    static void click_at(PlatPoint p) {
        press_at(p);
        release();
    }
    // The live control built on item id of window 7.
    static Control *control_of(int id) {
        // Items and controls are matched by window and top left corner, since no id is compared
        // here. The result is null when nothing live sits there, and a pointer from before a
        // reopening must not be kept.
        WindowRecord *record = itf_window_handle(palette);
        int x = 0, y = 0;
        itf_item_position(palette, id, &x, &y);
        for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
            if (c->window == record && c->x == x && c->y == y)
                return c;
        return nullptr;
    }
    static std::vector<std::uint32_t> window_pixels() {
        std::vector<std::uint32_t> out((std::size_t)(preview_width * preview_height));
        EXPECT_TRUE(plat_read_surface(preview_window_record->handle, PlatRect{0, 0, preview_width, preview_height},
                                      out.data()));
        // The top byte is cleared so that two pictures compare equal by their 24 bits of colour
        // alone.
        for (std::uint32_t &p : out)
            p &= 0xFFFFFF;
        return out;
    }
};

TEST_F(MatlistTest, ASceneOfBillboardMaterialsShowsBlankRowsOnly) {
    for (int i = 0; i < materials_count(); ++i)
        material_set_flags(i, material_flag_billboard);
    ASSERT_EQ(matlist_open(), 1);
    MatlistView v = matlist_view();
    EXPECT_EQ(v.rows, 0);
    ASSERT_GT(v.visible, 0);
    // The list control has one item for each row that fits in the window, also when no material is
    // listed; the blank rows are real items with empty text.
    EXPECT_EQ(ctl_item_count(control_of(10)), v.visible);
    for (int r = 0; r < v.visible; ++r)
        EXPECT_STREQ(matlist_row_text(10, r), "") << r;
    EXPECT_EQ(matlist_row_at_point(0, 0), -1);
}

TEST_F(MatlistTest, TheColumnsHideAndStopShadows) {
    material_select(0);
    ASSERT_EQ(matlist_open(), 1);
    // The cases run in order, each on the state the one before left. Hiding sets both flags, so
    // the shadow column goes blank too; a click there on a hidden material then changes nothing,
    // and showing the material again clears both flags.
    struct Case {
        const char *what;
        int column, row;
        MaterialFlags flags;   // of material row afterwards
        const char *visible, *shadow;
    } cases[] = {
        {"column 1 on a visible material", 20, 1, material_flag_hidden | material_flag_no_shadow, " ", " "},
        {"column 2 on a hidden material", 30, 1, material_flag_hidden | material_flag_no_shadow, " ", " "},
        {"column 1 again", 20, 1, 0, "x", "x"},
        {"column 2 on a visible material", 30, 1, material_flag_no_shadow, "x", " "},
        {"column 2 again", 30, 1, 0, "x", "x"},
    };
    for (const Case &c : cases) {
        click_at(row_point(c.column, c.row));
        EXPECT_EQ(material_flags(c.row) & (material_flag_hidden | material_flag_no_shadow), c.flags) << c.what;
        EXPECT_STREQ(matlist_row_text(20, c.row), c.visible) << c.what;
        EXPECT_STREQ(matlist_row_text(30, c.row), c.shadow) << c.what;
        // Material 0 stays current throughout: a click in either column acts on the row under the
        // pointer without selecting it, and the list goes back to row 0.
        EXPECT_EQ(ctl_get_selected_index(control_of(c.column)), 0) << c.what << ": the current row again";
    }
}

TEST_F(MatlistTest, ARestingPressShowsTheMaterialsPixelsAndTheReleaseMakesItCurrent) {
    // The count before the addition is the index of the material about to be added: with 3
    // materials, the new one is number 3.
    int bare = materials_count();
    materials_add(1); // a material the preview has not used: no mask
    material_select(0);
    ASSERT_EQ(matlist_open(), 1);
    ASSERT_NE(material_preview_mask(fixture_cube), nullptr);
    std::vector<std::uint32_t> picture = window_pixels();
    struct Case {
        int row;
        bool changes;
    } cases[] = {{fixture_cube, true}, {bare, false}};
    for (const Case &c : cases) {
        // The start is read before the press, so that the two checks fall just before and just
        // after one second of holding the button.
        long long start = plat_clock_ms();
        press_at(row_point(10, c.row));
        plat_clock_set(start + 999);
        turns();
        EXPECT_EQ(window_pixels(), picture) << "not yet at 999 ms, row " << c.row;
        plat_clock_set(start + 1001);
        turns();
        // For the added material the second passes too, but without a mask there are no pixels to
        // highlight and the picture must stay as it was.
        EXPECT_EQ(window_pixels() != picture, c.changes) << "row " << c.row;
        release();
        EXPECT_EQ(material_current_index(), c.row);
        for (int id : {10, 20, 30})
            EXPECT_EQ(ctl_get_selected_index(control_of(id)), c.row) << id;
        EXPECT_EQ(window_pixels(), picture) << "the highlight gone after the release";
        panel_close();
    }
}

TEST_F(MatlistTest, ADoubleClickRenamesTheCurrentMaterial) {
    material_select(0);
    ASSERT_EQ(matlist_open(), 1);
    // Cleared here so that the 1 expected below can only come from the rename.
    scene_root->modified = 0;
    PlatPoint p = row_point(10, 2);
    click_at(p);
    // The second click comes 100 ms after the first at the same point, which makes the pair a
    // double click. The first click has already made row 2 current, and the rename works on the
    // current material.
    plat_clock_set(plat_clock_ms() + 100);
    click_at(p);
    ASSERT_TRUE(dlg_is_open());
    EXPECT_STREQ(status_line().text, msg_text_hint(19));
    // The Backspaces empty the field whatever the old name was, so the name compared below holds
    // the typed text and nothing else.
    for (int i = 0; i < 40; ++i)
        plat_inject_key(SDLK_BACKSPACE, 0, true), plat_inject_key(SDLK_BACKSPACE, 0, false);
    plat_inject_text("Plaster");
    plat_inject_key(SDLK_RETURN, 0, true);
    plat_inject_key(SDLK_RETURN, 0, false);
    drain();
    turns();
    EXPECT_FALSE(dlg_is_open());
    EXPECT_STREQ(material_name(2), "Plaster");
    EXPECT_EQ(scene_root->modified, 1);
    EXPECT_STREQ(matlist_row_text(10, 2), "Plaster");

    material_select(-1);
    // The handler is called directly because a real double click would first make the clicked row
    // current, and the case without a current material could not be reached.
    ctl_call_double_click(control_of(10));
    EXPECT_FALSE(dlg_is_open()) << "no current material";
}

TEST_F(MatlistTest, TheSliderAndTheHeldButtonsScroll) {
    materials_add(30);
    material_select(0);
    ASSERT_EQ(matlist_open(), 1);
    MatlistView v = matlist_view();
    int n = v.rows;
    ASSERT_GT(n, v.visible);
    Control *slider = control_of(14);
    ASSERT_NE(slider, nullptr);
    for (double x : {1.0, 0.75, 0.5, 0.2, 0.0}) {
        ctl_set_values(slider, x, x, CTL_ALWAYS, CTL_ALWAYS);
        // The slider's 1 is the top and 0 the bottom. With 33 rows of which 10 show there are 24
        // positions: 0.5 gives floor(0.5 * 24) = 12, and 0 gives 24, which is cut to 23, the last
        // position with a full window.
        int want = std::min((int)std::floor((1 - x) * (n - v.visible + 1)), n - v.visible);
        EXPECT_EQ(matlist_view().first_visible, want) << x;
    }
    // The last row shown: the down button does nothing.
    plat_clock_set(plat_clock_ms() + 1000);
    click_at(item_point(15));
    EXPECT_EQ(matlist_view().first_visible, n - v.visible);
    // From the top, held for 500 ms: one row per 125 ms.
    ctl_set_values(slider, 1, 1, CTL_ALWAYS, CTL_ALWAYS);
    ASSERT_EQ(matlist_view().first_visible, 0);
    plat_clock_set(plat_clock_ms() + 1000);
    long long start = plat_clock_ms();
    PlatPoint down = item_point(15);
    plat_inject_pointer(down.x, down.y);
    plat_inject_button(true);
    // The clock moves in steps of 5 ms with one turn of the loop each, so no repeat is missed. 500
    // / 125 gives the 4 rows expected, which leaves no extra row for the press itself.
    for (long long t = 0; t <= 500; t += 5) {
        plat_clock_set(start + t);
        ctl_event_loop();
    }
    release();
    EXPECT_EQ(matlist_view().first_visible, 4);
}

TEST_F(MatlistTest, TheGrowBoxKeepsTheSizeWithinItsRangeAndReopens) {
    ASSERT_EQ(matlist_open(), 1);
    WindowRecord *r = itf_window_handle(palette);
    PlatPoint corner = screen_of(r, r->width - 4, r->height - 4);
    // Press, move and release are all queued before the loop runs. A turn taken after the press
    // alone would enter the tracking of the grow box with no release waiting to end it.
    plat_inject_pointer(corner.x, corner.y);
    plat_inject_button(true);
    plat_inject_pointer(corner.x - 300, corner.y - 300);
    plat_inject_button(false);
    drain(); // the press calls the grow box, which tracks the pointer until the release
    ASSERT_TRUE(matlist_window_is_open());
    int w = 0, h = 0;
    itf_window_described_size(palette, &w, &h);
    // Dragging 300 inwards on both axes asks for less than the window may have, so the size stops
    // at its minimum of 190 x 117. The window is looked up again below instead of using r, which
    // belongs to the time before the resize.
    EXPECT_EQ(w, 190);
    EXPECT_EQ(h, 117);
    EXPECT_EQ(itf_window_handle(palette)->width, 190);
    EXPECT_EQ(itf_window_handle(palette)->height, 117);
    EXPECT_EQ(matlist_view().visible, control_of(10)->h / row_height()) << "the lists built for the new size";
}

TEST_F(MatlistTest, LibraryItemsDroppedOnARowGoToItsMaterial) {
    ASSERT_EQ(matlist_open(), 1);
    CPropRecepteur *target = matlist_view().drop_target;
    ASSERT_NE(target, nullptr);
    PlatDataObject *data = PlatDataObject::create();
    data->set(plat_format_register("Quenor-XML"), "<XML.Items><Item><Qdl-Shader>5</Qdl-Shader></Item></XML.Items>");
    // Rows count from 0, so the row numbered rows is the first blank one and rows + 1 is the blank
    // row after it.
    PlatPoint row1 = row_point(10, 1), blank = row_point(10, matlist_view().rows + 1);
    target->drag_enter(data, PLAT_DRAG_BUTTON, row1, PLAT_DROP_COPY);
    ASSERT_TRUE(target->accepting());
    EXPECT_NE(target->drag_over(PLAT_DRAG_BUTTON, row1, PLAT_DROP_COPY), (unsigned)PLAT_DROP_NONE);
    plat_clock_set(plat_clock_ms() + 300);
    target->drag_over(PLAT_DRAG_BUTTON, row1, PLAT_DROP_COPY);
    EXPECT_EQ(shaderlib_hovered_material(), 1) << "hover (3, 1)";
    long calls = shaderlib_item_apply_last.count;
    // apply_index() is given the library item only. The material comes from the row of the last
    // drag_over(), which is why the same call does nothing once the drag has moved to a blank row.
    target->apply_index(5);
    EXPECT_EQ(shaderlib_item_apply_last.count, calls + 1);
    EXPECT_EQ(shaderlib_item_apply_last.material, 1);
    EXPECT_EQ(shaderlib_item_apply_last.item, 5);

    EXPECT_EQ(target->drag_over(PLAT_DRAG_BUTTON, blank, PLAT_DROP_COPY), (unsigned)PLAT_DROP_NONE);
    target->apply_index(5);
    EXPECT_EQ(shaderlib_item_apply_last.count, calls + 1) << "a blank row names no material";
    target->drag_leave();
    EXPECT_EQ(shaderlib_hovered_material(), -1) << "hover (-1, -1)";
    data->release();
}

TEST_F(MatlistTest, SuspendClosesAndRestoreReopens) {
    matlist_window_show();
    ASSERT_TRUE(matlist_window_is_open());
    EXPECT_TRUE(cmd_is_checked(command_palette));
    matlist_suspend();
    EXPECT_FALSE(matlist_window_is_open());
    EXPECT_EQ(itf_window_handle(palette), nullptr);
    EXPECT_FALSE(cmd_is_enabled(command_palette));
    matlist_restore();
    EXPECT_TRUE(matlist_window_is_open());
    EXPECT_TRUE(cmd_is_enabled(command_palette));
}

TEST_F(MatlistTest, OpeningAndClosingThirtyTimesLeavesNothingBehind) {
    // The counts are taken before the first opening, so something left behind by that one alone
    // would also show in the comparison.
    int controls = ctl_live_count(), timers = timer_live_count();
    for (int i = 0; i < 30; ++i) {
        matlist_window_show();
        matlist_window_hide();
    }
    EXPECT_EQ(ctl_live_count(), controls);
    EXPECT_EQ(timer_live_count(), timers);
    EXPECT_EQ(itf_window_handle(palette), nullptr);
    EXPECT_EQ(matlist_view().drop_target, nullptr);
    EXPECT_EQ(smoothing_field(), nullptr);
}

// ---- The smoothing field ----------------------------------------------------------------------------

std::string label_text() {
    // With the palette closed there is no field and the result is an empty string, so a comparison
    // fails with a message instead of reading through null.
    ItfValueGroup *g = smoothing_field();
    ControlItem *item = g && g->value ? ctl_item_by_index(g->value, 0) : nullptr;
    return item ? item->text : "";
}

TEST_F(MatlistTest, TheSmoothingFieldShowsEachMaterialsOwnAngle) {
    ASSERT_EQ(matlist_open(), 1);
    EXPECT_EQ(label_text(), "60") << "no current material";
    EXPECT_DOUBLE_EQ(ctl_get_value(smoothing_field()->slider), 60);
    matlist_close(1);

    // A cosine of 0.5 is an angle of 60 degrees. The values are set while the palette is closed,
    // so the next opening has to read them from the materials.
    material_set_smooth_cos(0, 0.5);
    material_set_smooth_cos(1, 0.5);
    material_set_smooth_cos(2, -1);
    material_select(0);
    ASSERT_EQ(matlist_open(), 1);
    Control *slider = smoothing_field()->slider;
    ctl_set_values(slider, 45, 45, CTL_ALWAYS, CTL_ALWAYS);
    EXPECT_NEAR(material_smooth_cos(0), std::cos(45 * M_PI / 180), 1e-6);
    EXPECT_EQ(label_text(), "45");

    // Material 1 (at 60) current: its slider moved to 45 applies 45.
    matlist_make_current(1, 0);
    panel_close();
    EXPECT_EQ(label_text(), "60");
    // 45 was also the last angle applied to material 0. The check for a repeated angle must
    // therefore start afresh when the current material changes, or material 1 would stay at 60.
    ctl_set_values(slider, 45, 45, CTL_ALWAYS, CTL_ALWAYS);
    EXPECT_NEAR(material_smooth_cos(1), std::cos(45 * M_PI / 180), 1e-6) << "the angle after a change of material";
    // The same angle twice does nothing.
    material_set_smooth_cos(1, 0.9);
    // 45.5 counts as the 45 already applied. The cosine was set to 0.9 behind the field's back to
    // reveal a second application, which would bring it back to about 0.7.
    ctl_set_values(slider, 45.5, 45.5, CTL_ALWAYS, CTL_ALWAYS);
    EXPECT_DOUBLE_EQ(material_smooth_cos(1), 0.9);

    // A cosine not set shows 180 and applies nothing.
    matlist_make_current(2, 0);
    panel_close();
    EXPECT_EQ(label_text(), "180");
    EXPECT_DOUBLE_EQ(material_smooth_cos(2), -1);
}

} // namespace
