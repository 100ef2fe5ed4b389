// The animation and panorama render dialogs in the running program on a copy of the sample room:
// a script opens the animation dialog (command 155), types the size, rate and range, chooses the
// QuickTime type whose codec window it confirms, names the movie, chooses the folder and renders;
// ffprobe and ffmpeg read the movie and ImageMagick the screenshots. A second run opens the
// panorama dialog (command 150). Every point comes from the windows of the shipped description,
// opened here, and from the popup list's own layout.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "animation/anim_render_dialog.h"
#include "animation/pano_render_dialog.h"
#include "app/toggles.h"
#include "core/msg.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

// Returns the output and sets the exit code. The code is -1 when the pipe cannot be opened or the
// command is ended by a signal, because WIFEXITED is false in both cases.
std::string run_capture(const std::string &command, int *status) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    int raw = p ? ::pclose(p) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

// Returns the text between "key=" and the end of its line: "width" in "width=64" gives "64". A key
// that is not there gives an empty string, which then fails the comparison with the expected
// value.
std::string probed(const std::string &text, const std::string &key) {
    std::size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 1;
    return text.substr(at, text.find('\n', at) - at);
}

std::string pair(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

class RenderDialogsProgram : public std_windows::StandardWindows {
  protected:
    // Needs the window to be open. A missing control is recorded as a failure and gives (0, 0), so
    // the test goes on without following a null pointer.
    static PlatPoint centre_of(int window, int item) {
        Control *c = item_control(window, item);
        EXPECT_NE(c, nullptr) << window << " " << item;
        return c ? screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2) : PlatPoint{0, 0};
    }
    // The middle of a described item of an open window, whether or not a control stands on it.
    static PlatPoint described_centre(int window, int item) {
        // The position and size are in the window's own coordinates; screen_of turns the middle
        // into a screen point.
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(itf_item_position(window, item, &x, &y), 1);
        itf_item_size(window, item, &w, &h);
        return screen_of(itf_window_handle(window), x + w / 2, y + h / 2);
    }
    // A screen point as the press, move and release steps take it (frame-client).
    static PlatPoint frame_point(PlatPoint screen) {
        // Subtracts the place of the frame's origin on the screen. Click steps take the screen
        // point as it is, so only the points for press, move and release go through here.
        PlatPoint origin = plat_frame_to_screen({0, 0});
        return {screen.x - origin.x, screen.y - origin.y};
    }
    // The geometry "WxH+X+Y" of an open window's whole rectangle on the screen.
    static std::string window_rect(int window) {
        WindowRecord *r = itf_window_handle(window);
        EXPECT_NE(r, nullptr) << window;
        // The function returns a value, so it cannot use ASSERT to stop. After the recorded
        // failure it hands back a one-pixel rectangle that the crop can still read.
        if (!r)
            return "1x1+0+0";
        PlatPoint at = screen_of(r, 0, 0);
        return std::to_string(r->width) + "x" + std::to_string(r->height) + "+" + std::to_string(at.x) + "+" +
               std::to_string(at.y);
    }
    // Goes to the end of the field and deletes up to 30 characters before typing, so that the new
    // value replaces the old one and is not added to it.
    static std::string typed(PlatPoint field, const std::string &text) {
        std::string s = "click " + pair(field) + "\nkey End\n";
        for (int i = 0; i < 30; ++i)
            s += "key Backspace\n";
        return s + "text " + text + "\n";
    }
    static std::string run_program(const fs::path &root, const std::string &steps, int *status) {
        // The stream is a temporary and closes at the end of this statement, so the script is
        // fully on disk before the program starts.
        std::ofstream(root / "steps.txt") << steps;
        // Changing into the root lets the script be named without a path. The dummy video driver
        // needs no display, and the config and data folders inside the root keep the user's own
        // settings out of the run. A program still running after 400 seconds is ended and gives a
        // status other than 0.
        return run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                               " XDG_CONFIG_HOME=" + (root / "config").string() +
                               " XDG_DATA_HOME=" + (root / "data").string() + " timeout -k 10 400 " +
                               TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                           status);
    }
    // Errors are discarded, so a missing or unreadable screenshot gives an empty string.
    static std::string identify(const fs::path &file) {
        int status = -1;
        return run_capture("identify -format %m:%wx%h " + file.string() + " 2>/dev/null", &status);
    }
    // Pixels that differ between two screenshots inside a rectangle.
    double differing(const fs::path &a, const fs::path &b, const std::string &rect) const {
        // Both crops drop their offset with +repage so that they line up for the comparison. The
        // AE metric is the count of differing pixels, which compare prints on stderr, hence the
        // redirection; text that does not start with a number reads as 0.
        int status = -1;
        std::string ca = (root / "crop-a.png").string(), cb = (root / "crop-b.png").string();
        std::string v = run_capture("convert " + a.string() + " -crop " + rect + " +repage " + ca + " && convert " +
                                        b.string() + " -crop " + rect + " +repage " + cb +
                                        " && compare -metric AE " + ca + " " + cb + " null: 2>&1",
                                    &status);
        return std::atof(v.c_str());
    }
    // Starts from an empty folder and a fresh copy of the room, so nothing the program saves can
    // touch the sample itself.
    void make_root(const char *name) {
        root = fs::path(std::getenv("HOME")) / name;
        fs::remove_all(root);
        for (const char *d : {"out", "config", "data"})
            fs::create_directories(root / d);
        fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    }
    fs::path root;
};

