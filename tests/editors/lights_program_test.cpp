// The lights window in the running program on a copy of the sample room. One scripted run opens
// the light tool (command 32), the light gizmo (command 73) and the sun tab, with a screenshot
// after each; another edits the ceiling light (a power of 0.25 on the power slider after the range
// button 132, a red colour in the colour picker's fields) and saves. The saved copy is checked
// with qdltool, and tools/render pictures of the saved copy and of the untouched sample must
// differ as the edit says (ImageMagick's mean and red share); a second run renders an IMAGE job of
// the saved copy from the queue window, whose picture must equal the tools/render one. The click
// points come from windows 3 and 55 of the shipped description and the window layer's placement.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/itf_builders.h"
#include "jobs/batch_job.h"
#include "jobs/batch_queue.h"
#include "jobs/batch_window.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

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

double number(const std::string &command) {
    int status = -1;
    return std::atof(run_capture(command, &status).c_str());
}

class LightsProgram : public std_windows::StandardWindows {
  protected:
    fs::path root;
    void SetUp() override {
        StandardWindows::SetUp();
        ASSERT_TRUE(itf_window_open(3, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                    itf_window_moved_callback, nullptr));
    }
    void TearDown() override {
        itf_window_close(3);
        StandardWindows::TearDown();
    }
    static std::string screen(int x, int y) {
        PlatPoint p = screen_of(itf_window_handle(3), x, y);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    // The screen point at the middle of item id of window 3.
    static std::string point_of(int id) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(3, id, &x, &y);
        itf_item_size(3, id, &w, &h);
        return screen(x + w / 2, y + h / 2);
    }
    // The point of a horizontal slider of window 3 where a press gives the fraction f of its range.
    static std::string slider_point(int id, double f) {
        Control *c = itf_create_item_slider(3, id);
        if (!c)
            return "0 0";
        int base = c->axis_x.margin + c->axis_x.thumb_size / 2;
        int track = c->w - 2 * c->axis_x.margin - c->axis_x.thumb_size;
        int x = c->x + base + (int)(f * track + 0.5), y = c->y + c->h / 2;
        ctl_destroy(c);
        return screen(x, y);
    }
    fs::path fresh_root(const char *name) {
        root = fs::path(std::getenv("HOME")) / name;
        fs::remove_all(root);
        for (const char *d : {"config", "data"})
            fs::create_directories(root / d);
        fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
        return root;
    }
    int run_program(const std::string &steps, std::string *log) {
        std::ofstream(root / "steps.txt") << steps;
        int status = -1;
        *log = run_capture("cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
                               " XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data timeout 240 " +
                               TESSARINE_BUILD_DIR "/tessarine " + (root / "room.qdl").string() + " 2>&1",
                           &status);
        return status;
    }
};

TEST_F(LightsProgram, TheLightToolShowsTheWindowTheGizmoAndTheSunTab) {
    fresh_root("lights_program_look");
    std::string lights = (root / "lights.tga").string(), gizmo = (root / "gizmo.tga").string(),
                sun = (root / "suntab.tga").string();
    std::string log;
    int status = run_program("wait 500\nsettle 120000\ncommand 32\nwait 1000\nshot " + lights +
                                 "\ncommand 73\nwait 1000\nshot " + gizmo + "\nclick " + point_of(2) +
                                 "\nwait 1000\nshot " + sun + "\nwait 200\nquit\n",
                             &log);
    EXPECT_EQ(status, 0) << log;
    int identified = -1;
    for (const std::string &shot : {lights, gizmo, sun})
        EXPECT_EQ(run_capture("identify -format %m:%wx%h " + shot + " 2>/dev/null", &identified), "TGA:1280x1024");
    for (const std::string &shot : {lights, gizmo, sun})
        run_capture("convert " + shot + " " + shot.substr(0, shot.size() - 3) + "png", &identified);
}

