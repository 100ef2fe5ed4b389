// The program as a user runs it, from another current folder: a scripted run that takes a
// screenshot and quits, a desktop's SIGTERM, and a display that cannot start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/paths.h"
#include "platform/display.h"
#include "preview/preview_window.h"

namespace fs = std::filesystem;

namespace {

const std::string program = TESSARINE_BUILD_DIR "/tessarine";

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

// Where a first run without stored preferences places the preview's client area on the dummy
// screen: its default place, in screen coordinates (or in the frame's, as the script's press,
// move, release and drop steps take them).
PlatPoint preview_client_origin(int w, int h, bool in_frame = false) {
    EXPECT_TRUE(plat_display_init());
    preview_set_position(0, 0);
    preview_place_default(w, h);
    int x = 0, y = 0;
    preview_get_position(&x, &y);
    PlatPoint screen = plat_frame_to_screen({x, y});
    plat_display_shutdown();
    preview_set_position(0, 0);
    return in_frame ? PlatPoint{x, y} : screen;
}

// The rows of a screenshot's area as 8-bit RGB, top row first.
std::vector<unsigned char> rgb_of(const std::string &shot, PlatPoint at, int w, int h) {
    std::string raw = shot + ".rgb";
    std::string command = "convert " + shot + " -auto-orient -crop " + std::to_string(w) + "x" + std::to_string(h) +
                          "+" + std::to_string(at.x) + "+" + std::to_string(at.y) + " +repage -depth 8 rgb:" + raw;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override {
        root = (fs::path(std::getenv("HOME")) / "run").string();
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
};

TEST_F(ProgramRun, AScriptedRunShowsTheScreenAndQuitsWithSuccess) {
    std::string shot = root + "/screen.tga";
    std::ofstream(root + "/steps.txt") << "wait 2500\nsettle 60000\nshot " << shot << "\nwait 100\nquit\n";
    int status = -1;
    run_capture("cd " + root + " && TESSARINE_SCRIPT=" + root + "/steps.txt " + program + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    int identified = -1;
    std::string size = run_capture("identify -format %wx%h " + shot + " 2>/dev/null", &identified);
    EXPECT_EQ(size, "1280x1024");
    // The preview window at its kept place below the menu bar shows the refined picture of the
    // empty document, its background of one colour, instead of the grey 204 of a window not
    // refined yet (ImageMagick gives a Targa's rows in stored order).
    bool bottom_left = run_capture("identify -format %[orientation] " + shot, &identified) == "BottomLeft";
    auto red_at = [&](int x, int y) {
        return run_capture("identify -format \"%[fx:int(255*p{" + std::to_string(x) + "," +
                               std::to_string(bottom_left ? 1023 - y : y) + "}.r)]\" " + shot,
                           &identified);
    };
    PlatPoint origin = preview_client_origin(320, 240);
    std::string pixel = red_at(origin.x + 80, origin.y + 88);
    EXPECT_NE(pixel, "204");
    EXPECT_EQ(red_at(origin.x + 280, origin.y + 218), pixel) << "one colour over the picture";
    EXPECT_NE(red_at(origin.x - 340, origin.y + 88), pixel) << "the desktop around it";
}

// A press held on a wall of the sample room washes out the other materials (the table's wood)
// and leaves the room's own material as it is; the release restores the picture.
TEST_F(ProgramRun, APressOnTheRoomWashesOutTheOtherMaterials) {
    PlatPoint origin = preview_client_origin(320, 240);
    PlatPoint frame_origin = preview_client_origin(320, 240, true);
    std::string held = root + "/held.tga", after = root + "/after.tga";
    int px = frame_origin.x + 40, py = frame_origin.y + 40; // the left wall, high up
    std::ofstream(root + "/steps.txt") << "wait 4000\nsettle 60000\npress " << px << " " << py << "\nwait 600\nshot " << held
                                       << "\nrelease " << px << " " << py << "\nwait 300\nshot " << after
                                       << "\nquit\n";
    int status = -1;
    run_capture("cd " + root + " && XDG_CONFIG_HOME=" + root + "/cfg XDG_DATA_HOME=" + root +
                    "/data TESSARINE_SCRIPT=" + root + "/steps.txt " + program + " " + TESSARINE_BUILD_DIR +
                    "/data/samples/room.qdl 2>&1",
                &status);
    EXPECT_EQ(status, 0);
    std::vector<unsigned char> a = rgb_of(held, origin, 320, 240), b = rgb_of(after, origin, 320, 240);
    ASSERT_EQ(a.size(), 320u * 240 * 3);
    ASSERT_EQ(b.size(), a.size());
    auto washed = [&](std::size_t i) {
        for (int k = 0; k < 3; ++k) {
            if (std::abs((int)a[i + k] - ((int)b[i + k] + 600) / 4) > 1)
                return false;
        }
        return true;
    };
    auto same = [&](std::size_t i) { return a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]; };
    auto at = [](int x, int y) { return (std::size_t)(y * 320 + x) * 3; };
    EXPECT_TRUE(same(at(40, 40))) << "the pressed wall";
    EXPECT_TRUE(same(at(300, 20))) << "the far wall";
    EXPECT_TRUE(same(at(160, 230))) << "the floor";
    EXPECT_TRUE(washed(at(140, 143))) << "the table top";
    long washed_count = 0, other = 0;
    for (std::size_t i = 0; i < a.size(); i += 3) {
        if (washed(i) && !same(i))
            washed_count++;
        else if (!same(i))
            other++;
    }
    EXPECT_GT(washed_count, 320 * 240 / 20) << "the table and the cabinet";
    EXPECT_EQ(other, 0) << "every pixel is either the room's own or washed out";
}

// A shader file dropped from the desktop onto a wall of the sample room, with the background
// panel open (a panel that takes drops): the walls take the checker, the table's wood stays.
TEST_F(ProgramRun, AShaderDroppedOnAWallDressesTheWallsOnly) {
    PlatPoint origin = preview_client_origin(320, 240);
    PlatPoint frame_origin = preview_client_origin(320, 240, true);
    fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root + "/room.qdl");
    std::string before = root + "/before.tga", after = root + "/after.tga";
    int px = frame_origin.x + 40, py = frame_origin.y + 40; // the left wall, high up
    // Quitting asks whether to save the changed document: Return saves the test's copy.
    std::ofstream(root + "/steps.txt") << "wait 4000\nshot " << before << "\ncommand 31\nwait 300\ndrop " << px << " "
                                       << py << " " << TESSARINE_BUILD_DIR "/data/shaders/checker.SDR\nwait 3000\nshot "
                                       << after << "\nquit\nwait 1000\nkey Return\nwait 2000\nquit\n";
    int status = -1;
    run_capture("cd " + root + " && XDG_CONFIG_HOME=" + root + "/cfg XDG_DATA_HOME=" + root +
                    "/data TESSARINE_SCRIPT=" + root + "/steps.txt timeout -k 10 120 " + program + " " + root +
                    "/room.qdl 2>&1",
                &status);
    EXPECT_EQ(status, 0);
    std::vector<unsigned char> a = rgb_of(before, origin, 320, 240), b = rgb_of(after, origin, 320, 240);
    ASSERT_EQ(a.size(), 320u * 240 * 3);
    ASSERT_EQ(b.size(), a.size());
    auto same = [&](int x, int y) {
        std::size_t i = (std::size_t)(y * 320 + x) * 3;
        return a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2];
    };
    auto changed_in = [&](int x0, int y0, int x1, int y1) {
        int changed = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x)
                changed += !same(x, y);
        }
        return changed;
    };
    EXPECT_GT(changed_in(10, 20, 50, 80), 40 * 60 * 8 / 10) << "the left wall is checkered";
    EXPECT_GT(changed_in(280, 10, 315, 60), 35 * 50 * 8 / 10) << "the far wall too";
    EXPECT_EQ(changed_in(130, 138, 170, 148), 0) << "the table top's wood is as it was";
}

