// The family names dialog and the shader pick in the running program, each after a first run
// with fresh folders: command 104 renames the current family "Colours" to "Paints" (its folder,
// its family file and its items' order checked with libtool), and command 6 saves the material
// the "Terracotta" item was dragged onto as a new item, whose preview picture is compared with
// the screenshot under the frame and with the browser's cell of the new item; command 101 makes
// a new item of "Patterns" whose map is a picked picture, after "Bricks" was dragged onto a box;
// and the dialog's family popup, pressed in the window, and clicks between its name fields.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "library/browser.h"
#include "library/family_browser.h"
#include "platform/display.h"
#include "platform/files.h"
#include "preview/preview_window.h"
#include "app/toggles.h"
#include "library/family_dialog.h"
#include "tests/library/browser_program_support.h"

namespace fs = std::filesystem;

namespace {

using namespace browser_run;


std::string libtest_slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh folder with the sample room and a first run that seeds the user's library; the
// folder is kept under the build tree when a check fails.
struct ProgramRun {
    fs::path root;
    explicit ProgramRun(const std::string &name) : root(fs::path(std::getenv("HOME")) / name) {
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    }
    ~ProgramRun() {
        fs::path kept = fs::path(TESSARINE_BUILD_DIR) / (root.filename().string() + "_failed");
        std::error_code ec;
        fs::remove_all(kept, ec);
        if (::testing::Test::HasFailure() || std::getenv("TESSARINE_KEEP_SHOTS"))
            fs::copy(root, kept, fs::copy_options::recursive, ec);
        fs::remove_all(root, ec);
    }
    void run(const std::string &steps, const std::string &text) {
        std::ofstream(root / steps) << text;
        int status = -1;
        std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=" + steps +
                                          " SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + (root / "config").string() +
                                          " XDG_DATA_HOME=" + (root / "data").string() + " timeout -k 10 300 " + program +
                                          " " + (root / "room.qdl").string() + " 2>&1",
                                      &status);
        EXPECT_EQ(status, 0) << log;
    }
    std::string library() const { return (root / "data" / "tessarine" / "Library").string(); }
};

