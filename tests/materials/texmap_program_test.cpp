// The texture placement dialog, the size dialog and the material clipboard in the running
// program, on a copy of the sample room: command 50 opens the placement dialog, the chooser's
// answer and item 1 add the bricks picture to the walls, Return in the size dialog places it; a
// drag of the scale slider and the second projection of item 100's popup (a lying cylinder, at
// the row the popup shows it with its picture) change it; the bricks shader dropped on the wall is
// copied from the walls and pasted onto the wood; the saved copy names the shader for both. The
// click points come from windows 10 and 11 of the shipped description, opened here.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/itf_window.h"
#include "app/toggles.h"
#include "core/msg.h"
#include "platform/display.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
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

// The screenshot's pixels, top row first, 0xRRGGBB.
std::vector<unsigned> pixels_of(const std::string &shot, int *width) {
    int status = -1;
    std::string size = run_capture("identify -format %w " + shot + " 2>/dev/null", &status);
    *width = std::atoi(size.c_str());
    std::string raw = shot + ".rgb";
    run_capture("convert " + shot + " -auto-orient -depth 8 rgb:" + raw, &status);
    std::string px = read_all(raw);
    std::vector<unsigned> out;
    for (std::size_t i = 0; i + 2 < px.size(); i += 3)
        out.push_back((unsigned char)px[i] << 16 | (unsigned char)px[i + 1] << 8 | (unsigned char)px[i + 2]);
    return out;
}

// Where a first run without stored preferences places the preview's client area on the screen
// the fixture brought up: screen coordinates, or the frame's (as the script's drop step takes them).
PlatPoint preview_client_origin(int w, int h, bool in_frame = false) {
    preview_set_position(0, 0);
    preview_place_default(w, h);
    int x = 0, y = 0;
    preview_get_position(&x, &y);
    PlatPoint screen = plat_frame_to_screen({x, y});
    preview_set_position(0, 0);
    return in_frame ? PlatPoint{x, y} : screen;
}

std::string pair(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

class TexmapProgram : public std_windows::StandardWindows {
  protected:
    fs::path root;
    // The screen point at the middle of item id of window n (dx from its left), opened for the
    // measure.
    static PlatPoint screen_point_of(int n, int id, int dx = -1) {
        EXPECT_TRUE(itf_window_open(n, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                    itf_window_moved_callback, nullptr));
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(n, id, &x, &y);
        itf_item_size(n, id, &w, &h);
        PlatPoint p = screen_of(itf_window_handle(n), x + (dx >= 0 ? dx : w / 2), y + h / 2);
        itf_window_close(n);
        return p;
    }
    static std::string point_of(int n, int id, int dx = -1) { return pair(screen_point_of(n, id, dx)); }
    static std::string frame_point_of(int n, int id, int dx = -1) {
        return pair(plat_screen_to_frame(screen_point_of(n, id, dx)));
    }
    // The frame point of the projection popup's entry `row` when item 100 is pressed at `press`
    // (screen): the names of block 8 with the pictures of items 101 to 107, as the dialog opens it.
    static std::string projection_row(PlatPoint press, int row) {
        const char *names[7];
        SubImage *pictures[7];
        for (int e = 0; e < 7; ++e) {
            names[e] = msg_block(8)[e];
            int look = -1;
            EXPECT_TRUE(itf_item_widget_look(10, 101 + e, &look));
            pictures[e] = itf_widget_look_state_image(look, 2);
            EXPECT_NE(pictures[e], nullptr) << e;
        }
        PlatPoint p{};
        EXPECT_EQ(ctl_popup_row_point(10, 1002, 7, names, 0, row, press, &p.x, &p.y, pictures), 1);
        return pair(plat_screen_to_frame(p));
    }
    void fresh_root(const char *name) {
        root = fs::path(std::getenv("HOME")) / name;
        fs::remove_all(root);
        for (const char *d : {"config", "data", "out"})
            fs::create_directories(root / d);
        fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
        for (const char *f : {"bricks.tga", "bricks.SDR"})
            fs::copy_file(std::string(TESSARINE_SOURCE_DIR "/data/shaders/") + f, root / f);
    }
    int run_program(const std::string &steps, std::string *log) {
        std::ofstream(root / "steps.txt") << steps;
        int status = -1;
        *log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                               " XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data timeout -k 10 240 " +
                               TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                           &status);
        return status;
    }
};

