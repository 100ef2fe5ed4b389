// The still render driver (see render_still.h). State: the settings, the kept name and the
// driver's render state.
#include "render/render_still.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "animation/anim_table.h"
#include "animation/animation.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/progress.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/paged_array.h"
#include "core/strings.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "jobs/batch_queue.h"
#include "library/browser.h"
#include "materials/mipmap.h"
#include "platform/message_box.h"
#include "preview/quickview.h"
#include "render/antialias.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/focus_blur.h"
#include "render/itembuf.h"
#include "render/render_dialog.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_stats.h"
#include "render/shade.h"
#include "render/shade_batch.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

constexpr int text_projection_title = 68;
constexpr int text_faces_bar = 75;
constexpr const char *picture_kept_name = "Image (PICT)";

StillRenderSettings still_settings;
// The name handed to render_output_create beside the output name. After an image that was not
// aborted, render_one_image copies it back into the settings, so it must be settled before the
// output is made.
char still_kept_name[256];
StillRenderState render_state = {-1, 0, 0, nullptr, nullptr, 0};
int render_still_running = 0;

// Holds render_still's batch argument for render_one_image, which stays silent at the end of an
// image when it is set.
static int still_batch = 0;

// Names are held in 256-byte fields; a longer one is cut at a character boundary.
static void copy_name(char *out, const char *text) { str_copy_bounded(out, text ? text : "", 256); }

// ---- names ----

static bool ends_with_extension(const std::string &name, const char *const *list, std::size_t *dot_out) {
    // Compares what follows the last dot, ignoring case, with a list that must end in nullptr.
    // "view.01.TGA" matches "tga" and gives position 7; "view.01" does not match, so its ".01"
    // stays part of the name. The position is written on a match alone, so callers must test the
    // result first.
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    for (const char *const *e = list; *e; ++e)
        if (strcasecmp(ext.c_str(), *e) == 0) {
            *dot_out = dot;
            return true;
        }
    return false;
}

// Swaps a recognised extension for that of the type; an unrecognised one stays, so "shot.v2"
// becomes "shot.v2" plus the new extension. The name must be a 256-byte field, since the result is
// written back over it. With pad set, a short stem is filled first: "ab" becomes "ab__". A movie
// of type 6 is left without an extension.
void render_name_set_extension(int movie, int pad, char *name, int type) {
    static const char *const known[] = {"tga", "bmp", "pct", "jpeg", "jpg",
                                        "avi", "epx", "tif", "pict", nullptr};
    std::string n = name;
    std::size_t dot = 0;
    if (ends_with_extension(n, known, &dot))
        n.resize(dot);
    if (pad)
        while (n.size() < 4)
            n += '_';
    // Guards the table index below: a type outside 0 to 8 takes entry 2.
    if (type < 0 || type > 8)
        type = 2;
    if (!(movie && type == 6))
        n += still_output_types[type].extension;
    copy_name(name, n.c_str());
}

// Besides returning the keyword, this changes shared state: it sets the two picture flags of the
// animation code and turns an output type above 7 into 2 in the settings. Code that needs the type
// as it was must read it before the call.
const char *render_writer_keyword() {
    StillRenderSettings &s = still_settings;
    int type = s.output_type;
    anim_picture_output = type == 0 || type == 1;
    anim_picture_output_first_type = type == 0;
    if (type > 7) {
        // Type 8 is changed to 2 without touching the names; from 9 up, an empty output name is
        // filled in together with the kept name.
        if (type > 8 && !s.output_name[0]) {
            copy_name(s.output_name, "image.tga");
            copy_name(still_kept_name, picture_kept_name);
        }
        type = s.output_type = 2;
    }
    const StillOutputType &t = still_output_types[type];
    return s.alpha ? t.alpha_keyword : t.keyword;
}

