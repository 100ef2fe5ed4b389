// The panorama render driver over a small room: output names and group letters, single and
// batch renders read back by ImageMagick, the VRML worlds (our structural check and Coin's
// reader), a stopped batch and its resume through the queue job, refused queue jobs, missing and
// too long folders, the state put back on every way out, the tile cleanup and the hot-spot
// bounds against the projection.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "animation/pano_hotspots.h"
#include "animation/pano_projection.h"
#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "animation/pano_vrml.h"
#include "animation/panorama.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/pref_manager.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "imagefiles/qt_movie.h"
#include "editors/camera_table.h"
#include "editors/shadow_maps.h"
#include "jobs/batch_queue.h"
#include "platform/message_box.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/shade.h"
#include "tests/animation/vrml_check.h"
#include "tests/app/shipped_interface.h"
#include "tests/render/render_fixture.h"

namespace {

namespace fs = std::filesystem;

// Meant for text: the pieces are joined as C strings, so output after a zero byte in a piece would
// be lost, and pictures go through run_capture_bytes instead. A pipe that cannot be opened gives
// an empty string, and the command's exit status is dropped.
std::string run_capture(const std::string &command) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    if (!p)
        return text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    ::pclose(p);
    return text;
}

// The whole output, binary included.
std::string run_capture_bytes(const std::string &command) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string bytes;
    if (!p)
        return bytes;
    char buffer[65536];
    // The loop ends at the first read of zero bytes. Each piece is appended with its length, so
    // zero bytes inside a picture survive.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        bytes.append(buffer, n);
    ::pclose(p);
    return bytes;
}

// A missing file reads as an empty string, so a count over the error log is simply 0 when no log
// was written.
std::string file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The search moves on by one character after each hit, so overlapping hits count too: "//" is
// found twice in "///".
int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every file below the folder, as paths relative to it, sorted.
std::vector<std::string> tree(const fs::path &folder) {
    // A missing folder gives the same empty list as an empty one, so a test that must tell them
    // apart needs fs::exists. Folders end in a slash.
    std::vector<std::string> out;
    if (!fs::exists(folder))
        return out;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    // The iterator's order is unspecified, so the list is sorted before it is compared. The order
    // is by byte value: "Panorama#2.tga" comes before "Panorama.tga" because '#' is lower than
    // '.', and expected lists must be written that way.
    std::sort(out.begin(), out.end());
    return out;
}

// The error output is joined in, so a missing or damaged picture shows ImageMagick's message in
// the failed comparison instead of an empty string.
std::string identify(const fs::path &path) {
    return run_capture("identify -format %m:%wx%h " + path.string() + " 2>&1");
}

// Coin's VRML97 reader over the world, the stand-in prototype served for the external one.
std::string coin_read(const fs::path &world) {
    // Coin keeps some of its type records to the end: its leaks are not ours.
    return run_capture(std::string("ASAN_OPTIONS=detect_leaks=0 ") + TESSARINE_VRML_READ + " " +
                       world.string() + " " TESSARINE_TEST_DATA "/vrml/vistaproto15.wrl 2>/dev/null");
}

int lines_seen = 0, abort_after = -1;
// Installed as the render's progress hook, it counts the calls and raises render_abort at exactly
// the call numbered abort_after. The count starts at 0 and only grows, so -1 never matches and the
// render runs to its end.
void watch_lines() {
    if (++lines_seen == abort_after)
        render_abort = 1;
}

constexpr double deg = M_PI / 180;

