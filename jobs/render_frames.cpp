// The frame loop base of the job renders (see render_frames.h). State: the Render object's own
// fields; the still renderer's globals are borrowed for the length of a sequence and given back.
#include "jobs/render_frames.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/commands.h"
#include "app/event_turn.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "core/dirs.h"
#include "core/paged_array.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "editors/lights.h"
#include "jobs/batch_queue.h"
#include "jobs/rendering_parameter.h"
#include "library/browser.h"
#include "materials/mipmap.h"
#include "platform/message_box.h"
#include "preview/quickview.h"
#include "preview/zoom.h"
#include "render/antialias.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/focus_blur.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "scene/document_openers.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Wraps a subclass's render_all in the set-up and clean-up that a job needs. run puts the
// parameter's options and shadow maps in force, calls render_all, then restores what held before.
// Within it, begin_sequence has to precede render_frame, because it fixes the folder, sizes and
// buffers the frames draw on, and end_sequence releases them. A frame that fails returns nothing;
// it raises the shared abort flag, which is read through render_aborted. The functions at the end
// write the running job into the render queue, or take it out again.
constexpr int faces_per_event_turn = 512; // the interface stays alive while faces are projected
constexpr int folder_tries_max = 100000;  // "%s#%d" folders tried before giving up

// The suffix gets its room first and the base takes what is left. With size 32, a 30-byte ASCII
// base and suffix "_A", the base is cut to 29 bytes, giving 31 bytes and the closing zero. A null
// base or suffix counts as empty. The parts are joined with memcpy, so out must not overlap either
// of them.
char *render_bounded_name(char *out, std::size_t size, const char *base, const char *suffix) {
    if (!out || size == 0)
        return out;
    base = base ? base : "";
    suffix = suffix ? suffix : "";
    std::size_t suffix_len = std::strlen(suffix);
    // A suffix too long for the buffer on its own is cut too. The subtraction below then leaves
    // the base little or no room and cannot wrap below zero.
    if (suffix_len > size - 1)
        suffix_len = utf8_cut(suffix, size - 1);
    std::size_t base_len = utf8_cut(base, size - 1 - suffix_len);
    std::memcpy(out, base, base_len);
    std::memcpy(out + base_len, suffix, suffix_len);
    out[base_len + suffix_len] = 0;
    return out;
}

// The frame files of movies are Targa (or JPEG for format 10); the others take the output's.
static const char *frame_extension_of(int format, const char *output_ext) {
    switch (format) {
    case 0: case 1: case 6: case 7: case 8: case 9: case 11:
        return ".tga";
    case 10:
        return ".jpg";
    default:
        return output_ext;
    }
}

// The arrays are cleared before setup, which fills several of them; clearing afterwards would wipe
// the names and the output folder. A first_frame of -1 makes make_frame_folder create a new folder
// instead of using a given one.
Render::Render(RenderingParameter *p) : parameter(p) {
    std::memset(sequence_folder, 0, sizeof sequence_folder);
    std::memset(base_name, 0, sizeof base_name);
    std::memset(frame_file, 0, sizeof frame_file);
    std::memset(frame_ext, 0, sizeof frame_ext);
    std::memset(resume_view, 0, sizeof resume_view);
    std::memset(frame_folder_path, 0, sizeof frame_folder_path);
    std::memset(output_folder_path, 0, sizeof output_folder_path);
    std::memset(sequence_name, 0, sizeof sequence_name);
    std::memset(output_ext, 0, sizeof output_ext);
    frame_folder_volume = output_folder_volume = 0;
    saved_width = saved_height = 0;
    setup();
    first_frame = -1;
    resume_image = 0;
}

// Splits the parameter's output name into base_name and output_ext. The extension is first made to
// match the format and then taken off, so base_name is free for suffixes such as "_A" or "#2". The
// local name has the 32 bytes get_output may write, and output_folder_path the 256.
void Render::setup() {
    char name[32] = {};
    parameter->get_output(name, &output_folder_volume, output_folder_path);
    parameter_name_set_extension(name, parameter->format(), sizeof name);
    str_copy_bounded(base_name, name, sizeof base_name);
    char extension[8] = {};
    render_name_split_extension(base_name, extension);
    str_copy_bounded(output_ext, extension, sizeof output_ext);
    str_copy_bounded(frame_ext, frame_extension_of(parameter->format(), output_ext), sizeof frame_ext);
}