// The zoom commands and File > Close on the sample, opened from a folder where the user keeps a
// "vignette.tga" of their own: zoom in on the middle half, zoom out onto the snapshot, back to
// the full view, then close. The user's file is never touched; the program's snapshot in the data
// folder is gone after the quit.
TEST_F(ProgramRun, ZoomInOutFullViewAndCloseOnTheRoom) {
    PlatPoint origin = preview_client_origin(320, 240);
    fs::create_directories(root + "/doc");
    fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root + "/doc/room.qdl");
    const std::string users_own = "the user's own picture, not ours";
    std::ofstream(root + "/doc/vignette.tga") << users_own;
    std::string a = root + "/a.tga", b = root + "/b.tga", c = root + "/c.tga", d = root + "/d.tga",
                e = root + "/e.tga";
    int cx = origin.x + 160, cy = origin.y + 120; // inside the rectangle, on the preview
    std::ofstream(root + "/steps.txt") << "wait 4000\nshot " << a << "\ncommand 40\nwait 200\nclick " << cx << " "
                                       << cy << "\nwait 3000\nshot " << b << "\ncommand 41\nwait 300\nshot " << c
                                       << "\ncommand 42\nwait 200\nclick " << cx << " " << cy
                                       << "\nwait 3000\nshot " << d << "\ncommand 3\nwait 1000\nshot " << e
                                       << "\nquit\n";
    int status = -1;
    run_capture("cd " + root + " && XDG_CONFIG_HOME=" + root + "/cfg XDG_DATA_HOME=" + root +
                    "/data TESSARINE_SCRIPT=" + root + "/steps.txt " + program + " " + root + "/doc/room.qdl 2>&1",
                &status);
    EXPECT_EQ(status, 0);
    // The placement computed without the program's menu bar can be a few rows off the running
    // program's: the rows are taken from where the rectangle's top side is inverted on C.
    {
        std::vector<unsigned char> wa = rgb_of(a, {origin.x, origin.y - 4}, 320, 248),
                                   wc = rgb_of(c, {origin.x, origin.y - 4}, 320, 248);
        ASSERT_EQ(wa.size(), 320u * 248 * 3);
        ASSERT_EQ(wc.size(), wa.size());
        for (int dy = -4; dy <= 4; ++dy) {
            int row = 60 + dy + 4, inverted = 0;
            for (int x = 100; x < 220; ++x)
                for (int k = 0; k < 3; ++k)
                    inverted += wc[(std::size_t)(row * 320 + x) * 3 + k] == 255 - wa[(std::size_t)(row * 320 + x) * 3 + k];
            if (inverted == 120 * 3) {
                origin.y += dy;
                break;
            }
        }
    }
    std::vector<unsigned char> pa = rgb_of(a, origin, 320, 240), pb = rgb_of(b, origin, 320, 240),
                               pc = rgb_of(c, origin, 320, 240), pd = rgb_of(d, origin, 320, 240),
                               pe = rgb_of(e, origin, 320, 240);
    for (const auto *p : {&pb, &pc, &pd, &pe})
        ASSERT_EQ(p->size(), 320u * 240 * 3);
    auto at = [](int x, int y) { return (std::size_t)(y * 320 + x) * 3; };
    auto mean = [&](const std::vector<unsigned char> &p, int x0, int y0, int x1, int y1, int k) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += p[at(x, y) + k];
        return sum / ((x1 - x0) * (y1 - y0));
    };
    // B: the middle half of A enlarged to the whole preview.
    EXPECT_NE(pb, pa);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(mean(pb, 0, 0, 320, 240, k), mean(pa, 80, 60, 240, 180, k), 10) << "channel " << k;
    // C: A again, with the rectangle of the zoomed part (80, 60)-(240, 180) inverted over it.
    auto inverted = [&](int x, int y) {
        for (int k = 0; k < 3; ++k)
            if (pc[at(x, y) + k] != 255 - pa[at(x, y) + k])
                return false;
        return true;
    };
    EXPECT_TRUE(inverted(160, 60)) << "the top side";
    EXPECT_TRUE(inverted(160, 61)) << "the inset outline";
    EXPECT_TRUE(inverted(80, 120)) << "the left side";
    EXPECT_TRUE(inverted(240, 120)) << "the right side";
    EXPECT_TRUE(inverted(160, 180)) << "the bottom side";
    long off_rectangle = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            bool near = (std::abs(x - 80) <= 3 || std::abs(x - 240) <= 3 || std::abs(y - 60) <= 3 ||
                         std::abs(y - 180) <= 3);
            if (!near && (pc[at(x, y)] != pa[at(x, y)] || pc[at(x, y) + 1] != pa[at(x, y) + 1] ||
                          pc[at(x, y) + 2] != pa[at(x, y) + 2]))
                off_rectangle++;
        }
    }
    EXPECT_EQ(off_rectangle, 0) << "the snapshot is A's picture";
    // D: the full view, refined again.
    EXPECT_TRUE(pd == pa) << "the full view as it was";
    // E: the empty document's background, one colour.
    long other = 0;
    for (std::size_t i = 0; i < pe.size(); i += 3)
        other += pe[i] != pe[0] || pe[i + 1] != pe[1] || pe[i + 2] != pe[2];
    EXPECT_EQ(other, 0);
    EXPECT_NE(pe, pa);
    std::ifstream kept(root + "/doc/vignette.tga");
    std::string kept_text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept_text, users_own) << "the user's own file";
    EXPECT_FALSE(fs::exists(root + "/data/tessarine/vignette.tga")) << "our snapshot removed at the quit";
}