TEST_F(TexmapProgram, APictureIsPlacedOnTheWallsAndTheShaderPastedOntoTheWood) {
    fresh_root("texmap_program");
    const std::string r = root.string();
    const std::string shot0 = r + "/plain.tga", shot1 = r + "/placed.tga", shot2 = r + "/placed2.tga",
                      shot3 = r + "/pasted.tga", shot_popup = r + "/popup.tga", saved = r + "/out/saved.qdl";
    // The point of the left wall where the shader is dropped, in the frame's coordinates; the
    // preview's own points are measured in screen coordinates below.
    PlatPoint frame_origin = preview_client_origin(320, 240, true);
    const std::string wall = std::to_string(frame_origin.x + 40) + " " + std::to_string(frame_origin.y + 40);
    const std::string slider_from = frame_point_of(10, 50, 75), slider_to = frame_point_of(10, 50, 120),
                      add = point_of(10, 1);
    const PlatPoint projection = screen_point_of(10, 100);
    const std::string second_projection = projection_row(projection, 1);
    PlatPoint origin = preview_client_origin(320, 240);
    std::ostringstream steps;
    steps << "wait 500\nsettle 120000\nshot " << shot0 << "\n"
          << "command 50\nwait 500\nanswer " << r << "/bricks.tga\nclick " << add << "\nwait 500\n"
          << "key Return\nwait 500\nsettle 120000\nwait 1500\nshot " << shot1 << "\n"
          << "press " << slider_from << "\nwait 100\nmove " << slider_to << "\nwait 100\nrelease " << slider_to
          << "\nwait 300\nsettle 120000\nwait 1500\n"
          << "press " << pair(plat_screen_to_frame(projection)) << "\nwait 300\nmove " << second_projection
          << "\nwait 200\nshot " << shot_popup << "\nrelease " << second_projection << "\nwait 300\nsettle 120000\nwait 1500\nshot " << shot2
          << "\n"
          << "key Escape\nwait 300\n"
          << "drop " << wall << " " << r << "/bricks.SDR\nwait 1000\nsettle 120000\nwait 1500\n"
          << "command 800\nwait 300\ncommand 22\nwait 300\ncommand 801\nwait 300\ncommand 23\nwait 500\n"
          << "settle 120000\nwait 1500\nshot " << shot3 << "\n"
          << "answer " << saved << "\ncommand 5\nwait 1000\nwait-for " << saved << " 20000\nwait 300\nquit\n";
    std::string log;
    int status = run_program(steps.str(), &log);
    EXPECT_EQ(status, 0) << log;
    for (const std::string &shot : {shot0, shot1, shot_popup, shot2, shot3}) {
        int s = -1;
        EXPECT_EQ(run_capture("identify -format %m:%wx%h " + shot + " 2>/dev/null", &s), "TGA:1280x1024") << shot;
    }
    // The screenshots stay beside the build for a look.
    for (const std::string &shot : {shot0, shot1, shot_popup, shot2, shot3})
        fs::copy_file(shot, fs::path(TESSARINE_BUILD_DIR) / ("texmap_" + fs::path(shot).filename().string()),
                      fs::copy_options::overwrite_existing);
    if (HasFailure())
        return;
    // Each step changes the preview: the placed picture, the larger scale, the pasted bricks on
    // the table top (its middle, below the back wall's patch).
    int width = 0;
    std::vector<unsigned> plain = pixels_of(shot0, &width), placed = pixels_of(shot1, &width),
                          placed2 = pixels_of(shot2, &width), pasted = pixels_of(shot3, &width);
    auto changed = [&](const std::vector<unsigned> &a, const std::vector<unsigned> &b, int x0, int y0, int w,
                       int h) {
        long n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                n += a[(std::size_t)y * width + x] != b[(std::size_t)y * width + x];
        return n;
    };
    EXPECT_GT(changed(plain, placed, origin.x, origin.y, 320, 240), 500) << "the bricks placed on the walls";
    EXPECT_GT(changed(placed, placed2, origin.x, origin.y, 320, 240), 500) << "the scale and the projection";
    const int tx = origin.x + 120, ty = origin.y + 150; // the table top
    EXPECT_GT(changed(placed2, pasted, tx, ty, 40, 10), 200) << "the table top with the pasted bricks";
    int s = -1;
    std::string dump = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool dump " + saved + " 2>&1", &s);
    EXPECT_EQ(s, 0) << dump;
    // Both materials name the shader: the walls from the drop, the wood from the paste (a dropped
    // file is named by its address).
    std::size_t wood = dump.find("name: \"Wood\"");
    ASSERT_NE(wood, std::string::npos) << dump;
    std::size_t walls_shader = dump.find("bricks.SDR\""), wood_shader = dump.find("bricks.SDR\"", wood);
    EXPECT_LT(walls_shader, wood) << dump;
    EXPECT_NE(wood_shader, std::string::npos) << dump;
}

} // namespace