// With base_name "kitchen", frame 7 and ".tga" the result is "kitc0007.tga". The cut at 4 bytes
// falls on a character boundary, so a multi-byte character at the limit is dropped whole.
void Render::frame_name(int frame) {
    char prefix[8] = {};
    std::memcpy(prefix, base_name, utf8_cut(base_name, 4));
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "%04d%s", frame, frame_ext);
    render_bounded_name(frame_file, sizeof frame_file, prefix, suffix);
}

// The leading :: reaches the global flag; without it the name would mean the static method
// render_abort of this class.
int Render::render_aborted() { return ::render_abort != 0; }
void Render::render_abort() { ::render_abort = 1; }
void Render::render_abort_clear() { ::render_abort = 0; }

// ---- the run ----

static void render_options_set(int ray_tracing, int transparency, int shadows) {
    // The preview options and the renderer's own switches are written together, so the menu checks
    // and the render cannot disagree.
    preview_options[0] = render_switch_ray_tracing = ray_tracing;
    preview_options[1] = render_switch_transparency = transparency;
    preview_options[2] = render_switch_shadows = shadows;
    menu_update_preview_checks();
}

// The shadow maps of the options that now hold, from those that held: 1 when rebuilt or freed.
static int shadow_maps_follow(int shadows_now, int transparency_now, int shadows_before, int transparency_before) {
    // Maps are also rebuilt when shadows stay on but transparency changes. Going from shadows 1,
    // transparency 0 to shadows 1, transparency 1 rebuilds them; with shadows off before and
    // after, nothing happens.
    if (shadows_now && (!shadows_before || transparency_now != transparency_before)) {
        light_build_all_shadow_maps();
        return 1;
    }
    if (!shadows_now && shadows_before) {
        light_free_shadow_maps();
        return 1;
    }
    return 0;
}

// The limit counts bytes and leaves room for the closing zero: 31 bytes pass, 32 throw. Null
// passes here, which suits the optional sub-folder; run tests the view name for null itself.
static void check_queued_name(const char *text, const char *what) {
    if (text && std::strlen(text) >= 32)
        throw std::runtime_error(std::string("Render::run: ") + what + " too long");
}

void Render::run(const char *view_name, const char *sub_folder, int first, int mode) {
    // Checked before anything is changed, so a refused job leaves the program as it was.
    if (mode > 0) {
        if (!view_name)
            throw std::runtime_error("Render::run: no view name");
        check_queued_name(view_name, "view name");
        check_queued_name(sub_folder, "sub-folder name");
    }
    // Order: ray tracing, transparency, shadows, as in preview_options. These are the values put
    // back after the job.
    int kept[3] = {preview_options[0], preview_options[1], preview_options[2]};
    busy_reset();
    browser_freeze();
    final_render_active = 1;
    render_out.lines_written = 0;
    if (!quickview_active)
        texture_build_mipmaps(1);
    menu_enable_defaults();

    // Mode -1 drops the running queue name, so a later job record falls back to the interactive
    // render's name. A mode above 0 takes over the resume data, and a first frame of 0 or more
    // makes make_frame_folder use the given sub-folder.
    if (mode == -1) {
        batch_forget_running_name();
    } else if (mode > 0) {
        str_copy_bounded(resume_view, view_name, sizeof resume_view);
        str_copy_bounded(sequence_folder, sub_folder ? sub_folder : "", sizeof sequence_folder);
        first_frame = first;
    }
    // The flag is global and may still be set from an earlier job; left set, it would make this
    // one look aborted from the start.
    render_abort_clear();

    RenderingParameter &p = *parameter;
    render_options_set(p.ray_tracing(), p.transparency(), p.shadows());
    render_region_save();
    // Compares the job's options with those kept above, because preview_options already hold the
    // new values by now.
    shadow_maps_follow(p.shadows(), p.transparency(), kept[2], kept[1]);

    render_all();

    // Whatever the options hold after render_all goes back into the parameter. This has to happen
    // before the kept values are restored on the next step, which overwrites preview_options.
    p.set_ray_tracing(preview_options[0]);
    p.set_transparency(preview_options[1]);
    p.set_shadows(preview_options[2]);
    render_options_set(kept[0], kept[1], kept[2]);
    // The same comparison in the other direction: the parameter now stands for the state before
    // and the kept options for the state to return to. Quickview is refreshed only if the maps
    // were rebuilt or freed.
    if (shadow_maps_follow(kept[2], kept[1], p.shadows(), p.transparency()))
        quickview_refresh_if_active();

    menu_update_all();
    final_render_active = 0;
    busy_refresh();
    browser_thaw();
    render_region_restore();
    dirs_chdir_document();
    if (!quickview_active)
        texture_free_mipmaps();
}

