// The materials palette and face picking in the running program on a copy of the sample room:
// command 70 opens the palette, column 1 hides the second material, a double click renames the
// first "Plaster", the smoothing slider is dragged to its end, face picking (command 33) picks the
// whole first material with a click on a wall, New and Move put its faces into a new material,
// Escape closes the panel and the document is saved under a new name. The screenshots are read
// with ImageMagick, the saved document with qdltool. Click points come from windows 7 and 9 of
// the shipped description and from where a first run places the preview.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "preview/preview_window.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int preview_w = 320, preview_h = 240;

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

// The preview's picture in a screenshot: RGB bytes, top line first.
std::vector<unsigned char> preview_rgb(const std::string &shot, PlatPoint at) {
    std::string raw = shot + ".rgb";
    int status = -1;
    run_capture("convert " + shot + " -auto-orient -crop " + std::to_string(preview_w) + "x" +
                    std::to_string(preview_h) + "+" + std::to_string(at.x) + "+" + std::to_string(at.y) +
                    " +repage -depth 8 rgb:" + raw,
                &status);
    std::string px = read_all(raw);
    return std::vector<unsigned char>(px.begin(), px.end());
}

class MaterialsProgram : public std_windows::StandardWindows {
  protected:
    fs::path root;
    void SetUp() override {
        StandardWindows::SetUp();
        for (int n : {7, 9})
            ASSERT_TRUE(itf_window_open(n, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                        itf_window_moved_callback, nullptr));
    }
    void TearDown() override {
        itf_window_close(7);
        itf_window_close(9);
        StandardWindows::TearDown();
    }
    static PlatPoint screen_point(int n, int id, int row = -1) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(n, id, &x, &y);
        itf_item_size(n, id, &w, &h);
        int line = itf_item_font_size(n, 10);
        line = line > 0 ? line : 14;
        int cy = row >= 0 ? y + row * line + line / 2 : y + h / 2;
        return screen_of(itf_window_handle(n), x + w / 2, cy);
    }
    static std::string text(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
    // Where a first run places the preview's client area, in screen coordinates.
    static PlatPoint preview_origin() {
        preview_set_position(0, 0);
        preview_place_default(preview_w, preview_h);
        int x = 0, y = 0;
        preview_get_position(&x, &y);
        preview_set_position(0, 0);
        return plat_frame_to_screen({x, y});
    }
};

TEST_F(MaterialsProgram, HidesRenamesPicksAndMovesTheWallsOfTheSampleRoom) {
    root = fs::path(std::getenv("HOME")) / "materials_program";
    fs::remove_all(root);
    for (const char *d : {"config", "data"})
        fs::create_directories(root / d);
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    std::string palette = (root / "palette.tga").string(), hidden = (root / "hidden.tga").string(),
                picked = (root / "picked.tga").string(), saved = (root / "saved.qdl").string();
    PlatPoint origin = preview_origin();
    // A wall pixel: the top left of the picture is the room's left wall.
    PlatPoint wall{origin.x + 20, origin.y + 20};
    PlatPoint slider = screen_point(7, 40);
    int sx = 0, sy = 0, sw = 0, sh = 0;
    itf_item_position(7, 40, &sx, &sy);
    itf_item_size(7, 40, &sw, &sh);
    PlatPoint slider_end = screen_of(itf_window_handle(7), sx + sw + 20, sy + sh / 2);
    PlatPoint slider_f = plat_screen_to_frame(slider), slider_end_f = plat_screen_to_frame(slider_end);
    std::ostringstream s;
    s << "wait 500\nsettle 120000\ncommand 70\nwait 1000\nshot " << palette << "\n"
      << "click " << text(screen_point(7, 20, 1)) << "\nwait 500\nsettle 120000\nwait 1000\nshot " << hidden << "\n"
      << "click " << text(screen_point(7, 20, 1)) << "\nwait 500\nsettle 120000\n"
      << "click " << text(screen_point(7, 10, 0)) << "\nwait 100\nclick " << text(screen_point(7, 10, 0))
      << "\nwait 500\n";
    for (int i = 0; i < 32; ++i)
        s << "key Backspace\n";
    s << "text Plaster\nkey Return\nwait 300\n"
      << "press " << text(slider_f) << "\nwait 100\nmove " << text(slider_end_f) << "\nwait 100\nrelease "
      << text(slider_end_f) << "\nwait 300\n"
      << "command 33\nwait 1000\nclick " << text(screen_point(9, 66)) << "\nwait 200\nclick " << text(wall)
      << "\nwait 1000\nshot " << picked << "\n"
      << "click " << text(screen_point(9, 100)) << "\nwait 300\nclick " << text(screen_point(9, 90))
      << "\nwait 300\nkey Escape\nwait 500\nanswer " << saved << "\ncommand 5\nwait 2000\nquit\nwait 1000\nquit\n";
    std::ofstream(root / "steps.txt") << s.str();
    int status = -1;
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data timeout 240 " +
                                      TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    fs::path errors = root / "data" / "tessarine" / "-Tes-Errors.txt";
    EXPECT_TRUE(!fs::exists(errors) || fs::file_size(errors) == 0) << read_all(errors);
    for (const std::string &shot : {palette, hidden, picked}) {
        int identified = -1;
        EXPECT_EQ(run_capture("identify -format %m " + shot + " 2>/dev/null", &identified), "TGA") << shot;
    }

    // Hiding the second material (the table) changes the picture.
    std::vector<unsigned char> a = preview_rgb(palette, origin), b = preview_rgb(hidden, origin);
    ASSERT_EQ(a.size(), (std::size_t)preview_w * preview_h * 3);
    ASSERT_EQ(b.size(), a.size());
    long changed = 0;
    for (std::size_t i = 0; i < a.size(); i += 3)
        changed += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    EXPECT_GT(changed, (long)preview_w * preview_h / 20);

    // The wall is a checkerboard of black and white.
    std::vector<unsigned char> c = preview_rgb(picked, origin);
    ASSERT_EQ(c.size(), a.size());
    long black = 0, white = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) {
            const unsigned char *p = &c[((std::size_t)y * preview_w + x) * 3];
            black += p[0] == 0 && p[1] == 0 && p[2] == 0;
            white += p[0] == 255 && p[1] == 255 && p[2] == 255;
        }
    EXPECT_GT(black, 150);
    EXPECT_GT(white, 150);

    int checked = -1;
    std::string check = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool check " + saved, &checked);
    EXPECT_EQ(checked, 0) << check;
    EXPECT_NE(check.find(", 3 materials"), std::string::npos) << check;
    std::string dump = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool dump " + saved, &checked);
    EXPECT_NE(dump.find("\"Plaster\""), std::string::npos) << dump.substr(0, 2000);
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
