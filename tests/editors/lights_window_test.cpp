// The lights window on window 3 of the shipped interface over the preview fixture's scene, with
// its sun tab and the light palette (window 28): delete and add with their refusals and undo,
// the undo steps of the field edits, the map rebuilt by an undo, the closing's black lights,
// the keys, the kind and power range, placing by a pick, the duplicate, the rename, a drag into
// the sun's slot, the tab switch, the city dialog beside the lights tab, the palette's fields and
// their enabling, and the resources given back after many openings.
#include "tests/app/standard_windows_fixture.h"

#include <cmath>
#include <cstring>
#include <string>

#include "animation/city_dialog.h"
#include "app/app.h"
#include "core/pages.h"
#include "materials/proptree.h"
#include "animation/city_list.h"
#include "animation/sun.h"
#include "app/commands.h"
#include "app/dial.h"
#include "app/itf_builders.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/fastmath.h"
#include "core/units.h"
#include "core/utf8.h"
#include "editors/light_palette.h"
#include "editors/lights.h"
#include "editors/lights_window.h"
#include "editors/sun_place.h"
#include "editors/sun_tab.h"
#include "materials/material.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Drives the lights window by calling the functions behind its controls, then checks the global
// light table, the current light and the texts shown in the list. Tests share those globals, so
// the set-up restores each to a known value before the window opens and the clean-up closes
// dialogs and windows before the records under them go. A usual test fills the table first, opens
// the window, selects a row and edits it, since the edits act on the current light. The sun is an
// ordinary record kept at the end of the table, so its index also tells how many lights the list
// shows. The second fixture adds an open palette on row 0 and inherits the clean-up.
class LightsWindow : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        event_turn_reset();
        plat_clock_set(10000);
        rsqrt_table_init();
        trig_tables_init();
        swapper_create(app_memory_alert);
        materials_free_trees();
        materials_clear();
        scene_recreate();
        current_panel_id = 0;
        units_set(1); // centimetres
        PreviewTest::preview_at(320, 240);
        PreviewTest::build_scene();
        light_table_reset();
        light_clear_current();
        city_list_clear();
        sun_load_cities(0);
        sun_settings_init(&sun_settings);
        location_set_default(&sun_location);
        shadow_maps_enabled = 0;
    }
    void TearDown() override {
        if (city_dialog_is_open())
            city_dialog_close();
        // A dialog left open by a test is dismissed by calling its first button's release handler
        // with the button itself, so the dialog ends before the window below it closes.
        if (dlg_is_open() && dlg_button(0))
            dlg_button(0)->on_up(dlg_button(0));
        lights_window_close();
        // -1 is the edit kind that means no undo step is held, so a saved light cannot reach the
        // next test.
        light_begin_undoable_edit(-1);
        light_clear_current();
        light_table_reset();
        city_list_clear();
        shadow_maps_enabled = 0;
        timer_table_clear();
        preview_planes_free();
        preview_store_free();
        preview_window_close();
        rayscene_octree_free();
        materials_free_trees();
        materials_clear();
        // The scene is deleted after the preview, the octree and the materials have been released,
        // and the pointer is cleared so that it does not dangle until the next set-up.
        delete scene_root;
        scene_root = nullptr;
        swapper_destroy();
        preview_width = 320, preview_height = 240;
        StandardWindows::TearDown();
    }
    // n omni lights named L0.. and the sun last.
    static void lights(int n) {
        // Records are appended at light_count, so a second call in one test needs
        // light_table_reset() first. With n = 2 the table ends as L0, L1 and the sun at index 2,
        // with light_count at 3.
        for (int i = 0; i < n; ++i) {
            LightRecord &l = LightTable[light_count++];
            l.kind = light_kind_omni;
            l.flags = LIGHT_ON;
            l.red = l.green = l.blue = 127;
            l.power = 1;
            // Each light gets its own coordinate, 100, 101 and so on, so no two records share a
            // position.
            l.position[1] = 100 + i;
            std::snprintf(l.name, sizeof l.name, "L%d", i);
        }
        sun_add(1);
    }
    // Turns an existing record into a spot with a shadow map. The position is written before the
    // direction is updated, and the direction before the map is built, since each step uses the
    // one before. The build is requested directly, while shadow_maps_enabled is still 0 from the
    // set-up.
    static LightRecord *spot_with_map(int index) {
        LightRecord &l = LightTable[index];
        l.kind = light_kind_spot;
        l.half_angle = 30;
        l.shadow_mode = 2;
        l.shadow_buffer.size_mode = 1;
        l.position[0] = 50, l.position[1] = 200, l.position[2] = 50;
        light_update_direction(&l);
        light_build_shadow_map(&l, 1, 0.3);
        return &l;
    }
    // Reads the text the list control displays, not the table, so a change that leaves the list
    // stale fails the test.
    static std::string row(int r) { return lights_text_of(lights_window_control(100), r); }
    static std::string mark(int r) { return lights_text_of(lights_window_control(102), r); }
    static void ctrl(bool down) {
        plat_inject_key(SDLK_LCTRL, down ? PLAT_MOD_CTRL : 0, down);
        drain();
    }
    // Looks up values 0 to 9 in each group 0, 1000, 2000 up to 99000 and counts the hits. The
    // palette's group 27000 falls on this grid; a toggle with another group number or a higher
    // value would not be counted.
    static int toggles_used() {
        int n = 0;
        for (int g = 0; g < 100000; g += 1000)
            for (int v = 0; v < 10; ++v)
                n += toggle_find(g, v) != nullptr;
        return n;
    }
};

