// The render queue's job records (see batch_queue.h). State: the queue, the selection, the run
// flag and the running job's name.
#include "jobs/batch_queue.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "core/msg.h"
#include "render/render_still.h"

constexpr int text_interrupted_job = 452;

static struct {
    std::vector<RenderJob *> jobs;
    int selected = -1;
    int running = 0;
    char running_name[32] = {};
} queue;

static std::string scripts_path(const char *name) {
    int volume = 0;
    const char *folder = dirs_scripts_folder(&volume);
    return std::string(folder ? folder : ".") + "/" + name;
}

int batch_get_running_name(char *name) {
    if (!queue.running_name[0])
        return 0;
    std::memcpy(name, queue.running_name, sizeof queue.running_name);
    return 1;
}

void batch_forget_running_name() { queue.running_name[0] = 0; }

long batch_render_later_calls = 0;
void batch_render_later_image() { batch_render_later_calls++; }

void batch_set_running_name(const char *name) {
    std::snprintf(queue.running_name, sizeof queue.running_name, "%s", name ? name : "");
}

char *batch_current_render_job_name() {
    const char *base = msg_text(text_interrupted_job);
    if (!base || !*base)
        base = "Interrupted";
    std::string name = std::string(base) + ".txt";
    if (name.size() > 31)
        name.resize(31);
    char *out = new char[name.size() + 1];
    std::memcpy(out, name.c_str(), name.size() + 1);
    return out;
}

void batch_clear_queue() {
    for (RenderJob *job : queue.jobs) {
        if (job->file)
            std::fclose(job->file);
        delete job;
    }
    queue.jobs.clear();
    queue.selected = -1;
}

void batch_load_queue() {
    batch_clear_queue();
    int volume = 0;
    const char *folder = dirs_scripts_folder(&volume);
    DIR *dir = folder ? opendir(folder) : nullptr;
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::strlen(entry->d_name) > 31)
            continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        auto *job = new RenderJob{};
        std::snprintf(job->name, sizeof job->name, "%s", name.c_str());
        batch_insert_job(0, job);
    }
}

void batch_insert_job(int front, RenderJob *job) {
    if (front) {
        queue.jobs.insert(queue.jobs.begin(), job);
        queue.selected = 0;
    } else {
        queue.jobs.push_back(job);
        queue.selected = (int)queue.jobs.size() - 1;
    }
    for (int i = 0; i < (int)queue.jobs.size(); ++i)
        queue.jobs[i]->index = i;
}

int batch_selected_index() { return queue.selected; }

RenderJob *batch_job_at(int index) {
    return index >= 0 && index < (int)queue.jobs.size() ? queue.jobs[index] : nullptr;
}

int batch_index_of(const RenderJob *job) {
    for (int i = 0; i < (int)queue.jobs.size(); ++i)
        if (queue.jobs[i] == job)
            return i;
    return -1;
}

int batch_queue_count() { return (int)queue.jobs.size(); }

void batch_remove_at(int index) {
    RenderJob *job = batch_job_at(index);
    if (!job)
        return;
    if (job->file)
        std::fclose(job->file);
    delete job;
    queue.jobs.erase(queue.jobs.begin() + index);
    for (int i = 0; i < (int)queue.jobs.size(); ++i)
        queue.jobs[i]->index = i;
    if (queue.selected >= (int)queue.jobs.size())
        queue.selected = (int)queue.jobs.size() - 1;
}

// Only the records that carry settings are written back: the names loaded from the folder hold
// nothing but their name, and their files stay as they are.
void batch_save_all() {
    for (RenderJob *job : queue.jobs)
        if (job->settings.width > 0) {
            batch_write_job(job);
            batch_close_job_file(job);
        }
}

void batch_set_running(int on) { queue.running = on; }
int batch_running() { return queue.running; }

