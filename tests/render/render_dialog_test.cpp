// Tests of the still-render dialog, the fog panel and the background panel on the shipped
// description: the controls' reactions through their callbacks, the mended size, type, length
// and exponent cases, undo, the settings applied, the thumbnail and the counts after many
// openings.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/controls.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "jobs/batch_queue.h"
#include "materials/colour_panel.h"
#include "materials/picker.h"
#include "platform/answers.h"
#include "platform/message_box.h"
#include "core/units.h"
#include "core/fastmath.h"
#include "preview/preview_refresh.h"
#include "preview/quickview.h"
#include "render/backdrop.h"
#include "render/backdrop_dialog.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/fog_panel.h"
#include "render/render_dialog.h"
#include "render/render_still.h"
#include "tests/app/standard_windows_fixture.h"

namespace {

// Fixture for the three panels. They work on process-wide records, so each test starts from the
// same reset settings, fog, background and camera table, and its changes are undone or overwritten
// before the next one.
class PanelsTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        kept_settings = still_settings;
        still_settings = StillRenderSettings{};
        // Sides of 640 and 480 give the 4/3 ratio that the size test counts on when it locks the
        // sides.
        still_settings.width = 640, still_settings.height = 480;
        fog_reset(nullptr);
        backdrop_settings = BackdropSettings{};
        camera_table_reset();
        current_panel_id = 0;
        render_settings_applied = 0;
        // The size test ends with the lock on, so it is cleared here; otherwise typing a width in
        // a later test could change the height too.
        render_dialog.lock = 0;
        rsqrt_table_init();
        trig_tables_init();
    }
    void TearDown() override {
        // The three closes run whether or not the test left a panel open, so each must accept a
        // closed one. They come before the kept settings are put back, so nothing a close writes
        // to still_settings can outlast the test.
        render_dialog_close();
        fog_panel_close();
        backdrop_dialog_close();
        backdrop_reset();
        still_settings = kept_settings;
        StandardWindows::TearDown();
    }
    static Control *control(int window, int item) { return item_control(window, item); }
    // Types a whole text into a field: its change callback hears it as it would a keystroke.
    static void type_into(int window, int item, const char *text) {
        Control *c = control(window, item);
        // A failed ASSERT leaves only this helper, not the test that called it, and it compiles
        // only in a function returning void.
        ASSERT_NE(c, nullptr) << item;
        ctl_set_item_text(c, 0, text, CTL_ALWAYS);
    }
    static void press_button(int window, int item) {
        Control *c = control(window, item);
        ASSERT_NE(c, nullptr) << item;
        // The callback is called directly, with no look at whether the control is enabled, so a
        // greyed button would react here too.
        c->on_action(c);
    }
    // A click on the toggle's button when it is not already as asked.
    static void toggle(int group, int value, int on) {
        const ToggleEntry *t = toggle_find(group, value);
        ASSERT_NE(t, nullptr) << group << " " << value;
        // A click flips the toggle, so clicking one that is already as asked would turn it the
        // wrong way. The check afterwards catches a click that had no effect.
        if (toggle_is_on(group, value) != on)
            click_control(t->button);
        ASSERT_EQ(toggle_is_on(group, value), on) << group << " " << value;
    }
    StillRenderSettings kept_settings;
};

// ---- Still-render dialog ----------------------------------------------------------------------------