TEST_F(LightsWindow, DeleteRefusedAtTwoLightsAndSelectsTheSameRow) {
    // One omni light and the sun make two records, the smallest table the window accepts.
    lights(1);
    lights_window_open();
    ASSERT_TRUE(lights_window_is_open());
    // The key is queued before the call because the error message appears during it and needs an
    // answer.
    queue_key(SDLK_RETURN);
    lights_window_delete();
    EXPECT_EQ(light_count, 2) << "nothing removed";
    EXPECT_STREQ(msg_buffer, msg_text_error(36));
    lights_window_close();
    light_table_reset();
    // The table is L0, L1, L2, sun. Deleting row 1 moves L2 up to row 1, where the selection
    // stays, and the sun from index 3 to 2.
    lights(3);
    lights_window_open();
    lights_window_select_row(1);
    lights_window_delete();
    ASSERT_EQ(light_count, 3);
    EXPECT_EQ(row(1), "L2");
    EXPECT_EQ(current_light_index, 1);
    EXPECT_EQ(light_reinsert_index(), 1);
    EXPECT_EQ(LightTable[2].kind, light_kind_sun);
}

TEST_F(LightsWindow, AddUndoUndoUndo) {
    lights(2);
    lights_window_open();
    // The argument 0 asks for a new light; 1 would duplicate the current one. The new light takes
    // index 2 and pushes the sun to 3.
    lights_window_add(0);
    ASSERT_EQ(light_count, 4);
    EXPECT_EQ(current_light_index, 2) << "the sun's former slot";
    EXPECT_EQ(LightTable[3].kind, light_kind_sun);
    EXPECT_STREQ(LightTable[2].name, msg_format(240, 1));
    EXPECT_EQ(LightTable[2].kind, light_kind_omni);
    EXPECT_EQ(light_added_index(), 2);
    // An undo of an addition can itself be undone, so the three calls alternate: 4 lights become
    // 3, then 4, then 3.
    lights_undo();
    EXPECT_EQ(light_count, 3) << "removed";
    lights_undo();
    ASSERT_EQ(light_count, 4) << "back";
    EXPECT_STREQ(LightTable[2].name, msg_format(240, 1)) << "at its index";
    lights_undo();
    EXPECT_EQ(light_count, 3) << "removed again";
    EXPECT_EQ(LightTable[2].kind, light_kind_sun);
}

