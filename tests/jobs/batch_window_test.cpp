// The render queue window on the shipped interface (window 55), driven by injected presses, keys
// and the manual clock: the rows and their marks, names and kinds, the scroll controls, delete,
// the arrows' gate, the two ways of closing, Return, command 84 and the damaged-file count; and
// render later with scripted name answers.
#include <SDL2/SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/anim_table.h"
#include "app/commands.h"
#include "app/control_items.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "core/utf8.h"
#include "jobs/batch_queue.h"
#include "jobs/batch_window.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "render/render_still.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/scene/scene_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std_windows;

// Builds working files by text substitution on one stored image job, puts them into an emptied
// Scripts folder and checks what the queue window and the render-later dialogs make of them.
// BatchWindowTest supplies the folder with its file and click helpers; RenderLaterTest extends it
// with a scene, which the dialogs need. The tests write their files while the window is closed,
// open it, act mostly through injected input, then compare list rows, queue state and the files on
// disk. The queue, damaged count, current panel, command 84 and clock are process-wide, so set-up
// and tear-down between them reset these for each test.
std::string image_job(int index, int to_render, const char *kind = "IMAGE") {
    std::string text = itf_test::read_file(TESSARINE_TEST_DATA "/jobs/image.txt");
    auto replace = [&](const std::string &from, const std::string &to) {
        std::size_t at = text.find(from);
        // Only the first match is replaced, and a field the stored job lacks is passed over
        // silently, so a renamed field there would leave every job with the stored value.
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    replace("-Index 0", "-Index " + std::to_string(index));
    replace("-ToRender 1", "-ToRender " + std::to_string(to_render));
    replace("-BEGIN IMAGE", std::string("-BEGIN ") + kind);
    return text;
}

class BatchWindowTest : public StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        scripts = dirs_scripts_folder(nullptr);
        // Everything in the folder is deleted, so the base set-up must already have pointed it at
        // a test folder. Tests count rows and files exactly and rely on starting from none.
        fs::remove_all(scripts);
        fs::create_directories(scripts);
        batch_clear_queue();
        // The damaged count outlives a window, and one test expects a message for exactly one
        // damaged file.
        batch_damaged_forget();
        current_panel_id = 0;
        menu_enable(84, 1);
    }
    void TearDown() override {
        // A test that fails early can leave the window open; it is closed while the queue it shows
        // still exists.
        if (batch_window_is_open())
            batch_window_close();
        batch_clear_queue();
        // Manual time would otherwise carry over into later tests that wait on the real clock.
        plat_clock_set_manual(false);
        StandardWindows::TearDown();
    }
    void put(const std::string &name, const std::string &text) const {
        std::ofstream(scripts / name, std::ios::binary) << text;
    }
    void put_jobs(int n) const {
        // Job i goes to job<i>.txt with index i and its mark set. A second call with a larger n
        // rewrites the earlier files and adds the rest.
        for (int i = 0; i < n; ++i)
            put("job" + std::to_string(i) + ".txt", image_job(i, 1));
    }
    static std::string row_text(int item, int row) {
        ControlItem *it = ctl_item_by_index(batch_window_control(item), row);
        // The placeholder turns a missing row into a readable mismatch instead of a null
        // dereference.
        return it ? it->text : "<none>";
    }
    // A click in a row of one of the three lists, through the event turns.
    static void click_row(int item, int row) {
        Control *list = batch_window_control(item);
        ASSERT_NE(list, nullptr);
        ControlItem *it = ctl_item_by_index(list, row);
        ASSERT_NE(it, nullptr);
        // Item positions are relative to the list's unscrolled content, so the list's origin is
        // added and its scroll subtracted; the point lies 4 pixels into the row at half its
        // height.
        PlatPoint p = screen_of(list->window, list->x + it->x + 4, list->y + it->y - list->scroll + it->h / 2);
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        // The press and the release each get their own event turns, so the window handles the
        // button going down before it sees it come up.
        turns();
        plat_inject_button(false);
        turns();
    }
    static void press(int item) {
        Control *c = batch_window_control(item);
        ASSERT_NE(c, nullptr);
        click_control(c);
    }
    std::string held(const std::string &name) const { return itf_test::read_file((scripts / name).string()); }

    fs::path scripts;
};

