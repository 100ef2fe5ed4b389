// The render queue from the running program: three IMAGE working files (Targa, BMP and JPEG at
// 320 x 240 on a copy of the sample room) lie in "Scripts" when the program starts; a script opens
// the queue window with command 84, takes a screenshot and presses Run. The pictures must equal
// those that tools/jobtool renders from the same jobs in a second folder, and "Scripts" is empty
// afterwards; the same after tools/jobtool was killed in the middle of the second job (with
// shadows). The click point comes from window 55 itself, opened here on the shipped description.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "jobs/batch_queue.h"
#include "jobs/batch_window.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs the command through the shell and reads its standard output to the end before collecting
// the exit code. Error output is included only where the command itself says 2>&1. The status is
// -1 when the pipe cannot be opened or the shell does not exit normally.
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

// Reads in binary mode so that picture bytes arrive unchanged. A file that cannot be opened gives
// an empty string, so two missing pictures would compare equal; the tests therefore first check
// that the tool's picture is not empty.
std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct JobSpec {
    const char *file, *output;
    int type;
};
// The order is the queue order, since the array position becomes the job's index. The tests rely
// on it: b.txt is the second job, the one interrupted, and c.txt is the last, whose disappearance
// ends the wait.
constexpr JobSpec jobs[] = {{"a.txt", "a.tga", 2}, {"b.txt", "b.bmp", 4}, {"c.txt", "c.jpg", 5}};