TEST_F(LightsWindow, UndoStepsOfTheFieldEdits) {
    lights(2);
    lights_window_open();
    lights_window_select_row(0);
    ItfValueGroup *power = lights_window_group(130);
    ASSERT_NE(power, nullptr);
    // Two power edits make one step: the first power comes back.
    for (double p : {2.0, 3.0}) {
        // Moving the slider goes through the control's own handler. The second move belongs to the
        // step the first one began, so the saved power stays 1 and does not become 2.
        ctl_set_x(power->slider, 0, lights_power_slider_max(), p, CTL_ALWAYS);
    }
    EXPECT_DOUBLE_EQ(current_light->power, 3);
    lights_undo();
    EXPECT_DOUBLE_EQ(current_light->power, 1);
    // Undo exchanges the light with its saved copy, so the copy now holds the power 3 and the next
    // call brings it back.
    lights_undo();
    EXPECT_DOUBLE_EQ(current_light->power, 3) << "a second undo redoes";
    // A power edit, then a colour edit: only the colour comes back.
    ctl_set_x(power->slider, 0, lights_power_slider_max(), 4, CTL_ALWAYS);
    const int red[3] = {255, 0, 0};
    // Another field begins a new step, and its saved copy already contains the power 4. Undoing it
    // therefore restores the colour to 127 and leaves the power alone.
    lights_window_set_colour(red);
    EXPECT_EQ(current_light->flags & LIGHT_GREY, 0u);
    lights_undo();
    EXPECT_EQ(current_light->red, 127);
    EXPECT_EQ(current_light->green, 127);
    EXPECT_DOUBLE_EQ(current_light->power, 4);
}

TEST_F(LightsWindow, UndoRebuildsAMapOnlyWithMapsEnabled) {
    lights(2);
    spot_with_map(0);
    lights_window_open();
    lights_window_select_row(0);
    // The order matters: the pass with maps disabled leaves the light without a map, so the second
    // pass shows one being built from nothing.
    for (int enabled : {0, 1}) {
        shadow_maps_enabled = enabled;
        // The step must begin before the field is written, because the saved copy has to hold the
        // old power.
        light_begin_undoable_edit(13);
        current_light->power = 2;
        lights_undo(); // the light's own map is freed before the exchange
        EXPECT_EQ(current_light->shadow_buffer.owned != 0, enabled != 0) << "rebuilt only when enabled: " << enabled;
    }
}

TEST_F(LightsWindow, ClosingSwitchesOffBlackLightsButNeverTheSun) {
    lights(2);
    // The light still has its on flag; black means that all three channels are 0. Closing the
    // window clears the flag for such a light, while the grey L0 keeps it.
    LightTable[1].red = LightTable[1].green = LightTable[1].blue = 0;
    LightTable[2].flags |= LIGHT_ON;
    LightTable[2].red = LightTable[2].green = LightTable[2].blue = 0;
    lights_window_open();
    lights_window_close();
    EXPECT_EQ(LightTable[1].flags & LIGHT_ON, 0u);
    EXPECT_EQ(LightTable[0].flags & LIGHT_ON, LIGHT_ON);
    EXPECT_EQ(LightTable[2].flags & LIGHT_ON, LIGHT_ON) << "the sun";
}

TEST_F(LightsWindow, KeysWrapWithinTheListedLights) {
    lights(3);
    lights_window_open();
    // Rows 0 to 2 are listed and the sun sits at index 3. Key 258 steps forward from 2 to 0, and
    // key 259 steps back from 0 to 2, so neither lands on 3.
    lights_window_select_row(2);
    EXPECT_EQ(lights_window_key(258), 1);
    EXPECT_EQ(current_light_index, 0);
    lights_window_key(259);
    EXPECT_EQ(current_light_index, 2) << "the last listed light, never the sun";
}

