// Old libraries: the list read into the family table (its header of language columns, its family
// blocks and item lines, the 99-family limit, header columns that name no language), the room
// check, the conversion of a whole hand-written old library with every failure case, the
// translations of old shader texts and pickers against texts written by hand, and the import of
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/progress.h"
#include "core/msg.h"
#include "library/convert_old.h"
#include "library/shaderlib.h"
#include "materials/name_subst.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "tests/app/shipped_interface.h"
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

// ---- the conversion of a whole old library ----

namespace {

namespace fs = std::filesystem;
using libtest::slurp;
using libtest::spit;

std::vector<std::string> files_of(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int alt_held() { return 1; }

class ConvertTest : public libtest::LibraryTest {
  protected:
    void SetUp() override {
        libtest::LibraryTest::SetUp();
        screen = std::make_unique<ShippedInterface>();
        msg_load_language(1);
        progress_state_reset();
        convert_alt_probe = alt_held;
    }
    void TearDown() override {
        convert_alt_probe = nullptr;
        name_subst_clear();
        screen.reset();
        libtest::LibraryTest::TearDown();
    }
    std::unique_ptr<ShippedInterface> screen;
};

TEST_F(ConvertTest, TheOldFixtureBecomesFamilyFolders) {
    spit(temp + "/outside.tga", "not the library's");
    std::string root = use_root("old");
    ASSERT_EQ(shaderlib_convert_confirmed(), 1);

    EXPECT_EQ(files_of(root + "/Stones"),
              (std::vector<std::string>{"GRAN.CPK", "GRAN.PRW", "GRAN.SDR", "GRAN.TXT", "GRAN_BG0.TGA",
                                        "GRAN_MAP0.TGA", "GRAN_MAP1.TGA", "GRAN_ON0.TGA", "SLATE.PRW", "SLATE.SDR",
                                        "SLATE.TXT", "SLATE_MAP0.TGA", "Stones.fam"}));
    EXPECT_EQ(files_of(root + "/Woods"), (std::vector<std::string>{"Woods.fam"}));
    std::string failed = root + "/" + msg_text(421);
    EXPECT_EQ(files_of(failed),
              (std::vector<std::string>{std::string(msg_text(420)), "elm.prw", "elm.sdr", "marble.sdr", "oak.prw",
                                        "oak.sdr", "pine.prw", "pine.sdr"}));
    EXPECT_EQ(slurp(failed + "/" + msg_text(420)),
              "The preview marble.prw is missing.\n"
              "In oak.sdr, the parameter part is not followed by '!'.\n"
              "The file knot.tga that pine.sdr names is missing.\n"
              "The file ../outside.tga that elm.sdr names is missing.\n");
    EXPECT_EQ(files_of(root), (std::vector<std::string>{std::string(msg_text(421)), "Stones", "Woods"}))
        << "the old list, the delete list and every old file that was used are gone";
    EXPECT_EQ(slurp(temp + "/outside.tga"), "not the library's");
    EXPECT_EQ(convert_failure_count(), 4);
    EXPECT_EQ(family_count(), 0) << "the table is cleared for the next scan";

    // The copies hold their old pictures; the shared texture was copied once per shader.
    std::string stone = slurp(std::string(TESSARINE_TEST_DATA) + "/library/old/stone.tga");
    EXPECT_EQ(slurp(root + "/Stones/GRAN_MAP0.TGA"), stone);
    EXPECT_EQ(slurp(root + "/Stones/SLATE_MAP0.TGA"), stone);
    EXPECT_EQ(slurp(root + "/Stones/GRAN_ON0.TGA"), slurp(std::string(TESSARINE_TEST_DATA) + "/library/old/gran1.tga"));
    EXPECT_EQ(slurp(root + "/Stones/GRAN.PRW"), slurp(std::string(TESSARINE_TEST_DATA) + "/library/old/gran.prw"));

    std::string list = slurp(root + "/Stones/GRAN.TXT");
    for (const char *line : {">  \"GRAN.SDR\"", "   \"GRAN.PRW\"", "   \"GRAN.CPK\"", "   \"GRAN_BG0.TGA\"",
                             "   \"GRAN_MAP0.TGA\"", "   \"GRAN_MAP1.TGA\"", "   \"GRAN_ON0.TGA\"", "\"Granite\"",
                             "\"Granit\""})
        EXPECT_NE(list.find(line), std::string::npos) << line << " in\n" << list;
    EXPECT_NE(slurp(root + "/Stones/SLATE.SDR").find("\"rien.tga\""), std::string::npos);

    // The new shader files read back.
    dirs_chdir(0, (root + "/Stones").c_str());
    PropNode *tree = nullptr;
    ShaderDesc *desc = shader_file_read("GRAN.SDR", &tree, -1);
    ASSERT_NE(desc, nullptr) << log_text();
    EXPECT_NE(tree, nullptr);
    EXPECT_STREQ(desc->name1, "Granite");
    shader_desc_free(desc);
    proptree_free(tree);

    // The progress window: title 435, one bar over the six items, labelled by text 19.
    ProgressState state = progress_state();
    EXPECT_EQ(state.opens, 1);
    EXPECT_EQ(state.title_message, 435);
    EXPECT_EQ(state.bars[0].maximum, 6);
    EXPECT_EQ(state.bars[0].message, 19);
    EXPECT_EQ(state.bars[0].value, 6);
}

} // namespace
