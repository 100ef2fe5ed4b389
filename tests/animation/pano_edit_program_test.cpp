// The panorama editor in the running program: a scripted run on a copy of the sample room opens
// the editor (command 37), makes a second node with New and types its x 200 cm beyond node 0's,
// opens the plan view, links node 0 to node 1 with button 21 and a press on node 1's handle, and
// takes a screenshot. Every point comes from the shipped description and the window layer's
// placement opened here; the handles' points from the plan view's own mapping on the same
// document and window size. The pictures are read with ImageMagick.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "core/units.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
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

std::string point(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

constexpr int window_editor = 33, window_plan = 34, window_save = 21;

class PanoEditProgram : public std_windows::StandardWindows {
  protected:
    fs::path root;
    void SetUp() override {
        StandardWindows::SetUp();
        root = fs::path(std::getenv("HOME")) / "pano-edit";
        fs::remove_all(root);
        fs::create_directories(root);
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        materials_clear();
        scene_recreate();
        tables_reset();
    }
    void TearDown() override {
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
};

TEST_F(PanoEditProgram, NodesArePlacedAndLinkedInThePlanView) {
    document_openers.clear();
    qdl_document_openers.clear();
    document_openers_register();
    user_folder_make_known();
    error_interface_up = 0;
    bool opened = open_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl");
    error_interface_up = 1;
    ASSERT_TRUE(opened);
    scene_bounds_update();
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    // Node 0 as the editor makes it, node 1 200 cm beyond it in x.
    pano_reset();
    pano_ensure_node(1);
    PanoramaNode a = pano_nodes_get(nullptr)[0], b = a;
    b.position[0] += 200;
    std::string x_text = length_to_text(b.position[0]);

    // The panel's points.
    ASSERT_TRUE(itf_window_open(window_editor, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr));
    PlatPoint new_button = item_centre(window_editor, 80), field_x = item_centre(window_editor, 201),
              plan_box = item_centre(window_editor, 500), first_row = item_centre(window_editor, 10, 7);
    itf_window_close(window_editor);
    // The plan view's points: the link button and the handles by the view's own mapping.
    PlanView *plan = planview_create(window_plan, nullptr);
    ASSERT_NE(plan, nullptr);
    planview_add_button(plan, 20, 0);
    planview_add_button(plan, 21, 0);
    planview_init_projections(plan);
    Control *link = plan->user_buttons[1].control;
    ASSERT_NE(link, nullptr);
    std::string link_down = point(plat_screen_to_frame(screen_of(link->window, link->x + link->w / 2, link->y + link->h / 2)));
    auto at = [&](const double *world) {
        int c = 0, r = 0;
        planview_world_to_pixel(plan, world, &c, &r);
        return screen_of(plan->window, c, r);
    };
    double ta[3] = {a.position[0] + 50, a.position[1], a.position[2]};
    double tb[3] = {b.position[0] - 50, b.position[1], b.position[2]};
    PlatPoint node_a = at(a.position), node_b = at(b.position), target_a = at(ta), target_b = at(tb);
    PlatPoint background = screen_of(plan->window, 3, 3);
    planview_destroy(plan);
    ASSERT_TRUE(itf_window_open(window_save, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr));
    PlatPoint dont_save = item_centre(window_save, 22);
    itf_window_close(window_save);

    std::string r = root.string(), shot = r + "/plan.tga";
    std::ofstream steps(root / "steps.txt");
    steps << "wait 3000\nsettle 60000\ncommand 37\nwait 1500\nsettle 20000\n"
          << "click " << point(new_button) << "\nwait 800\nsettle 20000\n"
          << "click " << point(field_x) << "\nwait 300\nkey End\n";
    for (int k = 0; k < 16; ++k)
        steps << "key Backspace\n";
    steps << "text " << x_text << "\nkey Return\nwait 800\nsettle 20000\n"
          << "click " << point(plan_box) << "\nwait 1500\nsettle 20000\n"
          << "click " << point(first_row) << "\nwait 800\nsettle 20000\n"
          << "press " << link_down << "\nwait 300\nrelease " << link_down << "\nwait 500\n"
          << "wait 800\nsettle 20000\npress " << point(plat_screen_to_frame(node_b)) << "\nwait 300\nrelease "
          << point(plat_screen_to_frame(node_b)) << "\nwait 1500\nsettle 20000\nshot " << shot << "\n"
          << "quit\nwait 1500\nclick " << point(dont_save) << "\nwait 1000\nquit\n";
    steps.close();
    int status = 0;
    capture("cd " + r + " && XDG_CONFIG_HOME=" + r + "/cfg XDG_DATA_HOME=" + r + "/data TESSARINE_SCRIPT=" + r +
                "/steps.txt " TESSARINE_BUILD_DIR "/tessarine " + r + "/room.qdl > " + r + "/out.txt 2>&1",
            &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(capture("identify -format '%wx%h' " + shot), "1280x1024");
    unsigned back = pixel(shot, background);
    for (PlatPoint p : {node_a, node_b, target_a, target_b})
        EXPECT_TRUE(differs_near(shot, p, back)) << "a handle at " << point(p);
    if (HasFailure() || std::getenv("TESSARINE_KEEP_RUN"))
        fs::copy(root, TESSARINE_BUILD_DIR "/pano_edit_run_failed",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(root);
}

} // namespace
