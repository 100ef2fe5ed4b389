// tools/jobtool: reads, lists and runs the render queue's working files without the interface,
// as the program's queue would. The Scripts folder is the user data folder's
// ($XDG_DATA_HOME/tessarine/Scripts).
//
//   jobtool dump FILE...        each file through the working-file reader, printed as key=value
//   jobtool list                the queue loaded (compacted and saved) as the program loads it
//   jobtool run [--stop-after N] [--kill-after N] [--disk-free BYTES]
//                               loads and runs the queue; one line a job: name, kind, outcome.
//                               --disk-free makes every free-space query answer BYTES, so a
//                               full disk can be tried without filling one.
//
// Exit status: 0 when everything asked for was done (every file read, every marked job
// completed), 1 otherwise, 2 for a usage error. State: the options and the line counters.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/app_image.h"
#include "app/itf_reader.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/paths.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "jobs/batch_queue.h"
#include "platform/disk.h"
#include "platform/display.h"
#include "platform/locale.h"
#include "plugins/plug_abi.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "scene/document_openers.h"
#include "scene/import_host.h"
#include "scene/scene_document.h"
#include "tools/render/render_start.h"

#ifndef TESSARINE_DATA_DIR
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

constexpr int exit_done = 0, exit_failed = 1, exit_usage = 2;

long stop_after = -1, kill_after = -1, disk_free = -1;
long lines_before = 0; // lines of the pictures finished earlier in the run
int lines_last = 0;

// Counts the picture lines of the whole run, as tools/render counts them for one picture.
void watch() {
    int now = render_lines_written();
    if (now < lines_last)
        lines_before += lines_last;
    lines_last = now;
    long written = lines_before + now;
    if (stop_after > 0 && written >= stop_after)
        render_abort = 1;
    if (kill_after > 0 && written >= kill_after)
        kill(getpid(), SIGKILL);
}

const char *kind_word(int kind) {
    const JobKindRow *row = job_kind_row(kind);
    return row ? row->word : "?";
}

void print_job(const RenderJob &j) {
    const RenderJobSettings &s = j.settings;
    std::printf("name=%s\nkind=%s\nindex=%d\nto_render=%d\npercent_done=%d\n", j.name, kind_word(j.kind),
                j.index, j.to_render, j.percent_done);
    std::printf("document_name=%s\ndocument_folder=%s\nview_name=%s\noutput_name=%s\noutput_folder=%s\n",
                s.document_name, s.document_folder, s.view_name, s.output_name, s.output_folder);
    std::printf("movie_name=%s\nrender_type=%d\nantialiasing=%d\nwidth=%d\nheight=%d\n", s.movie_name,
                s.render_type, s.antialiasing, s.width, s.height);
    std::printf("ray_tracing=%d\ntransparency=%d\nshadows=%d\nalpha_channel=%d\n", s.ray_tracing,
                s.transparency, s.shadows, s.alpha_channel);
    std::printf("reflection_depth=%d\nrefraction_depth=%d\nrender_all=%d\n", s.reflection_depth,
                s.refraction_depth, s.render_all);
    std::printf("codec=%d\nspatial_quality=%d\ndepth=%d\npano_resolution=%d\ngroup_index=%d\npano_index=%d\n",
                s.codec, s.spatial_quality, s.depth, s.pano_resolution, s.group_index, s.pano_index);
    std::printf(
        "anim_start=%d\nanim_end=%d\nanti_flicker=%d\npv_use_scale=%d\npv_scale=%d\npv_resolution=%d\n",
        s.anim_start, s.anim_end, s.anti_flicker, s.pv_use_scale, s.pv_scale, s.pv_resolution);
    if (j.avi_read)
        std::printf("avi=%u %u %u %u %u %u\n", j.avi[0], j.avi[1], j.avi[2], j.avi[3], j.avi[4], j.avi[5]);
    std::printf("last_rendered=%d\nlast_to_render=%d\n", j.last_rendered, j.last_to_render);
}

int dump(int argc, char **argv) {
    int status = exit_done;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::printf("%s: cannot be read\n", argv[i]);
            status = exit_failed;
            continue;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string reason;
        int line = 0;
        RenderJob *job = batch_parse_job(text.str(), path_file_name(argv[i]), &reason, &line);
        if (!job) {
            std::printf("damaged: line %d: %s\n", line, reason.c_str());
            status = exit_failed;
            continue;
        }
        print_job(*job);
        delete job;
    }
    return status;
}

int list() {
    batch_load_queue();
    for (int i = 0; i < batch_queue_count(); ++i) {
        const RenderJob *j = batch_job_at(i);
        std::printf("%d %s %s to_render=%d percent_done=%d last_rendered=%d last_to_render=%d\n", i, j->name,
                    kind_word(j->kind), j->to_render, j->percent_done, j->last_rendered, j->last_to_render);
    }
    if (batch_damaged_count())
        std::printf("damaged: %d\n", batch_damaged_count());
    batch_clear_queue();
    return exit_done;
}

bool number(const char *text, long *out) {
    char *end = nullptr;
    long v = text ? std::strtol(text, &end, 10) : 0;
    if (!text || *end || v < 1)
        return false;
    *out = v;
    return true;
}

int run(int argc, char **argv) {
    for (int i = 2; i < argc; ++i) {
        bool ok = i + 1 < argc &&
                  ((std::strcmp(argv[i], "--stop-after") == 0 && number(argv[i + 1], &stop_after)) ||
                   (std::strcmp(argv[i], "--kill-after") == 0 && number(argv[i + 1], &kill_after)) ||
                   (std::strcmp(argv[i], "--disk-free") == 0 && number(argv[i + 1], &disk_free)));
        if (!ok)
            return exit_usage;
        ++i;
    }
    if (disk_free > 0)
        plat_disk_free_override(disk_free);
    render_progress_watch = watch;
    batch_load_queue();
    batch_run_queue();
    render_progress_watch = nullptr;
    int status = exit_done;
    for (const BatchRunResult &r : batch_run_results()) {
        std::printf("%s %s %s\n", r.name.c_str(), kind_word(r.kind), r.outcome);
        if (std::strcmp(r.outcome, "done") != 0)
            status = exit_failed;
    }
    batch_load_queue();
    for (int i = 0; i < batch_queue_count(); ++i)
        if (batch_job_at(i)->to_render)
            status = exit_failed;
    batch_clear_queue();
    return status;
}

int usage() {
    std::fprintf(stderr, "usage: jobtool dump FILE... | list | run [--stop-after N] [--kill-after N] [--disk-free BYTES]\n");
    return exit_usage;
}

} // namespace

int main(int argc, char **argv) {
    plat_pin_c_locale();
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command != "dump" && command != "list" && command != "run")
        return usage();
    if (command == "dump" && argc < 3)
        return usage();
    tool_start_up(TESSARINE_DATA_DIR);
    int status = command == "dump" ? dump(argc, argv) : command == "list" ? list() : run(argc, argv);
    if (status == exit_usage)
        usage();
    app_shutdown();
    return status;
}
