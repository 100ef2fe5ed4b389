// The item buffer (see itembuf.h). State, all in the one struct below: the sizes of the internal
// grid; the line buffers (two colour and extended lines chosen by parity plus one face, material
// and fragment line without antialiasing, 2a + 3 line sets with it and the sets of the lines
// built ahead: a of them between two grid lines on one worker, a batch of bands on several),
// the depth line and the output lines; the per-line heads used while faces are filed and the
// per-line start references that the line loops walk; the paged array of 8-slot list records in
// the pool "Render"; the loop's active edge table (opaque and see-through active lists, active
// records and waiting edges, each from a free list refilled 50 at a time from blocks that are
// kept for the next render) and the workers' tables for bands; the faces in activation order
// with their last lines, for the bands; the fragments' free list and blocks, with the lock the
// workers take it under; the second of the last message pump; and the visibility steps of the
// running line loop (the item buffer's own, or the panorama's cylindrical ones, so that both
// pictures go through the one loop).
//
// Coordinates turned into line and column numbers are clamped in double before any conversion
// to int, and faces whose projection is not finite are dropped: a face touching the eye or
// grazing it would otherwise give 0/0 or values far beyond int. A clipped face lies half a pixel
// inside the clamp bounds, so the clamps never change a normal face.
#include "render/itembuf.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "app/winproc.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/threads.h"
#include "materials/material.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "render/antialias.h"
#include "render/camera.h"
#include "render/clip.h"
#include "render/focus_blur.h"
#include "render/rayscene.h"
#include "render/shade_batch.h"
#include "render/render_output.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

constexpr int list_slots = 8;
constexpr int pool_refill = 50; // records and fragments per block
constexpr int line_sets_max = 2 * aa_level_max + 3;
constexpr std::int32_t material_line_none = material_none;

// A chain record of a line's face list: the next record, then eight face slots (none = free).
struct ListRecord {
    PagedRef next;
    PagedRef slots[list_slots];
};
static_assert(sizeof(ListRecord) == 36);

// x and depth at the current line, their increments per line downward, and the edge's last line.
struct ItemEdge {
    double x, depth, dx, d_depth;
    std::int32_t end_line;
};

struct WaitingEdge {
    ItemEdge edge;
    std::int32_t start_line;
    WaitingEdge *next; // the polygon's next waiting edge, or the next free record
};

struct ActivePolygon {
    PagedRef face;
    std::int32_t material;
    ItemEdge left, right;
    WaitingEdge *waiting; // null when no edge waits
    ActivePolygon *next;
};

// Blocks that are never given back: kept here so that the next render reuses them.
struct BlockList {
    void **blocks;
    int count;
    int capacity;
};

// An active edge table: the opaque and see-through active lists, their record and waiting-edge
// pools, the depth line and the set the fill and filing steps write (null: the loop's current
// set). The line loop's own table is ib.main; with several workers each worker builds bands of
// lines with a table of its own (quiet: its blocks come from the heap seam, a shortage throws,
// and its fragments are taken from the shared free list under the fragment lock).
struct ItemTable {
    ActivePolygon *opaque;
    ActivePolygon *seethrough;
    ActivePolygon *active_free;
    BlockList active_blocks;
    WaitingEdge *edge_free;
    BlockList edge_blocks;
    Fragment *fragment_free; // quiet tables only
    double *depth;
    LineSet *target;
    bool quiet;
};

// A face filed under a line, in the order the line loop activates them (lines from the top,
// each in its list order): the line it is filed under and the last line its record is drawn on
// (int max when it is never drawn).
struct FiledFace {
    PagedRef face;
    std::int32_t first, last;
};

static struct {
    bool allocated;
    int level;
    int width, height; // internal grid W' x H'
    int out_width;     // output pixels per line
    double *depth;
    std::uint32_t *plain_colour[2];
    ExtPixel *plain_extended[2];
    PagedRef *plain_faces;
    std::int32_t *plain_materials;
    Fragment **plain_fragments;
    int plain_has_fragments;
    LineSet sets[line_sets_max];
    int set_count;
    // With antialiasing, the buffers of the lines built ahead (while the workers shade a grid
    // line on one worker, in bands on several): lines ahead_low to ahead_top - 1 are in
    // ahead[ahead_top - 1 - y], and on one worker the edges of lines above ahead_low up to
    // ahead_top have been stepped.
    LineSet *ahead;
    int ahead_count;
    int ahead_top, ahead_low;
    // Bands (several workers): the faces in activation order, filed_end[y] of them filed under
    // line y or above, the indexes of the tall ones, and one table per worker.
    bool bands;
    // With bands and no focus staging, the grid lines built in bands (every step-th line from
    // grid_top down) are shaded there too; extended: the loop's pixel kind.
    bool grid_ahead;
    int grid_top;
    int extended;
    FiledFace *filed;
    int filed_count;
    int *filed_end;
    int *tall;
    int tall_count;
    ItemTable *band_tables;
    int band_table_count;
    int band_table_width;
    std::uint32_t *output;
    ExtPixel *output_extended;
    ListRecord *heads; // while faces are filed
    PagedRef *starts;
    PagedArraySized lists;
    ItemTable main;
    Fragment *fragment_free;
    BlockList fragment_blocks;
    std::mutex fragment_lock; // the shared fragment list while workers build bands
    std::int64_t last_pump_second;
    const LineVisibility *visibility; // of the running line loop
} ib;

// ---- clamped conversions ----

static double clamp_to(double v, double low, double high) {
    if (!(v >= low))
        return low; // also NaN
    return v > high ? high : v;
}

// The line (or column) whose centre lies at or below v: rounded down, so that a range from
// -0.5 to 0.9 (a clipped face on the bottom line) still covers the centre of line 0, which
// truncation toward zero would take for an empty range. -1 stands for every v below 0.
static int floor_clamped(double v, int high) { return (int)std::floor(clamp_to(v, -1.0, high)); }
static int ceil_clamped(double v, int high) { return (int)std::ceil(clamp_to(v, 0.0, high)); }

// ---- pools: active records, waiting edges and fragments ----

static bool block_list_add(BlockList *list, void *block) {
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        auto *grown = (void **)mem_realloc(list->blocks, sizeof(void *) * capacity);
        if (!grown)
            return false;
        list->blocks = grown;
        list->capacity = capacity;
    }
    list->blocks[list->count++] = block;
    return true;
}

// A block of 50 records of the given size, kept in the list; null when memory is short.
static void *pool_block(BlockList *list, std::size_t record_bytes) {
    void *block = mem_alloc(record_bytes * pool_refill);
    if (!block)
        return nullptr;
    if (!block_list_add(list, block)) {
        mem_free(block);
        return nullptr;
    }
    return block;
}

// The same on a worker, which reports nothing to the user: a shortage throws, and the batch
// carries it to the loop as a failed render.
static void *pool_block_quiet(BlockList *list, std::size_t record_bytes) {
    if (list->count == list->capacity) {
        int capacity = list->capacity ? list->capacity * 2 : 16;
        auto *grown = (void **)plat_heap_realloc(list->blocks, sizeof(void *) * capacity);
        if (!grown)
            throw std::bad_alloc();
        list->blocks = grown;
        list->capacity = capacity;
    }
    void *block = plat_heap_alloc(record_bytes * pool_refill);
    if (!block)
        throw std::bad_alloc();
    list->blocks[list->count++] = block;
    return block;
}

static void *table_block(ItemTable *table, BlockList *list, std::size_t record_bytes) {
    return table->quiet ? pool_block_quiet(list, record_bytes) : pool_block(list, record_bytes);
}

