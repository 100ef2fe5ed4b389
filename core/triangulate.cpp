// Polygon triangulation (see triangulate.h). Called by the document storage and the import host
// for every face of more than three vertices. No module state: each call owns its scratch.
//
// The cutting of an outline is a loop over an explicit stack of pending outlines (the second part
// of a split waits while the first is cut), in the order the recursive form would take them, so
// a face of any size needs no stack depth. While an outline is cut its list is kept as slots:
// a removed vertex leaves a dead slot, and slots are grouped in blocks of 64 that know their live
// count, the leftmost live vertex, the vertices still to test for collinearity and a bounding box.
// The walks then skip blocks that cannot change the answer, and give exactly the triangles that
// the plain walks over a packed list would give.
#include "core/triangulate.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/memory.h"

constexpr double touch_tolerance = 0.001;       // a hole vertex this close to an outline edge touches it
constexpr double collinear_tolerance = 0.00001; // |cross| at most this: collinear
constexpr double ear_floor = 0.00001;           // smallest usable coordinate and denominator in the ear test
constexpr double ear_edge_slack = 1e-9;         // the edge P-N counts as inside within this
constexpr double on_edge_tolerance = 0.00001;   // |cross| below this: on the edge
constexpr int block_slots = 64;

// Projection

struct Plane2 {
    const double *vt;
    int u, v;
    double U(int vertex) const { return vt[3 * (std::ptrdiff_t)vertex + u]; }
    double V(int vertex) const { return vt[3 * (std::ptrdiff_t)vertex + v]; }
};

static bool collinear(const Plane2 &pl, int p, int c, int s) {
    double cross = (pl.V(c) - pl.V(s)) * (pl.U(c) - pl.U(p)) - (pl.U(c) - pl.U(s)) * (pl.V(c) - pl.V(p));
    return std::fabs(cross) <= collinear_tolerance;
}

// R inside the ear (P, I, N): R = I + g (P - I) + f (N - I) with 0 < f < 1, g > 0 and
// g < 1 - f, the edge P-N counting as inside within 1e-9 and the edges at I not.
static bool in_ear(const Plane2 &pl, int r, int p, int i, int n) {
    double ru = pl.U(r), rv = pl.V(r);
    if ((ru == pl.U(p) && rv == pl.V(p)) || (ru == pl.U(i) && rv == pl.V(i)) ||
        (ru == pl.U(n) && rv == pl.V(n)))
        return false;
    double au = pl.U(p) - pl.U(i), av = pl.V(p) - pl.V(i);
    double bu = pl.U(n) - pl.U(i), bv = pl.V(n) - pl.V(i);
    double du = ru - pl.U(i), dv = rv - pl.V(i);
    double f, g;
    if (std::fabs(au) >= ear_floor) {
        double den = au * bv - bu * av;
        if (!(std::fabs(den) >= ear_floor))
            return false;
        f = (au * dv - av * du) / den;
        g = (du - f * bu) / au;
    } else {
        if (!(std::fabs(bu) >= ear_floor))
            return false;
        f = du / bu;
        if (!(std::fabs(av) >= ear_floor))
            return false;
        g = (dv - bv * f) / av;
    }
    return f > 0 && f < 1 && g > ear_edge_slack && g < 1 - f + ear_edge_slack;
}

// X on the edge E-I strictly between its ends. An edge of zero length has no inside.
static bool on_edge(const Plane2 &pl, int x, int e, int i) {
    double du = pl.U(i) - pl.U(e), dv = pl.V(i) - pl.V(e);
    double xu = pl.U(x) - pl.U(e), xv = pl.V(x) - pl.V(e);
    if (!(std::fabs(du * xv - dv * xu) < on_edge_tolerance))
        return false;
    double along;
    if (std::fabs(du) > std::fabs(dv))
        along = xu / du;
    else if (dv != 0)
        along = xv / dv;
    else
        return false;
    return along > 0 && along < 1;
}

