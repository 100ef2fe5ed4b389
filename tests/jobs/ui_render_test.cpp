// The render settings dialog base with a test kind over a fixture window holding the common
// items (and a copy without item 121): showing a parameter, applying, the size presets and the
// proportions rule, double and halve, the toggles' undo, Return and Escape, the modified marking,
// the format popup's warning and the alpha rule, the folder chooser, a window without its items,
// and a second enter.
#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/control_items.h"
#include "app/itf_reader.h"
#include "app/menu.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "imagefiles/qt_movie.h"
#include "jobs/rendering_parameter.h"
#include "jobs/ui_render.h"
#include "library/browser.h"
#include "platform/answers.h"
#include "platform/message_box.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/scene/scene_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std_windows;

// This window is not in the shipped description. SetUp appends it from a fixture file.
constexpr int test_window = 239;
constexpr int test_panel = 39; // the object-view render panel: its parameter is view_object_parameter
const char *size_texts_fixture[] = {"320 x 240", "640 x 480", "Free", nullptr};
const char *format_texts_fixture[] = {"Targa", "BMP", "JPEG", "Movie", nullptr};
// Runs parallel to format_texts_fixture: the entry at an index has the code at the same index, so
// JPEG at 2 is code 5.
constexpr int format_codes[] = {2, 4, 5, 8};

// The smallest kind the dialog base can run with. The hooks that would start work just count their
// calls, so OK can be tested without rendering.
class TestDialog : public UIRender {
  public:
    TestDialog() : UIRender(test_window, test_panel) {
        size_texts = size_texts_fixture;
        format_texts = format_texts_fixture;
    }
    void set_return_panel(int) override { return_panel = -1; }
    void adjust_format_choice(int &) override {}
    // An index outside the list gives code 2, and item_of_format sends an unknown code to entry 0,
    // which is code 2 as well. Both fallbacks therefore meet at Targa.
    int format_of_item(int index) override { return index >= 0 && index < 4 ? format_codes[index] : 2; }
    int item_of_format(int code) override {
        for (int i = 0; i < 4; ++i)
            if (format_codes[i] == code)
                return i;
        return 0;
    }
    void prepare_lists() override {}
    RenderingParameter *new_parameter() override { return new ViewObjectParameter(); }
    // The casts hold because new_parameter makes this type and the tests enter the dialog with
    // view_object_parameter. A parameter of another kind would make them undefined.
    void copy_parameter(RenderingParameter &d, const RenderingParameter &s) override {
        static_cast<ViewObjectParameter &>(d) = static_cast<const ViewObjectParameter &>(s);
    }
    void queue_job() override { ++queued; }
    void render_now() override { ++rendered; }
    void size_changed(int, int, int, int) override { ++sizes; }
    int queued = 0, rendered = 0, sizes = 0;
};

// Builds an empty scene and loads the shipped windows with the test window added. The dialog is a
// member, so each test starts with a new one.
class UIRenderTest : public StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        scene_recreate();
        std::string text = itf_test::read_file(TESSARINE_SOURCE_DIR "/data/0.itf") +
                           itf_test::read_file(TESSARINE_TEST_DATA "/jobs/ui_render_window.itf");
        fs::path file = fs::path(std::getenv("HOME")) / "ui_render.itf";
        // The stream is a temporary and closes at the end of this statement, so the whole text is
        // on disk before itf_load_file reads it.
        std::ofstream(file) << text;
        ASSERT_EQ(itf_load_file(0, file.string().c_str()), 1);
        view_object_parameter_init();
        current_panel_id = 0;
        // With QuickTime off the format popup has movies to warn about, which the popup test
        // counts on.
        qt_flags_set(0, 0);
        dialog.init();
    }
    void TearDown() override {
        if (dialog.is_open())
            ui_render_close(test_panel); // the panel switch's close, which thaws the browser
        current_panel_id = 0;
        // Opening the dialog freezes the browser. A depth other than 0 here means that an open and
        // a close did not balance in the test.
        EXPECT_EQ(browser_freeze_depth(), 0);
        // Takes down in the reverse order of SetUp: the scene goes before the swapper, which was
        // created first.
        delete scene_root;
        scene_root = nullptr;
        swapper_destroy();
        StandardWindows::TearDown();
    }
    void enter() {
        dialog.enter(view_object_parameter);
        ASSERT_TRUE(dialog.is_open());
        ASSERT_EQ(current_panel_id, test_panel);
    }
    // A missing control reads as a marker text and not as an empty string, so a failure tells the
    // two apart.
    static std::string text_of(Control *c) {
        ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
        return item ? item->text : "<none>";
    }
    // CTL_ALWAYS makes the change handler run as well, which is what lets the height follow a
    // width set this way.
    static void set_field(Control *c, const char *text) { ctl_set_item_text(c, 0, text, CTL_ALWAYS); }
    // Group 7000 holds the dialog's six switches. Number 0 is antialiasing, 4 is alpha and 5 keeps
    // the proportions.
    static int on(int k) { return toggle_is_on(7000, k); }
    // Goes through the toggle's button, as a user's click does, so the dialog's own handling and
    // its undo record take part.
    static void click_toggle(int k) {
        const ToggleEntry *t = toggle_find(7000, k);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->button, nullptr);
        click_control(t->button);
    }

    TestDialog dialog;
};