// Tools > Cameras shows the quick view in the preview window: the room's faces in the textured
// mode, without the preview's scan-line ticks; closing the panel gives the refined room back.
TEST_F(ProgramRun, TheCameraPaletteShowsTheQuickViewAndClosingItGivesThePreviewBack) {
    PlatPoint origin = preview_client_origin(320, 240);
    std::string a = root + "/a.tga", b = root + "/b.tga", c = root + "/c.tga";
    std::ofstream(root + "/steps.txt") << "wait 4000\nshot " << a << "\ncommand 36\nwait 1000\nshot " << b
                                       << "\ncommand 30\nwait 4000\nshot " << c << "\nquit\n";
    int status = -1;
    run_capture("cd " + root + " && XDG_CONFIG_HOME=" + root + "/cfg XDG_DATA_HOME=" + root +
                    "/data TESSARINE_SCRIPT=" + root + "/steps.txt " + program + " " + TESSARINE_BUILD_DIR +
                    "/data/samples/room.qdl 2>&1",
                &status);
    EXPECT_EQ(status, 0);
    std::vector<unsigned char> pa = rgb_of(a, origin, 320, 240), pb = rgb_of(b, origin, 320, 240),
                               pc = rgb_of(c, origin, 320, 240);
    ASSERT_EQ(pa.size(), 320u * 240 * 3);
    ASSERT_EQ(pb.size(), pa.size());
    ASSERT_EQ(pc.size(), pa.size());
    auto at = [](int x, int y) { return (std::size_t)(y * 320 + x) * 3; };
    // B: the room's faces. The quick view keeps the proportions of the document's output size,
    // which can leave it a few lines shorter than the preview: the lines below 230 are not
    // looked at. The vertex colours vary over the walls, so the picture has many colours.
    std::set<std::uint32_t> colours;
    for (int y = 0; y < 230; ++y)
        for (int x = 0; x < 320; ++x)
            colours.insert((std::uint32_t)pb[at(x, y)] << 16 | (std::uint32_t)pb[at(x, y) + 1] << 8 | pb[at(x, y) + 2]);
    EXPECT_GE(colours.size(), 50u) << "the room's faces";
    // Where A shows the brown table top, B shows brown within 3 pixels.
    auto brown = [&](const std::vector<unsigned char> &p, int x, int y, int margin) {
        int r = p[at(x, y)], g = p[at(x, y) + 1], b = p[at(x, y) + 2];
        return r > g && g > b && r - b > margin;
    };
    long table = 0, missed = 0;
    for (int y = 3; y < 227; ++y) {
        for (int x = 3; x < 317; ++x) {
            if (!brown(pa, x, y, 40))
                continue;
            table++;
            bool near = false;
            for (int dy = -3; dy <= 3 && !near; ++dy)
                for (int dx = -3; dx <= 3 && !near; ++dx)
                    near = brown(pb, x + dx, y + dy, 0);
            missed += !near;
        }
    }
    EXPECT_GT(table, 1000) << "A shows the table";
    EXPECT_EQ(missed, 0) << "B shows the table where A does";
    long differ_ab = 0, differ_ac = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        differ_ab += std::abs((int)pa[i] - (int)pb[i]) > 1;
        differ_ac += std::abs((int)pa[i] - (int)pc[i]) > 1;
    }
    EXPECT_GT(differ_ab, 0) << "B is the quick view, not the refined room";
    EXPECT_EQ(differ_ac, 0) << "closing the palette gives the refined room back";
}