TEST_F(LightsWindow, KindAndPowerRange) {
    lights(2);
    lights_window_open();
    lights_window_select_row(0);
    lights_window_set_kind(1); // parallel
    // The power is written straight into the record, past the slider's limit. After the change of
    // kind and back it has been cut from 250 to 100, the maximum for a parallel light, whose two
    // range buttons are hidden.
    current_light->power = 250;
    lights_window_set_kind(0);
    lights_window_set_kind(1);
    EXPECT_EQ(current_light->kind, light_kind_parallel);
    EXPECT_DOUBLE_EQ(current_light->power, 100);
    EXPECT_DOUBLE_EQ(lights_power_slider_max(), 100);
    EXPECT_FALSE(ctl_is_shown(lights_window_control(132)));
    EXPECT_FALSE(ctl_is_shown(lights_window_control(133)));
    lights_window_set_kind(0);
    current_light->power = 0.3;
    // Leaving the kind and returning makes the window choose the slider's range again from the
    // power: 0.3 fits the smallest range, 0.5, so the button for a lower range is disabled.
    lights_window_set_kind(2);
    lights_window_set_kind(0);
    EXPECT_DOUBLE_EQ(lights_power_slider_max(), 0.5);
    EXPECT_FALSE(ctl_is_enabled(lights_window_control(132)));
    // Each step multiplies the maximum by ten, from 0.5 to 5, 50, 500 and 5000. The repeated 5000
    // checks that a further step stays at the top, where the button for a higher range is
    // disabled.
    for (double expected : {5.0, 50.0, 500.0, 5000.0, 5000.0}) {
        lights_window_power_range(1);
        EXPECT_DOUBLE_EQ(lights_power_slider_max(), expected);
        EXPECT_TRUE(ctl_is_enabled(lights_window_control(132)));
    }
    EXPECT_FALSE(ctl_is_enabled(lights_window_control(133)));
    EXPECT_DOUBLE_EQ(current_light->power, 0.3) << "the range leaves the power";
}

TEST_F(LightsWindow, PlacingByAPick) {
    lights(2);
    lights_window_open();
    lights_window_select_row(0);
    LightRecord *l = current_light;
    const double eye[3] = {0, 0, 500}, point[3] = {0, 0, 0}, away[3] = {0, 0, -1}, toward[3] = {0, 0, 1};
    // The last two arguments choose what the distance sets. With 0, 0 the light itself is placed
    // along the face's normal, here turned round towards the eye at z = 500, so it lands at z =
    // 200 and not -200. The picked point becomes its target.
    lights_window_place(point, away, eye, 200, 0, 0);
    EXPECT_DOUBLE_EQ(l->position[2], 200) << "behind the face turned away, at the same distance";
    for (double t : l->target)
        EXPECT_EQ(t, 0);
    lights_window_place(point, toward, eye, 150, 0, 0);
    EXPECT_DOUBLE_EQ(l->position[2], 150);
    // With a final 1 the distance goes to the fade: the argument before it picks the end for 0 and
    // the start for 1. The values 320 and 120 keep the start below the end.
    lights_window_place(point, toward, eye, 320, 0, 1);
    EXPECT_DOUBLE_EQ(l->fade_end, 320);
    lights_window_place(point, toward, eye, 120, 1, 1);
    EXPECT_DOUBLE_EQ(l->fade_start, 120);
}

TEST_F(LightsWindow, AddRefusals) {
    lights(2);
    lights_window_open();
    int n = light_count;
    // Only the count is raised to the table's limit, with no records behind it, so the addition
    // must be refused before it touches the table.
    light_count = 128;
    long shown = status_shown.count;
    long beeps = plat_beep_count();
    lights_window_add(0);
    EXPECT_EQ(light_count, 128);
    EXPECT_EQ(status_shown.count, shown + 1);
    EXPECT_STREQ(status_shown.text, msg_text_error(28));
    EXPECT_GE(plat_beep_count(), beeps + 1);
    // The real count returns before the next call, so that the second refusal can come only from
    // the missing materials.
    light_count = n;
    materials_free_trees();
    materials_clear();
    lights_window_add(0);
    EXPECT_EQ(light_count, n) << "no materials: nothing";
}

TEST_F(LightsWindow, DuplicateOfAMappedSpotGetsItsOwnMapAndTheRename) {
    lights(2);
    spot_with_map(0);
    lights_window_open();
    lights_window_select_row(0);
    // The copy is inserted directly after its source, at index 1, and the former L1 moves to 2. It
    // must have its own depth buffer, because two records owning one buffer would free it twice.
    lights_window_add(1);
    ASSERT_EQ(light_count, 4);
    EXPECT_EQ(current_light_index, 1) << "right after it";
    EXPECT_EQ(LightTable[1].kind, light_kind_spot);
    EXPECT_TRUE(LightTable[1].shadow_buffer.owned);
    EXPECT_NE(LightTable[1].shadow_buffer.depths, LightTable[0].shadow_buffer.depths);
    EXPECT_TRUE(dlg_is_open()) << "the rename";
    type("Copy");
    queue_key(SDLK_RETURN);
    drain();
    EXPECT_STREQ(LightTable[1].name, "Copy");
}

