// Paged arrays, references and cursors (see paged_array.h). State: the global none reference.
// Lookups stay one multiplication, one division and two loads, plus one compare that turns none
// and out-of-range numbers into the empty cursor.
#include "core/paged_array.h"

#include <cstring>
#include <stdexcept>

#include "core/memory.h"
#include "core/services.h"
#include "core/threads.h"

// Dynamic initialisation order between source files is not fixed, so static constructors elsewhere
// cannot count on this already holding the none value; code in this file compares with
// paged_ref_none_value instead.
PagedRef paged_ref_none;

void paged_ref_init_none2(PagedRef *ref) { *ref = paged_ref_none_value; }
void paged_ref_scope_end2(PagedRef *) {}

namespace {
struct PagedRefNoneInit {
    PagedRefNoneInit() { paged_ref_init_none2(&paged_ref_none); }
    ~PagedRefNoneInit() { paged_ref_scope_end2(&paged_ref_none); }
} paged_ref_none_init;
} // namespace

// The array's cached cursor is the main thread's outside the batches: a lookup made inside a
// batch on several threads (which only reads records) returns its cursor without storing it,
// on the caller too, whose stores would move the array's line between the workers' caches.
static PagedCursor paged_array_keep_cursor(PagedArray *array, PagedCursor cursor) {
    if (!Quenor::outils::batch_pool::inside_batch()) array->cursor = cursor;
    return cursor;
}

// Does no range check: the caller must already know that page is below page_count.
static PagedCursor paged_array_set_cursor(PagedArray *array, int page, int offset) {
    SwapPage *p = array->pages[page];
    return paged_array_keep_cursor(array, {p, p->buffer.memory + offset});
}

// The refusal path of the storing lookups: outside a batch it also clears the cached cursor, so a
// failed lookup does not leave the previous record there.
static PagedCursor paged_array_empty_cursor(PagedArray *array) {
    return paged_array_keep_cursor(array, paged_cursor_empty);
}

// Overwrites everything without freeing, so it is for a new or destroyed array; on a live one the
// page table would be lost.
void paged_array_init(PagedArray *array, CFicSwap *pool) {
    std::memset((void *)array, 0, sizeof(PagedArray));
    array->last = paged_ref_none_value;
    array->next = paged_ref_make(0, 0);
    array->cursor = paged_cursor_empty;
    array->pool = pool;
}

// page_record_bytes is what a full page holds in whole records, which can be less than page_bytes;
// paged_array_grow_to writes it into the pages it fills.
void paged_array_init_sized(PagedArraySized *array, CFicSwap *pool, int s) {
    paged_array_init(array, pool);
    array->record_size = s;
    array->page_record_bytes = s * paged_records_per_page(s);
}

PagedRef paged_ref_advance(PagedRef ref, int s) {
    int offset = paged_ref_offset(ref);
    // The next record starts at offset + s and must end by offset + 2 * s, since a record never
    // straddles two pages. If a page had 100 bytes and s were 30, offset 30 would give 60 (90
    // fits), and offset 60 would give offset 0 of the next page (120 does not).
    if (offset + 2 * s > page_bytes) return paged_ref_make(paged_ref_page(ref) + 1, 0);
    return paged_ref_make(paged_ref_page(ref), offset + s);
}

// The new record takes the place next already names, which may lie on a page not yet created. That
// page is added before count, last and next change, so an exception from there leaves them as they
// were. The record's bytes are not written here.
PagedCursor paged_array_append(PagedArray *array, int s) {
    int page = paged_ref_page(array->next);
    if (page >= paged_array_max_pages) return paged_array_empty_cursor(array);
    if (page >= array->page_count) paged_array_add_page(array);
    array->count++;
    array->last = array->next;
    int offset = paged_ref_offset(array->last);
    array->pages[page]->bytes_used = offset + s;
    array->next = paged_ref_advance(array->next, s);
    return paged_array_set_cursor(array, page, offset);
}

PagedCursor paged_array_append_sized(PagedArraySized *array) {
    return paged_array_append(array, array->record_size);
}

