// The panorama editor in the running program: a scripted run on a copy of the sample room opens
// the editor (command 37), makes a second node with New and types its x 200 cm beyond node 0's,
// opens the plan view, links node 0 to node 1 with button 21 and a press on node 1's handle, and
// takes a screenshot; then opens the render dialog from button 501, chooses the output folder,
// resolution 0, no antialiasing and every marked group, renders, and takes a second screenshot.
// The first run keeps the sample's VRML world; the second chooses QuickTime VR without a codec
// from the type pop-up. Every point comes from the shipped description, the window layer's
// placement and the pop-ups' own layout opened here; the handles' points from the plan view's own
// mapping on the same document and window size. ImageMagick reads the pictures, the structural
// check and Coin's reader the world, ffprobe and movietool the movie.
#include <SDL2/SDL_keycode.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "animation/pano_editor.h"
#include "animation/pano_render.h"
#include "animation/pano_render_dialog.h"
#include "animation/pano_table.h"
#include "app/dlg_text_input.h"
#include "app/toggles.h"
#include "core/msg.h"
#include "core/units.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/animation/vrml_check.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/scene/document_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string capture(const std::string &command, int *status = nullptr) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    int raw = p ? ::pclose(p) : -1;
    if (status)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::string quoted(const fs::path &p) { return "'" + p.string() + "'"; }

// The colour (0xRRGGBB) of one pixel of a screenshot.
unsigned pixel(const std::string &shot, PlatPoint p) {
    std::string out = capture("convert " + shot + " -crop 1x1+" + std::to_string(p.x) + "+" + std::to_string(p.y) +
                              " +repage -depth 8 txt:- | tail -1");
    std::size_t hash = out.find('#');
    return hash == std::string::npos ? 0xFFFFFFFFu : (unsigned)std::stoul(out.substr(hash + 1, 6), nullptr, 16);
}

