// The text scanner over a generated 8 MB file of words and numbers, read from the file: words
// with scan_read_token, numbers with scan_read_double. Target: at least 100 MB/s.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/rand15.h"
#include "core/scanner.h"

namespace {

constexpr std::size_t file_bytes = 8u << 20;

// A file of lines "word 12.5 -3 1.25e2 # comment", made once and removed at exit.
const std::string &bench_file() {
    static std::string path;
    if (!path.empty())
        return path;
    char name[] = "/tmp/tessarine-scan-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    path = name;
    FILE *f = fdopen(fd, "w");
    rand15_seed(27);
    std::size_t written = 0;
    while (written < file_bytes) {
        int n = std::fprintf(f, "shader_%d \"quoted words\" %d.%03d -%d %de%d\n", rand15(), rand15() % 1000,
                             rand15() % 1000, rand15() % 100, rand15() % 10, rand15() % 5);
        written += (std::size_t)n;
    }
    std::fclose(f);
    std::atexit([] { ::unlink(path.c_str()); });
    return path;
}

void BM_ScanTokens(benchmark::State &state) {
    const std::string &path = bench_file();
    char token[256];
    for (auto _ : state) {
        scan_open_file(path.c_str());
        scan_set_end_allowed(1);
        long count = 0;
        while (scan_read_token(token, sizeof token), token[0])
            ++count;
        scan_set_end_allowed(0);
        scan_close();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file_bytes);
}

void BM_ScanDoubles(benchmark::State &state) {
    const std::string &path = bench_file();
    for (auto _ : state) {
        scan_open_file(path.c_str());
        scan_set_end_allowed(1);
        double sum = 0;
        while (!scan_end_reached())
            sum += scan_read_double();
        scan_set_end_allowed(0);
        scan_close();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file_bytes);
}

} // namespace

BENCHMARK(BM_ScanTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDoubles)->Unit(benchmark::kMillisecond);
