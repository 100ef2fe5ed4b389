// The shader pick mode on a refined preview with a temporary library root: the zoom rule, the
// frame's regions and cursors, the gestures (a click inside saves, a Control drag and a border
// drag move the frame within the preview), the ways out (Escape, a press outside, the preview's
// deactivation, a preview shrunk below the frame) with everything put back, the grab, and saving
// materials from the pick as new items or as a new picture of their item; and command 101, a
// new item whose map is a picked picture (its preview, its map copy, the tree's texture), with
// a picture too large and a map copy that cannot be written.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/draw.h"
#include "app/event_turn.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "imagefiles/mif.h"
#include "library/browser.h"
#include "library/prw.h"
#include "library/shader_pick.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "materials/name_subst.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "platform/answers.h"
#include "platform/files.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "tests/library/library_fixture.h"
#include "tests/preview/preview_fixture.h"

namespace {

namespace fs = std::filesystem;
using libtest::slurp;
using libtest::spit;

const std::string shaders = std::string(TESSARINE_SOURCE_DIR) + "/data/shaders";

class ShaderPickTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        cwd = fs::current_path();
        char pattern[] = "/tmp/tessarine-pick-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        temp = pattern;
        root = temp + "/root";
        dirs_init();
        std::remove(error_log_path());
        status_line_reset();
        current_tool = -1;
        preview_pixel_scale = 1;
        copy_counters_reset();
        name_subst_clear();
        // "Stone" holds the textured items "Bricks" and "Tiles"; "Colours" is the current family.
        libtest::make_family(root, "Stone", {"Bricks", "Tiles"});
        fs::copy_file(shaders + "/bricks.SDR", root + "/Stone/Bricks.SDR", fs::copy_options::overwrite_existing);
        fs::copy_file(shaders + "/tiles.SDR", root + "/Stone/Tiles.SDR", fs::copy_options::overwrite_existing);
        for (const char *map : {"bricks.tga", "tile_red.tga", "tile_blue.tga"})
            fs::copy_file(shaders + "/" + map, root + "/Stone/" + map);
        libtest::make_family(root, "Colours", {"Red"});
        colours = libtest::use_family(root, "Colours");
    }
    void TearDown() override {
        shader_pick_leave();
        plat_inject_key(SDLK_LCTRL, 0, false);
        drain();
        name_subst_clear();
        shaderlib_clear();
        browser_open = 0;
        preview_pixel_scale = 1;
        fs::current_path(cwd);
        PreviewTest::TearDown();
        dirs_folders = DirsFolders{};
        dirs_init();
        std::error_code ec;
        fs::remove_all(temp, ec);
    }
    // The scene's preview at w x h, refined, with a picture of its own in the store.
    static void preview_of(int w, int h) {
        build_scene();
        preview_at(w, h);
        settle_idle();
        for (int line = 0; line < preview_height; ++line) {
            std::uint32_t *p = preview_store_pixels(line);
            for (int x = 0; x < preview_width; ++x)
                p[x] = pattern(x, preview_height - 1 - line);
        }
        preview_redraw();
    }
    // Every pixel different in each channel; y counted from the top.
    static std::uint32_t pattern(int x, int y) {
        return (std::uint32_t)((x * 3 + 1) & 0xFF) << 16 | (std::uint32_t)((y * 5 + 2) & 0xFF) << 8 |
               (std::uint32_t)((x + y * 7 + 3) & 0xFF);
    }
    // Material m uses the library item of Stone (its tree read from the file).
    void use_bricks(int m, const std::string &item = "Bricks") {
        ASSERT_EQ(material_select(m), 1);
        ASSERT_EQ(shaderlib_material_load_sdr((root + "/Stone/" + item + ".SDR").c_str()), 1);
        material_set_shader_file(m, (item + ".SDR").c_str());
        material_set_flags(m, material_flag_imported);
        family_select(family_index_by_name("Stone")); // its items known, as after a drag from it
        family_select(colours);
    }
    static PlatPoint screen(int x, int y) {
        int s = preview_pixel_scale;
        return plat_client_to_screen(preview_window_record->handle, {x * s, y * s});
    }
    static void turns(int n) {
        for (int i = 0; i < n; ++i)
            ctl_event_loop();
    }
    static void press(int x, int y) {
        PlatPoint p = screen(x, y);
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns(4);
    }
    static void move(int x, int y) {
        PlatPoint p = screen(x, y);
        plat_inject_pointer(p.x, p.y);
        turns(3);
    }
    static void release() {
        plat_inject_button(false);
        turns(3);
    }
    static void set_ctrl(bool down) {
        plat_inject_key(SDLK_LCTRL, down ? KMOD_LCTRL : 0, down);
        drain();
    }
    // The pixels that the grab of the frame at (x, y) must give at zoom 1.
    static std::vector<std::uint32_t> square_at(int x0, int y0) {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < prw_side; ++y)
            for (int x = 0; x < prw_side; ++x)
                out.push_back(pattern(x0 + x, y0 + y));
        return out;
    }
    static int channel_difference(const std::vector<std::uint32_t> &a, const std::uint32_t *b) {
        int most = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int shift : {0, 8, 16}) {
                int d = std::abs((int)((a[i] >> shift) & 0xFF) - (int)((b[i] >> shift) & 0xFF));
                most = d > most ? d : most;
            }
        return most;
    }
    std::string temp, root;
    fs::path cwd;
    int colours = -1;
};