TEST_F(BatchWindowTest, ScrollControlsAreEnabledOnlyWhenTheJobsDoNotFit) {
    // The row capacity comes from the window itself, opened once with a single job, so the test
    // does not depend on a fixed window height.
    put_jobs(1);
    batch_window_open();
    ASSERT_TRUE(batch_window_is_open());
    int rows = batch_window_visible_rows();
    ASSERT_GT(rows, 1);
    batch_window_close();
    // Both sides of the limit: with exactly as many jobs as rows the three controls stay disabled,
    // and one job more enables them. The second put_jobs call adds just that one file.
    for (int n : {rows, rows + 1}) {
        put_jobs(n);
        batch_window_open();
        ASSERT_EQ(ctl_item_count(batch_window_control(11)), n);
        for (int item : {13, 15, 16})
            EXPECT_EQ(ctl_is_enabled(batch_window_control(item)), n > rows ? 1 : 0) << n << " jobs, item " << item;
        batch_window_close();
    }
}

TEST_F(BatchWindowTest, RowsShowMarkNameAndKindAndClicksFlipOrSelect) {
    put("a.b.c.txt", image_job(0, 1));
    put("second.txt", image_job(1, 0, "ANIM"));
    // The name is 23 + 2 x 2 = 27 bytes, 31 with the extension. The wide letters make it overflow
    // the column, and the two-byte letters at its end would show a cut made inside a character.
    std::string long_name = std::string(23, 'W') + "\xC3\xA9\xC3\xA9";
    put(long_name + ".txt", image_job(2, 1, "OBJECT"));
    batch_window_open();
    ASSERT_EQ(ctl_item_count(batch_window_control(10)), 3);
    EXPECT_EQ(row_text(10, 0), "x");
    EXPECT_EQ(row_text(10, 1), " ");
    // Only the last extension is dropped; earlier dots belong to the name.
    EXPECT_EQ(row_text(11, 0), "a.b.c");
    EXPECT_EQ(row_text(12, 0), msg_text(446));
    EXPECT_EQ(row_text(12, 1), msg_text(444));
    EXPECT_EQ(row_text(12, 2), msg_text(459));
    std::string fitted = row_text(11, 2);
    ASSERT_GE(fitted.size(), 3u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
    EXPECT_TRUE(utf8_valid(fitted.c_str()));
    ControlItem *cell = ctl_item_by_index(batch_window_control(11), 2);
    EXPECT_LE(gr_text_width(fitted.c_str(), cell->font), batch_window_control(11)->w);

    click_row(10, 1);
    EXPECT_EQ(row_text(10, 1), "x") << "a click in list 10 flips the mark";
    EXPECT_EQ(batch_job_at(1)->to_render, 1);
    EXPECT_EQ(batch_selected_index(), 1);
    click_row(11, 0);
    EXPECT_EQ(row_text(10, 0), "x") << "a click in list 11 only selects";
    EXPECT_EQ(batch_selected_index(), 0);
    // The three lists act as the columns of one table, so selecting in list 11 must mark the row
    // in all of them.
    for (int item : {10, 11, 12})
        EXPECT_TRUE(ctl_item_by_index(batch_window_control(item), 0)->flags & CTL_ITEM_SELECTED) << item;
}

TEST_F(BatchWindowTest, DeleteRemovesRowAndFileAndTheArrowsAreGated) {
    plat_clock_set_manual(true);
    put_jobs(3);
    batch_window_open();
    click_row(11, 1);
    press(14);
    EXPECT_EQ(ctl_item_count(batch_window_control(11)), 2);
    EXPECT_FALSE(fs::exists(scripts / "job1.txt"));
    EXPECT_TRUE(fs::exists(scripts / "job0.txt") && fs::exists(scripts / "job2.txt"));
    batch_window_close();

    // This rewrites job1.txt, deleted above, and gives three rows more than fit, enough room for
    // the two downward steps below.
    put_jobs(batch_window_visible_rows() + 3);
    batch_window_open();
    plat_clock_advance(200);
    press(16);
    EXPECT_EQ(batch_window_first_row(), 1);
    plat_clock_advance(50);
    press(16);
    EXPECT_EQ(batch_window_first_row(), 1) << "a second step within 126 ms does nothing";
    // By now 180 ms have passed since the accepted step and 130 ms since the refused one, so the
    // press counts whichever of the two the gate measures from.
    plat_clock_advance(130);
    press(16);
    EXPECT_EQ(batch_window_first_row(), 2);
    plat_clock_advance(130);
    press(15);
    EXPECT_EQ(batch_window_first_row(), 1);
}

TEST_F(BatchWindowTest, TheCloseBoxLosesChangedMarksAndThePanelSwitchSavesThem) {
    put_jobs(2);
    std::string before = held("job0.txt");
    batch_window_open();
    click_row(10, 0);
    WindowRecord *record = itf_window_handle(55);
    ASSERT_NE(record, nullptr);
    // Calls the window's own close handler, the road of the close box, which must also reset the
    // current panel.
    record->close(record);
    EXPECT_FALSE(batch_window_is_open());
    EXPECT_EQ(itf_window_handle(55), nullptr);
    EXPECT_EQ(current_panel_id, 0);
    EXPECT_EQ(held("job0.txt"), before) << "lost";

    batch_window_open();
    // The file still says 1, so the reopened row is marked again and this click clears it. Had the
    // lost change survived in memory, the click would set the mark and the search for 0 would
    // fail.
    click_row(10, 0);
    panel_close();
    EXPECT_FALSE(batch_window_is_open());
    EXPECT_NE(held("job0.txt").find("-ToRender 0\n"), std::string::npos) << "saved";
}

TEST_F(BatchWindowTest, ReturnCommand84AndTheDamagedCount) {
    batch_window_open();
    EXPECT_EQ(current_panel_id, 61);
    EXPECT_EQ(cmd_is_enabled(84), 0) << "disabled while the window is open";
    EXPECT_EQ(ctl_is_enabled(batch_window_control(21)), 0) << "nothing to run";
    key(SDLK_RETURN);
    EXPECT_FALSE(batch_window_is_open());
    EXPECT_EQ(cmd_is_enabled(84), 1);
    EXPECT_TRUE(batch_run_results().empty());
    // A default-made iterator is the end iterator, so equality means the folder is empty.
    EXPECT_EQ(fs::directory_iterator(scripts), fs::directory_iterator());

    put("broken.txt", "not a working file\n");
    put_jobs(1);
    long shown = status_shown.count;
    batch_window_open();
    // One message for the whole opening, carrying the number of damaged files; the readable job is
    // still listed.
    EXPECT_EQ(status_shown.count, shown + 1);
    EXPECT_EQ(std::string(status_shown.text), std::string(msg_format(919, 1)));
    EXPECT_EQ(ctl_item_count(batch_window_control(11)), 1);
    key(SDLK_ESCAPE);
    EXPECT_FALSE(batch_window_is_open()) << "Escape returns to the default tool";
}

// ---- render later ----

class RenderLaterTest : public BatchWindowTest {
  protected:
    void SetUp() override {
        BatchWindowTest::SetUp();
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        materials_clear();
        scene_recreate();
        render_settings_reset();
    }
    void TearDown() override {
        // An open dialog is dismissed first, while the scene it was opened for still exists.
        if (dlg_is_open())
            key(SDLK_ESCAPE);
        // The scene and the materials go before the swapper, the reverse of set-up; faces are held
        // through paged references.
        delete scene_root;
        scene_root = nullptr;
        materials_clear();
        swapper_destroy();
        BatchWindowTest::TearDown();
    }
    // One triangle is enough for render later to open its dialog; without a face it opens none.
    static void add_face() {
        PagedRef a = SceneTest::vertex(0, 0, 0), b = SceneTest::vertex(1, 0, 0), c = SceneTest::vertex(0, 1, 0);
        PagedRef refs[3] = {a, b, c};
        PagedRef ref = scene_face_create(refs, 0, false);
        scene_face_register(ref);
    }
    // Render later with the typed answer: Return accepts, "" cancels with Escape.
    void later(void (*action)(), const char *typed) {
        action();
        // Returns without a failure when no dialog opened, so the caller has to check for the
        // expected file.
        if (!dlg_is_open())
            return;
        ControlItem *field = dlg_field() ? ctl_item_by_index(dlg_field(), 0) : nullptr;
        ASSERT_NE(field, nullptr);
        // Selecting the whole field makes the typed text replace any name already proposed there.
        ctl_text_select_all();
        // The pointer decides: null presses Escape, while any string is typed and followed by
        // Return.
        if (typed) {
            type(typed);
            key(SDLK_RETURN);
        } else {
            key(SDLK_ESCAPE);
        }
    }
    // Directory order is unspecified, hence the sort. Each name is followed by a space, and an
    // empty folder gives an empty string.
    std::string listing() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(scripts))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string &n : names)
            out += n + " ";
        return out;
    }
};