// The inverse of paged_ref_advance. From offset 0 it goes to the last slot of the page before:
// with s = 20 and four records a page, (2, 0) becomes (1, 60). It must not be given the first
// record, which has no predecessor.
static PagedRef paged_ref_step_back(PagedRef ref, int s) {
    int offset = paged_ref_offset(ref);
    if (offset == 0) return paged_ref_make(paged_ref_page(ref) - 1, s * (paged_records_per_page(s) - 1));
    return paged_ref_make(paged_ref_page(ref), offset - s);
}

// Returns a cursor to the record that is now last, not to the one removed. Pages are kept, so
// later appends reuse them.
PagedCursor paged_array_pop(PagedArray *array, int s) {
    if (array->count <= 0) return paged_array_empty_cursor(array);
    array->count--;
    // Handled apart because stepping back from page 0, offset 0 would give page -1.
    if (array->count == 0) {
        // Popping the only record leaves the array empty; its pages stay.
        if (array->page_count > 0) array->pages[0]->bytes_used = 0;
        array->last = paged_ref_none_value;
        array->next = paged_ref_make(0, 0);
        return paged_array_empty_cursor(array);
    }
    array->last = paged_ref_step_back(array->last, s);
    array->next = paged_ref_step_back(array->next, s);
    int page = paged_ref_page(array->last);
    int offset = paged_ref_offset(array->last);
    array->pages[page]->bytes_used = offset + s;
    return paged_array_set_cursor(array, page, offset);
}

// With s = 20 and four records a page, record 9 is on page 2 (9 / 4) at offset 20 (9 % 4 = 1).
static PagedRef paged_ref_of_record(int i, int s) {
    int per_page = paged_records_per_page(s);
    return paged_ref_make(i / per_page, (i % per_page) * s);
}

PagedCursor paged_array_at_grow(PagedArraySized *array, int i) {
    if (i < 0) return paged_array_empty_cursor(array);
    if (i >= array->count) {
        int s = array->record_size;
        // This test must come before growing: at the page limit paged_array_add_page returns
        // without adding, and the loop in paged_array_grow_to would then never end.
        if (i / paged_records_per_page(s) >= paged_array_max_pages) return paged_array_empty_cursor(array);
        paged_array_grow_to(array, i, paged_ref_of_record(i, s), s);
    }
    return paged_array_at(array, i);
}

// Expects i to be at or past count, and ref to be the place of record i; records skipped over are
// not written here. With s = 20, four records a page and one page present, i = 9 adds pages 1 and
// 2, marks pages 0 and 1 as holding 80 bytes and page 2 as holding 40, and leaves count at 10.
void paged_array_grow_to(PagedArraySized *array, int i, PagedRef ref, int s) {
    int page = paged_ref_page(ref);
    while (array->page_count <= page) {
        if (array->page_count > 0) array->pages[array->page_count - 1]->bytes_used = array->page_record_bytes;
        paged_array_add_page(array);
    }
    array->count = i + 1;
    array->last = ref;
    array->next = paged_ref_advance(ref, s);
    array->pages[page]->bytes_used = paged_ref_offset(ref) + s;
}

PagedCursor paged_array_face_cursor(PagedArray *faces, int face_index) {
    // The unsigned compare rejects negative indexes as well, since -1 becomes the largest unsigned
    // value.
    if ((unsigned)face_index >= (unsigned)faces->count) return paged_array_empty_cursor(faces);
    constexpr int face_bytes = 44;
    constexpr int faces_per_page = paged_records_per_page(face_bytes);
    return paged_array_set_cursor(faces, face_index / faces_per_page, (face_index % faces_per_page) * face_bytes);
}

// Leaves the array's cached cursor alone even outside a batch, which lets it take a const array.
PagedCursor paged_array_face_peek(const PagedArray *faces, int face_index) {
    if ((unsigned)face_index >= (unsigned)faces->count) return paged_cursor_empty;
    constexpr int face_bytes = 44;
    constexpr int faces_per_page = paged_records_per_page(face_bytes);
    SwapPage *p = faces->pages[face_index / faces_per_page];
    return {p, p->buffer.memory + (face_index % faces_per_page) * face_bytes};
}

