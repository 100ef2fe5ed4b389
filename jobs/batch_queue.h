// The render queue: the RenderJob records whose working files lie in the "Scripts" folder of the
// user data folder, rebuilt from the folder whenever somebody needs it, and the unattended run
// that opens each job's document, applies its settings to the render settings of its kind and
// starts the kind's renderer (resuming a job that had started). State (batch_queue.cpp): the one
// RenderQueue (256 slots, count, selection, run flag, running name, pending job) and the names
// met in the current run. Callers: the renderers (the running-job protocol, batch_job.h), the
// queue window, render later, tools/jobtool. User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "jobs/batch_job.h"
#include "jobs/batch_window.h" // render later, called by the render dialogs

constexpr int batch_queue_slots = 256;

struct RenderQueue {
    RenderJob *slots[batch_queue_slots];
    int count;
    int selected;
    int run_flag;
    char running_name[32];
    RenderJob *pending;
};

// The job waiting for its name while render later asks for it (owned by the queue; null none).
void batch_set_pending(RenderJob *job);
RenderJob *batch_take_pending(); // the caller owns it
void batch_clear_queue();
// Rebuilds the queue from "Scripts": reads every ".txt" file, places each job at its index,
// removes finished jobs, compacts and saves what changed. Damaged files are kept and reported.
void batch_load_queue();
// 0 after a beep for a null job or a queue of 255; 1 otherwise. A queued job of the same record
// or name (without regard to case) is only selected and the given record stays the caller's.
int batch_insert_job(int front, RenderJob *job);
int batch_selected_index();
void batch_select(int slot);
RenderJob *batch_job_at(int slot);
int batch_index_of(const RenderJob *job);
RenderJob *batch_find_by_file(const char *name);
int batch_queue_count();
void batch_remove_at(int slot);
void batch_delete_job_file(int slot);
// Saves every queued job whose text differs from its file's, last slot first.
void batch_save_all();

void batch_set_running(int on);
int batch_running();

// The running-job protocol's steps 3 to 5 for a filled record made by batch_new_job_for_file:
// inserted at the front (or copied over the queued record of its name), written, committed and
// the queue saved. Returns the queued record, or null when the queue refused it (the record is
// then freed).
RenderJob *batch_record_job(RenderJob *job);

// The unattended run and one job of it (1 when the run must stop).
void batch_run_queue();
int batch_run_job(RenderJob *job);

// What the last run did with each job it met: "done", "kept" or "skipped".
struct BatchRunResult {
    std::string name;
    int kind;
    const char *outcome;
};
const std::vector<BatchRunResult> &batch_run_results();
