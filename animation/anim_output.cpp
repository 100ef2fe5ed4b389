// The render road of the animation frame driver (see anim_output.h). State: the two render
// flags, the running job name this module set, the frame counters of animation.cpp.
#include "animation/anim_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "animation/anim_path.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "app/draw.h"
#include "app/progress.h"
#include "app/viewer.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/services.h"
#include "core/utf8.h"
#include "editors/lights.h"
#include "imagefiles/avi.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_job.h"
#include "jobs/batch_queue.h"
#include "jobs/frame_folder.h"
#include "library/billboard_manager.h"
#include "library/browser.h"
#include "materials/mipmap.h"
#include "platform/clock.h"
#include "preview/quickview.h"
#include "preview/zoom.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/shade.h"

int anim_output_active = 0;
int anim_render_busy = 0;

namespace {

// The running job name set by anim_output_begin for an interactive render (a queue job's own
// name is never forgotten here).
int interactive_job_name_set = 0;

constexpr double degree = 0.017453293;
constexpr int name_bytes = 256;
constexpr int name_variants_max = 9999; // "#n" variants tried before giving up
constexpr int msg_preparing = 68, msg_adding_frames = 376, msg_deleting_frames = 401;
constexpr int err_cannot_create = 21, err_no_writer = 125, err_frame_add = 130;

constexpr const char *picture_extensions[] = {".tga", ".bmp", ".jpg", ".jpeg", ".tif", ".tiff", ".pct",
                                              ".pict", ".epx"};

void copy_name(char *out, const char *in) {
    std::size_t n = utf8_cut(in, name_bytes - 1);
    std::memcpy(out, in, n);
    out[n] = 0;
}

// An output name that stays inside its folder: no separator, a base that is not empty, "." or "..".
bool output_name_plain(const char *name, const char *base) {
    if (std::strchr(name, '/') || std::strchr(name, '\\'))
        return false;
    return base[0] && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0;
}

// The first four code points of base, padded with "_" to four characters.
void frame_prefix(const char *base, char *prefix) {
    std::size_t i = 0;
    int chars = 0;
    while (base[i] && chars < 4) {
        ++i;
        while ((base[i] & 0xC0) == 0x80)
            ++i;
        ++chars;
    }
    std::memcpy(prefix, base, i);
    for (; chars < 4; ++chars)
        prefix[i++] = '_';
    prefix[i] = 0;
}

bool path_exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

std::string current_folder() {
    char here[4096];
    return ::getcwd(here, sizeof here) ? std::string(here) : std::string();
}

std::string parent_of(const char *path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : p.substr(0, slash);
}

// Enters the output folder of the settings; else the document folder; else the default output
// folder (the application folder is never written). The full path of the folder entered.
std::string enter_output_folder() {
    const AnimRenderSettings &s = anim_render_settings;
    if (!dirs_chdir(s.folder_volume, s.folder) && !dirs_chdir_document())
        dirs_chdir(dirs_folders.default_output.volume, dirs_folders.default_output.path);
    return current_folder();
}

// The movie file: folder/base ext, else the first free folder/base#n ext.
bool unique_movie_name(const std::string &folder, const char *base, const char *ext, char *out) {
    if (!render_bounded_name(out, name_bytes, "%s/%s%s", folder.c_str(), base, ext))
        return false;
    for (int n = 2; path_exists(out); ++n)
        if (n > name_variants_max ||
            !render_bounded_name(out, name_bytes, "%s/%s#%d%s", folder.c_str(), base, n, ext))
            return false;
    return true;
}

// Makes the frames folder named (a full path), or its first free "#n" variant; the path made
// goes into out.
bool make_frames_folder(const char *wanted, char *out) {
    if (!render_bounded_name(out, name_bytes, "%s", wanted))
        return false;
    std::string parent = parent_of(wanted);
    for (int n = 2;; ++n) {
        const char *leaf = std::strrchr(out, '/');
        int made = dirs_mkdir(leaf ? leaf + 1 : out, parent.c_str());
        if (made == 0)
            return true;
        if (made != 1 || n > name_variants_max || !render_bounded_name(out, name_bytes, "%s#%d", wanted, n))
            return false;
    }
}

void copy_still_settings(int resume_folder_volume, const char *frames) {
    const AnimRenderSettings &a = anim_render_settings;
    StillRenderSettings &s = still_settings;
    s.output_volume = resume_folder_volume;
    copy_name(s.output_folder, frames);
    s.output_type = anim_still_output_type(a.output_type);
    s.antialiasing = a.antialiasing;
    s.width = a.width, s.height = a.height;
    s.ray_tracing = a.ray_tracing, s.transparency = a.transparency;
    s.shadows = a.shadows, s.alpha = a.alpha;
    s.refraction_depth = a.refraction_depth, s.reflection_depth = a.reflection_depth;
    s.movie_codec = a.codec;
    s.codec_quality = a.spatial_quality;
    s.reserved = a.depth;
}

// Builds the maps for the render with the settings' switches standing in for the light module's
// two shadow settings, unless the module's maps already are those; frees them for a render
// without shadows.
void shadow_maps_for_render(AnimSavedView *saved) {
    const AnimRenderSettings &a = anim_render_settings;
    saved->shadows = render_switch_shadows, saved->transparency = render_switch_transparency;
    if (a.shadows) {
        if (render_switch_shadows && render_switch_transparency == a.transparency)
            return;
        render_switch_shadows = 1, render_switch_transparency = a.transparency;
        light_build_all_shadow_maps();
        render_switch_shadows = saved->shadows, render_switch_transparency = saved->transparency;
    } else if (render_switch_shadows) {
        light_free_shadow_maps();
    }
}

void shadow_maps_after_render(const AnimSavedView *saved) {
    const AnimRenderSettings &a = anim_render_settings;
    bool same = a.shadows && saved->shadows && saved->transparency == a.transparency;
    if (saved->shadows) {
        if (!same) {
            light_build_all_shadow_maps();
            quickview_refresh_if_active();
        }
    } else if (a.shadows) {
        light_free_shadow_maps();
        quickview_refresh_if_active();
    }
}

void save_view(AnimSavedView *saved) {
    for (int k = 0; k < 3; ++k) {
        saved->eye[k] = camera.eye[k], saved->target[k] = camera.target[k];
        saved->up[k] = camera.up[k], saved->view_direction[k] = camera.view_direction[k];
    }
    saved->roll = camera.roll, saved->field_of_view = camera.field_of_view;
    saved->still = still_settings;
    saved->had_view_camera = current_camera != nullptr;
    if (current_camera)
        saved->view_camera = *current_camera;
}

void restore_view(const AnimSavedView *saved) {
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = saved->eye[k], camera.target[k] = saved->target[k];
        camera.up[k] = saved->up[k], camera.view_direction[k] = saved->view_direction[k];
    }
    camera.roll = saved->roll, camera.field_of_view = saved->field_of_view;
    still_settings = saved->still;
    if (saved->had_view_camera && current_camera)
        *current_camera = saved->view_camera;
}