// ---- the zoom and the regions ----

TEST_F(ShaderPickTest, TheZoomFollowsThePreviewSizeAndAChangeForgetsThePosition) {
    struct Case {
        int w, h, scale;
        int fits, zoom;
    } cases[] = {
        {159, 300, 1, 1, 1}, {160, 160, 1, 1, 2}, {300, 159, 1, 1, 1},
        {160, 160, 2, 1, 1}, // 160 times the display scale 2 is needed for zoom 2
        {79, 200, 1, 0, -1}, {200, 79, 1, 0, -1},
    };
    int kept_w = preview_width, kept_h = preview_height;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.scale));
        preview_width = c.w, preview_height = c.h, preview_pixel_scale = c.scale;
        EXPECT_EQ(shader_pick_frame_fits(), c.fits);
        if (c.fits) {
            EXPECT_EQ(shader_pick_frame().zoom, c.zoom);
        }
    }
    preview_width = 300, preview_height = 300, preview_pixel_scale = 1;
    shader_pick_frame_fits();
    shader_pick_set_frame(10, 20);
    EXPECT_EQ(shader_pick_frame().x, 10);
    shader_pick_frame_fits(); // the same zoom keeps the place
    EXPECT_EQ(shader_pick_frame().y, 20);
    preview_width = 159;
    shader_pick_frame_fits();
    EXPECT_EQ(shader_pick_frame().x, -1) << "zoom 2 -> 1 forgets the place";
    preview_width = kept_w, preview_height = kept_h;
}

TEST_F(ShaderPickTest, RegionsOfPointsFiveAndSixPixelsFromEachEdge) {
    preview_width = 320, preview_height = 320, preview_pixel_scale = 1;
    ASSERT_EQ(shader_pick_frame_fits(), 1);
    ASSERT_EQ(shader_pick_frame().zoom, 2);
    shader_pick_set_frame(100, 100);
    const int l = 100, t = 100, r = 260, b = 260, mx = 180, my = 180;
    struct Point {
        int x, y, region;
    } points[] = {
        {mx, my, 3},
        {l - 5, my, 2}, {l - 6, my, 1}, {l + 5, my, 2}, {l + 6, my, 3},
        {r + 5, my, 2}, {r + 6, my, 1}, {r - 5, my, 2}, {r - 6, my, 3},
        {mx, t - 5, 2}, {mx, t - 6, 1}, {mx, t + 5, 2}, {mx, t + 6, 3},
        {mx, b + 5, 2}, {mx, b + 6, 1}, {mx, b - 5, 2}, {mx, b - 6, 3},
    };
    for (const Point &p : points)
        EXPECT_EQ(shader_pick_region(p.x, p.y), p.region) << p.x << ", " << p.y;
}