// Settles the folder, the output name and the kept name before an image starts. The steps build on
// each other: default name, folder, extension, view number, and last the unique name, which has to
// be sought for the finished name in the folder chosen.
void render_output_names(int view, int renumber) {
    StillRenderSettings &s = still_settings;
    bool picture_kept = false;
    // A type above 8 with an empty name takes its name here, before the unique-name step.
    if (s.output_type > 8 && is_null_word(s.output_name)) {
        // The name may be a null word without being empty, while render_writer_keyword tests for
        // an empty string; clearing it makes that test succeed. The call is made for its effects
        // on the settings, and its result is dropped.
        s.output_name[0] = 0;
        render_writer_keyword();
        picture_kept = true;
    }
    // After the call above the type is already 2. A type above 8 that came with a name is still in
    // the settings, so it is mapped to 2 here; type 8 passes and uses its own table entry.
    int type = s.output_type > 8 ? 2 : s.output_type;
    if (is_null_word(s.output_name)) {
        const char *fallback = still_output_types[type].default_name;
        if (type == 0 || type == 1) {
            copy_name(still_kept_name, fallback);
            copy_name(s.output_name, fallback);
        } else if (fallback) {
            copy_name(s.output_name, fallback);
        } else {
            s.output_name[0] = 0;
            copy_name(still_kept_name, s.output_name);
        }
    }
    if (!dirs_chdir(s.output_volume, s.output_folder)) {
        // When the output folder cannot be entered, the document's folder replaces it, or the
        // default output folder if that fails too. The choice is stored in the settings, so
        // render_output_create receives the same folder.
        const FolderRef &f = dirs_chdir_document() ? dirs_folders.document : dirs_folders.default_output;
        // The reference is bound to one of the two records themselves, so comparing addresses
        // tells which was chosen. dirs_chdir_document has already entered the document's folder;
        // the default one must be entered here.
        if (&f == &dirs_folders.default_output)
            dirs_chdir(f.volume, f.path);
        s.output_volume = f.volume;
        copy_name(s.output_folder, f.path);
    }
    render_name_set_extension(0, 0, s.output_name, type);
    // View images carry the camera's index in at least three digits: "house.tga" for view 3
    // becomes "house_003" and then gets the extension of the type. A view of -1, the single image,
    // skips this.
    if (view >= 0) {
        static const char *const strip[] = {"tga", "bmp", "pct", "jpg", "avi", "pict", nullptr};
        std::string n = s.output_name;
        std::size_t dot = 0;
        if (ends_with_extension(n, strip, &dot))
            n.resize(dot);
        // With selected views, the part from the last underscore is dropped before the new number
        // goes on, so "house_002" for view 5 gives "house_005" and not "house_002_005".
        if (renumber && view > 0 && s.render_selected_views) {
            std::size_t cut = n.rfind('_');
            if (cut != std::string::npos)
                n.resize(cut);
        }
        // Room for a full field: 255 characters, the underscore, ten digits and the terminator
        // make 267 bytes.
        char numbered[300];
        std::snprintf(numbered, sizeof numbered, "%s_%.3d", n.c_str(), view);
        copy_name(s.output_name, numbered);
        render_name_set_extension(0, 0, s.output_name, type);
    }
    // A resumed render must find its existing output again, so its name is not made unique.
    if (!render_out.resume) {
        int changed = render_unique_output_name(s.output_name, 1);
        copy_name(still_kept_name, s.output_name);
        if (type == 0 || type == 1) {
            std::string kept = still_kept_name;
            // The length test keeps the pointer from starting before the string. "house.tga" is
            // kept as "house".
            if (kept.size() >= 4 && strcasecmp(kept.c_str() + kept.size() - 4, ".tga") == 0)
                kept.resize(kept.size() - 4);
            // If the unique-name step altered the name, the kept name also loses everything from
            // its first '#': "house#1" goes back to "house".
            if (changed) {
                std::size_t hash = kept.find('#');
                if (hash != std::string::npos)
                    kept.resize(hash);
            }
            copy_name(still_kept_name, kept.c_str());
        }
        // Has to come last, since the steps above have overwritten the kept name that
        // render_writer_keyword set.
        if (picture_kept)
            copy_name(still_kept_name, picture_kept_name);
    } else if (anim_frame_loop_running) {
        copy_name(still_kept_name, s.output_name);
    }
}

