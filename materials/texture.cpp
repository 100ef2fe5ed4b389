// The texture table (see texture.h). State: texture_table. Records are addressed by index, which
// image-map nodes store; an index stays valid while its record lives, because the array only
// grows and free slots are reused in place.
#include "materials/texture.h"

#include <cstring>

#include "core/memory.h"
#include "core/strings.h"

TextureTable texture_table = {nullptr, 0, 0};

constexpr int texture_growth = 20; // slots added when none is free

static bool texture_live(int index) {
    return index >= 0 && index < texture_table.slots &&
           !(texture_table.records[index].state & texture_state_free);
}

Texture *texture_record(int index) { return texture_live(index) ? &texture_table.records[index] : nullptr; }

int texture_find(const char *name) {
    if (!name)
        return -1;
    for (int i = 0; i < texture_table.slots; ++i)
        if (texture_live(i) && str_compare_nocase(texture_table.records[i].name, name) == 0)
            return i;
    return -1;
}

Texture *texture_get(const char *name) { return texture_record(texture_find(name)); }

int texture_acquire(const char *name, int folder_volume, const char *folder_path) {
    int index = texture_find(name);
    if (index < 0)
        return texture_new(name, folder_volume, folder_path);
    texture_table.records[index].refs++;
    return index;
}

static int texture_free_slot() {
    for (int i = 0; i < texture_table.slots; ++i)
        if (texture_table.records[i].state & texture_state_free)
            return i;
    int slots = texture_table.slots + texture_growth;
    auto *records = (Texture *)mem_realloc(texture_table.records, sizeof(Texture) * (std::size_t)slots);
    if (!records)
        return -1; // reported by mem_realloc
    for (int i = texture_table.slots; i < slots; ++i) {
        std::memset((void *)&records[i], 0, sizeof(Texture));
        records[i].state = texture_state_free;
    }
    int first = texture_table.slots;
    texture_table.records = records;
    texture_table.slots = slots;
    return first;
}

int texture_new(const char *name, int folder_volume, const char *folder_path) {
    int index = texture_free_slot();
    if (index < 0)
        return -1;
    Texture *t = &texture_table.records[index];
    std::memset((void *)t, 0, sizeof *t);
    str_copy_bounded(t->name, name, sizeof t->name);
    t->folder_volume = folder_volume;
    str_copy_bounded(t->folder_path, folder_path, sizeof t->folder_path);
    t->refs = 1;
    texture_table.live++;
    return index;
}

int texture_ensure_loaded(int index) {
    (void)index;
    return 0;
}

static void texture_users_free(Texture *t) {
    for (TextureUser *cell = t->users; cell;) {
        TextureUser *next = cell->next;
        mem_free(cell);
        cell = next;
    }
    t->users = nullptr;
}

static void texture_empty(Texture *t) {
    texture_users_free(t);
    t->state = texture_state_free;
    texture_table.live--;
}

// The first cell holding the mapping goes when it is the first of the list; otherwise every cell
// holding it goes. A first cell left without a mapping then empties the list.
static void texture_user_remove(Texture *t, PropMapping *mapping) {
    if (!t->users)
        return;
    if (t->users->mapping == mapping) {
        TextureUser *first = t->users;
        t->users = first->next;
        mem_free(first);
    } else {
        for (TextureUser **link = &t->users; *link;) {
            if ((*link)->mapping == mapping) {
                TextureUser *gone = *link;
                *link = gone->next;
                mem_free(gone);
            } else {
                link = &(*link)->next;
            }
        }
    }
    if (t->users && !t->users->mapping)
        texture_users_free(t);
}

void texture_release(int index, PropMapping *mapping) {
    Texture *t = texture_record(index);
    if (!t)
        return;
    if (--t->refs <= 0) {
        texture_empty(t);
        return;
    }
    if (mapping)
        texture_user_remove(t, mapping);
}

void texture_free_all() {
    for (int i = 0; i < texture_table.slots; ++i)
        if (texture_live(i))
            texture_empty(&texture_table.records[i]);
}

int texture_user_add(int index, PropMapping *mapping) {
    Texture *t = texture_record(index);
    if (!t || !mapping)
        return 0;
    TextureUser **link = &t->users;
    for (; *link; link = &(*link)->next)
        if ((*link)->mapping == mapping)
            return 0;
    auto *cell = (TextureUser *)mem_alloc(sizeof(TextureUser));
    if (!cell)
        return 0; // reported by mem_alloc
    cell->mapping = mapping;
    cell->next = nullptr;
    *link = cell;
    return 1;
}