static void block_list_free(BlockList *list) {
    for (int i = 0; i < list->count; ++i)
        mem_free(list->blocks[i]);
    mem_free(list->blocks);
    *list = BlockList{};
}

// A released record of one of the table's free lists, else one of a new block whose records
// join that list; null when memory is short.
template <class Record> static Record *table_record_take(ItemTable *table, BlockList *blocks, Record *&free) {
    if (!free) {
        auto *block = (Record *)table_block(table, blocks, sizeof(Record));
        if (!block)
            return nullptr;
        for (int i = 0; i < pool_refill; ++i) {
            block[i].next = free;
            free = &block[i];
        }
    }
    Record *record = free;
    free = record->next;
    return record;
}

static ActivePolygon *active_record_alloc(ItemTable *table) {
    return table_record_take(table, &table->active_blocks, table->active_free);
}

// A fragment takes a double, a reference and a pointer: each block is 50 fragments of their
// real size, whatever the word size.
Fragment *fragment_node_alloc() {
    if (!ib.fragment_free) {
        auto *block = (Fragment *)pool_block(&ib.fragment_blocks, sizeof(Fragment));
        if (!block)
            return nullptr;
        for (int i = 0; i < pool_refill; ++i) {
            block[i].next = ib.fragment_free;
            ib.fragment_free = &block[i];
        }
    }
    Fragment *fragment = ib.fragment_free;
    ib.fragment_free = fragment->next;
    return fragment;
}

void fragment_node_free(Fragment *fragment) {
    if (!fragment)
        return;
    fragment->next = ib.fragment_free;
    ib.fragment_free = fragment;
}

// Fragments for a worker's table: taken from the shared free list a block's worth at a time,
// under the lock, since the workers building bands take them at once. Outside a band batch the
// shared list is the user-interface thread's alone.
static constexpr int fragment_take = 64;

static Fragment *table_fragment_alloc(ItemTable *table) {
    if (!table->quiet)
        return fragment_node_alloc();
    if (!table->fragment_free) {
        std::lock_guard<std::mutex> hold(ib.fragment_lock);
        for (int i = 0; i < fragment_take; ++i) {
            if (!ib.fragment_free) {
                auto *block = (Fragment *)pool_block_quiet(&ib.fragment_blocks, sizeof(Fragment));
                for (int k = 0; k < pool_refill; ++k) {
                    block[k].next = ib.fragment_free;
                    ib.fragment_free = &block[k];
                }
            }
            Fragment *fragment = ib.fragment_free;
            ib.fragment_free = fragment->next;
            fragment->next = table->fragment_free;
            table->fragment_free = fragment;
        }
    }
    Fragment *fragment = table->fragment_free;
    table->fragment_free = fragment->next;
    return fragment;
}

// A worker table's unused fragments go back to the shared list.
static void table_fragments_return(ItemTable *table) {
    if (!table->fragment_free)
        return;
    std::lock_guard<std::mutex> hold(ib.fragment_lock);
    while (table->fragment_free) {
        Fragment *fragment = table->fragment_free;
        table->fragment_free = fragment->next;
        fragment->next = ib.fragment_free;
        ib.fragment_free = fragment;
    }
}

static void fragments_return_line(Fragment **heads, int width) {
    for (int x = 0; x < width; ++x) {
        Fragment *f = heads[x];
        while (f) {
            Fragment *next = f->next;
            fragment_node_free(f);
            f = next;
        }
        heads[x] = nullptr;
    }
}

ItembufPoolCounts itembuf_pool_counts() {
    return {ib.main.active_blocks.count, ib.fragment_blocks.count, ib.main.edge_blocks.count * pool_refill};
}

// ---- waiting edges ----

// A released record first, else one of a new block; null when memory is short.
static WaitingEdge *waiting_edge_take(ItemTable *table) {
    return table_record_take(table, &table->edge_blocks, table->edge_free);
}

static void waiting_edge_release(ItemTable *table, WaitingEdge *edge) {
    edge->next = table->edge_free;
    table->edge_free = edge;
}

static void waiting_edges_release(ItemTable *table, WaitingEdge *edge) {
    while (edge) {
        WaitingEdge *next = edge->next;
        waiting_edge_release(table, edge);
        edge = next;
    }
}

static void active_record_release(ItemTable *table, ActivePolygon *record) {
    waiting_edges_release(table, record->waiting);
    record->waiting = nullptr;
    record->next = table->active_free;
    table->active_free = record;
}

static void active_list_release(ItemTable *table, ActivePolygon **list) {
    while (*list) {
        ActivePolygon *record = *list;
        *list = record->next;
        active_record_release(table, record);
    }
}

static void table_release_all(ItemTable *table) {
    active_list_release(table, &table->opaque);
    active_list_release(table, &table->seethrough);
}

void render_active_release_all() { table_release_all(&ib.main); }

int render_active_count(int seethrough) {
    int n = 0;
    for (ActivePolygon *r = seethrough ? ib.main.seethrough : ib.main.opaque; r; r = r->next)
        ++n;
    return n;
}

// ---- buffers ----

template <class T> static T *line_alloc(int n) {
    return static_cast<T *>(mem_alloc(sizeof(T) * (std::size_t)(n > 0 ? n : 1)));
}

static double depth_reset_value() {
    return camera.view_type == view_parallel ? std::numeric_limits<double>::max() : 0.0;
}

// The lines of a set, not yet filled; false when memory is short (what was taken stays in the
// set, for line_set_free).
static bool line_set_take(LineSet *set, int width, bool with_colour) {
    *set = LineSet{};
    if (with_colour) {
        set->colour = line_alloc<std::uint32_t>(width);
        set->extended = line_alloc<ExtPixel>(width);
    }
    set->faces = line_alloc<PagedRef>(width);
    set->materials = line_alloc<std::int32_t>(width);
    set->fragments = line_alloc<Fragment *>(width);
    return !((with_colour && (!set->colour || !set->extended)) || !set->faces || !set->materials ||
             !set->fragments);
}

static void line_set_clear(LineSet *set, int width) {
    if (set->colour)
        std::memset(set->colour, 0, sizeof(std::uint32_t) * width);
    if (set->extended)
        std::memset(set->extended, 0, sizeof(ExtPixel) * width);
    for (int x = 0; x < width; ++x)
        set->faces[x] = paged_ref_none_value, set->materials[x] = material_line_none;
    std::memset(set->fragments, 0, sizeof(Fragment *) * width);
}

// A set whose lines could not all be taken holds no fragment, for line_set_free.
static bool line_set_alloc(LineSet *set, int width, bool with_colour) {
    if (!line_set_take(set, width, with_colour)) {
        if (set->fragments)
            std::memset(set->fragments, 0, sizeof(Fragment *) * width);
        return false;
    }
    line_set_clear(set, width);
    return true;
}

static void line_set_free(LineSet *set, int width) {
    if (set->fragments)
        fragments_return_line(set->fragments, width);
    mem_free(set->colour);
    mem_free(set->extended);
    mem_free(set->faces);
    mem_free(set->materials);
    mem_free(set->fragments);
    *set = LineSet{};
}

static bool plain_lines_alloc(int width) {
    for (int i = 0; i < 2; ++i) {
        ib.plain_colour[i] = line_alloc<std::uint32_t>(width);
        ib.plain_extended[i] = line_alloc<ExtPixel>(width);
        if (!ib.plain_colour[i] || !ib.plain_extended[i])
            return false;
        std::memset(ib.plain_colour[i], 0, sizeof(std::uint32_t) * width);
        std::memset(ib.plain_extended[i], 0, sizeof(ExtPixel) * width);
    }
    LineSet shared;
    bool ok = line_set_alloc(&shared, width, false);
    ib.plain_faces = shared.faces;
    ib.plain_materials = shared.materials;
    ib.plain_fragments = shared.fragments;
    ib.plain_has_fragments = 0;
    return ok;
}