// ---- sequences ----

void Render::begin_sequence(int sequence, int frame_count) {
    RenderingParameter &p = *parameter;
    // A positive frame_count means numbered frames in a folder of their own. Otherwise the image
    // goes straight to the output folder under the plain base name.
    if (frame_count > 0) {
        // Sequence 0 gives "_A" and sequence 2 gives "_C"; a negative sequence gives no suffix.
        // The suffix is also kept by itself, so sequence_variant can put it back after shortening
        // the base.
        char suffix[4] = {'_', (char)('A' + sequence), 0, 0};
        str_copy_bounded(sequence_suffix_, sequence >= 0 ? suffix : "", sizeof sequence_suffix_);
        render_bounded_name(sequence_name, sizeof sequence_name, base_name, sequence_suffix_);
        make_frame_folder();
    } else {
        sequence_suffix_[0] = 0;
        str_copy_bounded(sequence_name, base_name, sizeof sequence_name);
        frame_folder_volume = output_folder_volume;
        str_copy_bounded(frame_folder_path, output_folder_path, sizeof frame_folder_path);
    }
    render_update_free_memory();
    render_timer_start(frame_count);
    render_mark_start_time();
    render_pool_open();
    render_mark_transparent_materials();
    render_set_ray_depths(p.reflection_depth(), p.refraction_depth());
    camera_set_aspect(p.width(), p.height());
    render_set_size(p.width(), p.height());
    // -1 means that no lines are carried over; frame_lines copies kept lines only for 0 or more.
    render_state.resume_line = -1;
    // Lines of an interrupted image are taken up only if the check accepts its file and there are
    // kept lines. resume_image is cleared either way, so a later sequence of the same job starts
    // from nothing.
    if (resume_image && render_out.resume) {
        char name[32];
        render_bounded_name(name, sizeof name, sequence_name, frame_ext);
        if (render_resume_check(0, name, frame_folder_volume, frame_folder_path) && render_has_kept_lines())
            render_state.resume_line = render_out.kept_lines;
        resume_image = 0;
    } else {
        render_kept_lines_clear();
    }
    camera_set_crop(p.width(), p.height());
    render_aa_setup(p.antialiasing(), p.width(), p.height());
    render_progress_fit(0);
    render_progress_alloc();
    render_focus_lines_alloc();
    // The two fields are passed by address to render_size_swap, and end_sequence hands them to
    // render_size_store. They must not be changed in between.
    saved_width = p.width(), saved_height = p.height();
    render_size_swap(&saved_width, &saved_height);
}

// Counterpart of begin_sequence: puts the stored size back, turns the camera crop off and frees
// the focus lines, the progress data and the buffers. Calling it without a begin_sequence before
// it would store sizes that were never saved.
void Render::end_sequence() {
    render_size_store(saved_width, saved_height);
    render_focus_lines_free();
    render_update_free_memory();
    render_progress_set(100, 100);
    render_tick(1);
    render_close_all();
    camera.crop = 0;
    render_progress_free();
    render_free_buffers();
}

void Render::sequence_variant(char *out, const char *tail) const {
    // Suffix and tail are joined into one ending, so shortening touches only the base. A 30-byte
    // ASCII base with "_B" and "#12" needs 5 bytes for the ending and keeps 26 of its own. Without
    // a sequence suffix the start is sequence_name.
    std::string ending = std::string(sequence_suffix_) + tail;
    render_bounded_name(out, 32, sequence_suffix_[0] ? base_name : sequence_name, ending.c_str());
}