// A drag in the quick view of Tools > Cameras turns the camera: the quick view shows the turned
// view, closing the palette refines it, and the document saved at the quit holds it.
TEST_F(ProgramRun, ADragInTheQuickViewTurnsTheCameraAndTheRefinedPreviewFollows) {
    PlatPoint origin = preview_client_origin(320, 240);
    PlatPoint frame_origin = preview_client_origin(320, 240, true);
    std::string doc = root + "/room.qdl";
    fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", doc);
    std::string r = root + "/r.tga", a = root + "/a.tga", b = root + "/b.tga", c = root + "/c.tga";
    int px = frame_origin.x + 160, py = frame_origin.y + 120;
    std::ofstream steps(root + "/steps.txt");
    steps << "wait 4000\nshot " << r << "\ncommand 36\nwait 1000\nshot " << a << "\npress " << px << " " << py << "\n";
    for (int i = 1; i <= 10; ++i)
        steps << "move " << px + 4 * i << " " << py << "\nwait 50\n";
    steps << "release " << px + 40 << " " << py << "\nwait 500\nshot " << b << "\ncommand 30\nwait 4000\nshot " << c
          << "\ncommand 999\nkey Return\n";
    steps.close();
    int status = -1;
    run_capture("cd " + root + " && XDG_CONFIG_HOME=" + root + "/cfg XDG_DATA_HOME=" + root +
                    "/data TESSARINE_SCRIPT=" + root + "/steps.txt " + program + " " + doc + " 2>&1",
                &status);
    EXPECT_EQ(status, 0);
    std::vector<unsigned char> pr = rgb_of(r, origin, 320, 240), pa = rgb_of(a, origin, 320, 240),
                               pb = rgb_of(b, origin, 320, 240), pc = rgb_of(c, origin, 320, 240);
    ASSERT_EQ(pr.size(), 320u * 240 * 3);
    ASSERT_EQ(pa.size(), pr.size());
    ASSERT_EQ(pb.size(), pr.size());
    ASSERT_EQ(pc.size(), pr.size());
    auto differ = [](const std::vector<unsigned char> &x, const std::vector<unsigned char> &y) {
        long n = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            n += std::abs((int)x[i] - (int)y[i]) > 1;
        return n;
    };
    EXPECT_GT(differ(pa, pb), 320 * 240 / 10) << "the quick view turned";
    EXPECT_GT(differ(pr, pc), 320 * 240 / 10) << "the refined preview shows the turned camera";
    std::ifstream saved(doc, std::ios::binary), original(TESSARINE_BUILD_DIR "/data/samples/room.qdl", std::ios::binary);
    std::string saved_bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    std::string original_bytes((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(saved_bytes.empty());
    EXPECT_NE(saved_bytes, original_bytes) << "the turned camera was saved";
}

TEST_F(ProgramRun, TheDesktopsTerminationEndsTheRunNormally) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(root.c_str()) != 0)
            ::_exit(5);
        ::unsetenv("TESSARINE_SCRIPT");
        ::execl(program.c_str(), program.c_str(), (char *)nullptr);
        ::_exit(6);
    }
    ::sleep(3); // past the start: the main loop runs
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProgramRun, ADisplayThatCannotStartFailsWithOneLine) {
    int status = -1;
    std::string text = run_capture("SDL_VIDEODRIVER=no-such-driver " + program + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "tessarine: the display cannot be opened\n");
}