// Each test builds a scene with room() and perhaps red_quad(), calls scene_done(), adds nodes and
// links, and then renders into its own folder. The render settings, tables, job queue and progress
// hook are globals, so SetUp and TearDown both bring them to a known state.
class PanoDriverTest : public RenderTest {
  protected:
    ShippedInterface screen; // the progress windows of the render and the rotation
    void SetUp() override {
        RenderTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        trig_tables_init();
        pano_reset();
        cameras_reset();
        // The folder carries the test's name, so that tests do not find each other's pictures. A
        // leftover would matter, since an existing picture turns the next name into a "#2" one.
        out = fs::path(std::getenv("HOME")) /
              (std::string("out_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(out);
        fs::create_directories(out);
        // The reset comes first, because the folder, resolution, antialiasing and type set below
        // would be lost in it.
        pano_render_settings_reset();
        settings_folder(out.string());
        pano_render_settings.resolution = 0;
        pano_render_settings.antialiasing = 0;
        pano_render_settings.output_type = 2;
        render_out.resume = 0;
        render_out.unique_valid = 0;
        render_set_wait_after(0);
        lines_seen = 0, abort_after = -1;
        render_progress_watch = watch_lines;
        // The tests count messages in this log and expect exactly one, so it must start out
        // absent.
        fs::remove(error_log_path());
        clear_scripts();
        saved_camera = camera;
    }
    void TearDown() override {
        // The hook goes first, so that nothing later in the clean-up counts lines or raises
        // render_abort again.
        render_progress_watch = nullptr;
        render_out.resume = 0;
        render_abort = 0;
        render_free_buffers();
        camera = saved_camera;
        batch_forget_running_name();
        clear_scripts();
        pano_reset();
        pano_render_settings_reset();
        // A test may leave a folder without write permission, as the one with the "Locked"
        // sub-folder does. Its owner's rights are given back here and in the loop below, or
        // remove_all could not delete what is inside.
        fs::permissions(out, fs::perms::owner_all, fs::perm_options::add);
        for (const auto &e : fs::recursive_directory_iterator(out))
            if (e.is_directory())
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(out);
        RenderTest::TearDown();
    }

  public:
    // The path is cut to the size of the settings' buffer, with its terminating zero.
    static void settings_folder(const std::string &folder) {
        std::snprintf(pano_render_settings.folder, sizeof pano_render_settings.folder, "%s", folder.c_str());
    }
    static fs::path scripts() {
        int volume = 0;
        return fs::path(dirs_scripts_folder(&volume));
    }
    // Empties the queue first and then the scripts folder, leaving the folder itself in place.
    // Tests that expect exactly one job file rely on this at their start and between their cases.
    static void clear_scripts() {
        batch_clear_queue();
        fs::path s = scripts();
        if (fs::exists(s))
            for (const auto &e : fs::directory_iterator(s))
                fs::remove_all(e.path());
    }
    // The names are relative to the scripts folder, which is the form handed to
    // batch_read_job_file.
    static std::vector<std::string> script_files() { return tree(scripts()); }
    static std::string log_text() { return file_bytes(error_log_path()); }

    // A closed room of two materials; with_quad a small red quad standing at (x, z) facing the
    // origin region.
    void room() {
        // The bits of a corner's number choose its signs: bit 0 for x, bit 1 for y, bit 2 for z,
        // so corner 5 is (500, -500, 500). Quad 2 holds the four corners with y = -500 and takes
        // the floor's material.
        int wall = material(0, {180, 170, 160}), floor_material = material(0, {40, 90, 200});
        double r = 500;
        PagedRef v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = vertex(i & 1 ? r : -r, i & 2 ? r : -r, i & 4 ? r : -r);
        // The corners are ordered so that each normal points into the room by the right-hand rule.
        // For the floor, 0 to 4 runs along +z and 0 to 5 along +x and +z, and their cross product
        // points up. Keep that order when changing a row.
        const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                 {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (int q = 0; q < 6; ++q) {
            int m = q == 2 ? floor_material : wall;
            face(m, v[quads[q][0]], v[quads[q][1]], v[quads[q][2]]);
            face(m, v[quads[q][0]], v[quads[q][2]], v[quads[q][3]]);
        }
    }
    // A red quad of side 2s centred at (x, 60, z), its plane across the line from the origin.
    void red_quad(double x, double z, double s = 30) {
        // The half side (px, pz) is the direction from the origin turned by a right angle and
        // scaled to s. For (0, 300) with s = 30 it is (-30, 0), so the corners lie at x = 30 and
        // -30, z = 300, y from 30 to 90. The point must not be the origin, as len would be 0.
        int red = material(0, {255, 0, 0});
        double len = std::hypot(x, z), px = -z / len * s, pz = x / len * s;
        PagedRef a = vertex(x - px, 60 - s, z - pz), b = vertex(x + px, 60 - s, z + pz),
                 c = vertex(x + px, 60 + s, z + pz), d = vertex(x - px, 60 + s, z - pz);
        face(red, a, b, c);
        face(red, a, c, d);
        // The same two triangles again with the opposite winding, so that the quad has a face
        // toward either side.
        face(red, a, c, b);
        face(red, a, d, c);
    }
    // Call it after the last face and before the render: the bounds and the octree are built from
    // the geometry present at this moment.
    void scene_done() {
        scene_bounds_update();
        rayscene_octree_build();
    }
    // A node at (x, 60, z) looking along the angle (degrees, from +x toward +z).
    static int node(double x, double z, double angle, std::int32_t flags) {
        // Returns the node's index in the table, the number link() and pano_picture_number() take.
        // The caller's flags are stored after the defaults and replace them whole, so a test
        // decides each bit itself.
        PanoramaNode n = pano_node_default();
        n.position[0] = x, n.position[1] = 60, n.position[2] = z;
        n.direction[0] = std::cos(angle * deg), n.direction[2] = std::sin(angle * deg);
        pano_node_init_defaults(&n);
        n.flags = flags;
        // The add is an argument of this call and so runs before the name is written. The name
        // therefore reaches only the local copy, and the node in the table is named separately
        // below.
        std::snprintf(n.name, sizeof n.name, "N%d", pano_node_add(&n) - 1);
        int count = 0;
        pano_nodes_get(&count);
        // The stored node is named after its index, "N0" for the first one.
        std::snprintf(pano_nodes_get(nullptr)[count - 1].name, 28, "N%d", count - 1);
        return count - 1;
    }
    // A link whose targets lie on the other node, with a region of half width w (radians).
    static void link(int a, int b, double w = 0.1) {
        // Both nodes must already be in the table, since the targets are read from their
        // positions. Only x and z are taken; the height is left out.
        PanoramaNode *nodes = pano_nodes_get(nullptr);
        PanoramaLink l = pano_link_default();
        l.node_a = a, l.node_b = b;
        l.target_a[0] = nodes[b].position[0], l.target_a[1] = nodes[b].position[2];
        l.target_b[0] = nodes[a].position[0], l.target_b[1] = nodes[a].position[2];
        // The four corners go round a rectangle from -w to w across and -0.2 to 0.2 in height.
        // Both ends of the link get the same region.
        const double region[4][2] = {{-w, -0.2}, {w, -0.2}, {w, 0.2}, {-w, 0.2}};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 2; ++k)
                l.region_a[i][k] = l.region_b[i][k] = region[i][k];
        pano_link_add(&l);
        // The counts of both ends are raised by hand, in step with the one link just added.
        ++nodes[a].link_count, ++nodes[b].link_count;
    }
    // The defaults start a render from its beginning. Only a resumed job passes a group and a
    // picture, and both of those count from 1.
    void render(int batch, int group = 0, int picture = 0) { render_panorama(batch, group, picture); }

    fs::path out;
    CameraState saved_camera;
};

// ---- names ----

TEST_F(PanoDriverTest, OutputNamesTypesAndGroupLetters) {
    struct Case {
        const char *name;
        int type;
        int stored_type;
        const char *stored_name, *base, *extension, *keyword;
    };
    // A type out of range is brought to the nearest end, 9 to 8 and -1 to 0. Path separators are
    // dropped, and a name that is blank or only dots becomes "Panorama". The type decides the
    // extension whatever was typed, and the keyword names the picture format, which for a movie is
    // Targa and for a world JPEG.
    const Case cases[] = {
        {"", 2, 2, "Panorama.tga", "Panorama", ".tga", "tga"},
        {"   ", 2, 2, "Panorama.tga", "Panorama", ".tga", "tga"},
        {"x.JPG", 2, 2, "x.tga", "x", ".tga", "tga"},
        {"x", 9, 8, "x.ivr", "x", ".ivr", "jpeg"},
        {"x.tga", -1, 0, "x", "x", "", "tga"},
        {"a/b", 2, 2, "ab.tga", "ab", ".tga", "tga"},
        {"a\\b", 3, 3, "ab.tga", "ab", ".tga", "utga24"},
        {"..", 4, 4, "Panorama.bmp", "Panorama", ".bmp", "bmp"},
        {".", 5, 5, "Panorama.jpg", "Panorama", ".jpg", "jpeg"},
        {"w.mov", 7, 7, "w.mov", "w", ".mov", "tga"},
    };
    for (const Case &c : cases) {
        // The base and extension of the case before must not carry over into this one.
        pano_driver_state_reset();
        std::snprintf(pano_render_settings.name, 256, "%s", c.name);
        pano_render_settings.output_type = c.type;
        const char *keyword = pano_output_prepare();
        ASSERT_NE(keyword, nullptr) << c.name;
        EXPECT_STREQ(keyword, c.keyword) << c.name;
        EXPECT_EQ(pano_render_settings.output_type, c.stored_type) << c.name;
        EXPECT_STREQ(pano_render_settings.name, c.stored_name) << c.name;
        EXPECT_STREQ(pano_driver_state().base, c.base) << c.name;
        EXPECT_STREQ(pano_driver_state().extension, c.extension) << c.name;
    }
    // An existing picture takes the next free "#" name, whatever "#" it had.
    ASSERT_TRUE(dirs_chdir(0, out.c_str()));
    // file_name_make_unique gets a bare name, so it looks in the current folder, which was just
    // changed to the output folder. It returns 0 and leaves a free name alone, or 1 when it had to
    // change it.
    char name[256] = "x";
    EXPECT_EQ(file_name_make_unique(name, ".tga"), 0);
    EXPECT_STREQ(name, "x");
    std::ofstream(out / "x.tga") << "x";
    EXPECT_EQ(file_name_make_unique(name, ".tga"), 1);
    EXPECT_STREQ(name, "x#2");
    std::ofstream(out / "x#2.tga") << "x";
    // The old number is replaced and not extended: "x#2" becomes "x#3", not "x#2#2".
    EXPECT_EQ(file_name_make_unique(name, ".tga"), 1);
    EXPECT_STREQ(name, "x#3");

    // The letters count without a zero digit, so Z (26) is followed by AA (27). 53 is 2 * 26 + 1,
    // giving BA, and 149 is 5 * 26 + 19, giving ES. Group 0 has no letter.
    const std::pair<int, const char *> letters[] = {
        {0, ""}, {1, "A"}, {2, "B"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {52, "AZ"}, {53, "BA"}, {149, "ES"}};
    for (const auto &[j, text] : letters) {
        char l[8];
        pano_group_letters(j, l, sizeof l);
        EXPECT_STREQ(l, text) << j;
    }
}

// ---- renders ----

TEST_F(PanoDriverTest, ASingleRenderWritesTheCurrentNodesTurnedPicture) {
    room();
    scene_done();
    // The two nodes' flags differ in the lowest bit only. It is set on the second, which is the
    // one a single render must take.
    node(0, 0, 90, 0x22);
    node(100, 0, 0, 0x23);
    render(0);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama.tga"}));
    // The picture is rendered as 384 by 1248 and turned afterwards, so its width here is the
    // number of rendered lines.
    EXPECT_EQ(identify(out / "Panorama.tga"), "TGA:1248x384");
    // 0 means rendered without a number in its name, as single renders are. -1 means that the node
    // has no picture.
    EXPECT_EQ(pano_picture_number(1), 0);
    EXPECT_EQ(pano_picture_number(0), -1);
    EXPECT_TRUE(script_files().empty()) << "the job is removed with the finished picture";
    // Types 0 and 1 write a Targa file too, under the next free name.
    pano_render_settings.output_type = 0;
    // The first render left its file name in the settings. Emptied, the name starts from the
    // default again, and as Panorama.tga exists the result is Panorama#2.tga.
    pano_render_settings.name[0] = 0;
    render(0);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama#2.tga", "Panorama.tga"}));
    EXPECT_EQ(identify(out / "Panorama#2.tga"), "TGA:1248x384");
}

TEST_F(PanoDriverTest, WithoutNodesANodeIsMadeFromTheCurrentCameraRecord) {
    room();
    scene_done();
    // The eye is at (10, 50, 20) and looks along +z. The node made from it must keep this
    // position.
    CameraRecord record = camera_record_default();
    record.eye[0] = 10, record.eye[1] = 50, record.eye[2] = 20;
    record.target[0] = 10, record.target[1] = 50, record.target[2] = 300;
    camera_table.records[0] = record;
    camera_table.current = &camera_table.records[0];
    // A batch render is used here, so the one picture still gets a number, Panorama_01.
    render(1);
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    ASSERT_EQ(count, 1);
    char expected[64];
    std::snprintf(expected, sizeof expected, msg_text(358), 0);
    EXPECT_STREQ(nodes[0].name, expected);
    EXPECT_DOUBLE_EQ(nodes[0].position[0], 10);
    EXPECT_DOUBLE_EQ(nodes[0].position[2], 20);
    EXPECT_TRUE(nodes[0].flags & pano_flag_current);
    EXPECT_EQ(identify(out / "Panorama_01.tga"), "TGA:1248x384");
    // The record was made current by hand, so the pointer is cleared again for whatever runs next.
    camera_table.current = nullptr;
}

TEST_F(PanoDriverTest, ASingleRenderWithoutACurrentNodeTakesNodeZero) {
    room();
    scene_done();
    // Neither node has the lowest flag bit, so there is no current node. The render falls back to
    // node 0 and also makes it current, in its flags and in the edit state.
    node(0, 0, 0, 0x22);
    node(100, 0, 0, 0x22);
    render(0);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama.tga"}));
    EXPECT_EQ(pano_picture_number(0), 0);
    EXPECT_TRUE(pano_nodes_get(nullptr)[0].flags & pano_flag_current);
    EXPECT_EQ(pano_edit_state()->current_node, 0);
}

TEST_F(PanoDriverTest, BatchNamesFollowTheWalkAndTheGroupLetters) {
    room();
    scene_done();
    // One marked group of three, linked 0-2 and 2-1: the walk is 0, 2, 1.
    node(0, 0, 0, 0x22);
    node(100, 0, 0, 0x02);
    node(-100, 0, 0, 0x02);
    link(0, 2);
    link(2, 1);
    render(1);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama_01.tga", "Panorama_02.tga", "Panorama_03.tga"}));
    // The numbers follow the walk and start at 1. Node 2 is visited second and has picture 2,
    // while node 1, reached through it, has picture 3.
    EXPECT_EQ(pano_picture_number(0), 1);
    EXPECT_EQ(pano_picture_number(2), 2);
    EXPECT_EQ(pano_picture_number(1), 3);

    // Two marked groups and an unmarked one: letters A and B, the unmarked group untouched.
    fs::remove_all(out);
    fs::create_directories(out);
    // This drops the nodes and links but leaves the room, so the scene needs no rebuilding for the
    // second half.
    pano_reset();
    node(0, 0, 0, 0x22);
    // This node lacks 0x02, the bit that the rendered groups carry. It gets no picture, uses up no
    // letter, and is not in the total, which is 2 and not 3.
    node(100, 0, 0, 0x20);
    node(-100, 0, 0, 0x22);
    render(1);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama_A01.tga", "Panorama_B01.tga"}));
    EXPECT_EQ(pano_picture_number(1), -1);
    EXPECT_EQ(pano_driver_state().total, 2);
    EXPECT_EQ(pano_driver_state().done, 2);
}

TEST_F(PanoDriverTest, AWorldRenderWritesPicturesAndAWorldBothReadersAccept) {
    room();
    scene_done();
    node(0, 0, 0, 0x22);
    node(200, 100, 180, 0x02);
    link(0, 1);
    pano_render_settings.output_type = 8;
    // The flag is set to a value other than the one SetUp leaves, so that a render which changed
    // it and did not put it back would be noticed.
    int wait = render_progress.wait_after = 1;
    render(1);
    EXPECT_EQ(render_progress.wait_after, wait);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama/", "Panorama/Panorama.ivr",
                                                   "Panorama/Panorama_01.jpg", "Panorama/Panorama_02.jpg"}));
    EXPECT_EQ(identify(out / "Panorama/Panorama_01.jpg"), "JPEG:1248x384");
    EXPECT_EQ(identify(out / "Panorama/Panorama_02.jpg"), "JPEG:1248x384");
    fs::path world = out / "Panorama/Panorama.ivr";
    EXPECT_EQ(vrml_check::check_world(world), "");
    EXPECT_EQ(coin_read(world), "ok\n");
    std::string text = file_bytes(world);
    for (const char *name : {"DEF Node01 Vista", "DEF Node02 Vista", "DEF Link01_02 Script",
                             "DEF Link02_01 Script", "url \"Panorama_01.jpg\"", "url \"Panorama_02.jpg\""})
        EXPECT_EQ(count_of(text, name), 1) << name;
    // Each direction of a link has its own script, and each script takes three routes: one link,
    // two scripts, six routes.
    EXPECT_EQ(count_of(text, "ROUTE "), 6);
    EXPECT_LT(text.find("DEF Node02"), text.find("DEF Link01_02")) << "nodes, then scripts, then routes";
    EXPECT_LT(text.find("DEF Link02_01"), text.find("ROUTE"));
    EXPECT_EQ(count_of(text, "\"proto/vistaproto15.wrl#Vista\""), 1) << "relative by default";

