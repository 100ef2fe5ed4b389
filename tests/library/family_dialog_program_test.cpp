// The family names dialog and the shader pick in the running program, each after a first run
// with fresh folders: command 104 renames the current family "Colours" to "Paints" (its folder,
// its family file and its items' order checked with libtool), and command 6 saves the material
// the "Terracotta" item was dragged onto as a new item, whose preview picture is compared with
// the screenshot under the frame and with the browser's cell of the new item.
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

// Command 51, then "Colours" chosen in the family browser: the current family.
std::string choose_colours(const Places &at, int colours) {
    std::ostringstream s;
    s << "command 51\nwait 1500\n"
      << "click " << point(at.browser_title) << "\nwait 300\n"
      << "click " << point(at.toggle) << "\nwait 1000\n"
      << "click " << point(at.family_title) << "\nwait 300\n"
      << "click " << point(at.row(colours)) << "\nwait 1000\n";
    return s.str();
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
