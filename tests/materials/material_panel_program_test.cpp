// The material tool's panels in the running program on a copy of the sample room: the tool opens
// window 1 with the picker, the node selector and the texture bar; the picker's red slider
// dragged to its top makes the walls redder; expert mode gives window 2; the checker sample
// dropped from the desktop onto a wall gives the wall's material a shader description, so the
// material tool opens the shader panel (window 199) with the leaf's colour on its chip; pressing
// the chip and dragging the picker's green slider changes the chip. Where the controls lie comes
// from the shipped interface description: the test opens the same windows and reads their
// controls; where a first run places the preview comes from the window layer.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "materials/material_panels.h"
#include "materials/picker.h"
#include "materials/shader_panel.h"
#include "preview/preview_window.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace fs = std::filesystem;

namespace {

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

std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A screenshot's area as RGB bytes, top line first.
std::vector<unsigned char> shot_rgb(const std::string &shot, PlatPoint at, int w, int h) {
    std::string raw = shot + ".rgb";
    int status = -1;
    run_capture("convert " + shot + " -auto-orient -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                    std::to_string(at.x) + "+" + std::to_string(at.y) + " +repage -depth 8 rgb:" + raw,
                &status);
    std::string px = read_all(raw);
    return std::vector<unsigned char>(px.begin(), px.end());
}

struct Points {
    PlatPoint red;   // the red of window 1's colour picture
    PlatPoint chip;  // the checker's chip in window 199
    PlatPoint green; // the green of window 199's colour picture
    PlatPoint dont_save; // the save question's "Don't save" (screen)
};

class MaterialPanelProgram : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        MaterialsTest::reset_all();
        rsqrt_table_init();
        trig_tables_init();
        current_panel_id = 0;
    }
    void TearDown() override {
        shader_panel_close();
        picker_close();
        current_panel_id = 0;
        MaterialsTest::reset_all();
        StandardWindows::TearDown();
    }
    static std::string text(PlatPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
    // Points of the colour picture (hues from left to right, brighter towards the top), in the
    // frame's coordinates as the script's steps take them.
    static PlatPoint picture_point(const Control *c, double fx, double fy) {
        return plat_screen_to_frame(screen_of(c->window, c->x + (int)(fx * c->w), c->y + (int)(fy * c->h)));
    }
    static PlatPoint red_of(const Control *c) { return picture_point(c, 0.03, 0.35); }
    static PlatPoint green_of(const Control *c) { return picture_point(c, 0.33, 0.35); }
    // Where a first run places the preview's client area, in screen coordinates.
    static PlatPoint preview_origin() {
        preview_set_position(0, 0);
        preview_place_default(preview_w, preview_h);
        int x = 0, y = 0;
        preview_get_position(&x, &y);
        preview_set_position(0, 0);
        return plat_frame_to_screen({x, y});
    }
    // The controls the script presses, from the same windows opened here.
    Points points() {
        Points p{};
        EXPECT_TRUE(itf_window_open(21, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(21, 22, &x, &y);
        itf_item_size(21, 22, &w, &h);
        p.dont_save = screen_of(itf_window_handle(21), x + w / 2, y + h / 2);
        itf_window_close(21);
        EXPECT_TRUE(itf_window_open(1, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                    itf_window_moved_callback, nullptr));
        picker_set_window(1);
        picker_open();
        EXPECT_EQ(picker_kind(), picker_kind_picture) << "the kind a first run shows";
        if (Control *c = picker_controls().main)
            p.red = red_of(c);
        picker_close();
        itf_window_close(1);

        std::string path = TESSARINE_BUILD_DIR "/data/shaders/checker.SDR";
        ShaderDesc *desc = nullptr;
        PropNode *tree = nullptr;
        CustomPicker *custom = nullptr;
        EXPECT_EQ(shader_file_read_all(path.c_str(), &desc, &tree, &custom), 1);
        if (!desc)
            return p;
        materials_add(1);
        material_select(0);
        material_cur_set_tree(tree);
        shader_desc_bind(desc, tree);
        material_cur_set_shader_ui(desc);
        material_cur_set_tree_view_node(0);
        shader_select_material(0);
        shader_select_node();
        shader_panel_enter();
        EXPECT_EQ(shader_panel_window(), 199);
        for (ShaderDescItem *i = desc->items; i; i = i->next)
            if (i->kind == shader_kind::colour && i->widget)
                p.chip = plat_screen_to_frame(screen_of(i->widget->window, i->widget->x + i->widget->w / 2,
                                                        i->widget->y + i->widget->h / 2));
        if (Control *c = picker_controls().main)
            p.green = green_of(c);
        shader_panel_close();
        return p;
    }
    // The centre pixel of the chip in a screenshot.
    static std::vector<unsigned char> chip_pixel(const std::string &shot, PlatPoint chip_frame) {
        return shot_rgb(shot, plat_frame_to_screen(chip_frame), 1, 1);
    }
};

TEST_F(MaterialPanelProgram, TheMaterialToolOpensItsPanelsAndTheShaderPanelAfterADrop) {
    fs::path root = fs::path(std::getenv("HOME")) / "material_panel_program";
    fs::remove_all(root);
    for (const char *d : {"config", "data"})
        fs::create_directories(root / d);
    fs::copy_file(TESSARINE_BUILD_DIR "/data/samples/room.qdl", root / "room.qdl");
    std::string panel = (root / "panel.tga").string(), red = (root / "red.tga").string(),
                expert = (root / "expert.tga").string(), shader = (root / "shader.tga").string(),
                chip = (root / "chip.tga").string();
    PlatPoint origin = preview_origin();
    PlatPoint origin_frame = plat_screen_to_frame(origin);
    PlatPoint wall{origin_frame.x + 40, origin_frame.y + 40}; // the left wall, high up
    Points at = points();
    std::ostringstream s;
    s << "wait 500\nsettle 120000\ncommand 30\nwait 1000\nshot " << panel << "\n"
      << "press " << text(at.red) << "\nwait 100\nrelease " << text(at.red) << "\nwait 500\nsettle 120000\nwait 1000\nshot " << red << "\n"
      << "command 108\nwait 300\ncommand 30\nwait 1000\nshot " << expert << "\n"
      << "drop " << text(wall) << " " << TESSARINE_BUILD_DIR "/data/shaders/checker.SDR\nwait 1000\nsettle 120000\n"
      << "command 108\nwait 300\ncommand 30\nwait 1000\nshot " << shader << "\n"
      << "click " << text(plat_frame_to_screen(at.chip)) << "\nwait 300\n"
      << "press " << text(at.green) << "\nwait 100\nrelease " << text(at.green) << "\nwait 500\nsettle 120000\nwait 500\nshot " << chip << "\n"
      << "quit\nwait 1000\nclick " << text(at.dont_save) << "\nwait 1000\nquit\n";
    std::ofstream(root / "steps.txt") << s.str();
    int status = -1;
    std::string log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                                      " XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data timeout -k 10 240 " +
                                      TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << log;
    for (const std::string &shot : {panel, red, expert, shader, chip}) {
        int identified = -1;
        EXPECT_EQ(run_capture("identify -format %m " + shot + " 2>/dev/null", &identified), "TGA") << shot;
    }

    // The walls are redder after the red slider's drag.
    std::vector<unsigned char> a = shot_rgb(panel, origin, preview_w, preview_h),
                               b = shot_rgb(red, origin, preview_w, preview_h);
    ASSERT_EQ(a.size(), (std::size_t)preview_w * preview_h * 3);
    ASSERT_EQ(b.size(), a.size());
    std::size_t i = ((std::size_t)40 * preview_w + 40) * 3;
    EXPECT_GT(b[i] - (b[i + 1] + b[i + 2]) / 2, a[i] - (a[i + 1] + a[i + 2]) / 2) << "a wall pixel";

    // The chip shows the leaf's colour, then another one.
    std::vector<unsigned char> c1 = chip_pixel(shader, at.chip), c2 = chip_pixel(chip, at.chip);
    ASSERT_EQ(c1.size(), 3u);
    ASSERT_EQ(c2.size(), 3u);
    EXPECT_EQ(c1, (std::vector<unsigned char>{200, 40, 40}));
    EXPECT_NE(c2, c1);
    if (!HasFailure() && !std::getenv("TESSARINE_KEEP_SHOTS")) // kept to look at
        fs::remove_all(root);
}

} // namespace
