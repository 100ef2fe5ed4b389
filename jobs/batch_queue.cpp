// The render queue and the unattended run (see batch_queue.h). State: the queue, and the names
// the current run has run or passed over.
#include "jobs/batch_queue.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "imagefiles/avi.h"
#include "jobs/parallel_view.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "jobs/sun_study.h"
#include "jobs/view_object.h"
#include "jobs/view_object_render.h"
#include "preview/preview_control.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "scene/document_openers.h"

namespace {

constexpr int text_interrupted_job = 452;
constexpr int error_cannot_open = 10;

// Outside a load, the operations below keep the jobs in slots 0 to count - 1 with no gap, and each
// record's index equal to its slot. Loops that stop at count depend on this, so code that moves a
// record must close the gap and renumber.
RenderQueue queue = {};

// The names this run has run (a job found again unstarted is not run twice) and passed over
// (its document could not be opened); lower case.
struct RunNames {
    std::set<std::string> ran, skipped;
    // One entry for each job handed to batch_run_job, in run order. Jobs passed over or dropped as
    // finished get none.
    std::vector<BatchRunResult> results;
} run;

// Names are compared without regard to case, so every key of the name sets goes through here. The
// cast to unsigned char matters: std::tolower is undefined for the negative values a UTF-8 byte
// can have as a plain char.
std::string lower(const char *name) {
    std::string s = name;
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// Open saves are keyed by the record's address, so the save must be abandoned before the delete.
// Otherwise an entry would outlive its record and could be taken for that of a later record
// allocated at the same address.
void free_job(RenderJob *job) {
    batch_abandon_job_file(job);
    delete job;
}

void renumber() {
    for (int i = 0; i < queue.count; ++i)
        queue.slots[i]->index = i;
}

// The length must exceed 4, so a bare ".txt" does not count as a job file.
bool ends_with_txt(const char *name) {
    std::size_t n = std::strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".txt") == 0;
}

// "NAME.txt.tmp-XXXXXX": what the atomic write leaves when a program is killed during a save.
bool stale_temporary(const char *name) {
    // For "a.txt.tmp-Ab12Cd" the mark is at offset 5, the six characters after ".tmp-" pass the
    // length test, and the base "a.txt" passes the suffix test. "a.tmp-Ab12Cd" fails because its
    // base has no ".txt".
    const char *mark = std::strstr(name, ".tmp-");
    if (!mark || std::strlen(mark + 5) != 6)
        return false;
    std::string base(name, (std::size_t)(mark - name));
    return ends_with_txt(base.c_str());
}

// Listing also cleans up: it deletes temporaries as it meets them, without asking whether a save
// is still using one. Load the queue before opening a job's save, as the running-job protocol
// does, not while one is open. A folder that cannot be opened gives an empty list.
std::vector<std::string> scripts_listing() {
    std::vector<std::string> names;
    const char *folder = dirs_scripts_folder(nullptr);
    DIR *dir = folder ? opendir(folder) : nullptr;
    if (!dir)
        return names;
    while (dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.')
            continue;
        std::string path = path_join(folder, name);
        struct stat st;
        // lstat does not follow links, so a symbolic link is passed over like a folder, and
        // neither is read or deleted.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (stale_temporary(name))
            ::unlink(path.c_str());
        else if (ends_with_txt(name))
            names.emplace_back(name);
    }
    closedir(dir);
    // readdir promises no order. Sorting makes each load alike and decides which job gets a
    // contested slot and which of two names differing only in case counts as the first.
    std::sort(names.begin(), names.end());
    return names;
}

// Places a read job at its index or the next free slot above; false when it has no place.
bool place(RenderJob *job) {
    // The index comes from the job that was read, so its range is checked before it is used as a
    // subscript.
    if (job->index < 0 || job->index >= batch_queue_slots || queue.count >= batch_queue_slots)
        return false;
    // The search only goes upward. With slots 3 and 4 taken, a job of index 3 lands in 5; a job of
    // index 255 whose slot is taken gets no place, even if lower slots are free.
    for (int slot = job->index; slot < batch_queue_slots; ++slot)
        if (!queue.slots[slot]) {
            queue.slots[slot] = job;
            job->index = slot;
            ++queue.count;
            return true;
        }
    return false;
}

// Closes the gaps left by loading while keeping the order: jobs in slots 0, 2 and 5 end in 0, 1
// and 2. It also recounts the jobs and sets their indexes.
void compact() {
    int to = 0;
    for (int from = 0; from < batch_queue_slots; ++from)
        if (queue.slots[from]) {
            RenderJob *job = queue.slots[from];
            // The source is cleared before the target is written, because both are the same slot
            // until the first gap is met; the other order would lose the job.
            queue.slots[from] = nullptr;
            queue.slots[to++] = job;
        }
    queue.count = to;
    renumber();
}

// Equality is the whole test, so a zero-filled record counts as finished until its two frame
// fields are filled in.
bool finished(const RenderJob &job) { return job.last_rendered == job.last_to_render; }

} // namespace

