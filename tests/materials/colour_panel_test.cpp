// The colour and value panel on the shipped description: the entry list (swatches drawn in their
// colour, the shared slider with snapping and log scale, the number field, the automatic range,
// selection and the list's bounds), and the material colour panel in both windows (loading,
// writing back, the simple form's sliders, reopening, interface 98 and the counts after many
// openings).
#include <cmath>
#include <limits>
#include <vector>

#include "app/commands.h"
#include "app/expert_menus.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "materials/colour_panel.h"
#include "materials/material_panels.h"
#include "materials/picker.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace {

// Drives the colour panel through its real controls and checks what reaches the entry list or the
// edited material leaf. Some tests build the entry list by hand with open_entries; others put one
// leaf under material 0 with one_material and call matpanel_open, which picks window 1 or 2 from
// expert_mode. A change then travels from a slider, field or picker into the current entry or the
// leaf, where the test reads it. The panel, the current material, expert_mode and current_panel_id
// are global, so SetUp and TearDown put them back around each test.
constexpr int full_window = 2, simple_window = 1, fog_window = 16;

// Lives at file level because matpanel_on_value takes a plain function pointer, which has nowhere
// to carry a test object. SetUp empties it, so the counts start from 0 in each test.
std::vector<double> values_heard;
void hear_value(int, double v) { values_heard.push_back(v); }

class ColourPanelTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        MaterialsTest::reset_all();
        rsqrt_table_init();
        trig_tables_init();
        expert_mode = 0;
        current_panel_id = 0;
        values_heard.clear();
    }
    void TearDown() override {
        // These calls run after each test whatever it opened, so they must accept a panel, list or
        // picker that is already gone. matpanel_close ends a panel from matpanel_open, and
        // matpanel_entries_destroy covers a list built by hand. The windows close last, after the
        // controls that were made in them.
        matpanel_close();
        matpanel_entries_destroy();
        picker_close();
        for (int w : {full_window, simple_window, fog_window})
            itf_window_close(w);
        expert_mode = 0;
        current_panel_id = 0;
        MaterialsTest::reset_all();
        StandardWindows::TearDown();
    }
    // Window 2 open with the five entries of the full form, entries 1 and 2 with values.
    static void open_entries() {
        // A failed ASSERT in this helper returns from the helper alone, and the test body goes on.
        ASSERT_EQ(itf_window_open(full_window, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr),
                  1);
        picker_set_window(full_window);
        matpanel_entries_init(full_window, 200, 201, 202);
        // Each add must return its own index, since the tests name entries by these numbers. The
        // cast picks the text overload, because a bare nullptr would fit the colour array overload
        // as well.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(matpanel_entry_add(i, 10 + i, static_cast<const char *>(nullptr)), i);
        // After the name come minimum, maximum, default and the log scale flag. Entry 1 has its
        // default -1 below its minimum 0 on purpose, and entry 2 has a default of 1 inside its
        // range; the snapping and double click tests depend on that difference.
        matpanel_entry_define_value(1, "Highlight", 0, 100, -1, 1, 0);
        matpanel_entry_define_value(2, "Refraction", 0, 2, 1, 0, 0);
        matpanel_on_value = hear_value;
        drain();
    }
    // Selects the way a user does, through the swatch control, and confirms the index. The slider
    // and number field are shared by the entries, so a later slide or text edit lands on whichever
    // entry is current.
    static void select_by_click(int index) {
        Control *c = matpanel_entry_swatch(index);
        ASSERT_NE(c, nullptr);
        click_control(c);
        ASSERT_EQ(matpanel_current_index(), index);
    }
    static Control *slider() { return colour_panel().slider; }
    // x is the slider's position and not always the entry's value: on the log entry 1, position 2
    // stands for 99.
    static void slide(double x) { ctl_set_values(slider(), x, x, CTL_WHEN_CHANGED, CTL_ALWAYS); }
    // The composite's colour at the centre of a control.
    static std::uint32_t centre_pixel(const Control *c) {
        // The control's position is relative to its window, so it is converted to screen
        // coordinates before the one pixel is read. The mask drops the top byte, which leaves
        // 0xRRGGBB for the comparisons.
        PlatPoint p = screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
        std::uint32_t px = 0;
        plat_read_composite({p.x, p.y, 1, 1}, &px);
        return px & 0xFFFFFF;
    }
    // Material 0 current with one leaf being edited.
    static PropLeaf *one_material() {
        // The material must be selected before the material_cur_ calls, which act on the current
        // one. The tree is a single leaf, so node 0 is that leaf, and the returned pointer lets a
        // test see the panel's writes directly.
        materials_add(1);
        material_select(0);
        PropLeaf *leaf = MaterialsTest::leaf(120, 60, 30);
        material_cur_set_tree(leaf);
        material_cur_set_tree_view_node(0);
        shader_select_material(0);
        shader_select_node();
        return leaf;
    }
};

