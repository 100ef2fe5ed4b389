// The custom picker in the picker window's area and command 103: clicks snap to the cell centre
// and pick once, a click on the bottom edge stays in the grid, showing a colour selects by the
// first image map's picture or by colour, a cell's map replaces the map's texture, and the
// compiled picture is checked with ImageMagick (cell colours, the fit modes, a folder that
// cannot be written, a shared background, an older longer file).
#include <SDL2/SDL.h>

#include <filesystem>
#include <vector>

#include "app/app.h"
#include "app/subimage.h"
#include "core/dirs.h"
#include "materials/custom_picker.h"
#include "materials/picker.h"
#include "materials/texture_search.h"
#include "preview/preview_refresh.h"
#include "scene/scene_document.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/imagefiles/image_test_util.h"
#include "tests/materials/materials_fixture.h"

namespace {

namespace fs = std::filesystem;
// Works the custom picker as a user would, from a .CPK text in a temporary user folder to the
// marker, the picks, the map's texture and the compiled picture. A test reads a picker with
// picker_of, puts it on screen with show, then injects clicks, sets a colour or compiles. Results
// are read from the area control, from the picks list and from files on disk, the pictures through
// an outside program. The current picker, current material, scene root and tile pool are global,
// so the set-up and tear-down orders matter.
constexpr int picker_window_number = 240;

// At file level because picker_set_callback takes a plain function; show empties it, so a test
// counts picks from the moment the picker is on screen.
std::vector<ColourRGB255> picks;
void record_pick(const ColourRGB255 &c) { picks.push_back(c); }

class CustomAreaTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        error_interface_up = 0; // error texts go to the log, where the tests read them
        MaterialsTest::reset_all();
        texture_search_forget();
        texture_search_skip_questions(1); // a missing picture asks nothing
        imgtest::library_setup();
        swapper_create(app_memory_alert); // the textures' tiles live in the scene root's pool
        scene_recreate();
        // The standard interface and the picker fixture are joined into one file and loaded
        // together, since window 240 must be defined before it can be opened below.
        std::string text = itf_test::read_file(TESSARINE_SOURCE_DIR "/data/0.itf") +
                           itf_test::read_file(itf_test::fixture("picker.itf"));
        itf_test::write_file(root + "/picker_0.itf", text);
        ASSERT_EQ(itf_load_file(0, (root + "/picker_0.itf").c_str()), 1);
        ASSERT_EQ(itf_window_open(picker_window_number, itf_window_draw_callback, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
                  1);
        user = root + "/user";
        // The folders are made first, so the user folder exists when it is registered. Textures is
        // where the cell map test puts its picture.
        fs::create_directories(user + "/Textures");
        ASSERT_EQ(dirs_set_user_folder(0, user.c_str()), 1);
        materials_add(1);
        material_select(0);
        // The material's shader file, the default picker file and the compiled picture cmp_BG0.JPG
        // share the base name cmp.
        material_cur_set_shader_file("cmp.SDR");
        MaterialsTest::preview_marks_reset();
        picks.clear();
        picker_set_window(picker_window_number);
        picker_set_callback(record_pick);
    }
    void TearDown() override {
        picker_close();
        picker_set_custom(0);
        while (picker_kind_depth() > 0)
            picker_pop_kind();
        picker_set_callback(nullptr);
        // The current picker is unset before the loaded ones are freed, so the global pointer does
        // not outlive its picker.
        cpk_set_current(nullptr);
        for (CustomPicker *p : loaded)
            cpk_free(p);
        material_cur_set_picker(nullptr);
        MaterialsTest::reset_all();
        // The reverse of the set-up: textures go first, then the scene root whose pool holds their
        // tiles, and the swapper last.
        texture_free_all();
        delete scene_root;
        scene_root = nullptr;
        swapper_destroy();
        itf_window_close(picker_window_number);
        StandardWindows::TearDown();
    }
    // A picker of the text, in the user folder under that name.
    CustomPicker *picker_of(const std::string &text, const char *name = "cmp.CPK") {
        // The text goes to disk first because cpk_read takes a path. Pictures that a picker names
        // can then be placed beside it in the same folder.
        itf_test::write_file(user + "/" + name, text);
        CustomPicker *p = cpk_read((user + "/" + name).c_str());
        // A failed read is returned as null and not recorded, so callers check the pointer and
        // TearDown frees real pickers only.
        if (p)
            loaded.push_back(p);
        return p;
    }
    static std::string grid_text(const char *from = nullptr, const char *to = nullptr) {
        std::string text = itf_test::read_file(TESSARINE_TEST_DATA "/cpk/grid.CPK");
        // Replaces the first occurrence. The text in from must be present, because find would
        // otherwise give npos and replace would throw; to must be given whenever from is.
        if (from)
            text.replace(text.find(from), std::strlen(from), to);
        return text;
    }
    // The picker shown in custom mode as the current material's picker.
    void show(CustomPicker *p) {
        // The picker is attached to the material and made current while the old view may still be
        // up; closing, switching to custom mode and opening again then builds the area for it. The
        // picks are cleared last, so nothing reported while opening is counted.
        material_cur_set_picker(p);
        cpk_set_current(p);
        picker_close();
        picker_set_custom(1);
        picker_open();
        ASSERT_NE(cpk_area_control(), nullptr);
        picks.clear();
    }
    static void click(const Control *c, int dx, int dy, unsigned modifiers = 0) {
        // dx and dy count from the control's top left corner, with y going down, unlike the
        // control's own y value.
        PlatPoint p = screen_of(c->window, c->x + dx, c->y + dy);
        if (modifiers)
            plat_inject_key(SDLK_LCTRL, modifiers, true);
        // The pointer is moved before the button goes down, so the press lands on the wanted cell.
        // The turns between press and release let the program handle each one separately.
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns();
        plat_inject_button(false);
        turns();
        if (modifiers)
            plat_inject_key(SDLK_LCTRL, 0, false);
        turns();
    }
    static void hold_keys(unsigned modifiers) {
        // The key sent is left Ctrl in each case and the modifier mask says what is held, so Ctrl
        // with Shift needs one event. The turns let the program take it in before the compile
        // looks at the keys.
        plat_inject_key(SDLK_LCTRL, modifiers, true);
        turns();
    }
    static void release_keys() {
        plat_inject_key(SDLK_LCTRL, 0, false);
        turns();
    }
    static std::string label() {
        // Gives an empty text when there is no label or no item, so a test can compare without
        // checking pointers.
        ControlItem *item = cpk_area_label() ? ctl_item_by_index(cpk_area_label(), 0) : nullptr;
        return item ? item->text : "";
    }
    // The pixel of a picture read by ImageMagick, as 0xRRGGBB; -1 when it cannot be read.
    static long magick_pixel(const std::string &path, int x, int y) {
        // ImageMagick cuts out one pixel and prints it as text with two spaces before its hex
        // colour. The + 3 steps over the spaces and the #, so a line holding #FF0000 yields
        // 0xFF0000.
        std::string out = imgtest::command_run(
            std::string(TESSARINE_CONVERT) + " " + imgtest::shell_quoted(path) + " -crop 1x1+" +
            std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:-");
        std::size_t at = out.find("  #"); // the pixel line's hex colour, after the header line
        return at == std::string::npos ? -1 : std::stol(out.substr(at + 3, 6), nullptr, 16);
    }
    // Compares channel by channel, since the compiled pictures are JPEG and lose a little colour.
    // With a tolerance of 6, 0xFA0300 passes for 0xFF0000: the differences are 5, 3 and 0.
    static bool close_colour(long a, long b, int tolerance) {
        for (int shift : {16, 8, 0})
            if (std::abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255)) > tolerance)
                return false;
        return true;
    }
    std::string user;
    // The fixture owns these pickers and TearDown frees them. A test that frees one itself must
    // also take it out of here.
    std::vector<CustomPicker *> loaded;
};

