// The render queue's job records as the renderer uses them: an in-memory queue of RenderJob
// records and the working files in the "Scripts" folder of the user's data folder, through which
// an interrupted render is resumed. Least real until the render queue exists: the queue lives in
// memory only, loading it reads the file names of the "Scripts" folder (not their contents), and
// only the IMAGE kind of working file is written. State (batch_queue.cpp): the queue, its selected
// index, the run flag and the running job's name. User-interface thread only.
#pragma once

#include <cstdint>
#include <cstdio>

struct StillRenderSettings;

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
};

// RenderJobKind
constexpr std::int32_t job_kind_image = 0;
constexpr std::int32_t job_kind_pano = 1;
constexpr std::int32_t job_kind_anim = 2;
constexpr std::int32_t job_kind_object = 3;
constexpr std::int32_t job_kind_parallel = 4;

struct RenderJob {
    std::int32_t index;
    std::int32_t last_rendered;
    std::int32_t last_to_render;
    std::int32_t percent_done;
    std::int32_t to_render;
    std::FILE *file; // the working file while it is being written
    char name[32];
    char infos[256];
    RenderJobSettings settings;
    std::int32_t kind;
};

// 0 while no queue job runs; else copies the running job's name (32 bytes) and returns 1.
int batch_get_running_name(char *name);
void batch_forget_running_name();
// Queues the current still render for later. Least real so far: it only counts its calls.
void batch_render_later_image();
extern long batch_render_later_calls;
// Tests and the job runner: the name of the queue job being run (null or empty: none).
void batch_set_running_name(const char *name);
// A newly allocated default working-file name for the interactive render (free with delete[]).
char *batch_current_render_job_name();

void batch_clear_queue();
void batch_load_queue();
// Inserts at the front (front 1) or at the end, and selects it; the queue owns the job.
void batch_insert_job(int front, RenderJob *job);
int batch_selected_index();
RenderJob *batch_job_at(int index);
int batch_index_of(const RenderJob *job);
int batch_queue_count();
void batch_remove_at(int index);
void batch_save_all();

void batch_set_running(int on);
int batch_running();

// A new zero-filled job of that working file (the old file of that name deleted, the new one
// created empty and left open); null for a null name or a "Scripts" folder that cannot be entered.
RenderJob *batch_new_job_for_file(const char *name);
void batch_job_from_image_settings(RenderJob *job, const StillRenderSettings &settings, int batch);
void batch_job_from_anim_settings(RenderJob *job); // nothing yet
// Writes the IMAGE working file; 1 when written.
int batch_write_job(RenderJob *job);
int batch_rewrite_last_rendered(RenderJob *job);
void batch_close_job_file(RenderJob *job);
void batch_unlink_job_file(const RenderJob *job);