TEST_F(ColourPanelTest, SwatchesShowTheirColourOnTheSurface) {
    // The fog panel's swatch has no pictures (filled), window 2's have the swatch look (re-tinted).
    struct Case {
        int window, item;
    } cases[] = {{fog_window, 10}, {full_window, 3}};
    for (const Case &c : cases) {
        ASSERT_EQ(itf_window_open(c.window, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr),
                  1);
        matpanel_entries_init(c.window, -1, -1, -1);
        // In hexadecimal, 200, 40, 40 is C8 28 28 and 10, 20, 230 is 0A 14 E6, the two pixels
        // expected below.
        const std::int32_t red[3] = {200, 40, 40}, blue[3] = {10, 20, 230};
        ASSERT_EQ(matpanel_entry_add(c.item, -1, red), 0);
        itf_window_redraw(c.window);
        drain();
        EXPECT_EQ(centre_pixel(matpanel_entry_swatch(0)), 0xC82828u) << c.window;
        // No window redraw is requested this time: setting the colour must by itself bring the
        // swatch up to date once the events are drained.
        matpanel_entry_set_colour(0, blue);
        drain();
        EXPECT_EQ(centre_pixel(matpanel_entry_swatch(0)), 0x0A14E6u) << c.window << " re-tinted";
        // There is one entry list for the whole program, so it has to be emptied before the next
        // case sets it up in another window.
        matpanel_entries_destroy();
        itf_window_close(c.window);
    }
}

TEST_F(ColourPanelTest, TheSliderSnapsScalesAndReportsOnce) {
    open_entries();
    select_by_click(2);
    // The position is 0.0055 away from the default 1, so the entry stores 1.0 and the callback
    // hears 1.0, not 0.9945.
    slide(0.9945);
    EXPECT_EQ(matpanel_entry_value(2), 1.0) << "within 0.01 of the default";
    EXPECT_EQ(values_heard, std::vector<double>{1.0});
    slide(0.9950); // snaps to the stored value again: nothing to report
    EXPECT_EQ(values_heard.size(), 1u);

    select_by_click(1);
    slide(2);
    EXPECT_NEAR(matpanel_entry_value(1), 99, 1e-9) << "log scale: 10^2 - 1";
    // One report came from entry 2 and one from this slide, so selecting entry 1 in between
    // reported nothing.
    ASSERT_EQ(values_heard.size(), 2u);
    ControlItem *field = ctl_item_by_index(colour_panel().number, 0);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->text, "99.0000");

    matpanel_select(12); // outside 0..9 while an entry is current
    EXPECT_EQ(matpanel_current_index(), 1);
    select_by_click(0); // an entry without a value disables the value controls
    EXPECT_FALSE(ctl_is_enabled(slider()));
}

TEST_F(ColourPanelTest, TheNumberFieldParsesOrRaisesTheAlarm) {
    open_entries();
    select_by_click(1);
    double before = matpanel_entry_value(1);
    ctl_set_item_text(colour_panel().number, 0, "abc", CTL_ALWAYS);
    // The slot is -1 while no alarm is shown. Text that does not parse raises the alarm and leaves
    // the old value, and the next good text takes the alarm down again.
    EXPECT_GE(input_alarm_slot(), 0);
    EXPECT_EQ(matpanel_entry_value(1), before);
    ctl_set_item_text(colour_panel().number, 0, "2.5", CTL_ALWAYS);
    EXPECT_EQ(input_alarm_slot(), -1);
    // Typed text is the value itself even on a log entry. Read as a slider position, 2.5 would
    // give about 315.
    EXPECT_NEAR(matpanel_entry_value(1), 2.5, 1e-9);
    // A default below the minimum restores nothing on a double click.
    ctl_call_double_click(colour_panel().number);
    EXPECT_NEAR(matpanel_entry_value(1), 2.5, 1e-9);
    // Entry 2's default 1 is restored.
    select_by_click(2);
    // 1.5 is too far from the default to snap, so the double click has a changed value to restore.
    slide(1.5);
    ctl_call_double_click(colour_panel().number);
    EXPECT_EQ(matpanel_entry_value(2), 1.0);
}

