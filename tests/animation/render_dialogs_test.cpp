// The animation and panorama render dialogs on the shipped interface: the controls' reactions
// through their callbacks and injected events, the codec window reached through scripted codec
// answers, undo, OK, Render and Render later with their panels, and damaged settings from
// documents brought into range at opening.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "anim_fixture.h"
#include "animation/anim_mode.h"
#include "preview/quickview.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "animation/anim_render_dialog.h"
#include "animation/anim_table.h"
#include "animation/anim_run.h"
#include "animation/animation.h"
#include "animation/pano_render.h"
#include "animation/pano_render_dialog.h"
#include "animation/pano_table.h"
#include "animation/panorama.h"
#include "app/app.h"
#include "app/menu.h"
#include "app/status.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "core/pages.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "imagefiles/avi.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_queue.h"
#include "library/browser.h"
#include "platform/answers.h"
#include "platform/qtfile.h"
#include "render/camera.h"
#include "render/render_progress.h"
#include "scene/scene_document.h"
#include "tests/app/standard_windows_fixture.h"

namespace {

namespace fs = std::filesystem;
// Each test starts from a fixture that builds a scene, resets the settings of both dialogs and
// appends one animation. A test opens a dialog, changes its working copy (anim_dlg.work or
// pano_dlg.work) through control callbacks, injected events or direct writes, and then checks that
// copy, or the stored settings once the dialog has closed. Windows and popups run inside the call
// that opens them, so codec answers, keys and pointer events have to be queued before that call.
// Dialogs, flags, messages and answer queues are global, which is why setup and teardown both
// clear them.
constexpr int anim_window = 32, pano_window = 31;

class DialogsTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        swapper_create(app_memory_alert);
        scene_recreate();
        // The tables are global, so they are built just when the pointer is still null and later
        // tests in the same process reuse them.
        if (!SinTable)
            trig_tables_init();
        if (!RsqrtTable)
            rsqrt_table_init();
        // A scripted answer that an earlier test left unused would be taken by the next codec
        // window, so both queues start empty.
        plat_codec_answer_clear();
        plat_answer_clear();
        qt_flags_set(1, 1);
        anim_free_all();
        anim_render_settings_reset();
        pano_render_settings_reset();
        camera_table_reset();
        current_panel_id = 0;
        // HOME must be set by now, because a path cannot be built from the null pointer that
        // getenv returns otherwise.
        folder = fs::path(std::getenv("HOME")) / "dialog_out";
        fs::create_directories(folder);
        add_animation(4.0f); // 100 frames at 25 fps
    }
    void TearDown() override {
        // The order follows what closing can open: the dialogs go first, then the animation mode
        // they may return to, then the panel that remains.
        anim_dlg_close();
        pano_dlg_close();
        if (anim_mode_on())
            anim_mode_leave(); // a dialog opened over the animation mode closes back to it
        if (current_panel_id != 0)
            panel_close(); // the default tool's panel that a closing dialog opened
        anim_free_all();
        plat_codec_answer_clear();
        plat_answer_clear();
        qt_flags_set(1, 1);
        fs::remove_all(folder);
        current_panel_id = 0;
        // Checked after all dialogs, modes and panels have closed, since a freeze is still
        // legitimately held while one of them is open.
        EXPECT_EQ(browser_freeze_depth(), 0) << "every freeze of the dialogs was thawed";
        preview_planes_free(); // the preview that leaving the mode made again
        preview_store_free();
        quickview_free_cache();
        delete scene_root;
        // The pointer is global, so it is cleared to keep the following teardown and the next test
        // from seeing a deleted scene.
        scene_root = nullptr;
        swapper_destroy();
        StandardWindows::TearDown();
    }
    // A straight one-segment path with a look-ahead key, marked for rendering.
    static void add_animation(float seconds) {
        Animation a{};
        a.duration = seconds;
        a.flags = 3;
        a.path = anim_path_new(4);
        for (int i = 0; i < 6; ++i)
            a.path->points[i][0] = 100.0 * i;
        // One key is counted, while the array is allocated with two value-initialised entries, so
        // a zeroed entry follows the real one.
        a.key_count = 1;
        a.keys = new AnimationKey[2]{};
        a.keys[0] = make_key({1, 0, 0.0f});
        // A failed ASSERT returns from this helper alone, but the test framework then skips the
        // test body, because the fatal failure happened during SetUp.
        ASSERT_GE(anim_table_append(a), 0);
    }
    // Puts text in a field as if typed; the tests rely on the field's own callback reacting to it.
    // A missing control ends the helper and not the calling test, which goes on with its next
    // line.
    static void type_into(int window, int item, const char *text) {
        Control *c = item_control(window, item);
        ASSERT_NE(c, nullptr) << item;
        ctl_set_item_text(c, 0, text, CTL_ALWAYS);
    }
    static void press(int window, int item) {
        Control *c = item_control(window, item);
        ASSERT_NE(c, nullptr) << item;
        // The callback is called directly, without pointer events, so a press works wherever the
        // pointer happens to be.
        c->on_action(c);
    }
    // Brings a toggle to the wanted state from whichever state it is in: it clicks just when the
    // two differ, using the label where the entry has no button, and then checks that the click
    // had its effect.
    static void toggle(int group, int value, int on) {
        const ToggleEntry *t = toggle_find(group, value);
        ASSERT_NE(t, nullptr) << group << " " << value;
        if (toggle_is_on(group, value) != on)
            click_control(t->button ? t->button : t->label);
        ASSERT_EQ(toggle_is_on(group, value), on) << group << " " << value;
    }
    // Opens the dialog and checks that its panel, 55, became the current one. Settings that a test
    // wants to see at opening must be stored before this call, because the dialog then edits a
    // copy.
    void open_anim() {
        ASSERT_EQ(anim_dlg_open(1), 1);
        ASSERT_EQ(current_panel_id, 55);
    }
    fs::path folder;
};