static void plain_lines_free(int width) {
    LineSet shared{nullptr, nullptr, ib.plain_faces, ib.plain_materials, ib.plain_fragments, 0};
    line_set_free(&shared, width);
    for (int i = 0; i < 2; ++i) {
        ib.plain_colour[i] = (std::uint32_t *)mem_free(ib.plain_colour[i]);
        ib.plain_extended[i] = (ExtPixel *)mem_free(ib.plain_extended[i]);
    }
    ib.plain_faces = nullptr;
    ib.plain_materials = nullptr;
    ib.plain_fragments = nullptr;
}

static bool level_lines_alloc() {
    if (ib.level == 0) {
        // The output line holds the copy that the focus blur replaces.
        if (!plain_lines_alloc(ib.width))
            return false;
        ib.output = line_alloc<std::uint32_t>(ib.width);
        if (!ib.output)
            return false;
        std::memset(ib.output, 0, sizeof(std::uint32_t) * (std::size_t)ib.width);
        return true;
    }
    ib.set_count = aa_state.line_set_count;
    for (int i = 0; i < ib.set_count; ++i)
        if (!line_set_alloc(&ib.sets[i], ib.width, true))
            return false;
    int ahead = ib.level < aa_level_max ? ib.level : aa_level_max;
    ib.ahead = (LineSet *)mem_alloc(sizeof(LineSet) * (std::size_t)ahead);
    if (!ib.ahead)
        return false;
    for (; ib.ahead_count < ahead; ++ib.ahead_count)
        if (!line_set_alloc(&ib.ahead[ib.ahead_count], ib.width, true))
            return false;
    ib.output = line_alloc<std::uint32_t>(ib.out_width);
    ib.output_extended = line_alloc<ExtPixel>(ib.out_width);
    if (!ib.output || !ib.output_extended)
        return false;
    std::memset(ib.output, 0, sizeof(std::uint32_t) * ib.out_width);
    std::memset(ib.output_extended, 0, sizeof(ExtPixel) * ib.out_width);
    return true;
}

static void level_lines_free() {
    plain_lines_free(ib.width);
    for (int i = 0; i < ib.set_count; ++i)
        line_set_free(&ib.sets[i], ib.width);
    ib.set_count = 0;
    for (int i = 0; i < ib.ahead_count; ++i)
        line_set_free(&ib.ahead[i], ib.width);
    ib.ahead_count = 0;
    ib.ahead = (LineSet *)mem_free(ib.ahead);
    ib.output = (std::uint32_t *)mem_free(ib.output);
    ib.output_extended = (ExtPixel *)mem_free(ib.output_extended);
}

static void filed_faces_free() {
    ib.filed = (FiledFace *)mem_free(ib.filed);
    ib.filed_end = (int *)mem_free(ib.filed_end);
    ib.tall = (int *)mem_free(ib.tall);
    ib.filed_count = ib.tall_count = 0;
}

// The workers' tables, with their blocks (no record of theirs outlives a band).
static void band_tables_free() {
    for (int i = 0; i < ib.band_table_count; ++i) {
        ItemTable *table = &ib.band_tables[i];
        table_release_all(table);
        table_fragments_return(table);
        block_list_free(&table->active_blocks);
        block_list_free(&table->edge_blocks);
        mem_free(table->depth);
    }
    ib.band_tables = (ItemTable *)mem_free(ib.band_tables);
    ib.band_table_count = 0;
    ib.band_table_width = 0;
}

// Everything but the antialiasing marks, which render_aa_setup made before the buffers.
static void itembuf_release() {
    if (!ib.allocated)
        return;
    render_active_release_all();
    level_lines_free();
    filed_faces_free();
    band_tables_free();
    ib.depth = (double *)mem_free(ib.depth);
    ib.main.depth = nullptr;
    ib.heads = (ListRecord *)mem_free(ib.heads);
    ib.starts = (PagedRef *)mem_free(ib.starts);
    paged_array_destroy(&ib.lists);
    ib.allocated = false;
}

void render_buffers_free(int level) {
    (void)level; // the buffers remember their own level
    itembuf_release();
    render_aa_free();
}

// Returns 0, with nothing left allocated, when memory is short.
int render_buffers_alloc(int level) {
    (void)level; // the sizes and the level are those of render_aa_setup
    itembuf_release();
    render_pool_open();
    ib.level = aa_state.level;
    ib.width = aa_state.internal_width;
    ib.height = aa_state.internal_height;
    ib.out_width = aa_state.width;
    paged_array_init_sized(&ib.lists, render_pool, sizeof(ListRecord));
    ib.allocated = true;
    ib.starts = line_alloc<PagedRef>(ib.height);
    ib.depth = line_alloc<double>(ib.width);
    ib.main.depth = ib.depth;
    if (!ib.starts || !ib.depth || !level_lines_alloc()) {
        itembuf_release();
        return 0;
    }
    for (int y = 0; y < ib.height; ++y)
        ib.starts[y] = paged_ref_none_value;
    double reset = depth_reset_value();
    for (int x = 0; x < ib.width; ++x)
        ib.depth[x] = reset;
    return 1;
}

LineSet render_plain_set(int y) {
    int parity = y & 1;
    return LineSet{ib.plain_colour[parity], ib.plain_extended[parity], ib.plain_faces,
                   ib.plain_materials,      ib.plain_fragments,        ib.plain_has_fragments};
}

LineSet *render_aa_set(int index) { return (index >= 0 && index < ib.set_count) ? &ib.sets[index] : nullptr; }

std::uint32_t *render_output_line() { return ib.output; }
ExtPixel *render_output_line_extended() { return ib.output_extended; }
const double *render_depth_line() { return ib.depth; }

PagedRef render_line_start(int y) {
    return (ib.starts && y >= 0 && y < ib.height) ? ib.starts[y] : paged_ref_none_value;
}

int render_line_chain(int y, PagedRef *faces, int capacity, int *records) {
    int count = 0, chained = 0;
    for (PagedRef ref = render_line_start(y); ref != paged_ref_none_value; ++chained) {
        PagedCursor cursor = paged_array_resolve(&ib.lists, ref);
        if (cursor.empty())
            break;
        const ListRecord *record = reinterpret_cast<const ListRecord *>(cursor.address);
        for (PagedRef face : record->slots) {
            if (face == paged_ref_none_value)
                continue;
            if (faces && count < capacity)
                faces[count] = face;
            ++count;
        }
        ref = record->next;
    }
    if (records)
        *records = chained;
    return count;
}

// The face, material and fragment lines the fill and filing steps of a table write.
static LineSet table_lines(const ItemTable *table) {
    if (table->target)
        return *table->target;
    if (ib.level == 0)
        return render_plain_set(0);
    return ib.sets[aa_state.current_set];
}

static void table_mark_fragments(ItemTable *table) {
    if (table->target)
        table->target->has_fragments = 1;
    else if (ib.level == 0)
        ib.plain_has_fragments = 1;
    else
        ib.sets[aa_state.current_set].has_fragments = 1;
}

LineSet render_current_lines() { return table_lines(&ib.main); }

void render_current_lines_mark_fragments() { table_mark_fragments(&ib.main); }

// ---- filing faces under their first line ----

static void list_record_clear(ListRecord *record) {
    record->next = paged_ref_none_value;
    for (PagedRef &slot : record->slots)
        slot = paged_ref_none_value;
}

