// The texture table: one record per distinct picture, found by file name without regard to
// case, shared by every image-map node that names it and counted by references. Least real: the
// records carry their name, folder, reference count, state and user list; nothing is loaded yet
// (the texture issue adds the tiles, the palette, the mip chains and the preview cache).
// State: the one global texture_table, in texture.cpp. Called by the property tree, the shading
// trees' readers and the placement dialog. User-interface thread only.
#pragma once

#include <cstdint>

struct PropMapping;

// A cell of a texture's user list: an image-map node that uses the texture, listed once.
struct TextureUser {
    PropMapping *mapping;
    TextureUser *next;
};

constexpr std::int32_t texture_state_loaded = 1;
constexpr std::int32_t texture_state_failed = 2;
constexpr std::int32_t texture_state_free = 4; // 0: created and not yet loaded

struct Texture {
    char name[32];      // at most 31 bytes and a terminator; the key of the table
    TextureUser *users; // appended at the end
    std::int32_t refs;
    std::int32_t state;
    std::int32_t folder_volume;
    char folder_path[260];
};

struct TextureTable {
    Texture *records; // null until the first texture; grows by 20, free slots reused in place
    int slots;
    int live;
};

extern TextureTable texture_table;

int texture_find(const char *name); // index of the live record of that name, or -1
Texture *texture_get(const char *name);
Texture *texture_record(int index); // the live record at index, or null
// The index of the record of that name with one more reference, or a new record; -1 when the
// table could not grow (reported by the allocator).
int texture_acquire(const char *name, int folder_volume, const char *folder_path);
int texture_new(const char *name, int folder_volume, const char *folder_path);
int texture_ensure_loaded(int index); // 0: nothing loads yet
// Drops one reference; at zero the record is emptied and its slot freed, otherwise the mapping
// (when given) leaves the user list. An index below 0 or a free slot is ignored.
void texture_release(int index, PropMapping *mapping);
void texture_free_all(); // empties every live record; the array and its slots stay
// Appends the mapping to the texture's user list unless it is there; 1 when appended.
int texture_user_add(int index, PropMapping *mapping);
