// tools/render: renders a document or a built-in scene through the still render driver, as the
// program's Render button would, and prints one summary line. Reviewers, tests and benchmarks
// reach the renderer through it. It loads the program's import plug-ins from the program's own
// Plug folder (plat_program_folder), so a model renders as the program would open it.
//
//   render DOCUMENT|scene:NAME [--size WxH] [--aa N] [--type T] [--out FILE]
//          [--raytrace] [--transparency] [--shadows] [--alpha] [--reflect N] [--refract N]
//          [--camera K] [--views] [--resume] [--stop-after N] [--kill-after N] [--quiet]
//          [--no-focus] [--panorama R]
//   render --list-scenes
//
// --panorama R renders the panorama picture (resolution R: 0, 1 or 2) of the scene's current
// camera, unrotated: a node made from the camera, the node's view camera, one picture.
//
// Exit status: 0 when every image was written, 1 after an abort or a failed image, 2 for a usage
// error or a document that does not open. State: the options and the watch counters of main.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "animation/panorama.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/app_image.h"
#include "app/itf_reader.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "render/shade.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "jobs/batch_queue.h"
#include "materials/material_table.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/locale.h"
#include "plugins/plug_abi.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_stats.h"
#include "render/render_still.h"
#include "scene/document_openers.h"
#include "scene/import_host.h"
#include "scene/scene_document.h"
#include "tools/render/render_scenes.h"
#include "tools/render/render_start.h"

#ifndef TESSARINE_DATA_DIR
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

constexpr int exit_done = 0;
constexpr int exit_aborted = 1;
constexpr int exit_usage = 2;

// The numeric fields start at -1, meaning not given, and the setting or camera behind such a field
// is then left as it stands. The switches for ray tracing, transparency, shadows and alpha are
// copied to the settings whether given or not, so leaving one out turns it off.
struct Options {
    std::string source;
    int width = -1, height = -1;
    int aa = -1, type = -1;
    std::string out;
    int raytrace = 0, transparency = 0, shadows = 0, alpha = 0;
    int reflect = -1, refract = -1;
    int camera = -1;
    int views = 0, resume = 0;
    long stop_after = -1, kill_after = -1;
    int quiet = 0;
    int no_focus = 0; // the camera record's own focus settings are ignored (flag 0x80 cleared)
    int panorama = -1; // the resolution of a panorama picture, -1 for a still render
};

Options options;
// Starts at -1 so that a first reading of 0 seconds differs from it and prints a text.
long last_text_second = -1;

int usage() {
    std::fprintf(
        stderr,
        "usage: render DOCUMENT|scene:NAME [--size WxH] [--aa N] [--type T] [--out FILE]\n"
        "              [--raytrace] [--transparency] [--shadows] [--alpha] [--reflect N] [--refract N]\n"
        "              [--camera K] [--views] [--resume] [--stop-after N] [--kill-after N] [--quiet]\n"
        "              [--no-focus] [--panorama R]\n"
        "       render --list-scenes\n"
        "A DOCUMENT is a scene document or any model the program opens (the import plug-ins of the\n"
        "program's Plug folder: OBJ, COLLADA, 3DS, FBX, PLY, STL, DXF, GLB).\n");
    return exit_usage;
}