// ---- Animation dialog -----------------------------------------------------------------------------

TEST_F(DialogsTest, AnimSizeButtonsFieldsAndPresets) {
    open_anim();
    AnimRenderSettings &w = anim_dlg.work;
    struct Case {
        int item, width, height, after_w, after_h;
        bool beep;
    };
    // The widths lie on both sides of the limits: 2055 doubles to 4110 but 2056 is refused, and 34
    // halves to 17 but 16 is refused. A refusal beeps once and leaves the height alone too, even
    // where the height by itself could have changed.
    const Case cases[] = {{171, 2056, 600, 2056, 600, true},
                          {171, 2055, 600, 4110, 1200, false},
                          {172, 16, 100, 16, 100, true},
                          {172, 34, 40, 17, 20, false}};
    for (const Case &c : cases) {
        w.width = c.width, w.height = c.height;
        // The beep count is cumulative, so the tests compare it with a value taken just before the
        // action.
        long beeps = plat_beep_count();
        press(anim_window, c.item);
        EXPECT_EQ(w.width, c.after_w) << c.width;
        EXPECT_EQ(w.height, c.after_h) << c.width;
        EXPECT_EQ(plat_beep_count() - beeps, c.beep ? 1 : 0) << c.width;
    }
    EXPECT_EQ(toggle_is_on(12000, 5), 1) << "keep proportions starts on";
    w.width = 400, w.height = 300;
    // The ratio is a field of its own, so a size written straight into the working copy needs it
    // set as well. Typing the width 100 then gives the height 100 / (4/3) = 75.
    anim_dlg.aspect = 4.0 / 3;
    type_into(anim_window, 40, "100");
    EXPECT_EQ(w.height, 75);
    toggle(12000, 5, 0);
    // With the toggle off the dependency turns round: the typed height leaves the width at 100,
    // and the ratio is taken from the new pair.
    type_into(anim_window, 42, "240");
    EXPECT_EQ(w.width, 100) << "without keep proportions the width stays";
    EXPECT_DOUBLE_EQ(anim_dlg.aspect, 100.0 / 240);

    int preset = -1;
    // The preset is found by its text, so the test does not depend on its place in the list, which
    // ends with a null pointer.
    for (int i = 0; msg_block(17)[i]; ++i)
        if (std::string(msg_block(17)[i]) == "640 480")
            preset = i;
    ASSERT_GE(preset, 0);
    anim_dlg_size_preset(preset);
    EXPECT_EQ(item_text(anim_window, 40), "640");
    EXPECT_EQ(item_text(anim_window, 42), "480");
    // The toggle was off before the preset was chosen, so this shows that a preset switches keep
    // proportions back on.
    EXPECT_EQ(toggle_is_on(12000, 5), 1);
    EXPECT_EQ(item_text(anim_window, 30), "640 480");
    // Proportions must be off here, so that 641 is paired with the unchanged height 480 and the
    // size cannot match a preset by way of a recomputed height.
    toggle(12000, 5, 0);
    type_into(anim_window, 40, "641");
    EXPECT_EQ(anim_dlg.size_index, anim_dlg.size_count - 1) << "no preset matches: the last entry";

    // An entry that is not two numbers (a language file's) beeps and changes nothing.
    const char *kept = msg_block(17)[0];
    msg_block(17)[0] = "small";
    long beeps = plat_beep_count();
    anim_dlg_size_preset(0);
    // The message block is shared with the other tests, so the entry is put back straight after
    // the call that needed it changed.
    msg_block(17)[0] = kept;
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(w.width, 641);
}

