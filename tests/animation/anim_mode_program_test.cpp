// The animation mode in the running program: a scripted run on the sample room selects the
// animation tool (command 87), switches the plan view to key mode with its tool button 20,
// closes the plan view (command 75) and leaves with Escape, with a screenshot after each step.
// The rectangles of windows 52 and 53 and the button's point come from the shipped description
// and the window layer's placement, opened here; the pictures are read with ImageMagick.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editors/planview.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

int run(const std::string &command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string capture(const std::string &command) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    if (p)
        ::pclose(p);
    return text;
}

struct Rect {
    int x, y, w, h;
    std::string crop() const {
        return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    }
};

// Pixels of one colour (0xRRGGBB) inside a rectangle of a screenshot.
long colour_in(const std::string &shot, const Rect &r, unsigned colour) {
    std::string raw = shot + ".rgb";
    EXPECT_EQ(run("convert " + shot + " -crop " + r.crop() + " +repage -depth 8 rgb:" + raw), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<unsigned char> px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long n = 0;
    for (std::size_t i = 0; i + 2 < px.size(); i += 3)
        n += ((unsigned)px[i] << 16 | (unsigned)px[i + 1] << 8 | px[i + 2]) == colour;
    return n;
}

// Pixels that differ between two screenshots inside a rectangle.
long differing(const std::string &a, const std::string &b, const Rect &r) {
    std::string out = capture("compare -metric AE \\( " + a + " -crop " + r.crop() + " +repage \\) \\( " + b +
                              " -crop " + r.crop() + " +repage \\) null: 2>&1");
    return std::atol(out.c_str());
}

class AnimModeProgram : public std_windows::StandardWindows {
  protected:
    static Rect window_rect(const WindowRecord *r) {
        PlatPoint p = screen_of(r, 0, 0);
        return {p.x, p.y, r->width, r->height};
    }
    static std::string point(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
};

TEST_F(AnimModeProgram, TheAnimationToolShowsThePanelAndThePlanView) {
    // Where the windows and the button land, from the shipped description.
    PlanView *plan = planview_create(53, nullptr);
    ASSERT_NE(plan, nullptr);
    planview_add_button(plan, 20, 0);
    Control *mode = plan->user_buttons[0].control;
    ASSERT_NE(mode, nullptr);
    // The press and release steps take frame points; a check button wants them apart.
    std::string mode_button = point(plat_screen_to_frame(screen_of(mode->window, mode->x + mode->w / 2, mode->y + mode->h / 2)));
    Rect r53 = window_rect(plan->window);
    Rect drawing = {r53.x, r53.y, plan->width, plan->height};
    planview_destroy(plan);
    ASSERT_TRUE(itf_window_open(52, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    Rect r52 = window_rect(itf_window_handle(52));
    itf_window_close(52);
    ASSERT_TRUE(itf_window_open(21, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    int dx = 0, dy = 0, dw = 0, dh = 0;
    itf_item_position(21, 22, &dx, &dy);
    itf_item_size(21, 22, &dw, &dh);
    std::string dont_save = point(screen_of(itf_window_handle(21), dx + dw / 2, dy + dh / 2));
    itf_window_close(21);

    fs::path root = fs::path(std::getenv("HOME")) / "anim_mode_run";
    fs::remove_all(root);
    fs::create_directories(root);
    std::string r = root.string();
    std::string a = r + "/a.tga", b = r + "/b.tga", c = r + "/c.tga", d = r + "/d.tga";
    std::ofstream(root / "steps.txt") << "wait 3000\nsettle 60000\ncommand 87\nwait 1500\nsettle 20000\nshot " << a
                                      << "\npress " << mode_button << "\nwait 300\nrelease " << mode_button
                                      << "\nwait 800\nsettle 20000\nshot " << b << "\ncommand 75\nwait 800\nsettle 20000\nshot "
                                      << c << "\nkey Escape\nwait 1500\nsettle 60000\nshot " << d
                                      << "\nquit\nwait 1500\nclick " << dont_save << "\nwait 1000\nquit\n";
    int status = run("cd " + r + " && XDG_CONFIG_HOME=" + r + "/cfg XDG_DATA_HOME=" + r + "/data TESSARINE_SCRIPT=" + r +
                     "/steps.txt " TESSARINE_BUILD_DIR "/tessarine " TESSARINE_BUILD_DIR "/data/samples/room.qdl > " + r +
                     "/out.txt 2>&1");
    EXPECT_EQ(status, 0);
    for (const std::string &shot : {a, b, c, d})
        EXPECT_EQ(capture("identify -format '%wx%h' " + shot), "1280x1024") << shot;
    constexpr unsigned current_path = 0x732C09; // window 53's entry 5 (plan_path of data/0.itf)
    EXPECT_GT(colour_in(a, drawing, current_path), 20) << "the current path in its colour";
    EXPECT_GT(differing(a, b, drawing), 0) << "key icons in place of the tangent squares";
    EXPECT_EQ(colour_in(c, drawing, current_path), 0) << "the plan view closed";
    EXPECT_GT(differing(a, d, r52), 1000) << "the panel closed with the mode";
    if (HasFailure())
        fs::copy(root, TESSARINE_BUILD_DIR "/anim_mode_run_failed", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(root);
}

} // namespace
