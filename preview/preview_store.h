// The preview's "Shade" line store: the preview picture, one record of W pixels 0x00RRGGBB per
// preview line (line 0 the bottom one, leftmost pixel first), in the pages of the pool "Shade"
// so that a large preview needs no contiguous block, and the line that the main loop holds locked
// while it refines it. State (preview_store.cpp): the store. Created and re-created by the shell
// whenever the preview geometry changes; read by the main loop, the redraw and the tools.
#pragma once

#include <cstdint>

#include "core/paged_array.h"

struct ShadeStore {
    CFicSwap *pool;         // "Shade", or null
    PagedArraySized *lines; // record L is line L; null without a store
    PagedCursor locked;     // the line being refined; empty when none
};
extern ShadeStore preview_store;

// Frees an existing store, then creates the pool and H lines, each a copy of the line buffer of
// the preview geometry filled with grey 0xCCCCCC. Without the application's page provider there
// is nowhere to keep lines, and no store is made.
void preview_store_create();
// Releases the locked line, destroys the lines and the pool, and raises the main loop's restart.
void preview_store_free();
// The cursor of line L (its address is the line's first pixel); empty without a store or for a
// line outside it.
PagedCursor preview_store_line(int line);
std::uint32_t *preview_store_pixels(int line); // the same as pixels; null when absent

// The main loop's locked line.
void preview_store_lock_line(int line);
void preview_store_release_line();
std::uint32_t *preview_store_locked_pixels(); // null when no line is locked
