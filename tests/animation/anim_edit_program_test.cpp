// Path editing in the running program: a scripted run on the sample room selects the animation
// tool (command 87), makes a new animation with button 80, drags the new animation's vertex 1 in
// the plan view, switches to key mode (tool button 20), inserts a time key at the cursor (tool
// button 24) and undoes it (command 20), with a screenshot after the drag, the key and the undo.
// Every point comes from the shipped description and the window layer's placement, opened here;
// the pictures are read with ImageMagick.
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
        return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
               std::to_string(y);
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

class AnimEditProgram : public std_windows::StandardWindows {
  protected:
    static Rect window_rect(const WindowRecord *r) {
        PlatPoint p = screen_of(r, 0, 0);
        return {p.x, p.y, r->width, r->height};
    }
    static std::string point(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
};

TEST_F(AnimEditProgram, ADraggedVertexATimeKeyWithItsGraphAndTheUndo) {
    // Where the windows and buttons land, from the shipped description.
    PlanView *plan = planview_create(53, nullptr);
    ASSERT_NE(plan, nullptr);
    planview_add_button(plan, 20, 0);
    planview_add_button(plan, 24, 0);
    auto button_centre = [&](int item) {
        for (const PlanUserButton &b : plan->user_buttons)
            if (b.item == item && b.control)
                return point(plat_screen_to_frame(screen_of(
                    b.control->window, b.control->x + b.control->w / 2, b.control->y + b.control->h / 2)));
        return std::string();
    };
    std::string mode_button = button_centre(20), time_button = button_centre(24);
    ASSERT_FALSE(mode_button.empty());
    ASSERT_FALSE(time_button.empty());
    int W = plan->width, H = plan->height;
    // Plan pixel (x, y), y upward, is row H - 1 - y of the drawing area.
    auto plan_point = [&](int x, int y) { return screen_of(plan->window, x, H - 1 - y); };
    PlatPoint vertex = plan_point(2 * W / 3, H / 2), dragged = plan_point(2 * W / 3 + 40, H / 2);
    std::string press_at = point(plat_screen_to_frame(vertex)),
                release_at = point(plat_screen_to_frame(dragged));
    PlatPoint halfway_screen = plan_point(2 * W / 3 + 20, H / 2);
    std::string halfway = point(plat_screen_to_frame(halfway_screen));
    planview_destroy(plan);
    ASSERT_TRUE(
        itf_window_open(52, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    int bx = 0, by = 0, bw = 0, bh = 0;
    itf_item_position(52, 80, &bx, &by);
    itf_item_size(52, 80, &bw, &bh);
    std::string new_button = point(screen_of(itf_window_handle(52), bx + bw / 2, by + bh / 2));
    PlatPoint g = screen_of(itf_window_handle(52), 104, 250);
    Rect graph = {g.x, g.y, 173, 112};
    itf_window_close(52);
    ASSERT_TRUE(
        itf_window_open(21, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    int dx = 0, dy = 0, dw = 0, dh = 0;
    itf_item_position(21, 22, &dx, &dy);
    itf_item_size(21, 22, &dw, &dh);
    std::string dont_save = point(screen_of(itf_window_handle(21), dx + dw / 2, dy + dh / 2));
    itf_window_close(21);

    fs::path root = fs::path(std::getenv("HOME")) / "anim_edit_run";
    fs::remove_all(root);
    fs::create_directories(root);
    std::string r = root.string();
    std::string a = r + "/a.tga", b = r + "/b.tga", c = r + "/c.tga";
    std::ofstream(root / "steps.txt")
        << "wait 3000\nsettle 60000\ncommand 87\nwait 1500\nsettle 20000\nclick " << new_button
        << "\nwait 1000\nsettle 20000\npress " << press_at << "\nwait 300\nmove " << halfway
        << "\nwait 300\nmove " << release_at << "\nwait 300\nrelease " << release_at
        << "\nwait 800\nsettle 20000\nshot " << a << "\npress " << mode_button << "\nwait 300\nrelease "
        << mode_button << "\nwait 800\nsettle 20000\npress " << time_button << "\nwait 300\nrelease "
        << time_button << "\nwait 1000\nsettle 20000\nshot " << b
        << "\ncommand 20\nwait 1000\nsettle 20000\nshot " << c << "\nquit\nwait 1500\nclick " << dont_save
        << "\nwait 1000\nquit\n";
    int status = run(
        "cd " + r + " && XDG_CONFIG_HOME=" + r + "/cfg XDG_DATA_HOME=" + r + "/data TESSARINE_SCRIPT=" + r +
        "/steps.txt " TESSARINE_BUILD_DIR "/tessarine " TESSARINE_BUILD_DIR "/data/samples/room.qdl > " + r +
        "/out.txt 2>&1");
    EXPECT_EQ(status, 0);
    for (const std::string &shot : {a, b, c})
        EXPECT_EQ(capture("identify -format '%wx%h' " + shot), "1280x1024") << shot;
    constexpr unsigned current_path = 0x732C09; // window 53's entry 5 (plan_path of data/0.itf)
    constexpr unsigned graph_sample = 0x007FFF; // the graph's samples
    Rect near_vertex = {dragged.x - 3, dragged.y - 3, 7, 7};
    EXPECT_GT(colour_in(a, near_vertex, current_path), 0) << "the path runs through the dragged vertex";
    EXPECT_GT(colour_in(b, graph, graph_sample), 10) << "the timing graph of the new time key";
    EXPECT_EQ(colour_in(c, graph, graph_sample), 0) << "the graph gone with the key";
    if (HasFailure())
        fs::copy(root, TESSARINE_BUILD_DIR "/anim_edit_run_failed",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(root);
}

} // namespace
