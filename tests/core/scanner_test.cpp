// The text scanner: sources and line counting, the end of a source, token readers, number
// readers and push-back, on memory sources and on temporary files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "catalogue_fixture.h"
#include "core/msg.h"
#include "core/scanner.h"
#include "platform/files.h"

using namespace catalogue_fixture;

namespace {

// Each test scans its own text; the scanner is closed afterwards whatever happened.
class Scanner : public ::testing::Test {
  protected:
    // Keeps the text alive for the whole test, because scan_open_memory gets a pointer into it
    // that must stay valid after open returns.
    std::string text_;
    void open(const std::string &text) {
        text_ = text;
        scan_open_memory(text_.data(), (int)text_.size());
    }
    // The scan functions take no handle, so the source and the end-allowed flag are shared state.
    // Both are reset here so that one test's setting cannot reach the next.
    void TearDown() override {
        scan_set_end_allowed(0);
        scan_close();
    }
};

// Loads a catalogue whose error text 5 names the source, so ScanError texts can be compared.
void load_error_texts() {
    std::vector<std::vector<std::string>> blocks(4);
    // The place in the list is the number of the text: the end-of-source message is at index 5 and
    // the range message at index 27, and the entries around them keep those places.
    blocks[3] = {"\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"end of %s\"", "\"\"",
                 "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"",          "\"\"",
                 "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"",          "\"\"",
                 "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"",          "27 \"bound %g line %d\""};
    std::string folder = temp_folder();
    std::string path = write_file(folder, "e.mes", catalogue(blocks));
    // A failed ASSERT returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(msg_load_catalogue(path.c_str(), nullptr));
}

TEST_F(Scanner, LineCounts) {
    // Carriage return and line feed are counted separately, but the pair is skipped as one line
    // end. Two skips over "a\r\nb\r\nc" pass four such characters, so the count goes from 1 to 5,
    // and with single line ends it reaches 3.
    const struct {
        const char *text;
        int lines_after_skipping_two;
    } cases[] = {{"a\r\nb\r\nc", 5}, {"a\nb\nc", 3}, {"a\rb\rc", 3}, {"a\r\rb", 3}};
    std::string folder = temp_folder();
    // Memory and file sources must give the same counts.
    for (bool from_file : {false, true}) {
        for (const auto &c : cases) {
            if (from_file) {
                ASSERT_TRUE(scan_open_file(write_file(folder, "lines.txt", c.text).c_str()));
            } else {
                open(c.text);
            }
            scan_skip_line();
            scan_skip_line();
            EXPECT_EQ(scan_line_number(), c.lines_after_skipping_two)
                << c.text << (from_file ? " (file)" : "");
            // Reading the last character next shows that the skip took both halves of a pair and
            // nothing more.
            EXPECT_EQ(scan_getc(), c.text[std::strlen(c.text) - 1]) << c.text;
            scan_close();
        }
    }
}

TEST_F(Scanner, EndOfSourceAllowedOrNot) {
    load_error_texts();
    std::string folder = temp_folder();
    std::string path = write_file(folder, "noend.txt", "one two");
    char token[64];
    ASSERT_TRUE(scan_open_file(path.c_str()));
    scan_set_end_allowed(1);
    EXPECT_EQ(scan_read_token(token, sizeof token), 0);
    EXPECT_EQ(scan_read_token(token, sizeof token), 0);
    EXPECT_STREQ(token, "two");
    EXPECT_EQ(scan_getc(), -1);
    EXPECT_TRUE(scan_end_reached());
    // "one two" has seven characters, and the read that met the end did not move the position on.
    EXPECT_EQ(scan_position(), 7);
    // Rewinding also clears the mark that the end was reached.
    scan_rewind();
    EXPECT_FALSE(scan_end_reached());
    scan_set_end_allowed(0);
    // Reads "one". The next call reads "two", runs into the end while looking for where the token
    // stops, and must throw now that the end is not allowed.
    scan_read_token(token, sizeof token);
    try {
        scan_read_token(token, sizeof token);
        FAIL() << "no ScanError";
    } catch (const ScanError &e) {
        EXPECT_EQ(std::string(e.what()), "end of " + path);
    }
    open("x");
    scan_getc();
    try {
        scan_getc();
        FAIL() << "no ScanError";
    } catch (const ScanError &e) {
        // A memory source has no path, so the message calls it "buffer".
        EXPECT_STREQ(e.what(), "end of buffer");
    }
}

TEST_F(Scanner, LargeFileAcrossBlocks) {
    std::string text;
    char word[32];
    // The words add up to 128890 bytes. Each carries its number, so a byte lost or doubled between
    // two blocks shows at the first wrong word.
    for (int i = 0; i < 20000; ++i) {
        std::snprintf(word, sizeof word, "w%d ", i);
        text += word;
    }
    std::string folder = temp_folder();
    std::string path = write_file(folder, "big.txt", text);
    ASSERT_TRUE(scan_open_file(path.c_str()));
    scan_set_end_allowed(1);
    char token[32];
    int n = 0;
    // The comma discards the return value, which only tells whether the token was quoted. An empty
    // token is what marks the end of the text.
    while (scan_read_token(token, sizeof token), token[0]) {
        std::snprintf(word, sizeof word, "w%d", n);
        ASSERT_STREQ(token, word);
        ++n;
    }
    EXPECT_EQ(n, 20000);
    EXPECT_EQ(scan_position(), (long long)text.size());
}

TEST_F(Scanner, Tokens) {
    char buffer[64];
    // The return value is 1 when a token has a quoted part, even if it starts without a quote:
    // ab"c d" is the single token "abc d". The comment line is skipped between tokens.
    open("  \"two words\" next\n# comment line\nabc ab\"c d\" \"open\nrest");
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "two words");
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "next");
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "abc d");
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 1); // unterminated: ends at the line end
    EXPECT_STREQ(buffer, "open");
    scan_set_end_allowed(1);
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "rest");
    // At an allowed end the buffer is set to an empty text, so the previous token does not linger
    // in it.
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    std::string long_token(300, 'k');
    open(long_token + " after");
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 0);
    // The size includes the terminator, so 63 characters are kept. The rest of the long token is
    // consumed as well, or the next read would return its tail instead of "after".
    EXPECT_EQ(std::strlen(buffer), 63u);
    EXPECT_EQ(scan_read_token(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "after");

    // 62 letters and the two bytes of "é" make 64, which leaves no room for the terminator, so the
    // character is dropped rather than cut in half.
    open(std::string(62, 'k') + "\xC3\xA9 x");
    scan_read_token(buffer, sizeof buffer);
    EXPECT_EQ(std::strlen(buffer), 62u); // "é" does not fit whole
    scan_read_token(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "x");
}

