// The exported containers' host-side extras: the array's private resize and the small cursor
// with which the plug-in engine walks its list of plugs. The exported functions themselves are
// declared in plugins/plug_abi.h. No state of their own; called by the engine and by plugs.
#pragma once

#include <cstdint>

#include "plugins/plug_abi.h"

// Replaces the block by one of n bytes holding the first bytes of the old one; taille = n.
// 1, or 0 when the heap refuses (the array is then unchanged). n = 0 asks the heap for one byte.
int32_t tableau_dyn_resize(tableau_dyn *t, uint32_t n);

// A walk over an array of records: the first record is fetched only when the array was not
// empty at the start; more() compares the index with the current count, so records added or
// removed during the walk are respected.
struct TableauCursor {
    uint32_t index = 0;
    uint32_t count_at_start = 0;
    const tableau_dyn *array = nullptr;
};

// Starts a walk over array and fetches its first record into out when there is one.
void tableau_cursor_start(TableauCursor *c, const tableau_dyn *array, void *out);
bool tableau_cursor_more(const TableauCursor *c);
// Steps to the next record and fetches it into out when it is still below the count.
void tableau_cursor_next(TableauCursor *c, void *out);