TEST_F(DialogsTest, AnimRateAndRange) {
    anim_render_settings.render_all = 0;
    // A reversed range is stored before opening, to be repaired when the frame total is next
    // worked out.
    anim_render_settings.first_frame = 10, anim_render_settings.last_frame = 5;
    open_anim();
    AnimRenderSettings &w = anim_dlg.work;
    EXPECT_EQ(anim_dlg.total, 100);
    // The total follows the rate: 4 seconds at 50 frames a second make 200 frames. The first
    // frame, 10, still fits and stays.
    type_into(anim_window, 50, "50");
    EXPECT_EQ(anim_dlg.total, 200);
    EXPECT_EQ(w.first_frame, 10);
    EXPECT_EQ(w.last_frame, 200) << "a last frame below the first becomes the total";
    // Both ends are now outside the range. Returning to 25 frames a second makes the total 100
    // again, so 0 rises to 1 and 999 drops to 100.
    w.first_frame = 0, w.last_frame = 999;
    type_into(anim_window, 50, "25");
    EXPECT_EQ(w.first_frame, 1);
    EXPECT_EQ(w.last_frame, 100);

    // A rate below 1 is raised in the settings at once, but the text is left alone until the field
    // loses the focus; rewriting it earlier would disturb someone halfway through typing a longer
    // number.
    type_into(anim_window, 50, "0.5");
    EXPECT_FLOAT_EQ(w.fps, 1.0f);
    EXPECT_EQ(item_text(anim_window, 50), "0.5") << "what is being typed stays";
    Control *rate = item_control(anim_window, 50);
    ASSERT_NE(rate, nullptr);
    rate->on_edit_end(rate, 0);
    EXPECT_EQ(item_text(anim_window, 50), "1.00") << "leaving the field shows the raised rate";
    // Unlike a low rate, these are refused outright, and the field shows the last accepted rate
    // again. 1001 lies just above the upper bound of 1000. A NaN compares false with both bounds,
    // so a plain range check would let it through.
    for (const char *refused : {"1e30", "1001", "nan"}) {
        long beeps = plat_beep_count();
        type_into(anim_window, 50, refused);
        EXPECT_EQ(plat_beep_count(), beeps + 1) << refused;
        EXPECT_FLOAT_EQ(w.fps, 1.0f) << refused;
        EXPECT_EQ(item_text(anim_window, 50), "1.00") << refused;
    }
}

TEST_F(DialogsTest, AnimTypePopupAndTheCodecWindow) {
    open_anim();
    AnimRenderSettings &w = anim_dlg.work;
    std::snprintf(w.name, sizeof w.name, "film");
    // The codec window opens inside the type choice. Cancelling it leaves output type 6, while the
    // confirmed answer further down turns the same choice into type 7. The list index is 7 after
    // the cancel, so index and output type are different numberings.
    plat_codec_answer_push_cancel();
    anim_dlg_type_choose(6);
    EXPECT_EQ(w.output_type, 6);
    EXPECT_EQ(anim_dlg.type_index, 7);
    EXPECT_STREQ(w.name, "film.mov");

    // A confirmed answer fills more than the codec: the frame rate 12 and the key frame rate 5 are
    // taken over too, and the rate field is redrawn to match.
    plat_codec_answer_push({true, qtf_code("jpeg"), 768, 24, 0, 12, 5});
    anim_dlg_type_choose(6);
    EXPECT_EQ(w.output_type, 7);
    EXPECT_EQ(w.codec, qtf_code("jpeg"));
    EXPECT_EQ(w.spatial_quality, 768);
    EXPECT_EQ(w.depth, 24);
    EXPECT_FLOAT_EQ(w.fps, 12.0f);
    EXPECT_EQ(w.key_frame_rate, 5);
    EXPECT_EQ(item_text(anim_window, 50), "12.00");

    // Type 2 comes last on purpose: the alpha toggle ends up enabled, and the name checked after
    // the loop carries that type's extension.
    for (int type : {4, 5, 2}) {
        anim_dlg_type_choose(type);
        const ToggleEntry *alpha = toggle_find(12000, 4);
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(ctl_is_enabled(alpha->button) != 0, type == 2) << type;
    }
    EXPECT_STREQ(w.name, "film.tga");

    // Without QuickTime a press on the type button warns first; the popup released outside it
    // changes nothing.
    qt_flags_set(0, 0);
    Control *button = item_control(anim_window, 20);
    ASSERT_NE(button, nullptr);
    long shown = status_shown.count;
    int kept_type = w.output_type;
    // The pointer position and the release are injected first, because the popup runs to its end
    // inside on_change and needs the release to finish.
    plat_inject_pointer(5, 5);
    plat_inject_button(false);
    button->on_change(button);
    EXPECT_EQ(status_shown.count, shown + 1);
    EXPECT_EQ(std::string(status_shown.text), std::string(msg_block(2)[22]));
    EXPECT_EQ(w.output_type, kept_type);
    // The enabled types are worked out again from the flags: 0, 6 and 7 drop out without
    // QuickTime, while 2 and 8 remain available.
    anim_dlg_type_enables();
    EXPECT_EQ(anim_dlg.type_enabled[0], 0);
    EXPECT_EQ(anim_dlg.type_enabled[6], 0);
    EXPECT_EQ(anim_dlg.type_enabled[7], 0);
    EXPECT_EQ(anim_dlg.type_enabled[8], 1);
    EXPECT_EQ(anim_dlg.type_enabled[2], 1);
}