// Both macros are strings, and one that starts with the terminator means the program was not
// found, so the picture tests skip themselves.
bool have_magick() { return TESSARINE_CONVERT[0] && TESSARINE_IDENTIFY[0]; }

TEST_F(CustomAreaTest, AClickSnapsToTheCellCentreAndPicksOnce) {
    CustomPicker *p = picker_of(grid_text());
    ASSERT_NE(p, nullptr);
    show(p);
    Control *area = cpk_area_control();
    // The grid has three columns and two lines, so each cell is 33 by 25 pixels, the numbers used
    // in the clicks below.
    EXPECT_EQ(area->w, 99);
    EXPECT_EQ(area->h, 50);
    ASSERT_NE(cpk_area_label(), nullptr) << "the cells have names";
    // Cell (2, 1): the third column of the lower line, "Black".
    click(area, 2 * 33 + 5, 25 + 20);
    // The click at x = 71 falls in column 71 / 33 = 2, whose centre is 66 + 16 - 1 = 81. The
    // control's y runs upward, so the lower line's centre is 12 and the upper one's is 37.
    EXPECT_EQ(ctl_get_x(area), 2 * 33 + 16 - 1);
    EXPECT_EQ(ctl_get_y(area), 12);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].red + picks[0].green + picks[0].blue, 0);
    EXPECT_EQ(label(), "Black");
    click(area, 2 * 33 + 30, 25 + 2);
    EXPECT_EQ(picks.size(), 1u) << "the same cell again picks nothing";
    // The bottom edge stays in the lower line: "Grey" of column 0.
    click(area, 3, area->h - 1);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[1].red, 128);
    EXPECT_EQ(label(), "Grey");
    ColourRGB255 under{};
    // Asks for the cell under the marker, which the last click left on the grey cell.
    ASSERT_NE(cpk_area_colour_at_marker(&under), nullptr);
    EXPECT_EQ(under.red, 128);
}

