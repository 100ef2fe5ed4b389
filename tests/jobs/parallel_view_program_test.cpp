// The parallel views in the running program, on a copy of the sample room. A first scripted run
// opens the parallel-view editor (command 35), gives the first view a width of 1000 cm, adds a
// view of the same width and turns it into a plan, opens the render dialog with the editor's
// button 21, sets render all and the output folder, queues the job with Render later (typing its
// name), opens the queue window (command 84) and runs it, saving the edited copy when asked. A second run makes the same views and
// renders them at once from the dialog. Both roads must give the same pictures byte for byte, at
// the size the drawing scale gives (1:100 at 72 dpi: 1000 cm make 283 pixels), and leave no
// working file. Every point comes from the windows of the shipped description, opened here.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/itf_window.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int editor_window = 43, dialog_window = 45, queue_window = 55, save_window = 21;
constexpr int scaled_width = 283; // trunc(72 x 0.3937008 x 1000 / 100)

std::string run_capture(const std::string &command, int *status) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    int raw = p ? ::pclose(p) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
    return text;
}

std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> files_in(const fs::path &folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string pair(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

class ParallelViewProgram : public std_windows::StandardWindows {
  protected:
    static PlatPoint described(int window, int item, int dy = -1) {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(itf_item_position(window, item, &x, &y), 1) << window << " " << item;
        itf_item_size(window, item, &w, &h);
        return screen_of(itf_window_handle(window), x + w / 2, y + (dy < 0 ? h / 2 : dy));
    }
    static void open_window(int window) {
        ASSERT_TRUE(itf_window_open(window, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr))
            << window;
    }
    static std::string typed(PlatPoint field, const std::string &text) {
        std::string s = "click " + pair(field) + "\nkey End\n";
        for (int i = 0; i < 30; ++i)
            s += "key Backspace\n";
        return s + "text " + text + "\nwait 200\n";
    }
    std::string quit_without_saving() const {
        return "quit\nwait 1500\nclick " + pair(dont_save) + "\nwait 2000\nquit\n";
    }
    std::string env() const {
        return "SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + (root / "config").string() +
               " XDG_DATA_HOME=" + (root / "data").string();
    }
    std::string run_program(const std::string &steps, int *status) {
        std::string file = "steps" + std::to_string(++runs) + ".txt"; // each kept with a failed run
        std::ofstream(root / file) << steps;
        return run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=" + file + " " + env() +
                               " timeout -k 10 400 " TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() +
                               " 2>&1",
                           status);
    }
    // The editor with its two views of 1000 cm, the second a plan, then the render dialog with
    // render all and the output folder.
    std::string views_and_dialog(const fs::path &folder, const char *shot) const {
        std::ostringstream s;
        s << "wait 500\nsettle 120000\ncommand 35\nwait 1000\nclick " << pair(first_row) << "\nwait 300\n"
          << typed(width, "1000 cm") << "click " << pair(add) << "\nwait 500\n"
          << typed(width, "1000 cm") << "click " << pair(plan) << "\nwait 500\n"
          << "shot " << (root / shot).string() << "-editor.tga\nclick " << pair(render_dialog) << "\nwait 1000\n"
          << "click " << pair(render_all) << "\nwait 300\nanswer " << folder.string() << "\nclick "
          << pair(folder_button) << "\nwait 500\nshot " << (root / shot).string() << "-dialog.tga\n";
        return s.str();
    }
    std::string error_log() const { return read_all(root / "data" / "tessarine" / "-Tes-Errors.txt"); }

    void SetUp() override {
        StandardWindows::SetUp();
        open_window(editor_window);
        add = described(editor_window, 40);
        render_dialog = described(editor_window, 21);
        width = described(editor_window, 104);
        plan = described(editor_window, 122);
        first_row = described(editor_window, 30, itf_item_font_size(editor_window, 30) / 2);
        itf_window_close(editor_window);
        open_window(dialog_window);
        render_all = described(dialog_window, 201);
        folder_button = described(dialog_window, 170);
        render_now = described(dialog_window, 120);
        later = described(dialog_window, 121);
        itf_window_close(dialog_window);
        open_window(queue_window);
        run_button = described(queue_window, 21);
        itf_window_close(queue_window);
        open_window(save_window);
        dont_save = described(save_window, 22);
        save_first = described(save_window, 24);
        itf_window_close(save_window);

        root = fs::path(std::getenv("HOME")) / "parallel_view_program";
        fs::remove_all(root);
        for (const char *d : {"out", "now", "config", "data/tessarine/Scripts"})
            fs::create_directories(root / d);
        fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root / "room.qdl");
        scripts = root / "data" / "tessarine" / "Scripts";
    }

    PlatPoint add{}, render_dialog{}, width{}, plan{}, first_row{};
    PlatPoint render_all{}, folder_button{}, render_now{}, later{}, run_button{}, dont_save{}, save_first{};
    fs::path root, scripts;
    int runs = 0;
};

TEST_F(ParallelViewProgram, QueuedViewsRenderAsARenderNowAtTheScaledSize) {
    // 1: the views, the queued job and the queue's run.
    std::ostringstream steps;
    steps << views_and_dialog(root / "out", "queued") << "click " << pair(later) << "\nwait 800\nkey End\n";
    for (int i = 0; i < 30; ++i)
        steps << "key Backspace\n";
    // The queue runs the jobs of saved documents: the alert's OK saves the edited copy first.
    steps << "text pvjob\nkey Return\nwait 1500\ncommand 84\nwait 1000\nclick " << pair(run_button)
          << "\nwait 1500\nclick " << pair(save_first) << "\nwait-gone " << (scripts / "pvjob.txt").string() << " 240000\nwait 1000\nshot "
          << (root / "queue.tga").string() << "\n"
          << quit_without_saving();
    int status = -1;
    std::string log = run_program(steps.str(), &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(fs::is_empty(scripts)) << "the queued job completed: " << log;
    std::vector<fs::path> queued = files_in(root / "out");
    ASSERT_EQ(queued.size(), 2u) << "the two marked views: " << log;

    // 2: the same views rendered at once, on a fresh copy of the sample.
    fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root / "room.qdl", fs::copy_options::overwrite_existing);
    steps.str("");
    steps << views_and_dialog(root / "now", "now") << "click " << pair(render_now) << "\nwait-for "
          << (root / "now" / queued.back().filename()).string() << " 240000\nwait 3000\nshot "
          << (root / "now.tga").string() << "\n"
          << quit_without_saving();
    log = run_program(steps.str(), &status);
    EXPECT_EQ(status, 0) << log;
    std::vector<fs::path> now = files_in(root / "now");
    ASSERT_EQ(now.size(), queued.size()) << log;
    for (std::size_t i = 0; i < queued.size(); ++i) {
        EXPECT_EQ(queued[i].filename(), now[i].filename());
        std::string shape = run_capture("identify -format %wx%h '" + queued[i].string() + "' 2>/dev/null", &status);
        EXPECT_EQ(status, 0) << queued[i];
        EXPECT_EQ(shape.substr(0, shape.find('x')), std::to_string(scaled_width)) << queued[i] << " " << shape;
        EXPECT_TRUE(read_all(queued[i]) == read_all(now[i])) << now[i] << " differs from the queued render";
    }
    EXPECT_TRUE(fs::is_empty(scripts)) << "no working file is left";
    EXPECT_EQ(error_log(), "") << "the error log";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
