// The item buffer (see itembuf.h). State, all in the one struct below: the sizes of the internal
// grid; the line buffers (two colour and extended lines chosen by parity plus one face, material
// and fragment line without antialiasing, 2a + 3 line sets with it and a sets for the lines
// built ahead between two grid lines), the depth line and the output lines; the per-line heads
// used while faces are filed and the per-line start references that the line loops walk; the
// paged arrays of 8-slot list records and of waiting edges in the pool "Render", with the
// waiting-edge free list; the active polygon records and the fragments,
// each from a free list refilled 50 at a time from blocks that are kept for the next render; the
// opaque and see-through active lists; the second of the last message pump; and the visibility
// steps of the running line loop (the item buffer's own, or the panorama's cylindrical ones, so
// that both pictures go through the one loop).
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
#include <string>

#include "app/winproc.h"
#include "core/errors.h"
#include "core/memory.h"
#include "materials/material.h"
#include "platform/clock.h"
#include "render/antialias.h"
#include "render/camera.h"
#include "render/clip.h"
#include "render/focus_blur.h"
#include "render/rayscene.h"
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
    PagedRef next; // the polygon's next waiting edge, or the next free record
};

struct ActivePolygon {
    PagedRef face;
    std::int32_t material;
    ItemEdge left, right;
    PagedRef waiting; // none when no edge waits
    ActivePolygon *next;
};