TEST_F(UIRenderTest, DepthsAndAntialiasingComeBackThroughApply) {
    view_object_parameter.set_antialiasing(0);
    enter();
    EXPECT_EQ(on(0), 0);
    EXPECT_EQ(dialog.aa_level, 1) << "level 1 remembered while antialiasing is off";
    click_toggle(0);
    EXPECT_EQ(on(0), 1);
    EXPECT_EQ(text_of(dialog.depth_texts[0]), ui_render_depth_name(0, 1));
    click_toggle(1);
    click_toggle(2);
    // Button 3 raises the reflection depth and button 5 the refraction depth. Ten and twenty
    // clicks are more than either range holds, so both must stop at their top step.
    for (int i = 0; i < 10; ++i)
        click_control(dialog.depth_buttons[3]);
    for (int i = 0; i < 20; ++i)
        click_control(dialog.depth_buttons[5]);
    EXPECT_EQ(dialog.reflection_steps, 6) << "the dialog shows reflection depth 6";
    EXPECT_EQ(dialog.refraction_steps, 16) << "and refraction depth 16";
    EXPECT_EQ(text_of(dialog.depth_texts[2]), ui_render_depth_name(2, 16));
    // The comparison above would also pass with two empty names, so the name of the top step is
    // checked by itself.
    EXPECT_STRNE(ui_render_depth_name(2, 16), "");
    // The surplus clicks in the loops may have beeped too, so counting starts here, with the depth
    // known to be at 16.
    long beeps = plat_beep_count();
    click_control(dialog.depth_buttons[5]);
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "a step beyond 16 beeps";
    click_control(dialog.ok_button);
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(view_object_parameter.antialiasing(), 1);
    // The dialog kept 6 and 16. The limits of 2 and 6 belong to the parameter, so the values
    // shrink when OK stores them and not while they are shown.
    EXPECT_EQ(view_object_parameter.reflection_depth(), 2) << "the parameter clamps";
    EXPECT_EQ(view_object_parameter.refraction_depth(), 6);
    // OK calls size_changed once, even though this test never touched the size.
    EXPECT_EQ(dialog.sizes, 1);
}