void render_line_lists_alloc() {
    ib.heads = (ListRecord *)mem_free(ib.heads);
    paged_array_clear(&ib.lists);
    for (int y = 0; y < ib.height; ++y)
        ib.starts[y] = paged_ref_none_value;
    ib.heads = line_alloc<ListRecord>(ib.height);
    if (!ib.heads)
        return;
    for (int y = 0; y < ib.height; ++y)
        list_record_clear(&ib.heads[y]);
}

// Copies a head into a new record chained in front of the line's chain; false when the array
// is full.
static bool line_head_store(int y) {
    PagedCursor cursor = paged_array_append_sized(&ib.lists);
    if (cursor.empty())
        return false;
    ListRecord *record = reinterpret_cast<ListRecord *>(cursor.address);
    *record = ib.heads[y];
    record->next = ib.starts[y];
    ib.starts[y] = ib.lists.last;
    return true;
}

void render_line_file(int y, PagedRef face) {
    if (!ib.heads || y < 0 || y >= ib.height)
        return;
    ListRecord &head = ib.heads[y];
    for (PagedRef &slot : head.slots)
        if (slot == paged_ref_none_value) {
            slot = face;
            return;
        }
    if (!line_head_store(y))
        return;
    list_record_clear(&head);
    head.slots[0] = face;
}

void render_line_lists_finish() {
    if (!ib.heads)
        return;
    for (int y = 0; y < ib.height; ++y)
        if (ib.heads[y].slots[0] != paged_ref_none_value)
            line_head_store(y);
    ib.heads = (ListRecord *)mem_free(ib.heads);
}

// The face's corners in image space; false when a vertex reference names no vertex.
static bool face_image_polygon(const SceneFace *face, ClipPolygon *polygon) {
    if (!scene_root)
        return false;
    for (int k = 0; k < 3; ++k) {
        PagedCursor cursor = paged_array_resolve(&scene_root->vertices, face->vertices[k]);
        if (cursor.empty())
            return false;
        camera_world_to_image(polygon->vertices[k],
                              reinterpret_cast<const SceneVertex *>(cursor.address)->position);
    }
    polygon->count = 3;
    return true;
}

// Image x, y of a clipped vertex: divided by z in the perspective view.
static void projected_xy(const double *v, bool parallel, double *x, double *y) {
    if (parallel) {
        *x = v[0], *y = v[1];
    } else {
        *x = v[0] / v[2], *y = v[1] / v[2];
    }
}

// Lines (or columns) from a range of image coordinates; false when the range lies outside the
// size or between two centres.
static bool range_covers(double low, double high, int size, double *high_line) {
    double lo = (low + 1.0) * size / 2.0 - 0.5, hi = (high + 1.0) * size / 2.0 - 0.5;
    *high_line = hi;
    if (hi < 0.0 || lo >= size)
        return false;
    return floor_clamped(lo, size) != floor_clamped(hi, size);
}

int render_project_line(SceneFace *face) {
    if (!ib.heads || !face)
        return -1;
    ClipPolygon polygon;
    if (!face_image_polygon(face, &polygon))
        return -1;
    int result = clip_polygon_view(&polygon);
    if (result == clip_untouched)
        face->flags |= face_flag_no_clip;
    else
        face->flags &= (std::uint8_t)~face_flag_no_clip;
    if (result == clip_nothing_left || polygon.count < 3)
        return -1;
    bool parallel = camera.view_type == view_parallel;
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    for (int i = 0; i < polygon.count; ++i) {
        double x, y;
        projected_xy(polygon.vertices[i], parallel, &x, &y);
        if (!std::isfinite(x) || !std::isfinite(y))
            return -1;
        if (i == 0 || x < x_min)
            x_min = x;
        if (i == 0 || x > x_max)
            x_max = x;
        if (i == 0 || y < y_min)
            y_min = y;
        if (i == 0 || y > y_max)
            y_max = y;
    }
    double top, right;
    if (!range_covers(y_min, y_max, ib.height, &top) || !range_covers(x_min, x_max, ib.width, &right))
        return -1;
    return floor_clamped(top, ib.height - 1);
}

void render_project_polygon(SceneFace *face, PagedRef face_ref) {
    int line = render_project_line(face);
    if (line >= 0)
        render_line_file(line, face_ref);
}

// ---- activation ----

struct PixelVertex {
    double x, y, depth;
};

struct BuiltEdge {
    ItemEdge edge;
    int start_line;
};

// Pixel space of the clipped polygon; false when a coordinate is not finite.
static bool pixel_polygon(const ClipPolygon &polygon, PixelVertex *out) {
    bool parallel = camera.view_type == view_parallel;
    double half_w = ib.width / 2.0, half_h = ib.height / 2.0;
    for (int i = 0; i < polygon.count; ++i) {
        const double *v = polygon.vertices[i];
        double depth = parallel ? v[2] : 1.0 / v[2];
        double x = parallel ? v[0] : v[0] * depth, y = parallel ? v[1] : v[1] * depth;
        out[i] = {(x + 1.0) * half_w - 0.5, (y + 1.0) * half_h - 0.5, depth};
        if (!std::isfinite(out[i].x) || !std::isfinite(out[i].y) || !std::isfinite(out[i].depth))
            return false;
    }
    return true;
}

// An edge oriented downward, started at the line of its upper end.
static BuiltEdge edge_build(const PixelVertex &a, const PixelVertex &b) {
    const PixelVertex &upper = a.y > b.y ? a : b, &lower = a.y > b.y ? b : a;
    double rise = upper.y - lower.y;
    BuiltEdge e;
    e.edge.dx = (lower.x - upper.x) / rise;
    e.edge.d_depth = (lower.depth - upper.depth) / rise;
    e.start_line = floor_clamped(upper.y, ib.height);
    double f = upper.y - e.start_line;
    e.edge.x = upper.x + f * e.edge.dx;
    e.edge.depth = upper.depth + f * e.edge.d_depth;
    e.edge.end_line = ceil_clamped(lower.y, ib.height);
    return e;
}

// Edges between ends on different lines, sorted by start line, highest first (stable).
static int edges_build(const PixelVertex *v, int n, BuiltEdge *edges) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const PixelVertex &a = v[i], &b = v[(i + 1) % n];
        if (floor_clamped(a.y, ib.height) == floor_clamped(b.y, ib.height))
            continue;
        BuiltEdge e = edge_build(a, b);
        int at = count++;
        while (at > 0 && edges[at - 1].start_line < e.start_line) {
            edges[at] = edges[at - 1];
            --at;
        }
        edges[at] = e;
    }
    return count;
}

// An edge that starts above the line it is first drawn on is brought down to it.
static void edge_catch_up(ItemEdge *edge, int start_line, int line) {
    for (int y = start_line; y > line; --y) {
        edge->x += edge->dx;
        edge->depth += edge->d_depth;
    }
}

// Chains the edges after the first two as waiting edges; false when memory is short.
static bool waiting_chain_build(ItemTable *table, ActivePolygon *record, const BuiltEdge *edges, int count) {
    WaitingEdge **link = &record->waiting;
    for (int i = 2; i < count; ++i) {
        WaitingEdge *w = waiting_edge_take(table);
        if (!w)
            return false;
        w->edge = edges[i].edge;
        w->start_line = edges[i].start_line;
        w->next = nullptr;
        *link = w;
        link = &w->next;
    }
    return true;
}

static ActivePolygon **active_list_of(ItemTable *table, std::uint32_t material_flags_value) {
    return (material_flags_value & material_flag_seethrough) ? &table->seethrough : &table->opaque;
}