    // A second run makes a new sub-folder.
    pano_render_settings.name[0] = 0;
    render(1);
    EXPECT_TRUE(fs::exists(out / "Panorama#2/Panorama.ivr"));
    EXPECT_TRUE(fs::exists(out / "Panorama#2/Panorama_02.jpg"));
    EXPECT_EQ(vrml_check::check_world(out / "Panorama#2/Panorama.ivr"), "");
}

TEST_F(PanoDriverTest, AFailedMovieKeepsThePicturesAndTheirFolder) {
    room();
    scene_done();
    node(0, 0, 0, 0x22);
    node(200, 100, 180, 0x02);
    link(0, 1);
    // The movie test further down calls qt_start() before its render and this one does not. The
    // movie fails with error text 125, and the pictures already rendered must stay.
    pano_render_settings.output_type = 7;
    render(1);
    EXPECT_EQ(count_of(log_text(), msg_text_error(125)), 1);
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama/", "Panorama/Panorama_01.tga",
                                                   "Panorama/Panorama_02.tga"}));
    EXPECT_EQ(identify(out / "Panorama/Panorama_01.tga"), "TGA:384x1248") << "movie tiles are not turned";

    // The cleanup removes this render's pictures and the folder; another file keeps the folder.
    pano_tiles_cleanup();
    EXPECT_TRUE(tree(out).empty());
    render(1);
    // A file the render did not make. The cleanup deletes by its own list of pictures, so this one
    // and the folder around it must remain.
    std::ofstream(out / "Panorama/notes.txt") << "mine";
    pano_tiles_cleanup();
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama/", "Panorama/notes.txt"}));
}

