// Custom picker files: reading the hand-written fixtures of tests/data/cpk, the writer's exact
// layout, read-write-read, shared background pictures, refused damaged files (nothing kept, the
// error text with the file and the line), every prefix of a good file, and the library services.
#include <filesystem>
#include <fstream>

#include "app/subimage.h"
#include "tests/imagefiles/image_test_util.h"
#include "tests/materials/shader_fixture.h"

namespace {

constexpr int error_cpk_damaged = 202;

class CustomPickerTest : public ShaderTest {
  protected:
    void SetUp() override {
        ShaderTest::SetUp();
        imgtest::library_setup();
        cpk_pools_init();
        cells_before_ = cpk_cells_in_use();
        pickers_before_ = cpk_pickers_in_use();
    }
    void TearDown() override {
        EXPECT_EQ(cpk_cells_in_use(), cells_before_);
        EXPECT_EQ(cpk_pickers_in_use(), pickers_before_);
        ShaderTest::TearDown();
    }
    static std::string cpk_fixture(const char *name) {
        return std::string(TESSARINE_TEST_DATA) + "/cpk/" + name;
    }
    // The fixture's text with the first `from` replaced by `to`.
    static std::string edited(const char *name, const std::string &from, const std::string &to) {
        std::string text = file_text(cpk_fixture(name));
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
    CustomPicker *read_text(const std::string &text, const char *name = "t.CPK") {
        put_file(temp(name), text);
        return cpk_read(temp(name).c_str());
    }
    // A 256 x 128 Targa picture in the temporary folder.
    void put_backdrop(const char *name) {
        imgtest::Picture p = imgtest::picture_test(256, 128, false);
        ASSERT_TRUE(imgtest::picture_write("tga", temp(name), p));
    }
    static std::vector<int> colours(const CustomPicker *p) {
        std::vector<int> out;
        for (const CustomPickerCell *c = p->cells; c; c = c->next)
            out.push_back(c->colour);
        return out;
    }

  private:
    int cells_before_ = 0, pickers_before_ = 0;
};

TEST_F(CustomPickerTest, ReadsSizesGridAndCells) {
    struct Case {
        const char *file;
        int grid, named;
    } cases[] = {{"grid.CPK", 0xFF0000, 1}, {"unnamed.CPK", -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        CustomPicker *p = cpk_read(cpk_fixture(c.file).c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->cell_width, 33);
        EXPECT_EQ(p->cell_height, 25);
        EXPECT_EQ(p->width, 99);
        EXPECT_EQ(p->height, 50);
        EXPECT_EQ(p->columns, 3);
        EXPECT_EQ(p->lines, 2);
        EXPECT_EQ(p->grid_colour, c.grid);
        EXPECT_EQ(p->named_cells, c.named);
        EXPECT_EQ(p->frame, -1);
        EXPECT_EQ(p->style, -1);
        EXPECT_EQ(p->background_image, nullptr);
        EXPECT_EQ(colours(p), (std::vector<int>{0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF, 0}));
        cpk_free(p);
    }
    CustomPicker *p = cpk_read(cpk_fixture("grid.CPK").c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(cpk_cell(p, 0)->name, "Red");
    EXPECT_STREQ(cpk_cell(p, 0)->map, "red.jpg");
    EXPECT_STREQ(cpk_cell(p, 2)->map, "blue.jpg");
    EXPECT_STREQ(cpk_cell(p, 99)->name, "Black"); // clamped to the last cell
    cpk_free(p);
}

TEST_F(CustomPickerTest, NegativeSizeTakesTheBackgroundAndPicturesAreShared) {
    put_backdrop("backdrop.tga");
    std::string text = file_text(cpk_fixture("backdrop.CPK"));
    CustomPicker *a = read_text(text, "a.CPK");
    CustomPicker *b = read_text(text, "b.CPK");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width, 256);
    EXPECT_EQ(a->height, 128);
    EXPECT_EQ(a->cell_width, 128);
    EXPECT_STREQ(a->background, "backdrop.tga");
    ASSERT_NE(a->background_image, nullptr);
    EXPECT_EQ(a->background_image, b->background_image);
    std::string file = a->background_image->file_name;
    EXPECT_EQ(file, std::filesystem::absolute(temp("backdrop.tga")).lexically_normal().string());
    cpk_free(a);
    EXPECT_NE(simage_find("cpk_backdrop.tga"), nullptr);
    cpk_free(b);
    EXPECT_EQ(simage_find("cpk_backdrop.tga"), nullptr);
}

TEST_F(CustomPickerTest, ABackgroundOfAnotherFolderIsNeverTakenForAnotherPickersPicture) {
    put_backdrop("backdrop.tga");
    std::filesystem::create_directories(temp("other"));
    put_backdrop("other/backdrop.tga");
    std::string text = file_text(cpk_fixture("backdrop.CPK"));
    CustomPicker *a = read_text(text, "a.CPK");
    CustomPicker *b = read_text(text, "other/b.CPK");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->background_image, b->background_image);
    EXPECT_NE(std::string(a->background_image->file_name), b->background_image->file_name);
    cpk_free(b);
    EXPECT_NE(simage_find("cpk_backdrop.tga"), nullptr); // a's picture stays
    cpk_free(a);
    EXPECT_EQ(simage_find("cpk_backdrop.tga"), nullptr);
}

TEST_F(CustomPickerTest, OnlyAnUpperCaseShaderExtensionHasAPicker) {
    std::string shader = temp("brick.SDR");
    put_file(temp("brick.cpk"), file_text(cpk_fixture("grid.CPK")));
    EXPECT_EQ(cpk_load_for_shader(temp("brick.sdr").c_str()), nullptr);
    CustomPicker *p = cpk_load_for_shader(shader.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->columns, 3);
    cpk_free(p);
    EXPECT_EQ(cpk_load_for_shader(temp("none.SDR").c_str()), nullptr);
}

TEST_F(CustomPickerTest, WritesTheLayoutExactlyAndReadsItBack) {
    CustomPicker *p = cpk_read(cpk_fixture("grid.CPK").c_str());
    ASSERT_NE(p, nullptr);
    // The file's width and height were 100 and 50: the writer gives the whole cells' size.
    ASSERT_EQ(::chdir(temp("").c_str()), 0);
    ASSERT_EQ(cpk_write("copy.SDR", p), 1);
    std::string written = file_text(temp("copy.CPK"));
    std::string expected = file_text(cpk_fixture("grid.CPK"));
    expected.replace(expected.find("100"), 3, "99");
    EXPECT_EQ(written, expected);
    EXPECT_NE(written.find("255   0   0  \"Red\"" + std::string(30, ' ') + "\"red.jpg\"\n"),
              std::string::npos);

    name_subst_add("RED.JPG", "lib_7.jpg");
    ASSERT_EQ(cpk_write("renamed.SDR", p), 1);
    name_subst_clear();
    CustomPicker *q = cpk_read(temp("renamed.CPK").c_str());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(colours(q), colours(p));
    EXPECT_EQ(q->width, p->width);
    EXPECT_EQ(q->grid_colour, p->grid_colour);
    EXPECT_STREQ(cpk_cell(q, 0)->map, "lib_7.jpg");
    EXPECT_STREQ(cpk_cell(q, 2)->map, "blue.jpg");
    EXPECT_STREQ(cpk_cell(q, 3)->name, "Grey");
    cpk_free(q);
    cpk_free(p);
}

TEST_F(CustomPickerTest, AFailedWriteShowsTheErrorAndKeepsTheOldFile) {
    CustomPicker *p = cpk_read(cpk_fixture("grid.CPK").c_str());
    ASSERT_NE(p, nullptr);
    std::string target = temp("ro/keep.CPK");
    std::filesystem::create_directories(temp("ro"));
    put_file(target, "old");
    std::filesystem::permissions(temp("ro"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    bool writable = ::access(temp("ro").c_str(), W_OK) == 0; // running as root
    ASSERT_EQ(::chdir(temp("ro").c_str()), 0);
    int written = cpk_write("keep.SDR", p);
    std::filesystem::permissions(temp("ro"), std::filesystem::perms::owner_all);
    if (!writable) {
        EXPECT_EQ(written, 0);
        EXPECT_EQ(file_text(target), "old");
        EXPECT_TRUE(logged(21, "keep.CPK"));
    }
    cpk_free(p);
}

TEST_F(CustomPickerTest, DamagedFilesAreRefusedWithNothingKept) {
    const std::string bg = "#Background image\n\"\"";
    struct Case {
        const char *what;
        std::string from, to;
    } cases[] = {
        {"columns 0", "columns\n3", "columns\n0"},
        {"lines -3", "line\n2", "line\n-3"},
        {"1000 columns", "columns\n3", "columns\n1000"},
        {"a width smaller than the columns", "pixels)\n100", "pixels)\n2"},
        {"a negative width without background", "pixels)\n100", "pixels)\n-5"},
        {"a width of 10^9", "pixels)\n100", "pixels)\n1000000000"},
        {"a word for the height", "pixels)\n50", "pixels)\nfifty"},
        {"a word for a cell colour", "128 128 128", "128 grey 128"},
        {"background ../x.jpg", bg, "#Background image\n\"../x.jpg\""},
        {"background a/b.jpg", bg, "#Background image\n\"a/b.jpg\""},
        {"background a\\b.jpg", bg, "#Background image\n\"a\\b.jpg\""},
        {"background ..", bg, "#Background image\n\"..\""},
        {"background .hidden", bg, "#Background image\n\".hidden\""},
        {"a missing background", bg, "#Background image\n\"missing.tga\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(error_log_path());
        EXPECT_EQ(read_text(edited("grid.CPK", c.from, c.to)), nullptr);
        EXPECT_NE(log_text().find(temp("t.CPK") + " is damaged near line"), std::string::npos) << log_text();
        EXPECT_EQ(cpk_cells_in_use(), 0);
        EXPECT_EQ(cpk_pickers_in_use(), 0);
    }
}

TEST_F(CustomPickerTest, TheRefusalNamesTheFileAndTheLine) {
    std::remove(error_log_path());
    EXPECT_EQ(read_text(edited("grid.CPK", "columns\n3", "columns\n0")), nullptr);
    EXPECT_TRUE(logged(error_cpk_damaged, temp("t.CPK").c_str(), 6)) << log_text();
}

TEST_F(CustomPickerTest, ACellMapOutsideTheFolderIsLeftEmptyWithALogLine) {
    std::remove(error_log_path());
    CustomPicker *p = read_text(edited("grid.CPK", "\"red.jpg\"", "\"../y.jpg\""));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(cpk_cell(p, 0)->map, "");
    EXPECT_STREQ(cpk_cell(p, 0)->name, "Red");
    EXPECT_NE(log_text().find("../y.jpg"), std::string::npos);
    cpk_free(p);
}

TEST_F(CustomPickerTest, NamesAreCutOnACharacterAndColoursClamped) {
    // 30 bytes, then "é" whose first byte would be the 31st and whose second the 32nd.
    std::string name = std::string(30, 'n') + "\xC3\xA9" + std::string(168, 'x');
    std::string text = edited("grid.CPK", "\"Red\"", "\"" + name + "\"");
    text.replace(text.find("Y 255   0   0"), 13, "Y 300 -2 7");
    CustomPicker *p = read_text(text);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(cpk_cell(p, 0)->name), std::string(30, 'n'));
    EXPECT_STREQ(cpk_cell(p, 0)->map, "red.jpg");
    EXPECT_EQ(p->grid_colour, 0xFF0007);
    cpk_free(p);
}

TEST_F(CustomPickerTest, EveryPrefixIsReadWholeOrRefused) {
    std::string text = file_text(cpk_fixture("grid.CPK"));
    for (std::size_t n = 0; n < text.size(); ++n) {
        SCOPED_TRACE(n);
        CustomPicker *p = read_text(text.substr(0, n));
        if (p) {
            // Only the file without its last line end is whole.
            EXPECT_EQ(n, text.size() - 1);
            EXPECT_EQ(colours(p).size(), 6u);
            cpk_free(p);
        }
        EXPECT_EQ(cpk_cells_in_use(), 0);
    }
}

TEST_F(CustomPickerTest, LibraryServicesHandTheFilesAndRenameThem) {
    put_backdrop("backdrop.tga");
    std::string text = edited("grid.CPK", "#Background image\n\"\"", "#Background image\n\"backdrop.tga\"");
    CustomPicker *p = read_text(text);
    ASSERT_NE(p, nullptr);
    cpk_enum_files(p, 1, "src", "pre", 2, "dst");
    ASSERT_EQ(shaderlib_copy_calls.size(), 3u);
    const std::pair<int, const char *> expected[] = {{0, "backdrop.tga"}, {1, "red.jpg"}, {1, "blue.jpg"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shaderlib_copy_calls[i].kind, expected[i].first);
        EXPECT_EQ(shaderlib_copy_calls[i].file, expected[i].second);
        EXPECT_EQ(shaderlib_copy_calls[i].source_folder, "src");
        EXPECT_EQ(shaderlib_copy_calls[i].prefix, "pre");
        EXPECT_EQ(shaderlib_copy_calls[i].dest_volume, 2);
        EXPECT_EQ(shaderlib_copy_calls[i].dest_folder, "dst");
    }
    name_subst_add("backdrop.tga", "F12_0.tga");
    name_subst_add("BLUE.JPG", "F12_1.jpg");
    cpk_files_rename(p);
    name_subst_clear();
    EXPECT_STREQ(p->background, "F12_0.tga");
    EXPECT_STREQ(cpk_cell(p, 0)->map, "red.jpg");
    EXPECT_STREQ(cpk_cell(p, 1)->map, "");
    EXPECT_STREQ(cpk_cell(p, 2)->map, "F12_1.jpg");
    cpk_free(p);
}

} // namespace
