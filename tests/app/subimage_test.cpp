// Named pictures: lookups by name and file, bottom-up files, the once-only reports of missing,
// unreadable and oversized files, drawing with and without kept pixels, releasing pixels, and
// the fatal redefinition.
#include <cstring>
#include <string>

#include "app/control_draw.h"
#include "app/controls.h"
#include "app/draw.h"
#include "core/memory.h"
#include "tests/app/itf_fixture.h"

namespace {

using namespace itf_test;
using Subimage = ItfTest;

constexpr std::uint32_t white = 0xFFFFFF;
constexpr std::uint32_t rgb = 0xFFFFFF;
// The hand-made 1 x 3 bottom-up fixture, as it must come out: top row first.
constexpr std::uint32_t top = 0xC00000, middle = 0x00C000, bottom = 0x0000C0;

WindowRecord *white_port() {
    WindowRecord *r = win_open(1, 100, 100, 60, 60, 3, "", 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    win_set_current(r);
    gr_fill_port(tes_color((int)white));
    return r;
}

std::uint32_t at(WindowRecord *r, int x, int y) { return plat_get_pixel(r->handle, x, y) & rgb; }

TEST_F(Subimage, FoundByNameOrFileWithoutCase) {
    SubImage *p = simage_define_file("Button", "pictures/Button_Up.tga", 1, 2, 1);
    EXPECT_EQ(simage_find("button"), p);
    EXPECT_EQ(simage_find("PICTURES/button_up.TGA"), p);
    EXPECT_EQ(simage_find("other"), nullptr);
    EXPECT_EQ(simage_find(nullptr), nullptr);
    EXPECT_EQ(p->width, -1);
    EXPECT_EQ(p->thumb_colour, 1);
    EXPECT_EQ(p->key_colour, 2);
    EXPECT_EQ(simage_destroy(p), 1);
    EXPECT_EQ(simage_find("button"), nullptr);
    EXPECT_EQ(simage_destroy(nullptr), 0);
}

TEST_F(Subimage, BottomUpFileComesOutTopRowFirst) {
    write_file(app + "/pictures/column.tga", read_file(fixture("column_1x3.tga")));
    SubImage *kept = simage_define_file("kept", "pictures/column.tga", -1, -1, 1);
    int w = 0, h = 0;
    std::uint32_t *px = simage_get_pixels(kept, &w, &h);
    ASSERT_NE(px, nullptr) << read_log();
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(px[0] & rgb, top);
    EXPECT_EQ(px[1] & rgb, middle) << "the middle row stays in place";
    EXPECT_EQ(px[2] & rgb, bottom);
    EXPECT_NE(kept->flags & simage_loaded, 0);

    // A picture that keeps nothing knows its size, has no pixels, and reads its file to draw.
    SubImage *plain = simage_define_file("plain", "PICTURES/COLUMN.TGA", -1, -1, 0);
    EXPECT_EQ(simage_get_pixels(plain, &w, &h), nullptr);
    EXPECT_EQ(simage_get_size(plain, &w, &h), 1);
    EXPECT_EQ(h, 3);
    WindowRecord *r = white_port();
    EXPECT_EQ(simage_draw(plain, 5, 6), 1);
    EXPECT_EQ(at(r, 5, 6), top);
    EXPECT_EQ(at(r, 5, 8), bottom);
    EXPECT_EQ(at(r, 5, 9), white);
    EXPECT_EQ(read_log(), "");
}

TEST_F(Subimage, FailedPicturesAreReportedOnceAndNotTriedAgain) {
    // One byte: too short for every reader, including the preview format that takes any file
    // of its size without a mark.
    write_file(app + "/garbage.tga", "x");
    write_file(app + "/huge.tga", read_file(fixture("huge_header.tga")));
    white_port();
    struct Case {
        const char *file;
        int error;
        int flag;
    };
    const Case cases[] = {
        {"missing.tga", 14, simage_missing},
        {"garbage.tga", 9, simage_unreadable},
        // 8192 x 8192 claimed by a short file: refused by its size before any block is asked for.
        {"huge.tga", 9, simage_unreadable},
    };
    for (const Case &c : cases) {
        std::remove(error_log_path());
        SubImage *p = simage_define_file(c.file, c.file, -1, -1, 1);
        EXPECT_EQ(simage_draw(p, 0, 0), 0) << c.file;
        EXPECT_EQ(simage_draw(p, 0, 0), 0) << c.file;
        EXPECT_EQ(simage_get_size(p, nullptr, nullptr), 0) << c.file;
        EXPECT_EQ(reported(c.error, c.file), 1) << c.file << "\n" << read_log();
        EXPECT_EQ(log_lines(), 1) << c.file << "\n" << read_log();
        EXPECT_EQ(p->flags & (simage_missing | simage_unreadable), c.flag) << c.file;
        EXPECT_EQ(p->pixels, nullptr);
    }
}

TEST_F(Subimage, ReleasedPicturesStillDraw) {
    write_file(app + "/column.tga", read_file(fixture("column_1x3.tga")));
    SubImage *file = simage_define_file("file", "column.tga", -1, -1, 1);
    auto *block = (std::uint32_t *)mem_alloc(2 * sizeof(std::uint32_t));
    block[0] = 0x123456;
    block[1] = 0x654321;
    SubImage *made = simage_define("made", block, 2, 1, -1, -1, 0);
    EXPECT_EQ(simage_get_pixels(made, nullptr, nullptr), block) << "loaded at once";
    ASSERT_NE(simage_get_pixels(file, nullptr, nullptr), nullptr);

    simage_release_pixels();
    EXPECT_EQ(file->pixels, nullptr);
    EXPECT_EQ(file->flags & simage_loaded, 0);
    EXPECT_EQ(made->pixels, block) << "a picture made from pixels has nothing to load them from";

    WindowRecord *r = white_port();
    EXPECT_EQ(simage_draw(file, 1, 1), 1);
    EXPECT_EQ(simage_draw(made, 10, 1), 1);
    EXPECT_EQ(at(r, 1, 1), top);
    EXPECT_EQ(at(r, 1, 3), bottom);
    EXPECT_EQ(at(r, 10, 1), 0x123456u);
    EXPECT_EQ(at(r, 11, 1), 0x654321u);
    EXPECT_NE(file->pixels, nullptr) << "loaded again";
}

// The low-memory release never frees pixels a control draws from: those stay until no control
// uses them, and the control redraws them whole.
TEST_F(Subimage, ReleaseKeepsThePixelsOfLiveControls) {
    write_file(app + "/column.tga", read_file(fixture("column_1x3.tga")));
    SubImage *used = simage_define_file("used", "column.tga", -1, -1, 1);
    SubImage *idle = simage_define_file("idle", "column.tga", -1, -1, 1);
    int w = 0, h = 0;
    std::uint32_t *pixels = simage_get_pixels(used, &w, &h);
    ASSERT_NE(pixels, nullptr);
    ASSERT_NE(simage_get_pixels(idle, nullptr, nullptr), nullptr);
    ctl_library_init();
    WindowRecord *r = white_port();
    Control *c = ctl_create(CTL_LABEL, r, 5, 1, w, h);
    ctl_set_image(c, pixels, w, h, CTL_IMAGE_TRACK);
    ctl_show(c, 1);

    simage_release_pixels();
    EXPECT_EQ(used->pixels, pixels) << "a control still draws them";
    EXPECT_NE(used->flags & simage_loaded, 0);
    EXPECT_EQ(idle->pixels, nullptr);
    ctl_redraw(c);
    EXPECT_EQ(at(r, 5, 1), top);
    EXPECT_EQ(at(r, 5, 3), bottom);

    ctl_destroy(c);
    simage_release_pixels();
    EXPECT_EQ(used->pixels, nullptr) << "no control uses them any more";
}

TEST_F(Subimage, PreloadLoadsTheKeptPictures) {
    write_file(app + "/column.tga", read_file(fixture("column_1x3.tga")));
    SubImage *kept = simage_define_file("kept", "column.tga", -1, -1, 1);
    SubImage *plain = simage_define_file("plain", "column.tga", -1, -1, 0);
    simage_preload_kept();
    EXPECT_NE(kept->flags & simage_loaded, 0);
    EXPECT_NE(kept->pixels, nullptr);
    EXPECT_EQ(plain->flags & simage_loaded, 0) << "only the kept ones";
    simage_destroy_all();
    EXPECT_EQ(simage_find("kept"), nullptr);
    EXPECT_EQ(simage_destroy(nullptr), 0);
}

class SubimageDeathTest : public ItfTest {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ItfTest::SetUp();
    }
};

TEST_F(SubimageDeathTest, DefiningAKnownNameIsFatal) {
    simage_define_file("twice", "a.tga", -1, -1, 0);
    EXPECT_EXIT(
        {
            simage_define_file("TWICE", "b.tga", -1, -1, 0);
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(count_of(read_log(), "simage ecrasement\n"), 1);
    // A name that is another picture's file name is known as well.
    EXPECT_EXIT(
        {
            simage_define("a.tga", nullptr, 0, 0, -1, -1, 0);
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
