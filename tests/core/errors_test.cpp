// Error reporting before the interface is up: error_show and fatal_error write the error log and
// end the program through the quit road (exit status 1).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalogue_fixture.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/strings.h"

using catalogue_fixture::read_log;

namespace {

// Checks that an error reported without an interface reaches the log, whether or not the program
// ends. The calls that end the program run in a child process through EXPECT_EXIT, and the parent
// then reads the log file the child left. The inner exit code 3 differs from the expected 1, so a
// call that returned would be noticed.
TEST(ErrorShowDeathTest, QuitBeforeTheInterfaceIsUpLogsAndEnds) {
    ASSERT_EQ(error_interface_up, 0);
    EXPECT_EXIT(
        {
            str_copy_bounded(msg_buffer, "the disk is full", sizeof msg_buffer);
            error_show(1);
            std::exit(3); // not reached: error_show (1) ends the program
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(read_log().find("the disk is full\n"), std::string::npos) << read_log();
}

TEST(ErrorShow, WithoutQuitLogsAndReturns) {
    // An empty buffer still yields a line, with a stock text in place of the message.
    msg_buffer[0] = '\0';
    error_show(0);
    str_copy_bounded(msg_buffer, "second\nline", sizeof msg_buffer);
    error_show(0);
    std::string log = read_log();
    EXPECT_NE(log.find("Unknown error !\n"), std::string::npos) << log;
    EXPECT_NE(log.find("second\nline\n"), std::string::npos) << log;
}

TEST(FatalErrorDeathTest, LogsAndEndsTheProgramOnce) {
    EXPECT_EXIT(
        {
            fatal_error("first fatal");
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(read_log().find("first fatal\n"), std::string::npos);
}

TEST(ErrorLog, PrintfAppendsBoundedText) {
    std::string long_text(3000, 'x');
    error_log_printf("value %d: %s", 42, long_text.c_str());
    error_log_append(nullptr);
    std::string log = read_log();
    std::size_t at = log.find("value 42: ");
    ASSERT_NE(at, std::string::npos);
    // The line is cut at 2047 characters: the 10 of "value 42: " and 2037 of the 3000 x's.
    EXPECT_EQ(log.find('\n', at) - at, 2047u);
}

} // namespace