TEST_F(DialogsTest, AnimStepsTogglesAndUndo) {
    open_anim();
    AnimRenderSettings &w = anim_dlg.work;
    toggle(12000, 0, 1);
    EXPECT_EQ(w.antialiasing, 1);
    press(anim_window, 161);
    EXPECT_EQ(w.antialiasing, 2);
    // Switching off stores 0 but the displayed level, 2, is remembered, so switching on again
    // restores 2 and not the starting level 1.
    toggle(12000, 0, 0);
    EXPECT_EQ(w.antialiasing, 0);
    toggle(12000, 0, 1);
    EXPECT_EQ(w.antialiasing, 2) << "the shown level comes back";
    toggle(12000, 1, 1);
    toggle(12000, 2, 1);
    struct Bound {
        int down, up, low, high;
        std::int32_t *value;
    };
    // Twenty presses are more than the widest range, 1 to 16, needs, so both ends are reached from
    // any starting value. One press more must beep and change nothing. The lower end for
    // antialiasing is 1, since 0 is reached through its toggle. The pointers refer into
    // anim_dlg.work, which stays in place while the dialog is open.
    for (const Bound &b : {Bound{160, 161, 1, 3, &w.antialiasing}, Bound{162, 163, 1, 6, &w.reflection_depth},
                           Bound{164, 165, 1, 16, &w.refraction_depth}}) {
        for (int i = 0; i < 20; ++i)
            press(anim_window, b.up);
        EXPECT_EQ(*b.value, b.high);
        long beeps = plat_beep_count();
        press(anim_window, b.up);
        EXPECT_EQ(plat_beep_count(), beeps + 1);
        for (int i = 0; i < 20; ++i)
            press(anim_window, b.down);
        EXPECT_EQ(*b.value, b.low);
        beeps = plat_beep_count();
        press(anim_window, b.down);
        EXPECT_EQ(plat_beep_count(), beeps + 1);
        EXPECT_EQ(*b.value, b.low);
    }
    EXPECT_EQ(item_text(anim_window, 182), msg_block(14)[0]) << "the depth by its name";
    // This step takes a snapshot of the settings before it raises the depth from 1 to 2. A refresh
    // exchanges the working copy with that snapshot, so repeated calls give 1, then 2 again.
    press(anim_window, 165);
    EXPECT_EQ(w.refraction_depth, 2);
    anim_dlg_refresh();
    EXPECT_EQ(anim_dlg.work.refraction_depth, 1);
    anim_dlg_refresh();
    EXPECT_EQ(anim_dlg.work.refraction_depth, 2) << "a second undo redoes";

    // A text field takes no snapshot: the undo copy is still the one from before the step.
    type_into(anim_window, 40, "500");
    anim_dlg_refresh();
    EXPECT_EQ(anim_dlg.work.refraction_depth, 1);
    // The snapshot is older than the typed 500, so the undo takes the width back along with the
    // depth.
    EXPECT_EQ(anim_dlg.work.width, 320);
}

