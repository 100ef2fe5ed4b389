// Shared test entry: gives each test process its own temporary user folders (XDG_DATA_HOME,
// XDG_CONFIG_HOME, HOME) so no test touches the real ones and parallel tests never share an
// error log. Death-test children inherit the folders of their parent through the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fastmath.h"
#include "platform/locale.h"

namespace {

class TestFolders : public ::testing::Environment {
  public:
    void SetUp() override {
        if (const char *kept = std::getenv("TESSARINE_TEST_ROOT")) {
            root_ = kept;
            return;
        }
        std::string tmpl = (std::filesystem::temp_directory_path() / "tessarine-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root_ = tmpl;
        owner_ = true;
        setenv("TESSARINE_TEST_ROOT", root_.c_str(), 1);
        for (const char *sub : {"data", "config", "home"}) std::filesystem::create_directories(root_ + "/" + sub);
        setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        setenv("HOME", (root_ + "/home").c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override {
        if (owner_) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
        }
    }

  private:
    std::string root_;
    bool owner_ = false;
};

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    // The fast maths tables, as the program's module set-up fills them first.
    rsqrt_table_init();
    trig_tables_init();
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the test program instead of forking it: a forked child would inherit
    // libraries' worker threads only in name (Embree's device, thread pools) and could not end
    // cleanly through exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::AddGlobalTestEnvironment(new TestFolders);
    return RUN_ALL_TESTS();
}