TEST_F(UIRenderTest, SizePresetsProportionsDoubleAndHalve) {
    view_object_parameter.set_width(640);
    view_object_parameter.set_height(480);
    enter();
    EXPECT_EQ(text_of(dialog.size_list), "640 x 480");
    // One pixel off a preset is enough to fall to the last entry of the size list. Going back to
    // 640 x 480 has to find the preset again.
    dialog.set_size_fields(641, 480);
    EXPECT_EQ(text_of(dialog.size_list), "Free");
    dialog.set_size_fields(640, 480);
    // The ratio is set by hand so that the result is known: with the proportions kept, a width of
    // 400 gives 400 / (4/3) = 300.
    dialog.aspect = 4.0 / 3.0;
    toggle_set(7000, 5, 1, 0);
    set_field(dialog.width_field, "400");
    EXPECT_EQ(text_of(dialog.height_field), "300");
    struct Case {
        int w, h, button; // 0 double, 1 halve
        int expected_w, expected_h;
        bool beeps;
    };
    // The limits look at the size before the change. 17 is halved to 8 by whole division, while 16
    // is refused although it would also give 8. One side at its limit is enough to refuse: 8192 x
    // 100 keeps both its numbers and beeps.
    constexpr Case cases[] = {
        {5000, 4000, 0, 10000, 8000, false},
        {8192, 100, 0, 8192, 100, true},
        {17, 17, 1, 8, 8, false},
        {16, 100, 1, 16, 100, true},
    };
    for (const Case &c : cases) {
        // Sets both fields as given, without the proportions rule: 8192 x 100 stays so although
        // the rule was switched on above.
        dialog.set_size_fields(c.w, c.h);
        long beeps = plat_beep_count();
        click_control(c.button == 0 ? dialog.double_button : dialog.halve_button);
        EXPECT_EQ(text_of(dialog.width_field), std::to_string(c.expected_w)) << c.w << "x" << c.h;
        EXPECT_EQ(text_of(dialog.height_field), std::to_string(c.expected_h)) << c.w << "x" << c.h;
        EXPECT_EQ(plat_beep_count() > beeps, c.beeps) << c.w << "x" << c.h;
    }
}

TEST_F(UIRenderTest, EachToggleClickIsUndoneAndASecondUndoRestoresIt) {
    enter();
    for (int k : {0, 1, 2, 3, 4, 5}) {
        int before = on(k);
        click_toggle(k);
        ASSERT_NE(on(k), before) << k;
        dialog.undo();
        EXPECT_EQ(on(k), before) << "undo gives the state before the click of toggle " << k;
        dialog.undo();
        EXPECT_NE(on(k), before) << "a second undo gives the state before the first, toggle " << k;
        // The undo holds one step and swaps it with the present state. This third call puts the
        // toggle back, so the next one starts from an unchanged dialog.
        dialog.undo();
    }
}

TEST_F(UIRenderTest, ReturnAppliesEscapeDiscardsAndTheModifiedFlagFollowsOnlyApply) {
    view_object_parameter.set_width(320);
    // Cleared by hand, so a mark found later can come just from the dialog.
    scene_root->modified = 0;
    int depth = browser_freeze_depth();
    enter();
    set_field(dialog.width_field, "400");
    key(SDLK_ESCAPE);
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(view_object_parameter.width(), 320) << "Escape leaves the global parameter";
    EXPECT_EQ(scene_root->modified, 0) << "opening and closing do not mark the document";
    // The marking of the document is suspended while the dialog works. A count left above 0 would
    // keep later edits from marking it.
    EXPECT_EQ(scene_modified_suspended(), 0);
    EXPECT_EQ(browser_freeze_depth(), depth);

    enter();
    // The same edit as in the first round, so the key is the one difference between the two
    // outcomes.
    set_field(dialog.width_field, "400");
    key(SDLK_RETURN);
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(view_object_parameter.width(), 400);
    EXPECT_EQ(scene_root->modified, 1);
    EXPECT_EQ(current_panel_id, 0);
}

TEST_F(UIRenderTest, FormatPopupWarnsWithoutMoviesAndAlphaFollowsTheFormat) {
    enter();
    // The status count is a running total. Comparing it with the value before shows that the popup
    // gives one message and not several.
    long shown = status_shown.count;
    dialog.choose_format(dialog.format_list);
    EXPECT_EQ(status_shown.count, shown + 1);
    EXPECT_EQ(std::string(status_shown.text), std::string(msg_block(2)[22]));
    struct Case {
        int code;
        bool alpha_enabled;
    };
    // Each code is loaded through the global parameter, as on opening. Targa and the movie entry
    // enable the alpha toggle, and BMP and JPEG disable it.
    for (Case c : {Case{2, true}, Case{4, false}, Case{5, false}, Case{8, true}}) {
        view_object_parameter.set_format(c.code);
        dialog.parameter_to_dialog(view_object_parameter);
        const ToggleEntry *t = toggle_find(7000, 4);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(ctl_is_enabled(t->button) != 0, c.alpha_enabled) << c.code;
    }
}