TEST_F(DialogsTest, AnimOkEscapeAndEmptyName) {
    open_anim();
    // Direct writes go round the checks of the fields, so OK itself has to repair them: the width
    // 3 becomes 8, and the empty name becomes the default text with the extension for type 7.
    anim_dlg.work.width = 3;
    anim_dlg.work.name[0] = '\0';
    anim_dlg.work.output_type = 7;
    // Cleared beforehand, so that the value 1 found later can be put down to OK.
    scene_root->modified = 0;
    queue_key(SDLK_RETURN);
    turns();
    EXPECT_EQ(anim_dlg.open, 0);
    EXPECT_EQ(anim_render_settings.width, 8);
    EXPECT_EQ(std::string(anim_render_settings.name), std::string(msg_text(399)) + ".mov");
    EXPECT_EQ(scene_root->modified, 1);
    EXPECT_NE(current_panel_id, 55);

    AnimRenderSettings before = anim_render_settings;
    open_anim();
    anim_dlg.work.width = 1234;
    queue_key(SDLK_ESCAPE);
    turns();
    EXPECT_EQ(anim_dlg.open, 0);
    // Comparing the whole structure also catches a change in a field that this test does not name.
    EXPECT_EQ(std::memcmp(&before, &anim_render_settings, sizeof before), 0) << "Escape changes nothing";
}

TEST_F(DialogsTest, AnimNameFieldRefusesForbiddenCharacters) {
    open_anim();
    std::snprintf(anim_dlg.work.name, sizeof anim_dlg.work.name, "shot.tga");
    queue_key(SDLK_RETURN); // closes the error window that the refusal shows
    type_into(anim_window, 10, "a/b");
    // The refused text does not reach the settings, so the earlier name is still whole, extension
    // included.
    EXPECT_STREQ(anim_dlg.work.name, "shot.tga");
    EXPECT_EQ(std::string(msg_buffer), std::string(msg_format_error(137, '/')));
    type_into(anim_window, 10, "walk");
    EXPECT_STREQ(anim_dlg.work.name, "walk");
}

TEST_F(DialogsTest, AnimAviIsMadeOnlyByRender) {
    // Type and name are stored before opening, so the dialog starts as an AVI render and OK has to
    // ask for the codec.
    anim_render_settings.output_type = 8;
    std::snprintf(anim_render_settings.folder, sizeof anim_render_settings.folder, "%s", folder.c_str());
    std::snprintf(anim_render_settings.name, sizeof anim_render_settings.name, "film.avi");
    // Counts the films actually on disk at each call, so the three ways of leaving the dialog can
    // be compared one after the other.
    auto avi_files = [&]() {
        int n = 0;
        for (const auto &e : fs::directory_iterator(folder))
            n += e.path().extension() == ".avi";
        return n;
    };
    open_anim();
    plat_codec_answer_push({true, avi_code("DIB "), 5000, 0, 0, 0, 0});
    anim_dlg_ok();
    EXPECT_EQ(avi_files(), 0) << "OK makes no film";
    EXPECT_EQ(avi_options.handler, avi_code("DIB ")) << "the writer keeps the chosen codec";
    PlatCodecAnswer left{};
    // Taking from the queue returns 0 when it is empty, which proves that OK opened the codec
    // window and used the answer pushed above.
    EXPECT_EQ(plat_codec_answer_take(&left), 0) << "the window took the answer";

    open_anim();
    plat_codec_answer_push_cancel();
    anim_dlg_render_later();
    EXPECT_EQ(avi_files(), 0) << "Render later makes no film either";

    open_anim();
    anim_dlg.work.render_all = 0;
    // A range of one frame keeps the real render short; render_all has to be off for the range to
    // count.
    anim_dlg.work.first_frame = anim_dlg.work.last_frame = 1;
    plat_codec_answer_push_cancel(); // avi_create's window: the writer's defaults
    anim_dlg_render();
    avi_close();
    EXPECT_EQ(avi_files(), 1) << "Render makes the one film";
    EXPECT_TRUE(fs::exists(folder / "film.avi"));
}