static void active_push(ItemTable *table, ActivePolygon *record, std::uint32_t material_flags_value) {
    ActivePolygon **list = active_list_of(table, material_flags_value);
    record->next = *list;
    *list = record;
}

// The edges a face's record starts with, sorted by start line, and its material's flags; 0
// when the face gets no record (hidden, outside the view, degenerate).
static int face_edges(PagedRef face_ref, BuiltEdge *edges, const SceneFace **face_out, std::uint32_t *flags_out) {
    if (!scene_root)
        return 0;
    PagedCursor cursor = paged_array_resolve(&scene_root->faces, face_ref);
    if (cursor.empty())
        return 0;
    const SceneFace *face = reinterpret_cast<const SceneFace *>(cursor.address);
    std::uint32_t flags = material_flags(face->material);
    if (flags & material_flag_hidden)
        return 0;
    ClipPolygon polygon;
    if (!face_image_polygon(face, &polygon))
        return 0;
    if (!(face->flags & face_flag_no_clip)) {
        int result = clip_polygon_view(&polygon);
        if (result == clip_nothing_left || polygon.count < 3)
            return 0;
    }
    PixelVertex pixels[clip_work_vertices];
    if (!pixel_polygon(polygon, pixels))
        return 0;
    int count = edges_build(pixels, polygon.count, edges);
    if (count < 2)
        return 0;
    *face_out = face;
    *flags_out = flags;
    return count;
}

// The active record of a face, in no list yet; null when the face gets none.
static ActivePolygon *face_record(ItemTable *table, PagedRef face_ref, std::uint32_t *flags) {
    BuiltEdge edges[clip_work_vertices];
    const SceneFace *face = nullptr;
    int count = face_edges(face_ref, edges, &face, flags);
    if (count < 2)
        return nullptr;
    ActivePolygon *record = active_record_alloc(table);
    if (!record)
        return nullptr;
    record->face = face_ref;
    record->material = face->material;
    record->waiting = nullptr;
    record->left = edges[0].edge;
    record->right = edges[1].edge;
    record->next = nullptr;
    if (!waiting_chain_build(table, record, edges, count)) {
        active_record_release(table, record);
        return nullptr;
    }
    return record;
}

static void table_activate_face(ItemTable *table, PagedRef face_ref) {
    std::uint32_t flags = 0;
    if (ActivePolygon *record = face_record(table, face_ref, &flags))
        active_push(table, record, flags);
}

void render_activate_face(PagedRef face_ref) { table_activate_face(&ib.main, face_ref); }

// Calls visit(face) for every face filed under line y, in the list's order.
template <class Visit> static void line_faces_each(int y, Visit visit) {
    PagedRef ref = render_line_start(y);
    while (ref != paged_ref_none_value) {
        PagedCursor cursor = paged_array_resolve(&ib.lists, ref);
        if (cursor.empty())
            return;
        ListRecord record = *reinterpret_cast<const ListRecord *>(cursor.address);
        for (PagedRef face : record.slots)
            if (face != paged_ref_none_value)
                visit(face);
        ref = record.next;
    }
}

void render_line_visit(int y, void (*visit)(PagedRef face, int y)) {
    line_faces_each(y, [visit, y](PagedRef face) { visit(face, y); });
}

static void table_activate_line(ItemTable *table, int y) {
    line_faces_each(y, [table](PagedRef face) { table_activate_face(table, face); });
}

void render_activate_line(int y) { table_activate_line(&ib.main, y); }

void render_active_lists_sort() {
    ActivePolygon *all[2] = {ib.main.opaque, ib.main.seethrough};
    ib.main.opaque = nullptr;
    ib.main.seethrough = nullptr;
    for (ActivePolygon *record : all)
        while (record) {
            ActivePolygon *next = record->next;
            active_push(&ib.main, record, material_flags(record->material));
            record = next;
        }
}

// ---- one line ----

static void table_lines_clear(const ItemTable *table) {
    LineSet lines = table_lines(table);
    for (int x = 0; x < ib.width; ++x)
        lines.faces[x] = paged_ref_none_value;
    if (ib.level > 0)
        for (int x = 0; x < ib.width; ++x)
            lines.materials[x] = material_line_none;
}

static void table_line_reset(ItemTable *table) {
    double reset = depth_reset_value();
    for (int x = 0; x < ib.width; ++x)
        table->depth[x] = reset;
    table_lines_clear(table);
}

void render_line_reset(int y) {
    (void)y;
    table_line_reset(&ib.main);
}

void render_current_lines_clear() { table_lines_clear(&ib.main); }

// The pixels from ceil(x_left) up to ceil(x_right), the right end excluded; the first pixel's
// depth and the step per pixel.
struct Span {
    int start, end;
    double depth, step;
};

static Span span_of(const ActivePolygon *record) {
    const ItemEdge *a = &record->left, *b = &record->right;
    if (b->x < a->x) {
        const ItemEdge *t = a;
        a = b;
        b = t;
    }
    Span span{ceil_clamped(a->x, ib.width), ceil_clamped(b->x, ib.width), 0.0, 0.0};
    if (span.start >= span.end)
        return span;
    span.step = (b->depth - a->depth) / (b->x - a->x);
    span.depth = a->depth + (span.start - a->x) * span.step;
    return span;
}

// The strict depth test: nearer is larger 1/z in the perspective view, smaller z in the
// parallel view.
static bool nearer(double depth, double than, bool parallel) {
    return parallel ? depth < than : depth > than;
}

// The fill walks the active records (a span per record) over the whole line: a split of the
// line into column ranges would make that walk on every worker again, so several workers build
// whole lines, in bands, each with a table of its own.
static void table_fill_opaque(ItemTable *table) {
    bool parallel = camera.view_type == view_parallel;
    LineSet lines = table_lines(table);
    double *depths = table->depth;
    for (const ActivePolygon *record = table->opaque; record; record = record->next) {
        Span span = span_of(record);
        double depth = span.depth;
        for (int x = span.start; x < span.end; ++x, depth += span.step) {
            if (!nearer(depth, depths[x], parallel))
                continue;
            depths[x] = depth;
            lines.faces[x] = record->face;
            lines.materials[x] = record->material;
        }
    }
}

void render_fill_opaque(int y) {
    (void)y;
    table_fill_opaque(&ib.main);
}

// Inserts after the fragments that lie farther or as far, so the list stays far to near.
static void fragment_insert(Fragment **head, Fragment *fragment, bool parallel) {
    Fragment **at = head;
    while (*at && !nearer((*at)->depth, fragment->depth, parallel))
        at = &(*at)->next;
    fragment->next = *at;
    *at = fragment;
}

static void table_file_fragments(ItemTable *table) {
    bool parallel = camera.view_type == view_parallel;
    LineSet lines = table_lines(table);
    const double *depths = table->depth;
    for (const ActivePolygon *record = table->seethrough; record; record = record->next) {
        Span span = span_of(record);
        double depth = span.depth;
        for (int x = span.start; x < span.end; ++x, depth += span.step) {
            if (!nearer(depth, depths[x], parallel))
                continue;
            Fragment *fragment = table_fragment_alloc(table);
            if (!fragment)
                return;
            fragment->depth = depth;
            fragment->face = record->face;
            fragment_insert(&lines.fragments[x], fragment, parallel);
            table_mark_fragments(table);
        }
    }
}

void render_file_fragments(int y) {
    (void)y;
    table_file_fragments(&ib.main);
}

// Advances an edge to the next line, or replaces it by the polygon's next waiting edge; false
// when none waits.
static bool edge_step(ItemTable *table, ActivePolygon *record, ItemEdge *edge, int y) {
    if (edge->end_line < y) {
        edge->x += edge->dx;
        edge->depth += edge->d_depth;
        return true;
    }
    WaitingEdge *w = record->waiting;
    if (!w)
        return false;
    *edge = w->edge;
    int start_line = w->start_line;
    record->waiting = w->next;
    waiting_edge_release(table, w);
    edge_catch_up(edge, start_line, y - 1);
    return true;
}

