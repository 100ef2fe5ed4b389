// The object-view render in the running program, on a copy of the sample room. A first scripted
// run opens the object-view editor (command 38), adds a view and deletes the sample's own (so the
// added view is the current one), types steps of 90 and 90 (4 columns by 3 rows: 12 frames),
// leaves the editor with Escape and saves (Save is offered once the editor has closed), opens the
// editor again and the render dialog with its button 21, chooses the output folder, types a
// size of 32 x 32 and the name and queues the job with Render later, typing the job's name. A
// second run renders the queued job from the queue window (command 84, Run); a third renders the
// same view at once from the dialog. tools/jobtool runs the same working file whole, and once
// killed with SIGKILL during frame 5, whose kept file resumes at frame 5. Every road must give
// the same 12 frames byte for byte, which ImageMagick reads at 32 x 32. Every point comes from the
// windows of the shipped description, opened here.
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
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

constexpr int editor_window = 36, dialog_window = 38, queue_window = 55, save_window = 21;
constexpr int frames_expected = 12, frame_lines = 32;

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

class ObjectViewProgram : public std_windows::StandardWindows {
  protected:
    // The middle of a described item of an open window (dy: from its top instead).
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
        return s + "text " + text + "\n";
    }
    // The dialog's settings: output name, 32 x 32, the folder (the chooser's answer).
    std::string dialog_settings(const fs::path &folder) const {
        return typed(name, "orbit") + typed(width, "32") + typed(height, "32") + "answer " + folder.string() +
               "\nclick " + pair(folder_button) + "\nwait 500\n";
    }
    std::string quit_without_saving() const {
        return "quit\nwait 1500\nclick " + pair(dont_save) + "\nwait 2000\nquit\n";
    }
    std::string env(const fs::path &home) const {
        return "SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + (home / "config").string() +
               " XDG_DATA_HOME=" + (home / "data").string();
    }
    std::string run_program(const std::string &steps, int *status) {
        std::string file = "steps" + std::to_string(++runs) + ".txt"; // each kept with a failed run
        std::ofstream(root / file) << steps;
        return run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=" + file + " " + env(root) + " timeout 400 " +
                               TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                           status);
    }
    std::string jobtool(const fs::path &home, const std::string &args, int *status) {
        return run_capture("cd " + home.string() + " && " + env(home) + " timeout 400 " TESSARINE_BUILD_DIR
                           "/tools/jobtool " + args + " 2>&1",
                           status);
    }
    // A home for jobtool holding the queued working file, with its output folder moved to out.
    fs::path tool_home(const char *name, const std::string &job_text, const std::string &job_file) {
        fs::path home = root / name;
        fs::create_directories(home / "data" / "tessarine" / "Scripts");
        fs::create_directories(home / "config");
        fs::create_directories(home / "out");
        std::string text = job_text;
        std::string from = "\"" + (root / "out").string() + "/\"", to = "\"" + (home / "out").string() + "/\"";
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << text;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        std::ofstream(home / "data" / "tessarine" / "Scripts" / job_file) << text;
        return home;
    }
    // The frames of the one frame folder an output folder holds.
    static std::vector<fs::path> frames_of(const fs::path &out) {
        std::vector<fs::path> folders = files_in(out);
        if (folders.size() != 1 || !fs::is_directory(folders[0]))
            return {};
        return files_in(folders[0]);
    }
    void expect_same_frames(const std::vector<fs::path> &a, const std::vector<fs::path> &b, const char *road) {
        ASSERT_EQ(a.size(), b.size()) << road;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].filename(), b[i].filename()) << road;
            EXPECT_TRUE(read_all(a[i]) == read_all(b[i])) << road << ": " << b[i] << " differs";
        }
    }
    std::string error_log() const { return read_all(root / "data" / "tessarine" / "-Tes-Errors.txt"); }

    void SetUp() override {
        StandardWindows::SetUp();
        open_window(editor_window);
        add = described(editor_window, 40);
        erase = described(editor_window, 41);
        render_dialog = described(editor_window, 21);
        step_h = described(editor_window, 202);
        step_v = described(editor_window, 302);
        first_row = described(editor_window, 30, itf_item_font_size(editor_window, 30) / 2);
        itf_window_close(editor_window);
        open_window(dialog_window);
        name = described(dialog_window, 10);
        width = described(dialog_window, 40);
        height = described(dialog_window, 42);
        folder_button = described(dialog_window, 170);
        render_now = described(dialog_window, 120);
        later = described(dialog_window, 121);
        itf_window_close(dialog_window);
        open_window(queue_window);
        run_button = described(queue_window, 21);
        itf_window_close(queue_window);
        open_window(save_window);
        dont_save = described(save_window, 22);
        itf_window_close(save_window);

        root = fs::path(std::getenv("HOME")) / "object_view_program";
        fs::remove_all(root);
        for (const char *d : {"out", "now", "config", "data/tessarine/Scripts"})
            fs::create_directories(root / d);
        fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root / "room.qdl");
        scripts = root / "data" / "tessarine" / "Scripts";
    }

    PlatPoint add{}, erase{}, render_dialog{}, step_h{}, step_v{}, first_row{};
    PlatPoint name{}, width{}, height{}, folder_button{}, render_now{}, later{}, run_button{}, dont_save{};
    fs::path root, scripts;
    int runs = 0;
};