TEST_F(RenderLaterTest, NamesFollowTheFileRuleAndRefuseWhatLeavesTheFolder) {
    add_face();
    std::string name27(27, 'n'), name30(30, 'm');
    struct Case {
        std::vector<std::string> present;
        std::string typed, expected;
    };
    // In turn: the first free number is taken; names differing only in case collide; 30 letters
    // are cut to 27, which with .txt makes 31 bytes; and a taken 27-letter name is cut to 25 to
    // make room for _1, again 31 bytes.
    const Case cases[] = {
        {{"Tower.txt", "Tower_1.txt"}, "Tower", "Tower_2.txt"},
        {{"tower.txt"}, "Tower", "Tower_1.txt"},
        {{}, name30, name30.substr(0, 27) + ".txt"},
        {{name27 + ".txt"}, name27, name27.substr(0, 25) + "_1.txt"},
    };
    for (const Case &c : cases) {
        fs::remove_all(scripts);
        fs::create_directories(scripts);
        for (const std::string &p : c.present)
            put(p, image_job(0, 1));
        later(batch_render_later_image, c.typed.c_str());
        EXPECT_FALSE(dlg_is_open()) << c.typed;
        EXPECT_TRUE(fs::exists(scripts / c.expected)) << c.typed << ": " << listing();
        EXPECT_LE(c.expected.size(), 31u);
        EXPECT_NE(held(c.expected).find("-BEGIN IMAGE"), std::string::npos);
    }
    fs::remove_all(scripts);
    fs::create_directories(scripts);
    // These steps are written out instead of calling later(), because the dialog must be examined
    // between Return and Escape.
    for (const char *bad : {"../x", "a/b", ".x", "a\\b"}) {
        long beeps = plat_beep_count();
        batch_render_later_image();
        ASSERT_TRUE(dlg_is_open());
        ctl_text_select_all();
        type(bad);
        key(SDLK_RETURN);
        EXPECT_TRUE(dlg_is_open()) << bad << ": the dialog stays open";
        EXPECT_GT(plat_beep_count(), beeps) << bad;
        key(SDLK_ESCAPE);
        EXPECT_FALSE(dlg_is_open());
    }
    later(batch_render_later_image, nullptr);
    EXPECT_EQ(listing(), "") << "refused and cancelled names leave nothing";
}

