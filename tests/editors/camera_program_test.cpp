// The camera palette in the running program on a copy of the sample room. One scripted run opens
// the camera tool (command 36) and its plan view (command 74) and takes a screenshot after each;
// another adds a camera with button 80, types its eye, target and field of view into the rows,
// renames it "Window" from the list and saves. The saved copy is checked with qdltool, and a queued
// IMAGE job of the view "Window" run by jobtool must give the picture tools/render makes of that
// camera. The click points come from window 22 of the shipped description.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// How many pixels of the screenshot have each of the colours (0xRRGGBB).
std::map<unsigned, long> colour_counts(const std::string &shot, const std::vector<unsigned> &colours) {
    int status = -1;
    std::string raw = shot + ".rgb";
    run_capture("convert " + shot + " -auto-orient -depth 8 rgb:" + raw, &status);
    std::string px = read_all(raw);
    std::map<unsigned, long> counts;
    for (unsigned c : colours)
        counts[c] = 0;
    for (std::size_t i = 0; i + 2 < px.size(); i += 3) {
        unsigned c = (unsigned char)px[i] << 16 | (unsigned char)px[i + 1] << 8 | (unsigned char)px[i + 2];
        auto found = counts.find(c);
        if (found != counts.end())
            found->second++;
    }
    return counts;
}

