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

#include "app/app_version.h"
#include "app/progress.h"
#include "core/msg.h"
#include "library/convert_old.h"
#include "library/shaderlib.h"
#include "materials/custom_picker.h"
#include "materials/name_subst.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "platform/answers.h"
#include "tests/app/shipped_interface.h"
#include "tests/library/library_fixture.h"

namespace {

class OldListTest : public libtest::LibraryTest {
  protected:
    // Writes the text as an old list in the temporary folder and reads it from there. The result
    // is 1 when the list was read and 0 when the file cannot be opened. Each reading replaces the
    // family table, so one test can read several lists in turn.
    int read(const std::string &text) {
        std::string path = temp + "/" + old_list_name;
        libtest::spit(path, text);
        return convert_read_list(path.c_str());
    }
};

TEST_F(OldListTest, FamiliesAndItemsGoIntoTheLanguagesOfTheHeader) {
    // The header 1 0 says that the first name on each line is for language 1 and the second for
    // language 0. Quotes are optional around names without spaces, and the > may touch the
    // family's name.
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
    // Twenty-two columns are written, two more than are kept, and column 3 carries the language
    // index 25. The names are numbered by column, so a name that slid into its neighbour's
    // language would show at once.
    for (int i = 0; i < 22; ++i) {
        header += std::to_string(i == 3 ? 25 : i) + " ";
        names += " n" + std::to_string(i);
    }
    ASSERT_EQ(read(header + "\n>" + names + "\n  x.sdr" + names + "\n"), 1);
    ASSERT_EQ(family_count(), 1);
    // Were n20 and n21 left unread on the family's line, they would be taken for the start of an
    // item and the count would no longer be 1.
    ASSERT_EQ(family_item_count(0), 1) << "the ignored columns' tokens are read with them";
    EXPECT_STREQ(family_name(0, 2), "n2");
    EXPECT_STREQ(family_name(0, 3), "") << "index 25 names no language";
    // Column 3 is dropped but still uses up its token, n3, so the columns after it keep their
    // places up to the twentieth, index 19.
    EXPECT_STREQ(family_name(0, 19), "n19");
    EXPECT_STREQ(item_name(0, 0, 19), "n19");
}

TEST_F(OldListTest, AListOf101FamiliesGivesTheFirst99) {
    std::string text = "0\n";
    for (int f = 0; f < 101; ++f)
        text += "> F" + std::to_string(f) + "\n  i" + std::to_string(f) + ".sdr Item\n";
    ASSERT_EQ(read(text), 1);
    // Families F0 to F98 are kept. The reading still returns 1: a list that is too long is cut,
    // not refused.
    ASSERT_EQ(family_count(), convert_family_most);
    EXPECT_STREQ(family_name(98, 0), "F98");
    EXPECT_STREQ(item_file(98, 0), "i98.sdr");
    // A family without items is a valid list, whereas a file that does not exist gives 0.
    EXPECT_EQ(read("> x\n"), 1);
    EXPECT_EQ(convert_read_list((temp + "/none.lst").c_str()), 0);
}

// The conversion asks for one and a half times the library's size, and the function returns how
// many bytes are lacking, or 0. For 2 GB it needs 3 GB; with 2 GB less one byte free, 1 GB and one
// byte are missing. A negative free count means unknown and must not block the conversion.
TEST(ConvertSpace, ComparedIn64Bits) {
    // The long long constant keeps the products and shifts in 64 bits; 3 * gb would already
    // overflow a 32-bit int.
    constexpr long long gb = 1LL << 30;
    struct Case {
        long long total, free_bytes, missing;
    } cases[] = {
        {3 * gb, 5 * gb, 0},                           // 4.5 GB fits in 5
        {3 * gb, 4 * gb, gb / 2},                      // 4.5 GB needs half a GB more
        {2 * gb, (1LL << 31) - 1, gb + 1},             // what a capped count would have called full
        {(1LL << 33) + 1, 1LL << 40, 0},               // a large drive
        {(1LL << 33) + 1, 1LL << 32, (1LL << 33) + 1}, // 12 GB and a byte needed, 4 GB free
        {3, 4, 0},                                     // 4.5 truncated to 4
        {5 * gb, -1, 0},                               // the system cannot tell
    };
    for (const Case &c : cases)
        EXPECT_EQ(convert_space_missing(c.total, c.free_bytes), c.missing) << c.total << " " << c.free_bytes;
}

// Only files directly in the root count: the 500 bytes in the subfolder are left out of the 1000.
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

// Returns the names of files and folders alike, sorted because a directory is listed in no fixed
// order. The sort goes by bytes, so capitals come before small letters. A folder that does not
// exist gives an empty list, just as an empty folder does.
std::vector<std::string> files_of(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Put into convert_alt_probe, this reports the key as held, and a missing file then fails its item
// at once instead of opening the file chooser.
int alt_held() { return 1; }

// Sets up what a whole conversion touches besides the files: the interface, the messages, the
// progress state and the probe for the Alt key. The base fixture is set up first and torn down
// last, so the temporary library outlasts everything built on it.
class ConvertTest : public libtest::LibraryTest {
  protected:
    void SetUp() override {
        libtest::LibraryTest::SetUp();
        screen = std::make_unique<ShippedInterface>();
        // The name of the folder for failed items, the name of the report and its sentences come
        // from the message texts, so a language must be loaded before msg_text is used to build
        // the expected paths.
        msg_load_language(1);
        progress_state_reset();
        convert_alt_probe = alt_held;
    }
    void TearDown() override {
        convert_alt_probe = nullptr;
        // The table of names already copied is shared by the whole program; clearing it keeps one
        // test's copies out of the next.
        name_subst_clear();
        screen.reset();
        libtest::LibraryTest::TearDown();
    }
    std::unique_ptr<ShippedInterface> screen;
};

TEST_F(ConvertTest, TheOldFixtureBecomesFamilyFolders) {
    // This file lies beside the root, and elm.sdr names it as ../outside.tga. It exists, so
    // reporting it as missing shows that paths leaving the root are refused, and the later check
    // shows that it was neither changed nor deleted.
    spit(temp + "/outside.tga", "not the library's");
    std::string root = use_root("old");
    ASSERT_EQ(shaderlib_convert_confirmed(), 1);

    // New files take the shader's name in capitals, followed by the kind and a counter: BG for the
    // picker's background, MAP for maps and ON for a button picture.
    EXPECT_EQ(files_of(root + "/Stones"),
              (std::vector<std::string>{"GRAN.CPK", "GRAN.PRW", "GRAN.SDR", "GRAN.TXT", "GRAN_BG0.TGA",
                                        "GRAN_MAP0.TGA", "GRAN_MAP1.TGA", "GRAN_ON0.TGA", "SLATE.PRW",
                                        "SLATE.SDR", "SLATE.TXT", "SLATE_MAP0.TGA", "Stones.fam"}));
    // Every item of this family failed, yet the family keeps its folder and its .fam file.
    EXPECT_EQ(files_of(root + "/Woods"), (std::vector<std::string>{"Woods.fam"}));
    std::string failed = root + "/" + msg_text(421);
    // A failed item's old files are moved here under their old names. For marble there is only the
    // shader, since its missing preview is the failure itself.
    EXPECT_EQ(files_of(failed),
              (std::vector<std::string>{std::string(msg_text(420)), "elm.prw", "elm.sdr", "marble.sdr",
                                        "oak.prw", "oak.sdr", "pine.prw", "pine.sdr"}));
    // One line for each failed item, in the order in which they were converted. The whole report
    // is compared, so a second message for the same item would also be noticed.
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
    // Two shaders name the same stone.tga, and each receives a copy under its own name, so that
    // neither depends on the other's files.
    EXPECT_EQ(slurp(root + "/Stones/GRAN_MAP0.TGA"), stone);
    EXPECT_EQ(slurp(root + "/Stones/SLATE_MAP0.TGA"), stone);
    EXPECT_EQ(slurp(root + "/Stones/GRAN_ON0.TGA"),
              slurp(std::string(TESSARINE_TEST_DATA) + "/library/old/gran1.tga"));
    EXPECT_EQ(slurp(root + "/Stones/GRAN.PRW"),
              slurp(std::string(TESSARINE_TEST_DATA) + "/library/old/gran.prw"));

    std::string list = slurp(root + "/Stones/GRAN.TXT");
    // The item's text file must list every file that belongs to the item, along with its name in
    // both languages. The lines are searched one by one, so their order is not tested here.
    for (const char *line :
         {">  \"GRAN.SDR\"", "   \"GRAN.PRW\"", "   \"GRAN.CPK\"", "   \"GRAN_BG0.TGA\"",
          "   \"GRAN_MAP0.TGA\"", "   \"GRAN_MAP1.TGA\"", "   \"GRAN_ON0.TGA\"", "\"Granite\"", "\"Granit\""})
        EXPECT_NE(list.find(line), std::string::npos) << line << " in\n" << list;
    // The name rien.tga stands for no picture, so it is kept as it is instead of being replaced by
    // the name of a copy.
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
    // Reading the picker back with the program's own reader shows that its picture names were
    // replaced by those of the copies.
    CustomPicker *picker = cpk_read((root + "/Stones/GRAN.CPK").c_str());
    ASSERT_NE(picker, nullptr) << log_text();
    EXPECT_EQ(picker->columns, 2);
    EXPECT_STREQ(picker->background, "GRAN_BG0.TGA");
    ASSERT_NE(cpk_cell(picker, 1), nullptr);
    EXPECT_STREQ(cpk_cell(picker, 1)->name, "Green stone");
    EXPECT_STREQ(cpk_cell(picker, 1)->map, "GRAN_MAP1.TGA");
    cpk_free(picker);

    // The progress window: title 435, one bar over the six items, labelled by text 19.
    ProgressState state = progress_state();
    EXPECT_EQ(state.opens, 1);
    EXPECT_EQ(state.title_message, 435);
    // The six items are gran and slate, which succeed, and the four that fail. The bar must reach
    // its end all the same, so failed items count as done.
    EXPECT_EQ(state.bars[0].maximum, 6);
    EXPECT_EQ(state.bars[0].message, 19);
    EXPECT_EQ(state.bars[0].value, 6);
}

} // namespace

// ---- translations, byte for byte against texts written by hand ----

namespace {

// The version is taken from the program, so the expected texts stay right when it changes.
std::string first_line() { return std::string("!# ") + version_text() + " shader file\n"; }

// The same zero triple has two notations. Positions and vectors are written with six decimals, as
// in the c and t nodes, while colours in e and m nodes are written as whole numbers, which is the
// form of black.
const std::string zeros = "0.000000  0.000000  0.000000      ";
const std::string ones = "1.000000  1.000000  1.000000      ";
const std::string black = "0  0  0      ";

// Runs the translators on a single file, without the list or the progress window. Old files lie in
// the root, translated ones go to the Family folder inside it, and a missing file is skipped
// without a question.
class TranslateTest : public libtest::LibraryTest {
  protected:
    void SetUp() override {
        libtest::LibraryTest::SetUp();
        root = use_root("");
        dest = root + "/Family";
        fs::create_directories(dest);
        convert_alt_probe = alt_held;
        convert_skip_missing_set(0);
        begin_item();
    }
    void TearDown() override {
        convert_alt_probe = nullptr;
        name_subst_clear();
        libtest::LibraryTest::TearDown();
    }
    // Starts a new item: it forgets the names already copied, sets the counters back to 0 and
    // restores the prefix g, so copies are again called G_MAP0 and so on. Without it a second case
    // would meet the names and numbers left by the first.
    void begin_item() {
        name_subst_clear();
        copy_counters_reset();
        convert_set_destination("g", dest.c_str());
    }
    // The old text's translation, or "code N" when it fails.
    std::string shader(const std::string &old) {
        spit(root + "/t.sdr", old);
        // Returning the failure as text lets a test compare success and failure in the same way.
        // The output file is read only when the code is 0.
        int code = old_shader_translate("t.sdr", "T.SDR", dest.c_str());
        return code ? "code " + std::to_string(code) : slurp(dest + "/T.SDR");
    }
    // Whether the shader reader takes the translation: its tree (and its interface part, when
    // it has one) read.
    bool reads_back(bool with_interface) {
        // The tree decides whether the file could be read. The description is null for a shader
        // without an interface part, so a null there is right or wrong depending on
        // with_interface.
        PropNode *tree = nullptr;
        ShaderDesc *desc = shader_file_read((dest + "/T.SDR").c_str(), &tree, -1);
        bool ok = tree && (desc != nullptr) == with_interface;
        shader_desc_free(desc);
        proptree_free(tree);
        return ok;
    }
    std::string root, dest;
};

// Each old text opens with !!, an empty parameter part, which becomes the single line !#. Colour
// components are scaled to 255 and truncated, so 0.8 gives 204 and 0.5 gives 127, while 1 1 1 is
// written as 1 1 1. Each level of the tree indents its children by five more spaces.
TEST_F(TranslateTest, EachNodeKindFollowsTheOutputNotation) {
    struct Case {
        const char *what, *old_text;
        std::string expected;
    } cases[] = {
        {"e plain", "!!\ne 0.8 0.6 0.4  0 0 0  1 1 1  0 0 0  10 1\n",
         "e     204  153  102      " + black + "1  1  1      " + black + " 10.0    1.0  \n"},
        {"e with its optional parts", "!!\ne 0 0 0 0 0 0 0 0 0 0 0 0 5 1.5 0.5 0.5 0.5 2 0.7 3\n",
         "e     " + black + black + black + black + "  5.0  1.500000  127  127  127        2.0    1.0  0 \n"},
        {"e ended by a comment", "!!\ne 0 0 0 0 0 0 0 0 0 0 0 0 5 1 # plain\n",
         "e     " + black + black + black + black + "  5.0    1.0  \n"},
        {"another letter is an e", "!!\n0.8 0.6 0.4  0 0 0  1 1 1  0 0 0  10 1\n",
         "e     204  153  102      " + black + "1  1  1      " + black + " 10.0    1.0  \n"},
        {"c Boolean without tables, S and y",
         "!!\nc 0 0 0  1 0 0  0 1 0  0 0 1  0.5 0.5 0.5  0 0 0 Boolean -1 S y\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 "
         "1\n"
         "e 1 1 1 0 0 0 0 0 0 0 0 0 2 1\n",
         "c     " + zeros + "1.000000  0.000000  0.000000      0.000000  1.000000  0.000000      " +
             "0.000000  0.000000  1.000000      0.500000  0.500000  0.500000      " + zeros +
             " Boolean  -1.0   S y\n" + "     e     " + black + black + black + black + "  1.0    1.0  \n" +
             "     e     1  1  1      " + black + black + black + "  2.0    1.0  \n"},
        {"c with the word S and shape a",
         "!!\nc 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 S a\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\ne 0 0 0 0 0 0 0 0 0 "
         "0 0 0 1 1\n",
         "c     " + zeros + zeros + zeros + zeros + zeros + zeros + " S a\n" + "     e     " + black + black +
             black + black + "  1.0    1.0  \n" + "     e     " + black + black + black + black +
             "  1.0    1.0  \n"},
        {"t with its count",
         "!!\nt 0 0 0  1 1 1  0.5 0.5 0.5  2 3 0.1 0.2 0.3\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n",
         "t     " + zeros + ones +
             "0.500000  0.500000  0.500000        2.0    3.0  0.100000  0.200000  0.300000  \n" +
             "     e     " + black + black + black + black + "  1.0    1.0  \n"},
        {"t without a count", "!!\nt 0 0 0 1 1 1 1 1 1 0.5\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n",
         "t     " + zeros + ones + ones + "0.500000  \n" + "     e     " + black + black + black + black +
             "  1.0    1.0  \n"},
    };
    for (const Case &c : cases) {
        // Every case writes to the same T.SDR, so the state left by the case before must be
        // cleared first.
        begin_item();
        EXPECT_EQ(shader(c.old_text), first_line() + "!#\n" + c.expected) << c.what;
        EXPECT_TRUE(reads_back(false)) << c.what << "\n" << log_text();
    }
}

TEST_F(TranslateTest, ASmoothedSolidCarriesItsTables) {
    std::string old = "!!\nc 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 Smoothed";
    std::string tables;
    // The word Smoothed is followed by 75 numbers. Old and expected text grow in the same loop, so
    // their counts cannot drift apart; one number too few or too many would shift the letters and
    // nodes that come after.
    for (int i = 0; i < 75; ++i) {
        old += " 1";
        tables += "  1.0  ";
    }
    // The small s of the old text comes out as a capital S in the translation.
    old += " s b\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n";
    std::string leaf = "     e     " + black + black + black + black + "  1.0    1.0  \n";
    EXPECT_EQ(shader(old), first_line() + "!#\nc     " + zeros + zeros + zeros + zeros + zeros + zeros +
                               " Smoothed " + tables + " S b\n" + leaf + leaf);
    EXPECT_TRUE(reads_back(false)) << log_text();
}

TEST_F(TranslateTest, MapsWithTheirLettersAndPlaces) {
    spit(root + "/wood.tga", "wood");
    // The first map gives a folder and a number after its file name, and the second leaves both
    // out, so the two forms are read in one text. The leaf is indented twice because each map is
    // the parent of the node after it.
    std::string old =
        "!!\n"
        "m \"wood.tga\" \"/old/maps\" 3 K 0 0 0  0 0 1  1 0 0  0 1 0  0 2 2 0.5  X 0.1 Y 0.2 "
        "T 0.5 0.5 0.5 1 1 1 Y N D P I 0.2 0.2 0.2 V 0.75 0 0 0  1 1 1  0 0 0  4\n"
        "m \"rien.tga\" 0 0 0  0 0 1  1 0 0  0 1 0  0 1 1 0  0.25 0.5 N N C 0.1 0.1 0.1 Y 0.3 0.3 0.3 N "
        "Y N Y S N 0.9 0.9 0.9 0 0 0  0 0 0  0 0 0  1\n"
        "e 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n";
    std::string axes = zeros + "0.000000  0.000000  1.000000      1.000000  0.000000  0.000000      " +
                       "0.000000  1.000000  0.000000      ";
    // The old folder and number are replaced: a copied map gets the destination folder and 0, and
    // rien.tga gets an empty folder and -1. Colours are truncated, not rounded: 0.1 * 255 = 25.5
    // gives 25, 0.3 gives 76 and 0.9 gives 229.
    std::string expected =
        "m     \"G_MAP0.TGA\" \"" + dest + "\" 0   K " + axes + "  0.0    2.0    2.0  0.500000  " +
        "X 0.100000  Y 0.200000  T 127  127  127      1  1  1      Y N D  P I  51  51  51      V 0.750000  "
        " " +
        black + "1  1  1      " + black + "  4.0  \n" + "     m     \"rien.tga\" \"\" -1   " + axes +
        "  0.0    1.0    1.0    0.0  0.250000  0.500000  N  N  C 25  25  25      Y 76  76  76      N Y N Y S "
        " N " +
        "229  229  229      " + black + black + black + "  1.0  \n" + "          e     " + black + black +
        black + black + "  1.0    1.0  \n";
    EXPECT_EQ(shader(old), first_line() + "!#\n" + expected);
    EXPECT_TRUE(reads_back(false)) << log_text();
    EXPECT_EQ(slurp(dest + "/G_MAP0.TGA"), "wood");
    EXPECT_FALSE(fs::exists(dest + "/G_MAP1.TGA")) << "rien.tga copies nothing";
}

TEST_F(TranslateTest, ANameMetAgainTakesItsCopyEvenPast31Bytes) {
    spit(root + "/bark.tga", "bark");
    const std::string prefix = "a_rather_long_old_shader_nam"; // 28 bytes: the copy's name takes 37
    // Replaces the prefix g chosen by SetUp. begin_item must not be called after this, since it
    // would put g back.
    convert_set_destination(prefix.c_str(), dest.c_str());
    std::string map =
        "m \"bark.tga\" 0 0 0 0 0 1 1 0 0 0 1 0 0 1 1 0 0 0 N N N N N P N 0 0 0 0 0 0 0 0 0 0 0 0 1\n";
    std::string text = shader("!!\n" + map + map + "e 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n");
    std::string copy = "A_RATHER_LONG_OLD_SHADER_NAM_MAP0.TGA";
    // The second search starts one byte after the first hit, so it can only succeed on the second
    // map's own name. A name cut to 31 bytes when it was remembered would fail here.
    std::size_t first = text.find("\"" + copy + "\"");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("\"" + copy + "\"", first + 1), std::string::npos) << "both maps name the one copy\n"
                                                                           << text;
    // Exactly one copy next to the shader: a name that was not recognised the second time would
    // have left a _MAP1 file too.
    EXPECT_EQ(files_of(dest), (std::vector<std::string>{copy, "T.SDR"}));
}

TEST_F(TranslateTest, AParameterPartWithEveryItemType) {
    // Each picture holds its own name as its content, so reading a copy tells which file it was
    // made from.
    for (const char *picture : {"on.tga", "off.tga", "g3.jpg", "wood.tga"})
        spit(root + "/" + picture, picture);
    // Six items with the types 1, 4, 5, 7, 9 and 10 follow the heading, and a single ! closes the
    // part before the tree. The second item names its picture by the number 3, which stands for
    // g3, and -1 stands for no picture.
    std::string old =
        "! \"Test\" \"Essai\"\n1 2 3 4\n5 6 7 8\n0.5 1 2\n9999\n"
        "> 1 1 0 1 \"Colour\"\n  10 20 30 40\n  2 5 6\n  0 1\n  \"on.tga\" \"off.tga\"\n  0.5\n  255 128 0\n"
        "> 2 4 100 0\n  0 0 10 10\n  0\n  1 2\n  3 -1\n  25\n  0 100\n"
        "> 3 5 0 0\n  0 0 0 0\n  0\n  0 0\n  -1 -1\n  0.25\n  0.75\n"
        "> 4 7 0 0\n  0 0 0 0\n  1 -1\n  0 0\n  -1 -1\n  0\n  \"wood.tga\"\n"
        "> 5 9 0 0\n  0 0 0 0\n  0\n  0 0\n  -1 -1\n  45\n  90\n"
        "> 6 10 0 0\n  0 0 0 0\n  0\n  0 0\n  -1 -1\n  0\n  0 1\n  7 3\n  0.1 0.5 1\n"
        "!\ne 0 0 0  0 0 0  0 0 0  0 0 0  1 1\n";
    // Pressed and released pictures are counted apart: the first item takes ON0 and OFF0 and the
    // second takes ON1. Whole values lose their decimals, as 25 does, and others get four, as in
    // 0.5000.
    std::string expected =
        "\"Test\" \"Essai\"\n1 2 3 4 \n5 6 7 8 \n0.500000    1.0    2.0  \n9999 \n"
        "> 1 1 0 1  \"Colour\"\n   10 20 30 40 \n   2 5 6 \n   0 1 \n   \"G_ON0.TGA\" \"G_OFF0.TGA\"\n    "
        "0.5000\n"
        "   255 128 0 \n"
        "> 2 4 100 0 \n   0 0 10 10 \n   0 \n   1 2 \n   \"G_ON1.JPG\" -1\n    25\n    0 100\n"
        "> 3 5 0 0 \n   0 0 0 0 \n   0 \n   0 0 \n   -1 -1\n    0.2500\n    0.7500\n"
        "> 4 7 0 0 \n   0 0 0 0 \n   1 -1 \n   0 0 \n   -1 -1\n    0\n   \"G_MAP0.TGA\"\n"
        "> 5 9 0 0 \n   0 0 0 0 \n   0 \n   0 0 \n   -1 -1\n    45\n    90\n"
        "> 6 10 0 0 \n   0 0 0 0 \n   0 \n   0 0 \n   -1 -1\n    0\n    0 1\n   7 3\n   0.1000 0.5000 1\n"
        "!#\ne     " +
        black + black + black + black + "  1.0    1.0  \n";
    EXPECT_EQ(shader(old), first_line() + expected);
    EXPECT_TRUE(reads_back(true)) << log_text();
    EXPECT_EQ(slurp(dest + "/G_ON1.JPG"), "g3.jpg") << "a numbered picture without its .tga is the .jpg";
}

TEST_F(TranslateTest, AnOldPicker) {
    for (const char *picture : {"pick.tga", "stone.tga", "moss.tga"})
        spit(root + "/" + picture, picture);
    // An old picker is a bare run of values, and the new one puts a comment line before each. The
    // first line gives width, height, columns and lines, so 2 by 1 announces the two cells that
    // end the file.
    spit(root + "/t.cpk", "160 120 2 1\n\"pick.tga\"\n\"Frame\"\ny 255 0 0\ny\n\"Plain\"\n"
                          "200 10 10 \"Red\" \"stone.tga\"\n10 200 10 \"Green\" \"moss.tga\"\n");
    ASSERT_EQ(old_cpk_translate("t.cpk", "T.CPK", dest.c_str()), 0);
    // Colours are padded to three places. A cell's name with its quotes fills 35 columns: Red
    // takes 5 and 30 spaces, Green takes 7 and 28.
    EXPECT_EQ(slurp(dest + "/T.CPK"),
              "#Width (pixels)\n160\n#Height (pixels)\n120\n#Nb of columns\n2\n#Nb of line\n1\n"
              "#Background image\n\"G_BG0.TGA\"\n#Frame name\n\"Frame\"\n#Grid color\n"
              "Y 255   0   0\n#Picking\nY\n#Style name\n\"Plain\"\n\n"
              "200  10  10  \"Red\"" +
                  std::string(30, ' ') + "\"G_MAP0.TGA\"\n" + " 10 200  10  \"Green\"" +
                  std::string(28, ' ') + "\"G_MAP1.TGA\"\n");
    EXPECT_EQ(slurp(dest + "/G_BG0.TGA"), "pick.tga");
    EXPECT_EQ(slurp(dest + "/G_MAP1.TGA"), "moss.tga");

    // Counts of cells far beyond the file's: the cells stop where the file ends.
    begin_item();
    // The counts multiply to ten thousand million cells, more than 32 bits hold, while the file
    // describes one. The loop over cells therefore has to end with the text and not only with the
    // counts.
    spit(root + "/t.cpk", "16 16 100000 100000\n\"\"\n\"\"\nn\nn\n\"\"\n1 2 3 \"One\" \"\"\n");
    ASSERT_EQ(old_cpk_translate("t.cpk", "T.CPK", dest.c_str()), 0);
    std::string text = slurp(dest + "/T.CPK");
    // The empty style name followed by a blank line marks the end of the heading, so the
    // comparison starts at the first cell and proves that nothing follows the only one.
    EXPECT_EQ(text.substr(text.find("\"\"\n\n") + 4),
              "  1   2   3  \"One\"" + std::string(30, ' ') + "\"\"\n");
}

TEST_F(TranslateTest, ResultCodes) {
    std::string deep = "!!\n";
    // Each t node is the parent of the next, so eighty of them make a chain deeper than the shader
    // reader accepts. The translator has to refuse it, since its result could not be read back.
    for (int i = 0; i < 80; ++i)
        deep += "t 0 0 0 1 1 1 1 1 1 0.5\n";
    deep += "e 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n";
    struct Case {
        const char *what;
        // The code tells the kind of failure: 10 for a text that does not start with !, 9 for a
        // parameter part that is not closed, 5 for a tree that cannot be read and 7 for a file it
        // names that is not found.
        std::string old_text, expected;
    } cases[] = {
        {"no leading !", "e 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n", "code 10"},
        {"a parameter part without its !",
         "!\n0 0 1 1\n0 0 1 1\n0 0 0\n9999\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n", "code 9"},
        {"a text that ends inside a node", "!!\ne 0 0 0 0 0 0\n", "code 5"},
        {"a c node without its second child",
         "!!\nc 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n", "code 5"},
        {"a tree deeper than the reader takes", deep, "code 5"},
        {"a missing map, skipped",
         "!!\nm \"none.tga\" 0 0 0 0 0 1 1 0 0 0 1 0 0 1 1 0 0 0 N N N N N P N 0 0 0 0 0 0 0 0 0 "
         "0 0 0 1\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n",
         "code 7"},
        {"a map outside the root",
         "!!\nm \"../x.tga\" 0 0 0 0 0 1 1 0 0 0 1 0 0 1 1 0 0 0 N N N N N P N 0 0 0 0 0 0 0 0 0 "
         "0 0 0 1\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n",
         "code 7"},
    };
    // The file outside the root exists, so code 7 in the last case comes from its place. A
    // translator that followed the path would succeed and copy it.
    spit(temp + "/x.tga", "outside");
    for (const Case &c : cases) {
        begin_item();
        EXPECT_EQ(shader(c.old_text), c.expected) << c.what;
        EXPECT_FALSE(fs::exists(dest + "/T.SDR")) << c.what << ": a failed translation leaves no file";
        // The destination must be empty after each failure, which also covers pictures and
        // half-written files, not just the final shader.
        EXPECT_EQ(files_of(dest), std::vector<std::string>{}) << c.what << ": nor a temporary one";
    }
    EXPECT_EQ(slurp(temp + "/x.tga"), "outside");
    // A source that cannot be opened gives 5 for a shader and 11 for a picker; a destination
    // folder that does not exist gives 6 and 12. The last two need sources that are correct, hence
    // the small valid files written in between.
    EXPECT_EQ(old_shader_translate("none.sdr", "T.SDR", dest.c_str()), 5);
    EXPECT_EQ(old_cpk_translate("none.cpk", "T.CPK", dest.c_str()), 11);
    spit(root + "/t.sdr", "!!\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n");
    spit(root + "/t.cpk", "1 1 0 0\n\"\" \"\" n n \"\"\n");
    EXPECT_EQ(old_shader_translate("t.sdr", "T.SDR", (root + "/absent").c_str()), 6);
    EXPECT_EQ(old_cpk_translate("t.cpk", "T.CPK", (root + "/absent").c_str()), 12);
}

} // namespace