TEST_F(LightsProgram, AnEditedLightIsSavedAndRendersDarkerAndRedder) {
    fresh_root("lights_program_edit");
    // A picker field: a click puts the caret in it; End and Backspaces empty it before the text.
    auto type_into = [&](int id, const char *text) {
        std::string s = "click " + point_of(id) + "\nwait 100\nkey End\n";
        for (int i = 0; i < 6; ++i)
            s += "key Backspace\n";
        return s + "text " + text + "\nkey Return\nwait 300\n";
    };
    std::ostringstream steps;
    // The ceiling light (power 1, the range 0..5) is row 0 and current at the opening; button 132
    // makes the range 0..0.5, and a press at the slider's middle gives 0.25.
    steps << "wait 500\nsettle 120000\ncommand 32\nwait 1000\nclick " << point_of(132) << "\nwait 300\nclick "
          << slider_point(130, 0.5) << "\nwait 300\n"
          << type_into(9003, "0") << type_into(9004, "0") << "wait 500\nshot " << (root / "edited.tga").string()
          << "\ncommand 4\nwait 2000\nquit\nwait 1000\nkey Return\nwait 1000\nquit\n";
    std::string log;
    int status = run_program(steps.str(), &log);
    EXPECT_EQ(status, 0) << log;
    fs::path errors = root / "data" / "tessarine" / "-Tes-Errors.txt";
    EXPECT_TRUE(!fs::exists(errors) || fs::file_size(errors) == 0) << read_all(errors);
    int checked = -1;
    std::string dump = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool dump " + (root / "room.qdl").string(), &checked);
    std::size_t at = dump.find("name: \"Ceiling\"");
    ASSERT_NE(at, std::string::npos) << dump;
    std::string light = dump.substr(at, 200);
    EXPECT_NE(light.find("power: 0.25\n"), std::string::npos) << light;
    EXPECT_NE(light.find("colour: (0, 255, 0, 0)"), std::string::npos) << light;

    // The saved copy and the untouched sample through tools/render.
    std::string edited = (root / "edited_render.tga").string(), plain = (root / "plain_render.tga").string();
    int rendered = -1;
    run_capture(TESSARINE_BUILD_DIR "/tools/render " + (root / "room.qdl").string() + " --size 320x240 --quiet --out " +
                    edited + " 2>&1",
                &rendered);
    EXPECT_EQ(rendered, 0);
    run_capture(TESSARINE_BUILD_DIR "/tools/render " TESSARINE_SOURCE_DIR "/data/samples/room.qdl --size 320x240 --quiet"
                " --out " + plain + " 2>&1",
                &rendered);
    EXPECT_EQ(rendered, 0);
    auto mean = [](const std::string &f) { return number("identify -format '%[fx:mean]' " + f + " 2>/dev/null"); };
    auto red_share = [](const std::string &f) {
        return number("identify -format '%[fx:mean.r/(mean.r+mean.g+mean.b+1e-9)]' " + f + " 2>/dev/null");
    };
    EXPECT_LT(mean(edited), mean(plain));
    EXPECT_GT(red_share(edited), red_share(plain) + 0.02);
    int compared = -1;
    std::string ae = run_capture("compare -metric AE " + edited + " " + plain + " null: 2>&1", &compared);
    EXPECT_GT(std::atof(ae.c_str()), 1000) << ae;

    // A second run renders an IMAGE job of the saved copy from the queue window (command 84, then
    // Run); its picture must be the one tools/render makes of the same view.
    fs::path own = dirs_scripts_folder(nullptr);
    fs::create_directories(own);
    fs::create_directories(root / "out");
    RenderJob *job = batch_new_job_for_file("lights.txt");
    ASSERT_NE(job, nullptr);
    job->kind = job_kind_image;
    job->index = 0;
    job->to_render = 1;
    job->last_rendered = -1;
    job->last_to_render = 1;
    RenderJobSettings &js = job->settings;
    std::snprintf(js.document_name, sizeof js.document_name, "room.qdl");
    std::snprintf(js.document_folder, sizeof js.document_folder, "%s/", root.string().c_str());
    std::snprintf(js.output_name, sizeof js.output_name, "queued.tga");
    std::snprintf(js.output_folder, sizeof js.output_folder, "%s/", (root / "out").string().c_str());
    std::snprintf(js.view_name, sizeof js.view_name, "Entrance");
    js.render_type = job_type_from_still(2);
    js.width = 160, js.height = 120;
    js.reflection_depth = js.refraction_depth = 1;
    js.codec = 0x72617720;
    ASSERT_EQ(batch_write_job(job), 1);
    ASSERT_EQ(batch_close_job_file(job), 1);
    delete job;
    fs::path program_scripts = root / "data" / "tessarine" / "Scripts";
    fs::create_directories(program_scripts);
    fs::copy_file(own / "lights.txt", program_scripts / "lights.txt", fs::copy_options::overwrite_existing);
    fs::remove(own / "lights.txt");
    batch_window_open();
    Control *run_button = item_control(55, 21);
    ASSERT_NE(run_button, nullptr);
    PlatPoint p = screen_of(run_button->window, run_button->x + run_button->w / 2, run_button->y + run_button->h / 2);
    batch_window_close();
    std::ostringstream queue_steps;
    queue_steps << "wait 500\nsettle 120000\ncommand 84\nwait 1000\nclick " << p.x << " " << p.y << "\nwait-gone "
                << (program_scripts / "lights.txt").string() << " 120000\nwait 500\nquit\nwait 1000\nkey Return\n"
                << "wait 1000\nquit\n";
    status = run_program(queue_steps.str(), &log);
    EXPECT_EQ(status, 0) << log;
    std::string reference = (root / "out" / "reference.tga").string();
    run_capture(TESSARINE_BUILD_DIR "/tools/render " + (root / "room.qdl").string() +
                    " --size 160x120 --camera 0 --quiet --out " + reference + " 2>&1",
                &rendered);
    EXPECT_EQ(rendered, 0);
    std::string queued = read_all(root / "out" / "queued.tga");
    EXPECT_FALSE(queued.empty()) << log;
    EXPECT_TRUE(queued == read_all(reference)) << "the queue window's picture is the tools/render one";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
