// Shader downloads in the running program: the test serves a shipped library item (its list,
// shader and preview) from the loopback server of this process, and a script drops the list's
// web address as a "Shader" item on the table of a copy of the sample room, then the same
// address with ftp:// on the wall. The run must exit 0; the table's pixels change and take the
// item's slate blue while the wall's stay as they were; the item's three files lie whole in the
// user's library root (the download folder, marked by the "dl.xml" the downloader made there),
// with no temporary file; and the server saw exactly the three requests.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "preview/preview_window.h"
#include "tests/library/loopback_http.h"

namespace fs = std::filesystem;

namespace {

constexpr int preview_w = 320, preview_h = 240;
// Points of the preview's picture of the sample room at its default camera.
constexpr int table_x = 140, table_y = 140, wall_x = 60, wall_y = 60;

std::string run_capture(const std::string &command, int *status) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    int raw = p ? ::pclose(p) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where a first run places the preview's client area, in screen or in frame coordinates.
PlatPoint preview_client_origin(bool in_frame) {
    EXPECT_TRUE(plat_display_init());
    preview_set_position(0, 0);
    preview_place_default(preview_w, preview_h);
    int x = 0, y = 0;
    preview_get_position(&x, &y);
    PlatPoint screen = plat_frame_to_screen({x, y});
    plat_display_shutdown();
    preview_set_position(0, 0);
    return in_frame ? PlatPoint{x, y} : screen;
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

TEST(DownloadProgram, ADroppedWebListDressesTheTable) {
    loopback::clear_proxy_environment();
    loopback::Server server;
    const fs::path item = TESSARINE_SOURCE_DIR "/data/library/Colours";
    for (const char *name : {"SLATE.TXT", "SLATE.SDR", "SLATE.PRW"}) {
        loopback::Reply r;
        r.body = read_all(item / name);
        ASSERT_FALSE(r.body.empty()) << name;
        server.set(std::string("/web/") + name, r);
    }
    PlatPoint origin = preview_client_origin(false), frame = preview_client_origin(true);
    fs::path root = fs::path(std::getenv("HOME")) / "download_program";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    std::string base = (root / "base.tga").string(), dressed = (root / "dressed.tga").string();
    std::string address = server.url("/web/SLATE.TXT"), refused = address;
    refused.replace(0, 4, "ftp");
    std::ofstream(root / "steps.txt") << "wait 2000\nsettle 120000\ncommand 31\nwait 500\nsettle 60000\nshot " << base
                                      << "\ndroptext " << frame.x + table_x << " " << frame.y + table_y << " "
                                      << payload(address) << "\nwait 3000\nsettle 120000\nwait 4000\nshot " << dressed
                                      << "\ndroptext " << frame.x + wall_x << " " << frame.y + wall_y << " "
                                      << payload(refused) << "\nwait 2000\ncommand 4\nwait 2000\nquit\nwait 2000\nquit\n";
    int status = -1;
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=" + (root / "config").string() +
                                      " XDG_DATA_HOME=" + (root / "data").string() + " timeout 240 " +
                                      TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;

    std::vector<double> table_before = patch(base, origin, table_x, table_y),
                        table_after = patch(dressed, origin, table_x, table_y),
                        wall_before = patch(base, origin, wall_x, wall_y),
                        wall_after = patch(dressed, origin, wall_x, wall_y);
    EXPECT_NE(table_before, table_after) << "the table changed";
    EXPECT_GT(table_after[2], table_after[0] + 10) << "slate blue: blue above red";
    EXPECT_GT(table_after[1], table_after[0]) << "and green above red";
    EXPECT_EQ(wall_before, wall_after) << "the wall did not change";

    fs::path library = root / "data" / "tessarine" / "Library";
    EXPECT_TRUE(fs::exists(library / "dl.xml"));
    for (const char *name : {"SLATE.TXT", "SLATE.SDR", "SLATE.PRW"})
        EXPECT_EQ(read_all(library / name), read_all(item / name)) << name;
    for (const auto &e : fs::directory_iterator(library))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
    EXPECT_EQ(server.total_requests(), 3) << "the ftp address was refused, nothing fetched twice";
    EXPECT_EQ(read_all(root / "data" / "tessarine" / "-Tes-Errors.txt").find("could not be downloaded"),
              std::string::npos);
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
