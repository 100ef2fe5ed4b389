// The shell's services: file names joined without formats, the keyword lookup and null words,
// busy nesting, the input alarm on the manual clock, the reciprocal of vectors, the routing of a
// material change by panel, the modified flag's suspension, the preview buffer geometry, and the
// box marker drawn on a window (with a screenshot).
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/memory.h"
#include "core/pages.h"
#include "library/billboard_manager.h"
#include "materials/material.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "render/backdrop_dialog.h"
#include "scene/scene_document.h"

#include "tests/app/control_fixture.h"

namespace {

TEST(ShellPathsTest, FoldersAreJoinedNeverFormatted) {
    // The per cent signs are there on purpose. If a folder were used as a format, "%d" would
    // swallow the file number and "%s" would read an argument that was not passed.
    shell_paths_set("lang%d", "/cfg/%s/custom");
    EXPECT_STREQ(path_itf(0), "lang%d/0.itf");
    EXPECT_STREQ(path_mes(1), "lang%d/1.mes");
    EXPECT_STREQ(path_ovm(12), "lang%d/12.ovm");
    EXPECT_STREQ(path_mnu(19), "lang%d/19.mnu");
    EXPECT_STREQ(path_pal(), "/cfg/%s/custom.pal");
    EXPECT_STREQ(path_prf(), "/cfg/%s/custom.prf");
    // Both sides are pointers, so this compares addresses, not text. A result lasts only until the
    // next path call, and a caller that needs two names at once must copy the first.
    EXPECT_EQ(path_itf(0), path_pal()) << "one shared buffer";

    // 250 letters and "/1.mes" make 256 characters, 257 bytes with the terminator. The result is
    // an empty string rather than a shortened name, which could point at some other file.
    std::string long_folder(250, 'a');
    shell_paths_set(long_folder.c_str(), nullptr);
    EXPECT_STREQ(path_mes(1), "") << "a path that does not fit names no file";

    // Null folders select the defaults: the user's configuration folder for the custom files and
    // the application folder for the numbered ones. XDG_CONFIG_HOME must be set when this runs,
    // because a std::string cannot be built from the null that getenv would return.
    shell_paths_set(nullptr, nullptr);
    EXPECT_EQ(std::string(path_pal()), std::string(std::getenv("XDG_CONFIG_HOME")) + "/tessarine/custom.pal");
    EXPECT_EQ(std::string(path_mes(3)), dirs_app_folder() + "/3.mes");
}

TEST(ShellWordsTest, KeywordLookupAndNullWords) {
    constexpr KeywordRow long_first[] = {{"menus_type", 1}, {"menu", 2}, {nullptr, 0}};
    // The lookup ignores case and takes the first row whose keyword begins the token. "menu"
    // begins "MENUS_TYPE" too, so in this order it hides the longer keyword and the answer is 2. A
    // table must list a longer keyword before its own prefixes. The row with a null keyword ends
    // the table.
    constexpr KeywordRow short_first[] = {{"menu", 2}, {"menus_type", 1}, {nullptr, 0}};
    EXPECT_EQ(keyword_lookup("MENUS_TYPE", long_first), 1);
    EXPECT_EQ(keyword_lookup("MENUS_TYPE", short_first), 2);
    EXPECT_EQ(keyword_lookup("xyz", long_first), -1);
    EXPECT_EQ(keyword_lookup("men", long_first), -1) << "the keyword must begin the token";
    EXPECT_EQ(keyword_lookup(nullptr, long_first), -1);

    struct Case {
        const char *text;
        int null_word;
    };
    // Only the whole word counts, in either case of letters: "NILS" merely begins with a null word
    // and " NULL" has a blank in front that is not trimmed, so both give 0.
    const Case cases[] = {{nullptr, 1}, {"", 1},        {"NULL", 1}, {"nil", 1},  {"Nil", 1},
                          {"NILS", 0},  {"nothing", 0}, {"nul", 0},  {" NULL", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(is_null_word(c.text), c.null_word) << (c.text ? c.text : "(null)");
}

TEST(ShellBusyTest, NestingRestoresTheKeptCursorAtTheLastLevel) {
    // The counter keeps running for the whole process, so the checks below compare it with this
    // starting value.
    long restores = busy_state().restores;
    for (int i = 0; i < 3; ++i)
        busy_begin();
    busy_refresh();
    EXPECT_EQ(busy_state().kept_cursor, 6);
    // The reset drops the kept cursor but leaves the nesting alone: three begins and two ends
    // still give a count of 1 below.
    busy_reset();
    EXPECT_EQ(busy_state().kept_cursor, 0);
    busy_end();
    busy_end();
    EXPECT_EQ(busy_state().count, 1);
    EXPECT_EQ(busy_state().restores, restores);
    busy_end();
    EXPECT_EQ(busy_state().count, 0);
    EXPECT_EQ(busy_state().restores, restores + 1) << "restored at the third";
    busy_end();
    EXPECT_EQ(busy_state().count, 0) << "a fourth end keeps the count at 0";
    // This variant opens a level like busy_begin and needs its own busy_end, which brings the
    // count back to 0 for later tests.
    busy_begin_saved();
    EXPECT_EQ(busy_state().count, 1);
    busy_end();
}

TEST(ShellVectorTest, ReciprocalsKeepBothZeros) {
    double x = 0.0, y = 4.0, z = -0.0;
    vec3_invert(x, y, z);
    EXPECT_EQ(x, 0.0);
    EXPECT_FALSE(std::signbit(x));
    EXPECT_EQ(y, 0.25);
    // This comparison holds for either zero, since 0.0 == -0.0, so the sign has to be checked
    // separately.
    EXPECT_EQ(z, 0.0);
    EXPECT_TRUE(std::signbit(z)) << "-0.0 stays -0.0, not -infinity";
    double a = -2.0, b = 5e-324, c = 1.0; // the smallest denormal has no finite reciprocal
    vec3_invert(a, b, c);
    EXPECT_EQ(a, -0.5);
    // Only zeros are spared the division. A tiny value still overflows to infinity, so callers
    // cannot count on finite results.
    EXPECT_TRUE(std::isinf(b));
    EXPECT_EQ(c, 1.0);
}

class ShellServicesTest : public ControlTest {};

TEST_F(ShellServicesTest, InputAlarmBeepsTwoSecondsAfterTheLastStart) {
    long beeps = plat_beep_count();
    plat_clock_set(0);
    input_alarm_start();
    std::vector<std::int64_t> beeped_at;
    // The start at 0 alone would ring at 2000. The restart at 1000 replaces that deadline with
    // 3000, and running on to 4000 shows that the alarm neither keeps the old deadline nor
    // repeats. The clock moves before the timers run, so a beep is recorded at the step where it
    // falls due.
    for (std::int64_t t = 0; t <= 4000; t += 100) {
        plat_clock_set(t);
        if (t == 1000)
            input_alarm_start();
        long before = plat_beep_count();
        timer_run_due();
        if (plat_beep_count() > before)
            beeped_at.push_back(t);
    }
    EXPECT_EQ(beeped_at, (std::vector<std::int64_t>{3000}));
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(input_alarm_slot(), -1) << "forgotten once it rang";

    // A later stop leaves the slot's new owner alone.
    static int owner_runs;
    // The counter is static because a lambda without captures cannot reach a local variable. It is
    // set here, not by an initialiser, so that a repeated run in the same process starts from 0
    // again.
    owner_runs = 0;
    int slot = timer_start(callback_plain(+[] { owner_runs++; }), 1, 0);
    // The alarm gave up its slot number when it rang, so this stop has nothing to act on. Had it
    // kept the number, it could stop the timer just started and owner_runs would stay 0.
    input_alarm_stop();
    plat_clock_set(4100);
    timer_run_due();
    EXPECT_EQ(owner_runs, 1);
    timer_stop(slot);

    input_alarm_start();
    input_alarm_stop();
    // Started at 4100, the alarm would be due at 6100; the jump goes well past that.
    plat_clock_set(10000);
    timer_run_due();
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "stopped before it rang";
}

// The pixels a material change marks in A, by what they are.
enum class Marked { nothing, every_pixel, three_masks, current_mask, background_mask };

// A of the preview after a change, as one of the marks: the planes at the start size, a mask of
// its own for each of the three materials and a background mask of their complement's first
// word.
class MaterialMarks {
  public:
    // The order matters: the geometry gives the number of words, on which the planes and the masks
    // depend. The three materials must be added before an object of this class is made, because a
    // mask is allocated for each of them.
    MaterialMarks() {
        screen_buffer_geometry_update();
        preview_planes_reset();
        words = preview_geometry.plane_words;
        for (int i = 0; i < 3; ++i) {
            std::uint32_t *mask = material_alloc_preview_mask(i, words);
            // Each material gets its own word and its own bits: 0x11 in word 5, 0x22 in word 6,
            // 0x44 in word 7. The background uses word 0, so one mask, the union of three and the
            // background cannot be mistaken for each other.
            mask[5 + i] = 0x11u << i;
        }
        preview_background_mask = static_cast<std::uint32_t *>(mem_alloc(sizeof(std::uint32_t) * (std::size_t)words));
        for (int w = 0; w < words; ++w)
            preview_background_mask[w] = w == 0 ? 0xF0F0u : 0;
        clear();
    }
    ~MaterialMarks() { preview_planes_free(); }
    // The refresh request is cleared together with the plane, because the test checks that a
    // change sets both or neither.
    void clear() {
        for (int w = 0; w < words; ++w)
            preview_planes.recompute[w] = 0;
        preview_refresh_requested = 0;
    }
    Marked marked() const {
        const std::uint32_t *a = preview_planes.recompute;
        // Compares the whole plane, word by word, with what the given function expects at each
        // index, so a single stray bit rules a pattern out.
        auto is = [&](auto expected) {
            for (int w = 0; w < words; ++w) {
                if (a[w] != expected(w))
                    return false;
            }
            return true;
        };
        if (is([](int) { return 0u; }))
            return Marked::nothing;
        if (is([](int) { return ~0u; }))
            return Marked::every_pixel;
        if (is([](int w) { return w >= 5 && w < 8 ? 0x11u << (w - 5) : 0u; }))
            return Marked::three_masks;
        // There may be no current material and so no mask, hence the null check before the
        // comparison. With material 1 current the pattern is 0x22 in word 6 and zeros elsewhere.
        const std::uint32_t *current = material_cur_preview_mask();
        if (current && is([&](int w) { return current[w]; }))
            return Marked::current_mask;
        if (is([](int w) { return w == 0 ? 0xF0F0u : 0u; }))
            return Marked::background_mask;
        return Marked::nothing;
    }
    int words = 0;
};

TEST_F(ShellServicesTest, MaterialChangesMarkPixelsByPanel) {
    materials_clear();
    ASSERT_EQ(materials_add(3), 3);
    material_select(-1);
    // Item 62 switches the shadow maps. It is off here so that the table below depends on the
    // panel alone.
    menu_check(62, 0);
    MaterialMarks marks;
    struct Case {
        const char *what;
        int panel;
        int suspended;
        Marked marked;
        long memorize;
    };
    // With no current material, the panel decides what is marked. The last row repeats panel 8 of
    // the first with refreshing suspended, which shows that the suspension wins over the panel.
    const Case cases[] = {
        {"fog", 8, 0, Marked::every_pixel, 0},
        {"background", 5, 0, Marked::background_mask, 1},
        {"every material's mask", 6, 0, Marked::three_masks, 0},
        {"camera palette", 35, 0, Marked::three_masks, 0},
        {"no panel, no current material", 0, 0, Marked::nothing, 0},
        {"suspended", 8, 1, Marked::nothing, 0},
    };
    for (const Case &c : cases) {
        marks.clear();
        tes_bb_mgr_undo_counts = {};
        current_panel_id = c.panel;
        panel_refreshing = c.suspended;
        material_changed();
        EXPECT_EQ(marks.marked(), c.marked) << c.what;
        EXPECT_EQ(preview_refresh_requested, c.marked != Marked::nothing) << c.what;
        EXPECT_EQ(tes_bb_mgr_undo_counts.memorize_calls, c.memorize) << c.what;
        if (c.memorize) {
            EXPECT_EQ(tes_bb_mgr_undo_counts.last_kind_given, 6) << c.what;
        }
    }
    // The addresses are equal: these are two names for one variable, so setting either suspends
    // material changes.
    EXPECT_EQ(&ui_update_in_progress, &panel_refreshing);
    // The last case left this at 1, which would silence the changes below.
    panel_refreshing = 0;

    // Other panels: a transparent material that casts shadows marks every pixel while the shadow
    // maps are on; the billboard undo hears of it after an undo of kind 2 unless panel 70 is up.
    material_select(1);
    material_set_flags(1, material_flag_transparent);
    menu_check(62, 1);
    marks.clear();
    tes_bb_mgr_undo_counts = {};
    swapper_create(app_memory_alert);
    scene_recreate();
    ASSERT_NE(scene_root, nullptr);
    scene_root->billboards->undo.memorize_billboard(nullptr, 2); // as a deletion from the dialog leaves it
    current_panel_id = 0;
    material_changed();
    EXPECT_EQ(marks.marked(), Marked::every_pixel);
    EXPECT_EQ(tes_bb_mgr_undo_counts.memorize_calls, 1);
    // Two conditions change at once. Without a shadow the change touches only the material's own
    // pixels, and panel 70 keeps the billboard undo from hearing of it, so the count stays at 1.
    material_set_flags(1, material_flag_no_shadow);
    current_panel_id = 70;
    marks.clear();
    material_changed();
    EXPECT_EQ(marks.marked(), Marked::current_mask);
    EXPECT_EQ(tes_bb_mgr_undo_counts.memorize_calls, 1);
    // The scene goes before the swapper, the reverse of the order in which they were created. The
    // pointer is cleared because other code tests it to learn whether there is a scene.
    delete scene_root;
    scene_root = nullptr;
    swapper_destroy();

    long loads = backdrop_dialog_load_calls;
    // Panel 70 is still current here, so this call loads nothing; the one after the switch to
    // panel 5 accounts for the single load.
    panel_backdrop_refresh();
    current_panel_id = 5;
    panel_backdrop_refresh();
    EXPECT_EQ(backdrop_dialog_load_calls, loads + 1) << "only while the background panel is current";

    current_panel_id = 0;
    menu_check(62, 0);
    tes_bb_mgr_undo_counts = {};
    materials_clear();
}

TEST_F(ShellServicesTest, WindowTitlesFollowTheCurrentMaterial) {
    materials_clear();
    // The three results are told apart: 0 without a window, -1 without a current material, 1 when
    // the title was updated.
    EXPECT_EQ(window_title_update(nullptr), 0);
    EXPECT_EQ(window_title_update(window), -1) << "no current material: nothing changes";
    materials_add(1);
    material_select(0);
    EXPECT_EQ(window_title_update(window), 1);
    materials_clear();
}

TEST_F(ShellServicesTest, ModifiedFlagAndItsSuspension) {
    swapper_create(app_memory_alert);
    scene_recreate();
    ASSERT_NE(scene_root, nullptr);
    EXPECT_EQ(scene_root->modified, 0);
    scene_modified_suspend();
    // A mark made during the suspension does not reach the document. The same call after the
    // resume sets the flag.
    scene_set_modified();
    EXPECT_EQ(scene_root->modified, 0);
    scene_modified_resume();
    scene_set_modified();
    EXPECT_EQ(scene_root->modified, 1);
    delete scene_root;
    scene_root = nullptr;
    scene_set_modified(); // no scene root: nothing to mark
    swapper_destroy();
    EXPECT_GT(mem_available_physical(), 0);
    EXPECT_FALSE(current_shader_is_kind('s'));
}

TEST_F(ShellServicesTest, PreviewBufferGeometry) {
    swapper_create(app_memory_alert);
    struct Case {
        int w, h, s;
        PreviewGeometry expected; // all but the buffer
    };
    const Case cases[] = {
        {320, 240, 1, {240, 76800, 10, 2400, 9600, 320, 240, 319, 239, 1280, nullptr}},
        {352, 248, 2, {248, 87296, 11, 2728, 10912, 704, 496, 351, 247, 1408, nullptr}},
    };
    for (const Case &c : cases) {
        preview_width = c.w, preview_height = c.h, preview_pixel_scale = c.s;
        screen_buffer_geometry_update();
        const PreviewGeometry &g = preview_geometry, &e = c.expected;
        EXPECT_EQ(g.height, e.height);
        EXPECT_EQ(g.pixel_count, e.pixel_count);
        EXPECT_EQ(g.words_per_line, e.words_per_line);
        EXPECT_EQ(g.plane_words, e.plane_words);
        EXPECT_EQ(g.plane_bytes, e.plane_bytes);
        EXPECT_EQ(g.window_width, e.window_width);
        EXPECT_EQ(g.window_height, e.window_height);
        EXPECT_EQ(g.last_column, e.last_column);
        EXPECT_EQ(g.last_line, e.last_line);
        EXPECT_EQ(g.line_bytes, e.line_bytes);
        ASSERT_NE(g.line_buffer, nullptr);
        g.line_buffer[g.line_bytes - 1] = 1; // the whole line is there (ASan checks)
        // A grey store of H lines of W pixels.
        ASSERT_NE(preview_store.lines, nullptr);
        EXPECT_EQ(preview_store.lines->count, c.h);
        EXPECT_EQ(preview_store.lines->record_size, 4 * c.w);
        // The first and last lines and pixels are enough to catch a fill that stops short. The
        // line just past the end must give null.
        for (int line : {0, c.h - 1}) {
            const std::uint32_t *pixels = preview_store_pixels(line);
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(pixels[0], 0xCCCCCCu);
            EXPECT_EQ(pixels[c.w - 1], 0xCCCCCCu);
        }
        EXPECT_EQ(preview_store_pixels(c.h), nullptr);
    }
    // The size variables outlive the test, so they are put back and the geometry is computed again
    // before the store is freed, while the swapper still exists.
    preview_width = 320, preview_height = 240, preview_pixel_scale = 1;
    screen_buffer_geometry_update();
    preview_store_free();
    swapper_destroy();
}

// A 10 × 6 marker centred on (50, 40): top left (45, 37), bottom right (54, 42); an odd size
// rounds its halves toward zero.
TEST_F(ShellServicesTest, BoxMarkerIsCentredOnItsPoint) {
    win_set_current(window);
    gr_fill_port(tes_color(0xFFFFFF));
    gr_set_color(tes_color(0x000000));
    gr_set_rop(0);
    preview_marker_width = 10;
    preview_marker_height = 6;
    marker_draw_box(50, 40);
    // 7 / 2 gives 3 and 5 / 2 gives 2, so the box starts at (147, 78) and ends at (147 + 6, 78 +
    // 4) = (153, 82).
    preview_marker_width = 7;
    preview_marker_height = 5;
    marker_draw_box(150, 80);
    // Ink means a pixel of value 0, which is black on the white fill.
    auto ink = [&](int x, int y) { return plat_get_pixel(window->handle, x, y) == 0; };
    EXPECT_TRUE(ink(45, 37));
    EXPECT_TRUE(ink(54, 37));
    EXPECT_TRUE(ink(54, 42));
    EXPECT_TRUE(ink(45, 42));
    EXPECT_FALSE(ink(44, 37));
    EXPECT_FALSE(ink(55, 42));
    EXPECT_FALSE(ink(50, 40)) << "an outline";
    EXPECT_TRUE(ink(147, 78));
    EXPECT_TRUE(ink(153, 82));
    EXPECT_FALSE(ink(154, 82));

    // The same box in exclusive-or mode twice leaves no trace.
    gr_set_color(tes_color(0xFFFFFF));
    // White is needed for this mode: white over white gives black, and once more gives white
    // again, while black would change nothing. The box starts at (300 - 20, 200 - 15) = (280,
    // 185).
    gr_set_rop(3);
    preview_marker_width = 40;
    preview_marker_height = 30;
    marker_draw_box(300, 200);
    EXPECT_TRUE(ink(280, 185));
    marker_draw_box(300, 200);
    EXPECT_FALSE(ink(280, 185));
    // An odd number of drawings leaves the box visible for the screenshot.
    marker_draw_box(300, 200);
    gr_set_rop(0);
    preview_marker_width = preview_marker_height = 0;

    // The drawing is presented first so that the screenshot includes it.
    plat_present_now();
    std::filesystem::path folder = std::filesystem::path(TESSARINE_BUILD_DIR) / "test_output";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(plat_screenshot((folder / "box_markers.tga").string()));
}

} // namespace