// ---- running name ----

int batch_get_running_name(char *name) {
    if (!queue.running_name[0])
        return 0;
    // Copies the whole 32-byte field, whatever the name's length, so the caller's buffer must hold
    // 32 bytes.
    std::memcpy(name, queue.running_name, sizeof queue.running_name);
    return 1;
}

void batch_forget_running_name() { queue.running_name[0] = 0; }

void batch_set_pending(RenderJob *job) {
    // The queue owns the pending job, so an earlier one is freed here. Pass null to drop it, and
    // do not pass the job that is already pending.
    if (queue.pending)
        free_job(queue.pending);
    queue.pending = job;
}
RenderJob *batch_take_pending() {
    RenderJob *job = queue.pending;
    // Clearing the pointer hands ownership over; otherwise the next batch_set_pending would free a
    // record the caller holds.
    queue.pending = nullptr;
    return job;
}

void batch_set_running_name(const char *name) {
    // The cut leaves one byte for the terminator. A null or empty name gives length 0, which has
    // the same effect as forgetting the name.
    std::size_t n = name ? utf8_cut(name, sizeof queue.running_name - 1) : 0;
    if (n)
        std::memcpy(queue.running_name, name, n);
    queue.running_name[n] = 0;
}

char *batch_current_render_job_name() {
    const char *base = msg_text(text_interrupted_job);
    // A missing, empty or very long message text falls back to a fixed word.
    std::string name = base && *base && std::strlen(base) < 250 ? base : "Interrupted";
    name += ".txt";
    if (RenderJob *queued = batch_find_by_file(name.c_str())) {
        // The file goes first, because removing the job frees the record that holds its name.
        batch_unlink_job_file(queued);
        batch_remove_at(batch_index_of(queued));
    } else if (job_name_plain(name.c_str()) && dirs_chdir_scripts()) {
        std::string path = path_join(dirs_scripts_folder(nullptr), name.c_str());
        if (file_exists(path.c_str()))
            ::unlink(path.c_str());
    }
    char *out = new char[name.size() + 1];
    std::memcpy(out, name.c_str(), name.size() + 1);
    return out;
}

// ---- the queue ----

void batch_clear_queue() {
    // Visits all slots, not just the first count. The run flag, the running name and the pending
    // job are left alone, so a reload during a run does not end that run.
    for (RenderJob *&job : queue.slots) {
        if (job)
            free_job(job);
        job = nullptr;
    }
    queue.count = 0;
    queue.selected = 0;
}

void batch_load_queue() {
    // Frees every queued record, so a RenderJob pointer taken from the queue before a load must
    // not be used after it. If "Scripts" cannot be entered, the queue stays empty.
    batch_clear_queue();
    batch_damaged_reset_count();
    if (!dirs_chdir_scripts())
        return;
    std::set<std::string> loaded; // lower case
    for (const std::string &name : scripts_listing()) {
        if (!job_name_plain(name.c_str()))
            continue;
        if (loaded.count(lower(name.c_str()))) {
            // Two files whose names differ only in case: the later is damaged, never run.
            batch_report_damaged(name.c_str(), "another job has this name in another case", 1);
            continue;
        }
        RenderJob *job = batch_read_job_file(name.c_str());
        if (!job)
            continue;
        // Only a file that was read successfully claims its name, so a damaged "A.txt" does not
        // shut out a good "a.txt".
        loaded.insert(lower(name.c_str()));
        // A job without a place loses only its record; its file stays in the folder.
        if (!place(job))
            free_job(job);
    }
    for (int slot = 0; slot < batch_queue_slots; ++slot)
        if (RenderJob *job = queue.slots[slot]; job && finished(*job)) {
            // Unlinking needs the name in the record, so it comes before the free. The holes this
            // leaves are closed by compact below.
            batch_unlink_job_file(job);
            free_job(job);
            queue.slots[slot] = nullptr;
            --queue.count;
        }
    compact();
    // Placing and compacting may have changed indexes, so the files are brought into line with the
    // queue.
    batch_save_all();
}