TEST_F(PanelsTest, DialogSizeFieldsKeepTheRatioAndRefuseSidesThatCannotBe) {
    render_dialog_open(1);
    ASSERT_EQ(render_dialog.open, 1);
    EXPECT_EQ(current_panel_id, 20);
    // A reference to the working copy, which the fields edit. The settings themselves change only
    // on Apply, as the Apply and Cancel test checks.
    StillRenderSettings &w = render_dialog_work;
    toggle(7000, 6, 1); // the lock, ratio 4/3
    // The locked ratio is 640 / 480, so a width of 320 gives 320 x 480 / 640 = 240.
    type_into(12, 40, "320");
    EXPECT_EQ(w.height, 240) << "the lock keeps 4/3";
    toggle(7000, 6, 0);
    // With the lock off the height stays 240 and the ratio becomes 500 / 240, about 2.083. The
    // locked cases at the end of this test use that ratio.
    type_into(12, 40, "500");
    EXPECT_EQ(w.height, 240);
    EXPECT_DOUBLE_EQ(render_dialog.ratio, 500.0 / 240) << "with the lock off the ratio follows";

    struct Case {
        const char *text;
    };
    // Zero, a negative and a too large height are each refused with one beep. The working copy
    // keeps 240 and the field goes back to it, so text and value never disagree.
    for (const Case &c : {Case{"0"}, Case{"-3"}, Case{"70000"}}) {
        // The beep count runs on through the whole program, so only the difference across one
        // action means anything.
        long beeps = plat_beep_count();
        type_into(12, 42, c.text);
        EXPECT_EQ(plat_beep_count(), beeps + 1) << c.text;
        EXPECT_EQ(w.height, 240) << c.text;
        EXPECT_EQ(item_text(12, 42), "240") << "the field rewritten: " << c.text;
    }
    // A locked side that would come out 0 becomes 1.
    toggle(7000, 6, 1);
    type_into(12, 40, "1000");
    type_into(12, 42, "1");
    EXPECT_EQ(w.width, 2) << "trunc (1 x 500 / 240)";
    // 1 x 240 / 500 is 0.48, which truncates to 0, and an image side of 0 cannot be rendered.
    type_into(12, 40, "1");
    EXPECT_EQ(w.height, 1) << "trunc (1 / ratio) would be 0";
}

TEST_F(PanelsTest, DialogDoubleHalvePresetsAndUndo) {
    render_dialog_open(1);
    StillRenderSettings &w = render_dialog_work;
    struct Case {
        int item, width, height, after_w, after_h;
        bool beep;
    };
    // Button 171 doubles and 172 halves. A refused press leaves both sides alone, not just the one
    // out of range: halving 16 x 12 would give 8 x 6, and 6 is below the 8 that Apply raises small
    // sides to.
    const Case cases[] = {{171, 4096, 3072, 8192, 6144, false},
                          {171, 8192, 6144, 8192, 6144, true},
                          {172, 32, 24, 16, 12, false},
                          {172, 16, 12, 16, 12, true}};
    for (const Case &c : cases) {
        // Written straight into the working copy, past the fields, so no change callback runs and
        // the shown text stays as it was.
        w.width = c.width, w.height = c.height;
        long beeps = plat_beep_count();
        press_button(12, c.item);
        EXPECT_EQ(w.width, c.after_w) << c.width;
        EXPECT_EQ(w.height, c.after_h) << c.width;
        EXPECT_EQ(plat_beep_count() - beeps, c.beep ? 1 : 0) << c.width;
    }
    w.width = 800, w.height = 600;
    // Undo swaps the working copy with the undo copy, so two calls in a row end on the same values
    // but with the controls redrawn. The tests use this pair as a refresh after writing to the
    // working copy directly.
    render_dialog_undo(); // shows the working copy again
    render_dialog_undo();
    EXPECT_EQ(item_text(12, 30), "800 x 600") << "a matching preset is shown";
    // SetUp cleared the lock, so only the width changes and the size becomes 1024 x 600.
    type_into(12, 40, "1024");
    EXPECT_EQ(item_text(12, 30), "Other") << "no preset: the last entry";
    // Taken by value, because the undo puts the 1024 state into render_dialog_undo_copy and a
    // reference would then compare against the wrong one.
    StillRenderSettings before = render_dialog_undo_copy;
    render_dialog_undo();
    EXPECT_EQ(w.width, before.width) << "undo: the previous copy";
    render_dialog_undo();
    EXPECT_EQ(w.width, 1024) << "a second undo: the change again";
}