// ---- the mode on the preview ----

TEST_F(ShaderPickTest, TheModeStartsCentredWithItsHooksAndCursorsAndEscapeRestoresAll) {
    preview_of(192, 128);
    use_bricks(fixture_floor);
    int depth = indiq_depth();
    shader_pick_save();
    ASSERT_EQ(shader_pick_state().on, 1);
    EXPECT_EQ(shader_pick_frame().zoom, 1);
    EXPECT_EQ(shader_pick_frame().x, (192 - 80) / 2);
    EXPECT_EQ(shader_pick_frame().y, (128 - 80) / 2);
    EXPECT_EQ(indiq_depth(), depth + 1);
    EXPECT_FALSE(preview_handlers_installed());
    EXPECT_NE(preview_key_callback(), &preview_key_default);
    shader_pick_save(); // a second command 6 while the mode is on does nothing
    EXPECT_EQ(indiq_depth(), depth + 1);

    // The cursors: outside 16, the border 12, inside 14, inside with Control 12.
    struct Cursor {
        int x, y;
        bool ctrl;
        int cursor;
    } cursors[] = {{5, 5, false, 16}, {56, 60, false, 12}, {96, 64, false, 14}, {96, 64, true, 12}};
    for (const Cursor &c : cursors) {
        set_ctrl(c.ctrl);
        move(c.x, c.y);
        EXPECT_EQ(ui_cursor_index(), c.cursor) << c.x << ", " << c.y;
    }
    set_ctrl(false);

    ASSERT_NE(preview_key_callback(), nullptr);
    preview_key_callback()(preview_window_record, 27);
    EXPECT_EQ(shader_pick_state().on, 0);
    EXPECT_EQ(indiq_depth(), depth);
    EXPECT_TRUE(preview_handlers_installed());
    EXPECT_EQ(preview_key_callback(), &preview_key_default);
    EXPECT_EQ(preview_window_record->idle, nullptr);
    EXPECT_EQ(preview_window_record->deactivate, nullptr);
    EXPECT_EQ(ui_cursor_index(), 0);
    EXPECT_FALSE(fs::exists(root + "/Colours/ZZ00M.SDR")) << "Escape saves nothing";
}

TEST_F(ShaderPickTest, APressOutsideTheDeactivationAndAShrunkPreviewEndTheMode) {
    preview_of(192, 128);
    use_bricks(fixture_floor);
    int depth = indiq_depth();
    struct Way {
        const char *what;
        void (*end)();
    } ways[] = {
        {"a press outside", [] { press(2, 2); release(); }},
        {"the deactivation", [] { preview_window_record->deactivate(preview_window_record); }},
        {"a preview narrower than the frame", [] { preview_width = 64; turns(2); }},
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.what);
        shader_pick_save();
        ASSERT_EQ(shader_pick_state().on, 1);
        ASSERT_NE(preview_window_record->deactivate, nullptr);
        w.end();
        EXPECT_EQ(shader_pick_state().on, 0);
        EXPECT_EQ(indiq_depth(), depth);
        EXPECT_TRUE(preview_handlers_installed());
        EXPECT_EQ(preview_key_callback(), &preview_key_default);
        preview_width = 192;
    }
    preview_width = 64;
    EXPECT_TRUE(shader_pick_grab().empty()) << "the grab never reads beyond the stored lines";
    preview_width = 192;
    EXPECT_FALSE(fs::exists(root + "/Colours/ZZ00M.SDR"));
}

