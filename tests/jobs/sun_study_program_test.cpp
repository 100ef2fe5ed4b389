// The sun study in the running program, on a copy of the sample room. A scripted run turns the
// sun on in the lights window (command 32, the sun tab), opens the sun-study dialog (command 81),
// types the output name, a size of 64 x 48, the sun's day (21) and the times 9:30 to 10:00 (three
// frames by 15 minutes), chooses the output folder, renders at once and saves the document. The
// three frames are named after their sun and read by ImageMagick at 64 x 48; while the study runs
// its working file is a SUN job. Then tools/jobtool runs that job from its start: whole, and
// killed with SIGKILL during its third frame, which keeps LastRendered 2, and resumed; both give
// the program's frames byte for byte. Every
// point comes from the windows of the shipped description, opened here.
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/itf_window.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

// These are window numbers of the interface description, used to find the points that the script
// clicks.
constexpr int lights_window = 3, dialog_window = 39, save_window = 21;
// This equals the height typed into the dialog, and the kill point below is computed from it.
constexpr int frame_lines = 48;
// The names carry the frame number from 1, then day-month and the time. They stand in sorted
// order, as names_in returns them, so the lists can be compared directly.
const char *const frame_names[3] = {"rend0001(21-1 9h30).tga", "rend0002(21-1 9h45).tga", "rend0003(21-1 10h00).tga"};

// Runs a shell command and returns what it prints. The status is the exit code, the negated signal
// number if a signal ended the shell, or -1 if the pipe could not be opened.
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

// A file that cannot be opened reads as an empty string, so a missing error log passes the same
// check as an empty one.
std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The order of a directory listing is not defined, so the names are sorted before they are
// compared. A missing folder gives an empty list.
std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string pair(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

class SunStudyProgram : public std_windows::StandardWindows {
  protected:
    // Returns the screen point at the centre of an item. The window must be open, since its handle
    // is used to turn window coordinates into screen coordinates.
    static PlatPoint described(int window, int item) {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(itf_item_position(window, item, &x, &y), 1) << window << " " << item;
        itf_item_size(window, item, &w, &h);
        return screen_of(itf_window_handle(window), x + w / 2, y + h / 2);
    }
    static void open_window(int window) {
        ASSERT_TRUE(itf_window_open(window, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr))
            << window;
    }
    // Builds the script steps that replace a field's text: click, go to the end, delete 20
    // characters, type. A field holding more than 20 characters would keep its beginning.
    static std::string typed(PlatPoint field, const std::string &text) {
        std::string s = "click " + pair(field) + "\nkey End\n";
        for (int i = 0; i < 20; ++i)
            s += "key Backspace\n";
        return s + "text " + text + "\nwait 200\n";
    }
    // The dummy video driver needs no display, and the separate config and data folders keep each
    // run away from the user's own settings and queue.
    static std::string env(const fs::path &home) {
        return "SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + (home / "config").string() +
               " XDG_DATA_HOME=" + (home / "data").string();
    }
    // The steps are written next to the document and the program starts in that folder. After 400
    // seconds timeout ends a hanging run, and 10 seconds later it kills one that does not react.
    std::string run_program(const std::string &steps, int *status) {
        std::ofstream(root / "steps.txt") << steps;
        return run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt " + env(root) +
                               " timeout -k 10 400 " TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() +
                               " 2>&1",
                           status);
    }
    std::string jobtool(const fs::path &home, const std::string &args, int *status) {
        return run_capture("cd " + home.string() + " && " + env(home) + " timeout -k 10 400 " TESSARINE_BUILD_DIR
                           "/tools/jobtool " + args + " 2>&1",
                           status);
    }
    // A home for jobtool holding the study's working file as a queued job from its start, its
    // output folder moved to the home's.
    fs::path tool_home(const char *name, std::string text) {
        fs::path home = root / name;
        for (const char *d : {"data/tessarine/Scripts", "config", "out"})
            fs::create_directories(home / d);
        // The key is searched with the line break before it, so it matches only at the start of a
        // line. That line is replaced up to its own line break, which stays.
        auto replace_line = [&](const std::string &key, const std::string &line) {
            std::size_t at = text.find("\n" + key);
            EXPECT_NE(at, std::string::npos) << key << " in " << text;
            if (at == std::string::npos)
                return;
            std::size_t end = text.find('\n', at + 1);
            text.replace(at + 1, end - at - 1, line);
        };
        // Each tool run gets its own output folder, so its frames can be compared with the
        // program's instead of overwriting them. The -1 and 0 below make the job start again from
        // its first frame.
        replace_line("-OutFile ", "-OutFile \"rend.tga\" \"" + (home / "out").string() + "/\"");
        replace_line("-LastRendered ", "-LastRendered -1");
        replace_line("-PercentDone ", "-PercentDone 0");
        std::ofstream(home / "data" / "tessarine" / "Scripts" / "study.txt") << text;
        return home;
    }
    // The lists of names must agree before any contents are compared. Contents are compared inside
    // EXPECT_TRUE so that a difference does not print whole pictures.
    void expect_same_frames(const fs::path &a, const fs::path &b, const char *road) {
        ASSERT_EQ(names_in(a), names_in(b)) << road;
        for (const std::string &n : names_in(a))
            EXPECT_TRUE(read_all(a / n) == read_all(b / n)) << road << ": " << n << " differs";
    }

    void SetUp() override {
        StandardWindows::SetUp();
        // A window is opened only to read the positions of its items and is closed before the next
        // one opens.
        open_window(lights_window);
        sun_tab = described(lights_window, 2);
        sun_on = described(lights_window, 230);
        itf_window_close(lights_window);
        open_window(dialog_window);
        name = described(dialog_window, 10);
        width = described(dialog_window, 40);
        height = described(dialog_window, 42);
        sun_day = described(dialog_window, 800);
        start_hour = described(dialog_window, 803);
        start_minute = described(dialog_window, 806);
        end_hour = described(dialog_window, 804);
        end_minute = described(dialog_window, 807);
        folder_button = described(dialog_window, 170);
        render_now = described(dialog_window, 120);
        itf_window_close(dialog_window);
        open_window(save_window);
        dont_save = described(save_window, 22);
        itf_window_close(save_window);

        root = fs::path(std::getenv("HOME")) / "sun_study_program";
        fs::remove_all(root);
        for (const char *d : {"out", "config", "data/tessarine/Scripts"})
            fs::create_directories(root / d);
        // The script saves the document, so it works on a copy and leaves the sample as it was.
        fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root / "room.qdl");
        scripts = root / "data" / "tessarine" / "Scripts";
    }

    PlatPoint sun_tab{}, sun_on{}, name{}, width{}, height{}, sun_day{}, start_hour{}, start_minute{}, end_hour{},
        end_minute{}, folder_button{}, render_now{}, dont_save{};
    fs::path root, scripts;
};