TEST_F(PanelsTest, DialogTypesSwitchesAndDepths) {
    // Set before opening, since the dialog takes its working copy from the settings when it opens.
    still_settings.output_type = 12; // a document's type beyond the list
    render_dialog_open(1);
    StillRenderSettings &w = render_dialog_work;
    EXPECT_EQ(item_text(12, 20), msg_block(6)[2]) << "shown as type 2";
    EXPECT_EQ(render_dialog.type_enabled[0], 0);
    EXPECT_EQ(render_dialog.type_enabled[1], 0);
    EXPECT_EQ(render_dialog.type_enabled[2], 1);

    w.output_type = 4;
    w.alpha = 1;
    render_dialog_undo(), render_dialog_undo(); // refresh
    const ToggleEntry *alpha = toggle_find(7000, 4);
    ASSERT_NE(alpha, nullptr);
    // Greying the toggle must not clear the flag behind it, so the user's choice survives a type
    // that cannot use it.
    EXPECT_FALSE(ctl_is_enabled(alpha->button)) << "BMP: no alpha";
    EXPECT_EQ(w.alpha, 1) << "its value kept";
    w.output_type = 6;
    render_dialog_undo(), render_dialog_undo();
    EXPECT_FALSE(ctl_is_enabled(control(12, 121))) << "VUri: no render later";

    w.antialiasing = 2;
    // The refresh has to come before the toggle goes off: the dialog remembers the level it last
    // showed, and that is what switching on again brings back.
    render_dialog_undo(), render_dialog_undo();
    toggle(7000, 0, 0);
    EXPECT_EQ(w.antialiasing, 0);
    toggle(7000, 0, 1);
    EXPECT_EQ(w.antialiasing, 2) << "the level shown before";

    toggle(7000, 1, 1);
    toggle(7000, 2, 1);
    // Both depths start at their upper limits, so the two buttons that raise them must beep and
    // change nothing.
    w.reflection_depth = 6, w.refraction_depth = 16;
    for (int item : {163, 165}) {
        long beeps = plat_beep_count();
        press_button(12, item);
        EXPECT_EQ(plat_beep_count(), beeps + 1) << item;
    }
    EXPECT_EQ(w.reflection_depth, 6);
    EXPECT_EQ(w.refraction_depth, 16);
}

TEST_F(PanelsTest, DialogApplyCancelAndTheCloseBox) {
    render_dialog_open(1);
    // Sides below the smallest allowed one. They are held to 8 on Apply, not while they sit in the
    // working copy.
    render_dialog_work.width = 5, render_dialog_work.height = 5;
    press_button(12, 130);
    EXPECT_EQ(still_settings.width, 8);
    EXPECT_EQ(still_settings.height, 8);
    // SetUp zeroed this, so the 1 comes from this press.
    EXPECT_EQ(render_settings_applied, 1);
    EXPECT_EQ(render_dialog.open, 0);
    EXPECT_NE(current_panel_id, 20);

    struct Case {
        const char *what;
        void (*end)();
    };
    // Three ways out that must not apply anything. The lambdas capture nothing, so they convert to
    // plain function pointers, and they look the window up when run because each round opens a new
    // one.
    const Case ends[] = {{"Cancel", [] { press_button(12, 140); }},
                         {"Escape", [] {
                              WindowRecord *r = itf_window_handle(12);
                              r->key(r, 27);
                          }},
                         {"the close box", [] {
                              WindowRecord *r = itf_window_handle(12);
                              r->close(r);
                          }}};
    for (const Case &c : ends) {
        StillRenderSettings before = still_settings;
        render_dialog_open(1);
        ASSERT_EQ(render_dialog.open, 1) << c.what;
        // A width that would show up in still_settings if any of the three ways applied the
        // working copy.
        render_dialog_work.width = 1234;
        c.end();
        EXPECT_EQ(render_dialog.open, 0) << c.what;
        EXPECT_EQ(still_settings.width, before.width) << c.what;
    }
    long later = batch_render_later_calls;
    render_dialog_open(1);
    render_dialog_render_later();
    EXPECT_EQ(batch_render_later_calls, later + 1);
}