TEST_F(Scanner, LineReaders) {
    char buffer[64];
    // Quotes and tabs are left out of the result, and reading stops right after the closing quote,
    // so the blank before "tail" comes next.
    open("say \"hi\tthere\" tail\nnext");
    EXPECT_EQ(scan_read_quoted_line(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "say hithere");
    EXPECT_EQ(scan_getc(), ' ');

    open("a\tb\r\nline two\n");
    EXPECT_EQ(scan_read_line(buffer, 10), 1);
    EXPECT_STREQ(buffer, "a\tb");
    // Unlike the token reader, this limit does not count the terminator: 4 gives four letters, so
    // the buffer needs one byte more. The rest of the line stays unread.
    EXPECT_EQ(scan_read_line(buffer, 4), 1);
    EXPECT_STREQ(buffer, "line");
    EXPECT_EQ(scan_getc(), ' ');

    open("  key = value\nnext");
    // Leading blanks are skipped and the stop character is kept in the result. If it does not
    // occur, as in the next call, the line end stops the reading.
    EXPECT_EQ(scan_read_until(buffer, sizeof buffer, '='), 1);
    EXPECT_STREQ(buffer, "key =");
    EXPECT_EQ(scan_read_until(buffer, sizeof buffer, ';'), 1);
    EXPECT_STREQ(buffer, "value");
    scan_set_end_allowed(1);
    // 0 reports that the source ended first, but the text read up to there is still delivered.
    EXPECT_EQ(scan_read_until(buffer, sizeof buffer, ';'), 0);
    EXPECT_STREQ(buffer, "next");
    scan_set_end_allowed(0);

    // A name without quotes may contain blanks: it ends after the extension, and the blank behind
    // it is consumed too. Tabs inside a name are dropped, as the last line shows.
    open("  my file.tga rest\n\"quoted name\"\nplain\tname\n");
    scan_read_file_name(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "my file.tga");
    EXPECT_EQ(scan_getc(), 'r');
    scan_skip_line();
    scan_read_file_name(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "quoted name");
    scan_read_file_name(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "plainname");
}

TEST_F(Scanner, Searches) {
    open("x#y\nyz");
    EXPECT_EQ(scan_skip_to_char('y'), 1); // the first "y" is in a comment
    EXPECT_EQ(scan_getc(), 'z');
    // The character looked for is compared before "#" is taken as the start of a comment, so "#"
    // itself can be found.
    open("a#b");
    EXPECT_EQ(scan_skip_to_char('#'), 1);
    EXPECT_EQ(scan_getc(), 'b');

    // These texts break off a partial match. In "aaab" the third "a" must leave two letters of
    // "aab" matched instead of starting again from none, and in "NNULL" the second "N" begins the
    // real match. "NU" and "LL" on either side of a comment must not join up to "NULL".
    const struct {
        const char *text;
        const char *pattern;
        bool comments;
        int next; // the character after the match
    } cases[] = {
        {"NNULL!", "NULL", true, '!'},        {"NUNULL!", "NULL", true, '!'},
        {"abab ababc!", "ababc", false, '!'}, {"NU#L\nLL NULL!", "NULL", true, '!'},
        {"aaab!", "aab", false, '!'},
    };
    for (const auto &c : cases) {
        open(c.text);
        EXPECT_EQ(c.comments ? scan_find_text(c.pattern) : scan_match_text(c.pattern), 1) << c.text;
        EXPECT_EQ(scan_getc(), c.next) << c.text;
    }
    // The source ends inside the pattern; with the end allowed that is a result of 0, not an
    // exception.
    open("NUL");
    scan_set_end_allowed(1);
    EXPECT_EQ(scan_find_text("NULL"), 0);
}

TEST_F(Scanner, Integers) {
    // A number ends at the first character that does not belong to it, and that character stays
    // unread. A plus sign is not accepted as part of an integer: the read at "+5" gives 0 and
    // leaves the plus in place.
    open("-12x +5 99999999999 # c\n 7\n");
    EXPECT_EQ(scan_read_int(), -12);
    EXPECT_EQ(scan_getc(), 'x');
    EXPECT_EQ(scan_read_int(), 0);
    EXPECT_EQ(scan_getc(), '+');
    EXPECT_EQ(scan_read_int(), 5);
    // The low 32 bits of 99999999999 are 1215752191. The next read has to pass the comment to
    // reach 7.
    EXPECT_EQ(scan_read_int(), (int)(99999999999ll & 0xFFFFFFFF)); // wraps in 32 bits
    EXPECT_EQ(scan_read_int(), 7);

    const char *next = nullptr;
    EXPECT_EQ(scan_str_int("size: -42px", &next), -42);
    // The character directly after the number is passed as well, so "p" is gone. When nothing
    // follows the number, the pointer is set to null.
    EXPECT_STREQ(next, "x");
    EXPECT_EQ(scan_str_int("17", &next), 17);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(scan_str_int("none", nullptr), 0);
}

TEST_F(Scanner, Reals) {
    // Text before a number is skipped. "-inf" and "NaN" are read as 1e30, but "inf" without a sign
    // is skipped like other text, so "inf 4" gives 4. This reader keeps nine decimals, and a huge
    // exponent runs to infinity or to 0.
    const struct {
        const char *text;
        double value;
        bool point;
    } cases[] = {
        {"x = 3.25e2", 325, true},
        {"-inf", 1e30, false},
        {"NaN", 1e30, false},
        {"NNaN", 1e30, false},
        {"0.1234567891234", 0.123456789, true},
        {"1e2147483647", INFINITY, false},
        {"1e-400", 0, false},
        {"-2.5E+1;", -25, true},
        {"inf 4", 4, false},
        {"# 9\n 8", 8, false},
    };
    for (const auto &c : cases) {
        open(c.text);
        // Several of the texts stop right at the number's last digit, so the end must be allowed.
        scan_set_end_allowed(1);
        EXPECT_DOUBLE_EQ(scan_read_double(), c.value) << c.text;
        EXPECT_EQ(scan_decimal_point() != 0, c.point) << c.text;
        scan_close();
    }
    open("1 2.5 3");
    double x, y, z;
    scan_read_vec3(&x, &y, &z);
    EXPECT_EQ(y, 2.5);
    EXPECT_EQ(z, 3);

    const char *next = nullptr;
    // The string reader keeps more decimals than the nine of the source reader: all twelve digits
    // count here.
    EXPECT_DOUBLE_EQ(scan_str_double("at -0.123456789012e1 m", &next), -1.23456789012);
    EXPECT_STREQ(next, "m");
    // 400 decimals are far more than a double can hold; the surplus digits must not spoil the
    // value, which is close to 5/9.
    EXPECT_NEAR(scan_str_double(("0." + std::string(400, '5')).c_str(), nullptr), 5.0 / 9.0, 1e-12);
}

TEST_F(Scanner, ColourComponentsAndRange) {
    // The decimal point chooses the scale: "1" is the byte value 1, but "1.0" is a full 255, and
    // 0.5 * 255 = 127.5 is cut to 127. A value above 1 is not scaled, so "0.5e1" stays 5. Large
    // values stop at 255, but this reader lets negative ones through.
    const struct {
        const char *text;
        int value;
    } cases[] = {{"1", 1},     {"1.0", 255},   {"0.5", 127}, {"0.5e1", 5},
                 {"300", 255}, {"1e400", 255}, {"-3", -2}};
    for (const auto &c : cases) {
        // The blank ends the number before the source does, since the end is not allowed here.
        open(std::string(c.text) + " ");
        EXPECT_EQ(scan_read_color_component(), c.value) << c.text;
    }
    open("0.5 -3 300 ");
    int r, g, b;
    scan_read_rgb(&r, &g, &b);
    EXPECT_EQ(r, 127);
    // Read as part of a colour, the negative value is raised to 0.
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);

    load_error_texts();
    open("\n\n12 ");
    EXPECT_EQ(scan_read_double_range(0, 10), 10);
    std::string log = read_log();
    EXPECT_NE(log.find("bound 10 line 3\n"), std::string::npos) << log;
}

