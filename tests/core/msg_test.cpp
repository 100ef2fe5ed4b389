// The message catalogue: loading, blocks and their receivers, overrides, accessors, the checked
// formatter, and the shipped English catalogue.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "catalogue_fixture.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/scanner.h"
#include "jobs/parallel_view.h"
#include "jobs/ui_render_heliodon.h"
#include "jobs/ui_view_object.h"
#include "platform/files.h"

using namespace catalogue_fixture;

namespace {

// Loads the text as a catalogue (and ovm as its overrides when given).
void load(const std::string &mes, const std::string &ovm = "") {
    std::string folder = temp_folder();
    std::string mes_path = write_file(folder, "cat.mes", mes);
    std::string ovm_path = ovm.empty() ? "" : write_file(folder, "cat.ovm", ovm);
    // A failed assertion here returns only from this helper; the calling test goes on with
    // whatever catalogue was loaded before.
    ASSERT_TRUE(msg_load_catalogue(mes_path.c_str(), ovm.empty() ? nullptr : ovm_path.c_str()));
}

// "b<block>t<i>", the text i of a block in the override tests.
std::string text_name(int block, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "b%dt%d", block, i);
    return name;
}

// A catalogue whose block b holds the texts "b<b>t0" and "b<b>t1".
std::vector<std::vector<std::string>> two_texts_per_block() {
    // One entry for each of the 33 blocks a catalogue must have.
    std::vector<std::vector<std::string>> blocks(33);
    for (int b = 0; b < 33; ++b)
        blocks[b] = {'"' + text_name(b, 0) + '"', '"' + text_name(b, 1) + '"'};
    return blocks;
}

// Gives a marker text for an absent block or an index past its end, so a failed comparison prints
// something readable instead of reading beyond the list. The index must not be negative.
std::string block_text(int block, int i) {
    const char **list = msg_block(block);
    if (!list || i >= msg_list_count(list))
        return "<none>";
    return list[i];
}

TEST(MsgLoad, CataloguesFromATable) {
    struct Case {
        const char *what;
        std::vector<std::vector<std::string>> blocks;
        // Counts the separators that the catalogue builder adds. The last case asks for 32 because
        // block 0 already carries its own, numbered 2 after its two texts, which again makes 33.
        int separators;
        std::string separator;
        std::string tail;
        const char *text0; // expected msg_text(0)
        // The largest index in block 3, or -1 when the block is empty, so adding 1 gives the
        // expected count: four texts numbered up to 3 give 4.
        int block3_largest;
    };
    const std::vector<Case> cases = {
        {"exactly 33 separators, texts after the last ignored",
         {{"\"first\""}},
         33,
         "\"NULL\"",
         "\"after\"\n\"NULL\"\n",
         "first",
         -1},
        {"lower-case separators", {{"\"a\""}, {}, {}, {"\"e0\"", "\"e1\""}}, 33, "\"null\"", "", "a", 1},
        {"mixed-case separators", {{"\"a\""}}, 33, "\"Null\"", "", "a", -1},
        {"an entry numbered with its index",
         {{"\"x\""}, {}, {}, {"\"e0\"", "\"e1\"", "\"e2\"", "3 \"e3\""}},
         33,
         "\"NULL\"",
         "",
         "x",
         3},
        {"a separator numbered with its block's count",
         {{"\"x\"", "\"y\"", "2 \"NULL\""}},
         32,
         "\"NULL\"",
         "",
         "x",
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load(catalogue(c.blocks, c.separators, c.separator) + c.tail);
        EXPECT_STREQ(msg_text(0), c.text0);
        EXPECT_EQ(msg_list_count(msg_block(3)), c.block3_largest + 1);
        // The last block has no texts in any case, so a count above 0 would mean that the tail
        // after the 33rd separator was read into it.
        EXPECT_EQ(msg_list_count(msg_block(32)), 0);
    }
}

TEST(MsgLoad, TooFewBlocksThrowsAndKeepsThePreviousCatalogue) {
    // The good catalogue has to be in place first, since the test is about what remains after a
    // failed load.
    load(catalogue({{"\"kept\""}}));
    std::string folder = temp_folder();
    // 32 separators, one short of the required number.
    std::string path = write_file(folder, "bad.mes", catalogue({{"\"new\""}}, 32));
    try {
        msg_load_catalogue(path.c_str(), nullptr);
        FAIL() << "no exception";
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "Number of messages blocks is wrong");
    }
    EXPECT_STREQ(msg_text(0), "kept");
}