int batch_insert_job(int front, RenderJob *job) {
    // The limit is one below the slot count, so inserting never fills the last slot, though a load
    // can.
    if (!job || queue.count >= batch_queue_slots - 1) {
        ui_beep();
        return 0;
    }
    for (int i = 0; i < queue.count; ++i)
        if (queue.slots[i] == job || strcasecmp(queue.slots[i]->name, job->name) == 0) {
            // A return of 1 does not prove that the given record was queued. The caller must
            // compare it with the selected job to know who owns it, as batch_record_job does.
            queue.selected = i;
            return 1;
        }
    int slot = front ? 0 : queue.count;
    // Shifts from the top down so that no pointer is overwritten before it has been moved.
    for (int i = queue.count; i > slot; --i)
        queue.slots[i] = queue.slots[i - 1];
    queue.slots[slot] = job;
    ++queue.count;
    renumber();
    queue.selected = slot;
    return 1;
}

void batch_select(int slot) { queue.selected = slot; }
int batch_selected_index() { return queue.selected; }

RenderJob *batch_job_at(int slot) {
    return slot >= 0 && slot < batch_queue_slots ? queue.slots[slot] : nullptr;
}

// Compares addresses, not names. The -1 for a record not found can go straight to batch_remove_at,
// which then does nothing.
int batch_index_of(const RenderJob *job) {
    for (int i = 0; i < queue.count; ++i)
        if (queue.slots[i] == job)
            return i;
    return -1;
}

RenderJob *batch_find_by_file(const char *name) {
    for (int i = 0; name && i < queue.count; ++i)
        if (strcasecmp(queue.slots[i]->name, name) == 0)
            return queue.slots[i];
    return nullptr;
}

int batch_queue_count() { return queue.count; }

// Removes the record only; the working file stays, so a later load can bring the job back. The
// selection is not adjusted and may then point to the following job.
void batch_remove_at(int slot) {
    RenderJob *job = batch_job_at(slot);
    if (!job)
        return;
    free_job(job);
    for (int i = slot; i < batch_queue_slots - 1; ++i)
        queue.slots[i] = queue.slots[i + 1];
    queue.slots[batch_queue_slots - 1] = nullptr;
    --queue.count;
    renumber();
}

void batch_delete_job_file(int slot) {
    RenderJob *job = batch_job_at(slot);
    if (!job) {
        ui_beep(), ui_beep(), ui_beep();
        return;
    }
    batch_unlink_job_file(job);
}

void batch_save_all() {
    for (int i = queue.count - 1; i >= 0; --i)
        batch_save_job(queue.slots[i]);
}

void batch_set_running(int on) { queue.run_flag = on; }
int batch_running() { return queue.run_flag; }

RenderJob *batch_record_job(RenderJob *job) {
    if (!job)
        return nullptr;
    // Set before the insert so that the copy and the written text below both carry it.
    job->to_render = 1;
    if (!batch_insert_job(1, job)) {
        free_job(job);
        return nullptr;
    }
    RenderJob *selected = batch_job_at(batch_selected_index());
    // A different selected record means that a job of this name was already queued. That record
    // keeps its address and slot and takes over the new contents.
    if (selected != job) {
        int index = selected->index;
        std::string saved = selected->saved;
        *selected = *job;
        // The whole-record copy also overwrote the index, which must match the slot, and the text
        // last known to be in the file.
        selected->index = index;
        selected->saved = saved;
        free_job(job);
        job = selected;
        // The save begun with the new record was abandoned when that record was freed. The
        // surviving record has another address and needs its own before it can be written.
        batch_open_job_file(job);
    }
    batch_write_job(job);
    batch_rewrite_last_rendered(job);
    if (batch_close_job_file(job))
        job->saved = batch_job_text(*job);
    // An insert at the front moves the other jobs up one slot, so their records may now differ
    // from their files.
    batch_save_all();
    return job;
}

// ---- the run ----