TEST_F(ShaderPickTest, ControlDragsAndBorderDragsMoveTheFrameWithinThePreview) {
    preview_of(256, 150); // lower than 160: zoom 1
    use_bricks(fixture_floor);
    shader_pick_save();
    ASSERT_EQ(shader_pick_state().on, 1);
    shader_pick_set_frame(60, 50);
    // Control held at the press inside: at each change, while the button is held, the frame
    // moves by p - 80 from where it is: (20, 2) here.
    set_ctrl(true);
    press(100, 82);
    int k = (shader_pick_frame().x - 60) / 20;
    EXPECT_GE(k, 1);
    EXPECT_EQ(shader_pick_frame().x, 60 + 20 * k);
    EXPECT_EQ(shader_pick_frame().y, 50 + 2 * k);
    release();
    set_ctrl(false);
    EXPECT_EQ(shader_pick_state().on, 1) << "a Control press inside does not save";

    // A border drag follows the pointer minus its offset, and stops at the edges.
    shader_pick_set_frame(60, 50);
    press(61, 90); // the left border band
    move(81, 100);
    EXPECT_EQ(shader_pick_frame().x, 80);
    EXPECT_EQ(shader_pick_frame().y, 60);
    move(200, 120); // the pointer minus the offset (1, 40) passes the right and bottom edges
    EXPECT_EQ(shader_pick_frame().x, 256 - 80);
    EXPECT_EQ(shader_pick_frame().y, 150 - 80);
    move(0, 0);
    EXPECT_EQ(shader_pick_frame().x, 0);
    EXPECT_EQ(shader_pick_frame().y, 0);
    release();
    EXPECT_EQ(shader_pick_state().on, 1);
    EXPECT_FALSE(fs::exists(root + "/Colours/ZZ00M.SDR"));
}

// ---- the grab and saving ----

TEST_F(ShaderPickTest, TheGrabOfA160SquareIsScaledDownTo80) {
    preview_of(160, 160);
    ASSERT_EQ(shader_pick_frame_fits(), 1);
    ASSERT_EQ(shader_pick_frame().zoom, 2);
    shader_pick_set_frame(0, 0);
    std::vector<std::uint32_t> grab = shader_pick_grab();
    ASSERT_EQ(grab.size(), (std::size_t)prw_pixels);
    // Each pixel averages the source pixels that map onto it (index i x 79 / 159 on each axis),
    // the square's top row first.
    std::vector<int> sums((std::size_t)prw_pixels * 4, 0);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) {
            int *s = &sums[4 * (std::size_t)(y * 79 / 159 * prw_side + x * 79 / 159)];
            std::uint32_t p = pattern(x, y);
            s[0] += p >> 16 & 0xFF, s[1] += p >> 8 & 0xFF, s[2] += p & 0xFF, s[3]++;
        }
    std::vector<std::uint32_t> expected;
    for (int i = 0; i < prw_pixels; ++i) {
        const int *s = &sums[4 * (std::size_t)i];
        expected.push_back((std::uint32_t)(s[0] / s[3]) << 16 | (std::uint32_t)(s[1] / s[3]) << 8 |
                           (std::uint32_t)(s[2] / s[3]));
    }
    EXPECT_LE(channel_difference(expected, grab.data()), 1);
}