static int edge_overlap(const Plane2 &pl, int j, int j_next, int p, int i, int n) {
    if (on_edge(pl, j, p, i) && on_edge(pl, j_next, p, i))
        return 1;
    if (on_edge(pl, j, n, i) && on_edge(pl, j_next, n, i))
        return 2;
    return 0;
}

// Contour lists

static void remove_contour(int *count, PolyContour *contours, int k) {
    contours[k] = contours[*count - 1];
    --*count;
}

static void free_all_contours(int *count, PolyContour *contours) {
    for (int k = 0; k < *count; ++k)
        contours[k].indices = (int *)mem_free(contours[k].indices);
    *count = 0;
}

static int *new_list(long long entries) {
    return (int *)mem_alloc((std::size_t)(entries > 0 ? entries : 1) * sizeof(int));
}

static void reverse_contour(PolyContour *c) {
    for (int a = 0, b = c->count - 1; a < b; ++a, --b) {
        int keep = c->indices[a];
        c->indices[a] = c->indices[b];
        c->indices[b] = keep;
    }
}

static bool contour_is_valid(const PolyContour &c, int vertex_count) {
    if (c.count < 0 || (c.count > 0 && !c.indices))
        return false;
    for (int k = 0; k < c.count; ++k)
        if (c.indices[k] < 0 || c.indices[k] >= vertex_count)
            return false;
    return true;
}

// Boxes in the projection, used to skip vertices that cannot take part in a test.

struct Box2 {
    double umin, umax, vmin, vmax;
    bool all; // no skipping
};

static Box2 empty_box() { return {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL, false}; }

static void box_add(Box2 *b, double u, double v) {
    if (u < b->umin)
        b->umin = u;
    if (u > b->umax)
        b->umax = u;
    if (v < b->vmin)
        b->vmin = v;
    if (v > b->vmax)
        b->vmax = v;
}

static bool box_misses(const Box2 &b, const Box2 &region) {
    if (region.all)
        return false;
    return b.umax < region.umin || b.umin > region.umax || b.vmax < region.vmin || b.vmin > region.vmax;
}

// The condition number of the ear test: how much rounding in the solve for (f, g) is amplified
// into a position. The second branch (|A_u| below the floor) divides by well-sized values.
static double ear_condition(double au, double av, double bu, double bv) {
    if (!(std::fabs(au) >= ear_floor))
        return 2;
    double den = std::fabs(au * bv - bu * av);
    if (!(den >= ear_floor))
        return 1; // the ear test refuses every vertex
    double la = std::hypot(au, av), lb = std::hypot(bu, bv);
    double k1 = la * lb / den, k2 = la / std::fabs(au);
    return k1 * (1 + k2) + k2;
}

// Reach of the on-edge test around E-I: |cross| < 1e-5 allows 1e-5 / |I - E| off the line.
static double edge_reach(double du, double dv) {
    if (du == 0 && dv == 0)
        return 0;
    return 1e-5 / std::hypot(du, dv);
}

// Every vertex that can pass the ear test or lie on one of the ear's two edges lies in this
// region: the box of P, I, N grown by what rounding can add (a vertex passing the ear test lies
// within about 20 eps K of the ear's size from it, K the condition number), the reach of the
// on-edge test, and the 1e-5 by which the second branch of the ear test moves P. An ear too
// ill-conditioned for that bound scans everything.
static Box2 ear_region(const Plane2 &pl, int p, int i, int n) {
    Box2 r = empty_box();
    box_add(&r, pl.U(p), pl.V(p));
    box_add(&r, pl.U(i), pl.V(i));
    box_add(&r, pl.U(n), pl.V(n));
    double au = pl.U(p) - pl.U(i), av = pl.V(p) - pl.V(i), bu = pl.U(n) - pl.U(i), bv = pl.V(n) - pl.V(i);
    double q = 20 * DBL_EPSILON * ear_condition(au, av, bu, bv);
    double size = std::fmax(r.umax - r.umin, r.vmax - r.vmin);
    double magnitude = std::fmax(std::fmax(std::fabs(r.umin), std::fabs(r.umax)),
                                 std::fmax(std::fabs(r.vmin), std::fabs(r.vmax)));
    double reach = std::fmax(edge_reach(au, av), edge_reach(bu, bv));
    double margin = 2 * q * size / (1 - q) + 1e-9 * (size + magnitude) + 2.1 * reach + 2 * ear_floor + 1e-300;
    if (!(q < 0.01) || !std::isfinite(margin)) {
        r.all = true;
        return r;
    }
    r.umin -= margin;
    r.umax += margin;
    r.vmin -= margin;
    r.vmax += margin;
    return r;
}

