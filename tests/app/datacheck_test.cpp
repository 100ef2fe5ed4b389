// The data checker on a broken copy of the shipped data: a "%s" where the signature wants a
// number, a text that has gone and a menu function outside the dispatcher's table each give
// their line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/datacheck.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the line endings as they are, so a text that is read, changed and written back
// differs only in the replaced part.
std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the first match is replaced. A failed ASSERT leaves this helper but not the calling test,
// which goes on with the file unchanged.
void replace_once(const fs::path &p, const std::string &from, const std::string &to) {
    std::string text = read_text(p);
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // checker opens the file.
    std::ofstream(p, std::ios::binary) << text;
}

bool has_line(const std::vector<std::string> &lines, const std::string &part) {
    for (const std::string &l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    return all;
}

TEST(DataCheck, TheShippedDataHasNoProblem) {
    std::vector<std::string> problems;
    EXPECT_EQ(datacheck_all(TESSARINE_SOURCE_DIR "/data", TESSARINE_SOURCE_DIR, &problems), 0)
        << joined(problems);
}

TEST(DataCheck, ABrokenCopyGivesALinePerFault) {
    fs::path copy = fs::path(std::getenv("HOME")) / "datacheck";
    // A copy left by an interrupted run must go first, because copy_file fails when its target
    // exists.
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char *name : {"0.itf", "1.mes", "1.mnu", "message_signatures.txt"})
        fs::copy_file(fs::path(TESSARINE_SOURCE_DIR "/data") / name, copy / name);
    replace_once(copy / "1.mes", "701 \"Materials: %d\"", "701 \"Materials: %s\"");
    // The number goes together with its text, so nothing is left for 705.
    replace_once(copy / "1.mes", "705 \"Memory in use: %.1f MB\"", "\"\"");
    // The space after 12 keeps longer numbers that begin with 12 from matching.
    replace_once(copy / "1.mnu", "function 12 ", "function 4242 ");
    std::vector<std::string> problems;
    // One change may cause more than one line, so the count is a lower bound and the three lines
    // are looked for by their text.
    EXPECT_GE(datacheck_all(copy.c_str(), nullptr, &problems), 3);
    std::string all = joined(problems);
    EXPECT_TRUE(has_line(problems, "block 0 number 701: conversions s differ from d")) << all;
    EXPECT_TRUE(has_line(problems, "block 0 number 705: empty")) << all;
    EXPECT_TRUE(has_line(problems, "function 4242: not in the dispatcher's table")) << all;
    fs::remove_all(copy);
}

} // namespace