// Undoes steps 1 and 2 of the set-up after a failure.
void undo_begin(const AnimSavedView *saved) {
    ui_beep();
    browser_thaw();
    if (!quickview_active)
        texture_free_mipmaps();
    restore_view(saved);
    anim_render_busy = 0;
    anim_output_active = 0;
}

// The running job name of the render: the queue's, else a new interactive one (forgotten again
// by the driver at the end).
void running_job_name(char *name) {
    if (batch_get_running_name(name))
        return;
    char *fresh = batch_current_render_job_name();
    std::snprintf(name, 32, "%s", fresh);
    delete[] fresh;
    batch_set_running_name(name);
    interactive_job_name_set = 1;
}

// The frame files of the folder in frame order.
std::vector<std::string> run_frames(const char *folder, const char *prefix) {
    std::vector<std::string> frames;
    for (std::string &path : render_frames_in_order(folder)) {
        const char *leaf = std::strrchr(path.c_str(), '/');
        if (anim_is_frame_file(leaf ? leaf + 1 : path.c_str(), prefix))
            frames.push_back(std::move(path));
    }
    return frames;
}

void show_error(int number) {
    msg_format_error(number);
    error_show(0);
}

// Opens the movie, adds the frames and closes it: 0 success, 1 failure or stop.
int movie_write(const char *movie_path, const std::vector<std::string> &frames) {
    const AnimRenderSettings &a = anim_render_settings;
    if (!qt_available()) {
        show_error(err_no_writer);
        return 1;
    }
    qt_movie_set_codec(a.output_type == 7 ? a.codec : 0, a.depth, a.spatial_quality, a.temporal_quality,
                       a.key_frame_rate);
    int width = 0, height = 0;
    if (!image_load_pixels(frames[0].c_str(), &width, &height) ||
        !qt_movie_create(movie_path, 0, "", (std::int32_t)std::trunc(a.fps), width << 16, height << 16) ||
        !qt_movie_frames_begin(width, height)) {
        qt_movie_abort();
        msg_format_error(err_cannot_create, movie_path);
        error_show(0);
        return 1;
    }
    long long last_pump = plat_clock_ms();
    bool failed = false;
    for (const std::string &frame : frames) {
        if (progress_abort)
            break;
        int w = 0, h = 0;
        const std::uint32_t *pixels = image_load_pixels(frame.c_str(), &w, &h);
        // A picture of another size would be read past its end by the writer.
        if (!pixels || w != width || h != height || !qt_movie_frame_add(pixels, w)) {
            failed = true;
            break;
        }
        if (plat_clock_ms() - last_pump >= 1000) {
            pump_message();
            last_pump = plat_clock_ms();
        }
        progress_advance(0, 1);
    }
    if (failed || progress_abort) {
        qt_movie_abort();
        if (failed)
            show_error(err_frame_add);
        return 1;
    }
    if (!qt_movie_frames_end(0, 0, 1) || !qt_movie_close()) {
        show_error(err_frame_add);
        return 1;
    }
    return 0;
}

} // namespace

