// The name files: reading name lines and the fill rule, the writers against golden text, the
// one-line rewrite, and the names that the writers refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/name_files.h"
#include "tests/library/library_fixture.h"

namespace {

using namespace libtest;

// Checks the name-file functions by exact text: the reader and the fill rule work on strings in
// memory, while the writers and the one-line rewrite work on files in the fixture's temp folder,
// compared byte for byte afterwards. The rewrite and refusal tests write their input file anew for
// each case, so no case depends on the one before. The functions that write return 1 when done and
// 0 when they refuse.
class NameFiles : public LibraryTest {};

TEST_F(NameFiles, NameLinesAndTheFillRule) {
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::pair<int, std::string>> expected; // after the fill rule
    };
    const std::string d = "New item";
    // In these cases a name of a language from 1 up fills the gaps, index 0 included, whereas a
    // name for language 0 alone leaves the others at the default. \xC3 opens a two-byte character
    // that \x28 cannot complete, so name 1 counts as missing and "Two" takes its place.
    const Case cases[] = {
        {"one token",
         name_file("    1     \"Single\"\n"),
         {{0, "Single"}, {1, "Single"}, {2, "Single"}, {19, "Single"}}},
        {"two tokens: the second",
         name_file("    1     \"First\"  \"Second\"\n"),
         {{1, "Second"}, {5, "Second"}}},
        {"index 25 is ignored",
         name_file("   25     \"Far\"\n    1     \"Near\"\n"),
         {{1, "Near"}, {0, "Near"}}},
        {"a word", name_file("    1     Word\n"), {{1, "Word"}}},
        {"language 0 only: the default elsewhere",
         name_file("    0     \"Zero\"\n"),
         {{0, "Zero"}, {1, d}, {19, d}}},
        {"language 3 only: its name everywhere",
         name_file("    3     \"Three\"\n"),
         {{0, "Three"}, {1, "Three"}, {19, "Three"}}},
        {"none: the defaults", name_file(""), {{0, d}, {1, d}, {19, d}}},
        {"invalid UTF-8 is missing",
         name_file("    1     \"\xC3\x28\"\n    2     \"Two\"\n"),
         {{1, "Two"}, {0, "Two"}}},
        {"ends early", name_file("    1     \"Cut"), {{1, "Cut"}}},
        {"CRLF", "#c\r\n\r\n    0     \"Zero\"  \"Nul\"\r\n    1     \"One\"\r\n", {{0, "Nul"}, {1, "One"}}},
    };
    for (const Case &c : cases) {
        LibraryNames read;
        names_text_read(c.text.data(), (int)c.text.size(), read);
        // names_fill gets pointers to const text, so it can only redirect entries; read must stay
        // alive while names is checked.
        const char *names[library_language_count];
        for (int i = 0; i < library_language_count; ++i)
            names[i] = read[i];
        names_fill(names, d.c_str());
        for (const auto &[index, name] : c.expected)
            EXPECT_EQ(names[index], name) << c.what << " index " << index;
    }
    // A name longer than 255 bytes is cut at a character boundary.
    std::string long_name;
    for (int i = 0; i < 200; ++i)
        long_name += "\xC3\xA9";
    std::string text = name_file("    1     \"" + long_name + "\"\n");
    LibraryNames read;
    names_text_read(text.data(), (int)text.size(), read);
    // 200 characters of two bytes make 400 bytes. Byte 255 would be half of the 128th character,
    // so 127 whole ones remain, 254 bytes.
    EXPECT_EQ(std::string(read[1]).size(), 254u);
}

TEST_F(NameFiles, WritersMatchTheGoldenText) {
    const char *names[library_language_count];
    // The first column is 20 wide with its quotes: 17 letters leave one space, 18 fill it exactly,
    // and 19 overrun it without being cut, so the second name follows at once.
    const char *n17 = "ABCDEFGHIJKLMNOPQ", *n18 = "ABCDEFGHIJKLMNOPQR", *n19 = "ABCDEFGHIJKLMNOPQRS";
    for (int i = 0; i < library_language_count; ++i)
        names[i] = i == 0 ? n17 : i == 1 ? n18 : i == 2 ? n19 : "Mur";
    std::string path = temp + "/F.fam";
    ASSERT_EQ(names_file_write(path.c_str(), names, nullptr), 1);
    std::string expected = "#langue   \"Mac name\"          \"Windows name\"\n\n"
                           "    0     \"ABCDEFGHIJKLMNOPQ\" \"ABCDEFGHIJKLMNOPQ\"\n"
                           "    1     \"ABCDEFGHIJKLMNOPQR\"\"ABCDEFGHIJKLMNOPQR\"\n"
                           "    2     \"ABCDEFGHIJKLMNOPQRS\"\"ABCDEFGHIJKLMNOPQRS\"\n";
    for (int i = 3; i < 20; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "   %2d     \"Mur\"               \"Mur\"\n", i);
        expected += line;
    }
    EXPECT_EQ(slurp(path), expected);
    std::vector<std::string> files = {"WALL.SDR", "WALL.PRW", "WALL01.tga"};
    std::string list = temp + "/WALL.TXT";
    // With a file list the writer adds a section after the same name lines, its first entry marked
    // with ">"; names_file_list must give the names back in order without mark or quotes.
    ASSERT_EQ(names_file_write(list.c_str(), names, &files), 1);
    EXPECT_EQ(slurp(list),
              expected + "\n#shader files\n\n>  \"WALL.SDR\"\n   \"WALL.PRW\"\n   \"WALL01.tga\"\n");
    std::vector<std::string> read;
    ASSERT_EQ(names_file_list(list.c_str(), read), 1);
    EXPECT_EQ(read, files);
}

