// The animation frame driver's cost outside rendering and the movie building from its frames, as
// a timed run: a 250-frame animation of 640 x 480 on the built-in room (no antialiasing, no
// shadows, output type 2) rendered once through anim_run_frames and once as the same 250 cameras
// through render_still in a plain loop; the difference over 250 is the driver's overhead per
// frame, printed beside its parts (the cameras, the names and counters, the job-record rewrites).
// Then movie_from_frames of the 250 frames in 'raw ' and 'jpeg', and the AVI road in 'MJPG':
// seconds per frame.
//   anim_render_bench [FRAMES] [FOLDER]   (defaults: 250, a new folder under /tmp, removed after)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "animation/anim_output.h"
#include "animation/anim_path.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "app/app.h"
#include "app/viewer.h"
#include "editors/camera_table.h"
#include "editors/light_table.h"
#include "imagefiles/avi.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_job.h"
#include "jobs/batch_queue.h"
#include "jobs/frame_folder.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "render/render_still.h"
#include "tools/render/render_scenes.h"
#include "tools/render/render_start.h"

#ifndef TESSARINE_DATA_DIR
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One marked animation across the room whose frame count at 25 fps is `frames`.
void make_animation(int frames) {
    anim_free_all();
    Animation a{};
    a.duration = (float)(frames / 25.0);
    a.flags = 2;
    a.path = anim_path_new(4);
    for (int i = 0; i < 4; ++i) {
        a.path->points[i][0] = -120 + 80.0 * i;
        a.path->points[i][1] = -290;
        a.path->points[i][2] = 160;
    }
    a.key_count = 1;
    a.keys = new AnimationKey[1]();
    a.keys[0].kind = 4;
    a.keys[0].fov = 60;
    a.keys[0].target[2] = 90;
    anim_table_append(a);
}

struct FrameCamera {
    double eye[3], target[3], roll, fov;
};

std::vector<FrameCamera> cameras_of_run(int frames, double *seconds) {
    std::vector<FrameCamera> out;
    auto t0 = Clock::now();
    Animation *anim = &anim_table[0];
    double fps = anim_render_settings.fps;
    double span = anim_time_span(frames, fps);
    AnimTimeTable table = {0, nullptr};
    anim_time_table_build(anim, &span, &table, 0);
    AnimFrameCursor cursor;
    anim_frame_cursor_begin(&cursor, anim, &table, frames, span);
    FrameCamera c;
    double u;
    while (anim_frame_cursor_next(&cursor, c.eye, c.target, &c.roll, &c.fov, &u))
        out.push_back(c);
    anim_time_table_free(&table);
    *seconds = since(t0);
    return out;
}

void set_anim_output(int type, const char *name, const std::string &folder) {
    AnimRenderSettings &s = anim_render_settings;
    s.output_type = type;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.folder, sizeof s.folder, "%s", folder.c_str());
}

// The job records the still render writes around a frame: two atomic rewrites with a sync.
double job_record_seconds(int frames) {
    batch_set_running_name("bench.txt");
    anim_frame_loop_running = 1;
    auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        render_job_record_update(1);
        render_job_record_update(0);
    }
    double s = since(t0);
    anim_frame_loop_running = 0;
    batch_clear_queue();
    batch_load_queue();
    if (RenderJob *job = batch_find_by_file("bench.txt")) {
        batch_unlink_job_file(job);
        batch_remove_at(batch_index_of(job));
    }
    batch_forget_running_name();
    return s;
}

} // namespace