TEST_F(CustomAreaTest, ShowingAColourSelectsByTheFirstMapElseByColour) {
    CustomPicker *p = picker_of(grid_text());
    ASSERT_NE(p, nullptr);
    // The name is in capitals while the cell's map is red.jpg, so the match has to ignore case.
    material_cur_set_tree(MaterialsTest::map(MaterialsTest::leaf(), "RED.JPG"));
    show(p);
    Control *area = cpk_area_control();
    // 1, 2, 3 is not the colour of a cell, so the selection can only come from the map. Finding a
    // cell also means no pick is reported, even with CTL_ALWAYS.
    picker_set_colour({1, 2, 3}, CTL_ALWAYS);
    EXPECT_EQ(ctl_get_x(area), 15) << "the cell whose map is red.jpg";
    EXPECT_EQ(ctl_get_y(area), 37);
    EXPECT_TRUE(area->state & CTL_THUMB);
    EXPECT_EQ(label(), "Red");
    EXPECT_TRUE(picks.empty());

    proptree_free(material_cur_tree());
    material_cur_set_tree(MaterialsTest::leaf()); // no image map: by colour
    // The rows build on each other. Blue moves the marker to 81, 37; an unknown colour then hides
    // the marker but leaves its position there. Such a colour is passed on as a pick if the caller
    // asked for notification, and with CTL_NEVER it is not.
    struct Case {
        ColourRGB255 colour;
        int notify;
        bool marker;
        std::size_t picks;
        double x, y;
    } cases[] = {{{0, 0, 255}, CTL_ALWAYS, true, 0, 81, 37},
                 {{1, 2, 3}, CTL_NEVER, false, 0, 81, 37},
                 {{1, 2, 3}, CTL_ALWAYS, false, 1, 81, 37}};
    for (const Case &c : cases) {
        picks.clear();
        picker_set_colour(c.colour, c.notify);
        EXPECT_EQ((area->state & CTL_THUMB) != 0, c.marker) << c.notify;
        EXPECT_EQ(picks.size(), c.picks) << c.notify;
        EXPECT_EQ(ctl_get_x(area), c.x);
        EXPECT_EQ(ctl_get_y(area), c.y);
    }
}

TEST_F(CustomAreaTest, ACellMapReplacesTheFirstMapsTexture) {
    imgtest::Picture tile = imgtest::picture_test(16, 16, false);
    ASSERT_TRUE(imgtest::picture_write("tga", user + "/Textures/tile.tga", tile));
    // Cell 2 gets a map that exists on disk, because a cell whose picture cannot be found leaves
    // the texture as it was.
    CustomPicker *p = picker_of(grid_text("\"blue.jpg\"", "\"tile.tga\""));
    ASSERT_NE(p, nullptr);
    PropMapping *m = MaterialsTest::map(MaterialsTest::leaf(), "old.tga");
    material_cur_set_tree(m);
    show(p);
    // The marks are cleared after the picker is shown, so the mark found below was made by the
    // click.
    for (int w = 0; w < 2; ++w)
        preview_planes.recompute[w] = 0;
    click(cpk_area_control(), 2 * 33 + 5, 5); // cell 2, "Blue", map tile.tga
    ASSERT_EQ(picks.size(), 1u);
    // The mapping node stays in the tree and only its texture index changes, so m is still valid
    // here and leads to the new record.
    const Texture *t = texture_record(m->texture);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "tile.tga");
    EXPECT_EQ(MaterialsTest::refs("old.tga"), 0) << "the old texture is released";
    EXPECT_EQ(MaterialsTest::users("tile.tga", m), 1);
    EXPECT_EQ(MaterialsTest::plane_marks(preview_planes.recompute), 1) << "the material's pixels";
    // A cell whose map is already the map's texture changes nothing.
    int index = m->texture;
    click(cpk_area_control(), 5, 5); // "Red": red.jpg is nowhere, so the texture stays
    EXPECT_EQ(m->texture, index);
}

