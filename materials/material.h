// The material table: one record per material, addressed by the 16-bit material number that
// every face carries; 0xFFFF means no material. One material is current.
#pragma once

#include <cstdint>

constexpr std::uint32_t material_flag_hidden = 0x80;
constexpr std::uint32_t material_flag_no_shadow = 0x100;

struct Material {
    std::uint32_t flags;
};

struct MaterialTable {
    Material *records;
    int capacity;
    int count;
    int current_index;
};

extern MaterialTable material_table;

int materials_add(int n); // default records appended; returns the number added
void materials_clear();
std::uint32_t material_flags(int i); // 0 for an index that is not valid
void material_set_flags(int i, std::uint32_t bits); // ORs the bits in

// The shader file name of the current material, or null when none is current. Least real: the
// records hold no shader file yet, so the answer is always null.
const char *material_cur_shader_file();
