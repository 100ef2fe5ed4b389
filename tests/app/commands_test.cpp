// Tests of the command dispatcher: refusals, tools and panels, the enable rules from an empty
// scene, quitting, the option-change notice, record and play, the exception guard, expert mode
// and command 156.
#include <set>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <SDL2/SDL.h>

#include "preview/preview_store.h"
#include "animation/animation.h"
#include "app/alert.h"
#include "app/app.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/window_table.h"
#include "jobs/parallel_view_set.h"
#include "jobs/ui_parallel_view.h"
#include "platform/display.h"
#include "app/status.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "editors/cameras.h"
#include "editors/lights.h"
#include "editors/lights_window.h"
#include "library/billboard_manager.h"
#include "platform/clock.h"
#include "platform/answers.h"
#include "platform/display.h"
#include "render/camera.h"
#include "platform/message_box.h"
#include "preview/preview_control.h"
#include "render/render_dialog.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/app/menu_fixture.h"
#include "tests/app/shipped_interface.h"

namespace {

// Fixture for the command dispatcher. Tools, panels, enable bits and render flags are globals, so
// each test begins by putting them back to a known state; the interface and the preview window are
// opened only by the tests that need them.
class CommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The memory provider comes first, as the scene made below keeps its faces in paged
        // arrays.
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue((std::string(TESSARINE_SOURCE_DIR) + "/data/1.mes").c_str(), nullptr));
        scene_recreate();
        menu_state_reset();
        // With the clock set by hand, time passes only when a test says so; the notice test
        // depends on it.
        plat_clock_set_manual(true);
        render_still_running = render_abort = render_option_copy = 0;
        preview_set_up = 0;
        camera_table_reset();
        preview_clear_handlers();
    }
    void TearDown() override {
        menu_state_reset();
        camera_table_reset();
        plat_clock_set_manual(false);
        // The scene goes before the provider its pages come from, and the pointer is cleared so
        // that nothing later finds a deleted scene.
        delete scene_root;
        scene_root = nullptr;
        preview_store_free(); // the line store's pages live on the provider
        swapper_destroy();
    }

    // The preview window with its pixel control, on which the tools install the handlers.
    struct PreviewWindowOpen {
        PreviewWindowOpen() {
            // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
            // constructor does not allow. The destructor undoes these steps in reverse.
            EXPECT_TRUE(plat_display_init());
            win_table_clear();
            graphics_init();
            preview_window_open(128, 96, 0);
        }
        ~PreviewWindowOpen() {
            preview_window_close();
            graphics_end();
            plat_display_shutdown();
        }
    };
    static const char *handlers_name() { return preview_handlers_installed() ? "defaults" : "empty"; }

    // Appends one zeroed face, which is enough for the enable rules to see a scene that is not
    // empty.
    static void add_face() {
        auto *face = (SceneFace *)paged_array_append(&scene_root->faces, scene_face_bytes).address;
        *face = SceneFace{};
    }
    // Asks for every command number in turn. The result is a set, so it can be compared whole and
    // an unexpected extra command shows up as well as a missing one.
    static std::set<int> enabled_commands() {
        std::set<int> on;
        for (int c = 0; c < command_count; ++c) {
            if (cmd_is_enabled(c))
                on.insert(c);
        }
        return on;
    }
};

TEST_F(CommandsTest, RefusalsAndTheCurrentToolsOwnCommand) {
    ShippedInterface screen; // the light tool's panel is window 3
    ctl_library_init();
    EXPECT_EQ(cmd_dispatch(32), 0) << "the enable bit is clear";
    EXPECT_EQ(current_tool, -1);
    menu_enable(32, 1);
    EXPECT_EQ(cmd_dispatch(32), 1);
    EXPECT_EQ(current_tool, 32);
    EXPECT_EQ(current_panel_id, 6);
    // The count of undo snapshots tells whether a tool was really selected again, which the return
    // value does not: it is 1 in both cases.
    long snapshots = tes_bb_mgr_undo_counts.memorize_calls;
    current_panel_id = 0; // even with its panel gone, the current tool's command does nothing
    EXPECT_EQ(cmd_dispatch(32), 1);
    EXPECT_EQ(current_panel_id, 0);
    EXPECT_EQ(tes_bb_mgr_undo_counts.memorize_calls, snapshots);
    // An enable bit alone is not enough: the number must also have an entry in the command table.
    menu_enable(77, 1);
    EXPECT_EQ(cmd_dispatch(77), 0) << "enabled but not in the table";
    for (int c : {82, 83, 85, 122, 160}) {
        menu_enable(c, 1);
        EXPECT_EQ(cmd_dispatch(c), 1) << c;
    }
    lights_window_close(); // the lights window goes before the screen
}