TEST(MsgLoad, HeaderWithoutCapitalNullIsTheScannersEndOfSource) {
    std::vector<std::vector<std::string>> blocks(4);
    blocks[0] = {"\"kept\""};
    // The scanner takes its own error text from entry 5 of block 3 of the catalogue in force, so
    // this one is loaded first and the five empty texts bring the sixth to index 5.
    blocks[3] = {"\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "5 \"Unexpected end of %s\""};
    load(catalogue(blocks));
    std::string folder = temp_folder();
    // Block separators may be in lower case, but the header must end with a capital NULL. This
    // file has none, so the search for it runs through all the separators to the end of the file.
    std::string mes = "\"Test\"\n1\n\"null\"\n";
    for (int b = 0; b < 33; ++b)
        mes += "\"null\"\n";
    std::string path = write_file(folder, "nohead.mes", mes);
    try {
        msg_load_catalogue(path.c_str(), nullptr);
        FAIL() << "no exception";
    } catch (const ScanError &e) {
        // The %s of the catalogue text is filled with the path of the file being read.
        EXPECT_EQ(std::string(e.what()), "Unexpected end of " + path);
    }
    // The old catalogue survives this failure as well.
    EXPECT_STREQ(msg_text(0), "kept");
}

TEST(MsgLoadDeathTest, WrongEntryNumberEndsTheProgramWithItsLine) {
    // Header lines 1-3, separators of blocks 0-2 on lines 4-6, block 3 from line 7.
    std::string mes = catalogue({{}, {}, {}, {"\"\"", "\"\"", "3 \"bad\""}});
    std::string folder = temp_folder();
    std::string path = write_file(folder, "badnum.mes", mes);
    EXPECT_EXIT(msg_load_catalogue(path.c_str(), nullptr), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(read_log().find("Bad error message 3,line 9\n"), std::string::npos) << read_log();
}

TEST(MsgAccessors, OutsideTheBlockGivesEmptyText) {
    load(catalogue({{"\"a\""}}));
    // The accessor gives an empty text rather than null, so callers can use the result without a
    // check.
    ASSERT_NE(msg_text(1), nullptr);
    EXPECT_STREQ(msg_text(1), "");
    EXPECT_STREQ(msg_text(-1), "");
    EXPECT_STREQ(msg_text_hint(0), "");
    // Error 10 has a built-in text that stands in when the catalogue does not supply it.
    EXPECT_STREQ(msg_text_error(10), "Cannot find '%s' file!"); // block 3 is empty
    // Blocks run from 0 to 32, so 33 is the first number refused.
    EXPECT_EQ(msg_block(33), nullptr);
}

TEST(MsgAccessorsDeathTest, ErrorTenBeforeAnyLoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no catalogue loaded
    // The child reports through its exit status: 0 only if error 10 has its built-in text and text
    // 0 is empty.
    EXPECT_EXIT(
        std::exit(std::strcmp(msg_text_error(10), "Cannot find '%s' file!") == 0 && msg_text(0)[0] == 0 ? 0
                                                                                                        : 1),
        ::testing::ExitedWithCode(0), "");
}

TEST(MsgOverrides, EachBlockTakesOnlyItsOwnOverrides) {
    for (int k = 1; k < 33; ++k) {
        SCOPED_TRACE("block " + std::to_string(k));
        std::string ovm;
        // Each separator moves on to the next block, so k of them put the three entries below into
        // block k.
        for (int b = 0; b < k; ++b)
            ovm += "\"NULL\"\n";
        // Only the first entry can take effect. Number 5 lies beyond a block of two texts, and an
        // entry without a number does not say what to replace.
        ovm += "1 \"over\"\n5 \"beyond\"\n\"unnumbered\"\n";
        load(catalogue(two_texts_per_block()), ovm);
        for (int b = 0; b < 33; ++b) {
            EXPECT_EQ(block_text(b, 0), text_name(b, 0)) << b;
            EXPECT_EQ(block_text(b, 1), b == k ? std::string("over") : text_name(b, 1)) << b;
            // An override replaces a text in place and never lengthens the block.
            EXPECT_EQ(msg_list_count(msg_block(b)), 2) << b;
        }
    }
}

TEST(MsgReceivers, SeeTheirBlockWithItsSeparatorAndCountIt) {
    std::vector<std::vector<std::string>> blocks(33);
    // The blocks have different sizes where possible, so that a receiver given the wrong block
    // shows up in its count.
    blocks[25] = {"\"p0\"", "\"p1\"", "\"p2\""};
    blocks[29] = {"\"e0\""};
    blocks[30] = {"\"a0\"", "\"a1\""};
    blocks[31] = {};
    blocks[21] = {"\"t0\""};
    load(catalogue(blocks), "");
    // The counts leave out the null that ends each list.
    EXPECT_EQ(ui_view_object_message_count(), 3);
    EXPECT_EQ(parallel_view_editor_message_count(), 1);
    EXPECT_EQ(parallel_view_message_count_1(), 2);
    EXPECT_EQ(parallel_view_message_count_2(), 0);
    EXPECT_STREQ(ui_render_heliodon_messages_3()[0], "t0"); // crossed numbering: set_2 -> messages_3
    for (int b = 0; b < 33; ++b) {
        const char **list = msg_block(b);
        ASSERT_NE(list, nullptr) << b;
        // The null after the last text lets receivers walk a list without its count; an empty
        // block still has a list holding just that null.
        EXPECT_EQ(list[msg_list_count(list)], nullptr) << b;
    }
    // An override of block 25 reaches the object-view editor through its getter.
    std::string ovm;
    // 25 separators lead to block 25, where entry 2 is the text that was p2.
    for (int b = 0; b < 25; ++b)
        ovm += "\"NULL\"\n";
    load(catalogue(blocks), ovm + "2 \"changed\"\n");
    // The getter must follow the reload and not keep the list from the first load.
    EXPECT_STREQ(ui_view_object_messages()[2], "changed");
}

TEST(MsgFormat, ChecksEachConversionAgainstItsArgument) {
    char out[256];
    struct Case {
        const char *what;
        // Held as a std::string because every call writes to the same buffer; each result has to
        // be copied before the next call overwrites it.
        std::string result;
        const char *expected;
    };
    // Longer than the 255 bytes that fit in the buffer beside the terminating null.
    std::string long_text(298, 'a');
    std::string cut_text(254, 'a');
    cut_text += "\xC3\xA9xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"; // é at bytes 254-255
    const Case cases[] = {
        {"mismatched kinds", msg_format_checked(out, sizeof out, "%s has %d", 3, "x"), "%s has %d"},
        {"percent", msg_format_checked(out, sizeof out, "%d%%", 5), "5%"},
        {"%n", msg_format_checked(out, sizeof out, "a%nb", 1), "a%nb"},
        {"%p", msg_format_checked(out, sizeof out, "%p", (void *)out), "%p"},
        {"star width", msg_format_checked(out, sizeof out, "%*d", 3, 4), "%*d"},
        {"precision", msg_format_checked(out, sizeof out, "%5.2f", 3.14159), " 3.14"},
        {"null text", msg_format_checked(out, sizeof out, "%s", (const char *)nullptr), "(null)"},
        {"missing argument", msg_format_checked(out, sizeof out, "%d and %s", 7), "7 and %s"},
        {"surplus arguments", msg_format_checked(out, sizeof out, "%d", 1, 2, "x"), "1"},
        {"length modifiers ignored", msg_format_checked(out, sizeof out, "%ld %hhd %Lg", 300, 300, 2.5),
         "300 300 2.5"},
        {"signed through unsigned", msg_format_checked(out, sizeof out, "%x %u", -1, 7u), "ffffffff 7"},
        {"character", msg_format_checked(out, sizeof out, "[%c]", 'A'), "[A]"},
        {"float as integer", msg_format_checked(out, sizeof out, "%d", 2.5), "%d"},
        {"unknown conversion", msg_format_checked(out, sizeof out, "100%! %d", 4), "100%! 4"},
        {"trailing percent", msg_format_checked(out, sizeof out, "50%", 4), "50%"},
        {"std::string", msg_format_checked(out, sizeof out, "<%s>", std::string("s")), "<s>"},
    };
    // A conversion that does not fit its argument, or has none left, is expected to appear in the
    // result as written, while the rest of the text is still formatted.
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;

    std::string big = msg_format_checked(out, sizeof out, "%s", long_text.c_str());
    // The buffer has 256 bytes, and one is kept for the terminating null.
    EXPECT_EQ(big.size(), 255u);
    std::string cut = msg_format_checked(out, sizeof out, "%s", cut_text.c_str());
    EXPECT_EQ(cut, std::string(254, 'a')); // "é" would straddle the 255-byte cut
    // The enormous field width must be cut to the buffer as well; the exact text is left open and
    // only its length is checked.
    std::string wide = msg_format_checked(out, sizeof out, "%999999999d|", 1);
    EXPECT_LE(wide.size(), 255u);
}

TEST(MsgFormat, CatalogueTextsFormatIntoTheSharedBuffer) {
    std::vector<std::vector<std::string>> blocks(4);
    blocks[0] = {"\"n=%d\""};
    blocks[3] = {"\"%s is %d\""};
    load(catalogue(blocks));
    // Compares addresses: the result is the shared buffer itself, so a later format call
    // overwrites it.
    EXPECT_EQ(msg_format(0, 12), msg_buffer);
    EXPECT_STREQ(msg_buffer, "n=12");
    msg_format_error(0, "x", 2);
    EXPECT_STREQ(msg_buffer, "x is 2");
    // With the arguments swapped, neither conversion fits, so both stay as written.
    msg_format_error(0, 2, "x");
    EXPECT_STREQ(msg_buffer, "%s is %d");
    // The hint block is empty, and formatting its empty text also clears what the previous call
    // left in the buffer.
    msg_format_hint(0);
    EXPECT_STREQ(msg_buffer, "");
}

// The conversions of a letter, by class: i integer, f floating point, s text, ? never printed.
char conversion_class(char letter) {
    // strchr also finds the terminating null of its string, so a zero letter would be classed as
    // an integer; callers must pass real letters.
    if (std::strchr("diouxXc", letter))
        return 'i';
    if (std::strchr("fFeEgGaA", letter))
        return 'f';
    if (letter == 's')
        return 's';
    return '?';
}

// Spaces are dropped, so "g d" and "gd" both become "fi" and the two sides of a comparison may be
// spaced differently.
std::string classes_of(const std::string &letters) {
    std::string out;
    for (char c : letters)
        if (c != ' ')
            out += conversion_class(c);
    return out;
}

// Loads the shipped English catalogue anew for each test. The order in SetUp matters: the program
// folder is set, dirs_init records the folders, and only then can the language file be found by
// name.
class ShippedCatalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        dirs_init(); // the folder lookup of scan_open searches the folders it records
        msg_load_language(1);
    }
};

