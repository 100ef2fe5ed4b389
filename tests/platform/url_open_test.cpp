// Tests of the URL opener's address check and its recording seam.
#include <gtest/gtest.h>

#include "platform/url_open.h"

namespace {

TEST(UrlOpen, OnlyPlainWebAddressesAreHandedOver) {
    struct Case {
        const char *url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.org/", true},
        {"http://example.org/a?b=c", true},
        {"HTTPS://example.org", false},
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
    plat_url_set_recording(false);
    plat_url_recorded_clear();
}

} // namespace
