// The object-view editor in the running program: a scripted run on a copy of the sample room opens
// the editor (command 38), adds two views, opens its plan with the plan button, takes a screenshot,
// presses Escape and quits (answering the save question: the views changed the document). The program must exit 0 with an empty error log, and ImageMagick must
// read the screenshot. The click points come from window 36 itself, opened here on the shipped
// description.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/itf_window.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

int run(const std::string &command, std::string *output) {
    FILE *p = ::popen(command.c_str(), "r");
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        *output += buffer;
    int raw = p ? ::pclose(p) : -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class ViewEditorProgram : public std_windows::StandardWindows {
  protected:
    static std::string centre_of(int window, int item) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(window, item, &x, &y);
        itf_item_size(window, item, &w, &h);
        PlatPoint p = screen_of(itf_window_handle(window), x + w / 2, y + h / 2);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
};

TEST_F(ViewEditorProgram, AddsViewsAndShowsThePlan) {
    ASSERT_TRUE(itf_window_open(36, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    std::string add = centre_of(36, 40), plan = centre_of(36, 20);
    itf_window_close(36);
    fs::path root = fs::path(std::getenv("HOME")) / "view_editor_program";
    fs::remove_all(root);
    for (const char *d : {"config", "data"})
        fs::create_directories(root / d);
    fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root / "room.qdl");
    fs::path shot = root / "views.tga";
    std::ofstream(root / "steps.txt") << "wait 6000\ncommand 38\nwait 1000\nclick " << add << "\nwait 300\nclick "
                                      << add << "\nwait 300\nclick " << plan << "\nwait 1500\nshot " << shot.string()
                                      << "\nkey Escape\nwait 500\nquit\nwait 3000\nkey Return\nwait 2000\nquit\n";
    std::string log;
    int status = run("cd " + root.string() +
                         " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=$PWD/config"
                         " XDG_DATA_HOME=$PWD/data timeout -k 10 200 " TESSARINE_BUILD_DIR "/tessarine room.qdl 2>&1",
                     &log);
    EXPECT_EQ(status, 0) << log;
    std::string shape;
    EXPECT_EQ(run("identify -format %m:%wx%h " + shot.string() + " 2>/dev/null", &shape), 0);
    EXPECT_EQ(shape, "TGA:1280x1024");
    fs::path errors = root / "data" / "tessarine" / "-Tes-Errors.txt";
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "") << "the error log";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