TEST_F(PanoDriverTest, AStoppedBatchIsQueuedAndItsResumeFinishesIt) {
    room();
    scene_done();
    node(0, 0, 0, 0x22);
    node(200, 100, 180, 0x02);
    node(-200, 0, 0, 0x22);
    node(-200, 200, 0, 0x02);
    link(0, 1);
    link(2, 3);
    pano_render_settings.output_type = 8;
    // A picture takes 1248 lines, so the stop comes at call 1348, a hundred lines into the second
    // picture of the first group.
    abort_after = 1248 + 100; // in the second picture
    render(1);
    EXPECT_TRUE(fs::exists(out / "Panorama_A/Panorama_01.jpg"));
    // A group's world is written only when its pictures are complete, and the next group's folder
    // is not made before that group starts.
    EXPECT_FALSE(fs::exists(out / "Panorama_A/Panorama_A.ivr"));
    EXPECT_FALSE(fs::exists(out / "Panorama_B"));
    std::vector<std::string> jobs = script_files();
    ASSERT_EQ(jobs.size(), 1u);
    std::string job_name = fs::path(jobs[0]).stem().string();
    std::unique_ptr<RenderJob> job(batch_read_job_file(jobs[0].c_str()));
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->kind, job_kind_pano);
    // The group and the picture both count from 1, so this is group A and its second picture, the
    // one that was interrupted.
    EXPECT_EQ(job->settings.group_index, 1);
    EXPECT_EQ(job->settings.pano_index, 2);
    EXPECT_EQ(job->last_to_render, 999);
    // The job keeps four parts with backslashes between them: the picture to go on with, the base
    // name, the extension and the name of the final output. A resumed render takes its names from
    // this form, so a change to it affects the jobs already queued.
    EXPECT_STREQ(job->settings.output_name, "Panorama_02.jpg\\Panorama\\.ivr\\Panorama_A.ivr");
    EXPECT_EQ(fs::path(job->settings.output_folder), out / "Panorama_A/");
    // Kept to prove later that the resume does not write the finished picture again.
    std::string first = file_bytes(out / "Panorama_A/Panorama_01.jpg");

    // The resume, as the queue's run gives it: the job's settings and its point.
    lines_seen = 0, abort_after = -1;
    PanoRenderSettings &s = pano_render_settings;
    std::snprintf(s.name, sizeof s.name, "%s", job->settings.output_name);
    std::snprintf(s.folder, sizeof s.folder, "%s", job->settings.output_folder);
    // The resumed render has to know which job it is running, so that it can remove that job's
    // file once all is finished.
    batch_set_running_name(job->name);
    render_out.resume = 1;
    render_panorama(1, job->settings.group_index, job->settings.pano_index);
    // Two groups of two make four pictures. The first is finished and skipped, and the stopped
    // second one is rendered again from its first line, so 3 * 1248 = 3744 lines are seen.
    EXPECT_EQ(lines_seen, 3 * 1248) << "the first picture is counted, the rest rendered";
    EXPECT_EQ(pano_driver_state().done, 4);
    EXPECT_EQ(file_bytes(out / "Panorama_A/Panorama_01.jpg"), first);
    for (const char *world : {"Panorama_A/Panorama_A.ivr", "Panorama_B/Panorama_B.ivr"}) {
        EXPECT_EQ(vrml_check::check_world(out / world), "") << world;
        EXPECT_EQ(coin_read(out / world), "ok\n") << world;
    }
    EXPECT_EQ(identify(out / "Panorama_A/Panorama_02.jpg"), "JPEG:1248x384");
    EXPECT_TRUE(script_files().empty()) << "the finished job is removed";
}

