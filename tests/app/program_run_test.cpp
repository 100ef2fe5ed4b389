// The program as a user runs it, from another current folder: a scripted run that takes a
// screenshot and quits, a desktop's SIGTERM, and a display that cannot start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string program = TESSARINE_BUILD_DIR "/tessarine";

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

class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = (fs::path(std::getenv("HOME")) / "run").string();
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
};

TEST_F(ProgramRun, AScriptedRunShowsTheScreenAndQuitsWithSuccess) {
    std::string shot = root + "/screen.tga";
    std::ofstream(root + "/steps.txt") << "wait 2500\nshot " << shot << "\nwait 100\nquit\n";
    int status = -1;
    run_capture("cd " + root + " && TESSARINE_SCRIPT=" + root + "/steps.txt " + program + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    int identified = -1;
    std::string size = run_capture("identify -format %wx%h " + shot + " 2>/dev/null", &identified);
    EXPECT_EQ(size, "1280x1024");
    // The preview window at its kept place below the menu bar shows the refined picture of the
    // empty document, its background of one colour, instead of the grey 204 of a window not
    // refined yet (ImageMagick gives a Targa's rows in stored order).
    bool bottom_left = run_capture("identify -format %[orientation] " + shot, &identified) == "BottomLeft";
    auto red_at = [&](int x, int y) {
        return run_capture("identify -format \"%[fx:int(255*p{" + std::to_string(x) + "," +
                               std::to_string(bottom_left ? 1023 - y : y) + "}.r)]\" " + shot,
                           &identified);
    };
    std::string pixel = red_at(100, 150);
    EXPECT_NE(pixel, "204");
    EXPECT_EQ(red_at(300, 280), pixel) << "one colour over the picture";
    EXPECT_NE(red_at(600, 150), pixel) << "the desktop around it";
}

TEST_F(ProgramRun, TheDesktopsTerminationEndsTheRunNormally) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(root.c_str()) != 0)
            ::_exit(5);
        ::unsetenv("TESSARINE_SCRIPT");
        ::execl(program.c_str(), program.c_str(), (char *)nullptr);
        ::_exit(6);
    }
    ::sleep(3); // past the start: the main loop runs
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramRun, ADisplayThatCannotStartFailsWithOneLine) {
    int status = -1;
    std::string text = run_capture("SDL_VIDEODRIVER=no-such-driver " + program + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "tessarine: the display cannot be opened\n");
}

} // namespace