// Render over the camera palette: the view camera takes the palette's record's eye, target and
// roll with the field of view the quick view shows it with; afterwards the record and the view
// camera are as they were after the Apply (which shows the record on the palette).
TEST_F(PanelsTest, RenderOverTheCameraPaletteUsesTheQuickViewsFieldOfView) {
    CameraRecord &cam = camera_table.records[0];
    cam = CameraRecord{};
    cam.eye[0] = 10, cam.eye[2] = 5;
    cam.up[0] = 1;
    cam.fov = 45;
    camera_table.count = 1;
    camera_table.current = &cam;
    const CameraRecord kept_record = cam;
    // The tangent of 35 degrees stands for a full angle of 70. It differs on purpose from the
    // record's 45, so the checks can tell which of the two the render used.
    quickview_data().tan_half_fov = std::tan(35 * 3.14159265358979 / 180);
    render_dialog_open(1);
    render_dialog.over_palette = 1;
    render_dialog_work.render_selected_views = 1; // the view camera renders as set up
    long runs = render_still_record.runs;
    // An empty driver, so that no image is computed; the run's camera is recorded without it.
    render_still_driver = [](int, void (*)(), int, int) {};
    render_dialog_render();
    // Put back before the first ASSERT, because a failed one leaves the test and later tests would
    // run with the empty driver.
    render_still_driver = render_still;
    ASSERT_EQ(render_still_record.runs, runs + 1);
    EXPECT_NEAR(render_still_record.fov, 70, 1e-6) << "2 atan(t) in degrees";
    EXPECT_EQ(render_still_record.eye[0], 10);
    EXPECT_EQ(camera.field_of_view, 45) << "the render's field of view does not stay";
    EXPECT_EQ(cam.up[0], kept_record.up[0]) << "and the record";
    EXPECT_EQ(cam.fov, kept_record.fov);
    // The table points at a record this test filled in, so the palette is emptied again.
    camera_table.count = 0;
    camera_table.current = nullptr;
}

// The fog and background panels host the colour picker in their windows: it opens on the
// panel's current colour, a colour picked there reaches the fog or colour A, and the picker
// closes with the panel.
TEST_F(PanelsTest, FogAndBackgroundPanelsHostThePicker) {
    fog_params()->colour[0] = 40, fog_params()->colour[1] = 50, fog_params()->colour[2] = 60;
    fog_panel_open();
    ASSERT_TRUE(picker_is_open());
    EXPECT_EQ(picker_window(), 16);
    // Stands in for a pick in the colour picker, so the test covers the way from the picker to the
    // fog without any mouse input.
    picker_deliver(ColourRGB255{10, 200, 30});
    EXPECT_EQ(fog_params()->colour[0], 10);
    EXPECT_EQ(fog_params()->colour[1], 200);
    EXPECT_EQ(fog_params()->colour[2], 30);
    fog_panel_close();
    EXPECT_FALSE(picker_is_open());

    backdrop_dialog_show();
    ASSERT_TRUE(picker_is_open());
    EXPECT_EQ(picker_window(), 14);
    picker_deliver(ColourRGB255{1, 2, 3});
    EXPECT_EQ(backdrop_settings.colour_a[0], 1);
    EXPECT_EQ(backdrop_settings.colour_a[2], 3);
    backdrop_dialog_close();
    EXPECT_FALSE(picker_is_open());
}

TEST_F(PanelsTest, DialogOpenAndCloseLeaveNothingBehind) {
    // Counted before the first opening. A single control left behind per round would show as 30
    // too many at the end.
    int controls = ctl_live_count();
    for (int i = 0; i < 30; ++i) {
        render_dialog_open(1);
        render_dialog_close();
        fog_panel_open();
        fog_panel_close();
        backdrop_dialog_show();
        backdrop_dialog_close();
    }
    EXPECT_EQ(ctl_live_count(), controls);
    EXPECT_EQ(itf_window_handle(12), nullptr);
    EXPECT_EQ(itf_window_handle(14), nullptr);
    EXPECT_EQ(itf_window_handle(16), nullptr);
    for (int g : {7000, 9000, 10000})
        EXPECT_EQ(toggle_find(g, 0), nullptr) << g;
    // Each panel that opens the picker must also give it up on closing; one left over per round
    // would make this 60.
    EXPECT_EQ(picker_kind_depth(), 0);
}

// ---- Fog panel ----------------------------------------------------------------------------------------