// The outline being cut

// A vertex with a NaN coordinate is left out of the boxes: it can pass neither the ear test nor
// the on-edge test, so skipping it changes nothing.
struct Block {
    Box2 box;     // of every vertex the block held when built; stays valid as vertices leave
    int alive;    // live slots
    int dirty;    // live slots still to test for collinearity
    int leftmost; // live slot with the smallest u, the first on ties; -1 when empty
};

struct Outline {
    Plane2 pl;
    int *idx;  // slot -> vertex: contour 0's own list
    int slots; // slots in the list
    int n;     // live vertices
    int head;  // first live slot
    int *next, *prev;
    unsigned char *alive, *dirty;
    Block *blocks;
    int block_count;
    void *scratch;
};

static int vertex_of(const Outline &o, int slot) { return o.idx[slot]; }

static void block_find_leftmost(Outline &o, int b) {
    Block &blk = o.blocks[b];
    blk.leftmost = -1;
    int end = (b + 1) * block_slots < o.slots ? (b + 1) * block_slots : o.slots;
    for (int s = b * block_slots; s < end; ++s)
        if (o.alive[s] && (blk.leftmost < 0 || o.pl.U(o.idx[s]) < o.pl.U(o.idx[blk.leftmost])))
            blk.leftmost = s;
}

static void outline_build(Outline &o, PolyContour &c) {
    o.scratch = mem_free(o.scratch);
    o.idx = c.indices;
    o.slots = c.count;
    o.n = c.count;
    o.head = 0;
    o.block_count = (c.count + block_slots - 1) / block_slots;
    std::size_t slots = (std::size_t)c.count;
    std::size_t bytes = o.block_count * sizeof(Block) + 2 * slots * sizeof(int) + 2 * slots + 1;
    unsigned char *at = (unsigned char *)(o.scratch = mem_alloc(bytes));
    o.blocks = (Block *)at;
    at += o.block_count * sizeof(Block);
    o.next = (int *)at;
    at += slots * sizeof(int);
    o.prev = (int *)at;
    at += slots * sizeof(int);
    o.alive = at;
    o.dirty = at + slots;
    for (int s = 0; s < o.slots; ++s) {
        o.next[s] = s + 1 < o.slots ? s + 1 : 0;
        o.prev[s] = s > 0 ? s - 1 : o.slots - 1;
        o.alive[s] = 1;
        o.dirty[s] = 1;
    }
    for (int b = 0; b < o.block_count; ++b) {
        Block &blk = o.blocks[b];
        blk.box = empty_box();
        int end = (b + 1) * block_slots < o.slots ? (b + 1) * block_slots : o.slots;
        for (int s = b * block_slots; s < end; ++s)
            box_add(&blk.box, o.pl.U(o.idx[s]), o.pl.V(o.idx[s]));
        blk.alive = blk.dirty = end - b * block_slots;
        block_find_leftmost(o, b);
    }
}

// Packs the live vertices to the front of contour 0's list, in order.
static void outline_pack(Outline &o, PolyContour &c) {
    int k = 0;
    if (o.n > 0)
        for (int s = o.head, left = o.n; left > 0; s = o.next[s], --left)
            o.idx[k++] = o.idx[s];
    c.count = k;
    o.scratch = mem_free(o.scratch);
}

static void mark_dirty(Outline &o, int s) {
    if (!o.dirty[s]) {
        o.dirty[s] = 1;
        o.blocks[s / block_slots].dirty++;
    }
}