int anim_still_output_type(int t) {
    return t >= 0 && t < anim_output_type_count ? anim_output_types[t].still_type : 2;
}

int anim_frame_file_name(char *out, const AnimOutputNames &names, int n) {
    if (names.has_ext && std::strcmp(names.ext, ".mov") != 0)
        return render_bounded_name(out, name_bytes, "%s%04d%s", names.prefix, n, names.ext);
    return render_bounded_name(out, name_bytes, "%s%04d", names.prefix, n);
}

bool anim_is_frame_file(const char *name, const char *prefix) {
    std::size_t p = prefix ? std::strlen(prefix) : 0;
    if (prefix && std::strncmp(name, prefix, p) != 0)
        return false;
    const char *digits = name + p;
    if (!prefix) {
        // Any four characters.
        for (int chars = 0; chars < 4 && *digits; ++chars) {
            ++digits;
            while ((*digits & 0xC0) == 0x80)
                ++digits;
        }
    }
    std::size_t d = std::strspn(digits, "0123456789");
    if (d < 4)
        return false;
    for (const char *ext : picture_extensions)
        if (strcasecmp(digits + d, ext) == 0)
            return true;
    return false;
}

int anim_render_frame(const double eye[3], const double target[3], double roll, double fov, int k, int base,
                      const AnimOutputNames &names, int first, int last, int resume) {
    for (int c = 0; c < 3; ++c)
        camera.eye[c] = eye[c], camera.target[c] = target[c];
    camera.roll = roll * degree;
    camera.field_of_view = fov;
    if (current_camera) {
        current_camera->roll = camera.roll;
        if (backdrop_settings.image && backdrop_settings.panorama) {
            current_camera->fov = fov;
            double d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
            double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int c = 0; c < 3 && len > 0; ++c)
                current_camera->direction[c] = d[c] / len;
        }
    }
    camera_view_direction_update();
    int n = base + k + 1;
    anim_current_frame = n;
    if (!anim_frame_file_name(still_settings.output_name, names, n)) {
        anim_stop = 1;
        return anim_stop;
    }
    if (tes_bb_mgr_any_uniface())
        tes_bb_mgr_camera_moved(eye, target, nullptr);
    render_name_set_extension(2, 1, still_settings.output_name, still_settings.output_type);
    if ((first || last) && (n < first || n > last))
        return anim_stop;
    render_out.resume = resume;
    render_still(1, nullptr, 0, -1);
    if (anim_frame_loop_aborted || render_abort)
        anim_stop = 1;
    return anim_stop;
}

