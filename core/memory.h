// Checked allocation and the bump arena. All heap memory of the procedural code is taken through
// mem_alloc, mem_realloc and mem_free, which report a shortage to the user themselves and end the
// program by default; a caller that can live without a large optional buffer clears
// mem_fail_fatal around that one allocation and handles the null result. The bump arena hands
// out many small zero-filled blocks that are freed together (the shader library's rescan, the
// smoothing pass).
#pragma once

#include <cstddef>

// 1: a failed allocation ends the program; 0: it shows error text 32 and returns null.
extern int mem_fail_fatal;

void *mem_alloc(std::size_t size);
void *mem_free(void *block); // returns null; a null block is ignored
void *mem_realloc(void *block, std::size_t size);
int mem_report_full(void *context, int report); // report 0: nothing reported; returns 0
void mem_available(long long *out);             // free physical bytes plus the provider's spare bytes

constexpr std::size_t arena_block_bytes = 81920; // data area of one arena block

struct MemArenaBlock {
    MemArenaBlock *next;
    unsigned char *base;
    unsigned char *cursor;
    unsigned char *end;
};

struct MemArena {
    MemArenaBlock *first;
    MemArenaBlock *current;
};

MemArena *arena_begin();                 // returns the previously current arena
void *arena_alloc(std::size_t size);     // null when no arena is current
MemArena *arena_select(MemArena *arena); // returns the previously current arena
void arena_free_all();
MemArenaBlock *arena_block_new();
MemArena *arena_current();
void arena_rewind();