TEST_F(DialogsTest, AnimOpenedOverTheEditorClosesBackToIt) {
    // Tool 87 brings up panel 36, and tool 155 then opens the dialog over it. Closing must restore
    // three separate things: the panel, the current tool and the check mark in the menu.
    tool_select(87);
    ASSERT_EQ(current_panel_id, 36);
    tool_select(155);
    ASSERT_EQ(anim_dlg.open, 1);
    EXPECT_EQ(anim_dlg.from_editor, 1);
    queue_key(SDLK_ESCAPE);
    turns();
    EXPECT_EQ(anim_dlg.open, 0);
    EXPECT_EQ(current_panel_id, 36);
    EXPECT_EQ(tool_current(), 87);
    EXPECT_EQ(cmd_is_checked(87), 1);

    tool_select(155);
    ASSERT_EQ(anim_dlg.from_editor, 1);
    anim_dlg.work.render_all = 0; // one frame of the empty scene is enough here
    anim_dlg.work.first_frame = anim_dlg.work.last_frame = 1;
    // 42 is a marker that a render of frame 1 would not leave by itself, so finding it afterwards
    // shows that the index was restored. Both stop flags start at the opposite of the values
    // expected after the render.
    anim_frame_index = 42;
    anim_stop = 1;
    anim_stop_request = 0;
    anim_dlg_render();
    EXPECT_EQ(current_panel_id, 36);
    EXPECT_EQ(anim_frame_index, 42);
    EXPECT_EQ(anim_stop, 0);
    EXPECT_EQ(anim_stop_request, 1);
}

// ---- Damaged settings from documents --------------------------------------------------------------

TEST_F(DialogsTest, DamagedSettingsAreBroughtIntoRangeAtOpening) {
    struct NameCase {
        const char *stored;
        std::string anim, pano;
    };
    // Both kinds of slash are dropped and the rest is kept, so "../x" becomes "..x" and can no
    // longer lead out of the folder. A name of dots alone is replaced by the dialog's default
    // text. Settling adds no extension.
    const NameCase names[] = {{"../x", "..x", "..x"}, {"a/b\\c", "abc", "abc"}, {"..", msg_text(399), msg_text(355)}};
    for (const NameCase &c : names) {
        AnimRenderSettings a{};
        anim_render_settings_init(&a);
        std::snprintf(a.name, sizeof a.name, "%s", c.stored);
        anim_dlg_settle(&a);
        EXPECT_EQ(std::string(a.name), c.anim) << c.stored;
        PanoRenderSettings p = pano_render_settings;
        std::snprintf(p.name, sizeof p.name, "%s", c.stored);
        pano_dlg_settle(&p);
        EXPECT_EQ(std::string(p.name), c.pano) << c.stored;
    }
    {
        AnimRenderSettings a{};
        std::string long_name;
        // The loop stops at 252 bytes, which is 84 characters; with "ab" and the terminator the
        // name takes 255 bytes. The expected result is 26 whole characters, 78 bytes, so the cut
        // does not split a multibyte character.
        while (long_name.size() + 3 < 255)
            long_name += "\xE2\x82\xAC"; // three bytes a character
        long_name += "ab";
        std::memcpy(a.name, long_name.data(), long_name.size() + 1);
        anim_dlg_settle(&a);
        EXPECT_EQ(std::string(a.name), long_name.substr(0, 26 * 3));
    }
    struct IntCase {
        int stored, anim, pano;
    };
    // The two dialogs repair a bad type differently: the animation settings fall back to 7 for
    // each of these values, while the panorama settings go to the nearer end, 0 or 8.
    for (IntCase c : {IntCase{-1, 7, 0}, IntCase{9, 7, 8}, IntCase{1000, 7, 8}}) {
        AnimRenderSettings a{};
        anim_render_settings_init(&a);
        a.output_type = c.stored;
        anim_dlg_settle(&a);
        EXPECT_EQ(a.output_type, c.anim) << c.stored;
        PanoRenderSettings p = pano_render_settings;
        p.output_type = c.stored;
        pano_dlg_settle(&p);
        EXPECT_EQ(p.output_type, c.pano) << c.stored;
    }
    // Sizes are clamped to 8..99999. That is wider than the size buttons allow, so a stored size
    // can lie beyond what doubling would reach.
    for (IntCase c : {IntCase{0, 8, 8}, IntCase{-5, 8, 8}, IntCase{100000, 99999, 99999}}) {
        AnimRenderSettings a{};
        anim_render_settings_init(&a);
        a.width = a.height = c.stored;
        anim_dlg_settle(&a);
        EXPECT_EQ(a.width, c.anim);
        EXPECT_EQ(a.height, c.anim);
        PanoRenderSettings p = pano_render_settings;
        p.width = p.height = c.stored;
        pano_dlg_settle(&p);
        EXPECT_EQ(p.width, c.pano);
    }
    struct RateCase {
        float stored, shown;
    };
    // A NaN has no nearer bound and becomes the default 25; the other rates are clamped to
    // 1..1000.
    for (RateCase c : {RateCase{std::numeric_limits<float>::quiet_NaN(), 25}, RateCase{0, 1}, RateCase{-3, 1},
                       RateCase{1e9f, 1000}}) {
        AnimRenderSettings a{};
        anim_render_settings_init(&a);
        a.fps = c.stored;
        anim_dlg_settle(&a);
        EXPECT_FLOAT_EQ(a.fps, c.shown) << c.stored;
    }
    struct DepthCase {
        int aa, refl, refr, aa_out, refl_out, refr_out;
    };
    // Antialiasing may settle at 0, which means off, whereas both depths have a lower bound of 1.
    // The upper ends, 3, 6 and 16, are the same as those of the step buttons.
    for (DepthCase c : {DepthCase{9, 0, 0, 3, 1, 1}, DepthCase{-1, 99, 99, 0, 6, 16}}) {
        AnimRenderSettings a{};
        anim_render_settings_init(&a);
        a.antialiasing = c.aa, a.reflection_depth = c.refl, a.refraction_depth = c.refr;
        anim_dlg_settle(&a);
        EXPECT_EQ(a.antialiasing, c.aa_out);
        EXPECT_EQ(a.reflection_depth, c.refl_out);
        EXPECT_EQ(a.refraction_depth, c.refr_out);
    }
    PanoRenderSettings p = pano_render_settings;
    p.resolution = 5;
    pano_dlg_settle(&p);
    EXPECT_EQ(p.resolution, 1);
}