TEST_F(CommandsTest, MaterialCommandsWorkOnlyOnceTheRulesEnabledThem) {
    materials_add(3);
    // The materials are there, but the bits change only when the rules run, so the command is
    // still refused.
    EXPECT_EQ(cmd_dispatch(801), 0);
    menu_update_all();
    // A material's command is 800 plus its index: 801 selects index 1, and three materials reach
    // up to 802, leaving 803 off.
    EXPECT_EQ(cmd_dispatch(801), 1);
    EXPECT_EQ(material_current_index(), 1);
    EXPECT_EQ(cmd_is_enabled(802), 1);
    EXPECT_EQ(cmd_is_enabled(803), 0) << "only existing materials";
    EXPECT_EQ(cmd_dispatch(803), 0);
    materials_clear();
    menu_update_all();
    EXPECT_EQ(cmd_is_enabled(800), 0) << "the bits follow the table down as well";
}

TEST_F(CommandsTest, ChoosingTheCurrentToolWhileItsPanelIsOpenDoesNothing) {
    ShippedInterface screen; // the light tool's panel is window 3
    ctl_library_init();
    ASSERT_EQ(tool_select(32), 1);
    ASSERT_EQ(current_panel_id, 6);
    PreviewWindowOpen window;
    long snapshots = tes_bb_mgr_undo_counts.memorize_calls;
    // Handlers are installed by hand so that a repeated selection which cleared them would be
    // noticed.
    preview_default_handlers();
    EXPECT_EQ(tool_select(32), 1);
    EXPECT_EQ(tes_bb_mgr_undo_counts.memorize_calls, snapshots);
    EXPECT_TRUE(preview_handlers_installed()) << "not cleared again";
    panel_close();
    // Called directly, tool_select reopens a closed panel and takes one more snapshot. The
    // dispatcher does not come this far for the current tool, as the refusals test shows.
    EXPECT_EQ(tool_select(32), 1);
    EXPECT_EQ(current_panel_id, 6) << "with its panel closed the tool opens it again";
    EXPECT_EQ(tes_bb_mgr_undo_counts.memorize_calls, snapshots + 1);
    lights_window_close(); // the lights window goes before the screen
}

