// The preview's restart: the projection against one cast ray per pixel in both views, and the
// restart's cases (an empty scene, hidden faces, ties, thin faces and edges, every 512th face,
// an abort during the sample loop, the rebuild's command state, a restart asked from the
// rebuild's own event turns, and a quit asked meanwhile).
#include <cmath>
#include <functional>

#include "app/commands.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/menu.h"
#include "app/progress.h"
#include "app/respack.h"
#include "app/subimage.h"
#include "app/timers.h"
#include "core/dirs.h"
#include "editors/camera_table.h"
#include "materials/material.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "preview/preview_control.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_store.h"
#include "preview/samples.h"
#include "scene/document_openers.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Holds copies, not pointers to samples, so that one picture can still be compared after the
// samples behind it have been replaced.
struct Pixel {
    PagedRef face;
    float point[3];
};

std::vector<Pixel> head_faces() {
    std::vector<Pixel> out((std::size_t)(preview_width * preview_height));
    for (int line = 0; line < preview_height; ++line) {
        for (int x = 0; x < preview_width; ++x) {
            Pixel &p = out[(std::size_t)(line * preview_width + x)];
            const PreviewSample *s = preview_sample_of_pixel(x, line);
            // A background pixel has no sample; it gets the none reference and a zero point, so
            // two background pixels compare equal.
            p.face = s ? s->face : paged_ref_none_value;
            for (int k = 0; k < 3; ++k)
                p.point[k] = s ? s->point[k] : 0.0f;
        }
    }
    return out;
}

std::function<void()> timer_action;
void run_timer_action() {
    if (timer_action)
        timer_action();
}

class RestartTest : public PreviewTest {
  protected:
    // The action refers to locals of the finished test, so it goes first. The tool reset flag is
    // raised again because one test lowers it, and the next would then see no progress window.
    void TearDown() override {
        timer_action = nullptr;
        preview_set_tool_reset_flag(1);
        PreviewTest::TearDown();
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
    }
    // The shipped interface, for the progress window.
    static void shipped_interface() {
        // The steps build on each other: the program folder, the folders derived from it, the
        // resources, then the interface. The emptied folder table keeps dirs_init from starting
        // with values of an earlier test.
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        itf_load(0);
        progress_state_reset();
    }
};

// Two independent ways to the same picture: preview_at projects the faces, fixture_cast_samples
// asks the ray engine pixel by pixel. Rounding may decide an edge pixel differently, so a
// difference is allowed there and nowhere else.
TEST_F(RestartTest, TheProjectionAgreesWithOneRayPerPixel) {
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "perspective");
        build_scene(parallel);
        preview_at(320, 240);
        std::vector<Pixel> projected = head_faces();
        // Fresh heads before the casting. It writes only pixels that hit something, so a projected
        // head left in place would pass for a cast one.
        scene_pixel_hits_alloc(320 * 240);
        fixture_cast_samples(320, 240);
        std::vector<Pixel> cast = head_faces();
        int same = 0, covered = 0, off_boundary = 0;
        for (int line = 0; line < 240; ++line) {
            for (int x = 0; x < 320; ++x) {
                const Pixel &p = projected[(std::size_t)(line * 320 + x)], &c = cast[(std::size_t)(line * 320 + x)];
                covered += c.face != paged_ref_none_value;
                if (p.face == c.face) {
                    same++;
                    // The loop ends at once for a background pixel, which has no point. The
                    // tolerance grows with the coordinate: at 300 it is about 0.03.
                    for (int k = 0; p.face != paged_ref_none_value && k < 3; ++k)
                        EXPECT_NEAR(p.point[k], c.point[k], 1e-4 * (1 + std::fabs(c.point[k])));
                    continue;
                }
                // A pixel that differs lies where the oracle's faces change.
                bool boundary = false;
                // Looks at the pixel and its eight neighbours, leaving out those beyond the
                // picture's edge.
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = line + dy;
                        if (nx >= 0 && nx < 320 && ny >= 0 && ny < 240 &&
                            cast[(std::size_t)(ny * 320 + nx)].face != c.face)
                            boundary = true;
                    }
                }
                off_boundary += !boundary;
            }
        }
        EXPECT_GT(covered, 320 * 240 / 2) << "the scene fills the view";
        // 76723 of the 76800 pixels must agree, so at most 77 may differ, and the next check wants
        // each of those on a boundary.
        EXPECT_GE(same, 320 * 240 * 999 / 1000);
        EXPECT_EQ(off_boundary, 0);
        // Without a new start the parallel view would get a second copy of the scene and the
        // camera.
        PreviewTest::TearDown();
        PreviewTest::SetUp();
    }
}

