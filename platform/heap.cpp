// The C heap seam (see heap.h). State: the refusal settings and the call counters of tests;
// atomic, since worker threads allocate too.
#include "platform/heap.h"

#include <atomic>
#include <cstdlib>

// Passes allocations to malloc, realloc and free unless a test setting refuses them. Both
// allocating functions ask heap_refuses first; a refused call returns before reaching the C heap,
// so it is not counted and a block given to realloc stays valid.
static struct {
    std::atomic<long> refuse_after{-1};
    std::atomic<std::size_t> refuse_above{0};
    std::atomic<long> allocs{0};
    std::atomic<long> frees{0};
} heap;

static bool heap_refuses(std::size_t size) {
    std::size_t above = heap.refuse_above.load();
    if (above != 0 && size > above) return true;
    long left = heap.refuse_after.load();
    // A failed exchange reloads left, so concurrent calls each take their own unit. After success
    // left holds the old value: from 1, this call passes and the next sees 0.
    while (left > 0 && !heap.refuse_after.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

void *plat_heap_alloc(std::size_t size) {
    if (heap_refuses(size)) return nullptr;
    // Asking for at least one byte keeps null for failure only.
    void *block = std::malloc(size ? size : 1);
    if (block) heap.allocs++;
    return block;
}

void *plat_heap_realloc(void *block, std::size_t size) {
    if (heap_refuses(size)) return nullptr;
    void *moved = std::realloc(block, size ? size : 1);
    if (moved) heap.allocs++;
    return moved;
}

void plat_heap_free(void *block) {
    if (!block) return;
    heap.frees++;
    std::free(block);
}

void plat_heap_refuse_after(long calls) { heap.refuse_after = calls; }
void plat_heap_refuse_above(std::size_t size) { heap.refuse_above = size; }
void plat_heap_reset() {
    heap.refuse_after = -1;
    heap.refuse_above = 0;
    heap.allocs = 0;
    heap.frees = 0;
}
long plat_heap_alloc_count() { return heap.allocs; }
long plat_heap_free_count() { return heap.frees; }