static void clear_dirty(Outline &o, int s) {
    if (o.dirty[s]) {
        o.dirty[s] = 0;
        o.blocks[s / block_slots].dirty--;
    }
}

static void remove_slot(Outline &o, int s) {
    clear_dirty(o, s);
    o.alive[s] = 0;
    o.next[o.prev[s]] = o.next[s];
    o.prev[o.next[s]] = o.prev[s];
    if (o.head == s)
        o.head = o.next[s];
    o.n--;
    Block &blk = o.blocks[s / block_slots];
    blk.alive--;
    if (blk.leftmost == s)
        block_find_leftmost(o, s / block_slots);
}

// The first dirty live slot at or after `from` in slot order, or -1.
static int next_dirty_from(const Outline &o, int from) {
    for (int b = from / block_slots; b < o.block_count; ++b) {
        if (!o.blocks[b].dirty)
            continue;
        int start = b * block_slots > from ? b * block_slots : from;
        int end = (b + 1) * block_slots < o.slots ? (b + 1) * block_slots : o.slots;
        for (int s = start; s < end; ++s)
            if (o.dirty[s])
                return s;
    }
    return -1;
}

// The collinearity walk of poly_remove_collinear over the slots: a vertex already tested whose
// neighbours have not changed since would pass again, so only dirty vertices are tested, in the
// same order and with the same step back after a drop.
static void outline_drop_collinear(Outline &o) {
    int cur = o.head;
    while (o.n >= 3) {
        int s = next_dirty_from(o, cur);
        if (s < 0)
            return;
        int p = o.prev[s], q = o.next[s];
        if (collinear(o.pl, vertex_of(o, p), vertex_of(o, s), vertex_of(o, q))) {
            bool at_head = s == o.head;
            mark_dirty(o, p);
            mark_dirty(o, q);
            remove_slot(o, s);
            cur = at_head ? o.head : p;
        } else {
            clear_dirty(o, s);
            cur = s + 1;
            if (cur >= o.slots)
                return;
        }
    }
}

static int outline_leftmost(const Outline &o) {
    int best = -1;
    for (int b = 0; b < o.block_count; ++b) {
        int s = o.blocks[b].leftmost;
        if (s >= 0 && (best < 0 || o.pl.U(o.idx[s]) < o.pl.U(o.idx[best])))
            best = s;
    }
    return best;
}

static int outline_rank(const Outline &o, int slot) {
    int rank = 0, b = slot / block_slots;
    for (int k = 0; k < b; ++k)
        rank += o.blocks[k].alive;
    for (int s = b * block_slots; s < slot; ++s)
        rank += o.alive[s];
    return rank;
}

// The first live slot of the blocks after block b, going round.
static int first_live_after_block(const Outline &o, int b) {
    for (int step = 1; step <= o.block_count; ++step) {
        int k = (b + step) % o.block_count;
        if (!o.blocks[k].alive)
            continue;
        int end = (k + 1) * block_slots < o.slots ? (k + 1) * block_slots : o.slots;
        for (int s = k * block_slots; s < end; ++s)
            if (o.alive[s])
                return s;
    }
    return o.head;
}

// Copies `count` live vertices following the outline from `from` into dst.
static int copy_run(const Outline &o, int from, int count, int *dst) {
    for (int k = 0, s = from; k < count; ++k, s = o.next[s])
        dst[k] = o.idx[s];
    return count;
}

// Steps from slot a forward to slot b.
static int steps_between(const Outline &o, int a, int b) {
    int ra = outline_rank(o, a), rb = outline_rank(o, b);
    return rb >= ra ? rb - ra : rb - ra + o.n;
}

// The cutting

struct Choice {
    int contour; // 0: the outline, else a hole
    int at;      // outline slot or hole position
    int overlap; // 0, 1 or 2
};

struct Cutter {
    Outline o;
    int *count;
    PolyContour *contours;
    Box2 *hole_boxes; // per contour position; entry 0 unused
    PolyContour *pending;
    int pending_count, pending_room;
    int *out;
    int capacity, written;
};