TEST_F(RenderLaterTest, NoFacesNoDialogAndAnAnimationRangeStartsAtItsFirstFrame) {
    batch_render_later_image();
    EXPECT_FALSE(dlg_is_open());
    add_face();
    anim_render_settings.render_all = 0;
    anim_render_settings.first_frame = 10;
    anim_render_settings.last_frame = 20;
    later(batch_render_later_anim, "walk");
    std::string text = held("walk.txt");
    EXPECT_NE(text.find("-BEGIN ANIM"), std::string::npos) << text;
    // A job records the last frame done, so a range starting at 10 is stored as 9, one before its
    // first frame.
    EXPECT_NE(text.find("-LastRendered 9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("-LastToRender 20\n"), std::string::npos) << text;
    struct Kind {
        void (*action)();
        const char *word;
    };
    // The word serves both as the typed name and as the expected kind, so each job lands in its
    // own file.
    for (auto [action, word] : {Kind{batch_render_later_object, "OBJECT"}, Kind{batch_render_later_parallel, "PARALLEL"},
                                Kind{batch_render_later_pano, "PANO"}}) {
        later(action, word);
        std::string t = held(std::string(word) + ".txt");
        EXPECT_NE(t.find(std::string("-BEGIN ") + word), std::string::npos) << word << ": " << t;
    }
}

} // namespace