// Needs sequence_name, so begin_sequence sets that first. With a first_frame of 0 or more, the
// folder name given to run is used as it stands and no folder is made here.
void Render::make_frame_folder() {
    if (first_frame < 0) {
        str_copy_bounded(sequence_folder, sequence_name, sizeof sequence_folder);
        int made = dirs_mkdir(sequence_folder, output_folder_path, output_folder_volume);
        // Only a result of 1 leads to the next name, "#2", then "#3" and so on; 0 is success and
        // any other result ends the search at once.
        for (int n = 2; made == 1 && n < folder_tries_max; ++n) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "#%d", n);
            sequence_variant(sequence_folder, suffix);
            made = dirs_mkdir(sequence_folder, output_folder_path, output_folder_volume);
        }
        if (made != 0)
            plat_beep();
    }
    frame_folder_volume = output_folder_volume;
    std::string path = path_join(output_folder_path, sequence_folder);
    // The closing zero needs a byte, so 255 bytes is the longest path that fits. The emptied path
    // also stops render_frame, which tests its first byte before it creates a file.
    if (path.size() >= sizeof frame_folder_path) {
        // No frame may land anywhere else: the job stops.
        plat_beep();
        frame_folder_path[0] = 0;
        render_abort();
        return;
    }
    str_copy_bounded(frame_folder_path, path.c_str(), sizeof frame_folder_path);
}

void Render::unique_output_name(char *out_name) {
    char name[32];
    auto exists = [&] { return file_exists(path_join(output_folder_path, name).c_str()) != 0; };
    render_bounded_name(name, sizeof name, sequence_name, output_ext);
    if (exists()) {
        // Removes each "#" ending, so that numbers do not pile up. If "plan#2.tga" is taken,
        // "plan.tga" is tried next, then "plan#2.tga" and "plan#3.tga", never "plan#2#2.tga". The
        // cut is made in the sequence_name field itself and so outlasts this call.
        while (char *hash = std::strrchr(sequence_name, '#'))
            *hash = 0;
        render_bounded_name(name, sizeof name, sequence_name, output_ext);
        for (int n = 2; exists() && n < folder_tries_max; ++n) {
            char suffix[48];
            std::snprintf(suffix, sizeof suffix, "#%d%s", n, output_ext);
            sequence_variant(name, suffix);
        }
    }
    str_copy_bounded(out_name, name, 32);
}

void Render::project_all_faces() {
    // Without a scene the count is 0, but the line lists are still allocated and finished.
    int count = scene_root ? scene_root->faces.count : 0;
    render_line_lists_alloc();
    for (int i = 0; i < count; ++i) {
        // With 1200 faces the turns come at 0, 512 and 1024. The face is resolved after the turn,
        // so no address is held while events run.
        if (i % faces_per_event_turn == 0) {
            ctl_event_loop();
            timer_run_due();
        }
        PagedRef ref = face_ref_from_index(i);
        PagedCursor at = paged_array_resolve(&scene_root->faces, ref);
        if (at.empty())
            break;
        render_project_polygon(reinterpret_cast<SceneFace *>(at.address), ref);
    }
    render_line_lists_finish();
}

// ---- one frame ----

// The line loops of one frame, with the kept lines of an interrupted one copied first.
static int frame_lines(int extra, int volume, const char *folder) {
    render_progress_line_reset();
    render_out.skip_lines = 0;
    // resume_line is reset to -1 once the lines are copied, so only the first frame after a resume
    // gets them. A failed copy returns 0, which render_frame turns into an abort.
    if (render_state.resume_line >= 0 && render_has_kept_lines()) {
        if (!render_copy_kept_lines(volume, folder))
            return 0;
        render_out.skip_lines = render_out.kept_lines;
        // With focus blur the number of kept lines goes to focus_drop_lines instead, and
        // skip_lines returns to 0, so the line loops do not skip as well.
        if (focus_blur_active()) {
            focus_drop_lines(render_out.skip_lines);
            render_out.skip_lines = 0;
        }
        render_state.resume_line = -1;
    }
    render_shading_switches_keep();
    texture_product_table_build();
    render_tick(0);
    int ok = aa_state.level ? render_lines_aa(extra) : render_lines(extra);
    render_out.skip_lines = 0;
    if (ok)
        render_progress_draw();
    return ok;
}