static void cutter_remove_hole(Cutter &k, int hole) {
    k.contours[hole].indices = (int *)mem_free(k.contours[hole].indices);
    k.hole_boxes[hole] = k.hole_boxes[*k.count - 1];
    remove_contour(k.count, k.contours, hole);
}

static void cutter_push(Cutter &k, int *list, int entries) {
    if (k.pending_count == k.pending_room) {
        k.pending_room = k.pending_room ? 2 * k.pending_room : 16;
        k.pending = (PolyContour *)mem_realloc(k.pending, (std::size_t)k.pending_room * sizeof(PolyContour));
    }
    k.pending[k.pending_count++] = {entries, list};
}

// Contour 0 gets a new list; the old one is freed.
static void cutter_replace_outline(Cutter &k, int *list, int entries) {
    mem_free(k.contours[0].indices);
    k.contours[0] = {entries, list};
    outline_build(k.o, k.contours[0]);
}

static void consider(const Plane2 &pl, int j, int j_next, int p, int i, int n, int contour, int at, Choice *c,
                     int *c_vertex, double *t) {
    if (int m = edge_overlap(pl, j, j_next, p, i, n)) {
        *c = {contour, at, m};
        *c_vertex = j;
        return;
    }
    double uj = pl.U(j);
    bool nearer =
        uj < *t || (uj == *t && std::fabs(pl.V(j) - pl.V(i)) < std::fabs(pl.V(*c_vertex) - pl.V(i)));
    if (nearer && in_ear(pl, j, p, i, n)) {
        *c = {contour, at, 0};
        *c_vertex = j;
        *t = uj;
    }
}

// Steps 3 and 4: the outline after N round to before P, then every hole from the position of P.
static Choice choose_candidate(Cutter &k, int sp, int si, int sn) {
    const Outline &o = k.o;
    const Plane2 &pl = o.pl;
    int p = vertex_of(o, sp), i = vertex_of(o, si), n = vertex_of(o, sn);
    Choice c = {0, pl.U(n) <= pl.U(p) ? sp : sn, 0};
    int c_vertex = vertex_of(o, c.at);
    double t = pl.U(c_vertex);
    Box2 region = ear_region(pl, p, i, n);
    for (int j = o.next[sn]; j != sp;) {
        if (box_misses(o.blocks[j / block_slots].box, region)) {
            j = first_live_after_block(o, j / block_slots);
            continue;
        }
        consider(pl, o.idx[j], o.idx[o.next[j]], p, i, n, 0, j, &c, &c_vertex, &t);
        if (c.overlap)
            return c;
        j = o.next[j];
    }
    int p_rank = -1;
    for (int h = 1; h < *k.count; ++h) {
        const PolyContour &hole = k.contours[h];
        if (hole.count <= 0 || box_misses(k.hole_boxes[h], region))
            continue;
        if (p_rank < 0)
            p_rank = outline_rank(o, sp);
        for (int step = 0, at = p_rank % hole.count; step < hole.count; ++step, at = (at + 1) % hole.count) {
            consider(pl, hole.indices[at], hole.indices[(at + 1) % hole.count], p, i, n, h, at, &c, &c_vertex,
                     &t);
            if (c.overlap)
                return c;
        }
    }
    return c;
}

// Bridge: the outline from I round to I again, then the hole from C round to C again.
static void cut_bridge(Cutter &k, int si, const Choice &c) {
    const PolyContour &hole = k.contours[c.contour];
    int n = k.o.n, h = hole.count;
    int *list = new_list((long long)n + h + 2);
    copy_run(k.o, si, n, list);
    list[n] = k.o.idx[si];
    for (int q = 0; q <= h; ++q)
        list[n + 1 + q] = hole.indices[(c.at + q) % h];
    cutter_remove_hole(k, c.contour);
    cutter_replace_outline(k, list, n + h + 2);
}

