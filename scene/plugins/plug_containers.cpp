// The exported containers: tableau_dyn, the growable array of fixed-size records that the engine
// keeps its plugs in and that plugs may use, and resource_focus, a holder kept for plugs built
// against it. Blocks come from the heap seam and a refusal is never fatal: the operation answers
// 0 and the array stays as it was. Called by the plug-in engine and by plugs, whose indexes are
// checked against the records held. No module state besides resource_focus's operation table.
#include "scene/plugins/plug_containers.h"

#include <cstring>

#include "platform/heap.h"

namespace {

constexpr uint32_t default_block = 1024; // bytes of a new array, and the growth step
constexpr int32_t default_elem = 4;      // record size of a default array

void resource_focus_delete_op(resource_focus *r) { resource_focus_destroy(r); }
int32_t resource_focus_has_resource_op(resource_focus *r, uint32_t id, int32_t type) {
    return resource_focus_has_resource(r, id, type);
}

} // namespace

const resource_focus_ops resource_focus_vtable = {resource_focus_delete_op, resource_focus_has_resource_op};

// ---- tableau_dyn --------------------------------------------------------------------------------

// True when record index lies wholly inside the bytes in use.
static bool record_held(const tableau_dyn *t, uint32_t index) {
    if (!t->tab || t->taille_elem <= 0 || index >= t->count)
        return false;
    uint64_t end = ((uint64_t)index + 1) * (uint64_t)t->taille_elem;
    return end <= t->taille_prise;
}

void tableau_dyn_init(tableau_dyn *t, void *block, int32_t size, int32_t elem) {
    t->taille_elem = elem;
    if (block) {
        t->tab = (char *)block;
        t->taille = t->taille_prise = (uint32_t)size;
        t->count = elem > 0 ? (uint32_t)size / (uint32_t)elem : 0;
    } else {
        t->count = t->taille_prise = 0;
        t->tab = (char *)plat_heap_alloc(default_block);
        t->taille = default_block;
    }
    if (!t->tab)
        t->taille = 0;
}

void tableau_dyn_init_default(tableau_dyn *t) { tableau_dyn_init(t, nullptr, 0, default_elem); }

void tableau_dyn_destroy(tableau_dyn *t) {
    plat_heap_free(t->tab);
    t->tab = nullptr;
}

tableau_dyn *tableau_dyn_assign(tableau_dyn *t, const tableau_dyn *other) {
    *t = *other; // both share one block, which only one of them may free
    return t;
}

int32_t tableau_dyn_resize(tableau_dyn *t, uint32_t n) {
    // Zero bytes would let a heap answer null for success; one byte never fails for want of room.
    char *block = (char *)plat_heap_alloc(n ? n : 1);
    if (!block)
        return 0;
    if (t->tab)
        std::memcpy(block, t->tab, t->taille < n ? t->taille : n);
    plat_heap_free(t->tab);
    t->tab = block;
    t->taille = n;
    return 1;
}

int16_t tableau_dyn_add_info(tableau_dyn *t, const void *data, uint32_t len) {
    if (!t->tab)
        return 0;
    uint64_t needed = (uint64_t)t->taille_prise + len;
    if (needed + default_block > UINT32_MAX)
        return 0; // the sizes are 32-bit: such a record cannot be held
    if (t->taille < needed && !tableau_dyn_resize(t, (uint32_t)(needed + default_block)))
        return 0;
    if (len)
        std::memcpy(t->tab + t->taille_prise, data, len);
    t->taille_prise += len;
    t->count += 1;
    return 1;
}

int16_t tableau_dyn_add_elem(tableau_dyn *t, const void *data) {
    if (t->taille_elem < 0)
        return 0;
    return tableau_dyn_add_info(t, data, (uint32_t)t->taille_elem);
}

void tableau_dyn_delete_info(tableau_dyn *t, uint32_t index) {
    if (t->count == 0 || !record_held(t, index))
        return;
    uint32_t elem = (uint32_t)t->taille_elem;
    if (index + 1 < t->count) {
        // Only the records that lie wholly inside the bytes in use move down.
        uint64_t from = ((uint64_t)index + 1) * elem;
        uint64_t bytes = (uint64_t)(t->count - index - 1) * elem;
        if (from + bytes > t->taille_prise)
            bytes = t->taille_prise - from;
        std::memmove(t->tab + (std::size_t)index * elem, t->tab + from, (std::size_t)bytes);
    }
    t->count -= 1;
    uint32_t kept = t->count * elem;
    // A refused shrink keeps the larger block; a refused growth (records added with no bytes)
    // must not claim bytes the block does not have.
    if (tableau_dyn_resize(t, kept) || kept <= t->taille)
        t->taille_prise = kept;
}

void tableau_dyn_get_info(const tableau_dyn *t, uint32_t index, void *out) {
    if (record_held(t, index))
        std::memcpy(out, t->tab + (std::size_t)index * (uint32_t)t->taille_elem, (uint32_t)t->taille_elem);
}

void *tableau_dyn_get_adresse_elem(const tableau_dyn *t, uint32_t index) {
    if (!record_held(t, index))
        return nullptr;
    return t->tab + (std::size_t)index * (uint32_t)t->taille_elem;
}

uint32_t tableau_dyn_get_count(const tableau_dyn *t) { return t->count; }
char *tableau_dyn_get_tab(const tableau_dyn *t) { return t->tab; }
uint32_t tableau_dyn_get_taille_prise(const tableau_dyn *t) { return t->taille_prise; }

void tableau_dyn_clear_all_info(tableau_dyn *t) { t->count = t->taille_prise = 0; }

// ---- The engine's cursor ------------------------------------------------------------------------

void tableau_cursor_start(TableauCursor *c, const tableau_dyn *array, void *out) {
    c->index = 0;
    c->array = array;
    c->count_at_start = array ? array->count : 0;
    if (c->count_at_start > 0)
        tableau_dyn_get_info(array, 0, out);
}

bool tableau_cursor_more(const TableauCursor *c) { return c->array && c->index < c->array->count; }

void tableau_cursor_next(TableauCursor *c, void *out) {
    c->index += 1;
    if (tableau_cursor_more(c))
        tableau_dyn_get_info(c->array, c->index, out);
}

// ---- resource_focus -----------------------------------------------------------------------------

void resource_focus_init(resource_focus *r, void * /*module: nothing of it is kept*/) {
    r->ops = &resource_focus_vtable;
    r->word_a = r->word_b = 0;
}

void resource_focus_copy(resource_focus *r, const resource_focus *other) {
    r->ops = &resource_focus_vtable;
    r->word_a = other->word_a;
    r->word_b = other->word_b;
}

resource_focus *resource_focus_assign(resource_focus *r, const resource_focus *other) {
    r->word_a = other->word_a;
    r->word_b = other->word_b;
    return r;
}

void resource_focus_destroy(resource_focus * /*r: holds nothing to release*/) {}

int32_t resource_focus_has_resource(resource_focus *, uint32_t, int32_t) { return 1; }