// Both tests compare the program's pictures with jobtool's. The helpers here find the button to
// click and lay out two separate sets of folders, so neither run can use up the other's jobs.
class QueueProgram : public std_windows::StandardWindows {
  protected:
    // Returns "x y" in screen coordinates, the form the script's click step takes. The window must
    // be open, because its control is looked up live. A missing control fails the test and gives
    // "0 0", which avoids following a null pointer.
    static std::string centre_of(int window, int item) {
        Control *c = item_control(window, item);
        EXPECT_NE(c, nullptr) << window << " " << item;
        if (!c)
            return "0 0";
        PlatPoint p = screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    // Writes the three jobs through the working-file writer and copies them into scripts.
    static void write_jobs(const fs::path &document_folder, const fs::path &out, const fs::path &scripts) {
        fs::create_directories(scripts);
        // The writer works in this process's own Scripts folder, so each file is made there,
        // copied to the folder wanted and then removed. The second call can then write the same
        // three names afresh.
        fs::path own = dirs_scripts_folder(nullptr);
        fs::create_directories(own);
        for (int i = 0; i < 3; ++i) {
            RenderJob *job = batch_new_job_for_file(jobs[i].file);
            ASSERT_NE(job, nullptr);
            job->kind = job_kind_image;
            job->index = i;
            job->to_render = 1;
            // Nothing is rendered yet: -1 against a last_to_render of 1 keeps the job from
            // counting as finished when the queue is loaded.
            job->last_rendered = -1;
            job->last_to_render = 1;
            RenderJobSettings &s = job->settings;
            std::snprintf(s.document_name, sizeof s.document_name, "room.qdl");
            // The folder fields end in a slash, which the path's own string does not supply here.
            std::snprintf(s.document_folder, sizeof s.document_folder, "%s/", document_folder.string().c_str());
            std::snprintf(s.output_name, sizeof s.output_name, "%s", jobs[i].output);
            std::snprintf(s.output_folder, sizeof s.output_folder, "%s/", out.string().c_str());
            s.render_type = job_type_from_still(jobs[i].type);
            s.width = 320, s.height = 240;
            s.reflection_depth = s.refraction_depth = 1;
            s.shadows = i == 1; // the job that is interrupted: its resume keeps the shadows
            s.codec = 0x72617720;
            ASSERT_EQ(batch_write_job(job), 1);
            // The file is closed before the copy below reads it, so the copy does not depend on a
            // file still being written.
            ASSERT_EQ(batch_close_job_file(job), 1);
            delete job;
            fs::copy_file(own / jobs[i].file, scripts / jobs[i].file, fs::copy_options::overwrite_existing);
            fs::remove(own / jobs[i].file);
        }
    }
    // A fresh root with the sample copied in and the same jobs queued for the program (its
    // "Scripts" folder, returned) and for jobtool (under "tool").
    static fs::path prepare_root(const fs::path &root) {
        // A failed run leaves its folder behind, so old pictures or jobs must go first; otherwise
        // they could pass for results of this run.
        fs::remove_all(root);
        for (const char *d : {"out", "config", "data", "tool/out", "tool/data", "tool/config"})
            fs::create_directories(root / d);
        fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
        fs::path scripts = root / "data" / "tessarine" / "Scripts";
        // Both sets use the same document and settings and differ only in output and Scripts
        // folders, so a difference between the pictures comes from the run and not from the job.
        write_jobs(root, root / "out", scripts);
        write_jobs(root, root / "tool" / "out", root / "tool" / "data" / "tessarine" / "Scripts");
        return scripts;
    }
};

TEST_F(QueueProgram, RunsTheQueuedJobsFromTheQueueWindow) {
    // The window is opened here only to measure the Run button. The point is kept as text, so it
    // outlives the closed window and can be replayed as a click in the separate program.
    batch_window_open();
    std::string run_button = centre_of(55, 21);
    batch_window_close();

    fs::path root = fs::path(std::getenv("HOME")) / "queue_program";
    fs::path scripts = prepare_root(root);

    int listed = -1;
    std::string listing = run_capture("cd " + (root / "tool").string() +
                                          " && SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data " +
                                          TESSARINE_BUILD_DIR "/tools/jobtool list 2>&1",
                                      &listed);
    // Checks cheaply, before the long renders, that jobtool reads the written files: one line for
    // each of the three jobs.
    ASSERT_EQ(listed, 0) << listing;
    ASSERT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3) << listing;
    std::ostringstream steps;
    // The script goes on once c.txt is gone. That job is last in the queue, so its file vanishing
    // means the earlier ones have had their turn as well.
    steps << "wait 8000\ncommand 84\nwait 1000\nshot " << (root / "queue.tga").string() << "\nclick " << run_button
          << "\nwait-gone " << (scripts / "c.txt").string() << " 240000\nwait 1000\n"
          << "quit\nwait 1000\nkey Return\nwait 2000\nquit\n";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // completely written before the program starts.
    std::ofstream(root / "steps.txt") << steps.str();
    int status = -1;
    // The timeout turns a hang into a failed status: the program is told to stop after 290 seconds
    // and killed 10 seconds later if it is still there.
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data timeout -k 10 290 " +
                                      TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    std::string tool = run_capture("cd " + (root / "tool").string() +
                                       " && SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data "
                                       "timeout -k 10 290 " TESSARINE_BUILD_DIR "/tools/jobtool run 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << tool;
    int identified = -1;
    // Error output is discarded so that the text can be compared exactly. The size is that of the
    // whole screen on which the click point has to fall.
    EXPECT_EQ(run_capture("identify -format %m:%wx%h " + (root / "queue.tga").string() + " 2>/dev/null", &identified),
              "TGA:1280x1024");
    constexpr const char *formats[] = {"TGA", "BMP", "JPEG"};
    for (int i = 0; i < 3; ++i) {
        fs::path picture = root / "out" / jobs[i].output;
        std::string shape = run_capture("identify -format %m:%wx%h " + picture.string() + " 2>/dev/null", &identified);
        // Only the start of the format name is compared, so a variant passes: "BMP3:320x240" is
        // cut at the colon to "BMP3", which begins with "BMP".
        EXPECT_EQ(shape.substr(0, shape.find(':')).rfind(formats[i], 0), 0u) << jobs[i].output << ": " << shape;
        EXPECT_NE(shape.find(":320x240"), std::string::npos) << jobs[i].output << ": " << shape;
        std::string from_tool = read_all(root / "tool" / "out" / jobs[i].output);
        EXPECT_FALSE(from_tool.empty()) << jobs[i].output;
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole binary pictures into
        // the log, as EXPECT_EQ would.
        EXPECT_TRUE(read_all(picture) == from_tool) << jobs[i].output << " differs from the tool's render";
    }
    EXPECT_TRUE(fs::is_empty(scripts)) << "every job completed";
    if (!HasFailure()) // a failed run keeps its pictures and screenshot to look at
        fs::remove_all(root);
}

// Here jobtool first works on the program's own folders and is killed partway; the program then
// finishes that queue from its window, and a full jobtool run in the other folders supplies the
// reference pictures.
TEST_F(QueueProgram, FinishesAnInterruptedQueueFromTheQueueWindow) {
    batch_window_open();
    std::string run_button = centre_of(55, 21);
    batch_window_close();

    fs::path root = fs::path(std::getenv("HOME")) / "queue_resume";
    fs::path scripts = prepare_root(root);
    // The killed run and the program share env_main, which is how the program finds the jobs left
    // over. The reference run uses env_tool and never sees them.
    const std::string env_main = "SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + (root / "config").string() +
                                 " XDG_DATA_HOME=" + (root / "data").string();
    const std::string env_tool = "SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + (root / "tool/config").string() +
                                 " XDG_DATA_HOME=" + (root / "tool/data").string();
    int status = -1;
    // Killed at line 60 of the second job: 240 lines of the first, then 60.
    std::string killed = run_capture("cd " + root.string() + " && " + env_main + " timeout -k 10 290 " +
                                         TESSARINE_BUILD_DIR "/tools/jobtool run --kill-after 300 2>&1",
                                     &status);
    // These two checks prove that the kill fell where intended: the first job is complete and its
    // file gone, the second still pending. The exit status is not checked, as a killed run has no
    // normal one.
    ASSERT_TRUE(fs::exists(scripts / "b.txt")) << killed;
    ASSERT_FALSE(fs::exists(scripts / "a.txt")) << killed;
    std::ostringstream steps;
    steps << "wait 8000\ncommand 84\nwait 1000\nclick " << run_button << "\nwait-gone "
          << (scripts / "c.txt").string() << " 240000\nwait 1000\n"
          << "quit\nwait 1000\nkey Return\nwait 2000\nquit\n";
    std::ofstream(root / "steps.txt") << steps.str();
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt " + env_main +
                                      " timeout -k 10 290 " TESSARINE_BUILD_DIR "/tessarine " +
                                      (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    std::string tool = run_capture("cd " + (root / "tool").string() + " && " + env_tool +
                                       " timeout -k 10 290 " TESSARINE_BUILD_DIR "/tools/jobtool run 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << tool;
    // The three pictures have different histories: a.tga comes from the killed jobtool run, b.bmp
    // was begun there and finished by the program, and c.jpg is the program's alone. All must
    // match the uninterrupted run byte for byte.
    for (int i = 0; i < 3; ++i) {
        std::string from_tool = read_all(root / "tool" / "out" / jobs[i].output);
        EXPECT_FALSE(from_tool.empty()) << jobs[i].output;
        EXPECT_TRUE(read_all(root / "out" / jobs[i].output) == from_tool)
            << jobs[i].output << " differs from an uninterrupted render";
    }
    EXPECT_TRUE(fs::is_empty(scripts)) << "every job completed";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