TEST_F(NameFiles, SetLineReplacesOrInsertsAndKeepsTheStamp) {
    const std::string two = name_file("    0     \"Zero\"              \"Zero\"\n"
                                      "    2     \"Two\"   \"Deux\"\n# after\n");
    struct Case {
        const char *what;
        std::string before;
        int index, flags;
        std::string after;
    };
    // In flags, 1 sets the first column and 2 the second; the other column keeps its text, though
    // the line is padded anew. A new line goes in by index, ahead of "# after", and has five
    // spaces behind its index where a replaced one has four.
    const Case cases[] = {
        {"flags 1: the first column", two, 2, 1,
         name_file(
             "    0     \"Zero\"              \"Zero\"\n    2    \"New\"               \"Deux\"\n# after\n")},
        {"flags 2: the second column", two, 2, 2,
         name_file(
             "    0     \"Zero\"              \"Zero\"\n    2    \"Two\"               \"New\"\n# after\n")},
        {"flags 3: both", two, 0, 3,
         name_file("    0    \"New\"               \"New\"\n    2     \"Two\"   \"Deux\"\n# after\n")},
        {"inserted in the middle", two, 1, 3,
         name_file("    0     \"Zero\"              \"Zero\"\n    1     \"New\"               \"New\"\n"
                   "    2     \"Two\"   \"Deux\"\n# after\n")},
        {"inserted at the end", two, 7, 3,
         name_file("    0     \"Zero\"              \"Zero\"\n    2     \"Two\"   \"Deux\"\n"
                   "    7     \"New\"               \"New\"\n# after\n")},
        {"a file without name lines", name_file(""), 4, 3,
         "    4     \"New\"               \"New\"\n" + name_file("")},
    };
    for (const Case &c : cases) {
        std::string path = temp + "/X.TXT";
        spit(path, c.before);
        // An old stamp, set before the call, shows whether the rewrite carries it over.
        file_set_creation_time(1000000000u, path.c_str());
        ASSERT_EQ(names_file_set_line(path.c_str(), "New", c.index, c.flags), 1) << c.what;
        EXPECT_EQ(slurp(path), c.after) << c.what;
        EXPECT_EQ(file_get_creation_time(path.c_str()), 1000000000u) << c.what;
    }
}

TEST_F(NameFiles, NamesThatWouldReadBackDifferentlyAreRefused) {
    std::string path = temp + "/X.TXT";
    const std::string before = name_file("    1     \"Old\"\n");
    const char *plain[library_language_count] = {};
    for (const char *bad : {"say \"hi\"", "two\nlines", "cr\rhere", "tab\there", "\xC3\x28", ""}) {
        // The empty name is the one entry here that counts as plain, so it skips the refusals
        // below.
        bool refused = bad[0] != '\0';
        spit(path, before);
        EXPECT_EQ(library_name_is_plain(bad), !refused) << bad;
        if (!refused)
            continue;
        EXPECT_EQ(names_file_set_line(path.c_str(), bad, 1, 3), 0) << bad;
        const char *names[library_language_count];
        for (auto &n : names)
            n = bad;
        EXPECT_EQ(names_file_write(path.c_str(), names, nullptr), 0) << bad;
        EXPECT_EQ(slurp(path), before) << bad;
    }
    (void)plain;
    // A good name still needs an existing file: the call returns 0 and must not create one.
    EXPECT_EQ(names_file_set_line((temp + "/missing.TXT").c_str(), "Fine", 1, 3), 0);
    EXPECT_FALSE(fs::exists(temp + "/missing.TXT"));
}

} // namespace
