// Texture references (see texture_search.h). State: the reference table below.
#include "materials/texture_search.h"

#include "core/memory.h"
#include "core/strings.h"
#include "materials/proptree.h"
#include "materials/texture.h"

TextureRefTable texture_refs = {nullptr, 0, 0};

constexpr int texture_ref_growth = 20; // entries added when the table is full

void texture_ref_reset() { texture_refs.count = 0; }

static bool texture_ref_make_room() {
    if (texture_refs.count < texture_refs.capacity)
        return true;
    int capacity = texture_refs.capacity + texture_ref_growth;
    auto *refs = (TextureRef *)mem_realloc(texture_refs.refs, sizeof(TextureRef) * (std::size_t)capacity);
    if (!refs)
        return false;
    texture_refs.refs = refs;
    texture_refs.capacity = capacity;
    return true;
}

void texture_ref_add(int material, const char *name, const char *path, int volume, PropMapping *node) {
    if (!texture_ref_make_room())
        return;
    TextureRef &ref = texture_refs.refs[texture_refs.count++];
    str_copy_bounded(ref.name, name ? name : "", sizeof ref.name);
    str_copy_bounded(ref.path, path ? path : "", sizeof ref.path);
    ref.volume = volume;
    ref.node = node;
    ref.material = material;
}

void texture_ref_add(const char *name, const char *path, int volume, PropMapping *node) {
    texture_ref_add(-1, name, path, volume, node);
}

// Step 4 of the search: the map takes its texture, which is loaded when it can be.
static void texture_ref_attach(const TextureRef &ref) {
    PropMapping *map = ref.node;
    if (!map)
        return;
    map->map_flags &= ~map_flag_unregistered;
    map->texture = texture_acquire(ref.name, ref.volume, ref.path);
    if (map->texture >= 0 && texture_ensure_loaded(map->texture))
        texture_user_add(map->texture, map);
}

void texture_refs_resolve() {
    for (int i = 0; i < texture_refs.count; ++i)
        texture_ref_attach(texture_refs.refs[i]);
}
