// The platform's URL opener (see url_open.h). State: the recording switch, the recorded lists and
// the started children not yet reaped.
#include "platform/url_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

static struct {
    bool recording = false;
    std::vector<std::vector<std::string>> recorded;
    std::vector<pid_t> children; // reaped by the event turns, never waited for
} urls;

bool plat_url_acceptable(const char *url) {
    if (!url)
        return false;
    if (::strncasecmp(url, "https://", 8) != 0 && ::strncasecmp(url, "http://", 7) != 0)
        return false;
    for (const unsigned char *p = (const unsigned char *)url; *p; ++p)
        if (*p <= ' ' || *p == 127)
            return false;
    return true;
}

// Starts the program with the one argument, its input and output on /dev/null; no shell is
// involved and the caller does not wait.
static int spawn_quiet(const char *program, const char *argument) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char *const argv[] = {const_cast<char *>(program), const_cast<char *>(argument), nullptr};
    pid_t child = -1;
    int failed = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return 0;
    urls.children.push_back(child);
    return 1;
}

int plat_open_url(const char *url) {
    if (!plat_url_acceptable(url))
        return 0;
    if (urls.recording) {
        urls.recorded.push_back({"xdg-open", url});
        return 1;
    }
    return spawn_quiet("xdg-open", url);
}

void plat_url_reap() {
    for (std::size_t i = 0; i < urls.children.size();) {
        int status = 0;
        pid_t done = ::waitpid(urls.children[i], &status, WNOHANG);
        if (done == urls.children[i] || (done < 0 && errno == ECHILD))
            urls.children.erase(urls.children.begin() + (long)i);
        else
            ++i;
    }
}

void plat_url_set_recording(bool on) { urls.recording = on; }
const std::vector<std::vector<std::string>> &plat_url_recorded() { return urls.recorded; }
void plat_url_recorded_clear() { urls.recorded.clear(); }