// Whether a pixel of the 7 x 7 square about p differs from colour (a handle's mark is an outline).
bool differs_near(const std::string &shot, PlatPoint p, unsigned colour) {
    std::string out = capture("convert " + shot + " -crop 7x7+" + std::to_string(p.x - 3) + "+" + std::to_string(p.y - 3) +
                              " +repage -depth 8 txt:-");
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        std::size_t hash = line.find('#');
        if (line.empty() || hash == 0 || hash == std::string::npos || hash + 7 > line.size())
            continue; // the header and blank lines
        if ((unsigned)std::stoul(line.substr(hash + 1, 6), nullptr, 16) != colour)
            return true;
    }
    return false;
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string point(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

constexpr int window_editor = 33, window_plan = 34, window_save = 21, window_dialog = 31;
constexpr int block_resolutions = 10, block_types = 11, type_vr_plain = 7;

// Every point the script needs, and the points of the handles the first screenshot shows.
struct RunPoints {
    PlatPoint new_button, field_x, plan_box, first_row, render_button;
    PlatPoint link_button, node_b; // frame-client, for press and release
    PlatPoint handles[4];          // the two nodes and the link's two targets (screen)
    PlatPoint background;          // a pixel of the plan view's background (screen)
    PlatPoint folder, resolution, resolution_row, antialiasing, every_group, type, type_row, render;
    bool antialiasing_on, every_group_on;
    PlatPoint dont_save;
    std::string x_text;
};

class PanoEditProgram : public std_windows::StandardWindows {
  protected:
    fs::path root, out;
    RunPoints at{};
    void SetUp() override {
        StandardWindows::SetUp();
        root = fs::path(std::getenv("HOME")) / "pano-edit";
        out = root / "out";
        fs::remove_all(root);
        fs::create_directories(out);
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        materials_clear();
        scene_recreate();
        tables_reset();
    }
    void TearDown() override {
        if (pano_dlg.open)
            pano_dlg_close();
        document_openers.clear();
        qdl_document_openers.clear();
        pano_reset();
        materials_free_trees();
        materials_clear();
        texture_free_all();
        tables_reset();
        delete scene_root;
        scene_root = nullptr;
        preview_store_free();
        swapper_destroy();
        StandardWindows::TearDown();
    }
    PlatPoint item_centre(int n, int id, int dy = -1) {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(itf_item_position(n, id, &x, &y), 1) << n << "/" << id;
        itf_item_size(n, id, &w, &h);
        return screen_of(itf_window_handle(n), x + w / 2, dy < 0 ? y + h / 2 : y + dy);
    }
    static PlatPoint frame(PlatPoint screen) { return plat_screen_to_frame(screen); }
    // A row of a dialog pop-up as it opens under the pointer at the pop-up's button.
    static PlatPoint popup_row(int item, int block, int current, int row, PlatPoint pointer) {
        const char *texts[16];
        int count = 0;
        for (; count < 16 && msg_block(block)[count]; ++count)
            texts[count] = msg_block(block)[count];
        PlatPoint p{};
        EXPECT_EQ(ctl_popup_row_point(window_dialog, item, count, texts, current, row, pointer, &p.x, &p.y), 1)
            << item << " row " << row;
        return p;
    }

    // Opens a document in this process; nothing here answers an error window.
    static void open_document(const std::string &path) {
        document_openers.clear();
        qdl_document_openers.clear();
        document_openers_register();
        user_folder_make_known();
        error_interface_up = 0;
        bool opened = open_file(path);
        error_interface_up = 1;
        ASSERT_TRUE(opened) << path;
        scene_bounds_update();
    }
    // Opens the sample in this process and measures every point on it.
    void measure() {
        open_document(TESSARINE_SOURCE_DIR "/data/samples/room.qdl");
        ASSERT_FALSE(HasFailure());
        fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
        // Node 0 as the editor makes it, node 1 200 cm beyond it in x.
        pano_reset();
        pano_ensure_node(1);
        PanoramaNode a = pano_nodes_get(nullptr)[0], b = a;
        b.position[0] += 200;
        at.x_text = length_to_text(b.position[0]);

        // The panel's points.
        ASSERT_TRUE(itf_window_open(window_editor, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
        at.new_button = item_centre(window_editor, 80), at.field_x = item_centre(window_editor, 201);
        at.plan_box = item_centre(window_editor, 500), at.first_row = item_centre(window_editor, 10, 7);
        at.render_button = item_centre(window_editor, 501);
        itf_window_close(window_editor);
        // The plan view's points: the link button and the handles by the view's own mapping.
        PlanView *plan = planview_create(window_plan, nullptr);
        ASSERT_NE(plan, nullptr);
        planview_add_button(plan, 20, 0);
        planview_add_button(plan, 21, 0);
        planview_init_projections(plan);
        Control *link = plan->user_buttons[1].control;
        ASSERT_NE(link, nullptr);
        at.link_button = frame(screen_of(link->window, link->x + link->w / 2, link->y + link->h / 2));
        auto on_plan = [&](const double *world) {
            int c = 0, r = 0;
            planview_world_to_pixel(plan, world, &c, &r);
            return screen_of(plan->window, c, r);
        };
        double ta[3] = {a.position[0] + 50, a.position[1], a.position[2]};
        double tb[3] = {b.position[0] - 50, b.position[1], b.position[2]};
        at.handles[0] = on_plan(a.position), at.handles[1] = on_plan(b.position);
        at.handles[2] = on_plan(ta), at.handles[3] = on_plan(tb);
        at.node_b = frame(at.handles[1]);
        at.background = screen_of(plan->window, 3, 3);
        planview_destroy(plan);

        // The render dialog's points, on the sample's own settings.
        pano_dlg_open(1);
        ASSERT_EQ(pano_dlg.open, 1);
        const PanoRenderSettings &w = pano_dlg.work;
        at.folder = item_centre(window_dialog, 170), at.render = item_centre(window_dialog, 120);
        at.antialiasing = item_centre(window_dialog, 61), at.every_group = item_centre(window_dialog, 111);
        at.antialiasing_on = w.antialiasing != 0, at.every_group_on = w.render_all != 0;
        at.resolution = item_centre(window_dialog, 50), at.type = item_centre(window_dialog, 20);
        at.resolution_row = popup_row(1050, block_resolutions, w.resolution, 0, at.resolution);
        at.type_row = popup_row(1020, block_types, w.output_type, type_vr_plain, at.type);
        EXPECT_EQ(w.output_type, 8) << "the sample renders a VRML world";
        pano_dlg_close();
        ASSERT_TRUE(itf_window_open(window_save, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr));
        at.dont_save = item_centre(window_save, 22);
        itf_window_close(window_save);
    }

    // Steps 1 to 3: the editor, New with its x typed, the plan view, the link; a screenshot.
    std::string place_and_link(const std::string &shot) const {
        std::ostringstream s;
        s << "wait 3000\nsettle 60000\ncommand 37\nwait 1500\nsettle 20000\n"
          << "click " << point(at.new_button) << "\nwait 800\nsettle 20000\n"
          << "click " << point(at.field_x) << "\nwait 300\nkey End\n";
        for (int k = 0; k < 16; ++k)
            s << "key Backspace\n";
        s << "text " << at.x_text << "\nkey Return\nwait 800\nsettle 20000\n"
          << "click " << point(at.plan_box) << "\nwait 1500\nsettle 20000\n"
          << "click " << point(at.first_row) << "\nwait 800\nsettle 20000\n"
          << "press " << point(at.link_button) << "\nwait 300\nrelease " << point(at.link_button) << "\nwait 500\n"
          << "wait 800\nsettle 20000\npress " << point(at.node_b) << "\nwait 300\nrelease " << point(at.node_b)
          << "\nwait 1500\nsettle 20000\nshot " << shot << "\n";
        return s.str();
    }
    // A choice from a pop-up of the dialog: a press on its button, a move to the row, a release.
    static std::string choose(PlatPoint button, PlatPoint row) {
        return "press " + point(frame(button)) + "\nwait 300\nmove " + point(frame(row)) + "\nwait 200\nrelease " +
               point(frame(row)) + "\nwait 800\n";
    }
    // Steps 4 and 5: the dialog from button 501, its choices, Render, the wait for the file, a
    // screenshot, and the quit without saving.
    std::string render(bool vr_movie, const fs::path &wait_for, const fs::path &gone, const std::string &shot) const {
        std::ostringstream s;
        s << "click " << point(at.render_button) << "\nwait 1500\nsettle 20000\n"
          << "answer " << out.string() << "\nclick " << point(at.folder) << "\nwait 500\n"
          << choose(at.resolution, at.resolution_row);
        if (at.antialiasing_on)
            s << "click " << point(at.antialiasing) << "\nwait 300\n";
        if (!at.every_group_on)
            s << "click " << point(at.every_group) << "\nwait 300\n";
        if (vr_movie)
            s << choose(at.type, at.type_row);
        s << "click " << point(at.render) << "\nwait-for " << wait_for.string() << " 240000\n";
        if (!gone.empty())
            s << "wait-gone " << gone.string() << " 60000\n";
        s << "wait 1500\nsettle 20000\nshot " << shot << "\nquit\nwait 1500\nclick " << point(at.dont_save)
          << "\nwait 1000\nquit\n";
        return s.str();
    }
    int run(const std::string &steps, std::string *log) const {
        std::ofstream(root / "steps.txt") << steps;
        int status = -1;
        *log = capture("cd " + quoted(root) + " && SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + quoted(root / "cfg") +
                           " XDG_DATA_HOME=" + quoted(root / "data") + " TESSARINE_SCRIPT=" + quoted(root / "steps.txt") +
                           " timeout -k 10 600 " TESSARINE_BUILD_DIR "/tessarine " + quoted(root / "room.qdl") +
                           " 2>&1",
                       &status);
        return status;
    }
    static std::string identify(const fs::path &file) {
        return capture("identify -format %m:%wx%h " + quoted(file) + " 2>&1");
    }
    void keep_on_failure(const char *name) {
        if (HasFailure() || std::getenv("TESSARINE_KEEP_RUN"))
            fs::copy(root, fs::path(TESSARINE_BUILD_DIR) / name,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove_all(root);
    }
};

TEST_F(PanoEditProgram, NodesArePlacedLinkedAndRenderedAsAWorld) {
    measure();
    ASSERT_FALSE(HasFailure());
    fs::path plan_shot = root / "plan.tga", render_shot = root / "render.tga";
    fs::path world = out / "Panorama" / "Panorama.ivr";
    std::string log;
    EXPECT_EQ(run(place_and_link(plan_shot.string()) + render(false, world, {}, render_shot.string()), &log), 0)
        << log;
    EXPECT_EQ(identify(plan_shot), "TGA:1280x1024");
    EXPECT_EQ(identify(render_shot), "TGA:1280x1024");
    unsigned back = pixel(plan_shot.string(), at.background);
    for (PlatPoint p : at.handles)
        EXPECT_TRUE(differs_near(plan_shot.string(), p, back)) << "a handle at " << point(p);

    ASSERT_TRUE(fs::exists(world)) << log;
    EXPECT_EQ(names_in(out / "Panorama"),
              (std::vector<std::string>{"Panorama.ivr", "Panorama_01.jpg", "Panorama_02.jpg"}));
    for (const char *picture : {"Panorama_01.jpg", "Panorama_02.jpg"})
        EXPECT_EQ(identify(out / "Panorama" / picture), "JPEG:1248x384") << picture;
    EXPECT_EQ(vrml_check::check_world(world), "");
    EXPECT_EQ(capture(std::string("ASAN_OPTIONS=detect_leaks=0 ") + TESSARINE_VRML_READ + " " + quoted(world) +
                      " " TESSARINE_TEST_DATA "/vrml/vistaproto15.wrl 2>/dev/null"),
              "ok\n");
    std::ifstream in(world);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char *name : {"DEF Node01 Vista", "DEF Node02 Vista", "DEF Link01_02 Script", "DEF Link02_01 Script"})
        EXPECT_EQ(count_of(text, name), 1) << name;
    EXPECT_EQ(count_of(text, "ROUTE "), 6);
    keep_on_failure("pano_edit_run_failed");
}

TEST_F(PanoEditProgram, TheLinkedNodesRenderAsAVrMovieFromTheTypePopup) {
    measure();
    ASSERT_FALSE(HasFailure());
    fs::path plan_shot = root / "plan.tga", render_shot = root / "render.tga";
    fs::path movie = out / "Panorama.mov";
    std::string log;
    EXPECT_EQ(run(place_and_link(plan_shot.string()) + render(true, movie, out / "Panorama", render_shot.string()),
                  &log),
              0)
        << log;
    EXPECT_EQ(identify(render_shot), "TGA:1280x1024");
    ASSERT_TRUE(fs::exists(movie)) << log;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"Panorama.mov"}) << "no picture, folder or temporary file";
    EXPECT_EQ(capture("ffprobe -v error " + quoted(movie) + " 2>&1"), "");
    int status = -1;
    // Two video streams of 384 x 52 with 48 frames each: the tiles and the hot-spot masks.
    std::string streams = capture("ffprobe -v error -count_frames -show_entries stream=codec_type,width,height,"
                                  "nb_read_frames -of csv=p=0 " + quoted(movie) + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count_of(streams, "video,384,52,48"), 2) << streams;
    EXPECT_EQ(count_of(streams, "video"), 2) << streams;
    // movietool's dump: two node headers, one link hot spot under each.
    std::string dump =
        capture(std::string("ASAN_OPTIONS=detect_leaks=0 ") + TESSARINE_MOVIETOOL + " dump " + quoted(movie) + " 2>&1");
    EXPECT_EQ(count_of(dump, "'ndhd' id=1"), 2) << dump;
    EXPECT_EQ(count_of(dump, "'hots' id=1 children=3"), 2);
    EXPECT_EQ(count_of(dump, "type='link'"), 2);
    keep_on_failure("pano_edit_vr_run_failed");
}

// A rename typed into the dialog keeps 23 bytes, cut before the character that the 23rd byte
// falls in, and the document gives that name back after a save and a reopen.
TEST_F(PanoEditProgram, ARenamedNodeComesBackEqualAfterSaveAndReopen) {
    open_document(TESSARINE_SOURCE_DIR "/data/samples/room.qdl");
    ASSERT_FALSE(HasFailure());
    pano_reset();
    pano_ensure_node(1);
    // 30 characters, five of two bytes; bytes 23 and 24 are the second "é" of "côté".
    const std::string typed = "Séjour éclairé côté jardin 123";
    const std::string kept = "Séjour éclairé côt";
    ASSERT_EQ(typed.size(), 35u);
    ASSERT_EQ(kept.size(), 22u);
    pano_node_rename(0);
    ASSERT_TRUE(dlg_is_open());
    ASSERT_NE(dlg_field(), nullptr);
    EXPECT_EQ(field_text(), std::string(pano_nodes_get(nullptr)[0].name)) << "the dialog holds the name";
    queue_key(SDLK_END);
    for (int k = 0; k < 40; ++k)
        queue_key(SDLK_BACKSPACE);
    turns();
    type(typed.c_str());
    turns();
    queue_key(SDLK_RETURN);
    turns();
    EXPECT_FALSE(dlg_is_open());
    EXPECT_EQ(std::string(pano_nodes_get(nullptr)[0].name), kept);

    fs::path saved = root / "renamed.qdl";
    ASSERT_NO_THROW(DocumentFixture::write(saved.string()));
    pano_reset();
    scene_root->modified = 0;
    queue_key(SDLK_RETURN); // yes to replacing the open document
    open_document(saved.string());
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(nodes[0].name), kept) << "what the list showed is what the document gives back";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