namespace {

// Sets the document's modified marking aside while a parameter takes a job's settings.
struct ModifiedSuspended {
    // The marking is resumed by the destructor, so it is restored on every way out of the scope.
    ModifiedSuspended() { scene_modified_suspend(); }
    ~ModifiedSuspended() { scene_modified_resume(); }
};

// bytes is the full size of the target, terminator included; a longer text is cut by utf8_cut. The
// text must not be null.
void copy_cut(char *to, std::size_t bytes, const char *text) {
    std::size_t n = utf8_cut(text, bytes - 1);
    std::memcpy(to, text, n);
    to[n] = 0;
}

int run_image(RenderJob &job) {
    const RenderJobSettings &j = job.settings;
    if (camera_table.current)
        camera_reset_up_keep_roll(camera_table.current);
    StillRenderSettings &s = still_settings;
    copy_cut(s.output_folder, sizeof s.output_folder, j.output_folder);
    s.output_volume = j.output_volume;
    s.output_type = job_type_to_still(j.render_type);
    s.antialiasing = j.antialiasing;
    s.width = j.width, s.height = j.height;
    s.ray_tracing = j.ray_tracing, s.transparency = j.transparency;
    s.shadows = j.shadows, s.alpha = j.alpha_channel;
    s.refraction_depth = j.refraction_depth, s.reflection_depth = j.reflection_depth;
    s.render_selected_views = j.render_all;
    copy_cut(s.output_name, sizeof s.output_name, j.output_name);
    still_kept_name[0] = 0;
    if (s.output_type == 0 || s.output_type == 1) {
        copy_cut(still_kept_name, sizeof still_kept_name, j.output_name);
        std::size_t n = std::strlen(still_kept_name);
        // Drops the last four characters, taken as the extension: "house.tga" gives "house". A
        // name of four characters or fewer is kept whole.
        if (n > 4)
            still_kept_name[n - 4] = 0;
    }
    render_out.resume = job.percent_done > 0;
    render_set_wait_after(0);
    // A last_to_render of 999 marks a batch job, for which no single view is looked up. Otherwise
    // the camera record named by the job becomes current; if none has that name, the render goes
    // on with the present camera.
    int batch = job.last_to_render == 999;
    if (!batch)
        for (int i = 0; i < camera_table.count; ++i)
            if (std::strcmp(camera_table.records[i].name, j.view_name) == 0) {
                camera_table.current = &camera_table.records[i];
                camera_apply_to_view(camera_table.current);
                break;
            }
    // Unattended: the still renderer's batch form neither beeps nor waits after the picture.
    render_still(1, nullptr, batch, job.last_rendered);
    return 0;
}

int run_pano(RenderJob &job) {
    const RenderJobSettings &j = job.settings;
    PanoRenderSettings &s = pano_render_settings;
    s.folder_volume = j.output_volume;
    copy_cut(s.folder, sizeof s.folder, j.output_folder);
    s.output_type = job_type_to_pano(j.render_type);
    s.width = j.width, s.height = j.height;
    s.resolution = j.pano_resolution;
    s.refraction_depth = j.refraction_depth, s.reflection_depth = j.reflection_depth;
    s.antialiasing = j.antialiasing;
    s.ray_tracing = j.ray_tracing, s.transparency = j.transparency;
    s.shadows = j.shadows, s.alpha = j.alpha_channel;
    s.codec = j.codec, s.spatial_quality = j.spatial_quality, s.depth = j.depth;
    copy_cut(s.name, sizeof s.name, j.output_name);
    // The batch flag is derived anew from last_to_render at each run, so the value stored in the
    // job has no influence.
    job.settings.pano_batch = job.last_to_render == 999;
    render_out.resume = job.percent_done > 0;
    render_set_wait_after(0);
    render_panorama(job.settings.pano_batch, j.group_index, j.pano_index);
    return 0;
}

int run_anim(RenderJob &job) {
    const RenderJobSettings &j = job.settings;
    // The current animation settings are copied whole and put back after the frames, so the job's
    // values last only for this run.
    AnimRenderSettings kept = anim_render_settings;
    AnimRenderSettings &s = anim_render_settings;
    copy_cut(s.folder, sizeof s.folder, j.output_folder);
    copy_cut(s.name, sizeof s.name, j.output_name);
    s.folder_volume = j.output_volume;
    s.output_type = job_type_to_anim(j.render_type);
    s.antialiasing = j.antialiasing;
    s.width = j.width, s.height = j.height;
    s.ray_tracing = j.ray_tracing, s.transparency = j.transparency;
    s.shadows = j.shadows, s.alpha = j.alpha_channel;
    s.refraction_depth = j.refraction_depth, s.reflection_depth = j.reflection_depth;
    s.render_all = j.render_all, s.first_frame = j.anim_start, s.last_frame = j.anim_end;
    // For a job with no frame rendered yet, the call below gets first frame 0 and last frame -1.
    // With last_rendered 41 it gets 42 and the job's own last frame.
    if (job.last_rendered == -1)
        job.last_to_render = -1;
    // Without numbers from the file, the writer's current options stay in force.
    if (job.avi_read) {
        avi_options.stream_type = job.avi[0], avi_options.handler = job.avi[1];
        avi_options.key_frame_interval = job.avi[2], avi_options.quality = job.avi[3];
        avi_options.bytes_per_second = job.avi[4], avi_options.flags = job.avi[5];
    }
    anim_run_frames(0, nullptr, nullptr, job.percent_done > 0, job.last_rendered + 1, job.last_to_render, nullptr);
    anim_render_settings = kept;
    return 0;
}

// The inner block ends the suspension as soon as the settings are loaded, so the render itself
// runs with normal marking. run_parallel and run_sun hold it to their end.
int run_object(RenderJob &job) {
    {
        ModifiedSuspended suspended;
        view_object_parameter.load_settings(job.settings);
    }
    render_out.resume = job.percent_done > 0;
    render_set_wait_after(0);
    view_object_render(job.settings.view_name, job.settings.movie_name, job.last_rendered,
                       job.last_to_render);
    render_out.resume = 0;
    return 0;
}

int run_parallel(RenderJob &job) {
    ModifiedSuspended suspended;
    tes_parallel_view_param &parameter = parallel_view_set_parameter();
    // Put back before the function returns. The suspension is still in force then, because its
    // destructor runs last, so neither the load nor the restore marks the document.
    tes_parallel_view_param kept = parameter;
    parameter.load_settings(job.settings);
    render_out.resume = job.percent_done > 0;
    render_set_wait_after(0);
    int last = 999;
    if (job.last_to_render != 999) {
        last = job.last_to_render;
        for (int i = 0; i < parallel_view_count(); ++i)
            if (parallel_view_at(i).name == job.settings.view_name) {
                parallel_view_select(i); // the view the job was made for becomes the current one
                break;
            }
    }
    parallel_view_render(job.settings.view_name, "", job.last_rendered, last);
    parameter = kept;
    return 0;
}

// A sun study from the frame it had reached, through the camera record it was made with.
int run_sun(RenderJob &job) {
    ModifiedSuspended suspended;
    // The user's own sun-study values, put back after the study while the marking is still
    // suspended.
    HeliodonParameter kept = heliodon_parameter;
    heliodon_parameter.load_settings(job.settings);
    render_out.resume = job.percent_done > 0;
    render_set_wait_after(0);
    if (job.settings.view_name[0]) {
        int count = 0;
        CameraRecord *records = camera_table(&count);
        for (int i = 0; i < count; ++i)
            if (std::strcmp(records[i].name, job.settings.view_name) == 0) {
                current_camera = &records[i];
                camera_apply_to_view(current_camera);
                break;
            }
    }
    RenderHeliodon study(&heliodon_parameter);
    study.run(job.settings.view_name, job.settings.movie_name, job.last_rendered, 1);
    render_out.resume = 0;
    heliodon_parameter = kept;
    return 0;
}

struct RunBranches {
    RunBranches() {
        job_kind_set_run(job_kind_sun, run_sun);
        job_kind_set_run(job_kind_image, run_image);
        job_kind_set_run(job_kind_pano, run_pano);
        job_kind_set_run(job_kind_anim, run_anim);
        job_kind_set_run(job_kind_object, run_object);
        job_kind_set_run(job_kind_parallel, run_parallel);
    }
};

// The outcome is stored as a bare pointer, so it must be a string literal or live as long as the
// results. The name is copied.
void record(const char *name, int kind, const char *outcome) { run.results.push_back({name, kind, outcome}); }

bool job_file_exists(const char *name) {
    return file_exists(path_join(dirs_scripts_folder(nullptr), name).c_str()) != 0;
}

} // namespace