TEST_F(LightsWindow, ARenameIsCutTo23BytesOnACharacterBoundary) {
    lights(2);
    lights_window_open();
    lights_window_select_row(1);
    lights_window_rename(1);
    ASSERT_TRUE(dlg_is_open());
    EXPECT_STREQ(status_line().text, msg_text_hint(26));
    // Clears the old name "L1"; twelve presses are more than its two characters need.
    for (int i = 0; i < 12; ++i)
        queue_key(SDLK_BACKSPACE);
    drain();
    type("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"); // 12 two-byte characters, 24 bytes
    queue_key(SDLK_RETURN);
    drain();
    const char *name = LightTable[1].name;
    EXPECT_EQ(std::strlen(name), 22u) << "byte 23 would split the twelfth character";
    EXPECT_TRUE(utf8_valid(name)) << name;
    EXPECT_EQ(row(1), name);
    EXPECT_EQ(light_edit_kind(), -1) << "the rename clears the undo";
}

TEST_F(LightsWindow, RenamingTheSunBeeps) {
    lights(1);
    lights_window_open();
    long beeps = plat_beep_count();
    lights_window_rename(sun_index());
    // The sun's name is fixed, so the request ends in a single beep and no dialog opens.
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_FALSE(dlg_is_open());
}

TEST_F(LightsWindow, ADragIntoTheSunsSlotStopsAtTheLastListedRow) {
    lights(3);
    lights_window_open();
    lights_window_select_row(0);
    // The destination is index 3, the sun's slot, and the move is shortened to 2. The order
    // becomes L1, L2, L0, sun, and the selection follows L0 to its new row.
    lights_window_move(0, light_count - 1);
    EXPECT_EQ(LightTable[2].kind, light_kind_omni);
    EXPECT_STREQ(LightTable[2].name, "L0");
    EXPECT_EQ(LightTable[3].kind, light_kind_sun) << "the sun still last";
    EXPECT_EQ(current_light_index, 2);
    EXPECT_EQ(row(0), "L1");
}

TEST_F(LightsWindow, SunTabAndBack) {
    // Builds the table in the wrong order on purpose: opening the window has to move the sun
    // behind the omni light.
    sun_add(1);
    light_add_default(); // a document without lights: the sun first, the omni light after it
    lights_window_open();
    EXPECT_EQ(LightTable[0].kind, light_kind_omni) << "the omni light is row 0";
    EXPECT_EQ(sun_index(), light_count - 1) << "the sun last";
    lights_window_close();
    light_table_reset();
    lights(3);
    lights_window_open();
    lights_window_select_row(2);
    lights_window_select_tab(1);
    EXPECT_EQ(current_light_index, sun_index());
    // The expected texts depend on the sun settings and the location that the set-up puts back to
    // their defaults.
    EXPECT_EQ(lights_text_of(sun_tab_control(240), 0), std::string("15"));
    EXPECT_EQ(lights_text_of(sun_tab_control(241), 0), std::string("12"));
    EXPECT_EQ(lights_text_of(sun_tab_control(242), 0), std::string("00"));
    EXPECT_EQ(lights_text_of(sun_tab_control(282), 0), std::string("0.00"));
    EXPECT_EQ(lights_text_of(sun_tab_control(291), 0), std::string("Paris"));
    EXPECT_FALSE(ctl_is_enabled(lights_window_control(105))) << "hidden and disabled";
    // Row 2 was selected before the sun tab took over the current light, and returning to the
    // lights tab selects it again.
    lights_window_select_tab(0);
    EXPECT_EQ(current_light_index, 2) << "the remembered row";
}