void render_settings_reset() {
    still_settings = StillRenderSettings{};
    still_settings.output_volume = dirs_folders.default_output.volume;
    copy_name(still_settings.output_folder, dirs_folders.default_output.path);
    noise_init();
    still_kept_name[0] = 0;
}

// ---- job records ----

static bool job_records_skipped() {
    int type = still_settings.output_type;
    return type == 6 || type == 7 || !scene_has_faces() || anim_frame_loop_running || app_frame_series ||
           anim_mode_switch;
}

// Records a still image as a job and leaves the job in render_state.job. On the early returns that
// pointer stays null, as render_one_image set it, and the later clean-up then has nothing to
// remove.
void render_job_record_write(int view, int batch) {
    if (job_records_skipped())
        return;
    char name[32] = {};
    // Without a running name the current render job's name is used. That string is a new array
    // owned by this function, so it is copied, cut to 31 characters, and deleted.
    if (!batch_get_running_name(name)) {
        char *fallback = batch_current_render_job_name();
        std::snprintf(name, sizeof name, "%s", fallback);
        delete[] fallback;
    }
    batch_clear_queue();
    batch_load_queue();
    RenderJob *job = batch_new_job_for_file(name);
    if (!job)
        return;
    // While the still render runs, its switches are exchanged with the preview's: the settings
    // hold the preview's and preview_options the render's. The job records the render's, or a
    // resumed render would go on without the shadows (or ray tracing) it started with.
    StillRenderSettings recorded = still_settings;
    if (render_still_running) {
        recorded.ray_tracing = preview_options[0];
        recorded.transparency = preview_options[1];
        recorded.shadows = preview_options[2];
    }
    batch_job_from_image_settings(job, recorded, batch);
    job->last_rendered = view;
    job->percent_done = 50;
    render_state.job = batch_record_job(job);
}

// The counterpart of render_job_record_write for the animation frame loop, which that function
// skips. It does nothing once the render is aborted, so a broken-off frame does not move the
// record on. The job is not put in render_state.job, so the end of one frame does not remove it.
void render_job_record_update(int step_back) {
    if (!anim_frame_loop_running || render_abort || app_frame_series || anim_mode_switch)
        return;
    char name[32] = {};
    if (!batch_get_running_name(name))
        return;
    batch_clear_queue();
    batch_load_queue();
    RenderJob *job = batch_new_job_for_file(name);
    if (!job)
        return;
    batch_job_from_anim_settings(job, anim_render_settings);
    // render_one_image calls with 1 before the image and 0 after it. If the settings give frame
    // 12, the record says 11 while the frame is being rendered and 12 when it is done, so an
    // interrupted frame does not count as rendered.
    if (step_back)
        job->last_rendered--;
    job->percent_done = 50;
    batch_record_job(job);
}

// ---- the driver ----

// The shadow maps follow the shadows switch: built when it comes on (or the transparency that
// colours the maps changed), freed when it goes off.
static void shadow_maps_follow(int shadows_now, int shadows_before, int transparency_now,
                               int transparency_before) {
    // The frame loop is left alone here, on the way in and on the way out. Otherwise, shadows that
    // stay on with unchanged transparency keep their maps, and shadows that stay off need no work.
    if (anim_frame_loop_running)
        return;
    if (shadows_now && (!shadows_before || transparency_now != transparency_before))
        light_build_all_shadow_maps();
    else if (!shadows_now && shadows_before)
        light_free_shadow_maps();
}

// Being a swap, a second call undoes the first; render_still must therefore call it in pairs. The
// shading switches and the menu checks are then set from the values that landed in
// preview_options.
static void switches_exchange() {
    int *fields[3] = {&still_settings.ray_tracing, &still_settings.transparency, &still_settings.shadows};
    for (int k = 0; k < 3; ++k)
        std::swap(preview_options[k], *fields[k]);
    render_switch_ray_tracing = preview_options[0];
    render_switch_transparency = preview_options[1];
    render_switch_shadows = preview_options[2];
    menu_update_preview_checks();
}