// ---- the frame of the conversion, and the import of names ----

namespace {

TEST_F(ConvertTest, AFamilyFolderThatExistsGetsACounterAndADamagedPreviewShowsNothing) {
    std::string root = use_root("");
    // Both Rocks and Rocks1 are taken, so the counter has to go on to 2. The .fam file takes the
    // new name as well.
    fs::create_directories(root + "/Rocks");
    fs::create_directories(root + "/Rocks1");
    spit(root + "/" + old_list_name, "1\n> Rocks\n  a.sdr Alpha\n");
    spit(root + "/a.sdr", "!!\ne 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n");
    // The explicit length of 3 is needed because the second byte is zero and would end a plain C
    // string.
    spit(root + "/a.prw", std::string("\x10\x00\x85", 3)); // a length of 4096 bytes in a 3-byte file
    spit(root + "/" + old_list_backup_name, "an older list");
    ASSERT_EQ(shaderlib_convert_confirmed(), 1);
    // The damaged preview is copied like any other and is not a failure: only a missing preview
    // makes an item fail.
    EXPECT_EQ(files_of(root + "/Rocks2"), (std::vector<std::string>{"A.PRW", "A.SDR", "A.TXT", "Rocks2.fam"}))
        << ::testing::PrintToString(files_of(root)) << log_text();
    EXPECT_EQ(files_of(root + "/Rocks"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(root + "/" + msg_text(421))) << "without failures the report and its folder go";
    EXPECT_FALSE(fs::exists(root + "/" + old_list_name));
    EXPECT_FALSE(fs::exists(root + "/" + old_list_backup_name));
    EXPECT_FALSE(fs::exists(root + "/a.sdr"));
    EXPECT_EQ(convert_failure_count(), 0);
}

TEST_F(ConvertTest, AListOf101FamiliesConvertsTheFirst99) {
    std::string root = use_root(""), list = "1\n";
    // No shader file is written, so every item fails. That keeps the test quick and still shows
    // which families were reached.
    for (int f = 0; f < 101; ++f)
        list += "> F" + std::to_string(f) + "\n  i" + std::to_string(f) + ".sdr Item\n";
    spit(root + "/" + old_list_name, list);
    ASSERT_EQ(shaderlib_convert_confirmed(), 1);
    // The limit falls between F98 and F99. A family's folder is made even when its only item
    // fails.
    EXPECT_TRUE(fs::exists(root + "/F98/F98.fam"));
    EXPECT_FALSE(fs::exists(root + "/F99"));
    EXPECT_FALSE(fs::exists(root + "/F100"));
    EXPECT_EQ(convert_failure_count(), 99) << "each item's shader is missing (code 2)";
    std::string report = slurp(root + "/" + msg_text(421) + "/" + msg_text(420));
    // The report holds one line for each failure, so its line count must agree with
    // convert_failure_count.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 99);
    EXPECT_NE(report.find("The shader file i98.sdr is missing.\n"), std::string::npos);
}

TEST_F(ConvertTest, AFailedItemsFolderThatExistsStopsEverything) {
    std::string root = use_root("old");
    // The folder for failed items is checked before anything else is done. The old list and
    // shaders stay, no family folder or delete list is written and the progress window never
    // opens, so the user can move the folder and start again.
    fs::create_directories(root + "/" + msg_text(421));
    EXPECT_EQ(shaderlib_convert_confirmed(), 0);
    EXPECT_NE(log_text().find(msg_text(421)), std::string::npos) << "error 151 names the folder";
    EXPECT_TRUE(fs::exists(root + "/" + old_list_name));
    EXPECT_TRUE(fs::exists(root + "/gran.sdr"));
    EXPECT_FALSE(fs::exists(root + "/Stones"));
    EXPECT_FALSE(fs::exists(root + "/" + old_delete_list_name));
    EXPECT_EQ(progress_state().opens, 0);
}

TEST_F(ConvertTest, AMissingFileIsLookedForThroughTheChooser) {
    std::string root = use_root("");
    // Takes back the held key that SetUp installed, so a missing file now opens the chooser, which
    // the prepared answers below reply to.
    convert_alt_probe = nullptr;
    spit(temp + "/elsewhere/knot.tga", "found");
    spit(root + "/" + old_list_name, "1\n> Woods\n  a.sdr A\n  b.sdr B\n");
    std::string text =
        "!!\nm \"knot.tga\" 0 0 0 0 0 1 1 0 0 0 1 0 0 1 1 0 0 0 N N N N N P N 0 0 0 0 0 0 0 0 0 0 0 0 1\n"
        "e 0 0 0 0 0 0 0 0 0 0 0 0 1 1\n";
    for (const char *base : {"a", "b"}) {
        spit(root + "/" + base + ".sdr", text);
        // Both items get a valid preview; without one they would fail for that reason and the
        // missing map would not be what is tested.
        spit(root + "/" + base + ".prw", slurp(std::string(TESSARINE_TEST_DATA) + "/library/old/gran.prw"));
    }
    // Answers are used in the order in which they were pushed, and items are converted in the
    // order of the list. Item b names the same knot.tga and is asked about again: the place found
    // for a is not carried over to it.
    plat_answer_push(temp + "/elsewhere/knot.tga"); // a: the user points to the file
    plat_answer_push_cancel();                      // b: the user gives up
    ASSERT_EQ(shaderlib_convert_confirmed(), 1);
    // Drops whatever answers are left, so that they cannot reply to a later question.
    plat_answer_clear();
    EXPECT_EQ(slurp(root + "/Woods/A_MAP0.TGA"), "found")
        << ::testing::PrintToString(files_of(root + "/Woods")) << log_text();
    EXPECT_EQ(slurp(temp + "/elsewhere/knot.tga"), "found")
        << "a file outside the root is copied, never deleted";
    EXPECT_FALSE(fs::exists(root + "/Woods/B.SDR"));
    // Giving up in the chooser fails only that item, and the report words it like a file skipped
    // without asking.
    EXPECT_EQ(slurp(root + "/" + msg_text(421) + "/" + msg_text(420)),
              "The file knot.tga that b.sdr names is missing.\n");
}

TEST_F(ConvertTest, ImportedNamesGoIntoTheLoadedItemsOnly) {
    std::string root = temp + "/root";
    libtest::make_family(root, "Stone", {"Granite", "Slate"});
    libtest::make_family(root, "Wood", {"Oak"});
    // Two families exist on disk but only Stone is loaded, so Wood's text file can be compared
    // before and after the import.
    libtest::use_family(root, "Stone");
    std::string wood_list = slurp(root + "/Wood/Oak.TXT");
    // The list calls the family Stones and writes granite.sdr in small letters, yet Granite is
    // found: items are matched by file name without regard to case, and the family's name in the
    // list plays no part. Oak is listed too, to show that an item not loaded is passed over.
    spit(temp + "/old/" + old_list_name,
         "1 0\n> Stones Pierres\n  granite.sdr \"New granite\" \"Granit neuf\"\n"
         "  oak.sdr \"New oak\" \"Chene neuf\"\n");
    plat_answer_push(temp + "/old");
    shaderlib_import_list(2);
    plat_answer_clear();
    int f = family_index_by_name("Stone");
    ASSERT_GE(f, 0);
    EXPECT_STREQ(item_name(f, 0, 1), "New granite");
    EXPECT_STREQ(item_name(f, 0, 0), "Granit neuf");
    // The new names must reach the item's text file as well as the table, or they would be lost at
    // the next scan.
    std::string granite = slurp(root + "/Stone/Granite.TXT");
    EXPECT_NE(granite.find("New granite"), std::string::npos) << granite;
    EXPECT_NE(granite.find("Granit neuf"), std::string::npos) << granite;
    EXPECT_EQ(slurp(root + "/Wood/Oak.TXT"), wood_list) << "the family's items were never loaded";

    // A list without header integers imports nothing.
    spit(temp + "/old/" + old_list_name, "> Stones\n  slate.sdr \"Other\"\n");
    plat_answer_push(temp + "/old");
    shaderlib_import_list(2);
    plat_answer_clear();
    EXPECT_STREQ(item_name(f, 1, 1), "Slate");
}

} // namespace