TEST_F(CommandsTest, PreviewHandlersFollowTheTransition) {
    ShippedInterface screen; // the panels of the tools are windows of the shipped interface
    ctl_library_init();
    PreviewWindowOpen window;
    add_face();
    materials_add(1);
    struct Case {
        int from, to;
        const char *before, *after;
    };
    // The same target can keep or clear the handlers depending on the tool left: 80 keeps them
    // after 36 but clears them after 32. In the row from 14 to 30 they are newly installed.
    const Case cases[] = {
        {36, 80, "defaults", "defaults"}, // kept
        {32, 80, "defaults", "empty"},    // cleared
        {35, 148, "defaults", "defaults"},
        {87, 155, "defaults", "defaults"},
        {14, 30, "empty", "defaults"}, // default handlers installed
        {33, 34, "defaults", "empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        ASSERT_EQ(tool_select(c.from), 1);
        // The starting handlers are forced after the first selection, since that selection may
        // itself have changed them.
        if (std::string(c.before) == "defaults")
            preview_default_handlers();
        else
            preview_clear_handlers();
        ASSERT_EQ(tool_select(c.to), 1);
        EXPECT_STREQ(handlers_name(), c.after);
        EXPECT_EQ(current_tool, c.to);
    }
    panel_close();
    lights_window_close();
}

TEST_F(CommandsTest, OnlyTheSelectedToolItemIsChecked) {
    add_face();
    materials_add(1);
    const int tools[] = {30, 36, 87, 31, 32, 33, 34, 37, 38, 35};
    // Selects each of the ten in turn and looks at all ten marks every time, so a mark left behind
    // by the previous tool is caught.
    for (int t : tools) {
        ASSERT_EQ(tool_select(t), 1) << t;
        for (int u : tools)
            EXPECT_EQ(cmd_is_checked(u), u == t ? 1 : 0) << "selected " << t << ", item " << u;
    }
    tool_select(80); // not one of the ten: every mark goes
    for (int u : tools)
        EXPECT_EQ(cmd_is_checked(u), 0) << u;
}

TEST_F(CommandsTest, TheLightGizmoCommandWorksOnlyInTheLightsPanel) {
    ShippedInterface screen; // the gizmo is the plan view of window 4
    ctl_library_init();
    menu_enable(73, 1);
    // The command counts as handled even where it has no effect, so the gizmo's own state has to
    // be checked.
    EXPECT_EQ(cmd_dispatch(73), 1);
    EXPECT_EQ(light_gizmo_is_shown(), 0) << "no lights panel";
    tool_select(32);
    EXPECT_EQ(cmd_dispatch(73), 1);
    EXPECT_EQ(light_gizmo_is_shown(), 1);
    // The second call hides the gizmo again and must also clear its view pointer.
    EXPECT_EQ(cmd_dispatch(73), 1);
    EXPECT_EQ(light_gizmo_is_shown(), 0);
    EXPECT_EQ(light_gizmo_view, nullptr);
    lights_window_close(); // the lights window goes before the screen
}

TEST_F(CommandsTest, TheRulesFromAnEmptySceneAndAfterOneFaceAndMaterial) {
    menu_update_all();
    // Split in two for reading only; the comparison is with the union of both lists. It is exact,
    // so a command that newly starts on in an empty scene has to be entered here.
    const std::set<int> always_on = {11,  12,  14,  20,  21,  22,  23,  25,  31,  34,  44,  50,  60,
                                     61,  62,  80,  82,  83,  84,  85,  105, 108, 109, 110, 120, 121,
                                     122, 130, 131, 132, 133, 134, 135, 150, 156, 165, 999};
    std::set<int> expected = always_on;
    // 115 and 117 are on because recording and playing are both idle. 9 is on for the empty scene
    // alone and goes off below once there is a face.
    for (int c : {1, 9, 40, 51, 71, 72, 115, 117})
        expected.insert(c);
    EXPECT_EQ(enabled_commands(), expected);
    for (int c : {3, 4, 5, 8, 30, 70, 148, 149})
        EXPECT_EQ(cmd_is_enabled(c), 0) << c;

    add_face();
    ASSERT_EQ(materials_add(1), 1);
    menu_update_all();
    for (int c : {3, 5, 8, 30, 70, 800})
        EXPECT_EQ(cmd_is_enabled(c), 1) << c;
    EXPECT_EQ(cmd_is_enabled(9), 0);
    EXPECT_EQ(cmd_is_enabled(4), 0) << "not saveable: no path";
}

TEST_F(CommandsTest, QuittingWhileAStillRenderRunsOnlyAbortsIt) {
    menu_update_all();
    render_still_running = 1;
    anim_stop = 0;
    // The command reports success but only asks the render and the animation to stop; the user has
    // to quit a second time.
    EXPECT_EQ(cmd_dispatch(999), 1);
    EXPECT_EQ(render_abort, 1);
    EXPECT_EQ(anim_stop, 1);
    EXPECT_EQ(quit_requested, 0);
    // No render really runs here, so the test ends it by clearing the flag.
    render_still_running = 0;
    EXPECT_EQ(cmd_dispatch(999), 1);
    EXPECT_EQ(quit_requested, 1) << "an unmodified scene quits at once";
}

TEST_F(CommandsTest, QuittingAModifiedSceneAsksAndTheAnswersAreHeard) {
    add_face();
    struct Case {
        int answer;
        int quits;
    };
    // Answer 0 quits without saving and 1 stays. 2 quits only if the save succeeds, and as the
    // chooser is cancelled below, the program stays and the scene is not lost.
    const Case cases[] = {{0, 1}, {1, 0}, {2, 0}}; // 2 saves, which fails here
    ShippedInterface screen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        quit_reset();
        scene_root->modified = 1;
        // While the question is up all commands are off, so the rules must have run before 999 can
        // be dispatched.
        menu_update_all();
        long alerts = dlg_alert_last.count;
        ASSERT_EQ(cmd_dispatch(999), 1);
        EXPECT_EQ(dlg_alert_last.count, alerts + 1);
        EXPECT_EQ(dlg_alert_last.prompt, 8);
        EXPECT_EQ(dlg_alert_last.label, 12);
        EXPECT_EQ(dlg_alert_last.end, &quit_answer);
        EXPECT_EQ(quit_question_pending(), 1);
        EXPECT_EQ(quit_requested, 0);
        EXPECT_TRUE(enabled_commands().empty()) << "every command is off while the question is up";
        // A second request while the question waits must not open another one on top of it.
        quit_request();
        EXPECT_EQ(dlg_alert_last.count, alerts + 1) << "no second question";
        ASSERT_TRUE(dlg_is_open());
        Control *button = dlg_button(c.answer); // buttons 22, 23, 24 answer 0, 1, 2
        ASSERT_NE(button, nullptr);
        // Queued before the button is pressed, because the chooser is asked for within that press.
        if (c.answer == 2)
            plat_answer_push_cancel(); // the save chooser is cancelled
        button->on_up(button);
        EXPECT_FALSE(dlg_is_open());
        EXPECT_EQ(quit_requested, c.quits);
        EXPECT_EQ(quit_question_pending(), 0);
        EXPECT_EQ(cmd_is_enabled(999), 1) << "the rules enabled the commands again";
    }
}