TEST_F(ShaderPickTest, TwoMaterialsSavedFromThePickGiveNumberedItemsWithTheGrabbedPicture) {
    preview_of(192, 128);
    use_bricks(fixture_floor);
    use_bricks(fixture_cube, "Tiles");
    const int materials[] = {fixture_floor, fixture_cube};
    const char *names[] = {"ZZ00M", "ZZ01M"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(material_select(materials[i]), 1);
        shader_pick_save();
        ASSERT_EQ(shader_pick_state().on, 1);
        shader_pick_set_frame(10 + 40 * i, 20);
        int x = shader_pick_frame().x, y = shader_pick_frame().y;
        press(x + 40, y + 40); // inside, without Control: saved at once
        release();
        EXPECT_EQ(shader_pick_state().on, 0) << "saving ends the mode";
        std::string base = root + "/Colours/" + names[i];
        ASSERT_TRUE(fs::exists(base + ".SDR"));
        EXPECT_TRUE(fs::exists(base + ".TXT"));
        EXPECT_TRUE(fs::exists(base + "_MAP0.tga")) << "the map is copied under a numbered name";
        EXPECT_NE(slurp(base + ".SDR").find(std::string(names[i]) + "_MAP0.tga"), std::string::npos);
        EXPECT_STREQ(material_shader_file(materials[i]), (std::string(names[i]) + ".SDR").c_str());
        int w = 0, h = 0;
        std::uint32_t *picture = prw_read((base + ".PRW").c_str(), &w, &h);
        ASSERT_NE(picture, nullptr);
        ASSERT_EQ(w, prw_side);
        EXPECT_LE(channel_difference(square_at(x, y), picture), prw_tolerance);
        mem_free(picture);
    }
}

TEST_F(ShaderPickTest, PreviewOnlyRewritesTheItemsPictureAlone) {
    preview_of(192, 128);
    use_bricks(fixture_floor);
    std::string folder = root + "/Stone";
    std::string shader_before = slurp(folder + "/Bricks.SDR"), list_before = slurp(folder + "/Bricks.TXT");
    shader_pick_save_as();
    ASSERT_EQ(shader_pick_state().on, 1);
    ASSERT_EQ(shader_pick_state().mode, pick_mode_preview_only);
    shader_pick_set_frame(30, 10);
    preview_key_callback()(preview_window_record, 13); // Enter saves as a click inside does
    EXPECT_EQ(shader_pick_state().on, 0);
    int w = 0, h = 0;
    std::uint32_t *picture = prw_read((folder + "/Bricks.PRW").c_str(), &w, &h);
    ASSERT_NE(picture, nullptr);
    EXPECT_LE(channel_difference(square_at(30, 10), picture), prw_tolerance);
    mem_free(picture);
    EXPECT_EQ(slurp(folder + "/Bricks.SDR"), shader_before);
    EXPECT_EQ(slurp(folder + "/Bricks.TXT"), list_before);
    EXPECT_FALSE(fs::exists(root + "/Colours/ZZ00M.SDR"));
    EXPECT_FALSE(fs::exists(root + "/Colours/ZZ00.SDR"));
    EXPECT_STREQ(material_shader_file(fixture_floor), "Bricks.SDR");
}

TEST_F(ShaderPickTest, AShaderThatIsNoLibraryItemGivesError156AndNoFile) {
    preview_of(192, 128);
    use_bricks(fixture_floor);
    material_set_shader_file(fixture_floor, "Stranger.SDR");
    error_interface_up = 0; // the error text goes to the log, where the test reads it
    shader_pick_save();
    ASSERT_EQ(shader_pick_state().on, 1);
    preview_key_callback()(preview_window_record, 13);
    EXPECT_EQ(shader_pick_state().on, 0);
    error_interface_up = 1;
    EXPECT_NE(slurp(error_log_path()).find("Stranger.SDR"), std::string::npos);
    for (const auto &e : fs::directory_iterator(root + "/Colours"))
        EXPECT_EQ(e.path().filename().string().rfind("ZZ", 0), std::string::npos) << e.path();
}

// ---- a shader from a picked image ----