// Split at the diagonal I-C: I to C, then C to I; the second part waits.
static void cut_split(Cutter &k, int si, int sc) {
    int first_len = steps_between(k.o, si, sc) + 1;
    int second_len = k.o.n - first_len + 2;
    int *first = new_list(first_len), *second = new_list(second_len);
    copy_run(k.o, si, first_len, first);
    copy_run(k.o, sc, second_len, second);
    cutter_push(k, second, second_len);
    cutter_replace_outline(k, first, first_len);
}

// An edge that runs along P-I (1) or N-I (2): joined or split without duplicating a vertex.
static void cut_overlap(Cutter &k, int sp, int si, int sn, const Choice &c) {
    int start = c.overlap == 2 ? sn : si;
    if (c.contour != 0) {
        const PolyContour &hole = k.contours[c.contour];
        int n = k.o.n, h = hole.count;
        int *list = new_list((long long)n + h);
        copy_run(k.o, start, n, list);
        for (int q = 0; q < h; ++q)
            list[n + q] = hole.indices[(c.at + 1 + q) % h];
        cutter_remove_hole(k, c.contour);
        cutter_replace_outline(k, list, n + h);
        return;
    }
    int after = k.o.next[c.at], end = c.overlap == 1 ? sp : si;
    int first_len = steps_between(k.o, start, c.at) + 1;
    int second_len = steps_between(k.o, after, end) + 1;
    int *first = new_list(first_len), *second = new_list(second_len);
    copy_run(k.o, start, first_len, first);
    copy_run(k.o, after, second_len, second);
    cutter_push(k, second, second_len);
    cutter_replace_outline(k, first, first_len);
}

// Returns false when the output is full.
static bool cut_ear(Cutter &k, int sp, int si, int sn) {
    if (k.written >= k.capacity)
        return false;
    int *tri = k.out + 3 * (std::ptrdiff_t)k.written;
    tri[0] = vertex_of(k.o, sp);
    tri[1] = vertex_of(k.o, si);
    tri[2] = vertex_of(k.o, sn);
    k.written++;
    mark_dirty(k.o, sp);
    mark_dirty(k.o, sn);
    remove_slot(k.o, si);
    return true;
}

// One step on the current outline; false when the output is full.
static bool cut_step(Cutter &k) {
    int si = outline_leftmost(k.o);
    int sp = k.o.prev[si], sn = k.o.next[si];
    Choice c = choose_candidate(k, sp, si, sn);
    if (c.overlap) {
        cut_overlap(k, sp, si, sn, c);
    } else if (c.contour != 0) {
        cut_bridge(k, si, c);
    } else if (c.at != sp && c.at != sn) {
        cut_split(k, si, c.at);
    } else {
        return cut_ear(k, sp, si, sn);
    }
    return true;
}

static void cutter_hole_boxes(Cutter &k) {
    k.hole_boxes = (Box2 *)mem_alloc((std::size_t)(*k.count > 0 ? *k.count : 1) * sizeof(Box2));
    for (int h = 1; h < *k.count; ++h) {
        k.hole_boxes[h] = empty_box();
        for (int q = 0; q < k.contours[h].count; ++q) {
            int vertex = k.contours[h].indices[q];
            box_add(&k.hole_boxes[h], k.o.pl.U(vertex), k.o.pl.V(vertex));
        }
    }
}

static int triangulate_outline(int *count, PolyContour *contours, const double *vertices, int u, int v,
                               int *output, int capacity, bool *full) {
    *full = false;
    if (*count <= 0)
        return 0;
    Cutter k = {};
    k.o.pl = {vertices, u, v};
    k.count = count;
    k.contours = contours;
    k.out = output;
    k.capacity = capacity > 0 ? capacity : 0;
    cutter_hole_boxes(k);
    outline_build(k.o, contours[0]);
    for (;;) {
        outline_drop_collinear(k.o);
        if (k.o.n >= 3) {
            if (cut_step(k))
                continue;
            *full = true;
            break;
        }
        if (k.pending_count == 0)
            break;
        --k.pending_count;
        cutter_replace_outline(k, k.pending[k.pending_count].indices, k.pending[k.pending_count].count);
    }
    for (int q = 0; q < k.pending_count; ++q)
        mem_free(k.pending[q].indices);
    mem_free(k.pending);
    mem_free(k.hole_boxes);
    outline_pack(k.o, contours[0]);
    return k.written;
}

