// The document text converter with its logged fallbacks, read back from the error log, and its
// place on the scene root.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "scene/qdl_text_converter.h"
#include "scene_fixture.h"

namespace {

// Reads the log in binary, so bytes such as \xFF and \xC3 quoted in a message come back unchanged.
// If the file is absent, as after a std::remove with nothing logged since, the stream doesn't open
// and the result is an empty string, which the tests take as "nothing logged".
std::string read_log() {
    std::ifstream in(error_log_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string split(const QdlTextConverter &c, const char *url) {
    // Both buffers start as "stale", so the bare " | " expected from the failing cases shows that
    // qdl_split_path empties both outputs on failure instead of leaving them untouched.
    char folder[qdl_split_bytes] = "stale", name[qdl_split_bytes] = "stale";
    c.qdl_split_path(url, folder, name);
    return std::string(folder) + " | " + name;
}

TEST(QdlTextConverter, ConvertsOrLogsAndFallsBack) {
    const QdlTextConverter c;
    const std::string long_folder = "/" + std::string(298, 'd') + "/"; // 300 bytes
    // The name y.tga is short, so only the folder can make this split fail.
    const std::string long_url = "file://" + long_folder + "y.tga";
    // A name of 256 bytes, one more than the 255 byte folder that the next test shows to fit; both
    // buffers hold qdl_split_bytes.
    const std::string long_name_url = "file:///home/" + std::string(256, 'n');
    struct Case {
        const char *name;
        std::function<std::string()> call;
        std::string result;
        std::string log; // the log line, "" when nothing is logged
    } cases[] = {
        {"to system", [&] { return c.qdl_to_system("Mur é"); }, "Mur é", ""},
        {"to system, invalid",
         [&] {
             // The literal is broken before the b because a hex escape takes in each hex digit
             // that follows it, and b is one.
             return c.qdl_to_system("a\xFF\xFE"
                                    "b");
         },
         "ab",
         "Can't convert from unicode 'a\xFF\xFE"
         "b'"},
        {"from unicode",
         [&] {
             return c.qdl_from_unicode("a\xFF"
                                       "b");
         },
         "ab",
         "Can't convert from unicode 'a\xFF"
         "b'"},
        {"to unicode", [&] { return c.qdl_to_unicode("Mur é"); }, "Mur é", ""},
        {"to unicode, cut", [&] { return c.qdl_to_unicode("a\xC3"); }, "a",
         "Can't convert to unicode 'a\xC3'"},
        {"to path", [&] { return c.qdl_to_path("file:///home/u/a%20b.tga"); }, "/home/u/a b.tga", ""},
        {"to path, http", [&] { return c.qdl_to_path("http://h/d/x.tga"); }, "x.tga",
         "Can't convert to path 'http://h/d/x.tga'"},
        {"to path, http folder", [&] { return c.qdl_to_path("http://h/d/"); }, "",
         "Can't convert to path 'http://h/d/'"},
        {"to url", [&] { return c.qdl_to_url("/home/u/a b.tga"); }, "file:///home/u/a%20b.tga", ""},
        {"to url, empty", [&] { return c.qdl_to_url(""); }, "file:///", ""},
        {"to url, invalid", [&] { return c.qdl_to_url("/a\xFF/b\xFF"); }, "file:///",
         "Can't convert to url '/a\xFF/b\xFF'"},
        {"url of", [&] { return c.qdl_url_of("/home/u/x/", "y.tga"); }, "file:///home/u/x/y.tga", ""},
        {"url of, invalid", [&] { return c.qdl_url_of("/home/\xFF", "y.tga"); }, "file:///",
         "Can't convert to url '/home/\xFF' 'y.tga'"},
        {"split", [&] { return split(c, "file:///home/u/x/y.tga"); }, "/home/u/x/ | y.tga", ""},
        {"split, bad", [&] { return split(c, "bad"); }, " | ", "Can't convert to path & name 'bad'"},
        {"split, long folder", [&] { return split(c, long_url.c_str()); }, " | ",
         "Can't convert to path & name '" + long_url + "'"},
        {"split, long name", [&] { return split(c, long_name_url.c_str()); }, " | ",
         "Can't convert to path & name '" + long_name_url + "'"},
    };
    for (const Case &k : cases) {
        // The log must go before the call, since the check below compares the whole file: a line
        // left by the previous case would count against this one.
        std::remove(error_log_path());
        EXPECT_EQ(k.call(), k.result) << k.name;
        // Comparing the whole text also catches a second line, or a line logged by a call that
        // should succeed.
        EXPECT_EQ(read_log(), k.log.empty() ? "" : k.log + "\n") << k.name;
    }
}

TEST(QdlTextConverter, TheUrlOfAnEmptyTextReadsBackAsTheRoot) {
    const QdlTextConverter c;
    std::remove(error_log_path());
    EXPECT_EQ(c.qdl_to_path(c.qdl_to_url("").c_str()), "/");
    // A folder of 255 bytes with its "/" still fits its buffer whole.
    const std::string folder = "/" + std::string(253, 'f') + "/";
    EXPECT_EQ(split(c, ("file://" + folder + "n").c_str()), folder + " | n");
    // The log was removed once at the top, so this one check covers the conversions and the split
    // together.
    EXPECT_EQ(read_log(), "");
}

using QdlConverterRoot = SceneTest;

TEST_F(QdlConverterRoot, TheSceneRootOwnsAConverterThroughEveryReset) {
    ASSERT_NE(scene_root->text_converter, nullptr);
    // The folder has no closing "/" here, unlike "/home/u/x/" in the table above; the result has a
    // single separator either way.
    EXPECT_EQ(scene_root->text_converter->qdl_url_of("/d", "e.qdl"), "file:///d/e.qdl");
    for (int i = 0; i < 3; ++i) {
        scene_recreate();
        // The converter is reached through scene_root again in each round, not through a kept
        // pointer, so the check is on the root now in place.
        ASSERT_NE(scene_root->text_converter, nullptr);
        EXPECT_EQ(scene_root->text_converter->qdl_to_system("Mur é"), "Mur é");
        EXPECT_EQ(scene_root->faces.count, 0);
        EXPECT_EQ(scene_root->read_only, 1);
    }
}

} // namespace
