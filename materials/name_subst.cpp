// The file-name substitution table (see name_subst.h). State: the growable array of pairs below.
#include "materials/name_subst.h"

#include "core/memory.h"
#include "core/strings.h"

// Stores old and new file names as fixed-size text pairs in one heap array that grows as pairs are
// added. Adding makes room first, then copies both names in. Looking up scans from the first pair,
// so among duplicate old names the earliest one wins. Clearing releases the block, and later adds
// start afresh.
struct NameSubstPair {
    char old_name[name_subst_name_bytes];
    char new_name[name_subst_name_bytes];
};

constexpr int name_subst_first_capacity = 79; // the size the table was designed with

static struct {
    NameSubstPair *pairs; // null until the first pair
    int count;
    int capacity;
} name_subst = {nullptr, 0, 0};

// Room for one more pair; false when the allocator refused (it reported the shortage).
static bool name_subst_make_room() {
    if (name_subst.count < name_subst.capacity)
        return true;
    // The first block holds 79 pairs and each later one doubles: 79, 158, 316.
    int capacity = name_subst.capacity ? name_subst.capacity * 2 : name_subst_first_capacity;
    auto *pairs = (NameSubstPair *)mem_realloc(name_subst.pairs, sizeof(NameSubstPair) * (std::size_t)capacity);
    if (!pairs)
        return false;
    // Pointer and capacity change together and only on success, so after a refusal the table still
    // describes its old block.
    name_subst.pairs = pairs;
    name_subst.capacity = capacity;
    return true;
}

void name_subst_add(const char *old_name, const char *new_name) {
    if (!name_subst_make_room())
        return;
    NameSubstPair &pair = name_subst.pairs[name_subst.count++];
    str_copy_bounded(pair.old_name, old_name ? old_name : "", sizeof pair.old_name);
    str_copy_bounded(pair.new_name, new_name ? new_name : "", sizeof pair.new_name);
}

int name_subst_get(int i, char *old_out, char *new_out) {
    const char *old_name = "", *new_name = "";
    if (name_subst.count > 0) {
        if (i < 1)
            i = 1;
        if (i > name_subst.count)
            i = name_subst.count;
        old_name = name_subst.pairs[i - 1].old_name;
        new_name = name_subst.pairs[i - 1].new_name;
    }
    if (old_out)
        str_copy_bounded(old_out, old_name, name_subst_name_bytes);
    if (new_out)
        str_copy_bounded(new_out, new_name, name_subst_name_bytes);
    return name_subst.count;
}

// A match returns a pointer into the table itself, so it lasts only until an add moves the block
// or a clear frees it.
const char *name_subst_lookup(const char *name) {
    if (!name)
        return name;
    for (int i = 0; i < name_subst.count; ++i)
        if (str_compare_nocase(name_subst.pairs[i].old_name, name) == 0)
            return name_subst.pairs[i].new_name;
    return name;
}

void name_subst_clear() {
    name_subst.pairs = (NameSubstPair *)mem_free(name_subst.pairs);
    name_subst.count = 0;
    name_subst.capacity = 0;
}
