// Fuzz target of the working-file reader: each input is written as a working file into this
// process's Scripts folder and read through batch_read_job_file. The read must never crash,
// never delete or change the file, and an accepted job must hold only values the checks allow
// and give the same job when its own text is read again. Run by the CTest replay driver and by
// libFuzzer. State: the set-up done flag.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dirs.h"
#include "core/msg.h"
#include "core/paths.h"
#include "jobs/batch_job.h"

namespace {

[[noreturn]] void fuzz_fail(const char *what) {
    std::fprintf(stderr, "fuzz_job_reader: %s\n", what);
    std::abort();
}

void set_up() {
    static bool done = false;
    if (done)
        return;
    done = true;
    char folder[] = "/tmp/fuzz-jobs-XXXXXX";
    if (!mkdtemp(folder))
        fuzz_fail("no temporary folder");
    setenv("XDG_DATA_HOME", folder, 1);
    setenv("XDG_CONFIG_HOME", folder, 1);
    msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
    dirs_init();
    path_mkdir(dirs_scripts_folder(nullptr));
}

std::string held(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    set_up();
    std::string text((const char *)data, size);
    std::string path = path_join(dirs_scripts_folder(nullptr), "fuzz.txt");
    std::ofstream(path, std::ios::binary) << text;
    RenderJob *job = batch_read_job_file("fuzz.txt");
    if (held(path) != text)
        fuzz_fail("the reader changed or deleted the file");
    if (job) {
        const RenderJobSettings &s = job->settings;
        if (s.width < 1 || s.width > 65535 || s.height < 1 || s.height > 65535 ||
            std::strlen(s.view_name) > 31 || job->percent_done < 0 || job->percent_done > 100 ||
            !job_kind_row(job->kind))
            fuzz_fail("an accepted job holds a value the checks refuse");
        std::string again = batch_job_text(*job);
        RenderJob *back = batch_parse_job(again, "fuzz.txt", nullptr, nullptr);
        if (!back || batch_job_text(*back) != again) {
            std::fprintf(stderr, "%s\n----\n%s\n", again.c_str(),
                         back ? batch_job_text(*back).c_str() : "(none)");
            fuzz_fail("an accepted job does not read back as itself");
        }
        delete back;
        delete job;
    }
    batch_damaged_forget();
    return 0;
}
