// Paged arrays: growable arrays of fixed-size records kept in the 64 KB pages of one pool
// (pages.h). Records never move and never straddle a page, so a record is named for its whole
// life by a 32-bit paged reference: the page index in the low 16 bits, the byte offset in the
// high 16 bits, all bits set for none. Also here: the helpers that resolve a face's vertex
// references and the progress ticks of long passes.
// Main thread only, but for the record lookups, which the shading workers make too: each array
// keeps one cached cursor that every lookup on the main thread overwrites, except inside a
// batch on several threads.
#pragma once

#include <cstdint>

#include "core/pages.h"

using PagedRef = std::uint32_t;
constexpr PagedRef paged_ref_none_value = 0xFFFFFFFFu;
constexpr int paged_array_max_pages = 0xFFFF; // page 0xFFFF never appears in a valid reference

// The one global none reference, built before main; accessors with no record point at it.
extern PagedRef paged_ref_none;
void paged_ref_init_none2(PagedRef *ref);
void paged_ref_scope_end2(PagedRef *ref);

constexpr PagedRef paged_ref_make(int page, int offset) {
    return (PagedRef)(page & 0xFFFF) | ((PagedRef)(offset & 0xFFFF) << 16);
}
constexpr int paged_ref_page(PagedRef ref) { return (int)(ref & 0xFFFF); }
constexpr int paged_ref_offset(PagedRef ref) { return (int)(ref >> 16); }

struct PagedCursor {
    SwapPage *page;
    unsigned char *address;
    bool empty() const { return address == nullptr; }
};
constexpr PagedCursor paged_cursor_empty{nullptr, nullptr};

struct PagedArray {
    SwapPage **pages;
    int page_count;
    int capacity;
    int count;
    PagedRef last;
    PagedRef next;
    PagedCursor cursor;
    CFicSwap *pool;
};

struct PagedArraySized : PagedArray {
    int record_size;
    int page_record_bytes; // record size × records per page
};

struct ProgressTicker {
    int items;
    int step;
    int bar;
    int own_accumulator;
    int *accumulator;
    unsigned char cancel;
};

constexpr int paged_records_per_page(int s) { return page_bytes / s; }

void paged_array_init(PagedArray *array, CFicSwap *pool);
void paged_array_init_sized(PagedArraySized *array, CFicSwap *pool, int s);
// An append beyond the last possible page adds nothing and returns the empty cursor.
PagedCursor paged_array_append(PagedArray *array, int s);
PagedCursor paged_array_append_sized(PagedArraySized *array);
PagedCursor paged_array_pop(PagedArray *array, int s);
// Lookups of a record number at or beyond the count give the empty cursor.
PagedCursor paged_array_at_grow(PagedArraySized *array, int i);
PagedCursor paged_array_face_cursor(PagedArray *faces, int face_index);
// The same lookup without keeping the cursor in the array, for readers on several threads at
// once (the ray engine's build), which must not write the array they all read.
PagedCursor paged_array_face_peek(const PagedArray *faces, int face_index);
// A reference: none, or a page beyond the page count, gives the empty cursor.
PagedCursor paged_array_resolve(PagedArray *array, PagedRef ref);
// Grows the page table to room for `pages` pages at once (unused slots null), so that appends
// up to that many pages never move it: readers on other threads may then look records up with
// paged_array_resolve_shared while one writer at a time appends.
void paged_array_reserve_pages(PagedArray *array, int pages);
// The address of a record by reference without touching the array's cursor or its counts: only
// the page table's slot is read. Null for none or a page not made. For arrays whose page table
// was reserved whole (paged_array_reserve_pages), on any thread.
inline unsigned char *paged_array_resolve_shared(const PagedArray *array, PagedRef ref);
void paged_array_clear(PagedArray *array);
void paged_array_destroy(PagedArray *array);
void paged_array_add_page(PagedArray *array);
void paged_array_drop_page_entry(PagedArray *array, int i);
void paged_array_grow_to(PagedArraySized *array, int i, PagedRef ref, int s);
void page_table_free(PagedArray *array);

PagedRef paged_ref_advance(PagedRef ref, int s);
void paged_cursor_seek(PagedCursor *cursor, int page, int offset);
inline void paged_cursor_dtor(PagedCursor *) {}

// Face records: 16-bit material number at byte 2, vertex references at bytes 4, 8 and 12.
// Vertex records: the position as three doubles at the start.
void face_vertex_cursors_clear(PagedCursor *cursors);
void face_vertex_cursors_init(PagedCursor *cursors, PagedArray *vertices, const void *face);
void face_vertex_cursors_from_u16(PagedCursor *cursors, PagedArray *vertices, const std::uint16_t *six);
void face_vertex_cursors_from_refs(PagedCursor *cursors, PagedArray *vertices, const PagedRef *refs);
void face_vertex_cursors_reset(PagedCursor *cursors);
void ref8_list_init(PagedCursor *list);
void ref8_list_resolve(PagedCursor *list, PagedArray *array, const PagedRef *refs);
void ref8_list_construct(PagedCursor *list, PagedArray *array, const PagedRef *refs);
PagedRef paged_ref_from_index(PagedArraySized *array, int i);

void swap_progress_tick(ProgressTicker *ticker);
void swap_progress_tick_cancel(ProgressTicker *ticker);

// The lookup is inline: it sits in the inner loops of the renderer and the preview. A valid
// record's byte position is below 65535 pages of 65536 bytes, so it fits unsigned 32 bits, whose
// division is several times cheaper than a 64-bit one.
inline PagedCursor paged_array_at(PagedArraySized *array, int i) {
    if ((unsigned)i >= (unsigned)array->count) {
        array->cursor = paged_cursor_empty;
        return array->cursor;
    }
    unsigned position = (unsigned)i * (unsigned)array->record_size;
    unsigned page = position / (unsigned)array->page_record_bytes;
    unsigned offset = position - page * (unsigned)array->page_record_bytes;
    array->cursor.page = array->pages[page];
    array->cursor.address = array->cursor.page->buffer.memory + offset;
    return array->cursor;
}

inline unsigned char *paged_array_resolve_shared(const PagedArray *array, PagedRef ref) {
    int page = paged_ref_page(ref);
    if (ref == paged_ref_none_value || page >= array->capacity) return nullptr;
    const SwapPage *p = array->pages[page];
    return p ? p->buffer.memory + paged_ref_offset(ref) : nullptr;
}
