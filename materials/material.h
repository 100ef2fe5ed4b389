// The material table: one record per material, addressed by the 16-bit material number that
// every face carries; 0xFFFF is never a valid index and means no material. One material is
// current. The table is filled from the document and by plug-in import, cleared on every
// document reset and read everywhere. Every accessor tolerates an index that is not valid and
// returns the field's fallback; setters then do nothing and return 0.
#pragma once

#include <cstdint>

#include "core/box.h"

constexpr std::uint32_t material_flag_transparent = 0x01;
constexpr std::uint32_t material_flag_refractive = 0x02;
constexpr std::uint32_t material_flag_reflective = 0x08;
constexpr std::uint32_t material_flag_imported = 0x20;
constexpr std::uint32_t material_flag_hidden = 0x80;
constexpr std::uint32_t material_flag_no_shadow = 0x100;
constexpr std::uint32_t material_flag_billboard = 0x200;

constexpr int material_count_max = 65535;
constexpr std::uint16_t material_none = 0xFFFF;

struct PropNode; // root of a material's shading tree, owned by the material

struct Material {
    std::uint32_t flags;
    std::int32_t face_count;
    char name[32];
    double smooth_cos;    // cosine of the smoothing angle; -1 while not set
    double texture_scale; // 1 for a new record
    PropNode *tree;
    Box3d box; // empty: every minimum 1e20, every maximum -1e20
};

struct MaterialTable {
    Material *records;
    int capacity;
    int count; // at most 65535
    int current_index; // -1 for none
};

extern MaterialTable material_table;

// Appends n default records (capped at 65535 in all); returns the number added.
int materials_add(int n);
void materials_clear();
int material_select(int i); // 1 and i current; else none current and 0
int material_current_index();

std::uint32_t material_flags(int i);               // fallback 0
int material_set_flags(int i, std::uint32_t bits);  // ORs the bits in
int material_clear_flags(int i, std::uint32_t bits);
int material_use_count(int i); // fallback -1
int material_use_count_add(int i); // adds one face
Box3d *material_bbox(int i);   // updated in place by the caller; fallback null
double material_smooth_cos(int i); // fallback -1
int material_set_smooth_cos(int i, double value);
PropNode *material_tree(int i); // fallback null


// The shader file name of the current material, or null when none is current. Least real: the
// records hold no shader file yet, so the answer is always null.
const char *material_cur_shader_file();

// Readers of the current material for the shell. Least real so far: the records keep no shader
// interface, placement state or preview mask yet, so those answers are null or 0, and updating
// the see-through faces has nothing to do.
int material_has_current();
std::uint32_t material_cur_flags();      // 0 without a current material
double material_cur_smooth_cos();        // -1 without a current material
const void *material_cur_shader_ui();    // the shader's parameter interface; null
int material_cur_placement_open();       // 1 when the placement dialog was last open on it; 0
std::uint32_t *material_cur_preview_mask(); // null
void material_update_seethrough();