TEST_F(CustomAreaTest, CompileWritesTheCellColoursAndRenamesTheBackground) {
    if (!have_magick())
        GTEST_SKIP() << "ImageMagick is missing";
    CustomPicker *p = picker_of(itf_test::read_file(TESSARINE_TEST_DATA "/cpk/unnamed.CPK"));
    ASSERT_NE(p, nullptr);
    show(p);
    cpk_compile_image();
    std::string picture = user + "/cmp_BG0.JPG";
    EXPECT_EQ(imgtest::command_run(std::string(TESSARINE_IDENTIFY) + " -format %wx%h " + picture), "99x50");
    const long colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF, 0x000000};
    // Samples each cell at its centre, away from the edges where JPEG mixes neighbours. Cell 4 is
    // read at 33 + 16 = 49 and 25 + 12 = 37 and must be white; in the picture y counts from the
    // top.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(close_colour(magick_pixel(picture, 33 * (i % 3) + 16, 25 * (i / 3) + 12), colours[i], 6))
            << i;
    EXPECT_STREQ(p->background, "cmp_BG0.JPG");
    // The new background must be in three places: the name in the picker, its loaded image, and
    // the .CPK file, so that a later read finds it.
    ASSERT_NE(p->background_image, nullptr);
    EXPECT_NE(itf_test::read_file(user + "/cmp.CPK").find("#Background image\n\"cmp_BG0.JPG\"\n"),
              std::string::npos);
    // The picker is still on screen with its area after the compile, so a user can go on picking.
    EXPECT_TRUE(picker_is_open());
    EXPECT_NE(cpk_area_control(), nullptr);
    for (const auto &e : fs::directory_iterator(user))
        EXPECT_EQ(e.path().filename().string().find("~cpk"), std::string::npos) << "no temporary file left";
}

TEST_F(CustomAreaTest, CompileFitsTheMapsAsTheKeysSay) {
    if (!have_magick())
        GTEST_SKIP() << "ImageMagick is missing";
    // A map of four vertical bands, 50 pixels each: red, green, blue, white.
    imgtest::Picture bands;
    // x / 50 picks the band, so columns 0 to 49 are red, 50 to 99 green, 100 to 149 blue and the
    // rest white.
    bands.width = 200, bands.height = 100;
    const std::uint32_t band[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            bands.pixels.push_back(band[x / 50]);
    ASSERT_TRUE(imgtest::picture_write("tga", user + "/bands.tga", bands));
    // An area of 100 by 50 with two columns and one line, so each cell is 50 by 50. The first cell
    // has the banded map; the second has none and must show its own colour.
    std::string text = "100\n50\n2\n1\n\"\"\n\"NULL\"\nN\nN\n\"NULL\"\n"
                       "  0   0   0  \"\"  \"bands.tga\"\n 10  10  10  \"\"  \"\"\n";
    // At its own size the 200 pixel map shows just its red band in the 50 pixel cell. Resampled to
    // the cell, each band is 12.5 wide, so the four samples meet four colours. At half size a band
    // is 25 wide, so 6 and 19 are red while 31 and 44 are green.
    struct Case {
        unsigned keys;
        long at[4]; // the cell's colour at x = 6, 19, 31, 44
    } cases[] = {
        {0, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},          // own size: the first 50 columns
        {KMOD_LCTRL, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}}, // resampled to the cell
        {KMOD_LCTRL | KMOD_LSHIFT, {0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00}}, // half its size
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        CustomPicker *p = picker_of(text);
        ASSERT_NE(p, nullptr);
        show(p);
        // The keys must be down while cpk_compile_image runs, since the fit mode comes from them
        // and not from an argument.
        if (c.keys)
            hold_keys(c.keys);
        cpk_compile_image();
        if (c.keys)
            release_keys();
        std::string picture = user + "/cmp_BG0.JPG";
        // With this environment variable set, each case's picture is copied out under that prefix
        // plus the key mask, so it can be looked at after the test removes the original.
        if (std::getenv("KEEP_PICTURE"))
            fs::copy_file(picture,
                          std::string(std::getenv("KEEP_PICTURE")) + std::to_string(c.keys) + ".png.jpg",
                          fs::copy_options::overwrite_existing);
        const int xs[4] = {6, 19, 31, 44};
        // The tolerance is 40 because the samples sit near band edges, where resampling and JPEG
        // blend the colours; the plain second cell has to come within 6.
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(close_colour(magick_pixel(picture, xs[k], 25), c.at[k], 40)) << k;
        EXPECT_TRUE(close_colour(magick_pixel(picture, 75, 25), 0x0A0A0A, 6)) << "the second cell's colour";
        // Each case starts afresh: the picker is closed and unset before it is freed, then dropped
        // from loaded so that TearDown does not free it twice. It is the last one there because
        // picker_of has just added it. Removing the picture lets the next case use the same name.
        picker_close();
        cpk_set_current(nullptr);
        material_cur_set_picker(nullptr);
        cpk_free(p);
        loaded.pop_back();
        fs::remove(picture);
    }
}

