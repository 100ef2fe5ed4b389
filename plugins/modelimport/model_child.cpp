// The model reader process's start, watch and end (see model_child.h).
#include "plugins/modelimport/model_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Starts one reader process per call, drains its pipe into memory, then turns its exit status into
// either the collected bytes or a short cause. The address-space and processor limits travel to
// the reader as arguments, while the wall clock, the stream size and keep_alive are watched here.
// The pipe is read to its end before the exit is waited for, because a reader blocked on a full
// pipe would never exit. Bytes are handed over only when the status reads as exit 0.
constexpr std::uint64_t gib = 1ull << 30;
constexpr std::uint64_t address_space_max = 16 * gib;
constexpr std::uint64_t seconds_base = 60;               // every model
constexpr std::uint64_t bytes_per_extra_second = 279620; // a minute more for each 16 MiB
constexpr int keep_alive_ms = 100;
constexpr std::size_t read_chunk = 1 << 16;
// These two codes must stay equal to those in model_reader.cpp, or cause_of names the wrong
// reason.
constexpr int exit_usage = 2;
constexpr int exit_memory = 3;

// Monotonic, so setting the system clock cannot stretch or cut a limit; only differences between
// two calls mean anything.
std::int64_t now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (std::int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The reader's own signal handling starts from the defaults, whatever the program set.
bool spawn_attributes(posix_spawnattr_t *attr) {
    if (posix_spawnattr_init(attr) != 0)
        return false;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The system does not let these two be handled or ignored, so they stay out of the set to
    // reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(attr, &none);
    posix_spawnattr_setsigdefault(attr, &all);
    // Mask and default set take effect only with these flags. Without them the reader would
    // inherit the signals the program blocks or ignores.
    posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return true;
}

// Standard input and error on /dev/null, output on the pipe, every other descriptor closed.
bool spawn_files(posix_spawn_file_actions_t *files, int pipe_write) {
    if (posix_spawn_file_actions_init(files) != 0)
        return false;
    // The actions run in the child in this order: the pipe must be copied onto standard output
    // before everything above standard error is closed, the pipe's own descriptor included.
    return posix_spawn_file_actions_addopen(files, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_adddup2(files, pipe_write, STDOUT_FILENO) == 0 &&
           posix_spawn_file_actions_addopen(files, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(files, STDERR_FILENO + 1) == 0;
}

std::string cause_of(int status) {
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        if (code == exit_memory)
            return "out of memory";
        if (code == exit_usage)
            return "the model reader refused its arguments";
        return "the model reader failed (status " + std::to_string(code) + ")";
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        // The reader sets its soft processor limit one second below the hard one, so SIGXCPU ends
        // it first and can be told from a plain kill.
        if (sig == SIGXCPU)
            return "ran past its processor time";
        return "crashed (signal " + std::to_string(sig) + ")";
    }
    return "the model reader stopped unexpectedly";
}

// Waits for the child without blocking for ever: it has been killed or has closed its output.
int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
    }
    return status;
}

} // namespace

ChildLimits model_child_limits(std::uint64_t file_bytes) {
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it does not know; 16 GiB then stands for the physical memory
    // and the limit becomes 12 GiB.
    std::uint64_t physical =
        pages > 0 && page > 0 ? (std::uint64_t)pages * (std::uint64_t)page : address_space_max;
    ChildLimits l;
    // A machine with 8 GiB gives 6 GiB; one with 32 GiB would give 24 and is held to 16.
    l.address_space = std::min(physical / 4 * 3, address_space_max);
    // A file of 16 MiB: 16777216 / 279620 is 60 in whole numbers, so 120 seconds; an empty file
    // gets 60.
    l.cpu_seconds = seconds_base + file_bytes / bytes_per_extra_second;
    l.wall_ms = (std::int64_t)l.cpu_seconds * 1000;
    return l;
}