// Text that another program drops onto a box of the sample room, with the background panel open:
// its payload's "Shader" names the terracotta of the library seeded on the first run, which
// dresses the boxes' wood while the floor and walls stay as they were; and the same for a
// desktop drop of a seeded item list. Where the boxes are comes
// from the sample itself: the preview tool's pixels that change when the wood's colour changes.
TEST_F(ProgramRun, APayloadTextDroppedOnABoxDressesTheWood) {
    constexpr int w = 320, h = 240, wood_material = 1; // the room's materials: 0 "Walls", 1 "Wood"
    PlatPoint origin = preview_client_origin(w, h), frame_origin = preview_client_origin(w, h, true);
    fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root + "/room.qdl");
    int status = -1;
    std::string tool_output = run_capture("cd " + root + " && XDG_CONFIG_HOME=" + root + "/tool-cfg XDG_DATA_HOME=" +
                                              root + "/tool-data " TESSARINE_BUILD_DIR "/tools/preview room.qdl "
                                              "--size 320x240 --out layout.tga --edit-material " +
                                              std::to_string(wood_material) + " --diffuse 0,0,255 --quiet 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << tool_output;
    std::vector<unsigned char> plain = rgb_of(root + "/layout.tga", {0, 0}, w, h),
                               blue = rgb_of(root + "/layout-edit.tga", {0, 0}, w, h);
    ASSERT_EQ(plain.size(), (std::size_t)w * h * 3);
    ASSERT_EQ(blue.size(), plain.size());
    auto wood = [&](int x, int y) {
        std::size_t i = (std::size_t)(y * w + x) * 3;
        return plain[i] != blue[i] || plain[i + 1] != blue[i + 1] || plain[i + 2] != blue[i + 2];
    };
    // The square of side s whose pixels are all wood (or none is) that lies nearest to the point
    // given: its top left corner.
    auto square = [&](bool of_wood, int s, PlatPoint near) {
        PlatPoint best{-1, -1};
        long best_distance = -1;
        for (int y = 0; y + s <= h; ++y) {
            for (int x = 0; x + s <= w; ++x) {
                bool all = true;
                for (int dy = 0; dy < s && all; ++dy)
                    for (int dx = 0; dx < s && all; ++dx)
                        all = wood(x + dx, y + dy) == of_wood;
                long ddx = x + s / 2 - near.x, ddy = y + s / 2 - near.y, distance = ddx * ddx + ddy * ddy;
                if (all && (best_distance < 0 || distance < best_distance))
                    best = {x, y}, best_distance = distance;
            }
        }
        EXPECT_GE(best_distance, 0) << "no square of " << s;
        return best;
    };
    // The box on the middle of the wood (the table top, its largest face), a wall at the top left
    // corner and the floor at the bottom left.
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (wood(x, y))
                sx += x, sy += y, n++;
    ASSERT_GT(n, 0) << "the wood is seen";
    constexpr int box_side = 9, room_side = 24;
    PlatPoint box = square(true, box_side, {(int)(sx / n), (int)(sy / n)}), wall = square(false, room_side, {0, 0}),
              floor = square(false, room_side, {0, h});

    // The payload names the seeded terracotta; the desktop drop is the seeded marble's item list
    // (not its shader), which loads the shader beside it.
    struct Case {
        const char *name;
        bool payload; // a "droptext" of a payload, else a "drop" of a file
        const char *library_file;
        bool reddens;
    } cases[] = {{"payload", true, "Colours/TERRACOT.SDR", true}, {"list", false, "Patterns/MARBLE.TXT", false}};
    for (const Case &c : cases) {
        std::string run = root + "/" + c.name;
        fs::create_directories(run);
        fs::copy_file(root + "/room.qdl", run + "/room.qdl");
        std::string lib = run + "/data/tessarine/Library/" + c.library_file;
        std::string at = std::to_string(frame_origin.x + box.x + box_side / 2) + " " +
                         std::to_string(frame_origin.y + box.y + box_side / 2);
        std::string drop = c.payload ? "droptext " + at + " <XML.Items><Item><Shader>" + path_to_file_url(lib) +
                                           "</Shader></Item></XML.Items>"
                                     : "drop " + at + " " + lib;
        std::string before = run + "/before.tga", after = run + "/after.tga";
        std::ofstream(run + "/steps.txt") << "wait 15000\ncommand 31\nwait 500\nshot " << before << "\n" << drop
                                          << "\nwait 10000\nshot " << after
                                          << "\nquit\nwait 1000\nkey Return\nwait 2000\nquit\n";
        std::string output = run_capture("cd " + run + " && XDG_CONFIG_HOME=" + run + "/cfg XDG_DATA_HOME=" + run +
                                             "/data TESSARINE_SCRIPT=" + run + "/steps.txt timeout -k 10 120 " + program +
                                             " " + run + "/room.qdl 2>&1",
                                         &status);
        EXPECT_EQ(status, 0) << c.name << ": " << output;
        ASSERT_TRUE(fs::exists(lib)) << c.name << ": the seeded library";

        // ImageMagick's RMSE between the two screenshots over a square of the preview.
        auto rmse = [&](PlatPoint p, int s) {
            std::string crop = "[" + std::to_string(s) + "x" + std::to_string(s) + "+" +
                               std::to_string(origin.x + p.x) + "+" + std::to_string(origin.y + p.y) + "]";
            int compared = -1;
            std::string text = run_capture("compare -metric RMSE " + run + "/before.png" + crop + " " + run +
                                               "/after.png" + crop + " null: 2>&1",
                                           &compared);
            std::size_t open = text.find('(');
            return open == std::string::npos ? -1.0 : std::atof(text.c_str() + open + 1);
        };
        for (const std::string &shot : {before, after}) {
            std::string png = shot.substr(0, shot.size() - 4) + ".png";
            ASSERT_EQ(std::system(("convert " + shot + " -auto-orient " + png).c_str()), 0);
        }
        EXPECT_GT(rmse(box, box_side), 0.05) << c.name << ": the box changed";
        EXPECT_EQ(rmse(wall, room_side), 0.0) << c.name << ": the wall is as it was";
        EXPECT_EQ(rmse(floor, room_side), 0.0) << c.name << ": the floor is as it was";
        if (!c.reddens)
            continue;
        // The terracotta is reddest in red, and redder than the wood it replaced.
        auto mean_of = [&](const std::string &shot, double *mean) {
            std::vector<unsigned char> rgb = rgb_of(shot, {origin.x + box.x, origin.y + box.y}, box_side, box_side);
            ASSERT_EQ(rgb.size(), (std::size_t)box_side * box_side * 3);
            for (std::size_t i = 0; i < rgb.size(); ++i)
                mean[i % 3] += rgb[i] / double(box_side * box_side);
        };
        double wood_mean[3] = {0, 0, 0}, dressed[3] = {0, 0, 0};
        mean_of(before, wood_mean);
        mean_of(after, dressed);
        EXPECT_GT(dressed[0], dressed[1]) << "reddest in red";
        EXPECT_GT(dressed[0], dressed[2]) << "reddest in red";
        EXPECT_GT(dressed[0] - dressed[1], wood_mean[0] - wood_mean[1]) << "redder than the wood";
    }
}

} // namespace