TEST_F(RenderDialogsProgram, TheAnimationDialogRendersAQuickTimeMovie) {
    // The dialog is opened in the test process only to measure it. Its points and rectangle must
    // be read before it is closed, since they come from live controls and windows.
    ASSERT_EQ(anim_dlg_open(1), 1);
    PlatPoint width = centre_of(32, 40), height = centre_of(32, 42), rate = centre_of(32, 50),
              range = centre_of(32, 601), first = centre_of(32, 503), last = centre_of(32, 504),
              name = centre_of(32, 10), folder = centre_of(32, 170), render = centre_of(32, 142),
              type = centre_of(32, 20);
    std::string dialog_rect = window_rect(32);
    anim_dlg_close();
    const char *types[16];
    int count = 0;
    // The list ends at a null entry; the limit of 16 keeps the copy inside the array.
    for (; count < 16 && msg_block(15)[count]; ++count)
        types[count] = msg_block(15)[count];
    PlatPoint row{};
    ASSERT_EQ(ctl_popup_row_point(32, 1020, count, types, 0, 6, type, &row.x, &row.y), 1);
    ASSERT_TRUE(itf_window_open(63, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    std::string codec_rect = window_rect(63);
    itf_window_close(63);
    // The window that asks about saving appears after quit, so the place of its button is measured
    // beforehand like the others.
    ASSERT_TRUE(itf_window_open(21, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    PlatPoint dont_save = described_centre(21, 22);
    itf_window_close(21);

    make_root("anim_dialog_program");
    fs::path out = root / "out", movie = out / "circle.mov";
    std::ostringstream steps;
    // The type is chosen in one drag: press opens the list, release on the row picks it. The
    // folder's answer is given before the click that asks for it. After the render the script
    // waits for the movie and then for the _tmp file to go, since the movie's name alone does not
    // show that writing has ended.
    steps << "wait 500\nsettle 120000\ncommand 155\nwait 800\nshot " << (root / "shot1.tga").string() << "\n"
          << typed(width, "64") << typed(height, "48") << typed(rate, "10") << "click " << pair(range) << "\n"
          << typed(first, "1") << typed(last, "5") << "press " << pair(frame_point(type)) << "\nwait 300\nmove "
          << pair(frame_point(row)) << "\nwait 200\nrelease " << pair(frame_point(row)) << "\nwait 800\nshot "
          << (root / "shot2.tga").string() << "\nkey Return\nwait 500\n"
          << typed(name, "circle") << "answer " << out.string() << "\nclick " << pair(folder) << "\nwait 300\nclick "
          << pair(render) << "\nwait-for " << movie.string() << " 240000\nwait-gone " << movie.string()
          << "_tmp 60000\nwait 1000\nshot " << (root / "shot3.tga").string() << "\nquit\nwait 1500\nclick "
          << pair(dont_save) << "\nwait 2000\n";
    int status = -1;
    std::string log = run_program(root, steps.str(), &status);
    EXPECT_EQ(status, 0) << log;
    for (const char *shot : {"shot1.tga", "shot2.tga", "shot3.tga"})
        EXPECT_EQ(identify(root / shot), "TGA:1280x1024") << shot;
    // The first shot has only the dialog open, so a change inside the codec window's rectangle
    // shows that choosing the type brought that window up.
    EXPECT_GT(differing(root / "shot1.tga", root / "shot2.tga", codec_rect), 0) << "the codec window is up";
    EXPECT_GT(differing(root / "shot1.tga", root / "shot3.tga", dialog_rect), 0) << "the dialog has gone";

    ASSERT_TRUE(fs::exists(movie)) << log;
    // Decodes the stream to count its frames and does not rely on the header. Frames 1 to 5 give
    // 5, and the typed rate of 10 reads back as "10/1".
    std::string info = run_capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
                                       movie.string() + " 2>&1",
                                   &status);
    EXPECT_EQ(probed(info, "nb_read_frames"), "5") << info;
    EXPECT_EQ(probed(info, "width"), "64") << info;
    EXPECT_EQ(probed(info, "height"), "48") << info;
    EXPECT_EQ(probed(info, "r_frame_rate"), "10/1") << info;
    EXPECT_EQ(probed(info, "codec_name"), "mjpeg") << info;
    // Decodes the whole movie to nowhere with only errors printed, so damage anywhere in the
    // stream can show, not just in what the probe reads.
    std::string errors = run_capture("ffmpeg -v error -i " + movie.string() + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_FALSE(fs::exists(out / "circle.mov_tmp"));
    // After a failure the folder stays, with the script, the screenshots and the movie, so that
    // the run can be looked into.
    if (!HasFailure())
        fs::remove_all(root);
}

TEST_F(RenderDialogsProgram, ThePanoramaDialogOpensFromItsCommand) {
    // As above, the dialog is opened here only for its rectangle and closed before the program
    // runs.
    pano_dlg_open(1);
    ASSERT_EQ(pano_dlg.open, 1);
    std::string dialog_rect = window_rect(31);
    pano_dlg_close();
    make_root("pano_dialog_program");
    // One shot before the command and one after. Nothing is edited in between, so quit is not
    // followed by a click to turn down saving.
    std::string steps = "wait 500\nsettle 120000\nshot " + (root / "shot1.tga").string() +
                        "\ncommand 150\nwait 800\nshot " + (root / "shot2.tga").string() + "\nquit\nwait 1500\n";
    int status = -1;
    std::string log = run_program(root, steps, &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(identify(root / "shot1.tga"), "TGA:1280x1024");
    EXPECT_EQ(identify(root / "shot2.tga"), "TGA:1280x1024");
    EXPECT_GT(differing(root / "shot1.tga", root / "shot2.tga", dialog_rect), 0) << "the panorama dialog is up";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