TEST_F(ColourPanelTest, RangeBoundsAndSliderPositionsStayShowable) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // The bound is a power of ten with some room above the value: 0.5 fits under 1, but 0.95 is
    // too near to 1 and gets 10. It stops at 1e6 even for a larger value. Zero, negative and
    // non-finite values fall back to 100.
    struct Bound {
        double value, bound;
    } bounds[] = {{5, 10}, {50, 100}, {0, 100}, {0.5, 1}, {0.95, 10}, {1e7, 1e6}, {-3, 100}, {inf, 100}, {nan, 100}};
    for (const Bound &b : bounds)
        EXPECT_EQ(matpanel_range_bound(b.value), b.bound) << b.value;
    // On the log scale the position is log10(value + 1), so 99 gives 2. At -1 the logarithm is
    // infinite and below -1 it is undefined; those inputs and NaN give 0, as does infinity on the
    // linear scale, so a slider never receives a position it cannot draw.
    struct Position {
        double value;
        int log_scale;
        double position;
    } positions[] = {{99, 1, 2}, {-1, 1, 0}, {-7, 1, 0}, {nan, 1, 0}, {inf, 0, 0}, {0.5, 0, 0.5}};
    for (const Position &p : positions)
        EXPECT_NEAR(matpanel_slider_position(p.value, p.log_scale), p.position, 1e-12) << p.value;
}

TEST_F(ColourPanelTest, TheListKeepsItsBounds) {
    open_entries();
    // Destroying the entries empties the list but leaves it usable: the adds below run without
    // another matpanel_entries_init.
    matpanel_entries_destroy();
    EXPECT_EQ(colour_panel().count, 0);
    EXPECT_EQ(matpanel_entry_add(0, -1, static_cast<const char *>(nullptr)), 0) << "written at index 0";
    // An index of -1 appends, so the returned indexes run from 1 to 9 behind the entry just
    // written at 0.
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(matpanel_entry_add(-1, -1, static_cast<const char *>(nullptr)), i);
    EXPECT_EQ(matpanel_entry_add(-1, -1, static_cast<const char *>(nullptr)), -1) << "an eleventh entry";
    EXPECT_EQ(colour_panel().count, 10);
}

TEST_F(ColourPanelTest, TheFullFormLoadsWritesAndReopensWithoutRebuilding) {
    PropLeaf *leaf = one_material();
    // An exponent of 0 is the starting point for the black specular pick further down.
    leaf->surface.spec_exponent = 0;
    leaf->tag = 3;
    // Has to be set before matpanel_open, which chooses the window from it.
    expert_mode = 1;
    ASSERT_EQ(matpanel_open(0), 1);
    EXPECT_EQ(matpanel_window(), full_window);
    EXPECT_EQ(current_panel_id, 1);
    EXPECT_EQ(matpanel_current_index(), 3) << "the entry of the node's tag";
    std::int32_t rgb[3];
    ASSERT_EQ(matpanel_entry_colour(0, rgb), 1);
    EXPECT_EQ(rgb[0], 120);

    // Reopening form 0 keeps the controls, reloads the values and reselects the tag's entry.
    Control *swatch = matpanel_entry_swatch(0);
    // The pointer and the live count are checked together, because a rebuilt control could get the
    // same address and a leaked one would show up in the count alone.
    int live = ctl_live_count();
    leaf->surface.diffuse[0] = 10;
    leaf->tag = 0;
    ASSERT_EQ(matpanel_open(0), 1);
    EXPECT_EQ(matpanel_entry_swatch(0), swatch);
    EXPECT_EQ(ctl_live_count(), live);
    matpanel_entry_colour(0, rgb);
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(matpanel_current_index(), 0);

    // Black specular on an exponent of 0 sets the exponent to 6; the picked diffuse is written.
    select_by_click(1);
    const std::int32_t black[3] = {0, 0, 0}, green[3] = {0, 200, 0};
    // A pick goes to the current entry, so each one follows a click: entry 1 is the specular
    // colour and entry 0 the diffuse.
    matpanel_pick_colour(black);
    EXPECT_EQ(leaf->surface.spec_exponent, 6.0);
    select_by_click(0);
    matpanel_pick_colour(green);
    EXPECT_EQ(leaf->surface.diffuse[1], 200);
    EXPECT_EQ(leaf->tag, 0);
}

