// The preview's drop target on the preview fixture's scene refined to idle, driven through the
// platform's drag loop (a timed path of injected input played by the loop's turn on the manual
// clock) and through desktop drops: the panels and payloads it takes, shaders queued and applied
// to the material under the drop point, billboard files added, billboard drags moved and ended,
// incomplete payloads, and the window made again under a drag and a queued record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/itf_reader.h"
#include "app/respack.h"
#include "platform/files.h"
#include "app/event_turn.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "library/billboard_manager.h"
#include "library/drop_target.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "platform/dnd.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_drop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "scene/scene_document.h"
#include "tests/library/library_fixture.h"
#include "tests/library/billboard_fixture.h"
#include "tests/preview/preview_fixture.h"

namespace {

// One timed action of a drag. The time counts from drag_start, not from the clock's zero, so a
// step can be written without knowing what the manual clock reads.
struct Step {
    std::int64_t at_ms;
    std::function<void()> action;
};
// Filled again by drag_over for each drag and played by path_turn, strictly in vector order.
std::vector<Step> path;
// Index of the first step not yet run. It must go back to 0 whenever path is replaced, or the new
// path would start in its middle or be skipped.
std::size_t next_step;
std::int64_t drag_start;

// The loop's turn: the path's due steps, then the program's own turn and timers.
void path_turn() {
    // Only the step at next_step is tested, so a step that is not due holds back those behind it
    // even if their times have passed. The index moves on before the action runs, so a turn
    // entered from inside an action cannot play the same step twice.
    while (next_step < path.size() && plat_clock_ms() - drag_start >= path[next_step].at_ms)
        path[next_step++].action();
    // Running the program's turn after the steps lets it see their injected input in the same
    // turn, and a timer that a step starts is in the table before timer_run_due looks at it.
    ctl_event_loop();
    timer_run_due();
}

const std::string checker = std::string(TESSARINE_SOURCE_DIR) + "/data/shaders/checker.SDR";

// Each element is wrapped in its own Item and inserted as it stands, without escaping, so callers
// pass finished markup. An empty list gives the bare XML.Items pair.
std::string items_of(const std::vector<std::string> &elements) {
    std::string xml = "<XML.Items>";
    for (const std::string &e : elements)
        xml += "<Item>" + e + "</Item>";
    return xml + "</XML.Items>";
}
const std::string one_shader = items_of({"<Qdl-Shader Name=\"Bricks.SDR\">4</Qdl-Shader>"});

// The current family's item 4 is "Bricks.SDR", which one_shader names.
class PreviewDropTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tessarine-preview-drop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        temp = pattern;
        // Must be read before use_family below, which changes the working directory; TearDown
        // returns to this one.
        cwd = std::filesystem::current_path();
        libtest::make_family(temp, "Tests", {"b0", "b1", "b2", "b3", "Bricks"});
        // Puts the checker's contents under the name Bricks.SDR, overwriting what make_family may
        // have written there, so that applying item 4 loads a real shader.
        std::filesystem::copy_file(checker, temp + "/Tests/Bricks.SDR",
                                   std::filesystem::copy_options::overwrite_existing);
        libtest::use_family(temp, "Tests");
        // The mouse, billboard, hover and status state is global and outlives a test, so it is
        // reset here before the scene is built.
        preview_mouse_reset();
        tes_bb_mgr_clear_for_test();
        shaderlib_hover_reset();
        status_shown = {};
        build_scene();
        preview_at(64, 48);
        // The helpers find materials through the preview's samples, so the picture has to be
        // refined before a test asks for a pixel.
        settle_idle();
        drain();
        path.clear();
        next_step = 0;
        plat_drag_set_turn(path_turn);
        // Building the scene may have marked it modified; from here a value of 1 comes from the
        // test's own action.
        scene_root->modified = 0;
    }
    void TearDown() override {
        // Records left by a test go first, while the window, shaders and scene they may refer to
        // still exist.
        Quenor::drop_queue_clear();
        event_turn_reset();
        tes_bb_mgr_clear_for_test();
        preview_mouse_reset();
        shaderlib_clear();
        dirs_init();
        std::filesystem::current_path(cwd); // selecting the family entered its folder
        std::error_code ec;
        std::filesystem::remove_all(temp, ec);
        PreviewTest::TearDown();
    }
    // A pixel of material m (or of the background, m = -1) away from the picture's edges.
    static bool pixel_of(int m, int *x, int *line) {
        // The margin of 4 keeps the probes, which reach 2 pixels each way, inside the picture. At
        // 64 x 48 the columns tried are 4 to 59, so the probes stay within 2 to 61.
        for (int l = 4; l < preview_height - 4; ++l) {
            for (int c = 4; c < preview_width - 4; ++c) {
                bool all = true;
                // Probes a cross of 9 pixels, two out in each direction, and stops at the first
                // mismatch. A point on the border between two materials is thus refused, where a
                // small shift could hit the neighbour.
                for (int d = -2; d <= 2 && all; ++d) {
                    const PreviewSample *a = preview_sample_of_pixel(c + d, l), *b = preview_sample_of_pixel(c, l + d);
                    all = m < 0 ? !a && !b : a && b && a->material == m && b->material == m;
                }
                if (all) {
                    *x = c, *line = l;
                    return true;
                }
            }
        }
        // The outputs are left untouched when no pixel fits, so the caller's starting values
        // remain.
        return false;
    }
    static PlatPoint window_point_of(int m) {
        int x = 0, line = 0;
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. On failure
        // the test goes on with the point of pixel 0, 0.
        EXPECT_TRUE(pixel_of(m, &x, &line)) << "material " << m;
        preview_to_window_xy(&x, &line);
        return {x, line};
    }
    static PlatPoint screen_of(int m) {
        PlatPoint w = window_point_of(m);
        // The handle is read from the record at each call, so the point is still right after the
        // window has been made again.
        return plat_client_to_screen(preview_window_record->handle, w);
    }
    // The caller owns the returned reference and has to release it, as drag_over does once the
    // drag has returned.
    static PlatDataObject *payload(const std::string &xml) {
        PlatDataObject *data = PlatDataObject::create();
        data->set(plat_format_register("Quenor-XML"), xml);
        return data;
    }
    // A drag that starts over the material's pixel, rests there and is released.
    static unsigned drag_over(int m, const std::string &xml, std::vector<Step> extra = {}) {
        PlatPoint at = screen_of(m);
        // The pointer is placed and its events drained before the drag begins, so the drag starts
        // at rest over the material instead of travelling there.
        plat_inject_pointer(at.x, at.y);
        drain();
        path = std::move(extra);
        // The release goes behind the extra steps whatever their times. With an extra step at 400
        // it waits although 120 has passed, and both run in the turn at 400, the extra one first.
        path.push_back({120, [] { plat_inject_button(false); }});
        next_step = 0;
        drag_start = plat_clock_ms();
        PlatDataObject *data = payload(xml);
        // Does not return until the drag has ended. Meanwhile the loop calls path_turn, which
        // plays the release; a path without one would leave the button down.
        unsigned effect = plat_do_drag(data, PLAT_DROP_COPY | PLAT_DROP_MOVE);
        data->release();
        return effect;
    }
    static void desktop_drop(int m, const std::string &file) {
        plat_inject_drop({file}, screen_of(m));
        drain();
    }
    static void timer_passes(int n) {
        for (int i = 0; i < n; ++i)
            timer_run_due();
    }
    // The value pixel_of reads as "no sample here"; any negative number would do there.
    static int background() { return -1; }
    std::string temp;
    std::filesystem::path cwd;
};

