// A still render started from the running program: the program opens a copy of the sample room,
// a script opens the still-render dialog, names the picture, sets its size, chooses the folder
// and presses Render; then the same with the fog switched on in the fog panel and with a plain
// background from the background panel. The click points come from the windows themselves,
// opened here on the shipped description; ImageMagick reads the pictures.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "render/backdrop_dialog.h"
#include "render/fog_panel.h"
#include "render/render_dialog.h"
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

class StillRenderProgram : public std_windows::StandardWindows {
  protected:
    // The screen point at the middle of item `item` of window `window` while it is open.
    static std::string centre_of(int window, int item) {
        Control *c = item_control(window, item);
        EXPECT_NE(c, nullptr) << window << " " << item;
        if (!c)
            return "0 0";
        PlatPoint p = screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    static double mean_distance_from_grey(const std::string &file) {
        int status = -1;
        std::string v = run_capture("convert " + file +
                                        " -auto-orient -fx \"sqrt(((r-221/255)^2+(g-221/255)^2+(b-221/255)^2)/3)\""
                                        " -format %[fx:mean] info: 2>/dev/null",
                                    &status);
        return status == 0 && !v.empty() ? std::atof(v.c_str()) : -1;
    }
};

TEST_F(StillRenderProgram, RendersFromTheDialogWithFogAndWithAPlainBackground) {
    render_dialog_open(1);
    std::string folder_button = centre_of(12, 170), render_button = centre_of(12, 120);
    render_dialog_close();
    fog_panel_open();
    std::string fog_on = centre_of(16, 20);
    fog_panel_close();
    backdrop_dialog_show();
    std::string single_colour = centre_of(14, 1);
    backdrop_dialog_close();

    fs::path root = fs::path(std::getenv("HOME")) / "still_render_program";
    fs::remove_all(root);
    fs::create_directories(root / "out");
    fs::create_directories(root / "config");
    fs::create_directories(root / "data");
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    std::string out = (root / "out").string();
    // The dialog opens with its name field focused and its text selected; Tab moves to the
    // width and height fields the same way.
    auto render = [&](const std::string &name) {
        return "command 80\nwait 500\ntext " + name + "\nkey Tab\ntext 320\nkey Tab\ntext 240\nkey Tab\n" +
               "answer " + out + "\nclick " + folder_button + "\nwait 300\nclick " + render_button +
               "\nwait 12000\nkey Escape\nwait 500\n";
    };
    std::ostringstream steps;
    steps << "wait 500\nsettle 120000\n"
          << render("room") << "command 34\nwait 500\nclick " << fog_on << "\nwait 300\nshot "
          << (root / "shot-fog.tga").string() << "\n"
          << render("fog") << "command 34\nwait 300\nclick " << fog_on << "\nwait 300\n"
          << "command 31\nwait 500\nclick " << single_colour << "\nwait 300\nshot "
          << (root / "shot-background.tga").string() << "\n"
          << render("plain")
          // Quitting asks whether to save the changed document: Return saves the test's copy.
          << "quit\nwait 1000\nkey Return\nwait 2000\nquit\n";
    std::ofstream(root / "steps.txt") << steps.str();

    int status = -1;
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=" + (root / "config").string() +
                                      " XDG_DATA_HOME=" + (root / "data").string() + " timeout -k 10 240 " +
                                      TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    for (const char *name : {"room", "fog", "plain", "shot-fog", "shot-background"}) {
        int identified = -1;
        std::string file = name[0] == 's' ? (root / (std::string(name) + ".tga")).string()
                                          : out + "/" + name + ".tga";
        std::string size = run_capture("identify -format %m:%wx%h " + file + " 2>/dev/null", &identified);
        EXPECT_EQ(size, name[0] == 's' ? "TGA:1280x1024" : "TGA:320x240") << name;
    }
    double room = mean_distance_from_grey(out + "/room.tga"), fog = mean_distance_from_grey(out + "/fog.tga");
    EXPECT_GT(room, 0);
    EXPECT_GT(fog, 0);
    EXPECT_LT(fog, room) << "the fog draws the picture towards its grey";
    // The room itself is in the picture, not only the background: its floor at the bottom is
    // darker than the background's lightest colour.
    int identified = -1;
    std::string bottom = run_capture("convert " + out + "/room.tga -auto-orient -crop 320x20+0+220 -format "
                                     "%[fx:mean] info: 2>/dev/null", &identified);
    EXPECT_LT(std::atof(bottom.c_str()), 0.45) << "the floor at the bottom";
    fs::path scripts = root / "data" / "tessarine" / "Scripts";
    EXPECT_TRUE(!fs::exists(scripts) || fs::is_empty(scripts))
        << "no working file left after the completed renders";
    if (!HasFailure()) // a failed run keeps its pictures and screenshots to look at
        fs::remove_all(root);
}

} // namespace
