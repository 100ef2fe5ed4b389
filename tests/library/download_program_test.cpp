// Shader downloads in the running program: the serve_folder helper serves the test item TEAL (its
// list, shader and preview, made by libtool make) from tests/data/library/web/ on 127.0.0.1, and a
// script drops the list's web address as a "Shader" item on a box of a copy of the sample room,
// then the same address with ftp:// on the wall, and shows the family "Web downloads" in the
// browsers. The run must exit 0; the boxes change and take the item's teal while the walls and
// the floor stay as they were; the item's three files lie whole in the user's "Web downloads"
// family folder (the download folder of the shipped library), with no temporary file; the server
// saw the item's three requests and no other; and the browser's first cell shows TEAL's preview.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "tests/library/browser_program_support.h"
#include "tests/library/loopback_http.h"

namespace fs = std::filesystem;

namespace {

using namespace browser_run;

// Points of the preview's picture of the sample room at its default camera: the table's top, a
// box of material "Wood"; the wall and the floor, material "Walls".
constexpr int box_x = 140, box_y = 140, wall_x = 60, wall_y = 60, floor_x = 40, floor_y = 225;

std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The mean colour of a 5 x 5 patch of the preview in a screenshot.
std::vector<double> patch(const std::string &shot, PlatPoint origin, int x, int y) {
    std::string raw = shot + ".rgb";
    std::string command = "convert " + shot + " -crop 5x5+" + std::to_string(origin.x + x - 2) + "+" +
                          std::to_string(origin.y + y - 2) + " +repage -depth 8 rgb:" + raw;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string b = read_all(raw);
    std::vector<double> mean(3, 0.0);
    for (std::size_t i = 0; i + 2 < b.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            mean[k] += (unsigned char)b[i + k] / 25.0;
    return mean;
}

std::string payload(const std::string &address) {
    return "<XML.Items><Item><Shader><URL complete=\"" + address + "\"/></Shader></Item></XML.Items>";
}

std::string point(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// serve_folder on the web folder of the test data, until the pipe to it is closed.
struct Helper {
    FILE *pipe = nullptr;
    int port = 0;
    Helper(const fs::path &root) {
        fs::path port_file = root / "port.txt";
        std::string command = TESSARINE_BUILD_DIR "/tests/library/serve_folder " TESSARINE_SOURCE_DIR
                              "/tests/data/library/web " +
                              port_file.string() + " " + (root / "requests.txt").string();
        pipe = ::popen(command.c_str(), "w");
        for (int i = 0; pipe && i < 200 && !fs::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream(port_file) >> port;
    }
    int stop() {
        int status = pipe ? ::pclose(pipe) : -1;
        pipe = nullptr;
        return status;
    }
    ~Helper() { stop(); }
};

} // namespace

TEST(DownloadProgram, ADroppedWebListDressesTheBoxesInTeal) {
    loopback::clear_proxy_environment();
    Places at = places();
    std::vector<Family> shipped = scan(TESSARINE_SOURCE_DIR "/data/library");
    ASSERT_FALSE(shipped.empty());
    int downloads = family_at(shipped, "Web downloads");
    ASSERT_TRUE(plat_display_init());
    PlatPoint frame = plat_screen_to_frame(at.preview);
    // Clicks take screen points. A first click on a window that is not active only activates it:
    // each window's title first.
    std::string browser_title = point(at.browser_title), family_title = point(at.family_title),
                toggle = point(at.toggle), row = point(at.row(downloads));
    plat_display_shutdown();

    fs::path root = fs::path(std::getenv("HOME")) / "download_program";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    Helper server(root);
    ASSERT_GT(server.port, 0);
    std::string address = "http://127.0.0.1:" + std::to_string(server.port) + "/TEAL.TXT", refused = address;
    refused.replace(0, 4, "ftp");
    std::string base = (root / "base.tga").string(), dressed = (root / "dressed.tga").string(),
                browsed = (root / "browsed.tga").string();
    std::ofstream(root / "steps.txt") << "wait 15000\nsettle 120000\ncommand 31\nwait 500\nsettle 60000\nshot "
                                      << base << "\ndroptext " << frame.x + box_x << " " << frame.y + box_y << " "
                                      << payload(address) << "\nwait 10000\nsettle 120000\nshot " << dressed
                                      << "\ndroptext " << frame.x + wall_x << " " << frame.y + wall_y << " "
                                      << payload(refused) << "\nwait 2000\ncommand 51\nwait 1500\nclick " << browser_title
                                      << "\nwait 300\nclick " << toggle << "\nwait 1000\nclick " << family_title
                                      << "\nwait 300\nclick " << row << "\nwait 1000\nshot " << browsed
                                      << "\ncommand 4\nwait 2000\nquit\nwait 2000\nquit\n";
    int status = -1;
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=" + (root / "config").string() +
                                      " XDG_DATA_HOME=" + (root / "data").string() + " timeout -k 10 240 " + program +
                                      " " + (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(server.stop(), 0);

    std::vector<double> box_before = patch(base, at.preview, box_x, box_y),
                        box_after = patch(dressed, at.preview, box_x, box_y);
    EXPECT_NE(box_before, box_after) << "the boxes changed";
    EXPECT_GT(box_after[1], box_after[0] + 10) << "teal: green above red";
    EXPECT_GT(box_after[2], box_after[0] + 10) << "and blue above red";
    for (PlatPoint walls : {PlatPoint{wall_x, wall_y}, PlatPoint{floor_x, floor_y}})
        EXPECT_EQ(patch(base, at.preview, walls.x, walls.y), patch(dressed, at.preview, walls.x, walls.y))
            << "material Walls did not change at " << walls.x << ", " << walls.y;

    fs::path folder = root / "data" / "tessarine" / "Library" / "Web downloads";
    const fs::path item = TESSARINE_SOURCE_DIR "/tests/data/library/web";
    EXPECT_TRUE(fs::exists(folder / "dl.xml"));
    for (const char *name : {"TEAL.TXT", "TEAL.SDR", "TEAL.PRW"})
        EXPECT_EQ(read_all(folder / name), read_all(item / name)) << name;
    for (const auto &e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
    EXPECT_EQ(read_all(root / "requests.txt"), "1 /TEAL.PRW\n1 /TEAL.SDR\n1 /TEAL.TXT\n")
        << "the ftp address was refused, nothing fetched twice, nothing else asked";
    EXPECT_EQ(read_all(root / "data" / "tessarine" / "-Tes-Errors.txt").find("could not be downloaded"),
              std::string::npos);

    // The browser shows the family "Web downloads", its first cell TEAL's preview.
    std::string teal = (root / "teal.tga").string();
    run_capture(libtool + " prw2tga '" + (folder / "TEAL.PRW").string() + "' " + teal, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(cell_difference(browsed, at.cell_picture[0], teal, (root / "cell.png").string()), 0);
    for (const std::string &shot : {base, dressed, browsed})
        std::system(("convert " + shot + " " + shot.substr(0, shot.size() - 4) + ".png").c_str());
    // Kept under the build tree when a check failed (or when asked), for the screenshots.
    fs::path kept = fs::path(TESSARINE_BUILD_DIR) / "download_program_failed";
    std::error_code ec;
    fs::remove_all(kept, ec);
    if (HasFailure() || std::getenv("TESSARINE_KEEP_SHOTS"))
        fs::copy(root, kept, fs::copy_options::recursive, ec);
    fs::remove_all(root, ec);
}