PagedCursor paged_array_resolve(PagedArray *array, PagedRef ref) {
    int page = paged_ref_page(ref);
    // Only the page is checked, not the offset or the record count, so the reference must name a
    // real record start.
    if (page >= array->page_count) return paged_array_empty_cursor(array);
    return paged_array_set_cursor(array, page, paged_ref_offset(ref));
}

// Pages go from the last to the first, so removing an entry never shifts others. The page table
// and its capacity stay for reuse.
void paged_array_clear(PagedArray *array) {
    array->count = 0;
    array->cursor = paged_cursor_empty;
    while (array->page_count > 0) {
        int i = array->page_count - 1;
        swap_page_drop(array->pages[i]);
        paged_array_drop_page_entry(array, i);
    }
    array->last = paged_ref_none_value;
    array->next = paged_ref_make(0, 0);
}

// The table is freed even when dropping a page throws, and the exception still reaches the caller.
void paged_array_destroy(PagedArray *array) {
    try {
        paged_array_clear(array);
    } catch (...) {
        page_table_free(array);
        throw;
    }
    page_table_free(array);
}

// The page table grows through the checked reallocation, so a refusal takes the out-of-memory
// road (reported there) and reaches the caller as the provider's exception, never as a null
// table.
void paged_array_add_page(PagedArray *array) {
    if (array->page_count >= paged_array_max_pages) return;
    if (array->page_count >= array->capacity) {
        // Capacity runs 2, 4, 8 and so on, or doubles from what paged_array_reserve_pages set.
        int capacity = array->capacity ? array->capacity * 2 : 2;
        auto *table = (SwapPage **)mem_realloc(array->pages, sizeof(SwapPage *) * capacity);
        if (!table) throw std::runtime_error("La mémoire est saturée");
        for (int k = array->capacity; k < capacity; ++k) table[k] = nullptr;
        array->pages = table;
        array->capacity = capacity;
    }
    // page_count rises only after the page exists, so an exception from its creation leaves the
    // count right.
    array->pages[array->page_count] = swap_page_create(array, array->page_count);
    array->page_count++;
}

// Removes only the table entry; the page itself must be dropped by the caller first, as
// paged_array_clear does.
void paged_array_drop_page_entry(PagedArray *array, int i) {
    if (i < 0 || i >= array->page_count) return;
    for (int k = i; k + 1 < array->page_count; ++k) array->pages[k] = array->pages[k + 1];
    array->page_count--;
    array->pages[array->page_count] = nullptr; // a slot past the pages never names a freed one
}

// Reserves table slots, not pages: page_count is unchanged and no page is created.
void paged_array_reserve_pages(PagedArray *array, int pages) {
    if (pages > paged_array_max_pages) pages = paged_array_max_pages;
    if (pages <= array->capacity) return;
    auto *table = (SwapPage **)mem_realloc(array->pages, sizeof(SwapPage *) * pages);
    if (!table) throw std::runtime_error("La mémoire est saturée");
    for (int k = array->capacity; k < pages; ++k) table[k] = nullptr;
    array->pages = table;
    array->capacity = pages;
}

void page_table_free(PagedArray *array) {
    array->pages = (SwapPage **)mem_free(array->pages);
    array->capacity = 0;
}

// Moves a cursor within its own array, found through the page's owner; an empty cursor stays
// empty. A place past the last record empties it: with last at (2, 40), (1, 60) is accepted and
// (2, 60) is not.
void paged_cursor_seek(PagedCursor *cursor, int page, int offset) {
    if (cursor->empty() || !cursor->page) return;
    PagedArray *array = cursor->page->owner;
    PagedRef last = array->last;
    if (last == paged_ref_none_value) {
        *cursor = paged_cursor_empty;
        return;
    }
    int last_page = paged_ref_page(last);
    if (page < last_page || (page == last_page && offset <= paged_ref_offset(last))) {
        cursor->page = array->pages[page];
        cursor->address = cursor->page->buffer.memory + offset;
    } else {
        *cursor = paged_cursor_empty;
    }
}