TEST_F(CommandsTest, AQuitQuestionThatCannotOpenLeavesTheProgramQuittable) {
    add_face();
    scene_root->modified = 1;
    menu_update_all();
    // No interface description is loaded here: window 21 cannot open.
    long beeps = plat_beep_count();
    EXPECT_EQ(cmd_dispatch(999), 1);
    // The commands are switched off for the question, so a question that fails to open has to undo
    // this: pending is cleared, the commands are on again and one beep tells the user. Otherwise
    // the program could no longer be quit.
    EXPECT_EQ(quit_question_pending(), 0);
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(cmd_is_enabled(999), 1);
    EXPECT_EQ(cmd_is_enabled(1), 1);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    scene_root->modified = 0;
    EXPECT_EQ(cmd_dispatch(999), 1);
    EXPECT_EQ(quit_requested, 1);
}

// A quit that arrives while command 999 is off (start-up, a modal window) is kept and carried out
// by the first pump after the command is on again; one that arrives while the quit question
// itself is up is that question's business.
TEST_F(CommandsTest, AQuitWhileTheCommandIsOffIsKept) {
    ShippedInterface screen;
    menu_enable_all(0);
    // The close event arrives through the pump, the command through the dispatcher, which refuses
    // it with 0. Both must leave the same kept request.
    for (int source = 0; source < 2; ++source) {
        SCOPED_TRACE(source == 0 ? "the close event" : "the command");
        quit_reset();
        if (source == 0) {
            plat_inject_quit();
            pump_message();
        } else {
            EXPECT_EQ(cmd_dispatch(999), 0);
        }
        EXPECT_EQ(quit_requested, 0);
        EXPECT_EQ(quit_kept(), 1);
        // Pumping while the command is off must neither carry the request out nor lose it.
        pump_message();
        EXPECT_EQ(quit_requested, 0) << "still off";
    }
    menu_update_all();
    ASSERT_EQ(cmd_is_enabled(999), 1);
    // No new quit is sent here; the kept one alone is carried out, and is then used up.
    pump_message();
    EXPECT_EQ(quit_requested, 1);
    EXPECT_EQ(quit_kept(), 0);

    // Under the quit question: closing again asks nothing more and keeps nothing.
    quit_reset();
    add_face();
    scene_root->modified = 1;
    menu_update_all();
    ASSERT_EQ(cmd_dispatch(999), 1);
    ASSERT_EQ(quit_question_pending(), 1);
    // Refused as above, but not kept: a kept request would quit at the next pump even though the
    // user cancels the question.
    EXPECT_EQ(cmd_dispatch(999), 0);
    EXPECT_EQ(quit_kept(), 0);
    Control *cancel = dlg_button(1);
    ASSERT_NE(cancel, nullptr);
    cancel->on_up(cancel);
    pump_message();
    EXPECT_EQ(quit_requested, 0);
    EXPECT_EQ(quit_question_pending(), 0);
}