// Blocks that are never given back: kept here so that the next render reuses them.
struct BlockList {
    void **blocks;
    int count;
    int capacity;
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
    // With antialiasing, the buffers of the lines built ahead while the workers shade a grid line:
    // lines ahead_low to ahead_top - 1 are in ahead[ahead_top - 1 - y], and the edges of lines
    // above ahead_low up to ahead_top have been stepped. fill_target, when set, is the set the
    // fill and filing steps write in place of the current one.
    LineSet ahead[aa_level_max];
    int ahead_count;
    int ahead_top, ahead_low;
    LineSet *fill_target;
    std::uint32_t *output;
    ExtPixel *output_extended;
    ListRecord *heads; // while faces are filed
    PagedRef *starts;
    PagedArraySized lists;
    PagedArraySized edges;
    PagedRef edge_free;
    ActivePolygon *opaque;
    ActivePolygon *seethrough;
    ActivePolygon *active_free;
    BlockList active_blocks;
    Fragment *fragment_free;
    BlockList fragment_blocks;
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

// ---- pools: active records and fragments ----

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

static ActivePolygon *active_record_alloc() {
    if (!ib.active_free) {
        auto *block = (ActivePolygon *)pool_block(&ib.active_blocks, sizeof(ActivePolygon));
        if (!block)
            return nullptr;
        for (int i = 0; i < pool_refill; ++i) {
            block[i].next = ib.active_free;
            ib.active_free = &block[i];
        }
    }
    ActivePolygon *record = ib.active_free;
    ib.active_free = record->next;
    return record;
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
    return {ib.active_blocks.count, ib.fragment_blocks.count, ib.edges.count};
}

// ---- waiting edges ----

static WaitingEdge *waiting_edge_at(PagedRef ref) {
    return reinterpret_cast<WaitingEdge *>(paged_array_resolve(&ib.edges, ref).address);
}

// A released record first, else a new one; none when the array is full.
static PagedRef waiting_edge_take() {
    if (ib.edge_free != paged_ref_none_value) {
        PagedRef ref = ib.edge_free;
        ib.edge_free = waiting_edge_at(ref)->next;
        return ref;
    }
    if (paged_array_append_sized(&ib.edges).empty())
        return paged_ref_none_value;
    return ib.edges.last;
}

static void waiting_edge_release(PagedRef ref) {
    waiting_edge_at(ref)->next = ib.edge_free;
    ib.edge_free = ref;
}

static void waiting_edges_release(PagedRef ref) {
    while (ref != paged_ref_none_value) {
        PagedRef next = waiting_edge_at(ref)->next;
        waiting_edge_release(ref);
        ref = next;
    }
}

static void active_record_release(ActivePolygon *record) {
    waiting_edges_release(record->waiting);
    record->waiting = paged_ref_none_value;
    record->next = ib.active_free;
    ib.active_free = record;
}

static void active_list_release(ActivePolygon **list) {
    while (*list) {
        ActivePolygon *record = *list;
        *list = record->next;
        active_record_release(record);
    }
}

void render_active_release_all() {
    active_list_release(&ib.opaque);
    active_list_release(&ib.seethrough);
}

int render_active_count(int seethrough) {
    int n = 0;
    for (ActivePolygon *r = seethrough ? ib.seethrough : ib.opaque; r; r = r->next)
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

static bool line_set_alloc(LineSet *set, int width, bool with_colour) {
    *set = LineSet{};
    if (with_colour) {
        set->colour = line_alloc<std::uint32_t>(width);
        set->extended = line_alloc<ExtPixel>(width);
    }
    set->faces = line_alloc<PagedRef>(width);
    set->materials = line_alloc<std::int32_t>(width);
    set->fragments = line_alloc<Fragment *>(width);
    if ((with_colour && (!set->colour || !set->extended)) || !set->faces || !set->materials ||
        !set->fragments)
        return false;
    if (with_colour) {
        std::memset(set->colour, 0, sizeof(std::uint32_t) * width);
        std::memset(set->extended, 0, sizeof(ExtPixel) * width);
    }
    for (int x = 0; x < width; ++x)
        set->faces[x] = paged_ref_none_value, set->materials[x] = material_line_none;
    std::memset(set->fragments, 0, sizeof(Fragment *) * width);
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
    ib.ahead_count = ib.level < aa_level_max ? ib.level : aa_level_max;
    for (int i = 0; i < ib.ahead_count; ++i)
        if (!line_set_alloc(&ib.ahead[i], ib.width, true))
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
    ib.output = (std::uint32_t *)mem_free(ib.output);
    ib.output_extended = (ExtPixel *)mem_free(ib.output_extended);
}

// Everything but the antialiasing marks, which render_aa_setup made before the buffers.
static void itembuf_release() {
    if (!ib.allocated)
        return;
    render_active_release_all();
    level_lines_free();
    ib.depth = (double *)mem_free(ib.depth);
    ib.heads = (ListRecord *)mem_free(ib.heads);
    ib.starts = (PagedRef *)mem_free(ib.starts);
    paged_array_destroy(&ib.lists);
    paged_array_destroy(&ib.edges);
    ib.edge_free = paged_ref_none_value;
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
    paged_array_init_sized(&ib.edges, render_pool, sizeof(WaitingEdge));
    ib.edge_free = paged_ref_none_value;
    ib.allocated = true;
    ib.starts = line_alloc<PagedRef>(ib.height);
    ib.depth = line_alloc<double>(ib.width);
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

// The face, material and fragment lines the fill and filing steps write.
static LineSet current_lines() {
    if (ib.fill_target)
        return *ib.fill_target;
    if (ib.level == 0)
        return render_plain_set(0);
    return ib.sets[aa_state.current_set];
}

LineSet render_current_lines() { return current_lines(); }

void render_current_lines_mark_fragments() {
    if (ib.fill_target)
        ib.fill_target->has_fragments = 1;
    else if (ib.level == 0)
        ib.plain_has_fragments = 1;
    else
        ib.sets[aa_state.current_set].has_fragments = 1;
}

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

// Chains the edges after the first two as waiting edges; false when the array is full.
static bool waiting_chain_build(ActivePolygon *record, const BuiltEdge *edges, int count) {
    PagedRef *link = &record->waiting;
    for (int i = 2; i < count; ++i) {
        PagedRef ref = waiting_edge_take();
        if (ref == paged_ref_none_value)
            return false;
        WaitingEdge *w = waiting_edge_at(ref);
        w->edge = edges[i].edge;
        w->start_line = edges[i].start_line;
        w->next = paged_ref_none_value;
        *link = ref;
        link = &w->next;
    }
    return true;
}

static void active_push(ActivePolygon *record, std::uint32_t material_flags_value) {
    ActivePolygon **list = (material_flags_value & material_flag_seethrough) ? &ib.seethrough : &ib.opaque;
    record->next = *list;
    *list = record;
}

void render_activate_face(PagedRef face_ref) {
    if (!scene_root)
        return;
    PagedCursor cursor = paged_array_resolve(&scene_root->faces, face_ref);
    if (cursor.empty())
        return;
    const SceneFace *face = reinterpret_cast<const SceneFace *>(cursor.address);
    std::uint32_t flags = material_flags(face->material);
    if (flags & material_flag_hidden)
        return;
    ClipPolygon polygon;
    if (!face_image_polygon(face, &polygon))
        return;
    if (!(face->flags & face_flag_no_clip)) {
        int result = clip_polygon_view(&polygon);
        if (result == clip_nothing_left || polygon.count < 3)
            return;
    }
    PixelVertex pixels[clip_work_vertices];
    BuiltEdge edges[clip_work_vertices];
    if (!pixel_polygon(polygon, pixels))
        return;
    int count = edges_build(pixels, polygon.count, edges);
    if (count < 2)
        return;
    ActivePolygon *record = active_record_alloc();
    if (!record)
        return;
    record->face = face_ref;
    record->material = face->material;
    record->waiting = paged_ref_none_value;
    record->left = edges[0].edge;
    record->right = edges[1].edge;
    if (!waiting_chain_build(record, edges, count)) {
        record->next = nullptr;
        active_record_release(record);
        return;
    }
    active_push(record, flags);
}

void render_line_visit(int y, void (*visit)(PagedRef face, int y)) {
    PagedRef ref = render_line_start(y);
    while (ref != paged_ref_none_value) {
        PagedCursor cursor = paged_array_resolve(&ib.lists, ref);
        if (cursor.empty())
            return;
        ListRecord record = *reinterpret_cast<const ListRecord *>(cursor.address);
        for (PagedRef face : record.slots)
            if (face != paged_ref_none_value)
                visit(face, y);
        ref = record.next;
    }
}

static void activate_filed_face(PagedRef face, int) { render_activate_face(face); }

void render_activate_line(int y) { render_line_visit(y, activate_filed_face); }

void render_active_lists_sort() {
    ActivePolygon *all[2] = {ib.opaque, ib.seethrough};
    ib.opaque = nullptr;
    ib.seethrough = nullptr;
    for (ActivePolygon *record : all)
        while (record) {
            ActivePolygon *next = record->next;
            active_push(record, material_flags(record->material));
            record = next;
        }
}

// ---- one line ----

void render_line_reset(int y) {
    (void)y;
    double reset = depth_reset_value();
    for (int x = 0; x < ib.width; ++x)
        ib.depth[x] = reset;
    render_current_lines_clear();
}

void render_current_lines_clear() {
    LineSet lines = current_lines();
    for (int x = 0; x < ib.width; ++x)
        lines.faces[x] = paged_ref_none_value;
    if (ib.level > 0)
        for (int x = 0; x < ib.width; ++x)
            lines.materials[x] = material_line_none;
}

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

// The fill stays on this thread: its cost is the walk over the active records (a span per
// record), which a split of the line into column ranges would make on every worker again.
void render_fill_opaque(int y) {
    (void)y;
    bool parallel = camera.view_type == view_parallel;
    LineSet lines = current_lines();
    for (const ActivePolygon *record = ib.opaque; record; record = record->next) {
        Span span = span_of(record);
        double depth = span.depth;
        for (int x = span.start; x < span.end; ++x, depth += span.step) {
            if (!nearer(depth, ib.depth[x], parallel))
                continue;
            ib.depth[x] = depth;
            lines.faces[x] = record->face;
            lines.materials[x] = record->material;
        }
    }
}

// Inserts after the fragments that lie farther or as far, so the list stays far to near.
static void fragment_insert(Fragment **head, Fragment *fragment, bool parallel) {
    Fragment **at = head;
    while (*at && !nearer((*at)->depth, fragment->depth, parallel))
        at = &(*at)->next;
    fragment->next = *at;
    *at = fragment;
}

void render_file_fragments(int y) {
    (void)y;
    bool parallel = camera.view_type == view_parallel;
    LineSet lines = current_lines();
    for (const ActivePolygon *record = ib.seethrough; record; record = record->next) {
        Span span = span_of(record);
        double depth = span.depth;
        for (int x = span.start; x < span.end; ++x, depth += span.step) {
            if (!nearer(depth, ib.depth[x], parallel))
                continue;
            Fragment *fragment = fragment_node_alloc();
            if (!fragment)
                return;
            fragment->depth = depth;
            fragment->face = record->face;
            fragment_insert(&lines.fragments[x], fragment, parallel);
            render_current_lines_mark_fragments();
        }
    }
}

// Advances an edge to the next line, or replaces it by the polygon's next waiting edge; false
// when none waits.
static bool edge_step(ActivePolygon *record, ItemEdge *edge, int y) {
    if (edge->end_line < y) {
        edge->x += edge->dx;
        edge->depth += edge->d_depth;
        return true;
    }
    if (record->waiting == paged_ref_none_value)
        return false;
    PagedRef ref = record->waiting;
    WaitingEdge *w = waiting_edge_at(ref);
    *edge = w->edge;
    int start_line = w->start_line;
    record->waiting = w->next;
    waiting_edge_release(ref);
    edge_catch_up(edge, start_line, y - 1);
    return true;
}

static void active_list_step(ActivePolygon **list, int y) {
    while (*list) {
        ActivePolygon *record = *list;
        bool left = edge_step(record, &record->left, y);
        bool right = edge_step(record, &record->right, y);
        if (left && right) {
            list = &record->next;
            continue;
        }
        *list = record->next;
        active_record_release(record);
    }
}

void render_active_step(int y) {
    active_list_step(&ib.opaque, y);
    active_list_step(&ib.seethrough, y);
}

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

// The switch check between lines: a changed switch marks the materials again.
static void render_switches_check() {
    if (!render_shading_switches_apply())
        return;
    render_mark_transparent_materials();
    ib.visibility->lists_resort();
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
    ib.fill_target = nullptr;
    ib.ahead_top = -1, ib.ahead_low = 0;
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
            render_switches_check();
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
        ib.fill_target = &ib.ahead[k];
        ib.visibility->activate_line(line);
        ib.visibility->line_reset(line);
        ib.visibility->fill_opaque(line);
        if (ib.visibility->has_seethrough())
            ib.visibility->file_fragments(line);
        ib.fill_target = nullptr;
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
// lines above. The lines down to the next grid line are built ahead during the samples.
static bool aa_grid_line(int y, int extra, int processed) {
    int ahead = lines_ahead_possible(y);
    ib.ahead_top = -1, ib.ahead_low = 0;
    if (ahead > 0) {
        render_shade_aa_samples(y, extra, [y, ahead] {
            ib.ahead_top = y;
            ib.ahead_low = y;
            lines_build_ahead(y, ahead);
        });
    } else {
        render_shade_aa_samples(y, extra);
    }
    pump_when_due();
    render_shade_aa_fragments(y, extra);
    pump_when_due();
    if (processed > 0 && !aa_refine(y, extra))
        return false;
    return true;
}

// A resumed render keeps n output lines. Output line n - 1 depends only on the internal lines
// from its own grid line down to the next one, and every later line only on lines below it: the
// loop activates and steps the lines above that grid line without shading them, starts there as
// at the top of the picture, and produces output line n - 1 again without writing it.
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
    for (int y = ib.height - 1, processed = 0; y >= 0; --y) {
        if (y > start) {
            ib.visibility->activate_line(y);
            ib.visibility->active_step(y);
            continue;
        }
        if ((y & 1) == 0)
            render_line_progress(y);
        if (!line_built_ahead(y)) {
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
            render_switches_check();
            if (!step_done_ahead(y))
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

static int seethrough_active() { return ib.seethrough != nullptr; }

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
    if (ib.visibility != &itembuf_visibility || y <= 0)
        return 0;
    int count = aa_state.step - 1;
    if (count > ib.ahead_count)
        count = ib.ahead_count;
    return count < y ? count : y;
}

int render_lines_aa_with(const LineVisibility *visibility, int extra) {
    if (!ib.allocated || ib.level == 0)
        return 0;
    ib.visibility = visibility;
    ib.fill_target = nullptr;
    ib.ahead_top = -1, ib.ahead_low = 0;
    return loop_guarded(render_lines_aa_run, extra);
}

int render_lines(int extra) { return render_lines_with(&itembuf_visibility, extra); }

int render_lines_aa(int extra) { return render_lines_aa_with(&itembuf_visibility, extra); }
