// The CTest driver shared by the fuzz targets (the image decoders, the document reader): it
// replays a target's seed corpus, then runs a bounded, deterministic mutation run with the
// program's own 15-bit generator: bit flips, truncations, inserted and duplicated ranges, and
// 2- or 4-byte words overwritten with boundary values.
//   <driver> CORPUS_FOLDER [INPUTS]
// Each target's build names the driver (FUZZ_REPLAY_NAME) and the shape of its words:
// FUZZ_REPLAY_BOTH_ORDERS writes them in either byte order (else little-endian only, the order
// of every number of the document format), FUZZ_REPLAY_ALL_ONES adds 0xFFFFFFFF to the values.
// Under AddressSanitizer a failed allocation returns null and one block is capped at 256 MB, so
// a claimed size that slipped past a check takes the allocation-failure road; elsewhere the data
// segment is capped for the same reason. State: the corpus and the generator, in main.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/rand15.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);

extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr long replay_default_inputs = 20000;
constexpr uint32_t replay_words[] = {0, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF,
#if FUZZ_REPLAY_ALL_ONES
                                     0xFFFFFFFF
#endif
};

std::size_t below(std::size_t n) {
    if (n == 0)
        return 0;
    std::size_t r = (std::size_t)rand15() << 15 | (std::size_t)rand15();
    return r % n;
}

void bits_flip(Bytes &b) {
    for (int k = 1 + (int)below(8); k > 0 && !b.empty(); --k)
        b[below(b.size())] ^= (uint8_t)(1u << below(8));
}

void truncate(Bytes &b) { b.resize(below(b.size())); }

void range_insert(Bytes &b) {
    std::size_t n = 1 + below(64), at = below(b.size() + 1);
    Bytes fresh(n);
    for (uint8_t &v : fresh)
        v = (uint8_t)below(256);
    b.insert(b.begin() + (std::ptrdiff_t)at, fresh.begin(), fresh.end());
}

void range_duplicate(Bytes &b) {
    if (b.empty())
        return;
    std::size_t from = below(b.size()), n = 1 + below(std::min<std::size_t>(256, b.size() - from));
    Bytes copy(b.begin() + (std::ptrdiff_t)from, b.begin() + (std::ptrdiff_t)(from + n));
    std::size_t at = below(b.size() + 1);
    b.insert(b.begin() + (std::ptrdiff_t)at, copy.begin(), copy.end());
}

// A boundary value as a 2- or 4-byte word.
void word_overwrite(Bytes &b) {
    int bytes = below(2) ? 4 : 2;
    if (b.size() < (std::size_t)bytes)
        return;
    uint32_t v = replay_words[below(sizeof replay_words / sizeof replay_words[0])];
    if (bytes == 2)
        v = v > 0xFFFF ? 0xFFFF : v;
    std::size_t at = below(b.size() - (std::size_t)bytes + 1);
#if FUZZ_REPLAY_BOTH_ORDERS
    bool big_endian = below(2);
#else
    bool big_endian = false;
#endif
    for (int i = 0; i < bytes; ++i) {
        int shift = 8 * (big_endian ? bytes - 1 - i : i);
        b[at + (std::size_t)i] = (uint8_t)(v >> shift);
    }
}

void mutate(Bytes &b) {
    switch (below(5)) {
    case 0:
        bits_flip(b);
        break;
    case 1:
        truncate(b);
        break;
    case 2:
        range_insert(b);
        break;
    case 3:
        range_duplicate(b);
        break;
    default:
        word_overwrite(b);
        break;
    }
}

std::vector<Bytes> corpus_read(const std::filesystem::path &folder) {
    std::vector<std::filesystem::path> paths;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Bytes> corpus;
    for (const auto &p : paths) {
        std::ifstream in(p, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REPLAY_ASAN 1
#endif
#endif

// Outside AddressSanitizer, a claimed size that the heap grants would really be touched.
void data_limit_set() {
#ifndef REPLAY_ASAN
    constexpr rlim_t bytes = 1024L * 1024 * 1024;
    struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_DATA, &limit);
#endif
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: " FUZZ_REPLAY_NAME " CORPUS_FOLDER [INPUTS]\n");
        return 64;
    }
    long inputs = argc == 3 ? std::strtol(argv[2], nullptr, 10) : replay_default_inputs;
    data_limit_set();
    std::vector<Bytes> corpus = corpus_read(argv[1]);
    if (corpus.empty()) {
        std::fprintf(stderr, FUZZ_REPLAY_NAME ": no corpus in %s\n", argv[1]);
        return 1;
    }
    for (const Bytes &seed : corpus)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    rand15_seed(1);
    for (long i = 0; i < inputs; ++i) {
        Bytes b = corpus[below(corpus.size())];
        for (int k = 1 + (int)below(3); k > 0; --k)
            mutate(b);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    std::printf(FUZZ_REPLAY_NAME ": %zu corpus files and %ld mutated inputs\n", corpus.size(), inputs);
    return 0;
}