TEST_F(PanelsTest, FogPanelReactions) {
    fog_panel_open();
    ASSERT_TRUE(fog_panel_is_open());
    EXPECT_EQ(current_panel_id, 8);
    FogRecord *f = fog_params();
    toggle(9000, 0, 1);
    EXPECT_EQ(f->enabled, 1);
    EXPECT_EQ(f->near_distance, 0);
    // The scene depth can carry a sign while fog distances are kept positive, hence the absolute
    // value.
    EXPECT_DOUBLE_EQ(f->far_distance, std::fabs(camera_scene_far_depth()));
    EXPECT_EQ(f->density_level, 153) << "densities kept";

    // The expected value goes through length_from_text, so the check holds whatever unit lengths
    // are typed in.
    type_into(16, 30, "-300");
    double cm = 0;
    ASSERT_TRUE(length_from_text("300", &cm));
    EXPECT_DOUBLE_EQ(f->near_distance, cm);
    EXPECT_GT(f->near_distance, 0) << "stored as its absolute value";
    // One text that is no number and one that overflows a double. Both must be refused, or an
    // infinite distance would get into the fog.
    for (const char *bad : {"abc", "1e999"}) {
        double far_before = f->far_distance;
        long beeps = plat_beep_count();
        type_into(16, 40, bad);
        EXPECT_EQ(plat_beep_count(), beeps + 1) << bad;
        EXPECT_EQ(f->far_distance, far_before) << bad;
    }

    struct Slider {
        int item;
        double value;
        // A pointer to member, so that one loop can check sliders that write different fields.
        double FogRecord::*field;
        double expected;
    };
    auto set = [](int item, double v) {
        Control *c = control(16, item);
        ASSERT_NE(c, nullptr) << item;
        ctl_set_values(c, v, v, CTL_WHEN_CHANGED, CTL_ALWAYS);
    };
    set(52, 60);
    EXPECT_EQ(f->density_level, 153) << "trunc (0.6 x 255)";
    set(50, 20);
    // 20 percent of 255 is exactly 51.
    EXPECT_EQ(f->density_up, 51);
    for (const Slider &s : {Slider{56, 5, &FogRecord::turbulence, 0.05}, Slider{56, 20, &FogRecord::turbulence, 0.2},
                            Slider{58, 9, &FogRecord::vertical_spread, 2}}) {
        set(s.item, s.value);
        EXPECT_NEAR(f->*s.field, s.expected, 1e-9) << s.item << " at " << s.value;
    }
    set(56, 5);
    // The switch follows the slider: a turbulence of 0.05 counts as off and 0.2 as on.
    EXPECT_EQ(f->turbulence_on, 0);
    set(56, 20);
    EXPECT_EQ(f->turbulence_on, 1);

    std::int32_t red[3] = {200, 10, 20};
    matpanel_pick_colour(red);
    EXPECT_EQ(f->colour[0], 200);
    EXPECT_EQ(f->colour[2], 20);
}

