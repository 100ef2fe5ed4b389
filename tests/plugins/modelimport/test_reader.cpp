// A stand-in for the model reader in the import tests, linked as "modelread" into a test's Plug
// folder. The first word of the model file says what it does:
//   sleep       sleeps for a minute (the test stops it first)
//   spin        runs the processor for a minute
//   allocate    takes memory 64 MiB at a time, touching it, until an allocation fails
//   crash       dies by SIGSEGV
//   short       writes the first bytes of a stream and exits 0
//   fds FILE    writes "N TARGET" for each of its open descriptors to FILE, then exits 1
// Usage as the reader's: test_reader KIND FILE ADDRESS_SPACE CPU_SECONDS; like the reader it
// limits its own address space and processor time as the arguments say (0: no limit).
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

static void limit(int resource, const char *text, rlim_t extra) {
    rlim_t v = (rlim_t)std::strtoull(text, nullptr, 10);
    if (v > 0) {
        struct rlimit r = {v, v + extra};
        setrlimit(resource, &r);
    }
}

int main(int argc, char **argv) {
    if (argc != 5)
        return 2;
    limit(RLIMIT_AS, argv[3], 0);
    limit(RLIMIT_CPU, argv[4], 1);
    std::ifstream in(argv[2]);
    std::string word, arg;
    in >> word >> arg;
    in.close();
    if (word == "sleep") {
        sleep(60);
        return 0;
    }
    if (word == "spin") {
        volatile unsigned long n = 0;
        for (long i = 0; i < 60L * 1000 * 1000 * 1000; ++i)
            n = n + 1;
        return 0;
    }
    if (word == "allocate") {
        for (;;) {
            char *p = (char *)std::malloc(64 << 20);
            if (!p)
                return 3; // the reader's status for memory that ran out
            std::memset(p, 1, 64 << 20);
        }
    }
    if (word == "crash") {
        raise(SIGSEGV);
        return 1;
    }
    if (word == "short") {
        (void)!write(1, "TMS1", 4);
        return 0;
    }
    if (word == "fds") {
        std::vector<std::string> lines;
        DIR *d = opendir("/proc/self/fd");
        if (!d)
            return 1;
        for (struct dirent *e; (e = readdir(d));) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d))
                continue;
            char target[512] = "";
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            target[n > 0 ? n : 0] = '\0';
            lines.push_back(std::string(e->d_name) + " " + target);
        }
        closedir(d);
        std::FILE *out = std::fopen(arg.c_str(), "w");
        if (!out)
            return 1;
        for (const std::string &l : lines)
            std::fprintf(out, "%s\n", l.c_str());
        std::fclose(out);
        return 1;
    }
    return 1;
}
