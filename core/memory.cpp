// Checked allocation and the bump arena (see memory.h). State: the fatal switch, the one-byte
// reporting guard and the current arena. Main thread only. Every heap call goes through the
// platform's heap seam so that tests can make the heap refuse.
#include "core/memory.h"

#include <cstring>

#include "core/errors.h"
#include "core/msg.h"
#include "core/pages.h"
#include "core/services.h"
#include "platform/files.h"
#include "platform/heap.h"

int mem_fail_fatal = 1;

static struct {
    unsigned char reporting; // set while a shortage is being reported
    MemArena *arena;         // the current arena, or null
} mem;

// Reports a shortage: the provider's fatal road (or the quit when there is no provider) while
// failures are fatal, else error text 32 in the error window. A failure during the report is
// not reported again.
static void mem_report_shortage() {
    if (mem.reporting) return;
    mem.reporting = 1;
    if (mem_fail_fatal == 1) {
        if (app_swapper) {
            try {
                app_swapper->fatal("Manque de mémoire pour l'application");
            } catch (...) {
                // The application's provider ends the program on this road; a provider that
                // returns leaves the caller with its null result.
            }
        } else {
            app_quit(APP_EXIT_FAILURE);
        }
    } else {
        msg_format_error(32);
        error_show(0);
    }
    mem.reporting = 0;
}

void *mem_alloc(std::size_t size) {
    void *block = plat_heap_alloc(size);
    if (block) return block;
    if (mem.reporting) return nullptr;
    mem_report_shortage();
    return nullptr;
}

void *mem_free(void *block) {
    if (block) plat_heap_free(block);
    return nullptr;
}

// The resize comes first: probing with a second block of the new size would double the peak
// and, in fatal mode, could end the program for a resize that would have worked. The shortage
// is reported only when the resize itself fails; the old block then stays valid.
void *mem_realloc(void *block, std::size_t size) {
    if (!block) return mem_alloc(size);
    void *moved = plat_heap_realloc(block, size);
    if (moved) return moved;
    if (!mem.reporting) mem_report_shortage();
    return nullptr;
}

int mem_report_full(void *context, int report) {
    (void)context;
    if (report != 0 && !mem.reporting) mem_report_shortage();
    return 0;
}

void mem_available(long long *out) {
    if (!out) return;
    *out = plat_mem_available() + swapper_spare_bytes();
}

// A block header over a zero-filled data area of the given size, or null.
static MemArenaBlock *arena_block_of_size(std::size_t size) {
    auto *block = (MemArenaBlock *)mem_alloc(sizeof(MemArenaBlock));
    if (!block) return nullptr;
    block->base = (unsigned char *)mem_alloc(size);
    if (!block->base) {
        mem_free(block);
        return nullptr;
    }
    std::memset(block->base, 0, size);
    block->next = nullptr;
    block->cursor = block->base;
    block->end = block->base + size;
    return block;
}

MemArenaBlock *arena_block_new() { return arena_block_of_size(arena_block_bytes); }

MemArena *arena_begin() {
    MemArena *previous = mem.arena;
    auto *arena = (MemArena *)mem_alloc(sizeof(MemArena));
    if (!arena) return previous;
    arena->first = arena->current = arena_block_new();
    if (!arena->first) {
        mem_free(arena);
        return previous;
    }
    mem.arena = arena;
    return previous;
}

// A request larger than a block's data area gets a zero-filled block of its own size, linked
// after the current block so that arena_free_all frees it with the rest.
static void *arena_alloc_oversized(MemArena *arena, std::size_t size) {
    MemArenaBlock *block = arena_block_of_size(size);
    if (!block) return nullptr;
    block->cursor = block->end; // full: nothing else goes into it
    block->next = arena->current->next;
    arena->current->next = block;
    // The current block stays current.
    return block->base;
}

void *arena_alloc(std::size_t size) {
    MemArena *arena = mem.arena;
    if (!arena || !arena->current) return nullptr;
    size = (size + 3) & ~std::size_t(3);
    if (size >= arena_block_bytes) return arena_alloc_oversized(arena, size);
    MemArenaBlock *block = arena->current;
    if (block->cursor + size < block->end) {
        void *result = block->cursor;
        block->cursor += size;
        return result;
    }
    // Move on, skipping full oversized blocks left behind the current one.
    MemArenaBlock *next = block->next;
    while (next && next->end - next->base != (std::ptrdiff_t)arena_block_bytes) next = next->next;
    if (next) {
        next->cursor = next->base;
    } else {
        next = arena_block_new();
        if (!next) return nullptr;
        next->next = block->next;
        block->next = next;
    }
    arena->current = next;
    void *result = next->cursor;
    next->cursor += size;
    return result;
}

MemArena *arena_select(MemArena *arena) {
    MemArena *previous = mem.arena;
    mem.arena = arena;
    return previous;
}

void arena_free_all() {
    MemArena *arena = mem.arena;
    if (!arena) return;
    for (MemArenaBlock *block = arena->first; block;) {
        MemArenaBlock *next = block->next;
        mem_free(block->base);
        mem_free(block);
        block = next;
    }
    mem_free(arena);
    mem.arena = nullptr;
}

MemArena *arena_current() { return mem.arena; }

void arena_rewind() {
    MemArena *arena = mem.arena;
    if (!arena || !arena->first) return;
    arena->current = arena->first;
    arena->current->cursor = arena->current->base;
}