TEST_F(UIRenderTest, TheFolderButtonTakesAScriptedFolderAndACancelChangesNothing) {
    enter();
    fs::path chosen = fs::path(std::getenv("HOME")) / "renders";
    fs::create_directories(chosen);
    // The folder chooser takes the next scripted answer, so it has to be queued before the click.
    plat_answer_push(chosen.string());
    click_control(dialog.folder_button);
    // Searching backwards from position 0 tests whether the path starts with the chosen folder, so
    // a separator added at its end does not matter.
    EXPECT_EQ(std::string(dialog.folder.path).rfind(chosen.string(), 0), 0u) << dialog.folder.path;
    std::string kept = dialog.folder.path;
    plat_answer_push_cancel();
    click_control(dialog.folder_button);
    EXPECT_EQ(std::string(dialog.folder.path), kept);
}

TEST_F(UIRenderTest, AWindowWithoutItsItemsOpensBareAndASecondEnterChangesNothing) {
    enter();
    // Read after the first enter, so it includes that freeze. A second enter that froze again
    // would need two closes.
    int depth = browser_freeze_depth();
    long beeps = plat_beep_count();
    dialog.enter(view_object_parameter);
    EXPECT_TRUE(dialog.is_open());
    EXPECT_EQ(browser_freeze_depth(), depth) << "a second enter changes nothing";
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    ui_render_close(test_panel);

    // The copy without item 121, with Render later asked for.
    std::string text = itf_test::read_file(TESSARINE_SOURCE_DIR "/data/0.itf") +
                       itf_test::read_file(TESSARINE_TEST_DATA "/jobs/ui_render_window.itf");
    // The search begins at window 239 because other windows may have an item with the same number.
    // If the window is missing, the result is npos too and the check below stops the test.
    std::size_t at = text.find("    item:  121", text.find("window: 239"));
    ASSERT_NE(at, std::string::npos);
    // The length runs from the match up to and including the line break, so one whole line goes
    // and the item's neighbours stay in place.
    text.erase(at, text.find('\n', at) + 1 - at);
    fs::path file = fs::path(std::getenv("HOME")) / "ui_render_bare.itf";
    std::ofstream(file) << text;
    ASSERT_EQ(itf_load_file(0, file.string().c_str()), 1);
    // Counted while the dialog is closed. An equal count after opening proves that controls built
    // before the missing item was noticed were freed again.
    int live = ctl_live_count();
    dialog.can_queue = 1;
    dialog.enter(view_object_parameter);
    EXPECT_TRUE(dialog.is_open()) << "the window stays open";
    EXPECT_EQ(ctl_live_count(), live) << "without its controls";
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(toggle_find(7000, k), nullptr) << "toggle " << k << " deleted";
    ui_render_close(test_panel);
    EXPECT_EQ(ctl_live_count(), live);
}

} // namespace

// ---- the parallel-view render dialog on window 45 ----

#include "core/msg.h"
#include "jobs/parallel_view.h"
#include "jobs/parallel_view_set.h"
#include "jobs/ui_render_parallel_view.h"

namespace {

// Unlike the test kind above, this uses the program's own dialog object, on a set with one view.
// The dialog is already open when a test begins.
class ParallelRenderDialogTest : public StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        scene_recreate();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        ASSERT_EQ(itf_load_file(0, TESSARINE_SOURCE_DIR "/data/0.itf"), 1);
        parallel_view_reset();
        const double eye[3] = {0, 100, 600}, target[3] = {0, 100, 0};
        // The 400 is the width the view covers, in centimetres. The scaled sizes in the tests
        // below are derived from it.
        parallel_view_insert(400, eye, target, "North", 0, 0);
        parallel_view_select(0);
        tes_parallel_view_param &p = parallel_view_set_parameter();
        // The size gives the dialog its 4 to 3 proportions, from which the scaled height follows.
        // It must be set before enter, which reads it.
        p.set_width(500), p.set_height(375);
        current_panel_id = 0;
        dialog().init();
        dialog().enter(p);
        ASSERT_TRUE(dialog().is_open());
        ASSERT_NE(dialog().scale_field, nullptr) << "window 45 describes the dialog's own items";
    }
    void TearDown() override {
        if (dialog().is_open())
            ui_render_close(43);
        current_panel_id = 0;
        EXPECT_EQ(browser_freeze_depth(), 0);
        // Checked after the close above, since the toggles exist as long as the dialog is open.
        EXPECT_EQ(toggle_find(50000, 0), nullptr) << "the dialog's toggles go with it";
        parallel_view_reset();
        delete scene_root;
        scene_root = nullptr;
        swapper_destroy();
        StandardWindows::TearDown();
    }
    static UIRenderParallelView &dialog() { return *ui_render_parallel_view_dialog(); }
    static std::string text_of(Control *c) {
        ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
        return item ? item->text : "<none>";
    }
    static void set_field(Control *c, const char *text) { ctl_set_item_text(c, 0, text, CTL_ALWAYS); }
};

