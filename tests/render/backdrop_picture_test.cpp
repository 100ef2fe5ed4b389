// Background pictures: loading (the document's folder, the user's choice, refusals, row order,
// letter case, FIFOs, widths beyond a page) and the picture lookups (secondary rays, the
// panorama's poles and render, top-down and bottom-up renders, thin mosaics).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../imagefiles/image_test_util.h"
#include "animation/panorama.h"
#include "app/progress.h"
#include "app/status.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "imagefiles/mif.h"
#include "platform/answers.h"
#include "preview/preview_refresh.h"
#include "render/antialias.h"
#include "render/backdrop.h"
#include "render/render_still.h"
#include "tests/app/shipped_interface.h"
#include "tests/render/render_fixture.h"

namespace {

class BackdropPictureTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        imgtest::library_setup();
        msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
        std::remove(error_log_path());
        char here[4096];
        cwd = getcwd(here, sizeof here) ? here : ".";
        folder = dir.path("pics");
        std::filesystem::create_directories(folder);
        saved_document = dirs_folders.document;
        saved_document_set = dirs_folders.document_set;
        dirs_folders.document_set = false;
        plat_answer_clear();
        progress_state_reset();
    }
    void TearDown() override {
        backdrop_reset();
        plat_answer_clear();
        dirs_folders.document = saved_document;
        dirs_folders.document_set = saved_document_set;
        final_render_active = 0;
        pano_render_active = 0;
        render_bottom_up_output = 0;
        raycast_secondary_background = 0;
        backdrop_pano_mapping = BackdropPanoMapping{};
        (void)chdir(cwd.c_str());
        RenderTest::TearDown();
    }
    static std::string log_text() {
        std::ifstream in(error_log_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path(const std::string &name) const { return folder + "/" + name; }
    // Pixel (x, y) of the test pictures: every pixel its own colour.
    static std::uint32_t colour_at(int x, int y) {
        return (std::uint32_t)(x * 7 & 255) << 16 | (std::uint32_t)(y * 9 & 255) << 8 | 0x40;
    }
    static imgtest::Picture picture(int w, int h) {
        imgtest::Picture p;
        p.width = w, p.height = h;
        p.pixels.resize((std::size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.pixels[(std::size_t)y * w + x] = colour_at(x, y);
        return p;
    }
    void write(const char *format, const std::string &name, int w, int h) {
        ASSERT_TRUE(imgtest::picture_write(format, path(name), picture(w, h))) << name;
    }
    static int load(const std::string &p) {
        std::snprintf(backdrop_settings.image_path, sizeof backdrop_settings.image_path, "%s", p.c_str());
        backdrop_settings.image = 1;
        return backdrop_load_image();
    }
    static std::uint32_t row_pixel(int x, int y) {
        const unsigned char *r = backdrop_picture_row(y);
        return r ? (std::uint32_t)r[3 * x] << 16 | (std::uint32_t)r[3 * x + 1] << 8 | r[3 * x + 2]
                 : 0xFFFFFFFF;
    }
    static std::uint32_t packed(const ShadeContext &c) {
        return (std::uint32_t)c.colour[0] << 16 | (std::uint32_t)c.colour[1] << 8 |
               (std::uint32_t)c.colour[2];
    }
    // A final render of width x height, internal size the same.
    static void render_size(int width, int height) {
        final_render_active = 1;
        still_settings.width = width;
        still_settings.height = height;
        aa_state.internal_width = width;
        backdrop_image_prepare();
    }
    imgtest::TempDir dir;
    std::string folder, cwd;
    FolderRef saved_document;
    bool saved_document_set = false;
};

TEST_F(BackdropPictureTest, FoundBesideTheDocumentOrChosenByTheUser) {
    ShippedInterface screen; // the progress window opens
    write("utga24", "pic.tga", 6, 4);
    // A moved document: the old folder is gone, the picture lies in the document's folder.
    std::snprintf(dirs_folders.document.path, sizeof dirs_folders.document.path, "%s", folder.c_str());
    dirs_folders.document_set = true;
    plat_answer_push(path("never.tga"));
    ASSERT_EQ(load("/gone/away/pic.tga"), 1);
    EXPECT_EQ(backdrop_settings.image, 1);
    EXPECT_EQ(backdrop_picture.width, 6);
    EXPECT_EQ(backdrop_picture.height, 4);
    EXPECT_DOUBLE_EQ(backdrop_picture.inv_width, 1.0 / 6);
    EXPECT_DOUBLE_EQ(backdrop_picture.base_shift, -0.75);
    EXPECT_EQ(scene_root->backdrop_located, 0);
    EXPECT_EQ(log_text(), "") << "no question and no error";
    std::string answer;
    EXPECT_EQ(plat_answer_take(answer), 1) << "the chooser was not asked";
    EXPECT_EQ(progress_state().opens, 1);
    EXPECT_FALSE(progress_window());
    EXPECT_EQ(progress_state().bars[0].maximum, 4);
    EXPECT_EQ(progress_state().bars[0].message, backdrop_progress_message);

    // Missing everywhere: error text 7, then the user's choice.
    dirs_folders.document_set = false;
    std::remove(error_log_path());
    plat_answer_push(path("pic.tga"));
    ASSERT_EQ(load("/gone/away/other.tga"), 1);
    EXPECT_NE(log_text().find(msg_format_error(backdrop_error_missing, "/gone/away/other.tga")),
              std::string::npos);
    EXPECT_EQ(scene_root->backdrop_located, 1);
    EXPECT_EQ(std::string(backdrop_settings.image_path), path("pic.tga"));

    // A cancelled choice clears the image flag.
    plat_answer_push_cancel();
    EXPECT_EQ(load("/gone/away/other.tga"), 0);
    EXPECT_EQ(backdrop_settings.image, 0);
    EXPECT_EQ(backdrop_picture.rows, nullptr);

    // An empty path fails at once.
    EXPECT_EQ(load(""), 0);
    EXPECT_EQ(backdrop_settings.image, 0);
}

TEST_F(BackdropPictureTest, RefusalsCaseAndFifos) {
    struct Case {
        const char *name;
        int expected;
        int error; // the error text in the log, -1 none
    };
    { std::ofstream(path("text.tga")) << "not a picture at all\n"; }
    write("utga24", "Mixed.TGA", 3, 2);
    ASSERT_EQ(mkfifo(path("pipe.tga").c_str(), 0600), 0);
    // 21,846 pixels wide do not fit one page per row; 21,845 do.
    for (int w : {21846, 21845}) {
        imgtest::Bytes b = imgtest::tga_header(2, 24, w, 1);
        b.resize(b.size() + (std::size_t)w * 3, 0x55);
        imgtest::bytes_write(path("wide" + std::to_string(w) + ".tga"), b);
    }
    const Case cases[] = {
        {"text.tga", 0, backdrop_error_unreadable},
        {"mixed.tga", 1, -1},
        {"pipe.tga", 0, backdrop_error_missing},
        {"wide21846.tga", 0, backdrop_error_unreadable},
        {"wide21845.tga", 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(error_log_path());
        plat_answer_clear();
        plat_answer_push_cancel();
        EXPECT_EQ(load(path(c.name)), c.expected);
        EXPECT_EQ(backdrop_settings.image, c.expected);
        if (c.error >= 0)
            EXPECT_NE(log_text().find(msg_format_error(c.error, path(c.name))), std::string::npos);
        else
            EXPECT_EQ(log_text(), "");
    }
    EXPECT_EQ(backdrop_picture.width, 21845);
    EXPECT_EQ(row_pixel(21844, 0), 0x555555u);
}

TEST_F(BackdropPictureTest, BottomUpAndTopDownFilesGiveTheSameRows) {
    // Our BMP writer stores the bottom line first; a hand-made Targa (descriptor 0x20) the top
    // line first; the TIFF in the order its writer chooses.
    write("bmp", "up.bmp", 5, 3);
    imgtest::Bytes b = imgtest::tga_header(2, 24, 5, 3, 0x20);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint32_t c = colour_at(x, y);
            b.push_back((std::uint8_t)c), b.push_back((std::uint8_t)(c >> 8)),
                b.push_back((std::uint8_t)(c >> 16));
        }
    imgtest::bytes_write(path("down.tga"), b);
    write("tiff", "pic.tif", 5, 3);
    const char *names[] = {"up.bmp", "down.tga", "pic.tif"};
    int orders[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        MifImage *slot = mif_open_read(nullptr, path(names[i]).c_str(), -1, 0, nullptr);
        ASSERT_NE(slot, nullptr);
        orders[i] = slot->bottom_up;
        mif_close(slot);
    }
    EXPECT_EQ(orders[0], 1);
    EXPECT_EQ(orders[1], 0);
    for (const char *name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(load(path(name)), 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(row_pixel(x, y), colour_at(x, y)) << x << "," << y;
    }
}

TEST_F(BackdropPictureTest, SecondaryRaysAndPanoramaPoles) {
    write("utga24", "p.tga", 8, 4);
    ASSERT_EQ(load(path("p.tga")), 1);
    // A secondary ray straight down: v = h wraps to row 0.
    raycast_secondary_background = 1;
    ShadeContext c = ray({0, 0, 0}, {0, -1, 0});
    backdrop_pixel_colour(&c);
    EXPECT_EQ(c.background_share, 1.0f);
    EXPECT_EQ(c.colour[1], (int)((colour_at(0, 0) >> 8) & 0xFF)) << "row 0";
    raycast_secondary_background = 0;
    // Below the last row the panorama mirrors back and turns half a turn.
    backdrop_pano_mapping = BackdropPanoMapping{65536, 0, 0, 4 * 65536, 8, 4, 0};
    EXPECT_EQ(backdrop_pano_sample(1, 0), colour_at(5, 3));
    EXPECT_EQ(backdrop_pano_sample(1, 1), colour_at(5, 2));
    backdrop_pano_mapping.d = -2 * 65536;
    EXPECT_EQ(backdrop_pano_sample(6, 0), colour_at(2, 2)) << "above the first row, the column wrapped";
}

TEST_F(BackdropPictureTest, PanoramaRenderOutsideThePictureIsGrey) {
    write("utga24", "wide.tga", 64, 4);
    ASSERT_EQ(load(path("wide.tga")), 1);
    backdrop_settings.panorama = 1;
    pano_render_active = 1;
    render_size(100, 80);
    ShadeContext c = ray({0, 0, 0}, {0, 0, 1});
    c.pixel_x = 99;
    c.pixel_y = 10;
    backdrop_pixel_colour(&c);
    EXPECT_EQ(c.colour[0], 127);
    EXPECT_EQ(c.colour[1], 127);
    EXPECT_EQ(c.colour[2], 127);
    c.pixel_x = 50; // q = 2 = m: the middle row
    backdrop_pixel_colour(&c);
    EXPECT_EQ(c.colour[1], 18) << "row 2 of the picture";
}

TEST_F(BackdropPictureTest, TopDownAndBottomUpRendersSampleTheSameRows) {
    const int ih = 12;
    write("utga24", "plain.tga", 4, ih);
    ASSERT_EQ(load(path("plain.tga")), 1);
    render_size(8, ih);
    for (int y = 0; y < ih; ++y) {
        SCOPED_TRACE(y);
        ShadeContext down = ray({0, 0, 0}, {0, 0, 1}), up = down;
        down.pixel_y = y;
        up.pixel_y = ih - 1 - y;
        render_bottom_up_output = 0;
        backdrop_pixel_colour(&down);
        render_bottom_up_output = 1;
        backdrop_pixel_colour(&up);
        EXPECT_EQ(packed(down), packed(up));
    }
    // The bottom line of a top-down render (y = 0) shows the picture's bottom row, not its top
    // row; its top line the top row.
    render_bottom_up_output = 0;
    ShadeContext bottom = ray({0, 0, 0}, {0, 0, 1}), top = bottom;
    top.pixel_y = ih - 1;
    backdrop_pixel_colour(&bottom);
    backdrop_pixel_colour(&top);
    EXPECT_EQ(packed(bottom), colour_at(0, ih - 1));
    EXPECT_EQ(packed(top), colour_at(0, 0));
}

TEST_F(BackdropPictureTest, ThinMosaicsRender) {
    for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::string name = "thin" + std::to_string(w) + ".tga";
        write("utga24", name, w, h);
        ASSERT_EQ(load(path(name)), 1);
        backdrop_settings.mosaic = 1;
        render_size(16, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                ShadeContext c = ray({0, 0, 0}, {0, 0, 1});
                c.pixel_x = x, c.pixel_y = y;
                backdrop_pixel_colour(&c);
                ASSERT_EQ(c.colour[2], 0x40);
            }
        final_render_active = 0;
        ShadeContext p = ray({0, 0, 0}, {0, 0, 1});
        backdrop_pixel_colour(&p);
        EXPECT_EQ(p.colour[2], 0x40) << "the preview's mosaic";
        EXPECT_NE(scaled_backdrop.pixels, nullptr);
    }
}

} // namespace

namespace {

TEST_F(BackdropPictureTest, ScaledCopiesAndTheQuickViewBackground) {
    write("utga24", "q.tga", 6, 4);
    ASSERT_EQ(load(path("q.tga")), 1);
    // A plain picture for the preview: pw x ph by nearest neighbour.
    backdrop_image_prepare();
    ASSERT_NE(scaled_backdrop.pixels, nullptr);
    EXPECT_EQ(scaled_backdrop.width, preview_width);
    EXPECT_EQ(scaled_backdrop.height, preview_height);
    EXPECT_EQ(scaled_backdrop.rows[239][319], colour_at(319 * 6 / 320, 239 * 4 / 240));
    std::vector<std::uint32_t> frame(8 * 5, 1);
    backdrop_line(frame.data(), 8, 5);
    EXPECT_EQ(frame[2 * 8 + 7], scaled_backdrop.rows[2][7]) << "copied unchanged";
    // A mosaic whose render (384 x 288) is larger than the preview: (pw w / W) x (ph h / H),
    // repeated across the quick view's frame.
    backdrop_settings.mosaic = 1;
    still_settings.width = 384, still_settings.height = 288;
    backdrop_image_prepare();
    ASSERT_EQ(scaled_backdrop.width, 320 * 6 / 384);
    ASSERT_EQ(scaled_backdrop.height, 240 * 4 / 288);
    backdrop_line(frame.data(), 8, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(frame[(std::size_t)y * 8 + x],
                      scaled_backdrop.rows[y % scaled_backdrop.height][x % scaled_backdrop.width]);
    // A panorama keeps the picture's size while it fits in memory and below 1024 a side.
    backdrop_settings.mosaic = 0;
    backdrop_settings.panorama = 1;
    backdrop_image_prepare();
    EXPECT_EQ(scaled_backdrop.width, 6);
    EXPECT_EQ(scaled_backdrop.height, 4);
    backdrop_line(frame.data(), 8, 5);
    // Without a picture nothing is scaled.
    backdrop_reset();
    EXPECT_EQ(scaled_backdrop.pixels, nullptr);
    EXPECT_EQ(backdrop_settings.image, 0);
    EXPECT_EQ(backdrop_settings.image_path[0], 0);
}

} // namespace