// Public operations

int poly_triangle_count(int contour_count, const PolyContour *contours) {
    long long total = 0;
    for (int k = 0; k < contour_count; ++k)
        total += contours[k].count;
    total += 2LL * contour_count - 4;
    if (total < 0)
        return 0;
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : (int)total;
}

void poly_newell_normal(const PolyContour &c, const double *vt, double normal[3]) {
    normal[0] = normal[1] = normal[2] = 0;
    for (int k = 0; k < c.count; ++k) {
        const double *cur = vt + 3 * (std::ptrdiff_t)c.indices[k];
        const double *pre = vt + 3 * (std::ptrdiff_t)c.indices[k > 0 ? k - 1 : c.count - 1];
        normal[0] += (cur[1] + pre[1]) * (pre[2] - cur[2]);
        normal[1] += (pre[0] - cur[0]) * (cur[2] + pre[2]);
        normal[2] += (cur[0] + pre[0]) * (pre[1] - cur[1]);
    }
}

void poly_remove_collinear(PolyContour *c, const double *vertices, int u, int v) {
    Plane2 pl = {vertices, u, v};
    int n = c->count, *ix = c->indices;
    for (int i = 0; n >= 3 && i < n;) {
        if (collinear(pl, ix[(i + n - 1) % n], ix[i], ix[(i + 1) % n])) {
            std::memmove(ix + i, ix + i + 1, (std::size_t)(n - i - 1) * sizeof(int));
            --n;
            if (i > 0)
                --i;
        } else {
            ++i;
        }
    }
    c->count = n;
}

// The first hole vertex K (in hole order) on the first outline edge (A, B) that it touches.
static bool find_touch(const Plane2 &pl, const PolyContour &outline, const PolyContour &hole, int *edge,
                       int *at) {
    int n = outline.count;
    for (int e = 0; e < n; ++e) {
        int a = outline.indices[e], b = outline.indices[(e + 1) % n];
        double ua = pl.U(a), va = pl.V(a), ub = pl.U(b), vb = pl.V(b);
        for (int q = 0; q < hole.count; ++q) {
            int kv = hole.indices[q];
            double uk = pl.U(kv), vk = pl.V(kv);
            if (uk < std::fmin(ua, ub) || uk > std::fmax(ua, ub) || vk < std::fmin(va, vb) ||
                vk > std::fmax(va, vb))
                continue;
            if (std::fabs((vk - vb) * (uk - ua) - (vk - va) * (uk - ub)) < touch_tolerance) {
                *edge = e;
                *at = q;
                return true;
            }
        }
    }
    return false;
}

// The outline up to A, the whole hole from K round to K, then the rest of the outline.
void poly_merge_touching_holes(int *count, PolyContour *contours, const double *vertices, int u, int v) {
    Plane2 pl = {vertices, u, v};
    for (int h = 1; h < *count;) {
        int edge, at;
        PolyContour &outline = contours[0], &hole = contours[h];
        if (hole.count <= 0 || !find_touch(pl, outline, hole, &edge, &at)) {
            ++h;
            continue;
        }
        int n = outline.count, hc = hole.count;
        int *list = new_list((long long)n + hc + 1);
        std::memcpy(list, outline.indices, (std::size_t)(edge + 1) * sizeof(int));
        for (int q = 0; q <= hc; ++q)
            list[edge + 1 + q] = hole.indices[(at + q) % hc];
        std::memcpy(list + edge + 2 + hc, outline.indices + edge + 1,
                    (std::size_t)(n - edge - 1) * sizeof(int));
        mem_free(outline.indices);
        outline = {n + hc + 1, list};
        hole.indices = (int *)mem_free(hole.indices);
        remove_contour(count, contours, h);
        poly_remove_collinear(&contours[0], vertices, u, v);
    }
}