TEST_F(CommandsTest, TheOptionNoticeShowsOnlyAfterSixQuietSeconds) {
    menu_update_all();
    preview_set_up = 1;
    struct Step {
        std::int64_t ms;
        bool shows;
    };
    // The quiet time counts from the last option command, not from the last notice. 18000 is 8
    // seconds after the notice at 10000 but only 5 after the command at 13000, so it stays silent;
    // 25000 is 7 seconds after the one before and shows it again.
    const Step steps[] = {{10000, true}, {13000, false}, {18000, false}, {25000, true}};
    int command = 60;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.ms);
        plat_clock_set(s.ms);
        long shown = status_shown.count;
        long beeps = plat_beep_count();
        ASSERT_EQ(cmd_dispatch(command), 1);
        EXPECT_EQ(status_shown.count, shown + (s.shows ? 1 : 0));
        EXPECT_EQ(plat_beep_count(), beeps + (s.shows ? 1 : 0));
        command = command == 62 ? 60 : command + 1; // 60, 61, 62 share the one notice
    }
    EXPECT_STREQ(status_shown.text, msg_text_b2(13));
    EXPECT_EQ(status_shown.error, 1);
}

TEST_F(CommandsTest, OptionCommandsToggleTheirOptionOrTheRunningRendersCopy) {
    menu_update_all();
    EXPECT_EQ(cmd_dispatch(61), 1);
    EXPECT_EQ(transparency_enabled, 1);
    EXPECT_EQ(cmd_is_checked(61), 1);
    long frees = shadow_map_counts.frees;
    // Two calls turn the option on and off again, and the count rises by one only, so turning it
    // on frees nothing.
    EXPECT_EQ(cmd_dispatch(62), 1);
    EXPECT_EQ(cmd_dispatch(62), 1);
    EXPECT_EQ(shadow_maps_enabled, 0);
    EXPECT_EQ(shadow_map_counts.frees, frees + 1) << "turning it off frees the shadow maps";
    // With both flags set the command changes the render's own copy. The global option and its
    // check mark must then stay as they were.
    render_still_running = render_option_copy = 1;
    EXPECT_EQ(cmd_dispatch(60), 1);
    EXPECT_EQ(ray_tracing_enabled, 0) << "the running render's copy changed instead";
    EXPECT_EQ(cmd_is_checked(60), 0);
}

TEST_F(CommandsTest, RecordAndPlayStepThroughTheirStates) {
    menu_update_all();
    struct Step {
        int command;
        RecordPlayState state;
        int flags;
    };
    EXPECT_EQ(record_play_flags(), 5);
    // Bits 0 to 3 of the flags stand for commands 115 to 118. Idle is 5, binary 0101, which allows
    // 115 and 117; recording is 2, only 116; playing is 8, only 118.
    const Step steps[] = {{115, RecordPlayState::recording, 2},
                          {116, RecordPlayState::idle, 5},
                          {117, RecordPlayState::playing, 8},
                          {118, RecordPlayState::idle, 5}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.command);
        ASSERT_EQ(cmd_dispatch(s.command), 1);
        EXPECT_EQ(record_play_state(), s.state);
        EXPECT_EQ(record_play_flags(), s.flags);
        for (int bit = 0; bit < 4; ++bit)
            EXPECT_EQ(cmd_is_enabled(115 + bit), (s.flags >> bit) & 1) << 115 + bit;
    }
    EXPECT_STREQ(record_play_last_file, "memo.amf");
    EXPECT_EQ(cmd_dispatch(116), 0) << "stop record is off while idle";
    ASSERT_EQ(cmd_dispatch(117), 1);
    // Playing can also end by itself, without command 118, and must come back to the same idle
    // state.
    record_play_end(); // the playing's end callback
    EXPECT_EQ(record_play_state(), RecordPlayState::idle);
    EXPECT_EQ(record_play_flags(), 5);
}

TEST_F(CommandsTest, AnExceptionOfAnUndoIsLoggedAndBeeped) {
    menu_update_all();
    struct Case {
        int panel;
        const char *text;
    };
    // Panel 42's editor undoing an edit of the current view while the set holds no view.
    const Case cases[] = {{42, "no current parallel view"}};
    for (const Case &c : cases) {
        clear_error_log();
        parallel_view_reset();
        // The undo operation needs a current view, and the reset has just emptied the set, so it
        // throws. The dispatcher must catch this, log the text, beep, and still report the command
        // as handled.
        ui_parallel_view_editor()->undo_op = parallel_undo_width;
        current_panel_id = c.panel;
        long beeps = plat_beep_count();
        EXPECT_EQ(cmd_dispatch(20), 1);
        EXPECT_EQ(plat_beep_count(), beeps + 1);
        EXPECT_NE(read_error_log().find(c.text), std::string::npos) << read_error_log();
        ui_parallel_view_editor()->undo_op = 0;
        current_panel_id = 0;
    }
}