// Accepts a decimal number only when it fills the text to its end: "12" passes, "12x" and "" do
// not. A null text fails too, so parse can hand over a missing value unchecked. On failure *out
// keeps its old value.
bool number(const char *text, long low, long high, long *out) {
    if (!text || !*text)
        return false;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno || *end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// Reads into a long first and narrows after the range check, so low and high must both fit an int.
bool int_option(const char *text, long low, long high, int *out) {
    long v = 0;
    if (!number(text, low, high, &v))
        return false;
    *out = (int)v;
    return true;
}

// Splits at the first x: "640x480" gives "640" and "480", and "x480" fails on its empty first
// half. A bad height can leave the width already stored, which does no harm because parse then
// fails and main stops.
bool size_option(const char *text, int *w, int *h) {
    const char *x = text ? std::strchr(text, 'x') : nullptr;
    if (!x)
        return false;
    std::string a(text, (std::size_t)(x - text));
    return int_option(a.c_str(), 1, mif_max_size, w) && int_option(x + 1, 1, mif_max_size, h);
}

bool parse(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A look ahead that does not move i, since it is not yet known whether this option takes a
        // value.
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        bool used = true;
        if (a == "--size")
            used = size_option(next, &options.width, &options.height);
        else if (a == "--aa")
            used = int_option(next, 0, 3, &options.aa);
        else if (a == "--type")
            used = int_option(next, 0, 9, &options.type);
        else if (a == "--out")
            used = next && *next && (options.out = next, true);
        else if (a == "--reflect")
            used = int_option(next, 1, 2, &options.reflect);
        else if (a == "--refract")
            used = int_option(next, 1, 6, &options.refract);
        else if (a == "--camera")
            used = int_option(next, 0, 254, &options.camera);
        else if (a == "--panorama")
            used = int_option(next, 0, 2, &options.panorama);
        else if (a == "--stop-after")
            used = number(next, 1, INT_MAX, &options.stop_after);
        else if (a == "--kill-after")
            used = number(next, 1, INT_MAX, &options.kill_after);
        else {
            // Switches and the source take no value, so this branch leaves by continue and skips
            // the extra step of i below. A second source is refused like an unknown option.
            if (a == "--raytrace")
                options.raytrace = 1;
            else if (a == "--no-focus")
                options.no_focus = 1;
            else if (a == "--transparency")
                options.transparency = 1;
            else if (a == "--shadows")
                options.shadows = 1;
            else if (a == "--alpha")
                options.alpha = 1;
            else if (a == "--views")
                options.views = 1;
            else if (a == "--resume")
                options.resume = 1;
            else if (a == "--quiet")
                options.quiet = 1;
            else if (a.rfind("--", 0) == 0 || !options.source.empty())
                return false;
            else
                options.source = a;
            continue;
        }
        // The value was missing, malformed or out of range.
        if (!used)
            return false;
        // Steps over the value just used; without it the 2 of "--aa 2" would be read next as the
        // source.
        ++i;
    }
    return !options.source.empty();
}

// Runs after every fed line of the render, as the idle callback of the progress window would.
void watch() {
    int written = render_lines_written();
    if (!options.quiet) {
        // The callback can run many times within a second, so a text is printed only when the
        // second has changed.
        long now = render_time_now();
        if (now != last_text_second) {
            last_text_second = now;
            char text[256];
            std::fprintf(stderr, "render: %s\n", render_progress_text(text, sizeof text));
        }
    }
    // Raises the abort flag and leaves the render to wind down by itself, so main still prints its
    // summary. The test is >= because the count may move on by more than one line between two
    // calls.
    if (options.stop_after > 0 && written >= options.stop_after)
        render_abort = 1;
    // SIGKILL cannot be caught: the process ends with no summary, no closing of files and no
    // shutdown, as in a sudden crash.
    if (options.kill_after > 0 && written >= options.kill_after)
        kill(getpid(), SIGKILL);
}

// Copies the view of the record into the global camera. Flags and focus are not copied here; they
// stay in the record.
void apply_camera_record(const CameraRecord &r) {
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = r.eye[k];
        camera.target[k] = r.target[k];
        camera.up[k] = r.up[k];
    }
    camera.roll = r.roll;
    camera.field_of_view = r.fov;
    // Comes after the copies, so that the direction belongs to the new eye and target.
    camera_view_direction_update();
}

// The folder the tool was started in: start-up changes the current folder.
std::string start_folder = ".";

