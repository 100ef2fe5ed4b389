// Paged arrays against std::vector of the same 44-byte records: appends, lookups in order and
// lookups in random order.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/app.h"
#include "core/paged_array.h"
#include "core/rand15.h"

namespace {

// The size has to equal the 44 given to paged_array_init_sized below, or the two containers would
// no longer be compared on equal records.
struct Record44 {
    unsigned char bytes[44];
};
constexpr int n_records = 1000000;

// Owns a pool and the paged array that lives in it, for the lifetime of one object. The swapper
// beneath is shared: the first fixture creates it if needed and none of them releases it.
struct PoolFixture {
    CFicSwap *pool;
    PagedArraySized array;
    PoolFixture() {
        if (!app_swapper) swapper_create(app_memory_alert);
        pool = new CFicSwap(app_swapper, "Bench");
        paged_array_init_sized(&array, pool, 44);
    }
    // The reverse of construction: the array goes while its pool still exists, and the pool is
    // closed before it is deleted.
    ~PoolFixture() {
        paged_array_destroy(&array);
        pool->close();
        delete pool;
    }
    // Appends the million records and writes the index into the first four bytes of each; the
    // other 40 bytes are not written here.
    void fill() {
        for (int i = 0; i < n_records; ++i) std::memcpy(paged_array_append_sized(&array).address, &i, sizeof i);
    }
};

std::vector<int> random_order() {
    std::vector<int> order(n_records);
    rand15_seed(27);
    // Two draws are joined because a single 15-bit one reaches only 32767, far short of a million.
    // Draws of 3 and 5 give 3 * 32768 + 5 = 98309. Indexes can repeat, so this is not a
    // permutation. The fixed seed gives both random lookups the same sequence.
    for (int &i : order) i = ((rand15() << 15) | rand15()) % n_records;
    return order;
}

void BM_PagedAppend(benchmark::State &state) {
    for (auto _ : state) {
        // The fixture is built and torn down inside the loop, so the cost of the pool is part of
        // the measured time.
        PoolFixture f;
        f.fill();
        benchmark::DoNotOptimize(f.array.count);
    }
    state.SetItemsProcessed(state.iterations() * n_records);
}

void BM_VectorAppend(benchmark::State &state) {
    for (auto _ : state) {
        // No capacity is reserved, so the time includes the vector's reallocations as it grows.
        std::vector<Record44> v;
        for (int i = 0; i < n_records; ++i) {
            v.emplace_back();
            std::memcpy(v.back().bytes, &i, sizeof i);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n_records);
}

void BM_PagedLookupInOrder(benchmark::State &state) {
    PoolFixture f;
    f.fill();
    for (auto _ : state) {
        long long sum = 0;
        for (int i = 0; i < n_records; ++i) sum += *paged_array_at(&f.array, i).address;
        // Makes the sum count as used, so that the compiler cannot drop the lookups.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n_records);
}

void BM_VectorLookupInOrder(benchmark::State &state) {
    // The records are all zero and the sum stays 0; only the time of the reads matters.
    std::vector<Record44> v(n_records);
    for (auto _ : state) {
        long long sum = 0;
        for (int i = 0; i < n_records; ++i) sum += v[i].bytes[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n_records);
}

void BM_PagedLookupRandom(benchmark::State &state) {
    PoolFixture f;
    f.fill();
    // Drawn before the loop, so that making the order is not timed.
    std::vector<int> order = random_order();
    for (auto _ : state) {
        long long sum = 0;
        for (int i : order) sum += *paged_array_at(&f.array, i).address;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n_records);
}

void BM_VectorLookupRandom(benchmark::State &state) {
    std::vector<Record44> v(n_records);
    std::vector<int> order = random_order();
    for (auto _ : state) {
        long long sum = 0;
        for (int i : order) sum += v[i].bytes[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n_records);
}

} // namespace

BENCHMARK(BM_PagedAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagedLookupInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorLookupInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagedLookupRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorLookupRandom)->Unit(benchmark::kMillisecond);