// Both edges step, even when the first has ended: the record's waiting edges are taken as the
// line loop takes them.
static bool record_step(ItemTable *table, ActivePolygon *record, int y) {
    bool left = edge_step(table, record, &record->left, y);
    bool right = edge_step(table, record, &record->right, y);
    return left && right;
}

static void active_list_step(ItemTable *table, ActivePolygon **list, int y) {
    while (*list) {
        ActivePolygon *record = *list;
        if (record_step(table, record, y)) {
            list = &record->next;
            continue;
        }
        *list = record->next;
        active_record_release(table, record);
    }
}

static void table_step(ItemTable *table, int y) {
    active_list_step(table, &table->opaque, y);
    active_list_step(table, &table->seethrough, y);
}

void render_active_step(int y) { table_step(&ib.main, y); }

void render_line_sets_rotate() {
    if (ib.set_count < 2)
        return;
    LineSet oldest = ib.sets[0];
    if (oldest.has_fragments)
        fragments_return_line(oldest.fragments, ib.width);
    oldest.has_fragments = 0;
    for (int i = 0; i + 1 < ib.set_count; ++i)
        ib.sets[i] = ib.sets[i + 1];
    ib.sets[ib.set_count - 1] = oldest;
}

// ---- the line loops ----

// Before writing, the alpha byte turns from the background share into coverage.
static void alpha_complement(std::uint32_t *pixels, int count, std::size_t stride_words) {
    for (int x = 0; x < count; ++x) {
        std::uint32_t &p = pixels[x * stride_words];
        p = (p & 0x00FFFFFFu) | ((255u - (p >> 24)) << 24);
    }
}

// With bands, the lines built ahead below line y - 1 (the next one, already in place) are
// dropped, so that the next batch builds them with the materials as marked now.
static void band_lines_drop(int y);

// The switch check between lines: a changed switch marks the materials again.
static void render_switches_check(int y) {
    if (!render_shading_switches_apply())
        return;
    render_mark_transparent_materials();
    ib.visibility->lists_resort();
    if (ib.bands)
        band_lines_drop(y);
}

static bool plain_line(int y, int extra) {
    if ((y & 1) == 0)
        render_line_progress(y);
    ib.visibility->activate_line(y);
    ib.visibility->line_reset(y);
    ib.visibility->fill_opaque(y);
    if (extra)
        render_shade_line_full(y, extra);
    else
        render_shade_line(y);
    if (ib.visibility->has_seethrough()) {
        ib.visibility->file_fragments(y);
        render_shade_line_transparent(y, extra);
    }
    ib.plain_has_fragments = 0;
    LineSet lines = render_plain_set(y);
    int written;
    if (extra) {
        alpha_complement(&lines.extended[0].colour, ib.width, sizeof(ExtPixel) / sizeof(std::uint32_t));
        written = render_write_line(lines.extended, ib.width, 1);
    } else {
        alpha_complement(lines.colour, ib.width, 1);
        if (focus_blur_active()) {
            // The window replaces the line it is given; the colour line stays the line above
            // of the next line's checkerboard test, so a copy is blurred.
            std::memcpy(ib.output, lines.colour, sizeof(std::uint32_t) * (std::size_t)ib.width);
            written = render_write_output_line(ib.output, ib.width, 0, ib.height);
        } else {
            written = render_write_line(lines.colour, ib.width, 0);
        }
    }
    return written != 0;
}

// Everything a loop leaves behind goes back to the free lists, whatever ended it.
static int loop_end(int result) {
    ib.visibility->release_all();
    if (ib.level == 0) {
        fragments_return_line(ib.plain_fragments, ib.width);
    } else {
        for (int i = 0; i < ib.set_count; ++i) {
            fragments_return_line(ib.sets[i].fragments, ib.width);
            ib.sets[i].has_fragments = 0;
        }
        for (int i = 0; i < ib.ahead_count; ++i) {
            fragments_return_line(ib.ahead[i].fragments, ib.width);
            ib.ahead[i].has_fragments = 0;
        }
    }
    for (int i = 0; i < ib.band_table_count; ++i) {
        table_release_all(&ib.band_tables[i]);
        table_fragments_return(&ib.band_tables[i]);
        ib.band_tables[i].target = nullptr;
    }
    ib.main.target = nullptr;
    ib.ahead_top = -1, ib.ahead_low = 0;
    ib.bands = false;
    ib.grid_ahead = false;
    return result;
}

// A kept line of a resumed render: its faces are activated and its edges stepped as usual, so
// that every later line starts from the same numbers as in an uninterrupted render, but it is
// neither shaded nor written. The last one seeds the colour line above the first rendered line.
static void skipped_line(int y) {
    ib.visibility->activate_line(y);
    render_out.skip_lines--;
    if (render_out.skip_lines == 0 && render_out.seed_line) {
        LineSet above = render_plain_set(y);
        std::memcpy(above.colour, render_out.seed_line, sizeof(std::uint32_t) * (std::size_t)ib.width);
    }
}

static int render_lines_run(int extra) {
    for (int y = ib.height - 1; y >= 0; --y) {
        if (render_out.skip_lines > 0) {
            skipped_line(y);
            if (y > 0)
                ib.visibility->active_step(y);
            continue;
        }
        if (!plain_line(y, extra))
            return loop_end(0);
        if (render_abort)
            return loop_end(0);
        if (y > 0) {
            render_switches_check(y);
            ib.visibility->active_step(y);
        }
    }
    return loop_end(1);
}

// Messages are pumped when the whole-second wall clock has moved on by more than one second.
static void pump_when_due() {
    std::int64_t now = plat_clock_ms() / 1000;
    if (now - ib.last_pump_second <= 1)
        return;
    pump_message();
    ib.last_pump_second = now;
}

// ---- lines built in bands ----
// With several workers the lines below the first are built in bands of band_lines lines, a
// batch of bands at a time, every band on one worker with a table of its own, into sets of
// their own that the loop takes in turn. A band starts from the records that the one-table loop
// would hold on its first line: every face filed under that line or above whose record is still
// drawn there, in the lists' order (most recently activated first), each activated and stepped
// line by line from its own first line with the same calls, so every edge holds the same
// numbers, and every line the same bytes, as on one worker. To find those faces without
// stepping them all, the faces are listed once in activation order with the last line each
// record is drawn on, which depends only on the edges' whole end lines.

constexpr int band_lines = 12;
constexpr int bands_per_worker = 2;
constexpr int band_sets_max = 240;
constexpr int tall_lines = 48; // a record drawn on more lines is listed among the tall ones

// The last line a record activated on line first is drawn on: the step after that line finds
// one of its edges ended with no edge waiting (as edge_step decides, left before right).
static int record_last_line(const BuiltEdge *edges, int count, int first) {
    int left = edges[0].edge.end_line, right = edges[1].edge.end_line, next = 2;
    for (int y = first; y > 0; --y) {
        if (left >= y) {
            if (next == count)
                return y;
            left = edges[next++].edge.end_line;
        }
        if (right >= y) {
            if (next == count)
                return y;
            right = edges[next++].edge.end_line;
        }
    }
    return 0;
}

// The last line of the record of a face filed under line first (int max when it gets none).
static std::int32_t filed_last_line(PagedRef face_ref, int first) {
    BuiltEdge edges[clip_work_vertices];
    const SceneFace *face = nullptr;
    std::uint32_t flags = 0;
    int count = face_edges(face_ref, edges, &face, &flags);
    return count < 2 ? std::numeric_limits<std::int32_t>::max() : record_last_line(edges, count, first);
}