TEST_F(Scanner, PushBack) {
    open("a\nb");
    scan_getc();
    EXPECT_EQ(scan_getc(), '\n');
    EXPECT_EQ(scan_line_number(), 2);
    // Pushing back a line feed also takes back the line it had counted, so reading it again does
    // not count it twice.
    scan_ungetc('\n');
    EXPECT_EQ(scan_line_number(), 1);
    EXPECT_EQ(scan_getc(), '\n');
    EXPECT_EQ(scan_line_number(), 2);
    // Only one character can be held: "y" replaces "x", and after it the source goes on with "b".
    scan_ungetc('x');
    scan_ungetc('y');
    EXPECT_EQ(scan_getc(), 'y');
    EXPECT_EQ(scan_getc(), 'b');
    scan_ungetc(-1);
    scan_set_end_allowed(1);
    EXPECT_EQ(scan_getc(), -1);
    EXPECT_EQ(scan_peek_after_spaces(), -1);
    open("  \t x\n z");
    // Skips blanks and tabs but stops at a line end, and leaves the character it finds unread. The
    // variant used two checks below passes line ends too.
    EXPECT_EQ(scan_peek_after_spaces(), 'x');
    EXPECT_EQ(scan_getc(), 'x');
    EXPECT_EQ(scan_peek_after_spaces(), '\n');
    EXPECT_EQ(scan_peek_after_blanks(), 'z');
    open(" #c\n z");
    // Here "#" counts as an ordinary character, while the peek in the next line skips the comment
    // and finds "z".
    EXPECT_EQ(scan_peek_after_blanks(), '#');
    EXPECT_EQ(scan_peek_nonblank(), 'z');
    EXPECT_EQ(scan_next_nonblank(), 'z');
}

TEST_F(Scanner, OpenFindsTheFileWithoutRegardToCase) {
    std::string root = temp_folder();
    ASSERT_EQ(::mkdir((root + "/data").c_str(), 0755), 0);
    write_file(root + "/data", "1.mes", "hello");
    // The program folder is set before dirs_init, and the working folder is then moved away so
    // that the file cannot be found simply by being in the current folder.
    plat_set_program_folder(root);
    dirs_init();
    ASSERT_EQ(::chdir("/"), 0);
    ASSERT_TRUE(scan_open("1.MES"));
    char buffer[16];
    scan_set_end_allowed(1);
    scan_read_token(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "hello");
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd), root + "/data"); // the folder where it was found is current
    scan_close();
    EXPECT_FALSE(scan_open("missing.mes"));
}

} // namespace
