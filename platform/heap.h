// The C heap seam: every heap call of core/ goes through these three functions so that tests can
// make the heap refuse (after n more calls, or above a size) and count the calls. This is how the
// out-of-memory roads are tested.
#pragma once

#include <cstddef>

void *plat_heap_alloc(std::size_t size);
void *plat_heap_realloc(void *block, std::size_t size);
void plat_heap_free(void *block);

// Test controls. A refusal answers null as a real shortage would.
void plat_heap_refuse_after(long calls);     // refuse every call after this many more succeed; -1 never
void plat_heap_refuse_above(std::size_t size); // refuse requests above size; 0 never
void plat_heap_reset();                      // back to a heap that never refuses; counters cleared
long plat_heap_alloc_count();                // successful alloc and realloc calls since the reset
long plat_heap_free_count();                 // free calls with a non-null block since the reset
