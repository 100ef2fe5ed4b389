// The packed interface resources, reading side, and the run-length decoder under them: index
// lookups without case, both pixel forms, names without padding, entries refused at load,
// damaged streams that fall back on loose files, exact text bytes that the scanner reads, and
// packed pictures winning over files of the same name.
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/scanner.h"
#include "tests/app/itf_fixture.h"

namespace {

using namespace itf_test;

constexpr std::uint32_t rgb = 0xFFFFFF;

std::string bytes(std::initializer_list<unsigned> list) {
    std::string s;
    for (unsigned b : list)
        s += (char)b;
    return s;
}

// One index line as the pack builder writes it: the name padded to column 32, then the fields.
std::string image_line(const std::string &name, int w, int h, int offset, int size) {
    char fields[64];
    std::snprintf(fields, sizeof fields, "%6d %4d %7d %6d\n", w, h, offset, size);
    return name + std::string(name.size() < 32 ? 32 - name.size() : 0, ' ') + fields;
}

const std::string long_name = std::string(36, 'l') + ".tga"; // 40 characters

class Respack : public ItfTest {
  protected:
    void SetUp() override {
        ItfTest::SetUp();
        // The image pack, block by block: offset 0 a run block 0x84 R G B (a 2 x 2 picture);
        // 4 a literal block of two four-byte pixels; 13 one literal pixel; 17 a run cut after
        // its first colour byte; 19 one literal pixel.
        std::string pack =
            bytes({0x84, 0x10, 0x20, 0x30}) + bytes({0x02, 0xFF, 0x01, 0x02, 0x03, 0x80, 0x04, 0x05, 0x06}) +
            bytes({0x01, 0xAA, 0xBB, 0xCC}) + bytes({0x84, 0x10}) + bytes({0x01, 0x44, 0x55, 0x66});
        ASSERT_EQ(pack.size(), 23u);
        write_file(app + "/images.pak", pack);
        write_file(app + "/IMG.LST",
                   "\"images.pak\"\n" + image_line("solid.tga", 2, 2, 0, 4) +
                       image_line("iconOSX.tga", 2, 1, 4, 9) + image_line(long_name, 1, 1, 13, 4) +
                       image_line("past.tga", 1, 1, 20, 10) + image_line("wide.tga", 40000, 1, 0, 4) +
                       image_line(std::string(300, 'x'), 1, 1, 0, 4) + image_line("cut.tga", 2, 2, 17, 2) +
                       image_line("column.tga", 1, 1, 19, 4));
        write_file(app + "/texts.pak", "#junk\nline one\nline two");
        write_file(app + "/TXT.LST", "\"texts.pak\"\nhello.txt 17 6 17\nbeyond.txt 10 20 10\n");
        respack_load();
    }
};

TEST_F(Respack, IndexesSkipEntriesThatDoNotFit) {
    EXPECT_STREQ(respack.image_pack, "images.pak");
    EXPECT_GE(respack.image_fd, 0);
    ASSERT_EQ(respack.image_count, 5) << read_log();
    EXPECT_STREQ(respack.images[2].name, long_name.c_str()) << "no blanks after a long name";
    EXPECT_EQ(respack.images[2].offset, 13);
    std::string log = read_log();
    EXPECT_EQ(count_of(log, "\"past.tga\""), 1) << log;
    EXPECT_EQ(count_of(log, "\"wide.tga\""), 1) << log;
    EXPECT_EQ(count_of(log, "its name is longer than 255 bytes"), 1) << log;
    EXPECT_EQ(respack.text_count, 1);
    EXPECT_EQ(count_of(log, "\"beyond.txt\""), 1) << log;
    EXPECT_EQ(log_lines(), 4);
}

TEST_F(Respack, ImagesDecodeInBothForms) {
    int w = 0, h = 0;
    std::uint32_t *solid = respack_read_image("SOLID.TGA", &w, &h);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(solid[i], 0x00102030u) << "three-byte form: alpha 0";
    mem_free(solid);

    std::uint32_t *icon = respack_read_image("iconosx.tga", &w, &h);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon[0], 0xFF010203u) << "\"OSX.\" in the entry's name: four-byte form";
    EXPECT_EQ(icon[1], 0x80040506u);
    mem_free(icon);

    std::uint32_t *named = respack_read_image(long_name.c_str(), &w, &h);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named[0], 0x00AABBCCu);
    mem_free(named);

    EXPECT_EQ(respack_read_image("past.tga", &w, &h), nullptr);
    EXPECT_EQ(respack_read_image("cut.tga", &w, &h), nullptr) << "the stream ends inside a block";
    EXPECT_EQ(respack_read_image("absent.tga", &w, &h), nullptr);
    EXPECT_EQ(respack_read_image(nullptr, &w, &h), nullptr);
}

TEST_F(Respack, TextsAreExactBytesThatTheScannerReads) {
    int size = -1;
    char *text = respack_read_text("HELLO.TXT", &size);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(size, 17);
    EXPECT_EQ(std::string(text, 17), "line one\nline two");
    mem_free(text);
    EXPECT_EQ(respack_read_text("beyond.txt", &size), nullptr);
    EXPECT_EQ(size, 0);

    ASSERT_EQ(scan_open("hello.txt"), 1) << "no loose file: the packed copy";
    char line[64];
    scan_read_line(line, 63);
    EXPECT_STREQ(line, "line one");
    scan_close();
}

TEST_F(Respack, PicturesTakeThePackFirstAndFallBackOnFiles) {
    write_file(app + "/column.tga", read_file(fixture("column_1x3.tga")));
    write_file(app + "/cut.tga", read_file(fixture("column_1x3.tga")));
    SubImage *packed = simage_define_file("packed", "column.tga", -1, -1, 1);
    int w = 0, h = 0;
    std::uint32_t *px = simage_get_pixels(packed, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1) << "the pack's entry, not the 1 x 3 file";
    EXPECT_EQ(px[0] & rgb, 0x445566u);

    SubImage *cut = simage_define_file("cut", "cut.tga", -1, -1, 1);
    ASSERT_NE(simage_get_pixels(cut, &w, &h), nullptr);
    EXPECT_EQ(h, 3) << "a damaged packed stream leaves the loose file";
    EXPECT_EQ(log_lines(), 4) << "only the four entries refused at load\n" << read_log();
}

TEST_F(Respack, MissingIndexesLeaveEmptyTables) {
    std::remove((app + "/IMG.LST").c_str());
    write_file(app + "/TXT.LST", "\"nowhere.pak\"\nhello.txt 17 6 17\n");
    respack_load();
    EXPECT_EQ(respack.image_count, 0);
    EXPECT_EQ(respack.image_fd, -1);
    EXPECT_EQ(respack.text_fd, -1) << "the pack does not open";
    int size = 0;
    EXPECT_EQ(respack_read_text("hello.txt", &size), nullptr);

    // No library or application folder to enter: the indexes of the current folder are not read.
    write_file(root + "/elsewhere/IMG.LST", "\"p.pak\"\nsolid.tga 2 2 0 4\n");
    write_file(root + "/elsewhere/p.pak", bytes({0x84, 1, 2, 3}));
    plat_set_program_folder(root + "/missing");
    dirs_folders = DirsFolders{};
    ASSERT_EQ(::chdir((root + "/elsewhere").c_str()), 0);
    respack_load();
    EXPECT_EQ(respack.image_count, 0);
    EXPECT_STREQ(respack.image_pack, "");
}

} // namespace
