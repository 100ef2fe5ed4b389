// The application run's pieces: the command line and its one-shot open, the memory alert by
// kind and its re-entry, the exit statuses of the fatal roads, the image-file handlers, the
// scoped value and the exception helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "app/app_image.h"
#include "app/app_run.h"
#include "app/status.h"
#include "app/timers.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "platform/clock.h"
#include "scene/document_openers.h"
#include "tests/app/standard_windows_fixture.h"

namespace {

// Drives the pieces of a run one at a time: joining and opening the command line, memory alerts,
// fatal exits, image handlers and two small helpers. What they did is read back from the error
// log, the shared message buffer, the status mode or a recording opener. The log is a file that
// outlives a test, so tests that compare it remove it first. Code that ends the process runs in a
// death test's child, where the exit status is the result.
std::string log_text() {
    std::ifstream in(error_log_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CommandLine, HolderKeepsThePathAsTheDesktopGivesIt) {
    struct Case {
        std::vector<const char *> args;
        bool held;
        // The path expected in the holder. A lone "x" is too short to give one, quotes around the
        // line are removed, and separate arguments are joined with a blank, so an unquoted name
        // with a blank in it survives.
        const char *path;
    } cases[] = {
        {{"tessarine"}, false, ""},
        {{"tessarine", "x"}, false, ""},
        {{"tessarine", "\"my scene.dat\""}, true, "my scene.dat"},
        {{"tessarine", "my", "scene.dat"}, true, "my scene.dat"},
        {{"tessarine", "my scene.dat"}, true, "my scene.dat"},
    };
    for (const Case &c : cases) {
        std::vector<char *> argv;
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        std::string line = cmdline_join((int)argv.size(), argv.data());
        CWinDoCmdLine *holder = cmdline_holder_create(line);
        EXPECT_EQ(holder != nullptr, c.held) << line;
        if (holder) {
            EXPECT_EQ(holder->path, c.path) << line;
            // The caller owns the holder here; in the timer tests below it is deleted by the
            // timer's pass instead.
            delete holder;
        }
    }
}

// Bids 100 for any path, so as the sole opener in the list it gets the file. It notes the path
// before it throws, which lets a test count the call in both variants.
struct RecordingOpener : Quenor::CDocumentOpener {
    std::vector<std::string> *opened;
    bool throws;
    RecordingOpener(std::vector<std::string> *o, bool t) : opened(o), throws(t) {}
    int probe(const char *, int) override { return 100; }
    int open(const char *path, const Quenor::IDocumentAction &action, int mode) override {
        EXPECT_EQ(action.kind(), 1);
        EXPECT_EQ(action.flags(), 0);
        EXPECT_EQ(mode, -1);
        opened->push_back(path);
        if (throws)
            throw std::runtime_error("cannot open");
        return Quenor::open_result_opened;
    }
};

class CommandLineOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        // With a manual clock the delay can be met to the unit. Timers and openers are global, so
        // both are cleared before and after each test.
        plat_clock_set_manual(true);
        plat_clock_set(5000);
        timer_table_clear();
        document_openers.clear();
    }
    void TearDown() override {
        timer_table_clear();
        document_openers.clear();
        plat_clock_set_manual(false);
    }
};

TEST_F(CommandLineOpen, TheFirstTimerPassAtOneTenthOpensThePathAndDeletesTheHolder) {
    for (bool throws : {false, true}) {
        std::vector<std::string> opened;
        // The opener from the pass before still points to that pass's vector, which is gone by
        // now, so it must leave the list before anything is opened.
        document_openers.clear();
        document_openers.add(new RecordingOpener(&opened, throws));
        // Compared as a difference, so holders alive from elsewhere do not matter.
        long alive = cmdline_holders_alive();
        ASSERT_GE(cmdline_arm("\"/tmp/a b.dat\""), 0);
        EXPECT_EQ(cmdline_holders_alive(), alive + 1);
        // At 99 nothing may happen; one more unit makes 100 and the timer is due.
        plat_clock_advance(99);
        timer_run_due();
        EXPECT_TRUE(opened.empty());
        plat_clock_advance(1);
        timer_run_due(); // a throwing opener is swallowed here
        ASSERT_EQ(opened.size(), 1u) << throws;
        EXPECT_EQ(opened[0], "/tmp/a b.dat");
        EXPECT_EQ(cmdline_holders_alive(), alive) << throws;
        EXPECT_EQ(timer_live_count(), 0);
        // Far past the delay, a repeating timer would open the path again; the count must stay at
        // 1.
        plat_clock_advance(1000);
        timer_run_due();
        EXPECT_EQ(opened.size(), 1u);
    }
    // Too short for a path, so no timer is started and -1 comes back in place of a timer number.
    EXPECT_EQ(cmdline_arm("x"), -1);
}