ChildOutcome model_child_run(const std::string &reader, const std::string &kind, const std::string &path,
                             const ChildLimits &limits, const std::function<bool()> &keep_alive) {
    ChildOutcome out;
    int fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; the copy made on the
    // reader's standard output does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        out.cause = "no pipe for the model reader";
        return out;
    }
    // argv points into these strings, so they must live until posix_spawn has returned.
    std::string as = std::to_string(limits.address_space), cpu = std::to_string(limits.cpu_seconds);
    std::vector<char *> argv = {const_cast<char *>(reader.c_str()),
                                const_cast<char *>(kind.c_str()),
                                const_cast<char *>(path.c_str()),
                                as.data(),
                                cpu.data(),
                                nullptr};
    char *envp[] = {nullptr}; // nothing of the program's environment is needed
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t files;
    bool attr_ok = spawn_attributes(&attr);
    bool files_ok = spawn_files(&files, fds[1]);
    pid_t pid = -1;
    int spawned =
        attr_ok && files_ok ? posix_spawn(&pid, reader.c_str(), &files, &attr, argv.data(), envp) : -1;
    if (files_ok)
        posix_spawn_file_actions_destroy(&files);
    if (attr_ok)
        posix_spawnattr_destroy(&attr);
    // Our write end has to go before the reading starts: while it is open, the pipe never reports
    // its end, even after the reader has exited.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        out.cause = "the model reader does not start";
        return out;
    }

    // The stream can be no larger than the reader's memory could hold.
    std::uint64_t stream_max = limits.address_space > 0 ? limits.address_space : address_space_max;
    std::int64_t start = now_ms(), last_alive = start;
    std::string cause;
    bool eof = false;
    while (!eof) {
        struct pollfd p = {fds[0], POLLIN, 0};
        // The timeout lets the checks below run even when the reader writes nothing.
        int r = poll(&p, 1, keep_alive_ms);
        if (r > 0) {
            std::size_t held = out.bytes.size();
            out.bytes.resize(held + read_chunk);
            ssize_t n = read(fds[0], out.bytes.data() + held, read_chunk);
            out.bytes.resize(held + (n > 0 ? (std::size_t)n : 0));
            // An interrupted read is tried again on the next round. Any other error counts as the
            // end of the output, and the exit status then decides.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                eof = true;
            if (out.bytes.size() > stream_max) {
                cause = "damaged stream";
                break;
            }
        }
        std::int64_t now = now_ms();
        if (now - last_alive >= keep_alive_ms) {
            last_alive = now;
            if (keep_alive && !keep_alive()) {
                cause = "stopped";
                break;
            }
        }
        if (limits.wall_ms > 0 && now - start > limits.wall_ms) {
            cause = "ran past its time limit";
            break;
        }
    }
    close(fds[0]);
    if (!cause.empty()) {
        // Kill first, since reap blocks until the child is gone.
        kill(pid, SIGKILL);
        reap(pid);
        out.bytes.clear();
        out.cause = cause;
        return out;
    }
    // The output is closed: the reader is ending. Its exit is waited for under the same watch.
    int status = 0;
    for (;;) {
        // Without blocking, because a reader can close its output and still go on running.
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR) {
            status = 0; // reaped elsewhere (SIGCHLD ignored): the stream's own checks decide
            break;
        }
        std::int64_t now = now_ms();
        // keep_alive is reached only once the interval has passed, and last_alive is renewed
        // before the call.
        bool stop = keep_alive && now - last_alive >= keep_alive_ms && (last_alive = now, !keep_alive());
        if (stop || (limits.wall_ms > 0 && now - start > limits.wall_ms)) {
            kill(pid, SIGKILL);
            reap(pid);
            out.bytes.clear();
            out.cause = stop ? "stopped" : "ran past its time limit";
            return out;
        }
        // With no descriptors this is a plain 10 ms sleep, which keeps the loop from spinning.
        poll(nullptr, 0, 10);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        out.ok = true;
        return out;
    }
    out.bytes.clear();
    out.cause = cause_of(status);
    return out;
}
