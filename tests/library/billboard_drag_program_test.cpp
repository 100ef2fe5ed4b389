// A billboard's whole life in the running program: the sample room with a second camera "Corner"
// is written by the document writer; one scripted run drags the standing person from the
// library browser onto the floor, turns it toward the camera in the billboard dialog, looks
// through the second camera, renders a still, drags the person 60 px to the right and puts it
// back with Undo, then saves. ImageMagick reads every picture; the billboard's pixels are those
// that differ from a first run's shots of the same views without it. qdltool reads the saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editors/camera_table.h"
#include "render/camera.h"
#include "render/render_still.h"
#include "tests/library/browser_program_support.h"
#include "tests/scene/document_fixture.h"

namespace fs = std::filesystem;

namespace {

using browser_run::preview_h;
using browser_run::preview_w;

// P: the floor just in front of the table, which both cameras see (the floor nearer to either eye
// is below its picture).
constexpr double floor_point[3] = {300, 0, 150};
constexpr double person_middle[3] = {300, 100, 150}; // a point of the person's coat above P
constexpr double corner_eye[3] = {560, 160, 30}, corner_target[3] = {300, 90, 200};
constexpr double coat_ratio = 150.0 / 48.0; // the coat's height over its width in the picture

// A preview pixel (window rows from the top) of a world point seen through a camera record.
PlatPoint project(const CameraRecord &record, const double *p) {
    CameraRecord r = record;
    camera_apply_to_view(&r);
    camera_set_view_type(view_perspective);
    camera_set_aspect(preview_w, preview_h);
    camera_setup(view_perspective);
    double image[3];
    camera_world_to_image(image, p);
    double u = image[0] / image[2], v = image[1] / image[2];
    int x = (int)std::trunc((u + 1.0) * preview_w * 0.5 - 0.5), line = (int)std::trunc((v + 1.0) * preview_h * 0.5 - 0.5);
    return {x, preview_h - 1 - line};
}

// The sample room opened, a second camera added and the still written as a 320 x 240 Targa into
// the test's folder, saved by the document writer; the points P and the person's middle through
// both cameras.
struct Room : DocumentFixture {
    void TestBody() override {}
    PlatPoint p_entrance, p_corner, middle_corner, middle_entrance;
    void write_to(const fs::path &path) {
        SetUp();
        ASSERT_TRUE(open_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl"));
        CameraRecord c = camera_record_default();
        std::strcpy(c.name, "Corner");
        for (int k = 0; k < 3; ++k)
            c.eye[k] = corner_eye[k], c.target[k] = corner_target[k];
        c.fov = 50;
        ASSERT_EQ(camera_add_record(&c), 2);
        std::string folder = path.parent_path().string() + "/";
        std::memset(still_settings.output_folder, 0, sizeof still_settings.output_folder);
        std::memset(still_settings.output_name, 0, sizeof still_settings.output_name);
        std::strcpy(still_settings.output_folder, folder.c_str());
        std::strcpy(still_settings.output_name, "still.tga");
        still_settings.output_type = 2; // Targa
        still_settings.width = 320, still_settings.height = 240;
        write(path.string());
        p_entrance = project(camera_table.records[0], floor_point);
        p_corner = project(camera_table.records[1], floor_point);
        middle_corner = project(camera_table.records[1], person_middle);
        middle_entrance = project(camera_table.records[0], person_middle);
        TearDown();
    }
};

// The screen places of window 70's toggle 20 and window 12's Render button (item 120), as the
// interface description places the two windows.
struct DialogPlaces {
    PlatPoint camera_toggle, render_button, corner_row;
};
DialogPlaces dialog_places() {
    DialogPlaces d{};
    EXPECT_TRUE(plat_display_init());
    graphics_init();
    plat_set_program_folder(TESSARINE_SOURCE_DIR);
    dirs_folders = DirsFolders{};
    dirs_init();
    respack_load();
    EXPECT_EQ(itf_load(0), 1);
    auto middle = [](int n, int item) {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(itf_window_open(n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        itf_item_position(n, item, &x, &y);
        itf_item_size(n, item, &w, &h);
        return plat_client_to_screen(itf_window_handle(n)->handle, {x + 7, y + h / 2});
    };
    d.camera_toggle = middle(70, 20);
    middle(22, 10);
    d.render_button = middle(12, 120);
    d.render_button.x += 20;
    // The camera palette's list (item 10): its second row, "Corner".
    int lx = 0, ly = 0;
    itf_item_position(22, 10, &lx, &ly);
    int row = itf_item_font_size(22, 10);
    d.corner_row = plat_client_to_screen(itf_window_handle(22)->handle, {lx + 30, ly + 2 + row + row / 2});
    for (WindowRecord &r : win_table)
        if (r.kind != WIN_KIND_FREE)
            win_close(&r);
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        w->live = nullptr;
    graphics_end();
    plat_display_shutdown();
    return d;
}

using Picture = std::vector<unsigned char>;

Picture rgb_crop(const std::string &shot, PlatPoint at, int w, int h) {
    std::string raw = shot + "." + std::to_string(at.x) + "_" + std::to_string(at.y) + ".rgb";
    std::string command = "convert " + shot + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                          std::to_string(at.x) + "+" + std::to_string(at.y) + " +repage -depth 8 rgb:" + raw;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    return Picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    double mean_x() const { return count ? sum_x / count : -1; }
    double mean_y() const { return count ? sum_y / count : -1; }
    double ratio() const { return (y1 - y0 + 1.0) / (x1 - x0 + 1.0); }
};

bool is_blue(const unsigned char *p) { return p[2] > 15 && p[2] > 1.8 * p[0] && p[2] > 1.5 * p[1]; }
bool is_red(const unsigned char *p) { return p[0] > 15 && p[1] < 0.4 * p[0] && p[2] < 0.4 * p[0]; }
bool is_skin(const unsigned char *p) {
    return p[0] > 15 && p[1] > 0.72 * p[0] && p[1] < 0.92 * p[0] && p[2] > 0.5 * p[0] && p[2] < 0.8 * p[0];
}
bool is_key(const unsigned char *p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; }

// The person's parts among the pixels of b that differ from a (every pixel when a is empty).
struct Person {
    Box changed, coat, bag, skin;
    int key_patches = 0;
};
Person person_of(const Picture &a, const Picture &b) {
    Person out;
    auto px = [&](int x, int y) { return &b[((std::size_t)y * preview_w + x) * 3]; };
    for (int y = 0; y < preview_h; ++y)
        for (int x = 0; x < preview_w; ++x) {
            std::size_t i = ((std::size_t)y * preview_w + x) * 3;
            if (!a.empty() && a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2])
                continue;
            out.changed.add(x, y);
            const unsigned char *p = px(x, y);
            if (is_blue(p))
                out.coat.add(x, y);
            else if (is_red(p))
                out.bag.add(x, y);
            else if (is_skin(p))
                out.skin.add(x, y);
            if (x > 0 && y > 0 && x + 1 < preview_w && y + 1 < preview_h) {
                bool all = true;
                for (int dy = -1; dy <= 1 && all; ++dy)
                    for (int dx = -1; dx <= 1 && all; ++dx)
                        all = is_key(px(x + dx, y + dy));
                out.key_patches += all;
            }
        }
    return out;
}

void expect_upright_person(const Person &p, const char *what) {
    SCOPED_TRACE(what);
    ASSERT_GT(p.coat.count, 30) << "the coat";
    EXPECT_NEAR(p.coat.ratio(), coat_ratio, 0.3 * coat_ratio) << "the coat seen from the front";
    ASSERT_GT(p.bag.count, 3) << "the bag";
    EXPECT_LT(p.bag.mean_x(), p.coat.mid_x()) << "the bag at the left: not mirrored";
    ASSERT_GT(p.skin.count, 3) << "the head";
    EXPECT_LT(p.skin.mean_y(), p.coat.y0 + 1) << "the head above the coat";
    EXPECT_EQ(p.key_patches, 0) << "the key colour is cut out";
}

std::string frame_point(PlatPoint screen) {
    PlatPoint f = plat_screen_to_frame(screen);
    return std::to_string(f.x) + " " + std::to_string(f.y);
}
std::string screen_point(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// A test's folder under its own HOME, copied into the build folder when the test fails (or
// whenever TESSARINE_KEEP_SHOTS is set) and removed at the end; run() runs the program on a
// script of its steps and a document of the folder.
struct ProgramFolder {
    fs::path root;
    std::string name;
    explicit ProgramFolder(const std::string &n) : root(fs::path(std::getenv("HOME")) / n), name(n) {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~ProgramFolder() {
        fs::path kept = fs::path(TESSARINE_BUILD_DIR) / (name + "_failed");
        std::error_code ec;
        fs::remove_all(kept, ec);
        if (::testing::Test::HasFailure() || std::getenv("TESSARINE_KEEP_SHOTS"))
            fs::copy(root, kept, fs::copy_options::recursive, ec);
        fs::remove_all(root, ec);
    }
    void run(const std::string &steps, const std::string &document) const {
        int status = -1;
        std::string log = browser_run::run_capture(
            "cd " + root.string() + " && TESSARINE_SCRIPT=" + steps + " SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" +
                (root / "config").string() + " XDG_DATA_HOME=" + (root / "data").string() + " timeout -k 10 240 " +
                browser_run::program + " " + (root / document).string() + " 2>&1",
            &status);
        EXPECT_EQ(status, 0) << log;
        std::ofstream(root / (steps + ".log")) << log; // kept with the shots of a failed run
    }
    std::string shot(const char *file) const { return (root / file).string(); }
};

// The script's steps that open the library browser on the shipped "Billboards" family and press
// on the named item's picture; the item's cell on the screen comes back in cell.
std::string press_on_library_item(const browser_run::Places &at, const ProgramFolder &folder, const char *item,
                                  PlatPoint *cell) {
    std::vector<browser_run::Family> shipped = browser_run::scan((folder.root / "data" / "tessarine" / "Library").string());
    EXPECT_FALSE(shipped.empty());
    if (shipped.empty())
        return {};
    int billboards = browser_run::family_at(shipped, "Billboards");
    int n = browser_run::item_at(shipped[billboards], item);
    *cell = {at.cell_picture[n].x + 40, at.cell_picture[n].y + 40};
    std::ostringstream s;
    s << "wait 2000\nsettle 120000\nwait 3000\ncommand 51\nwait 1500\n"
      << "click " << screen_point(at.browser_title) << "\nwait 300\n"
      << "click " << screen_point(at.toggle) << "\nwait 1000\n"
      << "click " << screen_point(at.family_title) << "\nwait 300\n"
      << "click " << screen_point(at.row(billboards)) << "\nwait 1500\n"
      << "press " << frame_point(*cell) << "\nwait 200\n";
    return s.str();
}

TEST(BillboardDragProgram, DraggedTurnedRenderedMovedAndUndone) {
    ProgramFolder folder("billboard_drag_program");
    const fs::path &root = folder.root;
    Room room;
    room.write_to(root / "room.qdl");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    fs::copy_file(root / "room.qdl", root / "base.qdl");
    browser_run::Places at = browser_run::places();
    DialogPlaces dialogs = dialog_places();
    auto run = [&](const std::string &steps, const std::string &document) { folder.run(steps, document); };
    auto shot = [&](const char *name) { return folder.shot(name); };

    // Both cameras' views without the billboard (the first run also seeds the user's library).
    std::ofstream(root / "base.txt") << "wait 2000\nsettle 120000\nwait 3000\nshot " << shot("base1.tga")
                                     << "\ncommand 36\nwait 1000\nclick " << screen_point(dialogs.corner_row)
                                     << "\nwait 500\nkey Escape\nwait 1000\n"
                                     << "settle 120000\nwait 4000\nshot " << shot("base2.tga")
                                     << "\ncommand 4\nwait 2000\nquit\nwait 2000\nquit\n";
    run("base.txt", "base.qdl");

    PlatPoint p{at.preview.x + room.p_entrance.x, at.preview.y + room.p_entrance.y};
    PlatPoint grab{at.preview.x + room.middle_corner.x, at.preview.y + room.middle_corner.y};

    std::printf("P at %d,%d (entrance) and %d,%d (corner); grabbed at %d,%d\n", room.p_entrance.x, room.p_entrance.y,
                room.p_corner.x, room.p_corner.y, room.middle_corner.x, room.middle_corner.y);
    ASSERT_TRUE(plat_display_init()); // plat_screen_to_frame needs it: the frame's offset is fixed
    std::ostringstream s;
    PlatPoint cell{};
    s << press_on_library_item(at, folder, "Standing person", &cell);
    ASSERT_FALSE(::testing::Test::HasFailure());
    for (int k = 1; k <= 6; ++k)
        s << "move " << frame_point({cell.x + (p.x - cell.x) * k / 6, cell.y + (p.y - cell.y) * k / 6}) << "\nwait 100\n";
    s << "wait 400\nrelease " << frame_point(p) << "\nwait 2000\nsettle 120000\nwait 4000\nshot " << shot("placed.tga")
      << "\nclick " << screen_point(dialogs.camera_toggle) << "\nwait 1000\n"
      << "command 36\nwait 1000\nclick " << screen_point(dialogs.corner_row)
      << "\nwait 500\nkey Escape\nwait 1000\nsettle 120000\nwait 4000\nshot "
      << shot("turned.tga") << "\ncommand 80\nwait 1500\nclick " << screen_point(dialogs.render_button) << "\n"
      // The ended render waits in its own loop, where the preview does not refine, until its
      // window is closed: Escape closes it. A click on the preview's title then brings the
      // preview up, so that the press reaches its picture.
      << "wait-for " << shot("still.tga") << " 200000\nwait 3000\nkey Escape\nwait 1000\nsettle 120000\nwait 1000\n"
      << "click " << screen_point({at.preview.x + 100, at.preview.y - 10}) << "\nwait 500\n"
      << "press " << frame_point(grab) << "\nwait 300\n";
    for (int k = 1; k <= 6; ++k)
        s << "move " << frame_point({grab.x + 10 * k, grab.y}) << "\nwait 150\n";
    s << "wait 400\nrelease " << frame_point({grab.x + 60, grab.y}) << "\nwait 2000\nsettle 120000\nwait 4000\nshot "
      << shot("moved.tga") << "\ncommand 20\nwait 2000\nsettle 120000\nwait 4000\nshot " << shot("undone.tga")
      << "\ncommand 4\nwait 2000\nquit\nwait 2000\nshot " << shot("quitting.tga") << "\nquit\n";
    plat_display_shutdown();
    std::ofstream(root / "steps.txt") << s.str();
    run("steps.txt", "room.qdl");

    Picture base1 = rgb_crop(shot("base1.tga"), at.preview, preview_w, preview_h),
            base2 = rgb_crop(shot("base2.tga"), at.preview, preview_w, preview_h);
    Picture placed = rgb_crop(shot("placed.tga"), at.preview, preview_w, preview_h),
            turned = rgb_crop(shot("turned.tga"), at.preview, preview_w, preview_h),
            moved = rgb_crop(shot("moved.tga"), at.preview, preview_w, preview_h),
            undone = rgb_crop(shot("undone.tga"), at.preview, preview_w, preview_h);
    const std::size_t size = (std::size_t)preview_w * preview_h * 3;
    for (const Picture *pic : {&base1, &base2, &placed, &turned, &moved, &undone})
        ASSERT_EQ(pic->size(), size);

    // Placed: the person stands at P.
    Person a = person_of(base1, placed);
    expect_upright_person(a, "placed");
    EXPECT_LE(a.changed.x0, room.p_entrance.x);
    EXPECT_GE(a.changed.x1, room.p_entrance.x);
    EXPECT_NEAR(a.changed.y1, room.p_entrance.y, 12) << "its foot at P";
    // Window 70 shows the person's picture in item 4: its coat's blue and the key colour.
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(plat_display_init());
        graphics_init();
        EXPECT_EQ(itf_load(0), 1);
        EXPECT_EQ(itf_window_open(70, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        itf_item_position(70, 4, &x, &y);
        itf_item_size(70, 4, &w, &h);
        PlatPoint item = plat_client_to_screen(itf_window_handle(70)->handle, {x, y});
        for (WindowRecord &r : win_table)
            if (r.kind != WIN_KIND_FREE)
                win_close(&r);
        for (ItfWindow *iw = itf_window_first(); iw; iw = iw->next)
            iw->live = nullptr;
        graphics_end();
        plat_display_shutdown();
        Picture picture = rgb_crop(shot("placed.tga"), item, w, h);
        ASSERT_EQ(picture.size(), (std::size_t)w * h * 3);
        long blue = 0, key = 0;
        for (std::size_t i = 0; i < picture.size(); i += 3) {
            blue += is_blue(&picture[i]);
            key += is_key(&picture[i]);
        }
        EXPECT_GT(blue, (long)w * h / 50) << "the coat in item 4";
        EXPECT_GT(key, (long)w * h / 50) << "the picture's key colour in item 4";
    }

    // Turned: the second camera's view, the person facing it.
    Person t = person_of(base2, turned);
    expect_upright_person(t, "turned");

    // The still: 320 x 240, the coat with the bag on its left and no key colour.
    int status = -1;
    EXPECT_EQ(browser_run::run_capture("identify -format %w,%h " + shot("still.tga"), &status), "320,240");
    Picture still = rgb_crop(shot("still.tga"), {0, 0}, preview_w, preview_h);
    ASSERT_EQ(still.size(), size);
    Person r = person_of({}, still);
    ASSERT_GT(r.coat.count, 30) << "the coat in the still";
    ASSERT_GT(r.bag.count, 3) << "the bag in the still";
    EXPECT_LT(r.bag.mean_x(), r.coat.mid_x());
    EXPECT_EQ(r.key_patches, 0) << "no key colour in the still";

    // Moved 45 to 75 px to the right, nothing of it left at the old place.
    Person m = person_of(base2, moved);
    double shift = m.coat.mean_x() - t.coat.mean_x();
    std::printf("moved by %.1f px\n", shift);
    ASSERT_GT(m.coat.count, 30);
    EXPECT_GE(shift, 45);
    EXPECT_LE(shift, 75);
    long left = 0;
    for (int y = t.coat.y0; y <= t.coat.y1; ++y)
        for (int x = t.coat.x0; x <= t.coat.x1; ++x)
            left += is_blue(&moved[((std::size_t)y * preview_w + x) * 3]) && x < m.coat.x0;
    EXPECT_EQ(left, 0) << "nothing of the coat at its old place";

    // Undone: back where it was turned, the two pictures alike over the billboard's region.
    Person u = person_of(base2, undone);
    ASSERT_GT(u.coat.count, 30);
    EXPECT_NEAR(u.coat.mean_x(), t.coat.mean_x(), 3);
    long differ = 0, region = 0;
    for (int y = t.changed.y0; y <= t.changed.y1; ++y)
        for (int x = t.changed.x0; x <= t.changed.x1; ++x) {
            ++region;
            std::size_t i = ((std::size_t)y * preview_w + x) * 3;
            for (int k = 0; k < 3; ++k)
                if (std::abs((int)turned[i + k] - (int)undone[i + k]) > 8) { // 3 % of 255
                    ++differ;
                    break;
                }
        }
    EXPECT_LT(differ, region / 100 + 1) << differ << " of " << region;
    std::printf("P %d,%d; placed coat %dx%d at %d,%d; turned coat %.1f\n", room.p_entrance.x, room.p_entrance.y,
                a.coat.x1 - a.coat.x0 + 1, a.coat.y1 - a.coat.y0 + 1, a.coat.x0, a.coat.y0, t.coat.mean_x());

    // The saved document: one billboard.
    std::string dump = browser_run::run_capture(TESSARINE_BUILD_DIR "/tools/qdltool dump " +
                                                    (root / "room.qdl").string() + " 2>&1",
                                                &status);
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find("billboards: 1 element\n"), std::string::npos) << dump;
    std::ofstream(root / "dump.txt") << dump;
    std::size_t at_billboards = dump.find("billboards: 1 element\n");
    ASSERT_NE(at_billboards, std::string::npos);
    std::string billboard = dump.substr(at_billboards);
    EXPECT_NE(billboard.find("turn: true\n"), std::string::npos) << "the turn flag is set";
    // The quad's P1 - P0 is perpendicular to the billboard's position (the middle of its foot)
    // minus the second camera's eye.
    auto point = [&](const char *key, double *v) {
        std::size_t k = billboard.find(key);
        return k != std::string::npos &&
               std::sscanf(billboard.c_str() + k + std::strlen(key), " (%lf, %lf, %lf)", &v[0], &v[1], &v[2]) == 3;
    };
    double p0[3], p1[3];
    ASSERT_TRUE(point("p0:", p0) && point("p1:", p1)) << billboard;
    double along[3], seen[3], dot = 0, la = 0, ls = 0;
    for (int k = 0; k < 3; ++k) {
        along[k] = p1[k] - p0[k];
        seen[k] = (p0[k] + p1[k]) / 2 - corner_eye[k];
        dot += along[k] * seen[k], la += along[k] * along[k], ls += seen[k] * seen[k];
    }
    double angle = std::acos(dot / std::sqrt(la * ls)) * 180 / M_PI;
    EXPECT_NEAR(angle, 90, 1) << "the billboard faces the second camera";
}

// The pixels of b that differ from a.
Box changed_of(const Picture &a, const Picture &b) {
    Box out;
    for (int y = 0; y < preview_h; ++y)
        for (int x = 0; x < preview_w; ++x) {
            std::size_t i = ((std::size_t)y * preview_w + x) * 3;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
                out.add(x, y);
        }
    return out;
}

// The shipped tree, three crossed faces, dropped at P and dragged 60 px to the right: while the
// button is held, the preview shows the picture the billboard renderer draws over the saved
// one, the leaves at their new place, as they stand once the tree is put down.
TEST(BillboardDragProgram, TheCrossedTreeShowsWhileItIsDragged) {
    ProgramFolder folder("billboard_tree_drag_program");
    Room room;
    room.write_to(folder.root / "room.qdl");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    fs::copy_file(folder.root / "room.qdl", folder.root / "base.qdl");
    browser_run::Places at = browser_run::places();
    std::ofstream(folder.root / "base.txt") << "wait 2000\nsettle 120000\nwait 3000\nshot " << folder.shot("base.tga")
                                            << "\nquit\nwait 2000\nquit\n";
    folder.run("base.txt", "base.qdl"); // also seeds the user's library

    PlatPoint p{at.preview.x + room.p_entrance.x, at.preview.y + room.p_entrance.y};
    PlatPoint grab{at.preview.x + room.middle_entrance.x, at.preview.y + room.middle_entrance.y};
    ASSERT_TRUE(plat_display_init()); // plat_screen_to_frame needs it: the frame's offset is fixed
    std::ostringstream s;
    PlatPoint cell{};
    s << press_on_library_item(at, folder, "Tree", &cell);
    ASSERT_FALSE(::testing::Test::HasFailure());
    for (int k = 1; k <= 6; ++k)
        s << "move " << frame_point({cell.x + (p.x - cell.x) * k / 6, cell.y + (p.y - cell.y) * k / 6}) << "\nwait 100\n";
    s << "wait 400\nrelease " << frame_point(p) << "\nwait 2000\nsettle 120000\nwait 4000\nshot "
      << folder.shot("placed.tga") << "\npress " << frame_point(grab) << "\nwait 300\n";
    for (int k = 1; k <= 6; ++k)
        s << "move " << frame_point({grab.x + 10 * k, grab.y}) << "\nwait 150\n";
    s << "wait 1500\nshot " << folder.shot("dragging.tga") << "\nrelease " << frame_point({grab.x + 60, grab.y})
      << "\nwait 2000\nsettle 120000\nwait 4000\nshot " << folder.shot("moved.tga")
      << "\ncommand 4\nwait 2000\nquit\nwait 2000\nquit\n";
    plat_display_shutdown();
    std::ofstream(folder.root / "steps.txt") << s.str();
    folder.run("steps.txt", "room.qdl");

    Picture base = rgb_crop(folder.shot("base.tga"), at.preview, preview_w, preview_h);
    Picture placed = rgb_crop(folder.shot("placed.tga"), at.preview, preview_w, preview_h),
            dragging = rgb_crop(folder.shot("dragging.tga"), at.preview, preview_w, preview_h),
            moved = rgb_crop(folder.shot("moved.tga"), at.preview, preview_w, preview_h);
    const std::size_t size = (std::size_t)preview_w * preview_h * 3;
    for (const Picture *pic : {&base, &placed, &dragging, &moved})
        ASSERT_EQ(pic->size(), size);
    // While dragged, the tree's pixels are those the renderer drew over the saved picture: they
    // differ from the placed shot (the tree at its old place stays in the saved picture, and the
    // dragged one shows its picture's colours unlit, on a checkerboard while it is transparent).
    Box a = changed_of(base, placed), d = changed_of(placed, dragging), m = changed_of(base, moved);
    std::printf("tree: placed %ld at %.1f (%d-%d), dragging %ld at %.1f (%d-%d), moved %ld at %.1f (%d-%d)\n", a.count,
                a.mean_x(), a.x0, a.x1, d.count, d.mean_x(), d.x0, d.x1, m.count, m.mean_x(), m.x0, m.x1);
    ASSERT_GT(a.count, 1000) << "the tree stands at P";
    ASSERT_GT(m.count, a.count / 2) << "the tree put down";
    EXPECT_GE(m.mean_x() - a.mean_x(), 30) << "moved to the right";
    ASSERT_GT(d.count, a.count / 4) << "the dragged tree shows";
    EXPECT_NEAR(d.mean_x(), m.mean_x(), 12) << "where it is put down";
    EXPECT_NEAR(d.x0, m.x0, 12);
}

} // namespace