TEST_F(CommandsTest, ExpertModeShowsItsMessageAndReopensTheColourPanel) {
    menu_update_all();
    materials_add(1);
    material_select(0);
    // The panel number is set by hand, so the command believes the colour panel is open. It is set
    // again before the second call because the first leaves it at 0.
    current_panel_id = 1;
    ASSERT_EQ(cmd_dispatch(108), 1);
    EXPECT_EQ(expert_mode, 1);
    EXPECT_STREQ(status_shown.text, msg_text(62));
    // The colour panel is closed to be reopened in the other form; without the interface
    // description (loaded in the materials' panel tests, which see it reopen) it cannot open.
    EXPECT_EQ(current_panel_id, 0);
    current_panel_id = 1;
    ASSERT_EQ(cmd_dispatch(108), 1);
    EXPECT_EQ(expert_mode, 0);
    EXPECT_STREQ(status_shown.text, msg_text(63));
    EXPECT_EQ(current_panel_id, 0);
}

TEST_F(CommandsTest, Command156RendersTheCurrentCameraAndPutsEverythingBack) {
    menu_update_all();
    // The counter of recorded renders is compared before and after, which shows a render that was
    // not started as well as one that was.
    long runs = render_still_record.runs;
    EXPECT_EQ(cmd_dispatch(156), 1);
    EXPECT_EQ(render_still_record.runs, runs) << "an empty camera table renders nothing";

    CameraRecord &cam = camera_table.records[0];
    cam = CameraRecord{};
    cam.eye[0] = 10, cam.eye[2] = 5;
    cam.up[0] = 1; // a tilted up vector: the render uses (0, 1, 0)
    cam.fov = 45;
    camera_table.count = 1;
    // The preview has transparency on while the still settings have it off. The render must see 1
    // and the settings must hold 0 afterwards, so borrowing and putting back are both visible.
    transparency_enabled = 1;
    camera.eye[0] = 0;
    still_render_settings.transparency = 0;
    std::string folder = ::testing::TempDir() + "cmd156_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    // The settings are global and the fixture does not reset them, so the test keeps a copy and
    // puts it back at the end.
    StillRenderSettings kept = still_render_settings;
    std::snprintf(still_render_settings.output_folder, sizeof still_render_settings.output_folder, "%s",
                  folder.c_str());
    std::snprintf(still_render_settings.output_name, sizeof still_render_settings.output_name, "cam");
    still_render_settings.width = 16, still_render_settings.height = 12;
    // The record is what the render saw; the driver itself is not run here.
    render_still_driver = [](int, void (*)(), int, int) {};
    EXPECT_EQ(cmd_dispatch(156), 1);
    // Put back before the ASSERT, which could leave the test early and hand the empty driver to
    // the tests that follow.
    render_still_driver = render_still;
    ASSERT_EQ(render_still_record.runs, runs + 1) << "the first record when none is current";
    EXPECT_EQ(render_still_record.eye[0], 10);
    EXPECT_EQ(render_still_record.up[1], 1);
    EXPECT_EQ(render_still_record.up[0], 0);
    EXPECT_EQ(render_still_record.fov, 45);
    EXPECT_EQ(render_still_record.settings.transparency, 1) << "the preview's options";
    EXPECT_EQ(camera.eye[0], 0) << "the view camera is put back";
    EXPECT_EQ(still_render_settings.transparency, 0);
    still_render_settings = kept;
    EXPECT_EQ(cam.up[0], 1) << "and the record";
}

TEST_F(CommandsTest, Command156KeepsTheRecordsRoll) {
    menu_update_all();
    CameraRecord &cam = camera_table.records[0];
    cam = CameraRecord{};
    cam.eye[2] = 10; // looking along -z at the origin
    cam.up[1] = 1;
    cam.roll = 0.3;
    cam.fov = 45;
    camera_table.count = 1;
    long runs = render_still_record.runs;
    render_still_driver = [](int, void (*)(), int, int) {}; // the record is what the render saw
    EXPECT_EQ(cmd_dispatch(156), 1);
    render_still_driver = render_still;
    ASSERT_EQ(render_still_record.runs, runs + 1);
    // What the render sees may differ from 0.3 by up to 0.002, but the record itself is compared
    // exactly below, so it has to get its old value back and not a recalculated one.
    EXPECT_NEAR(render_still_record.roll, 0.3, 2e-3);
    EXPECT_EQ(cam.roll, 0.3) << "the record is put back";
}

} // namespace