class PickedImageTest : public ShaderPickTest {
  protected:
    void SetUp() override {
        ShaderPickTest::SetUp();
        preview_of(192, 128);
        use_bricks(fixture_floor);
        browser_open = 1; // command 101 needs the browser open; its window is not needed here
        error_interface_up = 0; // the error texts go to the log, where the tests read them
    }
    void TearDown() override {
        error_interface_up = 1;
        ShaderPickTest::TearDown();
    }
    // A w x h picture of the pattern written as an uncompressed Targa file.
    std::string picture(int w, int h, const char *name = "picked.tga") {
        std::string path = temp + "/" + name;
        MifImage *image = mif_create("utga24", path.c_str(), -1, w, h, 0, nullptr);
        EXPECT_NE(image, nullptr);
        if (!image)
            return path;
        std::vector<std::uint32_t> row((std::size_t)w);
        for (int line = 0; line < h; ++line) {
            int y = image->bottom_up ? h - 1 - line : line;
            for (int x = 0; x < w; ++x)
                row[(std::size_t)x] = pattern(x, y);
            mif_write_line(image, row.data(), w);
        }
        EXPECT_EQ(mif_close(image), 1);
        return path;
    }
    std::vector<std::string> new_items() const {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(root + "/Colours"))
            if (e.path().filename().string().rfind("ZZ", 0) == 0)
                out.push_back(e.path().filename().string());
        return out;
    }
    static std::string first_map_texture() {
        int count = 0;
        PropMapping **maps = nullptr;
        proptree_rows_enum(nullptr, nullptr, &count, &maps, 2);
        const Texture *t = count > 0 ? texture_record(maps[0]->texture) : nullptr;
        return t ? t->name : "";
    }
};