class CameraProgram : public std_windows::StandardWindows {
  protected:
    fs::path root;
    void SetUp() override {
        StandardWindows::SetUp();
        ASSERT_TRUE(itf_window_open(22, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                    itf_window_moved_callback, nullptr));
    }
    void TearDown() override {
        itf_window_close(22);
        StandardWindows::TearDown();
    }
    // The screen point at the middle of item id of window 22, or of its row below the first.
    static std::string point_of(int id, int row = 0, int row_height = 0) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(22, id, &x, &y);
        itf_item_size(22, id, &w, &h);
        int cy = row_height > 0 ? y + row * row_height + row_height / 2 : y + h / 2;
        PlatPoint p = screen_of(itf_window_handle(22), x + w / 2, cy);
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    fs::path fresh_root(const char *name) {
        root = fs::path(std::getenv("HOME")) / name;
        fs::remove_all(root);
        for (const char *d : {"config", "data", "out", "tool/config", "tool/data"})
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

TEST_F(CameraProgram, TheCameraToolShowsThePaletteAndCommandSeventyFourThePlan) {
    fresh_root("camera_program_look");
    std::string palette = (root / "cameras.tga").string(), plan = (root / "camera_plan.tga").string();
    std::string log;
    int status = run_program("wait 500\nsettle 120000\ncommand 36\nwait 1000\nshot " + palette +
                                 "\ncommand 74\nwait 1000\nshot " + plan + "\nwait 200\nquit\n",
                             &log);
    EXPECT_EQ(status, 0) << log;
    int identified = -1;
    for (const std::string &shot : {palette, plan})
        EXPECT_EQ(run_capture("identify -format %m:%wx%h " + shot + " 2>/dev/null", &identified), "TGA:1280x1024");
    constexpr unsigned ground = 0x101428; // plan_ground of data/0.itf
    EXPECT_EQ(colour_counts(palette, {ground})[ground], 0);
    EXPECT_GT(colour_counts(plan, {ground})[ground], 200L * 200) << "window 23's drawing";
    if (!HasFailure())
        fs::remove_all(root);
}

TEST_F(CameraProgram, ACameraEditedInThePaletteIsSavedAndRendersAsAQueuedView) {
    fresh_root("camera_program_edit");
    int line = itf_item_font_size(22, 10);
    line = line > 0 ? line : 14;
    // A field: a click puts the caret in it; End and Backspaces empty it before the text.
    auto type_into = [&](int id, const char *text) {
        std::string s = "click " + point_of(id) + "\nwait 100\nkey End\n";
        for (int i = 0; i < 12; ++i)
            s += "key Backspace\n";
        return s + "text " + text + "\nwait 100\n";
    };
    std::ostringstream steps;
    steps << "wait 500\nsettle 120000\ncommand 36\nwait 1000\nclick " << point_of(80) << "\nwait 500\n"
          << type_into(201, "150") << type_into(202, "380") << type_into(203, "140") << type_into(301, "40")
          << type_into(302, "60") << type_into(303, "110") << type_into(62, "70") << "wait 2500\n"
          << "click " << point_of(10, 1, line) << "\nwait 150\nclick " << point_of(10, 1, line) << "\nwait 500\n"
          << "text Window\nkey Return\nwait 300\nshot " << (root / "edited.tga").string()
          << "\ncommand 4\nwait 2000\nquit\nwait 1000\nkey Return\nwait 1000\nquit\n";
    std::string log;
    int status = run_program(steps.str(), &log);
    EXPECT_EQ(status, 0) << log;
    fs::path errors = root / "data" / "tessarine" / "-Tes-Errors.txt";
    EXPECT_TRUE(!fs::exists(errors) || fs::file_size(errors) == 0) << read_all(errors);
    int checked = -1;
    std::string check = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool check " + (root / "room.qdl").string(),
                                    &checked);
    EXPECT_EQ(checked, 0) << check;
    EXPECT_NE(check.find(", 2 cameras"), std::string::npos) << check;
    std::string dump = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool dump " + (root / "room.qdl").string(), &checked);
    std::size_t window = dump.find("name: \"Window\"");
    ASSERT_NE(window, std::string::npos) << dump;
    std::string camera = dump.substr(window, 160);
    // Typed as rows x, z, y: the height comes last.
    EXPECT_NE(camera.find("eye: (150, 140, 380)"), std::string::npos) << camera;
    EXPECT_NE(camera.find("target: (40, 110, 60)"), std::string::npos) << camera;
    EXPECT_NE(camera.find("field_of_view: 70"), std::string::npos) << camera;

    // A queued IMAGE job of the view "Window" through jobtool.
    fs::path own = dirs_scripts_folder(nullptr);
    fs::create_directories(own);
    RenderJob *job = batch_new_job_for_file("window.txt");
    ASSERT_NE(job, nullptr);
    job->kind = job_kind_image;
    job->index = 0;
    job->to_render = 1;
    job->last_rendered = -1;
    job->last_to_render = 1;
    RenderJobSettings &s = job->settings;
    std::snprintf(s.document_name, sizeof s.document_name, "room.qdl");
    std::snprintf(s.document_folder, sizeof s.document_folder, "%s/", root.string().c_str());
    std::snprintf(s.output_name, sizeof s.output_name, "window.tga");
    std::snprintf(s.output_folder, sizeof s.output_folder, "%s/", (root / "out").string().c_str());
    std::snprintf(s.view_name, sizeof s.view_name, "Window");
    s.render_type = job_type_from_still(2);
    s.width = 160, s.height = 120;
    s.reflection_depth = s.refraction_depth = 1;
    s.codec = 0x72617720;
    ASSERT_EQ(batch_write_job(job), 1);
    ASSERT_EQ(batch_close_job_file(job), 1);
    delete job;
    fs::path scripts = root / "tool" / "data" / "tessarine" / "Scripts";
    fs::path program_scripts = root / "data" / "tessarine" / "Scripts";
    fs::create_directories(scripts);
    fs::create_directories(program_scripts);
    fs::copy_file(own / "window.txt", scripts / "window.txt", fs::copy_options::overwrite_existing);
    std::string program_job = read_all(own / "window.txt");
    fs::remove(own / "window.txt");
    // The same job for the program's own queue window, its picture under another name.
    std::size_t name_at = program_job.find("window.tga");
    ASSERT_NE(name_at, std::string::npos);
    program_job.replace(name_at, 10, "queued.tga");
    std::ofstream(program_scripts / "window.txt", std::ios::binary) << program_job;
    EXPECT_NE(read_all(scripts / "window.txt").find("-View \"Window\""), std::string::npos);
    std::string tool = run_capture("cd " + (root / "tool").string() +
                                       " && SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=$PWD/config XDG_DATA_HOME=$PWD/data"
                                       " timeout 240 " TESSARINE_BUILD_DIR "/tools/jobtool run 2>&1",
                                   &status);
    EXPECT_EQ(status, 0) << tool;
    std::string doc = (root / "room.qdl").string(), out = (root / "out").string();
    for (int k : {0, 1}) {
        std::string r = run_capture(TESSARINE_BUILD_DIR "/tools/render " + doc + " --size 160x120 --camera " +
                                        std::to_string(k) + " --out " + out + "/camera" + std::to_string(k) +
                                        ".tga --quiet 2>&1",
                                    &status);
        EXPECT_EQ(status, 0) << r;
    }
    std::string queued = read_all(root / "out" / "window.tga");
    EXPECT_FALSE(queued.empty());
    EXPECT_TRUE(queued == read_all(root / "out" / "camera1.tga")) << "the queued view is camera 1";
    int identified = -1;
    EXPECT_EQ(run_capture("identify -format %m:%wx%h " + out + "/window.tga 2>/dev/null", &identified), "TGA:160x120");
    // A second scripted run renders the job from the queue window (command 84, then Run).
    batch_window_open();
    Control *run_button = item_control(55, 21);
    ASSERT_NE(run_button, nullptr);
    PlatPoint p = screen_of(run_button->window, run_button->x + run_button->w / 2, run_button->y + run_button->h / 2);
    batch_window_close();
    std::ostringstream queue_steps;
    queue_steps << "wait 500\nsettle 120000\ncommand 84\nwait 1000\nclick " << p.x << " " << p.y << "\nwait-gone "
                << (program_scripts / "window.txt").string() << " 120000\nwait 500\nquit\nwait 1000\nkey Return\n"
                << "wait 1000\nquit\n";
    status = run_program(queue_steps.str(), &log);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(read_all(root / "out" / "queued.tga") == read_all(root / "out" / "camera1.tga"))
        << "the queue window renders camera 1 too";
    std::string ae = run_capture("compare -metric AE " + out + "/camera0.tga " + out + "/camera1.tga null: 2>&1",
                                 &status);
    EXPECT_GT(std::atof(ae.c_str()), 0) << "camera 1 is another view: " << ae;
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace

// Photo insertion in the running program: the palette's insertion button opens window 40 beside
// the quick view, a shot shows the axis and plane marks and the reference axes in the camera plan
// view, button 300 starts the adjustment and stops it, and
// the saved copy holds the fitted camera. The click points come from windows 22 and 40.
TEST_F(CameraProgram, InsertionProgramFitsTheCameraAndSavesIt) {
    fresh_root("insertion_program");
    ASSERT_TRUE(itf_window_open(40, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                itf_window_moved_callback, nullptr));
    int x = 0, y = 0, w = 0, h = 0;
    itf_item_position(40, 300, &x, &y);
    itf_item_size(40, 300, &w, &h);
    PlatPoint start = screen_of(itf_window_handle(40), x + w / 2, y + h / 2);
    itf_item_position(40, 107, &x, &y);
    itf_item_size(40, 107, &w, &h);
    PlatPoint planes = screen_of(itf_window_handle(40), x + w / 2, y + h / 2);
    itf_window_close(40);
    std::string start_point = std::to_string(start.x) + " " + std::to_string(start.y);
    std::string planes_point = std::to_string(planes.x) + " " + std::to_string(planes.y);
    std::string shot = (root / "insertion.tga").string(), solved = (root / "solved.tga").string();
    std::ostringstream steps;
    // The plan view (command 74) shows the reference axes; the box-edges toggle (107) the plane marks.
    steps << "wait 500\nsettle 120000\ncommand 36\nwait 1000\ncommand 74\nwait 1000\nclick " << point_of(541)
          << "\nwait 1000\nclick " << planes_point << "\nwait 1000\nshot " << shot
          << "\nclick " << start_point << "\nwait 4000\nclick " << start_point << "\nwait 1000\nshot " << solved
          << "\ncommand 4\nwait 2000\nquit\nwait 1000\nkey Return\nwait 1000\nquit\n";
    std::string log;
    int status = run_program(steps.str(), &log);
    EXPECT_EQ(status, 0) << log;
    fs::path errors = root / "data" / "tessarine" / "-Tes-Errors.txt";
    EXPECT_TRUE(!fs::exists(errors) || fs::file_size(errors) == 0) << read_all(errors);
    int identified = -1;
    for (const std::string &s : {shot, solved})
        EXPECT_EQ(run_capture("identify -format %m:%wx%h " + s + " 2>/dev/null", &identified), "TGA:1280x1024");
    // The axes in pen mode 0: red, blue and green lines over the photograph-only quick view.
    auto counts = colour_counts(shot, {0xFF0000u, 0x00FF00u, 0x0000FFu});
    EXPECT_GT(counts[0xFF0000u], 20) << "the red x axis";
    EXPECT_GT(counts[0x0000FFu], 20) << "the blue y axis";
    EXPECT_GT(counts[0x00FF00u], 20) << "the green z axis";
    int dumped = -1;
    std::string sample = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool dump " TESSARINE_SOURCE_DIR
                                     "/data/samples/room.qdl",
                                     &dumped);
    std::string saved = run_capture(TESSARINE_BUILD_DIR "/tools/qdltool dump " + (root / "room.qdl").string(), &dumped);
    EXPECT_EQ(dumped, 0) << saved;
    auto eye_of = [](const std::string &dump) {
        std::size_t at = dump.find("eye: (");
        return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
    };
    std::string eye = eye_of(saved);
    ASSERT_FALSE(eye.empty()) << saved;
    EXPECT_NE(eye, eye_of(sample)) << "the fitted camera was saved";
    for (const char *bad : {"nan", "inf"})
        EXPECT_EQ(eye.find(bad), std::string::npos) << eye;
    std::printf("sample %s, saved %s\n", eye_of(sample).c_str(), eye.c_str());
    // Kept in the build folder to be looked at.
    for (const std::string &s : {shot, solved})
        fs::copy_file(s, fs::path(TESSARINE_BUILD_DIR) / fs::path(s).filename(), fs::copy_options::overwrite_existing);
}