TEST_F(PanelsTest, FogKeysPressesUndoAndTheClamp) {
    fog_panel_open();
    FogRecord *f = fog_params();
    long beeps = plat_beep_count();
    // Offsets of 30 and 40 from the eye on two axes make a distance of exactly 50.
    double hit[3] = {camera.eye[0] + 30, camera.eye[1], camera.eye[2] + 40};
    fog_panel_press(hit, 0);
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "fog off: a beep";
    EXPECT_EQ(f->far_distance, 0);
    f->enabled = 1;
    // The second argument picks the distance that the press sets: 0 the far one, 1 the near one.
    fog_panel_press(hit, 0);
    EXPECT_DOUBLE_EQ(f->far_distance, 50);
    fog_panel_press(hit, 1);
    EXPECT_DOUBLE_EQ(f->near_distance, 50);

    f->near_distance = 0, f->far_distance = 1000;
    struct Key {
        int key, control;
        double near_distance, far_distance;
    };
    // Each row goes on from the one before. The steps multiply by 1.2 or 0.8: far runs 1000, 1200,
    // 1440, 1152, and near goes from 12 to 9.6. A near distance of 0 could not be moved by a
    // factor alone, so its first step must lead to 12.
    const Key keys[] = {{'+', 0, 0, 1200}, {'+', 1, 12, 1200}, {259, 0, 12, 1440}, {'-', 0, 12, 1152},
                        {258, 1, 9.6, 1152}};
    for (const Key &k : keys) {
        EXPECT_EQ(fog_panel_key(k.key, k.control), 1);
        EXPECT_NEAR(f->near_distance, k.near_distance, 1e-9) << k.key << " " << k.control;
        EXPECT_NEAR(f->far_distance, k.far_distance, 1e-9) << k.key << " " << k.control;
    }
    fog_panel_key('=', 0);
    EXPECT_EQ(f->near_distance, 0);
    EXPECT_DOUBLE_EQ(f->far_distance, std::fabs(camera_scene_far_depth()));
    EXPECT_EQ(item_text(16, 30), length_to_text(0)) << "the panel shows each";

    // The copy is taken before the edit. The compare then swaps the edit and the copy, so a second
    // compare brings the edit back.
    fog_save_copy();
    fog_set(10, 2000, 100, 100, 100, 0, 2, 1);
    fog_compare_toggle();
    EXPECT_EQ(f->far_distance, std::fabs(camera_scene_far_depth())) << "the state before";
    EXPECT_EQ(item_text(16, 40), length_to_text(f->far_distance));
    fog_compare_toggle();
    EXPECT_EQ(f->far_distance, 2000) << "the edit again";
    EXPECT_EQ(item_text(16, 40), length_to_text(2000));

    // Wrapping to a byte would turn 300 into 44 and -5 into 251, so the checks for 255 and 0 tell
    // clamping from wrapping.
    fog_set(0, 0, 300, -5, 255, 0, 2, 0);
    EXPECT_EQ(f->density_up, 255) << "held to a byte, not wrapped";
    EXPECT_EQ(f->density_level, 0);

    std::int32_t grey[3] = {1, 2, 3};
    matpanel_entry_set_colour(0, grey);
    matpanel_select(0);
    fog_panel_close();
    fog_panel_open();
    EXPECT_EQ(matpanel_current_index(), 0) << "the entry current before";
}

// ---- Background panel -----------------------------------------------------------------------------

TEST_F(PanelsTest, BackgroundModesAndColours) {
    backdrop_dialog_show();
    EXPECT_EQ(current_panel_id, 5);
    BackdropSettings &s = backdrop_settings;
    // Mode 0 copies colour A over colour B, yet the old B has to be remembered, because mode 1
    // must bring it back.
    backdrop_mode_set(0, 0);
    EXPECT_EQ(s.single_colour, 1);
    EXPECT_EQ(s.colour_b[2], s.colour_a[2]);
    backdrop_mode_set(1, 0);
    EXPECT_EQ(s.colour_b[0], 0) << "colour B back from mode 0's copy";
    EXPECT_EQ(s.colour_b[2], 255);
    // The panel is reopened on an exponent of 1.0, so the 10.0 below has to come from choosing
    // mode 2.
    s.exponent = 1.0;
    backdrop_dialog_close();
    backdrop_dialog_show();
    backdrop_mode_set(2, 0);
    EXPECT_EQ(s.exponent, 10.0);
    EXPECT_EQ(backdrop_mode(), 2);

    backdrop_mode_set(0, 0);
    std::int32_t red[3] = {250, 0, 0};
    matpanel_select(0);
    matpanel_pick_colour(red);
    EXPECT_EQ(s.colour_a[0], 250);
    EXPECT_EQ(s.colour_b[0], 250) << "one colour: both";
    std::int32_t shown[3] = {};
    matpanel_entry_colour(1, shown);
    EXPECT_EQ(shown[0], 250) << "the other swatch follows";

    // The answer is queued first because the mode change asks its question during the call.
    // Cancelling must return 0 and leave the mode as it was.
    plat_answer_push_cancel();
    long beeps = plat_beep_count();
    EXPECT_EQ(backdrop_mode_set(3, 1), 0);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(backdrop_mode(), 0) << "back at the settings' mode";
}