// A scene of its own: faces in one material each side of the view, in front of a camera looking
// along +z from the origin.
int flat_material(MaterialFlags flags = 0) {
    // No property tree is attached: these tests ask which face a pixel shows, not its colour.
    int m = materials_count();
    materials_add(1);
    material_set_flags(m, flags);
    return m;
}
int v(double x, double y, double z) {
    double p[3] = {x, y, z};
    scene_vertex_append(p);
    return scene_root->vertices.count - 1;
}
void square(int m, double x0, double y0, double x1, double y1, double z) {
    // The order a, b, c goes +y then +x, so the right-hand normal is -z, towards the eye of
    // camera_along_z. Each square adds two faces, which the tests count on when they name faces by
    // index.
    int a = v(x0, y0, z), b = v(x0, y1, z), c = v(x1, y1, z), d = v(x1, y0, z);
    scene_add_triangle(m, a, b, c, false);
    scene_add_triangle(m, a, c, d, false);
}
void camera_along_z(bool parallel) {
    CameraRecord record = camera_record_default();
    // The eye stands at z = -500 and looks at the origin, so a smaller z is nearer: a square at
    // -100 lies in front of one at 0.
    record.eye[0] = record.eye[1] = 0, record.eye[2] = -500;
    record.target[0] = record.target[1] = record.target[2] = 0;
    record.fov = 50;
    record.flags = 1 | 2 | (parallel ? 0x200u : 0u);
    camera_add_record(&record);
    camera_select_current();
}
// Counts the pixels whose sample lies on this face. Every call reads the whole picture again.
int faces_covering(int face_index) {
    PagedRef ref = face_ref_from_index(face_index);
    int n = 0;
    for (const Pixel &p : head_faces())
        n += p.face == ref;
    return n;
}

// Goes through three resets: without faces, with one square, and with the square but the tool
// reset flag lowered. The number of openings stays 0, becomes 1 and stays 1.
TEST_F(RestartTest, AnEmptySceneShowsNoProgressAndOnlyBackground) {
    shipped_interface();
    camera_along_z(false);
    preview_at(64, 32);
    EXPECT_EQ(progress_state().opens, 0);
    for (const Pixel &p : head_faces())
        ASSERT_EQ(p.face, paged_ref_none_value);
    EXPECT_EQ(preview_plane_count(preview_background_mask), 64 * 32);
    preview_refine_until_idle();
    EXPECT_EQ(preview_stats.background_pixels, 64 * 32);
    // With a face the progress window shows faces and lines, and closes again.
    square(flat_material(), -50, -50, 50, 50, 0);
    preview_reset_all();
    EXPECT_EQ(progress_state().opens, 1);
    EXPECT_EQ(progress_state().title_message, 68);
    EXPECT_EQ(progress_state().bars[0].message, 75);
    // The first bar counts faces, two for the one square, and the second the picture's 32 lines.
    EXPECT_EQ(progress_state().bars[0].maximum, 2);
    EXPECT_EQ(progress_state().bars[1].message, 76);
    EXPECT_EQ(progress_state().bars[1].maximum, 32);
    EXPECT_EQ(progress_state().bars[1].value, 32);
    EXPECT_FALSE(progress_window());
    preview_set_tool_reset_flag(0);
    preview_reset_all();
    EXPECT_EQ(progress_state().opens, 1) << "no progress without the tool reset";
}