int poly_triangulate_outline(int *count, PolyContour *contours, const double *vertices, int u, int v,
                             int *output, int capacity) {
    bool full;
    return triangulate_outline(count, contours, vertices, u, v, output, capacity, &full);
}

bool poly_point_in_ear(int contour_index, int position, int P, int I, int N, int u, int v,
                       const PolyContour *contours, const double *vertices) {
    const int *outline = contours[0].indices;
    return in_ear({vertices, u, v}, contours[contour_index].indices[position], outline[P], outline[I],
                  outline[N]);
}

int poly_edge_overlap(const PolyContour *contours, int I, int contour_index, int position,
                      const double *vertices, int u, int v) {
    const PolyContour &outline = contours[0], &c = contours[contour_index];
    int n = outline.count;
    int p = outline.indices[(I + n - 1) % n], i = outline.indices[I], nn = outline.indices[(I + 1) % n];
    return edge_overlap({vertices, u, v}, c.indices[position], c.indices[(position + 1) % c.count], p, i, nn);
}

// The projection drops the axis of the largest Newell normal component (ties as written: x only
// when strictly the largest, then y when above z).
static void choose_projection(const double normal[3], int *u, int *v) {
    double ax = std::fabs(normal[0]), ay = std::fabs(normal[1]), az = std::fabs(normal[2]);
    if (ax > ay && ax > az) {
        *u = 1;
        *v = 2;
    } else if (ay > az) {
        *u = 0;
        *v = 2;
    } else {
        *u = 0;
        *v = 1;
    }
}

static void drop_invalid_contours(int *count, PolyContour *contours, int vertex_count) {
    for (int k = 0; k < *count;) {
        if (contour_is_valid(contours[k], vertex_count)) {
            ++k;
            continue;
        }
        contours[k].indices = (int *)mem_free(contours[k].indices);
        remove_contour(count, contours, k);
    }
}

static void orient_holes(int count, PolyContour *contours, const double *vertices,
                         const double outline_normal[3]) {
    for (int h = 1; h < count; ++h) {
        double n[3];
        poly_newell_normal(contours[h], vertices, n);
        if (n[0] * outline_normal[0] + n[1] * outline_normal[1] + n[2] * outline_normal[2] > 0)
            reverse_contour(&contours[h]);
    }
}

static int leftmost_contour(int count, const PolyContour *contours, const double *vertices, int u) {
    int best = 0;
    double best_u = 0;
    bool found = false;
    for (int k = 0; k < count; ++k)
        for (int q = 0; q < contours[k].count; ++q) {
            double cu = vertices[3 * (std::ptrdiff_t)contours[k].indices[q] + u];
            if (!found || cu < best_u) {
                best = k;
                best_u = cu;
                found = true;
            }
        }
    return best;
}

int poly_triangulate(int *count, PolyContour *contours, const double *vertices, int vertex_count, int *output,
                     int capacity) {
    if (*count <= 0) {
        *count = 0;
        return 0;
    }
    drop_invalid_contours(count, contours, vertex_count);
    if (*count == 0)
        return 0;
    double normal[3];
    int u, v;
    poly_newell_normal(contours[0], vertices, normal);
    choose_projection(normal, &u, &v);
    if (*count > 1) {
        orient_holes(*count, contours, vertices, normal);
        poly_merge_touching_holes(count, contours, vertices, u, v);
    }
    int total = 0;
    while (*count > 0) {
        int k = leftmost_contour(*count, contours, vertices, u);
        PolyContour keep = contours[0];
        contours[0] = contours[k];
        contours[k] = keep;
        bool full;
        total += triangulate_outline(count, contours, vertices, u, v, output + 3 * (std::ptrdiff_t)total,
                                     capacity - total, &full);
        contours[0].indices = (int *)mem_free(contours[0].indices);
        remove_contour(count, contours, 0);
        if (full)
            free_all_contours(count, contours);
    }
    return total;
}