void Render::render_frame(int frame, int frame_count) {
    frame_name(frame);
    char title[64];
    if (frame_count > 0) {
        // The title counts from 1 and the progress from 0: frame 2 of 10 shows "3/10" while two
        // frames are reported as done.
        std::snprintf(title, sizeof title, "%s  %d/%d", sequence_name, frame + 1, frame_count);
        render_progress_set(frame, frame_count);
    } else {
        std::snprintf(title, sizeof title, "%s", frame_file);
    }
    // An empty folder path, left by make_frame_folder when the path is too long, stops the frame
    // before a file is created. No buffers exist yet, so returning here leaves nothing to free.
    if (!frame_folder_path[0] ||
        !render_output_create(frame_file, frame_folder_volume, frame_folder_path, title,
                              render_format_writer(*parameter), &extra_pixels_)) {
        render_abort();
        return;
    }
    // Read once and used for both allocating and freeing: project_all_faces lets events run in
    // between, and the two calls must get the same level.
    int level = parameter->antialiasing();
    camera_setup(view_type());
    int ok = render_buffers_alloc(level);
    // The focus-blur window starts empty: no line of the frame before leaks into this one.
    render_focus_lines_clear();
    if (ok && scene_has_faces())
        project_all_faces();
    backdrop_prepare_render();
    if (ok && render_progress_window_open())
        ok = frame_lines(extra_pixels_ > 0 ? 1 : 0, frame_folder_volume, frame_folder_path);
    else
        ok = 0;
    // The file was created above, so it is closed even when the buffers, the progress window or
    // the lines failed.
    int closed = render_output_close();
    // A frame that could not be written (a full disk, a write error) ends the job as an abort.
    if (!ok || !closed)
        render_abort();
    if (!render_aborted() && render_progress.wait_after)
        render_wait_progress_close();
    render_buffers_free(level);
}

// ---- queue records ----

void render_job_settings_fill(const RenderingParameter &parameter, RenderJob *job, const char *view_name,
                              const char *movie_name) {
    RenderJobSettings &s = job->settings;
    str_copy_bounded(s.movie_name, movie_name ? movie_name : "", sizeof s.movie_name);
    str_copy_bounded(s.view_name, view_name ? view_name : "", sizeof s.view_name);
    // A virtual call: the subclass writes its own fields and sets job->kind through the reference.
    parameter.store_settings(s, job->kind);
    std::string folder, name;
    document_path(nullptr, &folder, &name);
    // A folder that is not empty is stored with a closing slash; an empty one stays empty.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    str_copy_bounded(s.document_folder, folder.c_str(), sizeof s.document_folder);
    str_copy_bounded(s.document_name, name.c_str(), sizeof s.document_name);
    s.anim_end = 0;
}

void render_job_record_running(const RenderingParameter &parameter, const char *view_name, const char *movie_name,
                               int last_rendered, int last_to_render) {
    if (!scene_has_faces())
        return;
    char name[32] = {};
    // Without a running queue job the interactive render's name is used. That string belongs to
    // the caller, hence the delete[].
    if (!batch_get_running_name(name)) {
        char *fallback = batch_current_render_job_name();
        str_copy_bounded(name, fallback, sizeof name);
        delete[] fallback;
    }
    // The queue is emptied and loaded again before the record is added, so loading does not double
    // the entries already in memory.
    batch_clear_queue();
    batch_load_queue();
    RenderJob *job = batch_new_job_for_file(name);
    if (!job)
        return;
    render_job_settings_fill(parameter, job, view_name, movie_name);
    job->percent_done = 50;
    job->last_rendered = last_rendered;
    job->last_to_render = last_to_render;
    job->to_render = 1;
    batch_record_job(job);
}

// Without a running queue name there is no record to remove, and only the returned string is
// freed. Otherwise the job is looked up in a freshly loaded queue; if it is not found, nothing
// changes.
void render_job_forget_running() {
    char name[32] = {};
    if (!batch_get_running_name(name)) {
        delete[] batch_current_render_job_name();
        return;
    }
    batch_clear_queue();
    batch_load_queue();
    if (RenderJob *job = batch_find_by_file(name)) {
        // The job's file is unlinked while the pointer still refers to an entry of the queue. The
        // entry goes last, and the pointer is not used after that.
        batch_unlink_job_file(job);
        batch_remove_at(batch_index_of(job));
    }
}