// Brackets the images with the change to the render's switches, shadow maps and menus, and the way
// back. render_views is the one step that renders; it reports through render_state and
// render_abort, so everything after it runs for failed renders as well.
void render_still(int batch, void (*callback)(), int views, int start_view) {
    render_state.callback = callback;
    // The progress window waits for the user only after a single image outside a batch; otherwise
    // it would hold up the next one.
    render_set_wait_after(!views && !batch);
    still_batch = batch;
    busy_reset();
    browser_freeze();
    final_render_active = 1;
    render_still_running = 1;
    render_option_copy = 1;
    render_state.no_beep = 0;
    if (!quickview_active)
        texture_build_mipmaps(1);
    // Kept separately because switches_exchange overwrites these three from preview_options, whose
    // values need not equal what they held before.
    int kept_switches[3] = {render_switch_ray_tracing, render_switch_transparency, render_switch_shadows};
    switches_exchange();
    // The settings now hold the preview's switches, the preview the render's.
    shadow_maps_follow(preview_options[2], still_settings.shadows, preview_options[1],
                       still_settings.transparency);
    menu_enable_defaults();
    menu_enable_print(0);
    render_region_save();

    render_views(views, start_view);

    switches_exchange();
    // The arguments read as in the first call, but the exchange has reversed their meaning:
    // preview_options holds the preview's switches again and the settings hold the render's, so
    // this is the change back.
    shadow_maps_follow(preview_options[2], still_settings.shadows, preview_options[1],
                       still_settings.transparency);
    render_switch_ray_tracing = kept_switches[0];
    render_switch_transparency = kept_switches[1];
    render_switch_shadows = kept_switches[2];
    if (!anim_frame_loop_running)
        quickview_refresh_if_active();
    render_end();
    render_still_running = 0;
    render_option_copy = 0;
    // Runs after the switches are restored and render_still_running is cleared, so the callback
    // sees the preview's state.
    if (render_state.callback)
        render_state.callback();
    // Naming the output may have left the output folder as the current directory.
    dirs_chdir_document();
    // Kept between the frames of an animation, and for a quick view that is still using them.
    if (!anim_frame_loop_running && !quickview_active)
        texture_free_mipmaps();
}

static void apply_camera(const CameraRecord &r) {
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = r.eye[k];
        camera.target[k] = r.target[k];
        camera.up[k] = r.up[k];
    }
    camera.roll = r.roll;
    // A record with a field of view of 0 gets the smallest one allowed. The view direction is
    // updated last, as the eye and target must be in place first.
    camera.field_of_view = r.fov != 0 ? r.fov : camera_fov_min;
    camera_view_direction_update();
}

// A backslash in the output name separates the output name from the kept name when resuming.
static void split_at_backslash(char *name, char *rest) {
    // Cuts at the first backslash, so the rest may hold more of them: "a\b\c" leaves "a" and gives
    // "b\c". Without a backslash, rest keeps its old contents.
    char *cut = std::strchr(name, '\\');
    if (!cut)
        return;
    copy_name(rest, cut + 1);
    *cut = 0;
}

