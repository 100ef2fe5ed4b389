// The CTest driver of the document reader's fuzz target: it replays the seed corpus (the valid
// fixtures and the malformed files of the corrupt-file tests), then runs a bounded,
// deterministic mutation run with the program's own 15-bit generator: bit flips, truncations,
// inserted and duplicated ranges, and 2- or 4-byte little-endian words overwritten with
// boundary values.
//   fuzz_qdl_replay CORPUS_FOLDER [INPUTS]
// Under AddressSanitizer a failed allocation returns null and one block is capped at 256 MB, so
// a claimed size that slipped past a check would take the out-of-memory road instead of
// passing; elsewhere the data segment is capped for the same reason. State: the corpus and the
// generator, in main.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr long replay_default_inputs = 20000;
constexpr std::uint32_t replay_words[] = {0, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};

std::size_t below(std::size_t n) {
    if (n == 0)
        return 0;
    std::size_t r = (std::size_t)rand15() << 15 | (std::size_t)rand15();
    return r % n;
}

void bits_flip(Bytes &b) {
    for (int k = 1 + (int)below(8); k > 0 && !b.empty(); --k)
        b[below(b.size())] ^= (std::uint8_t)(1u << below(8));
}

void truncate(Bytes &b) { b.resize(below(b.size())); }

void range_insert(Bytes &b) {
    std::size_t n = 1 + below(64), at = below(b.size() + 1);
    Bytes fresh(n);
    for (std::uint8_t &v : fresh)
        v = (std::uint8_t)below(256);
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

// A boundary value as a little-endian 2- or 4-byte word, the byte order of every number in
// the format.
void word_overwrite(Bytes &b) {
    std::size_t bytes = below(2) ? 4 : 2;
    if (b.size() < bytes)
        return;
    std::uint32_t v = replay_words[below(std::size(replay_words))];
    if (bytes == 2)
        v = std::min<std::uint32_t>(v, 0xFFFF);
    std::size_t at = below(b.size() - bytes + 1);
    for (std::size_t i = 0; i < bytes; ++i)
        b[at + i] = (std::uint8_t)(v >> (8 * i));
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
        std::fprintf(stderr, "usage: fuzz_qdl_replay CORPUS_FOLDER [INPUTS]\n");
        return 64;
    }
    long inputs = argc == 3 ? std::strtol(argv[2], nullptr, 10) : replay_default_inputs;
    data_limit_set();
    std::vector<Bytes> corpus = corpus_read(argv[1]);
    if (corpus.empty()) {
        std::fprintf(stderr, "fuzz_qdl_replay: no corpus in %s\n", argv[1]);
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
    std::printf("fuzz_qdl_replay: %zu corpus files and %ld mutated inputs\n", corpus.size(), inputs);
    return 0;
}
