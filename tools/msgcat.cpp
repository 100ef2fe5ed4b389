// msgcat: loads a message file (and its override file) with the program's own catalogue loader
// and prints, for each of the 33 blocks, its text count and largest index; with --conversions it
// also lists the conversions of every text. On a malformed file it prints the loader's message
// and exits with 1.
//
//   msgcat [--conversions] FILE.mes [FILE.ovm]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/errors.h"
#include "core/msg.h"
#include "core/scanner.h"
#include "platform/locale.h"

static bool loading;        // set while the loader runs: a fatal error then ends the tool with 1
static char log_path[4096]; // taken before the exit handler is registered, so it outlives it

// The last line of the error log: what a fatal error of the loader wrote there.
static std::string last_logged_line() {
    std::string last;
    FILE *log = std::fopen(log_path, "r");
    if (!log)
        return last;
    char line[4096];
    while (std::fgets(line, sizeof line, log)) {
        std::size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        if (n > 0)
            last = line;
    }
    std::fclose(log);
    return last;
}

// A fatal error of the loader ends the process through the program's quit road with exit code 0;
// the tool turns that into a failure.
static void exit_during_load() {
    if (!loading)
        return;
    std::fprintf(stderr, "msgcat: %s\n", last_logged_line().c_str());
    std::fflush(stderr);
    _exit(1);
}

static void print_block(int k, bool conversions) {
    const char **list = msg_block(k);
    int count = msg_list_count(list);
    std::printf("block %2d: %d texts, largest index %d\n", k, count, count - 1);
    if (!conversions)
        return;
    for (int i = 0; i < count; ++i) {
        char letters[64];
        if (msg_conversions(list[i], letters, sizeof letters) == 0)
            continue;
        std::printf("%d %d", k, i);
        for (const char *c = letters; *c; ++c)
            std::printf(" %c", *c);
        std::printf("\n");
    }
}

int main(int argc, char **argv) {
    plat_pin_c_locale();
    bool conversions = false;
    const char *files[2] = {nullptr, nullptr};
    int n_files = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--conversions") == 0) {
            conversions = true;
        } else if (n_files < 2) {
            files[n_files++] = argv[i];
        }
    }
    if (n_files == 0) {
        std::fprintf(stderr, "usage: msgcat [--conversions] FILE.mes [FILE.ovm]\n");
        return 2;
    }
    std::snprintf(log_path, sizeof log_path, "%s", error_log_path());
    std::atexit(exit_during_load);
    loading = true;
    try {
        if (!msg_load_catalogue(files[0], files[1])) {
            loading = false;
            std::fprintf(stderr, "msgcat: cannot open %s\n", files[0]);
            return 1;
        }
    } catch (const std::exception &e) {
        loading = false;
        std::fprintf(stderr, "msgcat: %s: %s\n", files[0],
                     e.what()[0] ? e.what() : "the file ends unexpectedly");
        return 1;
    }
    loading = false;
    for (int k = 0; k < msg_block_count; ++k)
        print_block(k, conversions);
    return 0;
}