TEST_F(PreviewDropTest, TheDropIsTakenInTheMaterialAndBillboardPanelsOnly) {
    struct Case {
        int panel;
        std::string xml;
        unsigned effect;
    };
    std::vector<Case> cases;
    for (int panel : {1, 4, 5, 6, 8, 31, 57, 58, 60, 70})
        cases.push_back({panel, one_shader, PLAT_DROP_COPY});
    cases.push_back({7, one_shader, PLAT_DROP_NONE});
    cases.push_back({0, one_shader, PLAT_DROP_NONE});
    cases.push_back({1, items_of({"<Qdl-Shader>4</Qdl-Shader>", "<Fichier>file:///tmp/a.SDR</Fichier>"}),
                     PLAT_DROP_COPY}); // the preview's own rule takes files beside shaders
    cases.push_back({1, "<XML.Items><Item>", PLAT_DROP_NONE});           // unreadable
    cases.push_back({1, items_of({"<Texte>words</Texte>"}), PLAT_DROP_NONE}); // neither kind
    for (const Case &c : cases) {
        current_panel_id = c.panel;
        EXPECT_EQ(drag_over(fixture_floor, c.xml), c.effect) << "panel " << c.panel << ": " << c.xml;
        // Without this an accepted record would stay queued, and the timers run by the next case's
        // drag could apply it to the floor.
        Quenor::drop_queue_clear();
    }
}

