// The library browsers in the running program: after a first run (fresh folders, the library
// seeded) a run on a copy of the sample room opens the library browser and the family browser, shows the
// "Colours" family, drags "Terracotta" onto the table in the preview, moves "Ochre" to the front
// and shows "Patterns". ImageMagick compares each cell of the screenshots with the item's preview
// made by libtool, the preview shows the table turned terracotta with the walls and floor as they
// were, and libtool finds the new order on disk.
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


std::vector<unsigned char> rgb_of(const std::string &shot, PlatPoint at) {
    std::string raw = shot + ".rgb";
    std::string command = "convert " + shot + " -crop " + std::to_string(preview_w) + "x" + std::to_string(preview_h) +
                          "+" + std::to_string(at.x) + "+" + std::to_string(at.y) + " +repage -depth 8 rgb:" + raw;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The mean colour of a w x h patch of the preview picture.
struct Mean {
    double r = 0, g = 0, b = 0;
};
Mean mean_of(const std::vector<unsigned char> &px, int x0, int y0, int w, int h) {
    Mean m;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const unsigned char *p = &px[((std::size_t)y * preview_w + x) * 3];
            m.r += p[0], m.g += p[1], m.b += p[2];
        }
    double n = (double)w * h;
    m.r /= n, m.g /= n, m.b /= n;
    return m;
}
double distance(const Mean &a, const Mean &b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST(BrowserProgram, TheBrowsersShowReorderAndDragLibraryItems) {
    Places at = places();
    fs::path root = fs::path(std::getenv("HOME")) / "browser_program";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    struct Keep {
        fs::path root;
        ~Keep() {
            fs::path kept = TESSARINE_BUILD_DIR "/browser_program_failed";
            std::error_code ec;
            fs::remove_all(kept, ec);
            if (::testing::Test::HasFailure() || std::getenv("TESSARINE_KEEP_SHOTS"))
                fs::copy(root, kept, fs::copy_options::recursive, ec);
            fs::remove_all(root, ec);
        }
    } keep{root};
    auto run = [&](const std::string &steps) {
        int status = -1;
        std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=" + steps +
                                          " SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + (root / "config").string() +
                                          " XDG_DATA_HOME=" + (root / "data").string() + " timeout -k 10 300 " + program +
                                          " " + (root / "room.qdl").string() + " 2>&1",
                                      &status);
        EXPECT_EQ(status, 0) << log;
    };
    // A first run seeds the user's library; its families and items are then in the order the
    // browsers show them.
    std::ofstream(root / "seed.txt") << "wait 1000\nsettle 60000\nquit\nwait 2000\nquit\n";
    run("seed.txt");
    std::string library = (root / "data" / "tessarine" / "Library").string();
    std::vector<Family> shipped = scan(library);
    ASSERT_FALSE(shipped.empty());
    int colours = family_at(shipped, "Colours"), patterns = family_at(shipped, "Patterns");
    const Family &c = shipped[colours];
    ASSERT_EQ(c.names.size(), 6u);
    std::string shots[4];
    for (int i = 0; i < 4; ++i)
        shots[i] = (root / ("shot" + std::to_string(i + 1) + ".tga")).string();
    // The table's top, a box of material "Wood", in preview coordinates; walls and floor beside.
    const int table_x = 140, table_y = 145;
    auto frame = [](PlatPoint screen) {
        PlatPoint f = plat_screen_to_frame(screen);
        return std::to_string(f.x) + " " + std::to_string(f.y);
    };
    auto middle = [](PlatPoint corner) { return PlatPoint{corner.x + 40, corner.y + 40}; };
    PlatPoint target{at.preview.x + table_x, at.preview.y + table_y};
    PlatPoint terracotta = middle(at.cell_picture[item_at(c, "Terracotta")]);
    PlatPoint ochre = middle(at.cell_picture[item_at(c, "Ochre")]);
    PlatPoint plaster = middle(at.cell_picture[item_at(c, "White plaster")]);
    auto point = [](PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); };

    // plat_screen_to_frame needs the display: the frame's offset is fixed, so take it once.
    ASSERT_TRUE(plat_display_init());
    std::ostringstream s;
    s << "wait 2000\nsettle 120000\nwait 15000\nshot " << shots[0] << "\n"
      << "command 31\nwait 800\ncommand 51\nwait 1500\n"
      << "click " << point(at.browser_title) << "\nwait 300\n"
      << "click " << point(at.toggle) << "\nwait 1000\n"
      << "click " << point(at.family_title) << "\nwait 300\n"
      << "click " << point(at.row(colours)) << "\nwait 1000\nshot " << shots[1] << "\n"
      << "press " << frame(terracotta) << "\nwait 200\n";
    for (int k = 1; k <= 5; ++k) {
        PlatPoint m{terracotta.x + (target.x - terracotta.x) * k / 5, terracotta.y + (target.y - terracotta.y) * k / 5};
        s << "move " << frame(m) << "\nwait 100\n";
    }
    s << "wait 400\nrelease " << frame(target) << "\nwait 10000\nshot " << shots[2] << "\n"
      << "click " << point(at.browser_title) << "\nwait 300\n"
      << "click " << point(at.cell_label[item_at(c, "Ochre")]) << "\nwait 500\n"
      << "press " << frame(ochre) << "\nwait 200\n"
      << "move " << frame({(ochre.x + plaster.x) / 2, ochre.y}) << "\nwait 150\n"
      << "move " << frame(plaster) << "\nwait 300\nrelease " << frame(plaster) << "\nwait 1000\n"
      << "click " << point(at.family_title) << "\nwait 300\n"
      // The drag's window stays active: the first click on the list only activates its window.
      << "click " << point(at.row(patterns)) << "\nwait 900\n"
      << "click " << point(at.row(patterns)) << "\nwait 1000\nshot " << shots[3] << "\n"
      << "command 4\nwait 2000\nquit\nwait 2000\nquit\n";
    plat_display_shutdown();
    std::ofstream(root / "steps.txt") << s.str();

    run("steps.txt");

    // Every cell of the Colours family and, later, of Patterns shows its item's preview.
    auto cells_match = [&](const std::string &shot, const Family &family, const std::string &what) {
        for (std::size_t i = 0; i < family.files.size(); ++i) {
            std::string base = family.files[i].substr(0, family.files[i].rfind('.'));
            std::string picture = (root / (what + base + ".tga")).string();
            int st = -1;
            run_capture(libtool + " prw2tga '" + library + "/" + family.name + "/" + base + ".PRW' " + picture, &st);
            ASSERT_EQ(st, 0) << base;
            EXPECT_EQ(cell_difference(shot, at.cell_picture[i], picture, (root / (what + base + "_cell.png")).string()),
                      0)
                << what << ": cell " << i << " " << base;
        }
    };
    cells_match(shots[1], c, "colours_");
    cells_match(shots[3], shipped[patterns], "patterns_");

    // The dragged shader is on the table; walls and floor are as they were.
    std::vector<unsigned char> before = rgb_of(shots[0], at.preview), after = rgb_of(shots[2], at.preview);
    ASSERT_EQ(before.size(), (std::size_t)preview_w * preview_h * 3);
    ASSERT_EQ(after.size(), before.size());
    Mean table_before = mean_of(before, table_x - 10, table_y - 5, 20, 10);
    Mean table_after = mean_of(after, table_x - 10, table_y - 5, 20, 10);
    EXPECT_GT(distance(table_before, table_after), 30) << "the table changed";
    EXPECT_GT(table_after.r, table_after.g);
    EXPECT_GT(table_after.r, table_after.b) << "reddest in its red channel";
    for (PlatPoint p : {PlatPoint{20, 40}, PlatPoint{260, 40}, PlatPoint{230, 215}}) {
        Mean a = mean_of(before, p.x, p.y, 16, 10), b = mean_of(after, p.x, p.y, 16, 10);
        EXPECT_LT(distance(a, b), 6) << "walls and floor at " << p.x << "," << p.y;
    }

    // The reorder is on disk.
    std::vector<Family> user = scan(library);
    const Family &reordered = user[family_at(user, "Colours")];
    EXPECT_EQ(reordered.names, (std::vector<std::string>{"Ochre", "White plaster", "Warm grey", "Terracotta",
                                                         "Slate blue", "Sage green"}));
}

} // namespace