// Opens the job's document through the openers; a reader's throw (a file that is gone or cannot
// be read) counts as a document that does not open.
static bool open_document(const RenderJobSettings &s) {
    std::string path = path_join(s.document_folder, s.document_name);
    try {
        // Only exceptions derived from std::exception become a plain failure; anything else thrown
        // passes to the caller.
        return opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, 0), -1);
    } catch (const std::exception &) {
        return false;
    }
}

const std::vector<BatchRunResult> &batch_run_results() { return run.results; }

int batch_run_job(RenderJob *job) {
    // The run branches are registered once, on the first call. Until then the rows have no run
    // function, which is why the pointer is tested before use below.
    static RunBranches branches;
    if (!job)
        return 0;
    // A refusal to close the present document stops the whole run, while a document that does not
    // open only skips its own job.
    if (!document_confirm_close())
        return 1;
    if (!job->settings.document_name[0] || !open_document(job->settings)) {
        msg_format_error(error_cannot_open, job->settings.document_name);
        error_log_append(msg_buffer);
        status_show_pending(1, 1, 0);
        // Remembered by name, so the run loop passes this job over and reports it as "skipped".
        run.skipped.insert(lower(job->name));
        return 0;
    }
    // Taken after the job's document is open, so it describes that document's camera table. Both
    // the pointer and the record's contents are kept, since a branch may select another record or
    // change this one in place.
    CameraRecord *kept_current = camera_table.current;
    CameraRecord kept_record = kept_current ? *kept_current : CameraRecord{};
    CameraState kept_camera = camera;
    render_region_save();
    const JobKindRow *row = job_kind_row(job->kind);
    int stop = row && row->run ? row->run(*job) : 0;
    camera = kept_camera;
    render_region_restore();
    camera_table.current = kept_current;
    if (kept_current)
        *kept_current = kept_record;
    return stop;
}