TEST_F(ShippedCatalogue, LoadsWithItsThirtyThreeBlocksAndHeader) {
    EXPECT_EQ(msg_language, 1);
    for (int k = 0; k < 33; ++k)
        EXPECT_NE(msg_block(k), nullptr) << k;
    // The tool test at the end expects the same number, so a text added to block 3 means changing
    // both.
    EXPECT_EQ(msg_list_count(msg_block(3)), 204);
    // The header as the language list reads it: the name line, then the tag.
    ASSERT_TRUE(scan_open("1.mes"));
    char name[256];
    // The scanner reads forward only through these calls, so the name has to be read before the
    // tag.
    scan_read_quoted_line(name, sizeof name);
    EXPECT_STREQ(name, "English");
    EXPECT_EQ(scan_read_int(), 1);
    scan_close();
}

// Checks both directions: each listed signature must match its catalogue text, and each text with
// conversions in blocks 0 to 3 must be listed.
TEST_F(ShippedCatalogue, ConversionsMatchTheSignatures) {
    std::ifstream in(std::string(TESSARINE_SOURCE_DIR) + "/data/message_signatures.txt");
    ASSERT_TRUE(in);
    std::string line;
    std::vector<std::pair<int, int>> listed;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        // A line holds the block, the text number and the conversion letters. "3 27 g d" means
        // text 27 of block 3 takes a floating-point value and then an integer.
        std::istringstream fields(line);
        int block = -1, number = -1;
        fields >> block >> number;
        std::string expected, letter;
        while (fields >> letter)
            expected += letter;
        // Asserted before use, because both numbers index into the catalogue below. The defaults
        // of -1 make a line without numbers fail here.
        ASSERT_TRUE(block >= 0 && block < 33 && number >= 0) << line;
        const char **list = msg_block(block);
        ASSERT_LT(number, msg_list_count(list)) << line;
        char letters[64];
        msg_conversions(list[number], letters, sizeof letters);
        // Compares classes and not letters, so a text may use %x where %d is listed, but not %s.
        EXPECT_EQ(classes_of(letters), classes_of(expected)) << line << ": " << list[number];
        // Remembered for the second pass, which looks for texts the list has missed.
        listed.emplace_back(block, number);
    }
    // Every text of blocks 0 to 3 that holds a conversion is listed.
    for (int block = 0; block < 4; ++block) {
        const char **list = msg_block(block);
        for (int i = 0; i < msg_list_count(list); ++i) {
            // Without an output buffer the call serves only to count the conversions.
            if (msg_conversions(list[i], nullptr, 0) == 0)
                continue;
            bool found = false;
            for (auto &p : listed)
                found = found || (p.first == block && p.second == i);
            EXPECT_TRUE(found) << "block " << block << " text " << i << " is not in the signatures";
        }
    }
}