TEST_F(PickedImageTest, APickedPictureBecomesTheMapAndThePreviewOfANewItem) {
    std::string picked = picture(200, 100);
    std::string bricks_before = slurp(root + "/Stone/bricks.tga");
    plat_answer_push(picked);
    settle_idle(); // the preview refined with the item's map: nothing left to shade
    ASSERT_EQ(preview_refresh_requested, 0);
    shader_from_picked_image();
    std::string base = root + "/Colours/ZZ00M";
    ASSERT_TRUE(fs::exists(base + ".SDR"));
    EXPECT_TRUE(fs::exists(base + ".TXT"));
    EXPECT_NE(slurp(base + ".TXT").find("ZZ00M.SDR"), std::string::npos);
    EXPECT_STREQ(material_shader_file(fixture_floor), "ZZ00M.SDR");
    EXPECT_EQ(slurp(root + "/Stone/bricks.tga"), bricks_before) << "the source family's map is untouched";

    // The map copy holds the picture's pixels, as ImageMagick reads them.
    std::string copy = base + "_MAP0.tga";
    ASSERT_TRUE(fs::exists(copy));
    int status = -1;
    FILE *p = ::popen(("compare -metric AE '" + picked + "' '" + copy + "' null: 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[128] = "";
    std::fgets(out, sizeof out, p);
    status = ::pclose(p);
    EXPECT_EQ(status, 0) << out;
    EXPECT_STREQ(out, "0") << "no pixel differs";
    EXPECT_NE(slurp(base + ".SDR").find("ZZ00M_MAP0.tga"), std::string::npos);

    // The tree's first map uses the new texture, and the preview is to be shaded again.
    EXPECT_EQ(first_map_texture(), "ZZ00M_MAP0.tga");
    EXPECT_EQ(preview_refresh_requested, 1);

    // The preview: the picture fitted to 80 x 40, centred on black.
    int w = 0, h = 0;
    std::uint32_t *prw = prw_read((base + ".PRW").c_str(), &w, &h);
    ASSERT_NE(prw, nullptr);
    ASSERT_EQ(w, prw_side);
    std::vector<std::uint32_t> source;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            source.push_back(pattern(x, y));
    int fw = prw_side, fh = prw_side;
    const std::uint32_t *fitted = image_resample(source.data(), 200, 100, &fw, &fh);
    ASSERT_EQ(fw, 80);
    ASSERT_EQ(fh, 40);
    std::vector<std::uint32_t> expected((std::size_t)prw_pixels, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            expected[(std::size_t)(20 + y) * prw_side + x] = fitted[(std::size_t)y * 80 + x];
    EXPECT_LE(channel_difference(expected, prw), prw_tolerance);
    mem_free(prw);
}

TEST_F(PickedImageTest, APictureTooLargeOrACopyThatCannotBeWrittenWritesNoItem) {
    // Wider than 8192: error 9 with its path, and nothing written.
    std::string wide = picture(9000, 10, "wide.tga");
    plat_answer_push(wide);
    shader_from_picked_image();
    EXPECT_NE(slurp(error_log_path()).find("wide.tga' cannot be read as a picture"), std::string::npos)
        << slurp(error_log_path());
    EXPECT_TRUE(new_items().empty());
    EXPECT_STREQ(material_shader_file(fixture_floor), "Bricks.SDR");
    // Beyond what the image-file library opens (a Targa header of 40000 x 2): error 9 as well;
    // a file that is not there: error 14.
    std::string huge = temp + "/huge.tga";
    const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x9C, 2, 0, 24, 0x20};
    spit(huge, std::string((const char *)header, sizeof header) + std::string(240000, '\x40'));
    const struct {
        std::string path, text;
    } refused[] = {{huge, "huge.tga' cannot be read as a picture"},
                   {temp + "/absent.tga", "Cannot find the picture file '" + temp + "/absent.tga'"}};
    for (const auto &r : refused) {
        std::remove(error_log_path());
        plat_answer_push(r.path);
        shader_from_picked_image();
        EXPECT_NE(slurp(error_log_path()).find(r.text), std::string::npos) << slurp(error_log_path());
        EXPECT_TRUE(new_items().empty());
    }

    // The map copy cannot be written whole (a file size limit): the copy keeps the source map's
    // pixels, error 21, and no shader nor item is written.
    std::string large = picture(400, 300, "large.tga");
    plat_answer_push(large);
    std::remove(error_log_path());
    struct rlimit kept {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
    struct rlimit low = kept;
    low.rlim_cur = 100000; // above the source map's copy, below the picture
    void (*signal_kept)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    shader_from_picked_image();
    ::setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, signal_kept);
    std::string copy = root + "/Colours/ZZ00M_MAP0.tga";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(slurp(copy), slurp(root + "/Stone/bricks.tga")) << "the copy as it was";
    EXPECT_NE(slurp(error_log_path()).find("Cannot create the file 'ZZ00M_MAP0.tga'"), std::string::npos)
        << slurp(error_log_path());
    EXPECT_FALSE(fs::exists(root + "/Colours/ZZ00M.SDR"));
    EXPECT_FALSE(fs::exists(root + "/Colours/ZZ00M.TXT"));
    EXPECT_FALSE(fs::exists(root + "/Colours/ZZ00M.PRW"));
    EXPECT_STREQ(material_shader_file(fixture_floor), "Bricks.SDR");
    EXPECT_EQ(first_map_texture(), "bricks.tga");
    for (const std::string &name : new_items())
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST_F(PickedImageTest, NothingWithoutAMapALibraryShaderOrTheBrowser) {
    std::string picked = picture(40, 30);
    // A shader that is no library item: error 156.
    material_set_shader_file(fixture_floor, "Stranger.SDR");
    plat_answer_push(picked);
    shader_from_picked_image();
    EXPECT_NE(slurp(error_log_path()).find("Stranger.SDR"), std::string::npos);
    EXPECT_TRUE(new_items().empty());
    // The browser closed: the chooser is not even shown (its answer stays queued).
    material_set_shader_file(fixture_floor, "Bricks.SDR");
    plat_answer_push(picked);
    browser_open = 0;
    shader_from_picked_image();
    EXPECT_TRUE(new_items().empty());
    browser_open = 1;
    shader_from_picked_image(); // takes the queued answer: a small picture is stretched to 80 x 80
    ASSERT_TRUE(fs::exists(root + "/Colours/ZZ00M.PRW"));
    int w = 0, h = 0;
    std::uint32_t *prw = prw_read((root + "/Colours/ZZ00M.PRW").c_str(), &w, &h);
    ASSERT_NE(prw, nullptr);
    EXPECT_LE(channel_difference({pattern(0, 0)}, prw), prw_tolerance) << "no black border";
    mem_free(prw);
}

} // namespace