// Same lookup as paged_array_resolve but without storing the cached cursor, so filling a list of
// cursors does not disturb it.
static PagedCursor paged_resolve_copy(PagedArray *array, PagedRef ref) {
    int page = paged_ref_page(ref);
    if (page >= array->page_count) return paged_cursor_empty;
    return {array->pages[page], array->pages[page]->buffer.memory + paged_ref_offset(ref)};
}

void face_vertex_cursors_clear(PagedCursor *cursors) {
    for (int k = 0; k < 3; ++k) cursors[k] = paged_cursor_empty;
}

void face_vertex_cursors_init(PagedCursor *cursors, PagedArray *vertices, const void *face) {
    PagedRef refs[3];
    // The three vertex references start 4 bytes into the face record; copying them out avoids any
    // alignment demand on face.
    std::memcpy(refs, (const unsigned char *)face + 4, sizeof refs);
    face_vertex_cursors_from_refs(cursors, vertices, refs);
}

// The six numbers are three pairs of page and offset, one pair for each vertex.
void face_vertex_cursors_from_u16(PagedCursor *cursors, PagedArray *vertices, const std::uint16_t *six) {
    for (int k = 0; k < 3; ++k) cursors[k] = paged_resolve_copy(vertices, paged_ref_make(six[2 * k], six[2 * k + 1]));
}

void face_vertex_cursors_from_refs(PagedCursor *cursors, PagedArray *vertices, const PagedRef *refs) {
    for (int k = 0; k < 3; ++k) cursors[k] = paged_resolve_copy(vertices, refs[k]);
}

void face_vertex_cursors_reset(PagedCursor *cursors) {
    for (int k = 0; k < 3; ++k)
        if (!cursors[k].empty()) cursors[k] = paged_cursor_empty;
}

void ref8_list_init(PagedCursor *list) {
    for (int k = 0; k < 8; ++k) list[k] = paged_cursor_empty;
}

void ref8_list_resolve(PagedCursor *list, PagedArray *array, const PagedRef *refs) {
    for (int k = 0; k < 8; ++k) {
        if (refs[k] == paged_ref_none_value) {
            // The first none ends the list: the inner loop carries on with the same k and empties
            // the rest, so references after a none are ignored.
            for (; k < 8; ++k) list[k] = paged_cursor_empty;
            return;
        }
        list[k] = paged_resolve_copy(array, refs[k]);
    }
}

void ref8_list_construct(PagedCursor *list, PagedArray *array, const PagedRef *refs) {
    ref8_list_init(list);
    ref8_list_resolve(list, array, refs);
}

// Pure arithmetic: i is not compared with count, so the result may name a record that does not
// exist yet.
PagedRef paged_ref_from_index(PagedArraySized *array, int i) {
    if (i < 0) return paged_ref_none_value;
    return paged_ref_of_record(i, array->record_size);
}

// Adds 127 a call and moves the bar only once step is reached: with step 1000, the eighth call
// passes on 1016 and starts again from 0. The result is true when items is a multiple of 512, zero
// included; items is not advanced here, so the caller must count it.
static bool swap_progress_accumulate(ProgressTicker *ticker) {
    *ticker->accumulator += 127;
    if (*ticker->accumulator >= ticker->step) {
        progress_advance(ticker->bar, *ticker->accumulator);
        *ticker->accumulator = 0;
    }
    return ticker->items % 512 == 0;
}

void swap_progress_tick(ProgressTicker *ticker) {
    if (swap_progress_accumulate(ticker)) {
        timer_run_due();
        ui_idle_hook();
    }
}

void swap_progress_tick_cancel(ProgressTicker *ticker) {
    if (swap_progress_accumulate(ticker)) {
        // Messages are handled before progress_abort is read, so an abort raised by one of them is
        // seen in this same call. Between these rounds cancel keeps its old value.
        pump_message();
        ticker->cancel = progress_abort;
        timer_run_due();
        ui_idle_hook();
    }
}