// Runs a command and gives its output (stdout and stderr) and exit status.
std::pair<int, std::string> run(const std::string &command) {
    // popen passes on only standard output, so the redirection is needed to catch the tool's error
    // messages too.
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char chunk[512];
    // Reads until fread returns 0, at the end of the output, so the tool is not left blocked on a
    // full pipe.
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    int status = pclose(pipe);
    // A process that did not exit normally, for instance one ended by a signal, gives -1, which no
    // real exit status equals.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(MsgcatTool, PrintsTheShippedBlocksAndRejectsAShortFile) {
    std::string tool = std::string(TESSARINE_BUILD_DIR) + "/tools/msgcat ";
    auto good = run(tool + TESSARINE_SOURCE_DIR + "/data/1.mes");
    EXPECT_EQ(good.first, 0) << good.second;
    EXPECT_NE(good.second.find("block 32:"), std::string::npos) << good.second;
    EXPECT_NE(good.second.find("block  3: 204 texts, largest index 203"), std::string::npos) << good.second;
    auto conversions = run(tool + "--conversions " + TESSARINE_SOURCE_DIR + "/data/1.mes");
    // The line breaks on both sides make this match a whole line, not part of a longer one.
    EXPECT_NE(conversions.second.find("\n3 27 g d\n"), std::string::npos) << conversions.second;
    auto bad = run(tool + TESSARINE_TEST_DATA + "/msg_32_blocks.mes");
    EXPECT_NE(bad.first, 0);
    EXPECT_NE(bad.second.find("Number of messages blocks is wrong"), std::string::npos) << bad.second;
    std::string folder = temp_folder();
    std::string badnum = write_file(folder, "n.mes", catalogue({{"4 \"x\""}}));
    auto fatal = run(tool + badnum);
    // A wrong entry number ends the tool with status 1, as it ends the program in the load test
    // above.
    EXPECT_EQ(fatal.first, 1);
    EXPECT_NE(fatal.second.find("Bad error message 4,line 4"), std::string::npos) << fatal.second;
}

} // namespace