// Pixels of a colour in a picture, read through ImageMagick.
int pixels_of(const fs::path &picture, int r, int g, int b) {
    std::string ppm = run_capture_bytes("convert " + picture.string() + " -depth 8 ppm:- 2>/dev/null");
    int w = 0, h = 0, max = 0, used = 0;
    // The %n stores how many characters were read but is not counted in the result, so a good
    // header gives 3. Anything else returns -1, which no real count can equal.
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3)
        return -1;
    // Exactly one whitespace byte separates the header from the pixels, hence the + 1. Skipping
    // more would eat pixel bytes that happen to look like spaces.
    const unsigned char *px = reinterpret_cast<const unsigned char *>(ppm.data()) + used + 1;
    int n = 0;
    for (long i = 0; i < (long)w * h; ++i)
        n += px[3 * i] == r && px[3 * i + 1] == g && px[3 * i + 2] == b;
    return n;
}

TEST_F(PanoDriverTest, AResumedTargaPictureKeepsItsFinishedLines) {
    room();
    scene_done();
    node(0, 0, 0, 0x23);
    pano_render_settings.output_type = 3; // uncompressed, so that a line can be marked in place
    abort_after = 300;
    render(0);
    ASSERT_EQ(script_files().size(), 1u);
    ASSERT_TRUE(fs::exists(out / "Panorama.tga"));
    std::unique_ptr<RenderJob> job(batch_read_job_file(script_files()[0].c_str()));
    ASSERT_NE(job, nullptr);
    EXPECT_STREQ(job->settings.output_name, "Panorama.tga\\Panorama\\.tga\\Panorama.tga");
    // The first kept line, marked pure green: the resume must keep it, not render it again.
    {
        // Opened for both reading and writing, so the file is not emptied and the bytes around the
        // marked line stay.
        std::fstream f(out / "Panorama.tga", std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[18];
        f.read(reinterpret_cast<char *>(header), sizeof header);
        ASSERT_EQ(header[2], 2) << "uncompressed true colour";
        // The depth in bits becomes the bytes per pixel: 24 gives 3 and 32 gives 4. The write
        // below takes that many bytes, so alpha is written only when the file has it.
        int bytes = header[16] / 8;
        // The pixels follow the 18-byte header and an identification field, whose length is the
        // header's first byte.
        f.seekp(18 + header[0]);
        // While unfinished the picture is not yet turned, so a stored line is 384 pixels long. In
        // the finished 1248x384 picture it stands as a column, and the count of green pixels is
        // still 384.
        for (int x = 0; x < 384; ++x) {
            const char pixel[4] = {0, (char)255, 0, (char)255}; // blue, green, red, alpha
            f.write(pixel, bytes);
        }
    }
    std::snprintf(pano_render_settings.name, 256, "%s", job->settings.output_name);
    std::snprintf(pano_render_settings.folder, 256, "%s", job->settings.output_folder);
    batch_set_running_name(job->name);
    lines_seen = 0, abort_after = -1;
    render_out.resume = 1;
    render_panorama(0, 0, 0);
    EXPECT_EQ(identify(out / "Panorama.tga"), "TGA:1248x384");
    EXPECT_EQ(pixels_of(out / "Panorama.tga", 0, 255, 0), 384) << "the marked kept line is in the result";
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama.tga"})) << "no aside file is left";
    EXPECT_TRUE(script_files().empty());
}

TEST_F(PanoDriverTest, MissingAndTooLongFolders) {
    room();
    scene_done();
    node(0, 0, 0, 0x23);
    // A new render goes to the document folder, then to the default output folder.
    fs::path document = out / "doc";
    fs::create_directories(document);
    // The document folder is the first fallback for a missing output folder. The render also
    // writes the folder it really used back into the settings.
    dirs_set_document(0, document.c_str());
    settings_folder((out / "gone").string());
    render(0);
    EXPECT_TRUE(fs::exists(document / "Panorama.tga"));
    EXPECT_EQ(fs::path(pano_render_settings.folder), document);
    dirs_set_document(0, (out / "gone_too").c_str());
    settings_folder((out / "gone").string());
    // A picture left there earlier would make the check below pass without a render and push the
    // new one to a "#2" name.
    fs::remove(fs::path(dirs_folders.default_output.path) / "Panorama.tga");
    render(0);
    EXPECT_STREQ(pano_render_settings.folder, dirs_folders.default_output.path);
    EXPECT_TRUE(fs::exists(fs::path(dirs_folders.default_output.path) / "Panorama.tga"));
    fs::remove(fs::path(dirs_folders.default_output.path) / "Panorama.tga");

    // A resumed render whose folder is gone shows error text 0 and renders nothing.
    std::snprintf(pano_render_settings.name, 256, "Panorama.tga\\Panorama\\.tga\\Panorama.tga");
    // A resume never falls back to another folder, because the finished part of its output is only
    // in the old one. The message must name the missing folder.
    settings_folder((out / "gone").string());
    render_out.resume = 1;
    lines_seen = 0;
    render(0);
    EXPECT_EQ(lines_seen, 0);
    char expected[600];
    std::snprintf(expected, sizeof expected, msg_text_error(0), 0, (out / "gone").c_str());
    EXPECT_EQ(count_of(log_text(), expected), 1);

    // A picture folder the job could not hold: a beep, nothing rendered or made.
    fs::path deep = out / std::string(250 - out.string().size() - 1, 'd');
    // The path is exactly 250 characters long and still fits the 256 bytes of the settings. With
    // "/Panorama/" added for a world's sub-folder it would be 260 and no longer fit.
    fs::create_directories(deep);
    settings_folder(deep.string());
    pano_render_settings.name[0] = 0;
    pano_render_settings.output_type = 8;
    // The counter runs on through the program, so the test compares it with its value just before
    // the render.
    long beeps = plat_beep_count();
    render(0);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(lines_seen, 0);
    EXPECT_TRUE(tree(deep).empty());
}

TEST_F(PanoDriverTest, TheOptionsMarksMapsCameraAndWaitFlagComeBack) {
    room();
    scene_done();
    node(0, 0, 0, 0x23);
    struct Case {
        const char *what;
        int abort_at;
        bool long_folder;
    };
    const Case cases[] = {{"success", -1, false}, {"abort", 200, false}, {"failed folder", -1, true}};
    fs::path deep = out / std::string(250 - out.string().size() - 1, 'd');
    fs::create_directories(deep);
    for (const Case &c : cases) {
        // The live switches are set to the opposite of the render settings below. A value that was
        // not put back therefore shows as a difference.
        render_switch_ray_tracing = 1, render_switch_transparency = 0, render_switch_shadows = 0;
        preview_options[0] = 0, preview_options[1] = 1, preview_options[2] = 0;
        pano_render_settings.ray_tracing = 0, pano_render_settings.transparency = 1,
        pano_render_settings.shadows = 1;
        pano_render_settings.output_type = c.long_folder ? 8 : 2;
        settings_folder(c.long_folder ? deep.string() : out.string());
        render_set_wait_after(0);
        CameraRecord *current = current_camera;
        // Shadows are off here and on in the render settings. One render must therefore build the
        // maps once and free them once, even when the folder is refused.
        ShadowMapCounts maps = shadow_map_counts;
        lines_seen = 0, abort_after = c.abort_at;
        render(0);
        EXPECT_EQ(render_switch_ray_tracing, 1) << c.what;
        EXPECT_EQ(render_switch_transparency, 0) << c.what;
        EXPECT_EQ(render_switch_shadows, 0) << c.what;
        EXPECT_EQ(preview_options[0], 0) << c.what;
        EXPECT_EQ(preview_options[1], 1) << c.what;
        EXPECT_EQ(preview_options[2], 0) << c.what;
        EXPECT_EQ(shadow_map_counts.builds, maps.builds + 1) << c.what << ": built as the shadows came on";
        EXPECT_EQ(shadow_map_counts.frees, maps.frees + 1) << c.what << ": freed as they went off again";
        EXPECT_EQ(current_camera, current) << c.what;
        EXPECT_EQ(render_progress.wait_after, 0) << c.what;
        // The stopped case leaves render_abort raised and a job in the queue. Both would disturb
        // the next case.
        render_abort = 0;
        clear_scripts();
    }
}

TEST_F(PanoDriverTest, RefusedQueueJobsRenderAndWriteNothing) {
    room();
    scene_done();
    node(0, 0, 0, 0x22);
    node(200, 100, 180, 0x02);
    link(0, 1);
    fs::create_directories(out / "Panorama");
    struct Case {
        const char *composite;
        int type;
        const char *folder; // below out
    };
    // A valid job has four plain parts that agree with its type and folder. The rows break this
    // one way at a time: three or five parts, a "..", a slash inside a part, an unknown extension,
    // the extension of another type, a folder that is not the base name, and a single plain name.
    const Case cases[] = {
        {"Panorama_01.jpg\\Panorama\\.ivr", 8, "Panorama"},
        {"Panorama_01.jpg\\Panorama\\.ivr\\Panorama.ivr\\x", 8, "Panorama"},
        {"..\\Panorama\\.ivr\\Panorama.ivr", 8, "Panorama"},
        {"Panorama_01.jpg\\..\\.ivr\\Panorama.ivr", 8, "Panorama"},
        {"Panorama_01.jpg\\Panorama\\.ivr\\../x.ivr", 8, "Panorama"},
        {"a/b.jpg\\Panorama\\.ivr\\Panorama.ivr", 8, "Panorama"},
        {"Panorama_01.jpg\\Panorama\\.exe\\Panorama.ivr", 8, "Panorama"},
        {"Panorama_01.tga\\Panorama\\.tga\\Panorama.tga", 8, "Panorama"},
        {"Panorama_01.jpg\\Panorama\\.ivr\\Panorama.ivr", 8, "Other"},
        {"Panorama_01.jpg\\Panorama\\.ivr\\Panorama.ivr", 8, ".."},
        {"Panorama.tga", 2, ""},
    };
    for (const Case &c : cases) {
        // The folder exists in each case, so a refusal must come from the name or the folder's own
        // form and not from a missing folder.
        fs::create_directories(out / c.folder);
        PanoRenderSettings s = pano_render_settings;
        std::snprintf(s.name, sizeof s.name, "%s", c.composite);
        std::snprintf(s.folder, sizeof s.folder, "%s/%s", out.c_str(), c.folder);
        s.output_type = c.type;
        RenderJob *job = batch_new_job_for_file("damaged");
        ASSERT_NE(job, nullptr);
        batch_job_from_pano_settings(job, s, 1, 1, 1);
        // The job is marked as half done, so that it looks like one that was really interrupted.
        job->percent_done = 50;
        ASSERT_NE(batch_record_job(job), nullptr);
        ASSERT_EQ(script_files().size(), 1u);
        fs::path file = scripts() / script_files()[0];
        // The job file's bytes and the list of output files are taken before the render. A refused
        // job must stay in the queue exactly as it was.
        std::string before = file_bytes(file);
        ASSERT_FALSE(before.empty());
        std::vector<std::string> files = tree(out);
        // Removed for each case, so that the count of one belongs to this case alone.
        fs::remove(error_log_path());
        pano_render_settings.output_type = c.type;
        std::snprintf(pano_render_settings.name, 256, "%s", c.composite);
        std::snprintf(pano_render_settings.folder, 256, "%s/%s/", out.c_str(), c.folder);
        batch_set_running_name("damaged");
        render_out.resume = 1;
        lines_seen = 0;
        render(1, 1, 1);
        char expected[300];
        std::snprintf(expected, sizeof expected, msg_text_error(203), "damaged");
        EXPECT_EQ(count_of(log_text(), expected), 1) << c.composite;
        EXPECT_EQ(lines_seen, 0) << c.composite;
        EXPECT_EQ(tree(out), files) << c.composite;
        EXPECT_EQ(file_bytes(file), before) << c.composite;
        clear_scripts();
    }
}

// ---- hot spots ----

// The target's line in the node's picture, from the camera the render uses.
double target_line(const PanoramaNode &n, double tx, double tz, int pixels, int lines) {
    // pano_camera_from_node takes a pointer it may write through, so it is given a copy and the
    // table's node stays as it is.
    PanoramaNode copy = n;
    pano_camera_from_node(&copy);
    camera_setup(view_panoramic);
    // The target is placed at the node's own height, on its horizon, so the line depends only on
    // the horizontal angle between the two.
    double world[3] = {tx, n.position[1], tz}, view[3];
    camera_world_to_view(view, world);
    return pano_map(view, view[1] < 0 ? 1 : 0, pixels, lines).u;
}

TEST_F(PanoDriverTest, HotspotBoundsHoldTheTargetsLine) {
    const int P = 384, L = 1248;
    struct Case {
        double node_angle, target_angle; // degrees
        bool seam;
    };
    // The picture's ends meet straight behind the node. The region reaches 0.15 radians, about 8.6
    // degrees, to each side, so it crosses that seam at 180 degrees and also at 265 - 90 = 175.
    // The other targets are at most 90 degrees away.
    const Case cases[] = {{0, 0, false},   {0, 90, false}, {0, -90, false},
                          {30, 75, false}, {0, 180, true}, {90, 265, true}};
    for (const Case &c : cases) {
        pano_reset();
        int a = node(0, 0, c.node_angle, 0x23);
        int b = node(300 * std::cos(c.target_angle * deg), 300 * std::sin(c.target_angle * deg), 0, 0x02);
        link(a, b, 0.15);
        // The references into the tables are taken after the last node and link are added, so that
        // no later add can leave them stale.
        const PanoramaNode &n = pano_nodes_get(nullptr)[a];
        const PanoramaLink &l = pano_links_get(nullptr)[0];
        PanoHotspotBounds h{};
        ASSERT_EQ(pano_hotspot_bounds(&l, &n, a, P, L, &h), 1);
        double u = target_line(n, l.target_a[0], l.target_a[1], P, L);
        EXPECT_EQ(h.seam, c.seam ? 1 : 0) << c.target_angle;
        if (c.seam) {
            // Across the seam the bounds are reversed: the region runs from u_min to the last line
            // and on from the first line to u_max. That is why the target's line needs to meet
            // only one of the two conditions below.
            EXPECT_GT(h.u_min, L / 2.0) << c.target_angle;
            EXPECT_LT(h.u_max, L / 2.0) << c.target_angle;
            EXPECT_TRUE(u >= h.u_min || u <= h.u_max) << c.target_angle << " u " << u;
        } else {
            EXPECT_LT(h.u_min, u) << c.target_angle;
            EXPECT_GT(h.u_max, u) << c.target_angle;
        }
        // The region reaches equally far above and below the horizon, so its bounds across the
        // picture lie on both sides of the middle, 192.
        EXPECT_LT(h.w_min, P / 2.0);
        EXPECT_GT(h.w_max, P / 2.0);
        // The other end does not belong to an unrelated node.
        EXPECT_EQ(pano_hotspot_bounds(&l, &n, 7, P, L, &h), 0);
    }
}

// The columns of strongly red pixels in a picture, read through ImageMagick.
std::vector<int> red_columns(const fs::path &picture, int *width) {
    std::string ppm = run_capture_bytes("convert " + picture.string() + " -depth 8 ppm:- 2>/dev/null");
    int w = 0, h = 0, max = 0, used = 0;
    // As in pixels_of, %n is not part of the count. An unreadable picture gives an empty list and
    // leaves the width untouched.
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3)
        return {};
    *width = w;
    const unsigned char *px = reinterpret_cast<const unsigned char *>(ppm.data()) + used + 1;
    // A column holds the quad when several of its pixels are red (a lone pixel is the JPEG's).
    std::vector<int> columns;
    for (int x = 0; x < w; ++x) {
        int red = 0;
        for (int y = 0; y < h; ++y) {
            const unsigned char *p = px + 3 * ((std::size_t)y * w + x);
            // Limits are used instead of an exact colour, since shading and JPEG compression both
            // shift the quad's pure red.
            red += p[0] > 150 && p[1] < 80 && p[2] < 80;
        }
        if (red >= 8)
            columns.push_back(x);
    }
    return columns;
}