// Splits the path at its last slash and makes the folder absolute. Started in /w, "a/b.tga" gives
// /w/a and b.tga, plain "b.tga" gives /w and b.tga, and "/b.tga" keeps "/" as its folder instead
// of an empty text.
void split_out(const std::string &out) {
    StillRenderSettings &s = still_settings;
    std::size_t slash = out.rfind('/');
    std::string folder = slash == std::string::npos ? "." : out.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    if (folder[0] != '/')
        folder = folder == "." ? start_folder : start_folder + "/" + folder;
    // snprintf cuts a text that is too long for the field and still ends it with a null.
    std::snprintf(s.output_folder, sizeof s.output_folder, "%s", folder.c_str());
    std::snprintf(s.output_name, sizeof s.output_name, "%s", name.c_str());
    s.output_volume = 0;
}

// The panorama picture of the current camera with the tool's options; 1 when it was written.
int panorama_render(const std::string &folder, const std::string &name) {
    PanoRenderSettings &p = pano_render_settings;
    p.resolution = options.panorama;
    if (options.aa >= 0)
        p.antialiasing = options.aa;
    p.ray_tracing = options.raytrace, p.transparency = options.transparency, p.shadows = options.shadows;
    p.alpha = options.alpha;
    if (options.reflect > 0)
        p.reflection_depth = options.reflect;
    if (options.refract > 0)
        p.refraction_depth = options.refract;
    // Each switch goes to both the preview options and the render switches, before the shadow maps
    // and the picture are made, so that the two agree.
    preview_options[0] = render_switch_ray_tracing = p.ray_tracing;
    preview_options[1] = render_switch_transparency = p.transparency;
    preview_options[2] = render_switch_shadows = p.shadows;
    if (p.shadows)
        light_build_all_shadow_maps();
    // With no current record, a zeroed one takes just the eye and target of the global camera.
    CameraRecord record{};
    if (camera_table.current) {
        record = *camera_table.current;
    } else {
        for (int k = 0; k < 3; ++k)
            record.eye[k] = camera.eye[k], record.target[k] = camera.target[k];
    }
    PanoramaNode node{};
    pano_node_from_camera(&record, &node);
    pano_camera_from_node(&node);
    // The timer and counters start afresh here, so the sample and ray counts main prints belong to
    // this picture.
    render_timer_start(0);
    render_stats_reset();
    int ok = pano_render_picture(name.c_str(), 0, folder.c_str(), name.c_str(), p.alpha ? "tga32" : "tga");
    // The clean-up runs whether the picture succeeded or not; ok carries the result past it.
    render_progress_free();
    render_free_buffers();
    if (p.shadows)
        light_free_shadow_maps();
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    // Handled before parse, which would refuse the option as unknown, and before start-up, which a
    // list of names does not need. It must be the sole argument.
    if (argc == 2 && std::strcmp(argv[1], "--list-scenes") == 0) {
        for (const std::string &name : render_scene_names())
            std::printf("%s\n", name.c_str());
        return exit_done;
    }
    if (!parse(argc, argv))
        return usage();
    // rfind with position 0 tests for a prefix; the 6 used below is the length of "scene:".
    bool built_in = options.source.rfind("scene:", 0) == 0;
    if (built_in) {
        // Checked before start-up, so this exit has nothing to shut down, unlike the error exits
        // further on.
        if (!render_scene_known(options.source.substr(6))) {
            std::fprintf(stderr, "render: unknown scene '%s'\n", options.source.c_str() + 6);
            return exit_usage;
        }
    }
    // Must come before tool_start_up, which changes the current folder. If getcwd fails,
    // start_folder stays ".".
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        start_folder = cwd;
    tool_start_up(TESSARINE_DATA_DIR);
    if (built_in) {
        render_scene_build(options.source.substr(6), start_folder);
        // The octree is built from the finished geometry, so this follows the scene build.
        rayscene_octree_build();
        sun_update_light_factors();
    } else if (!tool_open_document(options.source[0] == '/' ? options.source : start_folder + "/" + options.source,
                                   "render")) {
        std::fprintf(stderr, "render: cannot open the document '%s'\n", options.source.c_str());
        app_shutdown();
        return exit_usage;
    }
    if (options.camera >= 0) {
        // parse can only limit the number to 0 to 254; how many records exist is known once the
        // scene is there.
        if (options.camera >= camera_table.count) {
            std::fprintf(stderr, "render: no camera record %d\n", options.camera);
            app_shutdown();
            return exit_usage;
        }
        // Pointer and index are set together because both must name the same record.
        camera_table.current = &camera_table.records[options.camera];
        camera_table.current_index = options.camera;
    }
    // Clears the flag in the record itself, ahead of any rendering that reads it.
    if (camera_table.current && options.no_focus)
        camera_table.current->flags &= ~0x80u;
    if (camera_table.current)
        apply_camera_record(*camera_table.current);

    StillRenderSettings &s = still_settings;
    // size_option fills both numbers or parse fails, so testing the width covers the height.
    if (options.width > 0)
        s.width = options.width, s.height = options.height;
    if (options.aa >= 0)
        s.antialiasing = options.aa;
    if (options.type >= 0)
        s.output_type = options.type;
    if (!options.out.empty())
        split_out(options.out);
    s.ray_tracing = options.raytrace;
    s.transparency = options.transparency;
    s.shadows = options.shadows;
    s.alpha = options.alpha;
    if (options.reflect > 0)
        s.reflection_depth = options.reflect;
    if (options.refract > 0)
        s.refraction_depth = options.refract;
    s.render_selected_views = options.views;
    render_out.resume = options.resume;
    // Taken before the render, so the summary prints the type that was set for it.
    int type = s.output_type;

    render_progress_watch = watch;
    std::int64_t started = plat_clock_ms();
    int failed = 0;
    if (options.panorama >= 0) {
        // Replaces an empty name or the name "image". The std::string makes this a comparison of
        // contents, not of addresses.
        if (!s.output_name[0] || s.output_name == std::string("image"))
            std::snprintf(s.output_name, sizeof s.output_name, "%s", "panorama.tga");
        failed = !panorama_render(s.output_folder[0] ? s.output_folder : start_folder, s.output_name);
        // Copies the panorama's own size and antialiasing back, because the summary below prints
        // them from the still settings.
        pano_image_size(&s.width, &s.height);
        s.antialiasing = pano_render_settings.antialiasing;
    } else {
        render_still(1, nullptr, options.views, -1);
        failed = render_state.image_failed;
    }
    double seconds = (double)(plat_clock_ms() - started) / 1000.0;
    // The watch is installed for the render alone and taken out before the teardown.
    render_progress_watch = nullptr;

    long long samples = render_stats.primary_samples, secondary = render_stats.secondary_rays,
              shadow = render_stats.shadow_queries;
    long long rays = samples + secondary + shadow;
    std::string path = std::string(s.output_folder) + "/" + s.output_name;
    // The rate is printed as 0 when no millisecond has passed, which avoids a division by zero.
    // For example, 3000 rays in 0.002 seconds give 1500000.
    std::printf(
        "file=%s width=%d height=%d aa=%d type=%d seconds=%.3f samples=%lld secondary=%lld shadow=%lld "
        "rays=%lld rays_per_second=%.0f\n",
        path.c_str(), s.width, s.height, s.antialiasing, type, seconds, samples, secondary, shadow, rays,
        seconds > 0 ? (double)rays / seconds : 0.0);
    // Pushes the summary out before the teardown below begins.
    std::fflush(stdout);
    int status = failed ? exit_aborted : exit_done;
    batch_clear_queue();
    render_state.job = nullptr;
    backdrop_reset(); // the background picture's pages go before the page provider
    plg_delete();
    app_shutdown();
    return status;
}
