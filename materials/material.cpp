// The material table (see material.h). State: the one global table. The table grows by n when
// n > 20, else by 20, and holds at most 65535 records, so that every valid index fits a face's
// 16-bit material number and 0xFFFF stays free to mean no material.
#include "materials/material.h"

#include <cstring>

#include "core/memory.h"

// Keeps the material records in one growing array and hands out their fields by index. Lookups and
// setters by index pass through material_valid, so a stale index or the no-material number gets a
// fallback instead of a read outside the array. materials_add brings default records into use, and
// materials_clear takes them back. The readers of the current material pass current_index through
// the same check, so -1 needs no case of its own.
MaterialTable material_table = {nullptr, 0, 0, -1};

static bool material_valid(int i) { return i >= 0 && i < material_table.count; }

static void material_make_default(Material *m) {
    std::memset((void *)m, 0, sizeof *m);
    m->smooth_cos = -1.0;
    m->texture_scale = 1.0;
    // The box starts inside out, so the first point taken in by minimum and maximum sets both
    // ends: x = 3 gives 3 to 3.
    m->box = {1e20, -1e20, 1e20, -1e20, 1e20, -1e20};
}

int materials_add(int n) {
    if (n < 1) return 0;
    // With 65530 records in use, a request for 10 is cut to 5. A full table brings n to 0 and the
    // next line returns, so callers must go by the returned number.
    if (material_table.count + n >= material_count_max) n = material_count_max - material_table.count;
    if (n <= 0) return 0;
    // Reaching the capacity already grows the array: 15 records of 20 plus 5 more make it 40. The
    // array may move, so box pointers taken before an add can go stale.
    if (material_table.count + n >= material_table.capacity) {
        int capacity = material_table.capacity + (n > 20 ? n : 20);
        auto *records = (Material *)mem_realloc(material_table.records, sizeof(Material) * capacity);
        if (!records) return 0; // the shortage was reported by the allocator
        material_table.records = records;
        material_table.capacity = capacity;
    }
    for (int k = 0; k < n; ++k) material_make_default(&material_table.records[material_table.count + k]);
    material_table.count += n;
    return n;
}

void materials_clear() {
    for (int i = 0; i < material_table.count; ++i) material_make_default(&material_table.records[i]);
    // The array and its capacity stay, so later adds reuse the memory.
    material_table.count = 0;
    material_table.current_index = -1;
}

int material_select(int i) {
    if (!material_valid(i)) {
        material_table.current_index = -1;
        return 0;
    }
    material_table.current_index = i;
    return 1;
}

int material_current_index() { return material_table.current_index; }

std::uint32_t material_flags(int i) { return material_valid(i) ? material_table.records[i].flags : 0; }

int material_set_flags(int i, std::uint32_t bits) {
    if (!material_valid(i)) return 0;
    material_table.records[i].flags |= bits;
    return 1;
}

int material_clear_flags(int i, std::uint32_t bits) {
    if (!material_valid(i)) return 0;
    material_table.records[i].flags &= ~bits;
    return 1;
}

// -1 tells a bad index from a material without faces, which gives 0.
int material_use_count(int i) { return material_valid(i) ? material_table.records[i].face_count : -1; }

int material_use_count_add(int i) {
    if (!material_valid(i)) return 0;
    material_table.records[i].face_count++;
    return 1;
}

Box3d *material_bbox(int i) { return material_valid(i) ? &material_table.records[i].box : nullptr; }

double material_smooth_cos(int i) { return material_valid(i) ? material_table.records[i].smooth_cos : -1.0; }

int material_set_smooth_cos(int i, double value) {
    if (!material_valid(i)) return 0;
    material_table.records[i].smooth_cos = value;
    return 1;
}

PropNode *material_tree(int i) { return material_valid(i) ? material_table.records[i].tree : nullptr; }

// Least real: no record carries a shader file yet.
const char *material_cur_shader_file() { return nullptr; }

int material_has_current() { return material_valid(material_table.current_index) ? 1 : 0; }
std::uint32_t material_cur_flags() { return material_flags(material_table.current_index); }
double material_cur_smooth_cos() { return material_smooth_cos(material_table.current_index); }
const void *material_cur_shader_ui() { return nullptr; }
int material_cur_placement_open() { return 0; }
std::uint32_t *material_cur_preview_mask() { return nullptr; }
void material_update_seethrough() {}