TEST_F(DialogsTest, DamagedCodecValuesAreKeptUntilTheWindowIsConfirmed) {
    // None of these values is corrected at opening or by OK. No codec answer is queued, and the
    // stored values must come back exactly as they were.
    anim_render_settings.codec = qtf_code("zzzz");
    anim_render_settings.spatial_quality = 5000;
    anim_render_settings.depth = 7;
    open_anim();
    anim_dlg_ok();
    EXPECT_EQ(anim_render_settings.codec, qtf_code("zzzz"));
    EXPECT_EQ(anim_render_settings.spatial_quality, 5000);
    EXPECT_EQ(anim_render_settings.depth, 7);
}

// ---- Panorama dialog ------------------------------------------------------------------------------

TEST_F(DialogsTest, PanoSizesTypesAndUndo) {
    pano_dlg_open(1);
    ASSERT_EQ(pano_dlg.open, 1);
    EXPECT_EQ(current_panel_id, 50);
    PanoRenderSettings &w = pano_dlg.work;
    struct Case {
        int item, width, height, after_w, after_h;
        bool beep;
    };
    // The first case is refused with a height of 16 and the last with a width of 2056; between
    // them 2048 by 1024 doubles normally.
    for (const Case &c : {Case{172, 20, 16, 20, 16, true}, Case{171, 2048, 1024, 4096, 2048, false},
                          Case{171, 2056, 100, 2056, 100, true}}) {
        w.width = c.width, w.height = c.height;
        long beeps = plat_beep_count();
        press(pano_window, c.item);
        EXPECT_EQ(w.width, c.after_w);
        EXPECT_EQ(w.height, c.after_h);
        EXPECT_EQ(plat_beep_count() - beeps, c.beep ? 1 : 0);
    }
    // The outcome is the reverse of the animation dialog's: here a cancelled window gives type 7
    // and a confirmed one gives type 6.
    plat_codec_answer_push_cancel();
    pano_dlg_type_choose(6);
    EXPECT_EQ(w.output_type, 7);
    plat_codec_answer_push({true, qtf_code("jpeg"), 700, 24, 0, 0, 0});
    pano_dlg_type_choose(6);
    EXPECT_EQ(w.output_type, 6);
    EXPECT_EQ(w.codec, (std::int32_t)qtf_code("jpeg"));
    EXPECT_EQ(w.spatial_quality, 700);
    EXPECT_EQ(w.depth, 24);
    for (int type : {4, 5, 8, 2}) {
        pano_dlg_type_choose(type);
        const ToggleEntry *alpha = toggle_find(11000, 4);
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(ctl_is_enabled(alpha->button) != 0, type == 2) << type;
    }
    toggle(11000, 2, 1);
    // The depth is read after the toggle and compared relatively, so the test does not rely on the
    // default. As in the animation dialog, the two refreshes undo the step and then redo it.
    int depth = w.refraction_depth;
    press(pano_window, 165);
    EXPECT_EQ(w.refraction_depth, depth + 1);
    pano_dlg_refresh();
    EXPECT_EQ(pano_dlg.work.refraction_depth, depth);
    pano_dlg_refresh();
    EXPECT_EQ(pano_dlg.work.refraction_depth, depth + 1);
    long beeps = plat_beep_count();
    // A beep is the whole refusal here, so no key has to be queued to close an error window.
    type("/");
    EXPECT_EQ(plat_beep_count(), beeps + 1);

    // Written past the field's checks, so the 8 in the stored settings shows that applying settles
    // the values before storing them.
    pano_dlg.work.width = 3;
    pano_dlg_apply();
    EXPECT_EQ(pano_render_settings.width, 8);
    EXPECT_EQ(pano_dlg.open, 0);
}

