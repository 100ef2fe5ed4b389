// Render jobs and their working files: the RenderJob record every final render is described by,
// its text file in the "Scripts" folder of the user data folder, the writer, the checked reader,
// the render-type conversions and the fillers from the current render settings.
//
// The running-job protocol, which the still, panorama, animation and frame-loop renderers follow
// when a render starts on a non-empty scene: take the queue's running name (else
// batch_current_render_job_name), reload the queue, make the job with batch_new_job_for_file and
// insert it at the front (a queued job of that name is only selected), fill it, set percent_done
// 50 and to_render 1, copy the whole record over the selected queued one (a copy never carries an
// open file: the open save lives beside the record, keyed by its address), write and close it,
// then save the queue. A completed render deletes the file and removes the job; an aborted one
// saves the queue and clears the run flag, so the file keeps its point and the queue resumes it.
//
// A working file is outside input: every value is checked as it is read, and a file that fails
// a check is damaged: it gives no job, is reported once per program run (error log, one beep),
// and is kept byte for byte, never rewritten, run or deleted. Saves go through the atomic write,
// so a killed program leaves the old file whole.
//
// State (batch_job.cpp): the open saves, the damaged files already reported and their count.
// Every operation enters "Scripts" itself and relies on no current folder. Callers: the queue
// (batch_queue.cpp), the renderers, the render dialogs, tools/jobtool. User-interface thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "jobs/rendering_parameter.h" // HeliodonRange

struct StillRenderSettings;
struct PanoRenderSettings;
struct AnimRenderSettings;

struct RenderJobSettings {
    std::int32_t antialiasing;
    std::int32_t width, height;
    std::int32_t depth;
    std::int32_t pano_batch;
    std::int32_t key_frame_rate;
    std::int32_t refraction_depth;
    std::int32_t reflection_depth;
    std::int32_t pano_resolution;
    std::int32_t group_index;
    std::int32_t pano_index;
    std::int32_t pv_scale;
    std::int32_t pv_resolution;
    std::uint8_t pv_use_scale;
    std::int32_t anti_flicker;
    std::int32_t ray_tracing, transparency, shadows, alpha_channel;
    std::int32_t render_all;
    std::int32_t anim_start, anim_end;
    std::int32_t output_volume;
    std::int32_t codec;
    std::int32_t spatial_quality;
    std::int32_t temporal_quality;
    float frame_rate;
    char movie_name[256];
    char output_folder[256];
    char view_name[32];
    char document_folder[256];
    char output_name[256];
    char document_name[256];
    std::int32_t render_type;
    // The sun study's range: only SUN jobs write and read it; the other kinds leave the defaults.
    HeliodonRange sun_range;
};

// The kinds, in the order of their codes.
constexpr std::int32_t job_kind_image = 0;
constexpr std::int32_t job_kind_pano = 1;
constexpr std::int32_t job_kind_anim = 2;
constexpr std::int32_t job_kind_object = 3;
constexpr std::int32_t job_kind_parallel = 4;
constexpr std::int32_t job_kind_sun = 5;

struct RenderJob {
    std::int32_t index;
    std::int32_t last_rendered;
    std::int32_t last_to_render;
    std::int32_t percent_done;
    std::int32_t to_render;
    std::FILE *file; // unused: the open save is kept beside the record (see above)
    char name[32];
    char infos[256];
    RenderJobSettings settings;
    std::int32_t kind;
    // The six AVI numbers the job was read with (stream type, handler, key-frame interval,
    // quality, bytes per second, flags); they reach the AVI writer only when the job runs.
    std::uint32_t avi[6];
    bool avi_read;     // the six numbers came from the file (else the writer's current ones)
    std::string saved; // the text the file held when last read or written ("" unknown)
};

// One row a kind: its word after "-BEGIN", the writer of its own lines, its run branch and its name
// (jobs/batch_queue.cpp). A word not in the table makes a file damaged.
struct JobKindRow {
    std::int32_t kind;
    const char *word;
    void (*write_lines)(std::string &out, const RenderJob &job);
    int (*run)(RenderJob &job); // 1 when the queue run must stop
    int message;                // the kind's name in the queue window (general texts)
};
const JobKindRow *job_kind_row(std::int32_t kind);
const JobKindRow *job_kind_row_of_word(const char *word);
// The queue fills in the run branches at start-up (the renderers live above this module).
void job_kind_set_run(std::int32_t kind, int (*run)(RenderJob &job));

// Output-type conversions of the render dialogs; codes not listed give 2.
int job_type_from_still(int type);
int job_type_to_still(int type);
int job_type_from_pano(int type);
int job_type_to_pano(int type);
int job_type_from_anim(int type);
int job_type_to_anim(int type);
// Every kind but PANO keeps 0..7 and writes and reads anything else as 8.
int job_type_clamped(std::int32_t kind, int type);

// 1 when name is one plain file name of at most 31 bytes (no "/", not "." or "..", not
// beginning with "."), the rule every working-file name and output name follows.
int job_name_plain(const char *name);

// A new zero-filled job of that name with an atomic save of its file begun; null for a name that
// is not plain or a "Scripts" folder that cannot be entered. The old file stays until the commit.
RenderJob *batch_new_job_for_file(const char *name);
// Begins the atomic save of the job's file: 1, or 0 (job null, name not plain, no folder).
int batch_open_job_file(RenderJob *job);
// The job's text as the writer lays it out.
std::string batch_job_text(const RenderJob &job);
// Writes the job into its open save; 1 when written. Nothing without an open save.
int batch_write_job(RenderJob *job);
// Empties the open save and writes the job again, so the last-rendered line is the record's.
int batch_rewrite_last_rendered(RenderJob *job);
// Commits the open save over the working file; a failed save leaves the old file, removes the
// temporary and writes one error-log line. 1 when committed.
int batch_close_job_file(RenderJob *job);
// Abandons an open save (the record is being freed).
void batch_abandon_job_file(RenderJob *job);
// open, write, close, when the text differs from what the file holds; 1 when the file holds it.
int batch_save_job(RenderJob *job);
void batch_unlink_job_file(const RenderJob *job);
// Reads the working file of "Scripts" into a new record (free with delete); null for a file that
// cannot be opened or is damaged (reported once). The file is never deleted.
RenderJob *batch_read_job_file(const char *name);
// The reader on a text: null and the reason and line when damaged. Used by tools/jobtool dump.
RenderJob *batch_parse_job(const std::string &text, const char *name, std::string *reason, int *line);
// Reports a damaged file once per run for its name, size and modification time, and counts it.
void batch_report_damaged(const char *name, const std::string &reason, int line);
// Damaged files met by the loads of this run, and their number at the last load.
int batch_damaged_count();
void batch_damaged_reset_count();
// Forgets the damaged files reported (tests).
void batch_damaged_forget();

void job_settings_from_current(std::int32_t kind, RenderJobSettings &settings);
void batch_job_from_image_settings(RenderJob *job, const StillRenderSettings &settings, int render_all);
void batch_job_from_pano_settings(RenderJob *job, const PanoRenderSettings &settings, int group, int node,
                                  int render_all);
void batch_job_from_anim_settings(RenderJob *job, const AnimRenderSettings &settings);

// A newly allocated default working-file name for the interactive render (free with delete[]);
// a queued job or file of that name is removed first.
char *batch_current_render_job_name();
// 0 while no queue job runs; else copies the running job's name (32 bytes) and returns 1.
int batch_get_running_name(char *name);
void batch_forget_running_name();
void batch_set_running_name(const char *name);
