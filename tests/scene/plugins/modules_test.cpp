// The module layer: version markers read across block boundaries, folder listings by suffix,
// loading by absolute path only, module file names and the others-write check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/modules.h"

namespace fs = std::filesystem;

namespace {

// Small files written to a "modules" folder under HOME are handed to the plat_ functions by full
// path, and the answers are compared with tables of expected results. SetUp makes the folder and
// TearDown removes it with everything in it, so tests leave nothing for one another. write() fills
// the folder and returns the absolute path that loading insists on. The loading test also needs a
// real module, taken from the TESSARINE_TESTPLUG_DIR build folder.
class ModulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::path(std::getenv("HOME")) / "modules";
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned. Binary mode keeps the marker bytes exact.
    std::string write(const std::string &name, const std::string &bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return (root / name).string();
    }
    fs::path root;
};

TEST_F(ModulesTest, VersionMarkers) {
    const std::string tag = "PLUGFILEVERSION=";
    // The tag is 16 bytes long. Padding of 65536 - 5 leaves "PLUGF" in the first block and 11
    // bytes of tag in the next; padding of 65536 - 16 - 2 ends the tag at 65534, so "2." and "3.4"
    // fall on either side of the boundary.
    const std::size_t block = 64 * 1024;
    struct Case {
        const char *what;
        // A std::string, because several cases hold a zero byte at which a C string would stop.
        std::string bytes;
        const char *version; // null: none
    } cases[] = {
        {"at the start", tag + "2.0.0" + std::string(1, '\0') + "tail", "2.0.0"},
        {"the first of two", "xx" + tag + "1.5" + std::string(1, '\0') + tag + "2.0", "1.5"},
        {"tag across the first block's end", std::string(block - 5, 'x') + tag + "2.1" + std::string(1, '\0'),
         "2.1"},
        {"text across the first block's end", std::string(block - tag.size() - 2, 'x') + tag + "2.3.4" + '\0',
         "2.3.4"},
        {"at the end without a zero", "abc" + tag + "2.9", "2.9"},
        {"an unprintable byte ends it", tag + "2.0\x01rest", "2.0"},
        {"at most 63 bytes", tag + std::string(100, '7'), nullptr},
        {"empty", tag + std::string(1, '\0'), ""},
        {"no tag", "PLUGFILEVERSION 2.0", nullptr},
        {"a cut tag only", "PLUGFILEVERS", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto version = plat_file_version(write("v.bin", c.bytes));
        // This case has a null version in the table too, so it must be picked out before the
        // branch that expects no marker. Of its 100 sevens the first 63 come back.
        if (std::string(c.what) == "at most 63 bytes") {
            ASSERT_TRUE(version);
            EXPECT_EQ(*version, std::string(63, '7'));
        } else if (!c.version) {
            // The streamed text is evaluated only on failure, when there is a value to
            // dereference.
            EXPECT_FALSE(version) << *version;
        } else {
            ASSERT_TRUE(version);
            EXPECT_EQ(*version, c.version);
        }
    }
    EXPECT_FALSE(plat_file_version((root / "missing").string()));
}

TEST_F(ModulesTest, ListingBySuffixInByteOrder) {
    for (const char *name : {"b.plg", "A.PLG", "a.plg", "c.txt", "plg", "x.plgx"})
        write(name, "x");
    fs::create_directories(root / "d.plg");
    fs::create_symlink(root / "b.plg", root / "e.plg");
    // A link to nothing is left out, as is the folder d.plg, while the link e.plg to a real file
    // is listed.
    fs::create_symlink(root / "missing", root / "f.plg");
    auto names = plat_list_files(root.string(), ".plg");
    // The suffix matches without regard to case but the order is by byte, so "A.PLG" (0x41)
    // precedes "a.plg" (0x61). "plg" lacks the dot and "x.plgx" runs past the suffix.
    EXPECT_EQ(names, (std::vector<std::string>{"A.PLG", "a.plg", "b.plg", "e.plg"}));
    EXPECT_TRUE(plat_list_files((root / "none").string(), ".plg").empty());
}

TEST_F(ModulesTest, LoadingByAbsolutePathOnly) {
    for (const char *path : {"tp_a.plg", "./tp_a.plg", "testplugs/tp_a.plg", ""}) {
        EXPECT_EQ(plat_module_load(path), nullptr) << path;
        EXPECT_STREQ(plat_module_error(), "not an absolute path");
    }
    // An absolute path passes the first check, so this failure comes from the file's content and
    // the error has to name the file.
    std::string text = write("text.plg", "not a module");
    EXPECT_EQ(plat_module_load(text), nullptr);
    EXPECT_NE(std::string(plat_module_error()).find("text.plg"), std::string::npos) << plat_module_error();
    EXPECT_LE(std::strlen(plat_module_error()), 255u);

    std::string built = std::string(TESSARINE_TESTPLUG_DIR) + "/tp_a.plg";
    void *module = plat_module_load(built);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(plat_module_file_name(module), built);
    EXPECT_NE(plat_module_symbol(module, "main_entry"), nullptr);
    EXPECT_EQ(plat_module_symbol(module, "no_such_symbol"), nullptr);
    EXPECT_NE(std::string(plat_module_error()).find("no_such_symbol"), std::string::npos);
    // A plug's own functions stay hidden.
    EXPECT_EQ(plat_module_symbol(module, "tp_open"), nullptr);
    // The address of a local variable belongs to no loaded module, which gives an empty name.
    EXPECT_EQ(plat_module_file_name(&built), "");
}

TEST_F(ModulesTest, TheProgramsModuleFollowsTheProgramFolder) {
    void *self = plat_module_self();
    ASSERT_NE(self, nullptr);
    EXPECT_NE(plat_module_symbol(self, "plg_build"), nullptr); // the program exports the engine
    plat_set_program_folder(root.string());
    // The name is joined from the folder just set. No such file exists in root, so the answer does
    // not depend on finding one.
    EXPECT_EQ(plat_module_file_name(self), root.string() + "/tests_scene_plugins");
}

TEST_F(ModulesTest, WritableByOthers) {
    std::string file = write("f.plg", "x");
    fs::create_directories(root / "open");
    std::string in_open = (root / "open").string();
    std::string inner = write("open/g.plg", "x");
    // Only the write bit for others counts, on the file or on its folder: 0664 in 0775 passes
    // although the group may write, while 0646 or 0757 fails on the 2 in its last digit.
    struct Case {
        const std::string path;
        mode_t file_mode, folder_mode;
        bool trusted;
    } cases[] = {
        {file, 0644, 0755, true},  {file, 0664, 0775, true},  {file, 0666, 0755, false},
        {file, 0644, 0777, false}, {file, 0646, 0755, false}, {file, 0644, 0757, false},
    };
    for (const Case &c : cases) {
        ::chmod(c.path.c_str(), c.file_mode);
        ::chmod(root.c_str(), c.folder_mode);
        EXPECT_EQ(plat_path_trusted(c.path), c.trusted) << std::oct << c.file_mode << " " << c.folder_mode;
    }
    ::chmod(root.c_str(), 0755);
    ::chmod(in_open.c_str(), 01777); // sticky or not, others may add files
    EXPECT_FALSE(plat_path_trusted(inner));
    // A trailing slash does not hide the folder's own mode.
    EXPECT_FALSE(plat_path_trusted(in_open + "/"));
    EXPECT_FALSE(plat_path_trusted((root / "missing").string()));
}

} // namespace
