// A queued panorama world rendered by the running program: a copy of the sample room with two
// linked nodes (added through the tables, written by the document writer) and a PANO working file
// for it (VRML world, batch, resolution 0, antialiasing 0) in the "Scripts" folder of the run's
// user data folder. A script opens the queue window (command 84), presses its Run button (its
// point from the shipped description, opened here) and waits for the world. ImageMagick reads
// the pictures, our structural check and Coin's reader the world, and the job is gone.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "core/dirs.h"
#include "jobs/batch_job.h"
#include "jobs/batch_window.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/animation/vrml_check.h"
#include "tests/imagefiles/qtvr_atom_reader.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/scene/document_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string run_capture(const std::string &command, int *status = nullptr) {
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

std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

constexpr int window_queue = 55, item_run = 21; // the queue window and its Run button

class PanoQueueProgram : public std_windows::StandardWindows {
  protected:
    fs::path root, scripts, out;
    void SetUp() override {
        StandardWindows::SetUp();
        root = fs::path(std::getenv("HOME")) / "pano-queue";
        fs::remove_all(root);
        for (const char *d : {"out", "config", "data", "home"})
            fs::create_directories(root / d);
        scripts = root / "data" / "tessarine" / "Scripts";
        out = root / "out";
        fs::create_directories(scripts);
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        materials_clear();
        scene_recreate();
        tables_reset();
    }
    void TearDown() override {
        dirs_set_user_folder(0, nullptr);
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
    // The sample with two linked nodes a third of the room apart at two thirds of its height.
    void make_document() {
        document_openers.clear();
        qdl_document_openers.clear();
        document_openers_register();
        user_folder_make_known();
        // Nothing here answers an error window: what the reading says goes to the log.
        error_interface_up = 0;
        bool opened = open_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl");
        error_interface_up = 1;
        ASSERT_TRUE(opened);
        scene_bounds_update();
        const Box3d &b = scene_bounds;
        double cx = (b.xmin + b.xmax) / 2, cz = (b.zmin + b.zmax) / 2, y = b.ymin + (b.ymax - b.ymin) * 0.4;
        double dx = (b.xmax - b.xmin) / 6;
        pano_reset();
        PanoramaNode n = pano_node_default();
        for (int i = 0; i < 2; ++i) {
            n.position[0] = cx + (i ? dx : -dx), n.position[1] = y, n.position[2] = cz;
            n.direction[0] = i ? -1 : 1, n.direction[1] = 0, n.direction[2] = 0;
            pano_node_init_defaults(&n);
            n.flags = i ? 0x02 : 0x23;
            n.link_count = 1;
            std::snprintf(n.name, sizeof n.name, "Node %d", i);
            pano_node_add(&n);
        }
        PanoramaLink l = pano_link_default();
        l.node_a = 0, l.node_b = 1;
        l.target_a[0] = cx + dx, l.target_a[1] = cz;
        l.target_b[0] = cx - dx, l.target_b[1] = cz;
        const double region[4][2] = {{-0.1, -0.2}, {0.1, -0.2}, {0.1, 0.2}, {-0.1, 0.2}};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 2; ++k)
                l.region_a[i][k] = l.region_b[i][k] = region[i][k];
        pano_link_add(&l);
        ASSERT_NO_THROW(DocumentFixture::write((root / "room.qdl").string()));
    }
    // The job through the working-file writer, moved from this process's "Scripts" into the run's.
    void write_job(int output_type = 8) {
        fs::path own = dirs_scripts_folder(nullptr);
        fs::create_directories(own);
        RenderJob *job = batch_new_job_for_file("pano.txt");
        ASSERT_NE(job, nullptr);
        PanoRenderSettings s = pano_render_settings;
        std::snprintf(s.name, sizeof s.name, "Panorama");
        std::snprintf(s.folder, sizeof s.folder, "%s", out.c_str());
        s.output_type = output_type, s.resolution = 0, s.antialiasing = 0;
        s.width = 320, s.height = 240;
        s.ray_tracing = s.transparency = s.shadows = s.alpha = 0;
        s.reflection_depth = s.refraction_depth = 1;
        batch_job_from_pano_settings(job, s, 0, 0, 1);
        job->index = 0;
        job->percent_done = 0;
        RenderJobSettings &j = job->settings;
        std::snprintf(j.document_name, sizeof j.document_name, "room.qdl");
        std::snprintf(j.document_folder, sizeof j.document_folder, "%s/", root.c_str());
        ASSERT_EQ(batch_write_job(job), 1);
        ASSERT_EQ(batch_close_job_file(job), 1);
        delete job;
        fs::copy_file(own / "pano.txt", scripts / "pano.txt", fs::copy_options::overwrite_existing);
        fs::remove(own / "pano.txt");
    }
    // The middle of the queue window's Run button, as the program places the window.
    PlatPoint run_button() {
        batch_window_open();
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(itf_item_position(window_queue, item_run, &x, &y), 1);
        itf_item_size(window_queue, item_run, &w, &h);
        PlatPoint p = screen_of(itf_window_handle(window_queue), x + w / 2, y + h / 2);
        batch_window_close();
        return p;
    }
    // The program on the saved room with a script that runs the queue and waits for a file.
    int run_program(const fs::path &wait_for, std::string *log) {
        PlatPoint run = run_button();
        fs::path shot = root / "queue.tga";
        std::string steps = "wait 500\nsettle 120000\ncommand 84\nclick " + std::to_string(run.x) + " " +
                            std::to_string(run.y) + "\nwait-for " + wait_for.string() + " 240000\nshot " +
                            shot.string() + "\nquit\n";
        std::ofstream(root / "steps.txt") << steps;
        int status = -1;
        *log = run_capture("cd " + quoted(root) + " && TESSARINE_SCRIPT=" + quoted(root / "steps.txt") +
                               " SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + quoted(root / "config") +
                               " XDG_DATA_HOME=" + quoted(root / "data") + " HOME=" + quoted(root / "home") +
                               " timeout -k 10 600 " TESSARINE_BUILD_DIR "/tessarine " + quoted(root / "room.qdl") +
                               " 2>&1",
                           &status);
        return status;
    }
};