TEST_F(DialogsTest, PanoWithoutQuickTimeShowsTheWarnings) {
    // The flags must be set before the allocation, after which the list of enabled types is
    // checked without the dialog being open.
    qt_flags_set(1, 0);
    pano_dlg_alloc();
    EXPECT_EQ(pano_dlg.type_enabled[6], 0);
    EXPECT_EQ(pano_dlg.type_enabled[7], 0);
    EXPECT_EQ(pano_dlg.type_enabled[8], 1);
    EXPECT_EQ(pano_dlg.type_enabled[0], 0);
    EXPECT_EQ(pano_dlg.type_enabled[1], 0);
    pano_dlg_open(1);
    ASSERT_EQ(pano_dlg.open, 1);
    // The second flag stays 0 and the first selects the warning: message 25 when it is set,
    // message 24 when it is not.
    for (int quicktime : {1, 0}) {
        qt_flags_set(quicktime, 0);
        Control *button = item_control(pano_window, 20);
        ASSERT_NE(button, nullptr);
        plat_inject_pointer(5, 5);
        plat_inject_button(false); // the popup is released outside its rows
        button->on_change(button);
        EXPECT_EQ(std::string(status_shown.text), std::string(msg_block(2)[quicktime ? 25 : 24])) << quicktime;
    }
}

TEST_F(DialogsTest, PanoRenderKeepsTheCameraAndOpenedOverTheEditorReturns) {
    pano_render_settings.render_all = 1;
    pano_dlg_open(1);
    // The eye is copied by value, because the render may move the global camera and the test
    // compares the position from before with the one left behind.
    double eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
    CameraRecord *current = current_camera;
    long calls = pano_render_last_call.calls;
    // Cleared first, so that the 1 seen after the render must come from the render; it is cleared
    // again below because the flag is global.
    render_set_wait_after(0);
    pano_dlg_render();
    EXPECT_EQ(pano_render_last_call.calls, calls + 1);
    EXPECT_EQ(pano_render_last_call.batch, 1);
    EXPECT_EQ(pano_render_last_call.group, 0);
    EXPECT_EQ(pano_render_last_call.node, 0);
    EXPECT_EQ(render_progress.wait_after, 1);
    EXPECT_EQ(camera.eye[0], eye[0]);
    EXPECT_EQ(current_camera, current);
    render_set_wait_after(0);

    // Panel and tool 37 are set by hand and no real editor is opened, which is enough for the
    // dialog to note that it was opened over one.
    current_panel_id = 37;
    tool_current_set(37);
    panel_open(50);
    ASSERT_EQ(pano_dlg.open, 1);
    EXPECT_EQ(pano_dlg.from_editor, 1);
    queue_key(SDLK_ESCAPE);
    turns();
    EXPECT_EQ(pano_dlg.open, 0);
    EXPECT_EQ(current_panel_id, 37);
    EXPECT_EQ(cmd_is_checked(37), 1);
}

TEST_F(DialogsTest, PanoNameExtensions) {
    struct Case {
        const char *name;
        int type;
        const char *out;
    };
    // A known extension is replaced whatever its case, so "pan.TGA" becomes "pan.ivr". An unknown
    // one counts as part of the name, so "pan.x" becomes "pan.x.mov". Type 0 strips the extension
    // without adding another.
    for (const Case &c : {Case{"pan.TGA", 8, "pan.ivr"}, Case{"pan.jpeg", 4, "pan.bmp"}, Case{"pan.x", 6, "pan.x.mov"},
                          Case{"pan.ivr", 0, "pan"}, Case{"pan", 12, "pan.ivr"}}) {
        // The name is edited in place, so the literal is copied to a buffer with room for a longer
        // extension.
        char name[256];
        std::snprintf(name, sizeof name, "%s", c.name);
        pano_name_set_extension(name, c.type);
        EXPECT_STREQ(name, c.out) << c.name;
    }
}

} // namespace
