// The render queue's bookkeeping at every recorded frame: loading a queue of 256 working files
// and saving it again, unchanged (target under 50 ms) and with every file changed (each atomic
// write syncs, so this is the disk's figure). State: the Scripts folder of a temporary user
// data folder, filled once.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/dirs.h"
#include "core/paths.h"
#include "jobs/batch_queue.h"

namespace {

void fill_scripts() {
    static bool done = false;
    if (done)
        return;
    done = true;
    char folder[] = "/tmp/jobs-bench-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    setenv("XDG_DATA_HOME", folder, 1);
    setenv("XDG_CONFIG_HOME", folder, 1);
    dirs_init();
    path_mkdir(dirs_scripts_folder(nullptr));
    for (int i = 0; i < 256; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "job%03d.txt", i);
        RenderJob *job = batch_new_job_for_file(name);
        job->index = i, job->to_render = 1, job->last_rendered = -1, job->last_to_render = 1;
        std::strcpy(job->settings.document_name, "room.qdl");
        std::strcpy(job->settings.document_folder, "/home/user/documents/");
        std::strcpy(job->settings.output_name, "room.tga");
        std::strcpy(job->settings.output_folder, "/home/user/pictures/");
        job->settings.width = 640, job->settings.height = 480;
        job->settings.reflection_depth = 2, job->settings.refraction_depth = 6;
        batch_write_job(job);
        batch_close_job_file(job);
        delete job;
    }
}

void BM_LoadAndSaveUnchanged(benchmark::State &state) {
    fill_scripts();
    for (auto _ : state) {
        batch_load_queue();
        batch_save_all();
        benchmark::DoNotOptimize(batch_queue_count());
    }
    batch_clear_queue();
}
BENCHMARK(BM_LoadAndSaveUnchanged)->Unit(benchmark::kMillisecond);

void BM_LoadAndSaveAllChanged(benchmark::State &state) {
    fill_scripts();
    int percent = 0;
    for (auto _ : state) {
        batch_load_queue();
        percent = percent == 50 ? 0 : 50;
        for (int i = 0; i < batch_queue_count(); ++i)
            batch_job_at(i)->percent_done = percent;
        batch_save_all();
    }
    batch_clear_queue();
}
BENCHMARK(BM_LoadAndSaveAllChanged)->Unit(benchmark::kMillisecond);

} // namespace