// A relative path on the command line is the start folder's file, wherever the current folder is
// when the timer opens it.
TEST_F(CommandLineOpen, ARelativePathIsTakenFromTheStartFolder) {
    std::vector<std::string> opened;
    document_openers.add(new RecordingOpener(&opened, false));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_GE(cmdline_arm("samples/room.qdl"), 0);
    ASSERT_EQ(chdir("/"), 0); // as the start-up's folder steps do meanwhile
    plat_clock_advance(100);
    timer_run_due();
    // The old folder is restored before the next assertion, which could leave the test early and
    // strand later tests in the root folder.
    ASSERT_EQ(chdir(here), 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::string(here) + "/samples/room.qdl");
}

class MemoryAlert : public std_windows::StandardWindows {};

TEST_F(MemoryAlert, KindsGiveTheirTextOrTheStatusMode) {
    error_interface_up = 0; // texts go to the log, no window waits
    // With this flag at 1 an alert may end the process, as the exit status test shows for kind 2;
    // at 0 the call returns and the loop can go on.
    mem_fail_fatal = 0;
    struct Case {
        int kind;
        int message; // -1: none
        int mode;    // -1: unchanged
    } cases[] = {{1, 32, -1}, {4, 32, -1}, {2, 31, -1}, {3, 30, -1}, {6, 30, -1},
                 {5, -1, 1},  {7, -1, 2},  {8, -1, 0},  {9, -1, -1}, {0, -1, -1}};
    for (const Case &c : cases) {
        // Starts from a mode other than the expected one, so that a change can be seen: 2 when 0
        // is expected, otherwise 0.
        status_set_mode(c.mode == 0 ? 2 : 0);
        int before = status_mode();
        std::remove(error_log_path());
        EXPECT_EQ(app_memory_alert(c.kind), 0);
        if (c.message >= 0) {
            // Formats the same message again to get the expected text. It writes to the shared
            // buffer, so it has to come after the alert.
            msg_format_error(c.message);
            std::string expected = std::string(msg_buffer) + "\n";
            EXPECT_EQ(log_text(), expected) << c.kind;
        } else {
            EXPECT_EQ(log_text(), "") << c.kind;
        }
        EXPECT_EQ(status_mode(), c.mode < 0 ? before : c.mode) << c.kind;
    }
    mem_fail_fatal = 1;
}

// The second alert comes from a timer that the error window's own loop runs while the first
// alert's text is on screen.
void alert_again() { app_memory_alert(1); }

TEST_F(MemoryAlert, ASecondAlertDuringTheFirstEndsTheProgramWithFailure) {
    // This style runs the test program anew for the child instead of going on from a plain fork,
    // so the child sets up its own state from the beginning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            mem_fail_fatal = 0;
            timer_start(callback_plain(alert_again), 0, 1); // due at the first pass
            app_memory_alert(1);
            std::exit(3); // not reached
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(ExitStatus, FatalRoadsEndWithFailureAndAQuitWithSuccess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(app_quit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fatal_error("broken"), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(image_lib_error_handler("MAX_MIFS too small", 1), ::testing::ExitedWithCode(1), "");
    // The same kind 2 returned 0 above while the flag was 0; with the flag at 1 it must not
    // return. Status 3 would show that it did, and differs from the expected 1.
    EXPECT_EXIT(
        {
            mem_fail_fatal = 1;
            app_memory_alert(2);
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(ImageHandlers, NonFatalTextReachesTheBufferAndTheLog) {
    std::remove(error_log_path());
    image_lib_error_handler("the decoder said no", 0);
    EXPECT_STREQ(msg_buffer, "the decoder said no");
    EXPECT_NE(log_text().find("the decoder said no\n"), std::string::npos);
    image_lib_warning_handler("quiet");
    // Zero says that the handler freed nothing.
    EXPECT_EQ(image_lib_memory_handler(4096), 0);
    EXPECT_EQ(log_text().find("quiet"), std::string::npos);
}

TEST(ScopedValueGuard, RestoresOnReturnAndOnAnException) {
    int value = 3;
    {
        ScopedValue guard(&value, 7);
        EXPECT_EQ(value, 7);
    }
    EXPECT_EQ(value, 3);
    try {
        // The throw leaves this block before its end, so only the guard's destructor, run while
        // the stack unwinds, can bring back 3.
        ScopedValue guard(&value, 9);
        throw_runtime_error("CTest::run: failed");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "CTest::run: failed");
    }
    EXPECT_EQ(value, 3);
}

TEST(Exceptions, ANullTextThrowsAPlainException) {
    // Set only in the second handler. The runtime_error handler has to stand first, as that type
    // derives from std::exception and would otherwise be caught as the plain kind.
    bool plain = false;
    try {
        throw_runtime_error(nullptr);
    } catch (const std::runtime_error &) {
        ADD_FAILURE() << "a runtime_error";
    } catch (const std::exception &) {
        plain = true;
    }
    EXPECT_TRUE(plain);
    EXPECT_THROW(throw_std_exception(), std::exception);
}

} // namespace
