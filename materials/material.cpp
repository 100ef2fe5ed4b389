// The material table (see material.h). State: the one global table. Records are default
// records until written; the table grows by n when n > 20, else by 20, and holds at most 65535.
#include "materials/material.h"

#include <cstring>

#include "core/memory.h"

MaterialTable material_table = {nullptr, 0, 0, -1};

int materials_add(int n) {
    if (n < 1) return 0;
    if (material_table.count + n >= 65535) n = 65535 - material_table.count;
    if (n <= 0) return 0;
    if (material_table.count + n >= material_table.capacity) {
        int capacity = material_table.capacity + (n > 20 ? n : 20);
        auto *records = (Material *)mem_realloc(material_table.records, sizeof(Material) * capacity);
        if (!records) return 0;
        material_table.records = records;
        material_table.capacity = capacity;
    }
    std::memset(material_table.records + material_table.count, 0, sizeof(Material) * n);
    material_table.count += n;
    return n;
}

void materials_clear() {
    material_table.count = 0;
    material_table.current_index = -1;
}

std::uint32_t material_flags(int i) {
    if (i < 0 || i >= material_table.count) return 0;
    return material_table.records[i].flags;
}

void material_set_flags(int i, std::uint32_t bits) {
    if (i < 0 || i >= material_table.count) return;
    material_table.records[i].flags |= bits;
}

// Least real: no record carries a shader file yet.
const char *material_cur_shader_file() { return nullptr; }