int main(int argc, char **argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 250;
    bool own = argc < 3;
    std::string folder = own ? (fs::temp_directory_path() / ("anim-render-bench-" + std::to_string(getpid()))).string()
                             : argv[2];
    fs::create_directories(folder);
    folder = fs::absolute(folder).string();
    tool_start_up(TESSARINE_DATA_DIR);
    render_scene_build("room", folder);
    rayscene_octree_build();
    sun_update_light_factors();
    qt_start();
    AnimRenderSettings &s = anim_render_settings;
    anim_render_settings_init(&s);
    s.width = 640, s.height = 480, s.antialiasing = 0, s.fps = 25, s.render_all = 1;
    s.shadows = s.ray_tracing = s.transparency = 0;
    make_animation(frames);

    double camera_s = 0;
    std::vector<FrameCamera> cams = cameras_of_run(frames, &camera_s);
    set_anim_output(2, "drv.tga", folder);
    auto t0 = Clock::now();
    anim_run_frames(0, nullptr, nullptr, 0, 0, 0, nullptr);
    double driver_s = since(t0);

    // The same cameras through the still render in a plain loop.
    StillRenderSettings kept = still_settings;
    fs::create_directories(folder + "/plain");
    still_settings.width = 640, still_settings.height = 480, still_settings.antialiasing = 0;
    still_settings.output_type = 2;
    still_settings.shadows = still_settings.ray_tracing = still_settings.transparency = 0;
    std::snprintf(still_settings.output_folder, sizeof still_settings.output_folder, "%s/plain", folder.c_str());
    t0 = Clock::now();
    for (std::size_t i = 0; i < cams.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            camera.eye[k] = cams[i].eye[k], camera.target[k] = cams[i].target[k];
        camera.up[0] = 0, camera.up[1] = 1, camera.up[2] = 0;
        camera.roll = cams[i].roll * 0.017453293;
        camera.field_of_view = cams[i].fov;
        camera_view_direction_update();
        std::snprintf(still_settings.output_name, sizeof still_settings.output_name, "p%04zu.tga", i + 1);
        render_still(1, nullptr, 0, -1);
    }
    double plain_s = since(t0);
    still_settings = kept;
    double records_s = job_record_seconds(frames);

    std::printf("frames %d at 640 x 480, scene:room, no antialiasing, type 2\n", frames);
    std::printf("driver (anim_run_frames)          %8.3f s  %8.2f ms/frame\n", driver_s, driver_s * 1000 / frames);
    std::printf("plain render_still loop           %8.3f s  %8.2f ms/frame\n", plain_s, plain_s * 1000 / frames);
    std::printf("driver overhead                   %8.3f s  %8.2f ms/frame\n", driver_s - plain_s,
                (driver_s - plain_s) * 1000 / frames);
    std::printf("  of it: cameras along the path   %8.3f s  %8.3f ms/frame\n", camera_s, camera_s * 1000 / frames);
    std::printf("  of it: two job-record rewrites  %8.3f s  %8.3f ms/frame\n", records_s,
                records_s * 1000 / frames);

    // Movie building from the driver's frames.
    std::string frames_folder = folder + "/drv";
    struct Road {
        const char *what;
        int type;
        std::uint32_t codec;
    };
    const Road roads[] = {{"movie_from_frames 'raw '", 6, 0}, {"movie_from_frames 'jpeg'", 7, avi_code("jpeg")}};
    for (const Road &r : roads) {
        s.output_type = r.type, s.codec = r.codec;
        std::string movie = folder + "/m" + std::to_string(r.type) + ".mov";
        t0 = Clock::now();
        int result = movie_from_frames(movie.c_str(), frames_folder.c_str(), 0, "drv_");
        double t = since(t0);
        std::printf("%-34s %8.3f s  %8.3f ms/frame%s\n", r.what, t, t * 1000 / frames, result ? "  (failed)" : "");
    }
    // The Targa loads alone, which both roads make once a frame.
    {
        std::vector<std::string> files = render_frames_in_order(frames_folder.c_str());
        viewer_set_folder(0, frames_folder.c_str());
        t0 = Clock::now();
        for (const std::string &f : files) {
            int w = 0, h = 0;
            image_load_pixels(f.c_str(), &w, &h);
        }
        double t = since(t0);
        std::printf("%-34s %8.3f s  %8.3f ms/frame\n", "  of each: the Targa loads", t, t * 1000 / frames);
    }
    avi_options = avi_options_default;
    avi_options.handler = avi_code("MJPG");
    avi_close();
    avi_set_frame_size(640, 480);
    avi_set_rate(25);
    char path[avi_path_bytes];
    std::snprintf(path, sizeof path, "%s/m8.avi", folder.c_str());
    t0 = Clock::now();
    int result = avi_create_batch(path) ? 0 : 1;
    std::snprintf(avi_frames_folder, sizeof avi_frames_folder, "%s", frames_folder.c_str());
    result |= avi_from_image_folder();
    double t = since(t0);
    std::printf("%-34s %8.3f s  %8.3f ms/frame%s\n", "AVI road 'MJPG'", t, t * 1000 / frames,
                result ? "  (failed)" : "");
    app_shutdown();
    if (own)
        fs::remove_all(folder);
    return 0;
}