TEST_F(ObjectViewProgram, AQueuedViewRendersAsARenderNowAndResumesAfterAKill) {
    // 1: the view, its orbit and the queued job.
    std::ostringstream steps;
    steps << "wait 500\nsettle 120000\ncommand 38\nwait 1000\nclick " << pair(add) << "\nwait 300\nclick "
          << pair(first_row) << "\nwait 300\nclick " << pair(erase) << "\nwait 300\n"
          << typed(step_h, "90") << typed(step_v, "90") << "click " << pair(step_h) << "\nwait 300\n"
          << "shot " << (root / "editor.tga").string() << "\nkey Escape\nwait 1000\ncommand 4\nwait 1500\n"
          << "command 38\nwait 1000\nclick " << pair(render_dialog) << "\nwait 1000\n"
          << dialog_settings(root / "out") << "shot " << (root / "dialog.tga").string() << "\nclick " << pair(later)
          << "\nwait 800\nkey End\n";
    for (int i = 0; i < 30; ++i)
        steps << "key Backspace\n";
    steps << "text orbitjob\nkey Return\nwait 1500\n" << quit_without_saving();
    int status = -1;
    std::string log = run_program(steps.str(), &status);
    ASSERT_EQ(status, 0) << log;
    std::vector<fs::path> queued = files_in(scripts);
    ASSERT_EQ(queued.size(), 1u) << "one working file: " << log;
    std::string job_file = queued[0].filename().string(), job_text = read_all(queued[0]);
    std::ofstream(root / "queued.txt") << job_text; // kept with a failed run    EXPECT_NE(job_text.find("-BEGIN OBJECT"), std::string::npos) << job_text;
    EXPECT_NE(job_text.find("-Size 32 32"), std::string::npos) << job_text;
    EXPECT_TRUE(files_in(root / "out").empty()) << "render later renders nothing";

    // jobtool on the same working file: whole, and killed during frame 5 then resumed.
    fs::path whole = tool_home("tool_whole", job_text, job_file), killed = tool_home("tool_killed", job_text, job_file);
    std::string tool = jobtool(whole, "run", &status);
    EXPECT_EQ(status, 0) << tool;
    tool = jobtool(killed, "run --kill-after " + std::to_string(5 * frame_lines + 10), &status);
    EXPECT_EQ(status, 128 + SIGKILL) << "timeout passes the kill on: " << tool;
    fs::path kept = killed / "data" / "tessarine" / "Scripts" / job_file;
    EXPECT_NE(read_all(kept).find("-LastRendered 5\n"), std::string::npos) << read_all(kept);
    tool = jobtool(killed, "run", &status);
    EXPECT_EQ(status, 0) << tool;
    EXPECT_FALSE(fs::exists(kept)) << "the resumed job completed";

    // 2: the queue window renders the job.
    steps.str("");
    steps << "wait 500\nsettle 120000\ncommand 84\nwait 1000\nclick " << pair(run_button) << "\nwait-gone "
          << (scripts / job_file).string() << " 240000\nwait 1000\nshot " << (root / "queue.tga").string() << "\n"
          << quit_without_saving();
    log = run_program(steps.str(), &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(fs::is_empty(scripts)) << "the queued job completed";

    // 3: render now from the dialog, into another folder.
    std::vector<fs::path> from_queue = frames_of(root / "out");
    ASSERT_EQ(from_queue.size(), (std::size_t)frames_expected) << log;
    steps.str("");
    steps << "wait 500\nsettle 120000\ncommand 38\nwait 1000\nclick " << pair(render_dialog) << "\nwait 1000\n"
          << dialog_settings(root / "now") << "click " << pair(render_now) << "\nwait-for "
          << (root / "now" / from_queue[0].parent_path().filename() / from_queue.back().filename()).string()
          << " 240000\nwait 3000\nshot " << (root / "now.tga").string() << "\n"
          << quit_without_saving();
    log = run_program(steps.str(), &status);
    EXPECT_EQ(status, 0) << log;

    for (const fs::path &f : from_queue) {
        std::string shape = run_capture("identify -format %wx%h '" + f.string() + "' 2>/dev/null", &status);
        EXPECT_EQ(shape, "32x32") << f;
    }
    expect_same_frames(from_queue, frames_of(root / "now"), "render now");
    expect_same_frames(from_queue, frames_of(whole / "out"), "jobtool");
    expect_same_frames(from_queue, frames_of(killed / "out"), "jobtool after a kill");
    EXPECT_TRUE(fs::is_empty(scripts)) << "no working file is left";
    EXPECT_EQ(error_log(), "") << "the error log";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