// With views at 0 one image is rendered through the present camera, under view number -1.
// Otherwise the camera table is walked in order and the cameras with flag 2 are rendered, starting
// at start_view when resuming.
void render_views(int views, int start_view) {
    StillRenderSettings &s = still_settings;
    if (!views) {
        if (render_out.resume)
            split_at_backslash(s.output_name, still_kept_name);
        render_one_image(-1, 0, -1);
        return;
    }
    int wait_after = render_progress.wait_after;
    char base[256];
    if (render_out.resume && std::strchr(s.output_name, '\\')) {
        // The saved name can hold three parts, "output\kept\base". The first split leaves
        // "kept\base" in the kept name, the second separates those two. With two parts, the base
        // stays equal to the kept name.
        split_at_backslash(s.output_name, still_kept_name);
        copy_name(base, still_kept_name);
        split_at_backslash(still_kept_name, base);
        char *cut = std::strchr(base, '\\');
        if (cut)
            *cut = 0;
    } else {
        copy_name(base, s.output_name);
    }
    for (int i = 0; i < camera_table.count; ++i) {
        CameraRecord &record = camera_table.records[i];
        if (!(record.flags & 2))
            continue;
        if (render_out.resume && i < start_view)
            continue;
        apply_camera(record);
        // The view being resumed goes on under its recorded output name. The others start again
        // from the base, so that one view's number is not built on the name of the view before.
        bool resumed_view = render_out.resume && start_view >= 0 && i == start_view;
        if (!resumed_view)
            copy_name(s.output_name, base);
        CameraRecord *saved = camera_table.current;
        // render_image_run reads the projection flag from the current camera, so the table must
        // point at this record during the image and be put back afterwards.
        camera_table.current = &record;
        render_one_image(i, views, start_view);
        camera_table.current = saved;
        // A failed or aborted image ends the series, except where there was nothing to resume;
        // then the next view is still tried.
        if (render_state.image_failed && !render_state.nothing_to_resume) {
            render_set_wait_after(wait_after);
            break;
        }
    }
    // Takes the last view's number out of the settings again.
    copy_name(s.output_name, base);
}

// Runs one image from naming to clean-up. render_image_run may return early with buffers still
// allocated, and relies on the releases at the end here, which run for every outcome. The result
// is left in render_state.image_failed.
void render_one_image(int view, int views, int start_view) {
    ScopedValue busy(&app_busy, 1);
    StillRenderSettings &s = still_settings;
    render_state.job = nullptr;
    render_update_free_memory();
    render_timer_start(0);
    render_pool_open();
    render_state.resume_line = -1;
    render_abort = 0;
    render_out.image_done = 0;
    batch_set_running(1);
    render_stats_reset();
    bool resumed_view = render_out.resume && start_view >= 0 && view == start_view;
    if (!resumed_view)
        render_output_names(view, view != start_view);
    render_job_record_write(view, views);
    render_job_record_update(1);
    // A failed image (an output that cannot be made, a write error, a full disk) ends a queue run
    // as an abort does, so the job keeps its working file and is not taken as completed.
    if (!render_image_run()) {
        render_abort = 1;
        batch_set_running(0);
    }
    render_out.image_done = 1;
    menu_enable_print(1);
    render_update_free_memory();
    render_progress_set(100, 100);
    render_tick(1);
    render_job_record_update(0);
    // Taken before the wait below, because closing the progress window sets the abort flag. A user
    // who closes the window of a finished picture has not aborted it; render_abort is cleared
    // after the wait for the same reason.
    int aborted = render_abort;
    if (!aborted)
        copy_name(s.output_name, still_kept_name);
    if (!views && !anim_frame_loop_running && !render_state.no_beep && !still_batch)
        plat_beep();
    anim_frame_loop_aborted = anim_frame_loop_running ? aborted : 0;
    if (!aborted) {
        render_wait_progress_close();
        render_abort = 0;
    }
    if (!anim_frame_loop_running || app_frame_series)
        render_close_all();
    render_progress_free();
    render_focus_lines_free();
    render_buffers_free(aa_state.level);
    render_free_buffers();
    // An aborted image saves the queue with its job still in it. A finished one deletes the job's
    // file first, while the record can still be used, then removes the record and clears the
    // pointer to it.
    if (aborted) {
        batch_save_all();
    } else if (render_state.job) {
        batch_unlink_job_file(render_state.job);
        batch_remove_at(batch_index_of(render_state.job));
        render_state.job = nullptr;
    }
    render_state.image_failed = aborted;
}

