// The application's handlers of the image-file library: errors go to the error log, a fatal
// one ends the program, a plain one fills the shared message buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app_image.h"
#include "core/errors.h"
#include "core/msg.h"

namespace {

std::string log_text() {
    std::ifstream in(error_log_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(AppImage, ErrorIsLoggedAndShown) {
    std::remove(error_log_path());
    app_image_error("decoder said no", 0);
    EXPECT_NE(log_text().find("decoder said no\n"), std::string::npos);
    EXPECT_STREQ(msg_buffer, "decoder said no");
    // A long text is cut to the buffer on a character boundary.
    std::string long_text(254, 'a');
    long_text += "\xC3\xA9\xC3\xA9"; // two 2-byte characters across the 255-byte limit
    app_image_error(long_text.c_str(), 0);
    EXPECT_EQ(std::strlen(msg_buffer), 254u);
    EXPECT_EQ(msg_buffer[253], 'a');
}

TEST(AppImage, FatalErrorEndsTheProgramAfterLogging) {
    std::remove(error_log_path());
    EXPECT_EXIT(app_image_error("MAX_MIFS too small", 1), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(log_text().find("MAX_MIFS too small\n"), std::string::npos);
}

TEST(AppImage, WarningsAndShortagesAreQuiet) {
    std::remove(error_log_path());
    app_image_warning("ignored");
    EXPECT_EQ(app_image_memory(1000), 0);
    EXPECT_EQ(log_text(), "");
}