TEST_F(PanoDriverTest, TheWorldsBoundsCoverTheRedQuadAtTheTarget) {
    room();
    // The quad stands where the second node will be, which is also the link's target, so the
    // region around the target must cover it.
    red_quad(0, 300);
    scene_done();
    int a = node(0, 0, 0, 0x22);
    int b = node(0, 300, 0, 0x02); // 90 degrees from the first node's direction
    (void)b;
    // Seen from the first node the quad reaches atan(30 / 300), about 0.1 radians, to each side. A
    // half width of 0.12 just encloses it.
    link(a, 1, 0.12);
    pano_render_settings.output_type = 8;
    render(1);
    fs::path world = out / "Panorama/Panorama.ivr";
    std::string text = file_bytes(world);
    std::size_t at = text.find("DEF Link01_02");
    ASSERT_NE(at, std::string::npos);
    double x0 = 0, x1 = 0;
    // The search starts at the script's own definition, so that the bounds read are those of this
    // script and not of another.
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("xBounds", at), "xBounds %lf %lf", &x0, &x1), 2);
    int width = 0;
    std::vector<int> columns = red_columns(out / "Panorama/Panorama_01.jpg", &width);
    ASSERT_FALSE(columns.empty());
    for (int x : columns) {
        // The bounds are fractions of the picture's width, so they are scaled to pixels, with one
        // pixel allowed on each side for rounding.
        EXPECT_GE(x, x0 * width - 1) << x;
        EXPECT_LE(x, x1 * width + 1) << x;
    }
    (void)a;
}

