// The C heap seam (see heap.h). State: the refusal settings and the call counters of tests.
#include "platform/heap.h"

#include <cstdlib>

static struct {
    long refuse_after = -1;
    std::size_t refuse_above = 0;
    long allocs = 0;
    long frees = 0;
} heap;

static bool heap_refuses(std::size_t size) {
    if (heap.refuse_above != 0 && size > heap.refuse_above) return true;
    if (heap.refuse_after == 0) return true;
    if (heap.refuse_after > 0) heap.refuse_after--;
    return false;
}

void *plat_heap_alloc(std::size_t size) {
    if (heap_refuses(size)) return nullptr;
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
void plat_heap_reset() { heap = {}; }
long plat_heap_alloc_count() { return heap.allocs; }
long plat_heap_free_count() { return heap.frees; }