TEST_F(PreviewDropTest, AShaderDroppedOnTheFloorIsAppliedToItAtTheNextTimerPass) {
    current_panel_id = 1;
    // Static, so that the step's lambda can write it without a capture. The -1 values set next
    // show a step that never ran, since the test expects kind 3.
    static DropHighlight resting;
    resting = {-1, -1};
    // Applying a shader is recognised by the tree pointer changing, so the old pointer is kept
    // only for comparison.
    PropNode *floor_tree = material_tree(fixture_floor);
    EXPECT_EQ(drag_over(fixture_floor, one_shader, {{400, [] { resting = drop_highlight(); }}}), PLAT_DROP_COPY);
    EXPECT_EQ(resting.kind, 3) << "the floor was lit while the drag rested on it";
    EXPECT_EQ(resting.index, fixture_floor);
    EXPECT_EQ(drop_highlight().kind, -1) << "the drop removed the highlight";
    EXPECT_EQ(Quenor::drop_queue_count(), 1);
    EXPECT_EQ(material_tree(fixture_floor), floor_tree) << "nothing applied before the timer";
    timer_passes(1);
    EXPECT_NE(material_tree(fixture_floor), floor_tree) << "the item's tree";
    EXPECT_STREQ(material_shader_file(fixture_floor), "Bricks.SDR");
    EXPECT_STREQ(material_shader_name(fixture_floor), "Bricks");
    // pixel_of scans in a fixed order, so while the samples keep their materials this is the same
    // point the drop was made at.
    PlatPoint w = window_point_of(fixture_floor);
    PagedRef under = paged_ref_none_value;
    ASSERT_NE(pick_at(&w.x, &w.y, &under, 0, 1), nullptr);
    EXPECT_EQ(material_table.records[fixture_floor].picked_sample, under) << "the floor's picked face is the drop's";
}

TEST_F(PreviewDropTest, ShaderFilesFromTheDesktop) {
    current_panel_id = 5;
    PropNode *cube_tree = material_tree(fixture_cube);
    // Emptied first, so that every bit counted below was set by this drop.
    plane_clear(preview_planes.recompute);
    desktop_drop(fixture_cube, checker);
    timer_passes(1);
    EXPECT_NE(material_tree(fixture_cube), cube_tree) << "the checker's tree";
    EXPECT_STREQ(material_shader_file(fixture_cube), "checker.SDR");
    const std::uint32_t *mask = material_preview_mask(fixture_cube);
    ASSERT_NE(mask, nullptr);
    int marked = 0, outside = 0;
    for (int i = 0; i < preview_planes.words; ++i) {
        // Splits the marked bits by the cube's mask, word by word. With recompute 0111 and mask
        // 0011, marked grows by 2 and outside by 1; the cube is fully and solely marked when
        // marked equals the mask's count and outside is 0.
        marked += __builtin_popcount(preview_planes.recompute[i] & mask[i]);
        outside += __builtin_popcount(preview_planes.recompute[i] & ~mask[i]);
    }
    EXPECT_EQ(marked, preview_plane_count(mask)) << "every pixel of the cube marked";
    EXPECT_EQ(outside, 0);

    struct Case {
        const char *what;
        int target;
        bool error; // status error 29 (else hint 20)
    } cases[] = {{"the background", background(), false}, {"a billboard's material", fixture_floor, true}};
    // The flag alone makes the floor count as a billboard's material; no billboard is created. It
    // is set during the background case too, and cleared after the loop.
    material_set_flags(fixture_floor, material_flag_billboard);
    for (const Case &c : cases) {
        status_shown = {};
        // The floor is watched in both cases, so the background drop must not reach it either.
        PropNode *floor_tree = material_tree(fixture_floor);
        current_panel_id = 5; // applying the first shader opened that shader's own panel
        desktop_drop(c.target, checker);
        timer_passes(1);
        EXPECT_EQ(material_tree(fixture_floor), floor_tree) << c.what;
        EXPECT_EQ(status_shown.count, 1) << c.what;
        EXPECT_EQ(status_shown.beep, 1) << c.what;
        EXPECT_EQ(status_shown.error, c.error ? 1 : 0) << c.what;
    }
    material_clear_flags(fixture_floor, material_flag_billboard);
}