TEST_F(PanoQueueProgram, TheQueueWindowRendersAQueuedWorld) {
    make_document();
    write_job();
    PlatPoint run = run_button();
    fs::path world = out / "Panorama" / "Panorama.ivr", shot = root / "queue.tga";
    std::string steps = "wait 500\nsettle 120000\ncommand 84\nclick " + std::to_string(run.x) + " " +
                        std::to_string(run.y) + "\nwait-for " + world.string() + " 240000\nshot " +
                        shot.string() + "\nquit\n";
    std::ofstream(root / "steps.txt") << steps;
    int status = -1;
    std::string log = run_capture(
        "cd " + quoted(root) + " && TESSARINE_SCRIPT=" + quoted(root / "steps.txt") +
            " SDL_VIDEODRIVER=dummy XDG_CONFIG_HOME=" + quoted(root / "config") +
            " XDG_DATA_HOME=" + quoted(root / "data") + " HOME=" + quoted(root / "home") +
            " timeout -k 10 600 " TESSARINE_BUILD_DIR "/tessarine " + quoted(root / "room.qdl") + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << log;
    ASSERT_TRUE(fs::exists(world)) << log;
    EXPECT_EQ(names_in(out / "Panorama"),
              (std::vector<std::string>{"Panorama.ivr", "Panorama_01.jpg", "Panorama_02.jpg"}));
    for (const char *picture : {"Panorama_01.jpg", "Panorama_02.jpg"})
        EXPECT_EQ(run_capture("identify -format %m:%wx%h " + quoted(out / "Panorama" / picture) + " 2>&1"),
                  "JPEG:1248x384")
            << picture;
    EXPECT_EQ(vrml_check::check_world(world), "");
    EXPECT_EQ(run_capture(std::string("ASAN_OPTIONS=detect_leaks=0 ") + TESSARINE_VRML_READ + " " +
                          quoted(world) + " " TESSARINE_TEST_DATA "/vrml/vistaproto15.wrl 2>/dev/null"),
              "ok\n");
    EXPECT_TRUE(fs::is_empty(scripts)) << "the finished job removed its working file";
    EXPECT_EQ(run_capture("identify -format %m " + quoted(shot) + " 2>&1"), "TGA");
    if (!HasFailure())
        fs::remove_all(root);
}

// The same group as a QuickTime VR movie (type 7, no codec): the movie alone is left in the
// output folder, ffprobe accepts it, and it holds two nodes with one link hot spot each.
TEST_F(PanoQueueProgram, TheQueueWindowRendersAQueuedVrMovie) {
    make_document();
    write_job(7);
    fs::path movie = out / "Panorama.mov";
    std::string log;
    EXPECT_EQ(run_program(movie, &log), 0) << log;
    ASSERT_TRUE(fs::exists(movie)) << log;
    EXPECT_EQ(names_in(out), std::vector<std::string>{"Panorama.mov"}) << "no picture, folder or tmp_ file";
    EXPECT_EQ(run_capture("ffprobe -v error " + quoted(movie) + " 2>&1"), "");
    EXPECT_EQ(run_capture("ffprobe -v error -count_frames -show_entries stream=codec_tag_string,width,height,"
                          "nb_read_frames -of csv=p=0 " + quoted(movie) + " 2>&1"),
              "qtvr,N/A\npano,N/A\nraw ,384,52,48\nrle ,384,52,48\n");
    qtvrtest::MovieFile m(movie);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.node_count(), 2);
    EXPECT_EQ(m.hotspot_count(1), 1);
    EXPECT_EQ(m.hotspot_count(2), 1);
    // movietool's dump shows the same: two node headers, one link hot spot under each.
    std::string dump = run_capture(std::string("ASAN_OPTIONS=detect_leaks=0 ") + TESSARINE_MOVIETOOL + " dump " +
                                   quoted(movie) + " 2>&1");
    auto count = [&](const std::string &what) {
        int n = 0;
        for (std::size_t at = dump.find(what); at != std::string::npos; at = dump.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("'ndhd' id=1"), 2) << dump;
    EXPECT_EQ(count("'hots' id=1 children=3"), 2);
    EXPECT_EQ(count("type='link'"), 2);
    EXPECT_TRUE(fs::is_empty(scripts)) << "the finished job removed its working file";
    if (!HasFailure())
        fs::remove_all(root);
}

} // namespace