RenderJob *batch_new_job_for_file(const char *name) {
    if (!name || !dirs_chdir_scripts())
        return nullptr;
    auto *job = new RenderJob{};
    std::snprintf(job->name, sizeof job->name, "%s", name);
    std::string path = scripts_path(job->name);
    unlink(path.c_str());
    job->file = std::fopen(path.c_str(), "w");
    return job;
}

void batch_job_from_image_settings(RenderJob *job, const StillRenderSettings &s, int batch) {
    job->kind = job_kind_image;
    RenderJobSettings &j = job->settings;
    std::snprintf(j.output_name, sizeof j.output_name, "%s", s.output_name);
    std::snprintf(j.output_folder, sizeof j.output_folder, "%s", s.output_folder);
    j.output_volume = s.output_volume;
    j.antialiasing = s.antialiasing;
    j.width = s.width;
    j.height = s.height;
    j.ray_tracing = s.ray_tracing;
    j.transparency = s.transparency;
    j.shadows = s.shadows;
    j.alpha_channel = s.alpha;
    j.refraction_depth = s.refraction_depth;
    j.reflection_depth = s.reflection_depth;
    j.codec = (std::int32_t)s.movie_codec;
    j.spatial_quality = s.codec_quality;
    j.render_all = batch ? 1 : 0;
    j.render_type = s.output_type;
    job->last_to_render = batch ? 999 : 1;
}

void batch_job_from_anim_settings(RenderJob *) {}

static const char *kind_word(int kind) {
    static const char *const words[] = {"IMAGE", "PANO", "ANIM", "OBJECT", "PARALLEL"};
    return kind >= 0 && kind <= 4 ? words[kind] : "IMAGE";
}

int batch_write_job(RenderJob *job) {
    if (!job)
        return 0;
    std::string path = scripts_path(job->name);
    if (job->file)
        std::fclose(job->file);
    job->file = std::fopen(path.c_str(), "w");
    if (!job->file)
        return 0;
    const RenderJobSettings &s = job->settings;
    std::FILE *f = job->file;
    int type = s.render_type;
    if (job->kind == job_kind_image && type == 9)
        type = 8;
    std::fprintf(f, "\n#  Working File version 2.0 for Tessarine Render\n\n");
    std::fprintf(f, "-BEGIN %s\n", kind_word(job->kind));
    std::fprintf(f, "-Index %d\n-ToRender %d\n-PercentDone %d\n", job->index, job->to_render,
                 job->percent_done);
    std::fprintf(f, "-File \"%s\" \"%s\"\n-View \"%s\"\n-OutFile \"%s\" \"%s\"\n", s.document_name,
                 s.document_folder, s.view_name, s.output_name, s.output_folder);
    std::fprintf(f, "-RenderType %d\n", type);
    if (s.ray_tracing)
        std::fprintf(f, "-RayTracing\n");
    if (s.transparency)
        std::fprintf(f, "-Transparency\n");
    if (s.shadows)
        std::fprintf(f, "-Shadows\n");
    if (s.alpha_channel)
        std::fprintf(f, "-AlphaChanel\n");
    std::fprintf(f, "-AntiAliasing %d\n-Reflections  %d\n-Refractions  %d\n-Size %d %d\n", s.antialiasing,
                 s.reflection_depth, s.refraction_depth, s.width, s.height);
    std::fprintf(f, "-SpatialQuality  %d\n-Codec\t\t      %d\n-Depth           %d\n", s.spatial_quality,
                 s.codec, s.depth);
    std::fprintf(f, "-LastRendered %d\n-LastToRender %d\n", job->last_rendered, job->last_to_render);
    std::fprintf(f, "-END\n\n");
    return std::fflush(f) == 0 ? 1 : 0;
}

// The whole file is written again: it is small, and this keeps the line in its place.
int batch_rewrite_last_rendered(RenderJob *job) { return batch_write_job(job); }

void batch_close_job_file(RenderJob *job) {
    if (job && job->file) {
        std::fclose(job->file);
        job->file = nullptr;
    }
}

void batch_unlink_job_file(const RenderJob *job) {
    if (job && job->name[0])
        unlink(scripts_path(job->name).c_str());
}