TEST_F(LightsWindow, CityDialogClosedBesideTheLightsTabChangesOnlyTheSun) {
    lights(2);
    lights_window_open();
    lights_window_select_tab(1);
    sun_tab_city_button();
    ASSERT_TRUE(city_dialog_is_open());
    lights_window_select_tab(0);
    // A copy by value is needed here, as current_light points into the table and would show any
    // change on both sides of the comparison.
    LightRecord before = *current_light;
    double sun_before[3] = {LightTable[2].direction[0], LightTable[2].direction[1], LightTable[2].direction[2]};
    // The changed hour gives the sun a new direction, so the refresh has something to write. It
    // must go to the sun's record at index 2 although another light is current.
    sun_settings.hour = 9; // another sun than the current one
    sun_refresh_window(1, 140, 2932);
    EXPECT_EQ(std::memcmp(before.direction, current_light->direction, sizeof before.direction), 0);
    EXPECT_EQ(before.red, current_light->red);
    EXPECT_EQ(before.power, current_light->power);
    EXPECT_EQ(before.flags, current_light->flags);
    EXPECT_NE(sun_before[0], LightTable[2].direction[0]) << "the sun's own record was written";
    EXPECT_FALSE(sun_tab_city_dialog_is_open());
}

TEST_F(LightsWindow, ADeletedMappedSpotLeaksNothing) {
    lights(3);
    spot_with_map(1);
    lights_window_open();
    lights_window_select_row(1);
    lights_window_delete();
    // Ownership has to end with the deletion: a saved copy still marked as owner would refer to a
    // depth buffer that was already freed.
    EXPECT_FALSE(light_undo_copy().shadow_buffer.owned) << "the undo copy owns nothing";
    // The undo builds a map of its own (maps enabled), and the shutdown frees it (ASan).
    shadow_maps_enabled = 1;
    lights_undo();
    EXPECT_TRUE(LightTable[1].shadow_buffer.owned);
}

TEST_F(LightsWindow, TheSceneExtentHasARange) {
    lights(1);
    lights_window_open();
    double built = lights_scene_extent();
    EXPECT_GT(built, 100) << "twice the diagonal of the fixture's scene and the eye";
    lights_window_close();
    // An empty scene: its box enlarged to the eye is one point, so the palette's distance
    // sliders would get a range of 0..0.
    materials_free_trees();
    materials_clear();
    // The old scene is deleted and its pointer cleared before an empty one is created, and the
    // window is opened afresh so that it works out the extent again.
    delete scene_root;
    scene_root = nullptr;
    scene_recreate();
    lights_window_open();
    // A range of 0 is replaced by 100, and the palette's distance slider takes that value as its
    // maximum.
    EXPECT_DOUBLE_EQ(lights_scene_extent(), 100);
    lights_window_palette_button();
    ASSERT_TRUE(light_palette_open);
    // The added 1 lets a slider standing at 0 pass.
    EXPECT_GT(ctl_get_x(light_palette_group(40)->slider) + 1, 0);
    EXPECT_DOUBLE_EQ(light_palette_group(40)->slider->axis_x.maximum, 100);
}

TEST_F(LightsWindow, ManyOpeningsGiveEverythingBack) {
    lights(2);
    // The counts are taken after the lights exist but before the first opening, so whatever
    // remains above them was left by the window.
    int toggles = toggles_used(), controls = ctl_live_count();
    for (int i = 0; i < 30; ++i) {
        lights_window_open();
        // The window may have reopened the palette by itself, so over the rounds this button can
        // meet it open as well as closed.
        lights_window_palette_button();
        lights_window_plan_button();
        lights_window_select_tab(1);
        lights_window_select_tab(0);
        lights_window_close();
    }
    EXPECT_EQ(toggles_used(), toggles);
    EXPECT_EQ(ctl_live_count(), controls);
    EXPECT_FALSE(light_palette_open);
    EXPECT_FALSE(light_gizmo_is_shown());
    EXPECT_EQ(itf_window_handle(3), nullptr);
    EXPECT_EQ(itf_window_handle(28), nullptr);
    EXPECT_EQ(sun_tab_north_timer(), -1);
}

// ---- The palette -------------------------------------------------------------------------------