int anim_output_begin(int first, int last, int resume, int total, AnimOutputNames *names, int *movie,
                      AnimSavedView *saved) {
    const AnimRenderSettings &a = anim_render_settings;
    // Step 6 first: a name that would leave the folder stops the set-up before anything is made.
    const char *name = a.name;
    std::size_t len = std::strlen(name);
    names->has_ext = len > 4 && name[len - 4] == '.';
    std::snprintf(names->ext, sizeof names->ext, "%s", names->has_ext ? name + len - 4 : "");
    char base[name_bytes];
    std::snprintf(base, sizeof base, "%.*s", (int)(names->has_ext ? len - 4 : len), name);
    if (!output_name_plain(name, base)) {
        ui_beep();
        return 1;
    }
    frame_prefix(base, names->prefix);

    save_view(saved);
    if (current_camera)
        current_camera->flags = 2;
    anim_output_active = 1, anim_render_busy = 1;
    anim_arc_tables_alloc();
    browser_freeze();
    anim_start_time = (long)std::time(nullptr);
    // first = last = 0 means every frame; a queued job of every frame carries no last frame.
    if (first <= 0)
        first = 1;
    if (last <= 0)
        last = total;
    anim_current_frame = first;
    anim_first_frame = first, anim_last_frame = last;

    std::string folder = enter_output_folder();
    if (current_camera)
        current_camera->up[0] = 0, current_camera->up[1] = 1, current_camera->up[2] = 0;
    camera.up[0] = 0, camera.up[1] = 1, camera.up[2] = 0;
    *movie = a.output_type == 6 || a.output_type == 7;
    names->movie[0] = 0;
    if (!resume) {
        char wanted[name_bytes];
        bool ok = *movie ? unique_movie_name(folder, base, names->ext, names->movie) &&
                               render_bounded_name(wanted, sizeof wanted, "%s_tmp", names->movie)
                         : render_bounded_name(wanted, sizeof wanted, "%s/%s", folder.c_str(), base);
        if (!ok || !make_frames_folder(wanted, names->frames)) {
            undo_begin(saved);
            return 1;
        }
    } else {
        if (!render_bounded_name(names->frames, name_bytes, "%s", folder.c_str())) {
            undo_begin(saved);
            return 1;
        }
        // The first run's movie: the frames folder's path before its last "_" ("film.mov_tmp").
        const char *cut = std::strrchr(names->frames, '_');
        if (*movie && cut)
            std::snprintf(names->movie, sizeof names->movie, "%.*s", (int)(cut - names->frames), names->frames);
    }
    std::snprintf(avi_frames_folder, sizeof avi_frames_folder, "%s", names->frames);
    copy_still_settings(a.folder_volume, names->frames);
    anim_stop = 0;
    shadow_maps_for_render(saved);
    // The job of an interactive render: the still render records it frame by frame under a
    // running name, so one is set when no queue job runs; a render stopped by Escape is then
    // resumed from the queue.
    char job_name[32] = {};
    running_job_name(job_name);
    return 0;
}