// The movie's hot-spot mask covers the red quad at the link's target in the movie's own tiles
// (both decoded by ffmpeg from the movie), so the mask is drawn where the picture shows it.
TEST_F(PanoDriverTest, TheMoviesMaskCoversTheRedQuadAtTheTarget) {
    room();
    red_quad(0, 300);
    scene_done();
    int a = node(0, 0, 0, 0x22);
    node(0, 300, 0, 0x02); // 90 degrees from the first node's direction
    link(a, 1, 0.12);
    pano_render_settings.output_type = 7;
    // The movie support must be started before the render that writes a movie.
    qt_start();
    render(1);
    qt_flags_set(0, 0);
    fs::path movie = out / "Panorama.mov";
    ASSERT_TRUE(fs::exists(movie)) << log_text();
    EXPECT_EQ(tree(out), std::vector<std::string>{"Panorama.mov"}) << "the pictures go once the movie holds them";
    // The movie holds the picture as 24 tiles of 1248 / 24 = 52 lines each, so a tile has 384 * 52
    // = 19968 pixels.
    const int P = 384, L = 1248, frame = P * L / 24;
    // The decoded tiles follow one another without gaps, so together they read as one 384x1248
    // picture in rendering order.
    std::string rgb = run_capture_bytes("ffmpeg -v error -i " + movie.string() +
                                        " -map 0:2 -frames:v 24 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    std::string mask = run_capture_bytes("ffmpeg -v error -i " + movie.string() +
                                         " -map 0:3 -frames:v 24 -f rawvideo -pix_fmt pal8 - 2>/dev/null");
    ASSERT_EQ(rgb.size(), (std::size_t)P * L * 3);
    ASSERT_EQ(mask.size() % 24, 0u);
    // The palette format can carry more than the indices in each frame. The distance between
    // frames is therefore taken from the real size and may be larger than the pixel count.
    std::size_t mask_stride = mask.size() / 24;
    ASSERT_GE(mask_stride, (std::size_t)frame);
    int red = 0, covered = 0;
    for (int y = 0; y < L; ++y)
        for (int x = 0; x < P; ++x) {
            const unsigned char *p = (const unsigned char *)rgb.data() + ((std::size_t)y * P + x) * 3;
            if (!(p[0] > 150 && p[1] < 80 && p[2] < 80))
                continue;
            ++red;
            covered += mask[(std::size_t)(y / (L / 24)) * mask_stride + (std::size_t)(y % (L / 24)) * P + x] == 1;
        }
    // Without enough red pixels the share tested next would prove nothing, for example if the quad
    // were not in view at all.
    ASSERT_GT(red, 50);
    // A tenth may fall outside, which leaves room for the edges of the compressed picture.
    EXPECT_GT(covered, red * 9 / 10) << covered << " of " << red;
}