TEST_F(PreviewDropTest, ABillboardFileDroppedOnAFaceIsAdded) {
    // The billboard dialog that the drop opens needs its window from the shipped interface file.
    plat_set_program_folder(TESSARINE_SOURCE_DIR);
    respack_load();
    ASSERT_EQ(itf_load(0), 1);
    char pattern[] = "/tmp/tessarine-bbdrop-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    ASSERT_TRUE(bbtest::write_picture(folder + "/pic.tga", 16, 32, [](int, int) { return 0x20A030u; }));
    bbtest::write_text(folder + "/oak.BB", bbtest::description_text({}));
    // Materials are numbered from 0, so the count before the drop is the index a newly appended
    // one gets: with 3 materials, index 3.
    int materials = materials_count();
    int x = 0, line = 0;
    ASSERT_TRUE(pixel_of(fixture_floor, &x, &line));
    const PreviewSample *under = preview_sample_of_pixel(x, line);
    PlatPoint w = window_point_of(fixture_floor);
    PagedRef ref;
    // pick_at takes its coordinates by pointer, so it works on copies and w keeps the drop point.
    int px = w.x, py = w.y;
    const PreviewSample *hit = pick_at(&px, &py, &ref, 0, 0);
    ASSERT_TRUE(under && hit);
    // Copied before the drop, because the added billboard changes the scene and the sample may not
    // keep its values.
    float expected[3] = {hit->point[0], hit->point[1], hit->point[2]};
    current_panel_id = 70;
    desktop_drop(fixture_floor, folder + "/oak.BB");
    ASSERT_EQ(tes_bb_mgr_count(), 1);
    billboard *bb = tes_bb_mgr_get_item_safe(0);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ((&bb->position().x)[k], expected[k]) << "it stands at the drop point";
    EXPECT_EQ(tes_bb_mgr_index_of(bb), materials) << "with a material of its own";
    EXPECT_EQ(tes_bb_mgr_undo_counts.last_kind_given, 6);
    EXPECT_EQ(current_tool, 30);
    EXPECT_EQ(current_panel_id, 70);
    EXPECT_EQ(scene_root->modified, 1);
    EXPECT_GE(tes_bb_mgr_drop_calls.locates, 1) << "the drop shows the marker (the dialog's refresh does too)";
    EXPECT_EQ(Quenor::drop_queue_count(), 0) << "a billboard file is no shader";

    // The new billboard has changed the picture, so it is refined again before pixel_of searches
    // it for background.
    settle_idle();
    current_panel_id = 70;
    desktop_drop(background(), folder + "/oak.BB");
    EXPECT_EQ(tes_bb_mgr_count(), 1) << "nothing under the pointer: nothing added";
    scene_root->modified = 0;
    desktop_drop(fixture_floor, folder + "/missing.bb");
    EXPECT_EQ(tes_bb_mgr_count(), 1) << "a file that gives no billboard adds nothing";
    EXPECT_EQ(scene_root->modified, 0);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST_F(PreviewDropTest, ABillboardMovedByTheDragFollowsThePointer) {
    current_panel_id = 70;
    PlatPoint w = window_point_of(fixture_floor);
    PagedRef ref;
    int px = w.x, py = w.y;
    const PreviewSample *sample = pick_at(&px, &py, &ref, 0, 0);
    ASSERT_NE(sample, nullptr);
    // The picked sample's point is where the view ray is to pass through. preview_pick_ray then
    // gives the position and normal that the drag must hand to the manager for the same window
    // point.
    double through[3] = {sample->point[0], sample->point[1], sample->point[2]}, expected[3], normal[3];
    ASSERT_EQ(preview_pick_ray(w.x, w.y, through, 0, expected, normal), 1);
    unsigned effect = drag_over(fixture_floor, items_of({"<Qdl-Billboard Id=\"2\" Copy=\"0\"/>"}));
    EXPECT_EQ(effect, PLAT_DROP_MOVE);
    EXPECT_EQ(tes_bb_mgr_drop_calls.moves, 1) << "the overs at the same point move it once";
    EXPECT_EQ(tes_bb_mgr_drop_calls.moved_id, 2);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(tes_bb_mgr_drop_calls.placement.position[k], expected[k], 1e-9);
        EXPECT_NEAR(tes_bb_mgr_drop_calls.placement.direction[k], normal[k], 1e-9);
    }
    EXPECT_EQ(preview_drop_target->reference_point()[0], 0.0f) << "cleared by the drop";
}