// Returns 1 when the lines were rendered and the output closed without error. Once
// render_output_create has succeeded, each early return must close the output itself; memory is
// left to render_one_image.
int render_image_run() {
    StillRenderSettings &s = still_settings;
    render_state.nothing_to_resume = 0;
    render_mark_transparent_materials();
    render_set_ray_depths(s.reflection_depth, s.refraction_depth);
    camera_set_aspect(s.width, s.height);
    render_set_size(s.width, s.height);
    if (!render_resume_check(0, s.output_name, s.output_volume, s.output_folder)) {
        // The render starts afresh. render_output_names leaves a resumed name as it is, so the
        // name is made unique here to keep it off an existing output.
        render_state.resume_line = -1;
        render_out.resume = 0;
        render_kept_lines_clear();
        if (render_state.job)
            batch_unlink_job_file(render_state.job);
        render_state.nothing_to_resume = 1;
        render_unique_output_name(s.output_name, 1);
        copy_name(still_kept_name, s.output_name);
    } else if (render_has_kept_lines()) {
        // A resume_line of 0 or more is what makes render_line_pass take over the kept lines; -1
        // means a start from the top.
        render_state.resume_line = render_out.kept_lines;
    }
    // Cleared once used, so that the following views of the same run are named and rendered as new
    // images.
    if (!anim_frame_loop_running)
        render_out.resume = 0;
    if (!still_kept_name[0] || anim_frame_loop_running)
        copy_name(still_kept_name, s.output_name);
    int extra = 0;
    const char *keyword = render_writer_keyword();
    if (!render_output_create(s.output_name, s.output_volume, s.output_folder, still_kept_name, keyword,
                              &extra)) {
        if (render_state.job)
            batch_unlink_job_file(render_state.job);
        return 0;
    }
    camera_set_crop(s.width, s.height);
    render_aa_setup(s.antialiasing, s.width, s.height);
    render_progress_fit(0);
    render_progress_alloc();
    if (!render_focus_lines_alloc()) {
        render_output_close();
        return 0;
    }
    bool parallel = !anim_frame_loop_running && camera_table.current && (camera_table.current->flags & 0x200);
    camera_setup(parallel ? view_parallel : view_perspective);
    if (!render_buffers_alloc(s.antialiasing)) {
        render_output_close();
        return 0;
    }
    if (scene_has_faces() && !render_project_scene()) {
        render_output_close();
        return 0;
    }
    backdrop_prepare_render();
    int ok = render_line_pass(extra > 0 ? 1 : 0);
    if (ok)
        camera.crop = 0;
    // Closed before the results are combined, so the output is closed after a failed pass too, and
    // a failed close makes the image fail.
    int closed = render_output_close();
    return ok && closed ? 1 : 0;
}

// Faces per step of the projection: projected on the workers while this thread files the step
// before in face order (the projection writes only its own face, the filing only the line
// lists), with the progress bar and the cancel between steps.
constexpr int project_step_faces = 8192;
constexpr int project_range_grain = 256;
constexpr int project_line_missing = -2; // the face record could not be found: the filing stops

// Projects faces first to first + count - 1 into lines (-1 not filed); lead runs on this thread
// meanwhile.
static void project_faces(int first, int count, std::vector<int> &lines, const std::function<void()> &lead) {
    // The index k counts from the start of the step, so each face has its own slot and the workers
    // need no lock on the vector. The vector must hold at least count entries, and lead must not
    // touch it.
    shade_ranges_counted(count, project_range_grain, [&](int, int begin, int end) {
        for (int k = begin; k < end; ++k) {
            PagedCursor at = paged_array_resolve(&scene_root->faces, face_ref_from_index(first + k));
            lines[(std::size_t)k] =
                at.empty() ? project_line_missing : render_project_line(reinterpret_cast<SceneFace *>(at.address));
        }
    }, lead);
}

// Files the projected faces first to first + count - 1 in face order; the faces visited. At a
// face whose record is missing the filing stops and missing is set.
static int file_faces(int first, int count, const std::vector<int> &lines, bool *missing) {
    for (int k = 0; k < count; ++k) {
        if (lines[(std::size_t)k] == project_line_missing) {
            *missing = true;
            // The missing face counts as visited: a gap at k = 2 returns 3.
            return k + 1;
        }
        if (lines[(std::size_t)k] >= 0)
            render_line_file(lines[(std::size_t)k], face_ref_from_index(first + k));
    }
    return count;
}