TEST_F(PanelsTest, BackgroundExponentOffsetAndUndo) {
    struct Case {
        double e, v;
    };
    // The slider is 2 - log10(e - 0.1): 10.1 gives 2 - 1 = 1. At 0.1 and below the logarithm has
    // no finite value, so the slider is held at its end, 4.
    for (const Case &c : {Case{100.1, 0}, Case{10.1, 1}, Case{1.1, 2}, Case{0.05, 4}, Case{0.1, 4}}) {
        EXPECT_NEAR(backdrop_slider_of_exponent(c.e), c.v, 1e-9) << c.e;
        EXPECT_TRUE(std::isfinite(backdrop_slider_of_exponent(c.e)));
    }
    EXPECT_NEAR(backdrop_exponent_of_slider(0), 100.1, 1e-9);
    // The inverse is 0.1 + 10^(2 - v), here 0.1 + 0.01.
    EXPECT_NEAR(backdrop_exponent_of_slider(4), 0.11, 1e-9);
    // Below 0.11, the least the slider can express, so a panel that wrote its slider back on
    // opening would change this value.
    backdrop_settings.exponent = 0.05;
    backdrop_settings.single_colour = 0;
    backdrop_dialog_show();
    EXPECT_EQ(backdrop_settings.exponent, 0.05) << "not written back by showing";

    struct Wrap {
        double offset, width, expected;
    };
    // -0.5 wraps to 600 - 0.5, 1e12 leaves 400 and 650 leaves 50. A width of 0 hands the offset
    // back unchanged, since a remainder by zero is not a number.
    for (const Wrap &w : {Wrap{-0.5, 600, 599.5}, Wrap{1e12, 600, std::fmod(1e12, 600)}, Wrap{650, 600, 50},
                          Wrap{5, 0, 5}}) {
        double r = backdrop_wrap_offset(w.offset, w.width);
        EXPECT_NEAR(r, w.expected, 1e-3) << w.offset;
    }
    // Doubles near 1e20 lie 16384 apart, so taking off 600 at a time would never change the value;
    // the remainder has to be taken in one step.
    double r = backdrop_wrap_offset(1e20, 600);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, 600) << "1e20 brought in at once";

    // Two changes follow one snapshot, and a single restore must go back past both, from 20 to the
    // starting 255 and not to 10.
    backdrop_snapshot();
    backdrop_settings.colour_a[0] = 10;
    backdrop_colour_changed(0, backdrop_settings.colour_a);
    backdrop_settings.colour_a[0] = 20;
    backdrop_colour_changed(0, backdrop_settings.colour_a);
    EXPECT_EQ(backdrop_changed(), 1);
    backdrop_restore();
    EXPECT_EQ(backdrop_settings.colour_a[0], 255) << "the state before the first change";
    backdrop_restore();
    EXPECT_EQ(backdrop_settings.colour_a[0], 20) << "the redo";
}

TEST_F(PanelsTest, BackgroundFittedRenderSizeAndThePanoramaOffset) {
    backdrop_dialog_show();
    backdrop_settings.single_colour = 0;
    backdrop_settings.image = 1; // mode 3 with a picture of the size below (no rows needed)
    struct Case {
        int w, h, render_width, expected_height;
    };
    // The height follows the picture's shape: 640 x 300 / 600 = 320. For the very flat picture 640
    // x 10 / 10000 is 0.64, which is raised to the smallest side, 8.
    for (const Case &c : {Case{600, 300, 640, 320}, Case{10000, 10, 640, 8}}) {
        backdrop_picture.width = c.w, backdrop_picture.height = c.h;
        // The width is held a second time as a double, so the two must be set together.
        backdrop_picture.width_d = c.w;
        still_settings.width = c.render_width;
        backdrop_fit_render_size();
        EXPECT_EQ(still_settings.height, c.expected_height) << c.w << " x " << c.h;
    }

    backdrop_picture.width = 600, backdrop_picture.width_d = 600;
    backdrop_settings.panorama = 1;
    backdrop_settings.panorama_offset = 1e20;
    backdrop_preview_action(80, 320, 1, -1);
    EXPECT_GE(backdrop_settings.panorama_offset, 0);
    EXPECT_LT(backdrop_settings.panorama_offset, 600) << "wrapped at once";
    backdrop_settings.panorama_offset = 10;
    backdrop_preview_action(80, 320, 1, -1); // x = W / 4
    EXPECT_NEAR(backdrop_settings.panorama_offset, 10.5, 1e-9);
    // The picture has a size but no rows behind it, so the size is cleared before TearDown closes
    // the panel and resets the background.
    backdrop_picture.width = backdrop_picture.height = 0;
    backdrop_picture.width_d = 0;
    backdrop_settings.image = backdrop_settings.panorama = 0;
}

} // namespace