void anim_write_resume_job(RenderJob *job) {
    job->to_render = 1;
    batch_insert_job(1, job);
    batch_job_from_anim_settings(job, anim_render_settings);
    job->last_rendered = anim_last_frame + 1;
    job->percent_done = 50;
    if (RenderJob *selected = batch_job_at(batch_selected_index()); selected && selected != job) {
        selected->last_rendered = job->last_rendered;
        selected->percent_done = 50;
    }
    batch_write_job(job);
    batch_rewrite_last_rendered(job);
    batch_close_job_file(job);
}

// The movie of an AVI output. A fresh render from the dialog has its AVI open; a resumed or
// queued one makes it now in the frames folder's parent under the output name.
static int avi_movie(const AnimOutputNames &names, int resume) {
    if (resume || !avi_is_open()) {
        avi_close();
        avi_set_frame_size(still_settings.width, still_settings.height);
        avi_set_rate(anim_render_settings.fps);
        char name[name_bytes];
        copy_name(name, anim_render_settings.name);
        anim_output_name_fix(name, 8);
        char path[avi_path_bytes];
        std::snprintf(path, sizeof path, "%s/%s", parent_of(names.frames).c_str(), name);
        if (!avi_create_batch(path))
            return 1;
    }
    if (run_frames(names.frames, names.prefix).empty()) {
        avi_close();
        return -1;
    }
    return avi_from_image_folder();
}

void anim_output_end(int movie, const AnimOutputNames &names, int resume, const AnimSavedView *saved) {
    render_progress_close();
    browser_thaw();
    if ((movie || anim_render_settings.output_type == 8) && !anim_stop) {
        char job_name[32] = {};
        running_job_name(job_name);
        batch_clear_queue();
        batch_load_queue();
        RenderJob *job = batch_new_job_for_file(job_name);
        RenderJob *queued = nullptr;
        if (job) {
            anim_write_resume_job(job);
            queued = batch_find_by_file(job_name);
            if (queued != job)
                delete job; // a queued record of that name was updated instead
            batch_save_all();
        }
        int r = movie ? movie_from_frames(names.movie, names.frames, still_settings.output_volume, names.prefix)
                      : avi_movie(names, resume);
        // A failed build leaves no movie file (the writers write atomically), so nothing is
        // removed: a file of that name is not ours.
        if (r != 0) {
            anim_stop = 1;
        } else {
            movie_delete_temp_frames(names.frames, still_settings.output_volume, names.prefix);
            dirs_chdir_document();
            if (queued) {
                batch_unlink_job_file(queued);
                batch_remove_at(batch_index_of(queued));
            }
        }
    }
    restore_view(saved);
    shadow_maps_after_render(saved);
    anim_render_busy = 0;
}

int movie_from_frames(const char *movie_path, const char *frames_folder, int volume, const char *prefix) {
    FolderRef kept = viewer_folder();
    viewer_set_folder(volume, frames_folder);
    progress_abort = 0;
    std::vector<std::string> frames = run_frames(frames_folder, prefix);
    int result = -1;
    if (!frames.empty()) {
        progress_open(msg_preparing, nullptr);
        progress_bar_init(0, (int)frames.size(), msg_adding_frames, 1);
        result = movie_write(movie_path, frames);
        progress_bar_destroy(0);
        progress_close();
    }
    viewer_set_folder(kept.volume, kept.path);
    return result;
}

int movie_delete_temp_frames(const char *folder, int volume, const char *prefix) {
    (void)volume;
    std::vector<std::string> frames = run_frames(folder, prefix);
    if (frames.empty()) {
        dirs_rmdir(folder); // only an empty folder goes
        return -1;
    }
    progress_open(msg_preparing, nullptr);
    progress_bar_init(0, (int)frames.size(), msg_deleting_frames, 1);
    int failed = 0;
    for (const std::string &frame : frames) {
        failed |= file_delete(frame.c_str()) ? 0 : 1;
        progress_advance(0, 1);
    }
    progress_bar_destroy(0);
    progress_close();
    dirs_rmdir(folder); // kept when the user's own files are still in it
    return failed;
}

void anim_output_forget_interactive_job() {
    if (interactive_job_name_set)
        batch_forget_running_name();
    interactive_job_name_set = 0;
}