TEST_F(RestartTest, HiddenFacesTiesAndThinFaces) {
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "perspective");
        int hidden = flat_material(material_flag_hidden), front = flat_material(), back = flat_material();
        // Nearest to the eye, so if the hidden flag were ignored these faces would cover the
        // squares behind them.
        square(hidden, -40, -40, 40, 40, -100); // faces 0, 1: in front of everything
        square(front, -60, -60, 60, 60, 0);     // faces 2, 3
        square(back, -60, -60, 60, 60, 0);      // faces 4, 5: the same place
        // Face 6: within one integer line of the picture; face 7: an edge inside one line.
        int a = v(-200, 150, 0), b = v(-100, 150.2, 0), c = v(-150, 150.4, 0);
        // The triangle is 100 units wide but only 0.4 high, so it fits between two lines of the
        // picture and must leave no pixel.
        scene_add_triangle(front, a, b, c, false);
        camera_along_z(parallel);
        preview_at(96, 64);
        EXPECT_EQ(faces_covering(0) + faces_covering(1), 0) << "hidden";
        EXPECT_EQ(material_preview_mask(hidden), nullptr) << "in no mask";
        EXPECT_GT(faces_covering(2) + faces_covering(3), 200);
        // At equal depth a later face doesn't replace an earlier one. All pixels of the shared
        // place stay with faces 2 and 3, and the back material never gets a mask.
        EXPECT_EQ(faces_covering(4) + faces_covering(5), 0) << "the first face keeps a tie";
        EXPECT_EQ(faces_covering(6), 0) << "a face within one line";
        EXPECT_EQ(material_preview_mask(back), nullptr);
        EXPECT_GT(preview_plane_count(material_preview_mask(front)), 200);
        PreviewTest::TearDown();
        PreviewTest::SetUp();
    }
}

// The three faces under test are those whose index divides by 512. Each stands in a corner of its
// own, so if one were left out during the projection, no other face would fill its pixels and the
// count would drop to 0.
TEST_F(RestartTest, EveryFiveHundredAndTwelfthFaceIsProjected) {
    int m = flat_material();
    // 1100 faces: most far away in the middle, faces 0, 512 and 1024 alone in their own corners.
    auto alone = [&](double cx, double cy) {
        int a = v(cx - 20, cy - 20, 0), b = v(cx - 20, cy + 20, 0), c = v(cx + 20, cy + 20, 0);
        scene_add_triangle(m, a, b, c, false);
    };
    for (int i = 0; i < 1100; ++i) {
        if (i == 0)
            alone(-150, -150);
        else if (i == 512)
            alone(150, -150);
        else if (i == 1024)
            alone(150, 150);
        else {
            // All other faces share one small place in the middle, away from the three corners,
            // and only bring up the count.
            int a = v(-10, -10, 100), b = v(-10, 10, 100), c = v(10, 10, 100);
            scene_add_triangle(m, a, b, c, false);
        }
    }
    camera_along_z(false);
    preview_at(128, 128);
    for (int face : {0, 512, 1024})
        EXPECT_GT(faces_covering(face), 20) << face;
}

TEST_F(RestartTest, AnAbortDuringTheSampleLoopLeavesTheLinesAboveOnTheBackground) {
    build_scene();
    plat_clock_set_auto_step(1);
    int abort_line = -1;
    timer_action = [&] {
        if (preview_rebuild_line() >= 100 && abort_line < 0) {
            abort_line = preview_rebuild_line();
            progress_abort = 1;
            return;
        }
        // Started again with no delay, so that every event turn of the rebuild looks at the line.
        timer_start(callback_plain(run_timer_action), 0, 1);
    };
    timer_start(callback_plain(run_timer_action), 0, 1);
    preview_at(320, 240);
    plat_clock_set_auto_step(0);
    ASSERT_EQ(abort_line, 100);
    std::vector<Pixel> heads = head_faces();
    int below = 0;
    for (int line = 0; line < 240; ++line) {
        for (int x = 0; x < 320; ++x) {
            PagedRef f = heads[(std::size_t)(line * 320 + x)].face;
            if (line > abort_line)
                ASSERT_EQ(f, paged_ref_none_value) << x << "," << line;
            else
                below += f != paged_ref_none_value;
        }
    }
    EXPECT_GT(below, 1000);
    // Lowered before the next reset, which is to run through to the last line.
    progress_abort = 0;
    preview_reset_all();
    heads = head_faces();
    int above = 0;
    // Starts at pixel 101 * 320 = 32320, the first one above the line of the abort.
    for (std::size_t i = (std::size_t)(101 * 320); i < heads.size(); ++i)
        above += heads[i].face != paged_ref_none_value;
    EXPECT_GT(above, 1000) << "the next restart builds them";
}