TEST_F(CustomAreaTest, ACompileThatCannotWriteChangesNothing) {
    CustomPicker *p = picker_of(itf_test::read_file(TESSARINE_TEST_DATA "/cpk/unnamed.CPK"));
    ASSERT_NE(p, nullptr);
    show(p);
    std::string before = itf_test::read_file(user + "/cmp.CPK");
    // A folder in the way of the picture's name: the finished picture cannot take that name.
    fs::create_directories(user + "/cmp_BG0.JPG");
    // The old log is deleted so that the single report counted below belongs to this compile.
    std::remove(error_log_path());
    cpk_compile_image();
    EXPECT_EQ(itf_test::reported(21, "cmp_BG0.JPG"), 1) << itf_test::read_log();
    // The picker in memory and its file must both keep the old state: a name written before the
    // picture is in place would point to a picture that was never made.
    EXPECT_STREQ(p->background, "");
    EXPECT_EQ(p->background_image, nullptr);
    EXPECT_EQ(itf_test::read_file(user + "/cmp.CPK"), before);
    EXPECT_TRUE(fs::is_directory(user + "/cmp_BG0.JPG"));
    for (const auto &e : fs::directory_iterator(user))
        EXPECT_EQ(e.path().filename().string().find("~cpk"), std::string::npos) << "no temporary file left";
}

TEST_F(CustomAreaTest, CompileLeavesASharedBackgroundAndReplacesALongerFileWhole) {
    if (!have_magick())
        GTEST_SKIP() << "ImageMagick is missing";
    imgtest::Picture shared = imgtest::picture_test(99, 50, false);
    ASSERT_TRUE(imgtest::picture_write("tga", user + "/shared.tga", shared));
    std::string text = grid_text("#Background image\n\"\"", "#Background image\n\"shared.tga\"");
    // Two pickers name the same background, so the compile of one must not write into the picture
    // the other still uses.
    CustomPicker *other = picker_of(text, "other.CPK");
    CustomPicker *p = picker_of(text);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(p, nullptr);
    std::string shared_bytes = itf_test::read_file(user + "/shared.tga");
    // An older, longer file under the name the compile takes.
    itf_test::write_file(user + "/cmp_BG0.JPG", std::string(200000, 'x'));
    show(p);
    cpk_compile_image();
    EXPECT_EQ(itf_test::read_file(user + "/shared.tga"), shared_bytes) << "another picker's picture";
    EXPECT_STREQ(p->background, "cmp_BG0.JPG");
    EXPECT_STREQ(other->background, "shared.tga");
    // The file in the way had 200000 bytes. Writing over its start would have kept that length, so
    // a small size shows that it was replaced whole.
    EXPECT_LT(fs::file_size(user + "/cmp_BG0.JPG"), 100000u);
    EXPECT_EQ(
        imgtest::command_run(std::string(TESSARINE_IDENTIFY) + " -format %wx%h " + user + "/cmp_BG0.JPG"),
        "99x50");
    // Each picker holds an image of its own, and compiling one leaves the other's loaded.
    EXPECT_NE(other->background_image, nullptr);
    EXPECT_NE(other->background_image, p->background_image);
}

TEST_F(CustomAreaTest, TheSampleShadersPickerReads) {
    CustomPicker *p = cpk_read(TESSARINE_SOURCE_DIR "/data/shaders/tiles.CPK");
    ASSERT_NE(p, nullptr);
    // This picker is read directly and not through picker_of, so it has to be recorded by hand to
    // be freed.
    loaded.push_back(p);
    EXPECT_EQ(p->columns, 3);
    EXPECT_EQ(p->lines, 2);
    EXPECT_EQ(p->named_cells, 1);
    EXPECT_STREQ(cpk_cell(p, 0)->map, "tile_red.tga");
    EXPECT_STREQ(cpk_cell(p, 1)->map, "tile_blue.tga");
    // The cells name their pictures without a folder, so the files are expected beside the .CPK.
    for (const char *map : {"tile_red.tga", "tile_blue.tga"})
        EXPECT_TRUE(fs::exists(std::string(TESSARINE_SOURCE_DIR "/data/shaders/") + map)) << map;
}

} // namespace
