// The old one-folder library's list read into the family table: its header of language columns,
// its family blocks and item lines, the 99-family limit, and header columns that name no
// language.
#include <gtest/gtest.h>

#include <string>

#include "library/convert_old.h"
#include "library/shaderlib.h"
#include "tests/library/library_fixture.h"

namespace {

class OldListTest : public libtest::LibraryTest {
  protected:
    int read(const std::string &text) {
        std::string path = temp + "/" + old_list_name;
        libtest::spit(path, text);
        return convert_read_list(path.c_str());
    }
};

TEST_F(OldListTest, FamiliesAndItemsGoIntoTheLanguagesOfTheHeader) {
    ASSERT_EQ(read("# an old list\n1 0\n> \"Stones\" \"Pierres\"\n  gran.sdr \"Granite\" \"Granit\"\n"
                   "  slate.sdr Slate Ardoise\n>Woods Bois\n  oak.sdr Oak Chene\n"),
              1);
    ASSERT_EQ(family_count(), 2);
    EXPECT_STREQ(family_name(0, 1), "Stones");
    EXPECT_STREQ(family_name(0, 0), "Pierres");
    EXPECT_STREQ(family_name(0, 5), "") << "no column for language 5";
    ASSERT_EQ(family_item_count(0), 2);
    EXPECT_STREQ(item_file(0, 1), "slate.sdr");
    EXPECT_STREQ(item_name(0, 1, 1), "Slate");
    EXPECT_STREQ(item_name(0, 1, 0), "Ardoise");
    EXPECT_STREQ(item_name(1, 0, 0), "Chene");

    // Without a header there is one column, language 0.
    ASSERT_EQ(read("> Old\n  a.sdr Alpha\n"), 1);
    EXPECT_STREQ(family_name(0, 0), "Old");
    EXPECT_STREQ(item_name(0, 0, 0), "Alpha");
    EXPECT_STREQ(item_name(0, 0, 1), "");
}

TEST_F(OldListTest, ColumnsPastTheTwentiethOrOfNoLanguageAreIgnored) {
    std::string header, names;
    for (int i = 0; i < 22; ++i) {
        header += std::to_string(i == 3 ? 25 : i) + " ";
        names += " n" + std::to_string(i);
    }
    ASSERT_EQ(read(header + "\n>" + names + "\n  x.sdr" + names + "\n"), 1);
    ASSERT_EQ(family_count(), 1);
    ASSERT_EQ(family_item_count(0), 1) << "the ignored columns' tokens are read with them";
    EXPECT_STREQ(family_name(0, 2), "n2");
    EXPECT_STREQ(family_name(0, 3), "") << "index 25 names no language";
    EXPECT_STREQ(family_name(0, 19), "n19");
    EXPECT_STREQ(item_name(0, 0, 19), "n19");
}

TEST_F(OldListTest, AListOf101FamiliesGivesTheFirst99) {
    std::string text = "0\n";
    for (int f = 0; f < 101; ++f)
        text += "> F" + std::to_string(f) + "\n  i" + std::to_string(f) + ".sdr Item\n";
    ASSERT_EQ(read(text), 1);
    ASSERT_EQ(family_count(), convert_family_most);
    EXPECT_STREQ(family_name(98, 0), "F98");
    EXPECT_STREQ(item_file(98, 0), "i98.sdr");
    EXPECT_EQ(read("> x\n"), 1);
    EXPECT_EQ(convert_read_list((temp + "/none.lst").c_str()), 0);
}

TEST(ConvertSpace, ComparedIn64Bits) {
    constexpr long long gb = 1LL << 30;
    struct Case {
        long long total, free_bytes, missing;
    } cases[] = {
        {3 * gb, 5 * gb, 0},                      // 4.5 GB fits in 5
        {3 * gb, 4 * gb, gb / 2},                 // 4.5 GB needs half a GB more
        {2 * gb, (1LL << 31) - 1, gb + 1},        // what a capped count would have called full
        {(1LL << 33) + 1, 1LL << 40, 0},          // a large drive
        {(1LL << 33) + 1, 1LL << 32, (1LL << 33) + 1}, // 12 GB and a byte needed, 4 GB free
        {3, 4, 0},                                // 4.5 truncated to 4
        {5 * gb, -1, 0},                          // the system cannot tell
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert_space_missing(c.total, c.free_bytes), c.missing) << c.total << " " << c.free_bytes;
}

TEST_F(OldListTest, TheRootsOwnFilesAreCounted) {
    libtest::spit(temp + "/a", std::string(1000, 'a'));
    libtest::spit(temp + "/sub/b", std::string(500, 'b'));
    EXPECT_EQ(convert_root_size(temp.c_str()), 1000);
}

} // namespace