// The faces in activation order with their last lines and the tall ones' indexes, built on the
// pool in ranges of lines: first each line's count, then (after the sums on this thread) each
// line's faces in their places; false when memory is short.
constexpr int filed_range_lines = 16;

static bool filed_faces_build() {
    filed_faces_free();
    ib.filed_end = line_alloc<int>(ib.height + 1);
    if (!ib.filed_end)
        return false;
    shade_ranges(ib.height, filed_range_lines, [](int begin, int end) {
        for (int y = begin; y < end; ++y)
            ib.filed_end[y] = render_line_chain(y, nullptr, 0, nullptr);
    });
    ib.filed_end[ib.height] = 0;
    for (int y = ib.height - 1; y >= 0; --y)
        ib.filed_end[y] += ib.filed_end[y + 1];
    int n = ib.filed_end[0];
    ib.filed = (FiledFace *)mem_alloc(sizeof(FiledFace) * (std::size_t)(n > 0 ? n : 1));
    if (!ib.filed)
        return false;
    ib.filed_count = n;
    shade_ranges(ib.height, filed_range_lines, [](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            int at = ib.filed_end[y + 1];
            line_faces_each(y, [&at, y](PagedRef face) {
                if (at < ib.filed_end[y])
                    ib.filed[at++] = {face, y, filed_last_line(face, y)};
            });
        }
    });
    int tall = 0;
    for (int i = 0; i < n; ++i)
        tall += ib.filed[i].first - ib.filed[i].last > tall_lines;
    ib.tall = line_alloc<int>(tall);
    if (!ib.tall)
        return false;
    for (int i = 0; i < n; ++i)
        if (ib.filed[i].first - ib.filed[i].last > tall_lines)
            ib.tall[ib.tall_count++] = i;
    return true;
}

// The number of faces filed under line y or above (y may lie above the top).
static int filed_above(int y) { return y >= ib.height ? 0 : ib.filed_end[y]; }

// Gives the table the record of filed face i as the one-table loop holds it on line top, put
// at the end of its list; nothing when the record is not drawn there.
static void band_record_replay(ItemTable *table, int i, int top, ActivePolygon ***ends) {
    const FiledFace &filed = ib.filed[i];
    if (filed.last > top)
        return;
    std::uint32_t flags = 0;
    ActivePolygon *record = face_record(table, filed.face, &flags);
    if (!record)
        return;
    for (int y = filed.first; y > top; --y)
        if (!record_step(table, record, y)) {
            active_record_release(table, record);
            return;
        }
    ActivePolygon ***end = &ends[(flags & material_flag_seethrough) ? 1 : 0];
    **end = record;
    *end = &record->next;
}

// The records on line top, most recently activated first: the faces filed close above it in
// reverse order, then the tall ones filed farther above.
static void band_table_replay(ItemTable *table, int top) {
    ActivePolygon **ends[2] = {&table->opaque, &table->seethrough};
    int near_from = filed_above(top + tall_lines + 1);
    for (int i = filed_above(top) - 1; i >= near_from; --i)
        band_record_replay(table, i, top, ends);
    int t = ib.tall_count;
    while (t > 0 && ib.tall[t - 1] >= near_from)
        --t;
    while (t-- > 0)
        band_record_replay(table, ib.tall[t], top, ends);
}

// Lines top down to top - count + 1 into their sets among those built ahead.
static void band_build(ItemTable *table, int top, int count) {
    table_release_all(table);
    band_table_replay(table, top);
    for (int k = 0; k < count; ++k) {
        int y = top - k;
        if (k > 0) {
            table_step(table, y + 1);
            table_activate_line(table, y);
        }
        table->target = &ib.ahead[ib.ahead_top - 1 - y];
        table_line_reset(table);
        table_fill_opaque(table);
        if (table->seethrough)
            table_file_fragments(table);
        if (ib.grid_ahead && (ib.grid_top - y) % aa_state.step == 0)
            render_shade_aa_grid_here(table->target, y, ib.extended);
    }
    table->target = nullptr;
    table_release_all(table);
    table_fragments_return(table);
}

// The workers' tables and the sets of a batch of bands; false when memory is short (the loop
// then builds every line itself).
static bool bands_prepare(int workers) {
    int sets = workers * bands_per_worker * band_lines;
    if (sets > band_sets_max)
        sets = band_sets_max;
    if (sets > ib.ahead_count) {
        auto *grown = (LineSet *)mem_realloc(ib.ahead, sizeof(LineSet) * (std::size_t)sets);
        if (!grown)
            return false;
        ib.ahead = grown;
        // Taken here, filled on the pool: the first touch of some megabytes.
        int first = ib.ahead_count;
        for (; ib.ahead_count < sets; ++ib.ahead_count)
            if (!line_set_take(&ib.ahead[ib.ahead_count], ib.width, true)) {
                LineSet &partial = ib.ahead[ib.ahead_count];
                if (partial.fragments)
                    std::memset(partial.fragments, 0, sizeof(Fragment *) * (std::size_t)ib.width);
                line_set_free(&partial, ib.width);
                break;
            }
        shade_ranges(ib.ahead_count - first, 4, [first](int begin, int end) {
            for (int i = first + begin; i < first + end; ++i)
                line_set_clear(&ib.ahead[i], ib.width);
        });
        if (ib.ahead_count < sets)
            return false;
    }
    if (ib.band_table_count < workers || ib.band_table_width != ib.width) {
        band_tables_free();
        ib.band_tables = (ItemTable *)mem_alloc(sizeof(ItemTable) * (std::size_t)workers);
        if (!ib.band_tables)
            return false;
        for (int i = 0; i < workers; ++i)
            ib.band_tables[i] = ItemTable{};
        ib.band_table_count = workers;
        ib.band_table_width = ib.width;
        for (int i = 0; i < workers; ++i) {
            ib.band_tables[i].quiet = true;
            ib.band_tables[i].depth = line_alloc<double>(ib.width);
            if (!ib.band_tables[i].depth)
                return false;
        }
    }
    return filed_faces_build();
}

static void band_lines_drop(int y) {
    for (int line = ib.ahead_low; line < y - 1 && line < ib.ahead_top; ++line) {
        LineSet &set = ib.ahead[ib.ahead_top - 1 - line];
        if (set.has_fragments)
            fragments_return_line(set.fragments, ib.width);
        set.has_fragments = 0;
    }
    if (ib.ahead_low < y - 1)
        ib.ahead_low = y - 1;
}

// Lines top and below, as many as there are sets, built in bands on the pool.
static void lines_build_bands(int top) {
    int count = ib.ahead_count < top + 1 ? ib.ahead_count : top + 1;
    ib.ahead_top = top + 1;
    ib.ahead_low = top + 1 - count;
    int bands = (count + band_lines - 1) / band_lines;
    shade_ranges_counted(bands, 1, [top, count](int worker, int begin, int end) {
        for (int b = begin; b < end; ++b) {
            int first = top - b * band_lines;
            int lines = count - b * band_lines < band_lines ? count - b * band_lines : band_lines;
            band_build(&ib.band_tables[worker], first, lines);
        }
    });
}

// ---- lines built ahead ----
// The visibility of a line depends on the faces and the edges only, never on what was shaded:
// while the workers shade the samples of grid line y, this thread steps the edges and builds
// the lines between it and the next grid line into sets of their own, in the order and with
// the numbers of the plain loop, so the buffers are the same bytes. The switch check between
// those lines follows later, in the loop; a switch changed meanwhile takes effect a few lines
// later, as a change made a moment later would.

