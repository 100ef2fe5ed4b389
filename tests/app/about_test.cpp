// Tests of the about box on the shipped description: one box, the scene's figures, the checked
// formats, Escape restoring the menus, the web button's address check and the shared picture.
#include "app/about.h"
#include "app/app.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "core/memory.h"
#include "platform/message_box.h"
#include "platform/url_open.h"
#include "tests/app/standard_windows_fixture.h"

namespace {

using std_windows::CatalogueText;
using std_windows::enabled_commands;

// Opens the real about box on the standard windows and examines its items, the command states
// around it and the pixels it draws. Opening addresses is switched to recording for each test, so
// a click on the web button leaves an argument list to inspect. Teardown closes the box before the
// recording and the windows beneath it go, so a test may end with the box still open.
class AboutTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        plat_url_set_recording(true);
        plat_url_recorded_clear();
        shell_web_address_set(nullptr);
    }
    void TearDown() override {
        about_close();
        shell_web_address_set(nullptr);
        plat_url_recorded_clear();
        plat_url_set_recording(false);
        StandardWindows::TearDown();
    }
    // Walks the whole table and adds 1 for each slot in use with this id; a free slot does not
    // count, whatever id it holds.
    static int windows_with_id(int id) {
        int n = 0;
        for (const WindowRecord &r : win_table)
            n += r.kind != WIN_KIND_FREE && r.id == id;
        return n;
    }
};

TEST_F(AboutTest, OpeningTwiceLeavesOneBoxWithTheSceneFigures) {
    ASSERT_EQ(about_open(), 1);
    EXPECT_EQ(about_open(), 1);
    EXPECT_EQ(windows_with_id(about_window_number), 1);
    // A second saved set would need a second restore, and closing the single box would then leave
    // the commands switched off.
    EXPECT_EQ(cmd_enabled_depth(), 1) << "one saved set";
    EXPECT_EQ(item_text(18, 1), msg_text(700));
    EXPECT_EQ(item_text(18, 3), "Vertices: 0");
    EXPECT_EQ(item_text(18, 4), "Faces: 0");
    EXPECT_EQ(item_text(18, 7), "");
    EXPECT_EQ(item_text(18, 8), msg_text(707));
}

TEST_F(AboutTest, AFormatThatDoesNotMatchItsFigureIsShownAsItStands) {
    // Each text has conversions that do not fit: %s where a number belongs, a second conversion
    // after the first, and one in a text without a figure. Formatting them would read arguments
    // that are wrong or not there, so the text has to appear unchanged.
    CatalogueText materials(701, "Materials: %s");
    CatalogueText memory(705, "Memory %d %n");
    CatalogueText web(707, "Site %d");
    ASSERT_EQ(about_open(), 1);
    EXPECT_EQ(item_text(18, 2), "Materials: %s");
    EXPECT_EQ(item_text(18, 6), "Memory %d %n");
    EXPECT_EQ(item_text(18, 8), "Site %d");
}

TEST_F(AboutTest, TheMemoryFigureCountsFromTheStart) {
    long long now = 0;
    mem_available(&now);
    // 4 GiB used since the start; a wide margin, since other processes change the free memory
    // between the two readings.
    app_memory_at_start = now + 4096LL * 1048576;
    // The figure is the start value less the present one, in MiB: 4096 * 1048576 bytes give 4096,
    // and the limits allow about 300 either way.
    double figure = about_memory_figure();
    EXPECT_GT(figure, 3800.0);
    EXPECT_LT(figure, 4400.0);
}

TEST_F(AboutTest, EscapeClosesItAndRestoresTheMenusExactly) {
    // One command off and one on, set before the snapshot, so that restoring has to bring back
    // this very state.
    menu_enable(33, 0);
    menu_enable(12, 1);
    std::set<int> before = enabled_commands();
    ASSERT_EQ(about_open(), 1);
    EXPECT_EQ(cmd_is_enabled(12), 0) << "printing is off while it is open";
    EXPECT_NE(enabled_commands(), before);
    // The key goes to the active window, so the activation is drained before Escape is queued.
    win_activate(itf_window_handle(18));
    drain();
    queue_key(SDLK_ESCAPE);
    drain();
    EXPECT_FALSE(about_is_open());
    EXPECT_EQ(itf_window_handle(18), nullptr);
    EXPECT_EQ(enabled_commands(), before);
    EXPECT_EQ(cmd_enabled_depth(), 0);
}

TEST_F(AboutTest, TheWebButtonOpensOnlyWebAddresses) {
    struct Case {
        const char *address;
        bool opened;
    };
    const Case cases[] = {
        {"https://www.example.org/tessarine", true},
        {"http://example.org/", true},
        {"file:///etc/passwd", false},
        {"javascript:x", false},
        {"https://example.org/a b", false}, // a blank would split the address
    };
    for (const Case &c : cases) {
        shell_web_address_set(c.address);
        plat_url_recorded_clear();
        ASSERT_EQ(about_open(), 1);
        // The count keeps running across cases, so it is read after opening and just before the
        // click; a refused address must raise it.
        long beeps = plat_beep_count();
        click_control(item_control(18, 8));
        if (c.opened) {
            ASSERT_EQ(plat_url_recorded().size(), 1u) << c.address;
            // The address is one argument of its own, not part of a command line that would be
            // split again.
            EXPECT_EQ(plat_url_recorded()[0], (std::vector<std::string>{"xdg-open", c.address}));
            EXPECT_EQ(plat_beep_count(), beeps);
        } else {
            EXPECT_TRUE(plat_url_recorded().empty()) << c.address;
            EXPECT_GT(plat_beep_count(), beeps) << c.address;
        }
        // Closed in every pass, so that the next address meets a newly opened box.
        about_close();
    }
    shell_web_address_set("");
    ASSERT_EQ(about_open(), 1);
    EXPECT_EQ(ctl_is_enabled(item_control(18, 8)), 0) << "no address: the button is off";
}

TEST_F(AboutTest, ThePictureOfTheDescriptionIsDrawnAndKept) {
    // Looked up before the box opens; the same pointer after closing proves that the box only
    // borrows the picture.
    SubImage *shared = simage_find(about_picture_name);
    ASSERT_NE(shared, nullptr) << "the shipped description defines it";
    ASSERT_EQ(about_open(), 1);
    drain();
    // The band's colour at the top-left corner of the box.
    PlatPoint p = screen_of(itf_window_handle(18), 2, 2);
    std::uint32_t px = 0;
    plat_read_composite({p.x, p.y, 1, 1}, &px);
    // The mask drops the top byte, so only the three colour channels are compared.
    EXPECT_EQ(px & 0xFFFFFF, 0x316AC5u);
    about_close();
    EXPECT_EQ(simage_find(about_picture_name), shared) << "not destroyed";
    EXPECT_EQ(about_open(), 1) << "and it opens again";
}

} // namespace