TEST_F(PreviewDropTest, ABillboardDragEndingOffTheSceneOrIncomplete) {
    current_panel_id = 70;
    unsigned effect = drag_over(background(), items_of({"<Qdl-Billboard Id=\"3\" Copy=\"1\" IdSource=\"2\"/>"}));
    EXPECT_EQ(effect, PLAT_DROP_NONE);
    EXPECT_EQ(tes_bb_mgr_drop_calls.drops_done, 1);
    EXPECT_EQ(tes_bb_mgr_drop_calls.done_billboard, 3);
    EXPECT_EQ(tes_bb_mgr_drop_calls.done_copy, 1) << "the manager discards the copy";
    EXPECT_EQ(tes_bb_mgr_drop_calls.done_source, 2);
    EXPECT_EQ(status_shown.count, 1) << "hint 20";
    EXPECT_EQ(status_shown.beep, 1);

    // Without "Copy" the overs throw (no effect) and the drop ends without effect.
    tes_bb_mgr_clear_for_test();
    // The first half left a count of 1, which would hide whether the incomplete payload shows a
    // message of its own.
    status_shown = {};
    effect = drag_over(fixture_floor, items_of({"<Qdl-Billboard Id=\"3\"/>"}));
    EXPECT_EQ(effect, PLAT_DROP_NONE);
    EXPECT_EQ(tes_bb_mgr_drop_calls.moves, 0);
    EXPECT_EQ(tes_bb_mgr_drop_calls.drops_done, 0);
    EXPECT_EQ(status_shown.count, 0);
    EXPECT_FALSE(plat_drag_running());
}

// The window made again by a timer while a drag is over it, and while the queue holds a record
// for its target: the old target lives on until the drag and the record let go, and its record is
// dropped unapplied (ASan reports a use after free otherwise).
TEST_F(PreviewDropTest, TheWindowMadeAgainDuringADragAndWithAQueuedRecord) {
    current_panel_id = 1;
    drag_over(fixture_floor, one_shader);
    ASSERT_EQ(Quenor::drop_queue_count(), 1);
    // path_turn runs timers during the next drag, so with its timer left in place the queued
    // record would be applied before the window is made again.
    timer_table_clear(); // the record waits
    CPreviewRecepteur *old_target = preview_drop_target;
    EXPECT_EQ(old_target->references(), 3) << "the creator's, the registration's and the record's";
    auto make_again = [] { preview_window_open(preview_width, preview_height, 0); };
    static void (*again)() = nullptr;
    // The plus turns the captureless lambda into a plain function pointer, and the static variable
    // lets the step below read it without a capture.
    again = +make_again;
    // The step at 30 comes well before the release at 120, and the timer it starts runs from
    // path_turn, so the window is replaced while the button is still down.
    unsigned effect = drag_over(fixture_floor, one_shader,
                                {{30, [] { timer_start(callback_plain(again), 0, 1); }}});
    EXPECT_EQ(effect, PLAT_DROP_COPY) << "the drop landed on the new window's target";
    EXPECT_NE(preview_drop_target, old_target);
    EXPECT_EQ(Quenor::drop_queue_count(), 2);
    int applied = 0;
    // Three passes for two records leave one to spare. Each pass is compared with the tree just
    // before it, so applied counts the passes that changed the floor, not the records taken out.
    for (int pass = 0; pass < 3; ++pass) {
        PropNode *before = material_tree(fixture_floor);
        timer_passes(1);
        applied += material_tree(fixture_floor) != before;
    }
    EXPECT_EQ(applied, 1) << "only the new target's record";
    EXPECT_EQ(Quenor::drop_queue_count(), 0);
}

} // namespace