class LightPalette : public LightsWindow {
  protected:
    // The table is filled before the window opens, and row 0 is selected before the palette shows
    // it. If the palette does not open, the failed assertion in the set-up keeps the test body
    // from running.
    void SetUp() override {
        LightsWindow::SetUp();
        lights(2);
        lights_window_open();
        lights_window_select_row(0);
        if (!light_palette_open) // the window reopens it when it was open at the last closing
            lights_window_palette_button();
        ASSERT_TRUE(light_palette_open);
    }
};

TEST_F(LightPalette, ConeText) {
    lights_window_set_kind(2);
    // The field takes the full cone angle and the record stores half of it: 90 gives 45, and 60
    // gives 30.
    light_palette_cone_text("90");
    EXPECT_DOUBLE_EQ(current_light->half_angle, 45);
    light_palette_refresh();
    EXPECT_EQ(lights_text_of(light_palette_control(62), 0), std::string("90.00"));
    // A number out of range, a text without a number and a negative angle each raise the input
    // alarm and leave the stored angle at 45. The next valid entry clears the alarm, whose slot
    // then reads -1.
    for (const char *bad : {"200", "abc", "-1"}) {
        light_palette_cone_text(bad);
        EXPECT_GE(input_alarm_slot(), 0) << bad;
        EXPECT_DOUBLE_EQ(current_light->half_angle, 45) << bad;
    }
    light_palette_cone_text("60");
    EXPECT_EQ(input_alarm_slot(), -1);
    EXPECT_DOUBLE_EQ(current_light->half_angle, 30);
}

TEST_F(LightPalette, AmbientLevel) {
    struct Case {
        double value;
        int bright, expected;
    };
    // Without the bright flag the values fit a scale of 63: 0.5 gives 31.5, cut to 31, and -1
    // gives -63. With the flag the same 0.5 gives 226. All three channels receive the same level.
    for (const Case &c : {Case{0.5, 0, 31}, Case{0.5, 1, 226}, Case{-1, 0, -63}}) {
        light_palette_ambient(c.value, c.bright);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ambient_colour[k], c.expected) << c.value << " " << c.bright;
    }
    // The refresh shows the level left by the last case, -63, which the field displays as -98.
    light_palette_refresh();
    EXPECT_EQ(lights_text_of(light_palette_group(20)->value, 0), std::string("-98"));
    EXPECT_EQ(light_edit_kind(), 24);
}

TEST_F(LightPalette, EnablingByKind) {
    light_palette_refresh(); // an omni light
    EXPECT_FALSE(ctl_is_enabled(light_palette_control(300)));
    EXPECT_FALSE(ctl_is_enabled(light_palette_control(62)));
    EXPECT_FALSE(ctl_is_enabled(light_palette_group(80)->slider));
    EXPECT_TRUE(ctl_is_enabled(light_palette_group(40)->slider));
    EXPECT_TRUE(ctl_is_enabled(light_palette_group(50)->slider));
    // This rewrites the record behind the palette's current light without telling the palette, so
    // the fields for a spot become enabled only after the refresh that follows.
    spot_with_map(0);
    light_palette_refresh();
    EXPECT_TRUE(ctl_is_enabled(light_palette_group(80)->slider));
    EXPECT_TRUE(ctl_is_enabled(light_palette_control(300)));
    for (int v : {7, 8}) {
        const ToggleEntry *t = toggle_find(27000, v);
        // Checks the entry and its label before the loop uses them, so a missing toggle ends the
        // test instead of dereferencing null.
        ASSERT_TRUE(t && t->label);
        EXPECT_TRUE(ctl_is_enabled(t->label)) << v;
    }
}

TEST_F(LightPalette, PositionRowOneIsTheHeightAxis) {
    // The row number is not the index into the position: row 1 writes position[2], while row 0
    // writes position[0].
    light_palette_row_text(0, 1, "250");
    EXPECT_DOUBLE_EQ(current_light->position[2], 250);
    light_palette_row_text(0, 2, "abc");
    EXPECT_GE(input_alarm_slot(), 0);
    // A valid entry clears the alarm even though the rejected text was typed in another row.
    light_palette_row_text(0, 0, "10");
    EXPECT_EQ(input_alarm_slot(), -1);
    EXPECT_DOUBLE_EQ(current_light->position[0], 10);
}

} // namespace