TEST_F(ParallelRenderDialogTest, FormatsAndTheScaledSize) {
    UIRenderParallelView &d = dialog();
    EXPECT_EQ(d.format_of_item(6), 13) << "entry 6 is TIFF";
    EXPECT_EQ(d.item_of_format(13), 6);
    EXPECT_EQ(d.format_of_item(3), 3);
    // The fallbacks differ from those of the sun-study dialog: an entry past the list gives code
    // 2, and a code not in the list gives entry 2.
    EXPECT_EQ(d.format_of_item(9), 2);
    EXPECT_EQ(d.item_of_format(8), 2);
    int entry = 0;
    // The choice is corrected through the reference, here from entry 0 to entry 1.
    d.adjust_format_choice(entry);
    EXPECT_EQ(entry, 1);
    ASSERT_GE(d.format_enabled.size(), 7u);
    EXPECT_EQ(d.format_enabled[0], 0);
    EXPECT_EQ(d.format_enabled[1], 0);
    EXPECT_EQ(d.format_enabled[6], 1);

    EXPECT_EQ(text_of(d.scale_field), "100");
    EXPECT_EQ(text_of(d.scale_button), "1/100") << "the preset matching the field";
    EXPECT_EQ(text_of(d.width_field), "113") << "at 1:100 the 400 cm view is 4 cm: 72 x 0.3937008 x 4 = 113.4";
    // The height comes from the width already cut to whole pixels: 113 x 375 / 500 = 84.75, cut to
    // 84. Starting from 113.4 would give 85.
    EXPECT_EQ(text_of(d.height_field), "84") << "in the 500 x 375 proportions";
}

TEST_F(ParallelRenderDialogTest, FreeSizeAndBack) {
    UIRenderParallelView &d = dialog();
    // At 1:50 the 400 cm become 8 cm on paper, twice the size at 1:100. This is the 8 in the width
    // worked out below.
    set_field(d.scale_field, "50");
    // Both are read before the resolution changes. The expected height is then scaled from them in
    // whole numbers, so it carries the rounding the dialog already has.
    int w = std::stoi(text_of(d.width_field)), h = std::stoi(text_of(d.height_field));
    set_field(d.resolution_field, "300");
    EXPECT_EQ(text_of(d.width_field), "944") << "300 x 0.3937008 x 8 = 944.88";
    EXPECT_EQ(text_of(d.height_field), std::to_string(944 * h / w)) << "in the dialog's current proportions";
    EXPECT_FALSE(ctl_is_enabled(d.width_field)) << "a scaled size is not typed";
    // In group 51000, entry 1 is the free size and entry 0 the scaled one. Each locks the fields
    // of the other.
    toggle_set(51000, 1, 1, 1);
    EXPECT_TRUE(ctl_is_enabled(d.width_field));
    EXPECT_TRUE(ctl_is_enabled(d.height_field));
    for (Control *c : {d.scale_button, d.scale_field, d.resolution_button, d.resolution_field})
        EXPECT_FALSE(ctl_is_enabled(c));
    // A free size far from the scaled one, so the 944 checked below cannot be a leftover in the
    // field.
    set_field(d.width_field, "320");
    set_field(d.height_field, "240");
    toggle_set(51000, 0, 1, 1);
    EXPECT_EQ(text_of(d.width_field), "944") << "switching back recomputes at once";
    EXPECT_TRUE(ctl_is_enabled(d.scale_field));
    // A separate parameter, filled straight from the dialog, so the values are read without OK and
    // without closing.
    tes_parallel_view_param p;
    d.dialog_to_parameter(p);
    EXPECT_EQ(p.scale(), 50);
    EXPECT_EQ(p.resolution(), 300);
    EXPECT_EQ(p.use_scale(), 1);
}

} // namespace
