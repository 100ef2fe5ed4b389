// The platform's URL opener (see url_open.h). State: the recording switch and the lists.
#include "platform/url_open.h"

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

static struct {
    bool recording = false;
    std::vector<std::vector<std::string>> recorded;
} urls;

bool plat_url_acceptable(const char *url) {
    if (!url)
        return false;
    if (std::strncmp(url, "https://", 8) != 0 && std::strncmp(url, "http://", 7) != 0)
        return false;
    for (const unsigned char *p = (const unsigned char *)url; *p; ++p)
        if (*p <= ' ' || *p == 127)
            return false;
    return true;
}

// Starts the browser in a grandchild, so that no child is left to reap; the first child is waited
// for at once.
static int spawn_detached(const char *program, const char *argument) {
    pid_t child = ::fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        if (::fork() == 0) {
            char *const argv[] = {const_cast<char *>(program), const_cast<char *>(argument), nullptr};
            ::execvp(program, argv);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return 1;
}

int plat_open_url(const char *url) {
    if (!plat_url_acceptable(url))
        return 0;
    if (urls.recording) {
        urls.recorded.push_back({"xdg-open", url});
        return 1;
    }
    return spawn_detached("xdg-open", url);
}

void plat_url_set_recording(bool on) { urls.recording = on; }
const std::vector<std::vector<std::string>> &plat_url_recorded() { return urls.recorded; }
void plat_url_recorded_clear() { urls.recorded.clear(); }