// Projects one step while the step before is filed, so filing lags by one step and the last is
// filed after the loop. 20000 faces make steps of 8192, 8192 and 3616. Only a cancel returns 0; a
// missing face record ends the work early but still returns 1.
int render_project_scene() {
    int count = scene_root ? scene_root->faces.count : 0;
    bool own_window = !anim_frame_loop_running;
    if (own_window) {
        progress_open(text_projection_title, nullptr);
        progress_bar_init(0, count, text_faces_bar, 0);
    }
    progress_abort = 0;
    render_line_lists_alloc();
    // Two steps' lines: the one projected, and the one before, filed meanwhile.
    std::size_t step_size = (std::size_t)(count < project_step_faces ? count : project_step_faces);
    // The bit (first / 8192) & 1 alternates 0, 1, 0, so the workers write one vector while this
    // thread reads the other.
    std::vector<int> lines[2] = {std::vector<int>(step_size), std::vector<int>(step_size)};
    bool missing = false;
    unsigned counter = 0;
    int pending_first = 0, pending_count = 0, visited = 0;
    auto file_pending = [&] {
        visited = pending_count > 0 ? file_faces(pending_first, pending_count,
                                                 lines[(pending_first / project_step_faces) & 1], &missing)
                                    : 0;
        pending_count = 0;
    };
    // The bar moves 128 for every 128th face visited, in one move per step: drawing the bar for
    // each of them cost more than filing the faces.
    auto bar = [&] {
        // The shifts carry the remainder over between steps. At 16384 faces visited, 3616 more
        // give 156 - 128 = 28 ticks, and the bar moves 3584.
        unsigned ticks = ((counter + (unsigned)visited) >> 7) - (counter >> 7);
        counter += (unsigned)visited;
        if (ticks > 0 && own_window)
            progress_set(0, (int)(128 * ticks));
    };
    for (int first = 0; first < count && !progress_abort && !missing; first += project_step_faces) {
        int n = count - first < project_step_faces ? count - first : project_step_faces;
        project_faces(first, n, lines[(first / project_step_faces) & 1], file_pending);
        bar();
        if (missing)
            break;
        // Set after the projection has returned, because file_pending used the old values during
        // it.
        pending_first = first;
        pending_count = n;
    }
    if (!progress_abort && !missing) {
        file_pending();
        bar();
    }
    render_line_lists_finish();
    int cancelled = progress_abort != 0;
    if (own_window)
        progress_close();
    return cancelled ? 0 : 1;
}

// Shared pass around the line renderers, with lines_aa used when an antialiasing level is set.
// With 120 kept lines and no focus blur, those lines are copied to the output and skip_lines tells
// the renderer to leave out the first 120. It is reset to 0 after the pass, whatever the result.
int render_line_pass_through(int extra, bool resuming, int volume, const char *folder, int (*lines)(int),
                             int (*lines_aa)(int)) {
    if (!render_progress_window_open())
        return 0;
    render_progress_line_reset();
    render_out.skip_lines = 0;
    if (resuming && render_has_kept_lines()) {
        if (!render_copy_kept_lines(volume, folder))
            return 0;
        render_out.skip_lines = render_out.kept_lines;
        if (focus_blur_active()) {
            // The window needs the sharp lines above: shade from the top, drop the kept outputs.
            focus_drop_lines(render_out.skip_lines);
            render_out.skip_lines = 0;
        }
    }
    render_mark_start_time();
    render_shading_switches_keep();
    // Built here, before any worker samples a texture through it.
    texture_product_table_build();
    render_tick(1);
    int ok = aa_state.level ? lines_aa(extra) : lines(extra);
    render_out.skip_lines = 0;
    if (!ok)
        return 0;
    render_progress_draw();
    return 1;
}

int render_line_pass(int extra) {
    return render_line_pass_through(extra, render_state.resume_line >= 0, still_settings.output_volume,
                                    still_settings.output_folder, render_lines, render_lines_aa);
}
