// A billboard placed in the running program: the shipped standing person dropped from the
// desktop onto the floor of a copy of the sample room. ImageMagick reads both screenshots; the
// pixels that changed lie around the drop point and show the person upright, facing the
// camera, not mirrored, with its key colour cut out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/display.h"
#include "preview/preview_window.h"

namespace fs = std::filesystem;

namespace {

const std::string program = TESSARINE_BUILD_DIR "/tessarine";
constexpr int preview_w = 320, preview_h = 240;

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

// Where a first run places the preview's client area: in screen coordinates, or in the frame's
// (as the script's drop step takes them).
PlatPoint preview_client_origin(bool in_frame) {
    EXPECT_TRUE(plat_display_init());
    preview_set_position(0, 0);
    preview_place_default(preview_w, preview_h);
    int x = 0, y = 0;
    preview_get_position(&x, &y);
    PlatPoint screen = plat_frame_to_screen({x, y});
    plat_display_shutdown();
    preview_set_position(0, 0);
    return in_frame ? PlatPoint{x, y} : screen;
}

std::vector<unsigned char> rgb_of(const std::string &shot, PlatPoint at) {
    std::string raw = shot + ".rgb";
    std::string command = "convert " + shot + " -auto-orient -crop " + std::to_string(preview_w) + "x" +
                          std::to_string(preview_h) + "+" + std::to_string(at.x) + "+" + std::to_string(at.y) +
                          " +repage -depth 8 rgb:" + raw;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    long count = 0;
    double sum_x = 0, sum_y = 0;
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        ++count, sum_x += x, sum_y += y;
    }
    double mid_x() const { return (x0 + x1) / 2.0; }
    double mean_x() const { return sum_x / count; }
    double mean_y() const { return sum_y / count; }
};

