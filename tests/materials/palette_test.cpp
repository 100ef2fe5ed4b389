// The custom colour palette file: what the reader takes from missing, short, damaged, out-of-range
// and overlong files, and the writer's lines. The palette has the shipped picture's 10 x 6 cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/shell_services.h"
#include "core/errors.h"
#include "materials/palette.h"

namespace {

// The palette module and its file outlive a test, so both are cleared before and after each one;
// otherwise cells set by one test would show up in the next.
class PaletteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        palette_reset();
        // An ofstream creates no directories, so without this put() would silently write nothing.
        std::filesystem::create_directories(std::filesystem::path(path_pal()).parent_path());
        std::remove(path_pal());
        // Removed so that the log's mere existence later tells whether the reader reported
        // something.
        std::remove(error_log_path());
    }
    void TearDown() override {
        palette_reset();
        std::remove(path_pal());
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // palette_read() runs. Binary mode keeps each newline a single byte.
    static void put(const std::string &text) { std::ofstream(path_pal(), std::ios::binary) << text; }
    static std::string file(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string lines(int n, const char *line) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += line;
        return text;
    }
};

// Only whole triples fill cells: "1 2 3\n4 5" gives cell 0 and leaves cell 1 grey. A word stops
// the reading there, so the good third line is not taken either, and it is the one case that logs.
// Numbers are clamped to 0..255, so 300 -4 255 becomes 0xFF00FF.
TEST_F(PaletteTest, TheReaderTakesWhatItCan) {
    struct Case {
        const char *what;
        std::string text;
        int first_grey; // index of the first grey cell, 60 for none
        std::int32_t cell0;
        bool logged;
    } cases[] = {
        {"short", "1 2 3\n4 5 6\n", 2, 0x010203, false},
        {"a word in the middle", "1 2 3\n4 x 6\n7 8 9\n", 1, 0x010203, true},
        {"out of range", lines(60, "300 -4 255\n"), 60, 0xFF00FF, false},
        {"longer than the palette", lines(70, "1 2 3\n"), 60, 0x010203, false},
        {"a cut line", "1 2 3\n4 5", 1, 0x010203, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so each case clears the cells and the log itself.
        palette_reset();
        std::remove(error_log_path());
        put(c.text);
        palette_read();
        ASSERT_EQ(palette_rows(), 6);
        ASSERT_EQ(palette_columns(), 10);
        EXPECT_EQ(palette_cell(0, 0), c.cell0);
        // Cells are numbered row by row: i = 13 is row 1, column 3. Cell 0 was compared exactly
        // above.
        for (int i = 1; i < 60; ++i) {
            std::int32_t cell = palette_cell(i / 10, i % 10);
            if (i >= c.first_grey)
                EXPECT_EQ(cell, palette_grey) << i;
            else
                EXPECT_NE(cell, palette_grey) << i;
        }
        EXPECT_EQ(std::filesystem::exists(error_log_path()), c.logged);
        EXPECT_FALSE(palette_modified());
    }
}

TEST_F(PaletteTest, AMissingFileGivesGreyAndCreatesNothing) {
    palette_read();
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(palette_cell(r, c), palette_grey);
    palette_write(); // not modified: nothing written
    EXPECT_FALSE(std::filesystem::exists(path_pal()));
    EXPECT_EQ(palette_cell(99, -5), palette_grey); // clamped into the palette
}

TEST_F(PaletteTest, AModifiedPaletteIsWrittenAsLinesOfThreeNumbers) {
    palette_read();
    // 0x0A141E is 10 20 30 and goes to the second line; row 5, column 9 is the 60th and last. That
    // leaves 57 grey lines between them.
    palette_set_cell(0, 1, 0x0A141E);
    palette_set_cell(5, 9, 0xFF0000);
    EXPECT_TRUE(palette_modified());
    palette_write();
    EXPECT_FALSE(palette_modified());
    std::string text = file(path_pal());
    std::string expected = "127 127 127\n10 20 30\n" + lines(57, "127 127 127\n") + "255 0 0\n";
    EXPECT_EQ(text, expected);
    // Reset first, so the values below have to come from the file just written.
    palette_reset();
    palette_read();
    EXPECT_EQ(palette_cell(0, 1), 0x0A141E);
    EXPECT_EQ(palette_cell(5, 9), 0xFF0000);
}

} // namespace
