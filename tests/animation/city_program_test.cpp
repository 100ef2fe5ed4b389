// The city dialog in the running program on a copy of the sample room: the light tool (command
// 32), the sun tab and its city button 235 open window 200; the next city (Right) and Return save
// the list and close the dialog. The screenshots are read with ImageMagick, window 200's rectangle
// must show its background in the first, and the user data folder's list must read as long as the
// shipped one. The click points come from windows 3 and 200 of the shipped description and the
// window layer's placement.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "animation/city_list.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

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

class CityProgram : public std_windows::StandardWindows {
  protected:
    fs::path root;
    void SetUp() override {
        StandardWindows::SetUp();
        ASSERT_TRUE(itf_window_open(3, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                    itf_window_moved_callback, nullptr));
        ASSERT_TRUE(itf_window_open(200, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                    itf_window_moved_callback, nullptr));
    }
    void TearDown() override {
        itf_window_close(200);
        itf_window_close(3);
        city_list_clear();
        StandardWindows::TearDown();
    }
    static std::string point_of(int window, int id) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(window, id, &x, &y);
        itf_item_size(window, id, &w, &h);
        PlatPoint p = screen_of(itf_window_handle(window), x + w / 2, y + h / 2);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
};

TEST_F(CityProgram, TheSunTabOpensTheCityDialogAndReturnSavesTheList) {
    root = fs::path(std::getenv("HOME")) / "city_program";
    fs::remove_all(root);
    for (const char *d : {"config", "data"})
        fs::create_directories(root / d);
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    std::string city = (root / "city.tga").string(), sun = (root / "suntab.tga").string();
    std::ostringstream steps;
    steps << "wait 500\nsettle 120000\ncommand 32\nwait 1000\nclick " << point_of(3, 2) << "\nwait 500\nclick "
          << point_of(3, 235) << "\nwait 1000\nshot " << city << "\nkey Right\nwait 300\nkey Return\nwait 1000\nshot "
          << sun << "\nwait 200\nquit\n";
    std::ofstream(root / "steps.txt") << steps.str();
    int status = -1;
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data timeout 240 " +
                                      TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    int identified = -1;
    for (const std::string &shot : {city, sun})
        EXPECT_EQ(run_capture("identify -format %m:%wx%h " + shot + " 2>/dev/null", &identified), "TGA:1280x1024");
    // Inside window 200's rectangle: mostly its background.
    WindowRecord *dialog = itf_window_handle(200);
    ASSERT_NE(dialog, nullptr);
    int w = 0, h = 0;
    itf_window_size(200, &w, &h);
    PlatPoint corner = screen_of(dialog, 0, 0);
    std::string raw = (root / "city.rgb").string();
    run_capture("convert " + city + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                    std::to_string(corner.x) + "+" + std::to_string(corner.y) + " -depth 8 rgb:" + raw,
                &status);
    std::string px = read_all(raw);
    unsigned background = colour_of("grey");
    long same = 0, all = 0;
    for (std::size_t i = 0; i + 2 < px.size(); i += 3, ++all)
        same += (unsigned)((unsigned char)px[i] << 16 | (unsigned char)px[i + 1] << 8 | (unsigned char)px[i + 2]) == background;
    EXPECT_GT(all, 0);
    EXPECT_GT(same * 3, all) << same << " of " << all;
    // The saved list in the user data folder reads as long as the shipped one.
    fs::path saved = root / "data" / "tessarine" / "cities1.lst";
    ASSERT_TRUE(fs::exists(saved)) << log;
    city_list_clear();
    fs::path kept = fs::current_path();
    fs::current_path(TESSARINE_SOURCE_DIR "/data");
    setenv("XDG_DATA_HOME", "/nonexistent-user-data", 1); // the shipped list first
    city_list_load("cities1.lst");
    int shipped = city_list_count();
    city_list_clear();
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    city_list_load("cities1.lst");
    EXPECT_EQ(city_list_count(), shipped);
    EXPECT_GE(shipped, 50);
    unsetenv("XDG_DATA_HOME");
    fs::current_path(kept);
    for (const std::string &shot : {city, sun})
        run_capture("convert " + shot + " " + shot.substr(0, shot.size() - 3) + "png", &identified);
}

} // namespace