TEST(BillboardProgram, TheShippedPersonDroppedOnTheFloorStandsFacingTheCamera) {
    PlatPoint origin = preview_client_origin(false), frame = preview_client_origin(true);
    fs::path root = fs::path(std::getenv("HOME")) / "billboard_program";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    // A failed run (or any run with TESSARINE_KEEP_SHOTS set) keeps its screenshots in the build
    // folder to look at.
    struct Keep {
        fs::path root;
        ~Keep() {
            fs::path kept = TESSARINE_BUILD_DIR "/billboard_program_failed";
            std::error_code ec;
            fs::remove_all(kept, ec);
            if (::testing::Test::HasFailure() || std::getenv("TESSARINE_KEEP_SHOTS"))
                fs::copy(root, kept, fs::copy_options::recursive, ec);
            fs::remove_all(root, ec);
        }
    } keep{root};
    std::string base = (root / "base.tga").string(), placed = (root / "placed.tga").string();
    const int drop_x = 190, drop_y = 225; // the floor in front of the table, lower middle
    // The background panel takes drops; Return at the quit saves the test's copy.
    std::ofstream(root / "steps.txt") << "wait 2000\nsettle 120000\ncommand 31\nwait 500\nsettle 60000\nshot " << base
                                      << "\ndrop " << frame.x + drop_x << " " << frame.y + drop_y << " "
                                      << TESSARINE_SOURCE_DIR << "/data/library/Billboards/billboard_person.bb\n"
                                      << "wait 1500\nsettle 120000\nwait 4000\nshot " << placed
                                      << "\ncommand 4\nwait 2000\nquit\nwait 2000\nquit\n";
    int status = -1;
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=" + (root / "config").string() +
                                      " XDG_DATA_HOME=" + (root / "data").string() + " timeout -k 10 240 " + program + " " +
                                      (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    std::vector<unsigned char> a = rgb_of(base, origin), b = rgb_of(placed, origin);
    ASSERT_EQ(a.size(), (std::size_t)preview_w * preview_h * 3);
    ASSERT_EQ(b.size(), a.size());

    Box changed, blue, red, skin;
    int key_patches = 0;
    long blackened = 0; // changed pixels that turned black: cut-out texels that hide the room
    auto px = [&](int x, int y) { return &b[((std::size_t)y * preview_w + x) * 3]; };
    auto is_key = [&](int x, int y) {
        const unsigned char *p = px(x, y);
        return p[0] > 200 && p[1] < 60 && p[2] > 200;
    };
    for (int y = 0; y < preview_h; ++y) {
        for (int x = 0; x < preview_w; ++x) {
            std::size_t i = ((std::size_t)y * preview_w + x) * 3;
            if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2])
                continue;
            changed.add(x, y);
            blackened += std::max({b[i], b[i + 1], b[i + 2]}) < 10;
            // By hue, since the light dims the picture: the coat's blue, the bag's red, the
            // head's skin (the table's wood and the grey walls have other proportions).
            double r = b[i], g = b[i + 1], bl = b[i + 2];
            if (bl > 15 && bl > 1.8 * r && bl > 1.5 * g)
                blue.add(x, y);
            else if (r > 15 && g < 0.4 * r && bl < 0.4 * r)
                red.add(x, y);
            else if (r > 15 && g > 0.72 * r && g < 0.92 * r && bl > 0.5 * r && bl < 0.8 * r)
                skin.add(x, y);
            if (x > 0 && y > 0 && x + 1 < preview_w && y + 1 < preview_h) {
                bool all = true;
                for (int dy = -1; dy <= 1 && all; ++dy)
                    for (int dx = -1; dx <= 1 && all; ++dx)
                        all = is_key(x + dx, y + dy);
                key_patches += all;
            }
        }
    }
    ASSERT_GT(changed.count, 100) << "the billboard is in the picture";
    EXPECT_LE(changed.x0, drop_x);
    EXPECT_GE(changed.x1, drop_x);
    EXPECT_LE(changed.y0, drop_y);
    EXPECT_GE(changed.y1 + 6, drop_y) << "around the drop point";
    ASSERT_GT(blue.count, 30) << "the coat";
    double ratio = (blue.y1 - blue.y0 + 1.0) / (blue.x1 - blue.x0 + 1.0);
    EXPECT_NEAR(ratio, 150.0 / 48.0, 0.3 * 150.0 / 48.0) << "the coat seen from the front";
    ASSERT_GT(red.count, 3) << "the bag";
    EXPECT_LT(red.mean_x(), blue.mid_x()) << "the bag at the left: not mirrored";
    ASSERT_GT(skin.count, 3) << "the head";
    EXPECT_LT(skin.mean_y(), blue.y0 + 1) << "the head above the coat: upright";
    EXPECT_EQ(key_patches, 0) << "the key colour is cut out";
    EXPECT_LT(blackened, changed.count / 4) << "the room shows through the cut-out";
    std::printf("changed %ld px in x %d..%d y %d..%d; coat %dx%d at %d,%d; bag at %.0f; head at %.0f\n", changed.count,
                changed.x0, changed.x1, changed.y0, changed.y1, blue.x1 - blue.x0 + 1, blue.y1 - blue.y0 + 1, blue.x0,
                blue.y0, red.mean_x(), skin.mean_y());

    // The saved copy keeps the billboard: one item of one quad, the person's names with their
    // codes and its picture.
    std::string dump = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool dump " + (root / "room.qdl").string() + " 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("billboards: 1 element\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("quads: 1 element\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("billboard_person.tga"), std::string::npos) << dump;
    EXPECT_NE(dump.find("language: " + std::to_string('e' * 256 + 'n')), std::string::npos) << dump;

    // Opened again, the billboard stands where it stood.
    std::string reopened = (root / "reopened.tga").string();
    std::ofstream(root / "steps2.txt") << "wait 2000\nsettle 120000\ncommand 31\nwait 500\nsettle 60000\nwait 4000\nshot "
                                       << reopened << "\nquit\nwait 2000\nquit\n";
    log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps2.txt SDL_VIDEODRIVER=dummy" +
                          " XDG_CONFIG_HOME=" + (root / "config").string() + " XDG_DATA_HOME=" + (root / "data").string() +
                          " timeout -k 10 240 " + program + " " + (root / "room.qdl").string() + " 2>&1",
                      &status);
    EXPECT_EQ(status, 0) << log;
    std::vector<unsigned char> c = rgb_of(reopened, origin);
    ASSERT_EQ(c.size(), b.size());
    long differ = 0, region = 0;
    for (int y = changed.y0; y <= changed.y1; ++y)
        for (int x = changed.x0; x <= changed.x1; ++x) {
            // The blinking marker's 15 x 15 icon at the billboard's foot is left out.
            if (std::abs(x - drop_x) <= 7 && std::abs(y - drop_y) <= 7)
                continue;
            ++region;
            std::size_t i = ((std::size_t)y * preview_w + x) * 3;
            for (int k = 0; k < 3; ++k)
                if (std::abs((int)b[i + k] - (int)c[i + k]) > 8) { // 3 % of 255
                    ++differ;
                    break;
                }
        }
    EXPECT_LT(differ, region / 100 + 1) << differ << " of " << region << " pixels differ after the reopen";

    // A still of the saved file shows the coat and no key colour: the room through the cut-out.
    std::string still = (root / "still.tga").string();
    std::string out = run_capture(TESSARINE_BUILD_DIR "/tools/render " + (root / "room.qdl").string() +
                                      " --size 320x240 --out " + still + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    std::string size = run_capture("identify -format %w,%h " + still, &status);
    EXPECT_EQ(size, "320,240");
    std::vector<unsigned char> r = rgb_of(still, {0, 0});
    ASSERT_EQ(r.size(), b.size());
    long coat = 0, key = 0, black = 0, box = 0;
    auto at = [&](int x, int y) { return &r[((std::size_t)y * preview_w + x) * 3]; };
    for (int y = 1; y + 1 < preview_h; ++y)
        for (int x = 1; x + 1 < preview_w; ++x) {
            const unsigned char *p = at(x, y);
            if (x >= changed.x0 && x <= changed.x1 && y >= changed.y0 && y <= changed.y1) {
                ++box;
                black += std::max({p[0], p[1], p[2]}) < 10;
                coat += p[2] > 15 && p[2] > 1.8 * p[0] && p[2] > 1.5 * p[1];
            }
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx) {
                    const unsigned char *q = at(x + dx, y + dy);
                    all = q[0] > 200 && q[1] < 60 && q[2] > 200;
                }
            key += all;
        }
    EXPECT_GT(coat, 30) << "the coat where the billboard stands";
    EXPECT_EQ(key, 0) << "no key colour";
    EXPECT_LT(black, box / 4) << "the room shows through the cut-out, not a black rectangle";
    std::printf("reopened: %ld of %ld pixels differ; still: coat %ld, black %ld of %ld px\n", differ, region, coat,
                black, box);

}

} // namespace
