// Case-insensitive name lookup, the user data folder and the pinned C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/locale.h"

namespace fs = std::filesystem;

namespace {

// Checks the file and locale helpers against real folders and process-wide settings. The lookup
// tests build a small tree under HOME and remove it afterwards, while the others change
// environment variables, the program folder or the locale and set them again before they end,
// because later tests share the process. HOME and XDG_DATA_HOME must be set before the run, since
// their values are used without a null check.
class ResolveNocaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::path(std::getenv("HOME")) / "resolve";
        fs::create_directories(root / "data");
        fs::create_directories(root / "Mixed");
        touch(root / "data/1.mes");
        // Three names that differ only in case, so this needs a case-sensitive file system; on
        // another they would be one file.
        touch(root / "Mixed/Name.txt");
        touch(root / "Mixed/name.txt");
        touch(root / "Mixed/NAME.TXT");
    }
    void TearDown() override { fs::remove_all(root); }
    static void touch(const fs::path &p) { std::ofstream(p) << "x"; }
    fs::path root;
};

TEST_F(ResolveNocaseTest, Table) {
    struct Case {
        const char *asked;
        const char *expected; // null: none
    } cases[] = {
        {"DATA/1.MES", "data/1.mes"},
        {"data/1.mes", "data/1.mes"},
        {"Data/1.Mes", "data/1.mes"},
        {"mixed/name.txt", "Mixed/name.txt"}, // the exact last component is preferred
        {"mixed/NaMe.TxT", "Mixed/NAME.TXT"}, // several variants: the first in byte order
        {"data/2.mes", nullptr},
        {"nothing/1.mes", nullptr},
    };
    // Capitals sort before small letters in byte order, so among the three variants NAME.TXT comes
    // first.
    for (const Case &c : cases) {
        // The root is passed in its exact case; only the part below it varies.
        auto found = plat_resolve_nocase((root / c.asked).string());
        if (!c.expected) {
            EXPECT_FALSE(found) << c.asked;
            continue;
        }
        ASSERT_TRUE(found) << c.asked;
        EXPECT_EQ(*found, (root / c.expected).string()) << c.asked;
        EXPECT_EQ(plat_resolve_nocase((root / c.asked).string()), found) << "same answer each time";
    }
}

TEST(UserDataFolder, FollowsXdgElseHome) {
    std::string saved = std::getenv("XDG_DATA_HOME");
    std::string home = std::getenv("HOME");
    EXPECT_EQ(plat_user_data_folder(), saved + "/tessarine");
    EXPECT_TRUE(fs::is_directory(saved + "/tessarine"));
    // Without the variable the folder must fall back to .local/share under HOME, and the call
    // creates it.
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(plat_user_data_folder(), home + "/.local/share/tessarine");
    EXPECT_TRUE(fs::is_directory(home + "/.local/share/tessarine"));
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(ProgramFolder, SetByTests) {
    std::string real = plat_program_folder();
    EXPECT_TRUE(fs::exists(real));
    // The trailing slash is dropped, so callers can append a slash and a name.
    plat_set_program_folder("/tmp/somewhere/");
    EXPECT_EQ(plat_program_folder(), "/tmp/somewhere");
    plat_set_program_folder(real);
}

TEST(Locale, PinnedCLocaleSurvivesADecimalCommaLocale) {
    // setlocale returns null when the locale is missing. Its decimal comma would print 1,50 and so
    // reveal a pin that has no effect.
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    char text[16];
    plat_pin_c_locale();
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
    // A library that sets the process locale again cannot change this thread's numbers.
    setlocale(LC_ALL, "de_DE.UTF-8");
    std::snprintf(text, sizeof text, "%.2f", 1.5);
    EXPECT_STREQ(text, "1.50");
    plat_pin_c_locale();
}

TEST(MemAvailable, Positive) { EXPECT_GT(plat_mem_available(), 0); }

} // namespace