// ---- the world ----

TEST_F(PanoDriverTest, ASingleNodeWorldMatchesItsGoldenFile) {
    room();
    scene_done();
    node(0, 0, 0, 0x23);
    pano_render_settings.output_type = 8;
    // A single world render never waits for the progress window (a wait here would not end),
    // and leaves the flag as it found it.
    render_set_wait_after(1);
    render(0);
    EXPECT_EQ(render_progress.wait_after, 1);
    render_set_wait_after(0);
    fs::path world = out / "Panorama/Panorama.ivr";
    // The comparison is byte for byte, so any change to the world's wording, spacing or number
    // format needs a new golden file. The two reader checks below then show whether the new text
    // is still a valid world.
    EXPECT_EQ(file_bytes(world), file_bytes(TESSARINE_TEST_DATA "/vrml/single.ivr"));
    EXPECT_EQ(vrml_check::check_world(world), "");
    EXPECT_EQ(coin_read(world), "ok\n");
    EXPECT_EQ(tree(out),
              (std::vector<std::string>{"Panorama/", "Panorama/Panorama.ivr", "Panorama/Panorama.jpg"}));
}

TEST_F(PanoDriverTest, TwoLinksBetweenOnePairGetTwoScriptNamesAndASeamRegionWraps) {
    room();
    scene_done();
    node(0, 0, 0, 0x22);
    // Seen from the first node this one is at about 178 degrees. The region's half width of 0.1
    // radians, about 5.7 degrees, carries it over the seam at 180.
    node(-300, 10, 0, 0x02); // behind the first node: across its seam
    link(0, 1);
    link(0, 1, 0.05);
    pano_render_settings.output_type = 8;
    // The folder is given with a slash at its end on purpose; the last check of this test makes
    // sure that no doubled slash reaches the world's text.
    settings_folder(out.string() + "/");
    render(1);
    fs::path world = out / "Panorama/Panorama.ivr";
    std::string text = file_bytes(world);
    EXPECT_EQ(count_of(text, "DEF Link01_02 Script"), 1);
    EXPECT_EQ(count_of(text, "DEF Link01_02_2 Script"), 1);
    EXPECT_EQ(count_of(text, "DEF Link02_01_2 Script"), 1);
    EXPECT_EQ(count_of(text, "TO Link01_02_2.clickPt"), 1);
    // Two links with a script in each direction make four scripts, at three routes each.
    EXPECT_EQ(count_of(text, "ROUTE "), 12);
    EXPECT_EQ(vrml_check::check_world(world), "");
    EXPECT_EQ(coin_read(world), "ok\n");
    double x0 = 0, x1 = 0;
    std::size_t at = text.find("DEF Link01_02 Script");
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("xBounds", at), "xBounds %lf %lf", &x0, &x1), 2);
    // A region across the seam is written with its start larger than its end, and not cut in two
    // or swapped.
    EXPECT_GT(x0, x1) << "the region at the first node crosses its seam";
    EXPECT_EQ(count_of(text, "//"), 0);
}

TEST_F(PanoDriverTest, AWorldThatCannotBeWrittenLeavesNothing) {
    room();
    scene_done();
    node(0, 0, 0, 0x23);
    pano_render_settings.output_type = 8;
    render(0);
    ASSERT_TRUE(fs::exists(out / "Panorama/Panorama.ivr"));
    // A read-only sub-folder (a root run writes anyway: a file in place of the folder then).
    bool root = ::geteuid() == 0;
    // A plain file of that name stops even a root user from writing below it, where the folder's
    // permissions would not.
    fs::path sub = out / "Locked";
    if (root)
        std::ofstream(sub) << "not a folder";
    else
        fs::create_directories(sub), ::chmod(sub.c_str(), 0555);
    // Taken after the obstacle is made, so that the obstacle itself does not count as something
    // left behind.
    std::vector<std::string> before = tree(out);
    PanoramaNode *n = pano_nodes_get(nullptr);
    // The export is called directly, since the picture and the node's data are already there from
    // the render above. It must return 0 and log the error with the world's name.
    EXPECT_EQ(pano_vrml_export(n, 0, 1, "Panorama", "Panorama.ivr", "Locked", 0, out.c_str(), 1), 0);
    char expected[300];
    std::snprintf(expected, sizeof expected, msg_text_error(129), "Panorama.ivr");
    EXPECT_EQ(count_of(log_text(), expected), 1);
    EXPECT_EQ(tree(out), before) << "no world and no temporary file";
}

TEST_F(PanoDriverTest, ThePrototypeAddressFollowsThePreference) {
    EXPECT_EQ(pano_vrml_prototype_address(), "proto/vistaproto15.wrl#Vista");
    // The address is worked out at each call: a value set through this store shows in the very
    // next one, with nothing to initialise again.
    tessarine::pref_manager store(app_preferences_tag);
    store.set_string(pano_vrml_server_key, "https://host");
    EXPECT_EQ(pano_vrml_prototype_address(), "https://host/proto/vistaproto15.wrl#Vista");
    // A server given with its closing slash must lead to the same address as one without it.
    store.set_string(pano_vrml_server_key, "https://host/");
    EXPECT_EQ(pano_vrml_prototype_address(), "https://host/proto/vistaproto15.wrl#Vista");
    store.set_string(pano_vrml_server_key, "");
    EXPECT_EQ(pano_vrml_prototype_address(), "proto/vistaproto15.wrl#Vista");
}

} // namespace
