// Paths and file URLs: the string operations in one table, the URL decoding faults, the C-text
// helpers on fixed buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/paths.h"

namespace {

// One row of the table below. The call is stored as a function, so it runs inside the loop, and
// the row's label is printed if it fails.
struct StringCase {
    const char *what;
    std::function<std::string()> run;
    const char *expected;
};

TEST(Paths, StringOperationsTable) {
    // Rows with a less obvious result: in "a.b/c" the last dot is in the folder name, so ".d"
    // replaces everything from there, "/c" included. For "/x.tga" path_parent gives an empty text
    // but path_folder keeps the root slash. The relative URL begins at a whole name, so "/lib/Fam"
    // does not cut "Family A" in two.
    const StringCase cases[] = {
        {"url of a path with blank and percent", [] { return path_to_file_url("/My Files/100%.tga"); },
         "file:///My%20Files/100%25.tga"},
        {"and back", [] { return file_url_to_path("file:///My%20Files/100%25.tga"); }, "/My Files/100%.tga"},
        {"colon becomes bar", [] { return path_to_file_url("/a:b"); }, "file:///a|b"},
        {"bar becomes colon", [] { return file_url_to_path("file:///a|b"); }, "/a:b"},
        {"lower-case escape", [] { return file_url_to_path("file:///a%2fb"); }, "/a/b"},
        {"upper-case escape", [] { return file_url_to_path("file:///a%2Fb"); }, "/a/b"},
        {"root only", [] { return file_url_to_path("file:///"); }, "/"},
        {"last dot of the whole text", [] { return path_change_extension("a.b/c", ".d"); }, "a.d"},
        {"no dot appends", [] { return path_change_extension("a/b", ".tga"); }, "a/b.tga"},
        {"parent of a root file", [] { return path_parent("/x.tga"); }, ""},
        {"folder of a root file", [] { return path_folder("/x.tga"); }, "/"},
        {"parent", [] { return path_parent("/a/b/c"); }, "/a/b"},
        {"file name", [] { return std::string(path_file_name("/a/b.c")); }, "b.c"},
        {"file name without slash", [] { return std::string(path_file_name("b.c")); }, "b.c"},
        {"join with slash", [] { return path_join("/a/", "b"); }, "/a/b"},
        {"join without slash", [] { return path_join("/a", "b"); }, "/a/b"},
        {"join empty folder", [] { return path_join("", "b"); }, "/b"},
        {"join temporary", [] { return path_join_temp(std::string("/a"), "b"); }, "/a/b"},
        {"relative url", [] { return path_relative_url("/lib/Family A/x.tga", "/lib/Fam"); },
         "Family%20A/x.tga"},
        {"relative url decoded", [] { return url_relative_to_path("/base", "a%20b/c|d"); }, "/base/a b/c:d"},
    };
    for (const StringCase &c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(Paths, InvalidUrlsThrow) {
    // Covers an escape cut short, a wrong scheme, too few slashes, an encoded zero byte, which
    // would end a C text early, and an escape that is not hexadecimal.
    const char *bad[] = {"file:///a%2",   "file:/",       "http://host/a.tga",
                         "file:///a%00b", "file:///a%zz", "file://x"};
    for (const char *url : bad) {
        try {
            file_url_to_path(url);
            // ADD_FAILURE records the failure without leaving the test, so the remaining URLs are
            // still tried.
            ADD_FAILURE() << url << " was accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_STREQ(e.what(), "URL invalid") << url;
        }
    }
    // The decoder for relative URLs must refuse a cut escape in the same way.
    EXPECT_THROW(url_relative_to_path("/base", "a%0"), std::invalid_argument);
}

TEST(Paths, FolderOfPathWithoutSlashThrows) {
    // Both functions have the same signature, so the list can hold pointers to them and one loop
    // checks both.
    for (auto op : {path_parent, path_folder}) {
        try {
            op("name.tga");
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument &e) {
            // The message is compared exactly; the doubled backslash in the source is a single one
            // in the text.
            EXPECT_STREQ(e.what(), "Path doesn't contain '\\'");
        }
    }
}

TEST(Paths, SuffixWithoutRegardToCase) {
    EXPECT_TRUE(path_ends_with_nocase("scene.TGA", ".tga"));
    EXPECT_TRUE(path_ends_with_nocase("scene.tga", ""));
    EXPECT_FALSE(path_ends_with_nocase("scene.tgb", ".tga"));
    EXPECT_FALSE(path_ends_with_nocase("tga", ".tga")); // longer than the path: false, no throw
}

TEST(Paths, ColonRelativePaths) {
    // A leading colon becomes "./", later colons become separators, and nothing between two colons
    // means "..": ":a::b" gives ".", "a", ".." and "b". A text without colons stays as it is.
    struct {
        const char *in;
        const char *out;
    } cases[] = {{":a::b", "./a/../b"}, {"plain/path", "plain/path"}, {":a", "./a"}, {"::b", "./../b"}};
    for (auto &c : cases) {
        // The function rewrites its argument in place, so it gets a copy of the table's text.
        std::string path = c.in;
        path_from_colon_relative(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
    // A colon that is not preceded by a leading one makes the path absolute, which is refused.
    std::string bad = "a:b";
    try {
        path_from_colon_relative(bad);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Path must be relative");
    }
}

TEST(Paths, InsideTheFolder) {
    // What counts is where the path ends after its dots are resolved. "../base/x" leaves the
    // folder and comes back, so it is inside, while "../baseline/x" only shares the first letters
    // of the name and is outside.
    struct {
        const char *folder, *relative;
        bool inside;
    } cases[] = {
        {"/base", "../x", false},         {"/base", "a/../b", true},    {"/base", "a/../../x", false},
        {"/base/", "./a/b", true},        {"/base", "../base/x", true}, {"/base", "../baseline/x", false},
        {"/base", "a/./../../..", false},
    };
    for (auto &c : cases)
        EXPECT_EQ(path_is_inside(c.folder, c.relative), c.inside) << c.folder << " " << c.relative;
}

TEST(Paths, CTextHelpers) {
    char out[256];
    path_tail_after_drive("C:/x", out);
    EXPECT_STREQ(out, "/x");
    path_tail_after_drive("/x", out);
    EXPECT_STREQ(out, "/x");

    // Both buffers start with text, so the empty folder result proves that the function wrote it.
    char folder[256] = "x", name[256] = "x";
    path_split("name", folder, name);
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(name, "name");
    path_split("/a/b.tga", folder, name);
    EXPECT_STREQ(folder, "/a");
    EXPECT_STREQ(name, "b.tga");
    path_name_part("/dir/file.txt", name);
    EXPECT_STREQ(name, "file.txt");

    // The limit applies to the tail without the dots: "/c.txt" has exactly 6 characters and fits,
    // "/b/c.txt" has 8 and does not. The result is therefore 9 characters long, and an output
    // buffer must allow for the three dots.
    path_shorten("/a/b/c.txt", 6, out);
    EXPECT_STREQ(out, ".../c.txt");
    path_shorten("/a/b/c.txt", 20, out);
    EXPECT_STREQ(out, "/a/b/c.txt");
    path_shorten("/a/longname.txt", 3, out); // no tail short enough: from the last separator
    EXPECT_STREQ(out, ".../longname.txt");
    // Backslashes count as separators too, and the one found is kept in the result.
    path_shorten("C:\\a\\b\\c.txt", 6, out);
    EXPECT_STREQ(out, "...\\c.txt");
}

TEST(Paths, AppendRefusesWhatDoesNotFit) {
    char folder[256] = "/a";
    EXPECT_EQ(path_append(folder, "b"), 1);
    EXPECT_STREQ(folder, "/a/b");
    EXPECT_EQ(path_append(folder, "c", 7), 1); // "/a/b/c" and its terminator fill 7 bytes
    EXPECT_STREQ(folder, "/a/b/c");
    // 300 characters cannot fit in the 256-byte buffer. The call returns 0 and leaves the folder
    // as it was, without a partly copied name.
    std::string long_name(300, 'n');
    EXPECT_EQ(path_append(folder, long_name.c_str()), 0);
    EXPECT_STREQ(folder, "/a/b/c");
}

} // namespace
