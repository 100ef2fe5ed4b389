// Tests of the URL opener's address check and its recording seam.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/url_open.h"

namespace {

// Checks the address test and the opener together, so that a refused address is also shown to
// start nothing.
TEST(UrlOpen, OnlyPlainWebAddressesAreHandedOver) {
    struct Case {
        const char *url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.org/", true},
        {"http://example.org/a?b=c", true},
        {"HTTPS://example.org", true}, // the scheme is compared without regard to case
        {"https://example.org/x", true},
        {"ftp://x", false},
        {"file:///etc/passwd", false},
        {"javascript:x", false},
        {"-https://x", false},
        {"https://a b", false},
        {"https://a\nb", false},
        {"", false},
        {nullptr, false},
    };
    plat_url_set_recording(true);
    for (const Case &c : cases) {
        // Cleared for each case, so a size of 1 counts this call alone.
        plat_url_recorded_clear();
        EXPECT_EQ(plat_url_acceptable(c.url), c.accepted) << (c.url ? c.url : "(null)");
        EXPECT_EQ(plat_open_url(c.url), c.accepted ? 1 : 0);
        if (c.accepted) {
            ASSERT_EQ(plat_url_recorded().size(), 1u);
            EXPECT_EQ(plat_url_recorded()[0], (std::vector<std::string>{"xdg-open", c.url}));
        } else {
            EXPECT_TRUE(plat_url_recorded().empty());
        }
    }
    // The recording switch outlasts the test, so it is turned off for whatever runs next in the
    // process.
    plat_url_set_recording(false);
    plat_url_recorded_clear();
}

} // namespace

// The address reaches the program as its only argument, without a shell: a stand-in "xdg-open"
// found first on PATH writes what it received.
TEST(UrlOpen, TheBrowserGetsTheAddressAsItsOnlyArgument) {
    std::string folder = std::string(std::getenv("HOME")) + "/fake-bin";
    std::string out = folder + "/args.txt";
    ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file
        // still open for writing.
        std::ofstream script(folder + "/xdg-open");
        // Writes the argument count and the first argument, joined by a bar.
        script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > " << out << "\n";
    }
    ASSERT_EQ(std::system(("chmod +x " + folder + "/xdg-open").c_str()), 0);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder + ":" + old_path).c_str(), 1);
    plat_url_set_recording(false);
    // A shell would act on the semicolon, ${IFS}, & and $(id), yet the address holds no blank,
    // which the address check would refuse.
    const char *url = "https://example.org/a;touch${IFS}x&b=$(id)";
    EXPECT_EQ(plat_open_url(url), 1);
    std::string text;
    // The program runs on its own time, so its output is polled every 10 ms for about two seconds
    // at most. The file is opened afresh each time because it may not exist yet.
    for (int i = 0; i < 200 && text.empty(); ++i) {
        usleep(10000);
        std::ifstream in(out);
        std::getline(in, text);
    }
    plat_url_reap();
    setenv("PATH", old_path.c_str(), 1);
    // One argument, with every character unchanged.
    EXPECT_EQ(text, std::string("1|") + url);
}