std::string point(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
std::string frame(PlatPoint screen) { return point(plat_screen_to_frame(screen)); }

// Command 51, then family f (as "Colours") chosen in the family browser: the current family.
std::string choose_colours(const Places &at, int colours) {
    std::ostringstream s;
    s << "command 51\nwait 1500\n"
      << "click " << point(at.browser_title) << "\nwait 300\n"
      << "click " << point(at.toggle) << "\nwait 1000\n"
      << "click " << point(at.family_title) << "\nwait 300\n"
      << "click " << point(at.row(colours)) << "\nwait 1000\n";
    return s.str();
}

// A drag by hand of a browser cell's picture onto a point of the screen, in five moves.
std::string drag(PlatPoint from, PlatPoint to) {
    std::ostringstream s;
    s << "press " << frame(from) << "\nwait 200\n";
    for (int k = 1; k <= 5; ++k) {
        PlatPoint m{from.x + (to.x - from.x) * k / 5, from.y + (to.y - from.y) * k / 5};
        s << "move " << frame(m) << "\nwait 100\n";
    }
    s << "wait 400\nrelease " << frame(to) << "\n";
    return s.str();
}

// The mean colour of a 5 x 5 patch of a screenshot around a screen point.
std::vector<double> patch(const std::string &shot, PlatPoint at) {
    std::string raw = shot + ".rgb";
    std::string command = "convert " + shot + " -crop 5x5+" + std::to_string(at.x - 2) + "+" +
                          std::to_string(at.y - 2) + " +repage -depth 8 rgb:" + raw;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string b = libtest_slurp(raw);
    std::vector<double> mean(3, 0.0);
    for (std::size_t i = 0; i + 2 < b.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            mean[k] += (unsigned char)b[i + k] / 25.0;
    return mean;
}

// The mean absolute difference of two pictures, 0 to 1, as ImageMagick measures it.
double mean_difference(const std::string &a, const std::string &b) {
    int status = -1;
    std::string out = run_capture("compare -metric MAE " + a + " " + b + " null: 2>&1", &status);
    std::size_t open = out.find('(');
    EXPECT_NE(open, std::string::npos) << out;
    return open == std::string::npos ? 1.0 : std::atof(out.c_str() + open + 1);
}

const char *seed = "wait 1000\nsettle 60000\nquit\nwait 2000\nquit\n";

} // namespace

TEST(FamilyDialogProgram, TheCurrentFamilyIsRenamedThroughTheDialog) {
    Places at = places();
    ProgramRun r("family_dialog_program");
    r.run("seed.txt", seed);
    std::vector<Family> shipped = scan(r.library());
    ASSERT_FALSE(shipped.empty());
    int colours = family_at(shipped, "Colours");
    std::string shot = (r.root / "shot1.tga").string();
    ASSERT_TRUE(plat_display_init());
    std::string steps = "wait 2000\nsettle 60000\n" + choose_colours(at, colours) +
                        "command 104\nwait 1000\ntext Paints\nwait 300\nkey Escape\nwait 1000\nshot " + shot +
                        "\nquit\nwait 2000\nquit\n";
    plat_display_shutdown();
    r.run("steps.txt", steps);
    std::string fam = libtest_slurp(r.library() + "/Paints/Paints.fam");
    EXPECT_NE(fam.find("1    \"Paints\"            \"Paints\""), std::string::npos) << fam;
    EXPECT_FALSE(fs::exists(r.library() + "/Colours"));
    std::vector<Family> after = scan(r.library());
    const Family &paints = after[family_at(after, "Paints")];
    EXPECT_EQ(paints.files, shipped[colours].files) << "the six items in their order";
    EXPECT_EQ(paints.files.size(), 6u);
    EXPECT_EQ(std::system(("convert " + shot + " " + (r.root / "shot1.png").string()).c_str()), 0);
}

TEST(ShaderPickProgram, AClickInTheFrameSavesANewItemWithThePictureUnderIt) {
    Places at = places();
    ProgramRun r("shader_pick_program");
    r.run("seed.txt", seed);
    std::vector<Family> shipped = scan(r.library());
    ASSERT_FALSE(shipped.empty());
    int colours = family_at(shipped, "Colours");
    const Family &c = shipped[colours];
    std::string shot = (r.root / "shot1.tga").string();
    // The table's top, a box of material "Wood", in preview coordinates.
    PlatPoint target{at.preview.x + 140, at.preview.y + 145};
    PlatPoint terracotta{at.cell_picture[item_at(c, "Terracotta")].x + 40,
                         at.cell_picture[item_at(c, "Terracotta")].y + 40};
    // The preview (320 x 240) takes the 160 x 160 frame (zoom 2), centred.
    const int side = 160, fx = (preview_w - side) / 2, fy = (preview_h - side) / 2;
    PlatPoint inside{at.preview.x + fx + side / 2, at.preview.y + fy + side / 2};
    ASSERT_TRUE(plat_display_init());
    std::ostringstream s;
    s << "wait 2000\nsettle 120000\nwait 15000\ncommand 31\nwait 800\n" << choose_colours(at, colours)
      << "press " << frame(terracotta) << "\nwait 200\n";
    for (int k = 1; k <= 5; ++k) {
        PlatPoint m{terracotta.x + (target.x - terracotta.x) * k / 5, terracotta.y + (target.y - terracotta.y) * k / 5};
        s << "move " << frame(m) << "\nwait 100\n";
    }
    s << "wait 400\nrelease " << frame(target) << "\nwait 10000\n"
      << "command 6\nwait 500\nclick " << point(inside) << "\nwait 1000\nshot " << shot
      << "\ncommand 4\nwait 2000\nquit\nwait 2000\nquit\n"; // saved first: the material changed
    plat_display_shutdown();
    r.run("steps.txt", s.str());

    std::string folder = r.library() + "/Colours/";
    ASSERT_TRUE(fs::exists(folder + "ZZ00.SDR"));
    EXPECT_TRUE(fs::exists(folder + "ZZ00.TXT"));
    ASSERT_TRUE(fs::exists(folder + "ZZ00.PRW"));
    std::string prw_tga = (r.root / "zz00.tga").string();
    int status = -1;
    run_capture(libtool + " prw2tga '" + folder + "ZZ00.PRW' '" + prw_tga + "'", &status);
    ASSERT_EQ(status, 0);
    // The square under the frame, scaled to 80 x 80, against the saved picture.
    std::string crop = (r.root / "frame.png").string();
    std::string command = "convert " + shot + " -crop " + std::to_string(side) + "x" + std::to_string(side) + "+" +
                          std::to_string(at.preview.x + fx) + "+" + std::to_string(at.preview.y + fy) +
                          " +repage -resize 80x80 " + crop;
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The mean difference within 4 % (the codec keeps each channel within 8 of 255).
    std::string out = run_capture("compare -metric MAE " + crop + " " + prw_tga + " null: 2>&1", &status);
    std::size_t open = out.find('(');
    ASSERT_NE(open, std::string::npos) << out;
    EXPECT_LE(std::atof(out.c_str() + open + 1), 0.04) << out;
    // The browser's cell of the new item shows the same picture.
    std::vector<Family> after = scan(r.library());
    const Family &now = after[family_at(after, "Colours")];
    int cell = -1;
    for (std::size_t i = 0; i < now.files.size(); ++i)
        if (now.files[i] == "ZZ00.SDR")
            cell = (int)i;
    ASSERT_GE(cell, 0);
    EXPECT_EQ(cell_difference(shot, at.cell_picture[cell], prw_tga, (r.root / "cell.png").string()), 0);
}

TEST(ShaderFromPictureProgram, APickedPictureMakesANewItemOfTheCurrentFamily) {
    Places at = places();
    ProgramRun r("shader_picture_program");
    r.run("seed.txt", seed);
    std::vector<Family> shipped = scan(r.library());
    ASSERT_FALSE(shipped.empty());
    int patterns = family_at(shipped, "Patterns");
    const Family &p = shipped[patterns];
    // A 200 x 100 picture: green on the left, cyan on the right.
    std::string picked = (r.root / "picked.tga").string();
    ASSERT_EQ(std::system(("convert -size 200x100 xc:'#20C040' -fill '#20C0C0' -draw 'rectangle 100,0 199,99' "
                           "-type TrueColor " + picked).c_str()), 0);
    std::string base = (r.root / "base.tga").string(), shot = (r.root / "shot1.tga").string();
    PlatPoint table{at.preview.x + 140, at.preview.y + 145}; // the table's top, material "Wood"
    PlatPoint bricks{at.cell_picture[item_at(p, "Bricks")].x + 40, at.cell_picture[item_at(p, "Bricks")].y + 40};
    ASSERT_TRUE(plat_display_init());
    std::ostringstream s;
    s << "wait 2000\nsettle 120000\nwait 15000\ncommand 31\nwait 800\n" << choose_colours(at, patterns)
      << drag(bricks, table) << "wait 10000\nsettle 120000\nshot " << base << "\nanswer " << picked
      << "\ncommand 101\nwait 3000\nsettle 120000\nwait 3000\nshot " << shot
      << "\ncommand 4\nwait 2000\nquit\nwait 2000\nquit\n"; // saved first: the material changed
    plat_display_shutdown();
    r.run("steps.txt", s.str());

    std::string folder = r.library() + "/Patterns/";
    ASSERT_TRUE(fs::exists(folder + "ZZ00M.SDR"));
    EXPECT_TRUE(fs::exists(folder + "ZZ00M.TXT"));
    ASSERT_TRUE(fs::exists(folder + "ZZ00M.PRW"));
    // The map copy holds the picture's pixels.
    int status = -1;
    std::string out =
        run_capture("compare -metric AE " + picked + " '" + folder + "ZZ00M_MAP0.tga' null: 2>&1", &status);
    EXPECT_EQ(out, "0") << out;
    EXPECT_NE(libtest_slurp(folder + "ZZ00M.SDR").find("ZZ00M_MAP0.tga"), std::string::npos);
    // The preview: the picture at 80 x 40 centred on black.
    std::string prw_tga = (r.root / "zz00m.tga").string(), expected = (r.root / "expected.png").string();
    run_capture(libtool + " prw2tga '" + folder + "ZZ00M.PRW' '" + prw_tga + "'", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(std::system(("convert " + picked + " -resize 80x40 -background black -gravity center -extent 80x80 " +
                           expected).c_str()),
              0);
    EXPECT_LE(mean_difference(prw_tga, expected), 0.04);
    // The table shows the picture's green where the bricks were.
    std::vector<double> before = patch(base, table), after = patch(shot, table);
    EXPECT_GT(before[0], before[1]) << "the bricks: red above green";
    EXPECT_GT(after[1], after[0] + 40) << "the picture: green above red";
    // The browser's cell of the new item shows its preview.
    std::vector<Family> now = scan(r.library());
    const Family &np = now[family_at(now, "Patterns")];
    int cell = -1;
    for (std::size_t i = 0; i < np.files.size(); ++i)
        if (np.files[i] == "ZZ00M.SDR")
            cell = (int)i;
    ASSERT_GE(cell, 0);
    EXPECT_EQ(cell_difference(shot, at.cell_picture[cell], prw_tga, (r.root / "cell.png").string()), 0);
    for (const std::string &t : {base, shot})
        std::system(("convert " + t + " " + t.substr(0, t.size() - 4) + ".png").c_str());
}

namespace {

// The screen places of window 20's items as the interface description and the window layer
// give them, and the screen point of row `row` of the family popup pressed at its button.
struct DialogPlaces {
    PlatPoint family_button, family_field, item_field_end, popup_row;
    PlatPoint picture; // the top left corner of the 80 x 80 preview centred in item 40
};

DialogPlaces dialog_places(const std::vector<std::string> &families, int current, int row) {
    DialogPlaces d{};
    EXPECT_TRUE(plat_display_init());
    graphics_init();
    plat_set_program_folder(TESSARINE_SOURCE_DIR);
    dirs_folders = DirsFolders{};
    dirs_init();
    respack_load();
    EXPECT_EQ(itf_load(0), 1);
    EXPECT_EQ(itf_window_open(family_dialog_window, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    PlatWindow w = itf_window_handle(family_dialog_window)->handle;
    auto place = [w](int id, bool end) {
        int x = 0, y = 0, iw = 0, ih = 0;
        itf_item_position(family_dialog_window, id, &x, &y);
        itf_item_size(family_dialog_window, id, &iw, &ih);
        return plat_client_to_screen(w, {end ? x + iw - 3 : x + iw / 2, y + ih / 2});
    };
    d.family_button = place(22, false);
    d.family_field = place(30, false);
    d.item_field_end = place(31, true);
    int px = 0, py = 0, pw = 0, ph = 0;
    itf_item_position(family_dialog_window, 40, &px, &py);
    itf_item_size(family_dialog_window, 40, &pw, &ph);
    d.picture = plat_client_to_screen(w, {px + (pw - 80) / 2, py + (ph - 80) / 2});
    std::vector<const char *> texts;
    for (const std::string &f : families)
        texts.push_back(f.c_str());
    EXPECT_EQ(ctl_popup_row_point(family_dialog_window, 1002, (int)texts.size(), texts.data(), current, row,
                                  d.family_button, &d.popup_row.x, &d.popup_row.y),
              1);
    for (WindowRecord &r : win_table)
        if (r.kind != WIN_KIND_FREE)
            win_close(&r);
    for (ItfWindow *i = itf_window_first(); i; i = i->next)
        i->live = nullptr;
    graphics_end();
    plat_display_shutdown();
    return d;
}

} // namespace

TEST(FamilyDialogProgram, TheFamilyPopupAndClicksBetweenTheFieldsRenameThroughTheDialog) {
    Places at = places();
    ProgramRun r("family_dialog_popup_program");
    r.run("seed.txt", seed);
    std::vector<Family> shipped = scan(r.library());
    ASSERT_FALSE(shipped.empty());
    int colours = family_at(shipped, "Colours"), patterns = family_at(shipped, "Patterns");
    std::vector<std::string> names;
    for (const Family &f : shipped)
        names.push_back(f.name);
    DialogPlaces d = dialog_places(names, colours, patterns);
    std::string popup_shot = (r.root / "popup.tga").string(), shot = (r.root / "shot1.tga").string();
    ASSERT_TRUE(plat_display_init());
    std::ostringstream s;
    // The family popup pressed, "Patterns" chosen; its name typed over the selected field; a click
    // at the end of the item field commits it and moves there; "-tiles" typed after the item's
    // name; a click back into the family field commits that; Escape closes as OK does.
    s << "wait 2000\nsettle 60000\n" << choose_colours(at, colours) << "command 104\nwait 1000\n"
      << "press " << frame(d.family_button) << "\nwait 300\nmove " << frame(d.popup_row) << "\nwait 300\nshot "
      << popup_shot << "\nrelease " << frame(d.popup_row) << "\nwait 500\ntext Motifs\nwait 300\nclick "
      << point(d.item_field_end) << "\nwait 300\ntext -tiles\nwait 300\nclick " << point(d.family_field)
      << "\nwait 300\nshot " << shot << "\nkey Escape\nwait 1000\nquit\nwait 2000\nquit\n";
    plat_display_shutdown();
    r.run("steps.txt", s.str());
    std::string fam = libtest_slurp(r.library() + "/Motifs/Motifs.fam");
    EXPECT_NE(fam.find("1    \"Motifs\""), std::string::npos) << fam;
    EXPECT_FALSE(fs::exists(r.library() + "/Patterns"));
    std::string checker = libtest_slurp(r.library() + "/Motifs/CHECKER.TXT");
    EXPECT_NE(checker.find("1    \"Checker-tiles\"     \"Checker-tiles\""), std::string::npos) << checker;
    EXPECT_TRUE(fs::exists(r.library() + "/Colours/Colours.fam")) << "the family shown first is left as it was";
    // The dialog's picture shows the item's preview.
    std::string checker_tga = (r.root / "checker.tga").string();
    int status = -1;
    run_capture(libtool + " prw2tga '" + r.library() + "/Motifs/CHECKER.PRW' " + checker_tga, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(cell_difference(shot, d.picture, checker_tga, (r.root / "picture.png").string()), 0);
    for (const std::string &t : {popup_shot, shot})
        EXPECT_EQ(std::system(("convert " + t + " " + t.substr(0, t.size() - 4) + ".png").c_str()), 0);
}