void batch_run_queue() {
    run = RunNames{};
    queue.run_flag = 1;
    batch_save_all();
    int slot = 0;
    // Each pass drops, passes over or runs one job. The fixed bound ends the run even if jobs keep
    // reappearing through reloads.
    for (int pass = 0; pass < batch_queue_slots; ++pass) {
        if (!queue.run_flag)
            break;
        RenderJob *job = batch_job_at(slot);
        if (!job)
            break;
        if (finished(*job) && job->kind != job_kind_object) {
            batch_unlink_job_file(job);
            batch_remove_at(slot);
            // The next job has moved into this slot, so the slot number stays.
            continue;
        }
        std::string key = lower(job->name);
        // Passed over: jobs not marked for rendering, jobs whose document failed to open, and jobs
        // already run that still show no progress. The last test prevents an endless retry of a
        // job that never starts.
        if (!job->to_render || run.skipped.count(key) || (run.ran.count(key) && job->percent_done == 0)) {
            ++slot;
            continue;
        }
        dirs_chdir_scripts();
        batch_set_running_name(job->name);
        char kept_name[32];
        // Name and kind are copied out first, because the queued record may be gone when the
        // renderer returns.
        std::memcpy(kept_name, job->name, sizeof kept_name);
        int kind = job->kind;
        queue.selected = slot;
        run.ran.insert(key);
        // A renderer reloads the queue while it works, freeing this record: it runs on a copy.
        RenderJob copy = *job;
        copy.saved.clear();
        int stop = batch_run_job(&copy);
        bool stopped = stop != 0;
        // The slot is looked up afresh. A completed job has been removed by its renderer, so the
        // slot now holds the next job or nothing; the name comparison tells this from a job that
        // stopped partway.
        RenderJob *now = batch_job_at(slot);
        if (!stopped && now && strcasecmp(now->name, kept_name) == 0 && now->percent_done > 0) {
            // A cleared run flag means the render was aborted: the record stays queued and the run
            // ends. With the flag still set, only the record is dropped, so the run goes on to the
            // next job.
            if (!queue.run_flag)
                stopped = true;
            else
                batch_remove_at(slot);
        }
        // The slot is not advanced after a run. If A of A, B, C completes, B is now in slot 0; if
        // A never started, the next pass finds it among the names already run and steps over it.
        batch_forget_running_name();
        // A failed opening decides first, since its file is still there too. Otherwise a remaining
        // file means that the job was not completed.
        const char *outcome = run.skipped.count(key)       ? "skipped"
                              : job_file_exists(kept_name) ? "kept"
                                                           : "done";
        record(kept_name, kind, outcome);
        if (stopped)
            break;
    }
    queue.run_flag = 0;
    preview_restart(1);
}