static bool line_built_ahead(int y) { return y >= ib.ahead_low && y < ib.ahead_top; }
static bool step_done_ahead(int y) { return y > ib.ahead_low && y <= ib.ahead_top; }

static void lines_build_ahead(int y, int count) {
    for (int k = 0; k < count; ++k) {
        int line = y - 1 - k;
        ib.visibility->active_step(line + 1);
        ib.main.target = &ib.ahead[k];
        ib.visibility->activate_line(line);
        ib.visibility->line_reset(line);
        ib.visibility->fill_opaque(line);
        if (ib.visibility->has_seethrough())
            ib.visibility->file_fragments(line);
        ib.main.target = nullptr;
        ib.ahead_low = line;
    }
}

// The lines between grid line y and the next one that can be built ahead: none for the
// panorama's visibility, whose steps keep state of their own.
static int lines_ahead_possible(int y);

// The rotation before line y, built ahead: its set takes the current place and the oldest set
// takes its place among the sets built ahead.
static void line_sets_rotate_ahead(int y) {
    LineSet *slot = &ib.ahead[ib.ahead_top - 1 - y];
    LineSet oldest = ib.sets[0];
    if (oldest.has_fragments)
        fragments_return_line(oldest.fragments, ib.width);
    oldest.has_fragments = 0;
    for (int i = 0; i + 1 < ib.set_count; ++i)
        ib.sets[i] = ib.sets[i + 1];
    ib.sets[ib.set_count - 1] = *slot;
    *slot = oldest;
}

static int aa_refine(int y, int extra) {
    return extra ? aa_refine_mark_extended(y, extra) : aa_refine_mark(y, extra);
}

// A grid line: its samples and fragments, then the refinement and output of the grid line d
// lines above. On one worker the lines down to the next grid line are built ahead during the
// samples; with bands its samples may have been shaded in its band.
static bool aa_grid_line(int y, int extra, int processed) {
    int ahead = lines_ahead_possible(y);
    if (!ib.bands)
        ib.ahead_top = -1, ib.ahead_low = 0;
    if (ahead > 0) {
        render_shade_aa_samples(y, extra, [y, ahead] {
            ib.ahead_top = y;
            ib.ahead_low = y;
            lines_build_ahead(y, ahead);
        });
    } else if (!(ib.grid_ahead && line_built_ahead(y))) {
        render_shade_aa_samples(y, extra);
    }
    pump_when_due();
    if (ib.grid_ahead && line_built_ahead(y))
        render_release_aa_grid_fragments();
    else
        render_shade_aa_fragments(y, extra);
    pump_when_due();
    if (processed > 0 && !aa_refine(y, extra))
        return false;
    return true;
}

// Bands are built when several workers shade the item buffer's own visibility.
static bool bands_wanted();

// A resumed render keeps n output lines. Output line n - 1 depends only on the internal lines
// from its own grid line down to the next one, and every later line only on lines below it: the
// loop activates and steps the lines above that grid line without shading them (with bands, the
// records of that line are replayed instead), starts there as at the top of the picture, and
// produces output line n - 1 again without writing it. With bands the first line is built with
// the loop's own table and every later one in the bands.
static int render_lines_aa_run(int extra) {
    aa_state.first_output_line = 1;
    aa_state.last_output_line = 0;
    ib.last_pump_second = plat_clock_ms() / 1000;
    int d = aa_state.step;
    int start = ib.height - 1;
    if (render_out.skip_lines > 0) {
        int kept = render_out.skip_lines < aa_state.height ? render_out.skip_lines : aa_state.height;
        start = ib.height - 1 - (kept - 1) * d;
        render_out.skip_lines = 1;
    }
    ib.bands = bands_wanted();
    ib.grid_ahead = ib.bands && render_aa_grid_ahead_possible();
    ib.grid_top = start;
    ib.extended = extra;
    for (int y = ib.height - 1, processed = 0; y >= 0; --y) {
        if (y > start) {
            if (!ib.bands) {
                ib.visibility->activate_line(y);
                ib.visibility->active_step(y);
            }
            continue;
        }
        if ((y & 1) == 0)
            render_line_progress(y);
        if (!line_built_ahead(y)) {
            if (ib.bands)
                band_table_replay(&ib.main, y);
            else
                ib.visibility->activate_line(y);
            pump_when_due();
            ib.visibility->line_reset(y);
            ib.visibility->fill_opaque(y);
            if (ib.visibility->has_seethrough())
                ib.visibility->file_fragments(y);
        }
        pump_when_due();
        if (processed % d == 0 && !aa_grid_line(y, extra, processed))
            return loop_end(0);
        ++processed;
        if (y > 0) {
            if (ib.bands && !line_built_ahead(y - 1))
                lines_build_bands(y - 1);
            if (line_built_ahead(y - 1))
                line_sets_rotate_ahead(y - 1);
            else
                render_line_sets_rotate();
        } else {
            aa_state.last_output_line = 1;
            int written = aa_refine(0, extra);
            aa_state.last_output_line = 0;
            if (!written)
                return loop_end(0);
        }
        if (render_abort)
            return loop_end(0);
        if (y > 0) {
            render_switches_check(y);
            if (!ib.bands && !step_done_ahead(y))
                ib.visibility->active_step(y);
        }
    }
    return loop_end(1);
}

// The engine skips its visibility callback where it can while the loop runs. A failure inside
// the shading (an exception of any worker, carried to this thread by the batch) ends the loop
// as a failed write does: everything goes back to the free lists and the image counts as
// failed; the reason goes to the error log.
template <class Loop> static int loop_guarded(Loop loop, int extra) {
    struct RenderQueries {
        RenderQueries() { rayscene_render_begin(); }
        ~RenderQueries() { rayscene_render_end(); }
    } queries;
    try {
        return loop(extra);
    } catch (const std::exception &e) {
        error_log_append((std::string("render: the shading failed: ") + e.what()).c_str());
    } catch (...) {
        error_log_append("render: the shading failed");
    }
    return loop_end(0);
}

static int seethrough_active() { return ib.main.seethrough != nullptr; }

static constexpr LineVisibility itembuf_visibility = {
    render_activate_line, render_line_reset,  render_fill_opaque,       render_file_fragments,
    seethrough_active,    render_active_step, render_active_lists_sort, render_active_release_all,
};

int render_lines_with(const LineVisibility *visibility, int extra) {
    if (!ib.allocated || ib.level != 0)
        return 0;
    ib.visibility = visibility;
    return loop_guarded(render_lines_run, extra);
}

static int lines_ahead_possible(int y) {
    if (ib.visibility != &itembuf_visibility || y <= 0 || ib.bands)
        return 0;
    int count = aa_state.step - 1;
    if (count > ib.ahead_count)
        count = ib.ahead_count;
    return count < y ? count : y;
}

static bool bands_wanted() {
    if (ib.visibility != &itembuf_visibility || ib.height < 2)
        return false;
    int workers = Quenor::outils::shading_pool().workers();
    return workers > 1 && bands_prepare(workers);
}

int render_lines_aa_with(const LineVisibility *visibility, int extra) {
    if (!ib.allocated || ib.level == 0)
        return 0;
    ib.visibility = visibility;
    ib.main.target = nullptr;
    ib.ahead_top = -1, ib.ahead_low = 0;
    return loop_guarded(render_lines_aa_run, extra);
}

int render_lines(int extra) { return render_lines_with(&itembuf_visibility, extra); }

int render_lines_aa(int extra) { return render_lines_aa_with(&itembuf_visibility, extra); }