TEST_F(ColourPanelTest, TheSimpleFormTurnsShineIntoSpecularAndReflection) {
    PropLeaf *leaf = one_material();
    for (int k = 0; k < 3; ++k)
        leaf->surface.specular[k] = 200, leaf->surface.reflection[k] = 0;
    leaf->surface.spec_exponent = -5; // cannot be shown on a log scale
    ASSERT_EQ(matpanel_open(0), 1);
    EXPECT_EQ(matpanel_window(), simple_window);
    ASSERT_NE(matpanel_shine_slider(), nullptr);
    // 200 / 178.5 is about 1.12 and its root about 1.06. Being past 1, it is shown at 1.5 and not
    // at 1.06.
    EXPECT_EQ(ctl_get_x(matpanel_shine_slider()), 1.5) << "the root of 200 / 178.5 is above 1";
    // The exponent -5 has no logarithm, so the slider rests at 0. That 0 must not travel back into
    // the leaf, which the next check confirms.
    EXPECT_EQ(ctl_get_x(matpanel_highlight_slider()), 0);
    EXPECT_EQ(leaf->surface.spec_exponent, -5) << "showing writes nothing";

    // One slider feeds two colours. At 1.75 part of the shine goes into the reflection and the
    // indicator is pressed; back at 1.0 the reflection is 0 and the indicator comes up.
    ctl_set_values(matpanel_shine_slider(), 1.75, 1.75, CTL_WHEN_CHANGED, CTL_ALWAYS);
    EXPECT_EQ(leaf->surface.specular[0], 172);
    EXPECT_EQ(leaf->surface.reflection[0], 44);
    EXPECT_TRUE(ctl_is_pressed(matpanel_reflection_indicator()));
    ctl_set_values(matpanel_shine_slider(), 1.0, 1.0, CTL_WHEN_CHANGED, CTL_ALWAYS);
    EXPECT_EQ(leaf->surface.reflection[0], 0);
    EXPECT_FALSE(ctl_is_pressed(matpanel_reflection_indicator()));
    // This slider is a plain power of ten: position 2 gives 100, where the entry list's log scale
    // gives 99.
    ctl_set_values(matpanel_highlight_slider(), 2, 2, CTL_WHEN_CHANGED, CTL_ALWAYS);
    EXPECT_NEAR(leaf->surface.spec_exponent, 100, 1e-9);

    // The picker writes the diffuse colour.
    ColourRGB255 c{30, 60, 90};
    picker_set_colour(c, CTL_ALWAYS);
    EXPECT_EQ(leaf->surface.diffuse[2], 90);
}

TEST_F(ColourPanelTest, ExpertModeReopensTheMaterialPanelInTheFullWindow) {
    one_material();
    menu_update_all();
    ASSERT_EQ(matpanel_open(0), 1);
    ASSERT_EQ(matpanel_window(), simple_window);
    // Command 108 flips expert_mode and reopens the open panel in the window that belongs to the
    // new mode. The second dispatch takes the same path back.
    ASSERT_EQ(cmd_dispatch(108), 1);
    EXPECT_EQ(expert_mode, 1);
    EXPECT_EQ(matpanel_window(), full_window);
    EXPECT_EQ(current_panel_id, 1) << "the material tool's panel in both forms";
    ASSERT_EQ(cmd_dispatch(108), 1);
    EXPECT_EQ(matpanel_window(), simple_window);
    EXPECT_EQ(current_panel_id, 1);
}

TEST_F(ColourPanelTest, InterfaceNinetyEightOpensTheSecondFormAndReopensKeepIt) {
    one_material();
    ShaderDesc *desc = shader_desc_new();
    // The interface number must be in place before shader_panel_enter, which opens panel 31 for
    // it.
    desc->interface = 98;
    material_cur_set_shader_ui(desc);
    shader_panel_enter();
    EXPECT_EQ(current_panel_id, 31);
    EXPECT_EQ(matpanel_form(), 1);
    EXPECT_EQ(ctl_is_enabled(matpanel_shine_slider()), 0) << "form 1 keeps its edits in the panel";
    panel_close();
    EXPECT_EQ(matpanel_form(), -1);
    panel_open(31);
    EXPECT_EQ(matpanel_form(), 1);
    panel_close();
    // The shader with interface 98 is still set, yet panel 1 opens form 0: on a reopening the
    // panel number decides the form.
    panel_open(1);
    EXPECT_EQ(matpanel_form(), 0);
}

TEST_F(ColourPanelTest, OpeningAndClosingLeaveNothingBehind) {
    one_material();
    // Both counts are taken before the first opening. The rounds alternate the mode, so each
    // window is opened and closed 15 times, and a single control or picker kind left per round
    // would show as a difference.
    int controls = ctl_live_count(), depth = picker_kind_depth();
    for (int round = 0; round < 30; ++round) {
        expert_mode = round % 2;
        ASSERT_EQ(matpanel_open(0), 1) << round;
        matpanel_close();
    }
    EXPECT_EQ(ctl_live_count(), controls);
    EXPECT_EQ(picker_kind_depth(), depth);
    EXPECT_EQ(itf_window_handle(simple_window), nullptr);
    EXPECT_EQ(itf_window_handle(full_window), nullptr);
}

} // namespace