TEST_F(SunStudyProgram, AStudyRendersItsFramesAndResumesAsAQueuedJobAfterAKill) {
    std::ostringstream steps;
    // The order matters: the sun tab is chosen before its switch is clicked, and the folder answer
    // is given before the button that asks for it. The long wait leaves time for three frames
    // before the save and the quit.
    steps << "wait 500\nsettle 120000\ncommand 32\nwait 1000\nclick " << pair(sun_tab) << "\nwait 500\nclick "
          << pair(sun_on) << "\nwait 500\ncommand 81\nwait 1000\n"
          << typed(name, "rend") << typed(width, "64") << typed(height, "48") << typed(sun_day, "21")
          << typed(start_hour, "9") << typed(start_minute, "30") << typed(end_hour, "10") << typed(end_minute, "00")
          << "answer " << (root / "out").string() << "\nclick " << pair(folder_button) << "\nwait 500\nshot "
          << (root / "dialog.tga").string() << "\nclick " << pair(render_now) << "\nwait 20000\nshot "
          << (root / "done.tga").string() << "\ncommand 4\nwait 2000\nquit\nwait 1500\nclick " << pair(dont_save)
          << "\nwait 2000\nquit\n";
    // The study's working file, as the running study first writes it.
    std::atomic<bool> running{true};
    std::string working;
    // The working file disappears when the study ends, so a second thread looks for it every 5
    // milliseconds while the program runs. It keeps the first non-empty text it reads and then
    // stops.
    std::thread watch([&] {
        while (running && working.empty()) {
            for (const std::string &n : names_in(scripts))
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0)
                    working = read_all(scripts / n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int status = -1;
    std::string log = run_program(steps.str(), &status);
    // The thread writes the text without a lock, so it must be joined before the text is read
    // below.
    running = false;
    watch.join();
    ASSERT_EQ(status, 0) << log;
    ASSERT_NE(working.find("-BEGIN SUN"), std::string::npos) << "a SUN job while the study runs: " << working;
    fs::path frames = root / "out" / "rend";
    ASSERT_EQ(names_in(frames), std::vector<std::string>(frame_names, frame_names + 3)) << log;
    for (const char *f : frame_names) {
        // The file name is quoted because it contains a space and brackets, which the shell would
        // otherwise interpret.
        std::string shape = run_capture("identify -format %wx%h '" + (frames / f).string() + "' 2>/dev/null", &status);
        EXPECT_EQ(shape, "64x48") << f;
    }
    EXPECT_TRUE(names_in(scripts).empty()) << "the study's working file goes with its end";

    // The same study queued: whole, then killed in its third frame and resumed.
    fs::path whole = tool_home("whole", working), killed = tool_home("killed", working);
    std::string tool = jobtool(whole, "run", &status);
    EXPECT_EQ(status, 0) << tool;
    expect_same_frames(frames, whole / "out" / "rend", "jobtool");
    // The kill comes after 2 * 48 + 24 = 120 lines: two whole frames and half of the third.
    tool = jobtool(killed, "run --kill-after " + std::to_string(2 * frame_lines + frame_lines / 2), &status);
    // The shell's way of reporting a signal applies here: 128 + 9 = 137.
    EXPECT_EQ(status, 128 + SIGKILL) << "timeout passes the kill on: " << tool;
    fs::path kept = killed / "data" / "tessarine" / "Scripts" / "study.txt";
    std::string held = read_all(kept);
    EXPECT_NE(held.find("-BEGIN SUN"), std::string::npos) << held;
    EXPECT_NE(held.find("-LastRendered 2\n"), std::string::npos) << held;
    fs::path first = killed / "out" / "rend" / frame_names[0];
    // The write time is taken before the job resumes. Equal contents alone would not show that the
    // frame was left untouched, since rendering it again gives the same bytes.
    fs::file_time_type first_written = fs::last_write_time(first);
    tool = jobtool(killed, "run", &status);
    EXPECT_EQ(status, 0) << tool;
    EXPECT_FALSE(fs::exists(kept)) << "the resumed study completed";
    EXPECT_EQ(fs::last_write_time(first), first_written) << "frame 0 is not rendered again";
    expect_same_frames(frames, killed / "out" / "rend", "jobtool after a kill");
    EXPECT_EQ(read_all(root / "data" / "tessarine" / "-Tes-Errors.txt"), "") << "the error log";
    // After a failure the folder stays on disk, with its pictures and job files for inspection.
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