// The timer runs once inside the rebuild and writes down what it sees there; the checks come after
// preview_restart has returned and compare it with the state afterwards.
TEST_F(RestartTest, TheRebuildHoldsQuitAndItsFlagAndRestartsAskedMeanwhileFollowIt) {
    build_scene();
    preview_at(64, 48);
    // During the rebuild: quit disabled, the flag raised, documents refused; a restart asked from
    // the face loop's event turn is run once more right after.
    struct Seen {
        // The values start at -1, which none of the checks accept, so a timer that never ran can't
        // pass for a correct state.
        int quit_enabled = -1, rebuilding = -1, busy = -1;
        bool opened = true;
        long beeps = 0;
    } seen;
    int turns = 0;
    timer_action = [&] {
        // Acts on the first turn only, so the restart asked below can't ask for another.
        if (turns++ == 0) {
            seen.quit_enabled = cmd_is_enabled(999);
            seen.rebuilding = preview_rebuilding;
            seen.busy = document_busy;
            long beeps = plat_beep_count();
            // A missing file would fail to open as well. What shows the refusal is the beep
            // together with the busy flag.
            seen.opened =
                opener_list_open_file(document_openers, "/nonexistent.qdl", Quenor::CDocumentAction(1, 0), 0);
            seen.beeps = plat_beep_count() - beeps;
            preview_restart(1); // from inside the rebuild: recorded, not run
        }
    };
    timer_start(callback_plain(run_timer_action), 0, 1);
    // The rebuild must put back the value it found, not simply 0.
    int busy_before = document_busy;
    preview_restart(0);
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(seen.quit_enabled, 0);
    EXPECT_EQ(seen.rebuilding, 1);
    EXPECT_EQ(seen.busy, 1);
    EXPECT_FALSE(seen.opened);
    EXPECT_EQ(seen.beeps, 1) << "refused as during a read";
    EXPECT_EQ(cmd_is_enabled(999), 1);
    EXPECT_EQ(preview_rebuilding, 0);
    EXPECT_EQ(document_busy, busy_before);
    // The reset that followed built the samples anew: as many as one rebuild makes.
    ASSERT_NE(scene_root->hits, nullptr);
    EXPECT_GT(scene_root->hits->count, 0);
    EXPECT_EQ(ui_cursor_index(), 0) << "the arrow";
}

// A quit that the rebuild refuses is remembered and carried out at its end. The second half shows
// the limit: a quit refused while the command is disabled for another reason leaves nothing behind
// for the next rebuild to run.
TEST_F(RestartTest, AQuitAskedDuringTheRebuildRunsAtItsEnd) {
    build_scene();
    preview_at(64, 48);
    quit_requested = 0;
    timer_action = [] { cmd_dispatch(999); };
    timer_start(callback_plain(run_timer_action), 0, 1);
    preview_reset_all();
    EXPECT_EQ(quit_requested, 1) << "the refused quit ran once the commands were back";
    quit_requested = 0;
    // Outside a rebuild a disabled quit stays refused.
    menu_enable(999, 0);
    cmd_dispatch(999);
    menu_enable(999, 1);
    preview_reset_all();
    EXPECT_EQ(quit_requested, 0);
}

// Commands 60 and 61 record every pixel's dependencies again, but not while the preview is
// rebuilt: its reset marks every pixel anyway.
TEST_F(RestartTest, OptionCommandsMarkNothingWhileTheRebuildRuns) {
    build_scene();
    preview_at(64, 48);
    // Both flags are set by hand to bring about the state without a real rebuild, and are lowered
    // at the end.
    preview_set_up = 1;
    for (int rebuilding : {1, 0}) {
        SCOPED_TRACE(rebuilding);
        // Emptied in each round, so marks left by the reset or the round before can't be taken for
        // the command's. Without a rebuild the command marks all 64 * 48 = 3072 pixels.
        plane_clear(preview_planes.dependency);
        preview_rebuilding = rebuilding;
        ASSERT_EQ(cmd_dispatch(61), 1);
        EXPECT_EQ(preview_plane_count(preview_planes.dependency), rebuilding ? 0 : 64 * 48);
        cmd_dispatch(61);
    }
    preview_rebuilding = 0;
    preview_set_up = 0;
}

} // namespace
