// The material table: one record per material, addressed by the 16-bit material number that
// every face carries; 0xFFFF is never a valid index and means no material. One material is
// current: the material panels, the palette and the editors work on it. Beside the table lie
// three spare records (slot 1 keeps the current material while a tree edit can be cancelled,
// slot 2 the last removed material for undo; slot 0 exists but nothing uses it).
// State: the one global material_table, in material_table.cpp. The document fills it, face
// picking and the plug-in engine add to it, every document reset clears it, everything reads it.
// Every accessor tolerates an index that is not valid (and a missing current material) by
// returning the field's fallback; setters then do nothing and return 0, else 1. Setters store
// pointers without freeing what the field held. User-interface thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "core/box.h"
#include "core/paged_array.h"

using MaterialFlags = std::uint32_t;
constexpr MaterialFlags material_flag_transparent = 0x01; // some surface of the tree transmits light
constexpr MaterialFlags material_flag_refractive = 0x02;  // a transmitting surface refracts
constexpr MaterialFlags material_flag_reflective = 0x08;  // some surface reflects
constexpr MaterialFlags material_flag_seethrough = 0x10;  // drawn as a see-through layer by the item buffer
constexpr MaterialFlags material_flag_imported = 0x20;    // shown in the preview: has, or is to get, a mask
constexpr MaterialFlags material_flag_hidden = 0x80;
constexpr MaterialFlags material_flag_no_shadow = 0x100;
constexpr MaterialFlags material_flag_billboard = 0x200;

constexpr int material_count_max = 65535; // every valid index fits a face's 16-bit number
constexpr std::uint16_t material_none = 0xFFFF;
constexpr int material_spare_count = 3;
constexpr int material_name_bytes = 32; // names keep at most 31 bytes and a terminator

struct PropNode;     // root of a material's shading tree (materials/proptree.h)
struct ShaderDesc;   // parameter-interface description of a shader (materials/shader_file.h)
struct CustomPicker; // custom colour picker of a shader (materials/custom_picker.h)

struct Material {
    MaterialFlags flags;
    std::int32_t tree_view_row;  // the tree view's saved selection in its full-list mode
    std::int32_t tree_view_node; // ... among the listed nodes
    std::int32_t tree_view_map;  // ... among the image-map nodes
    PagedRef picked_sample;      // the preview sample last picked on this material; none at first
    std::int32_t face_count;
    std::int32_t preview_stamp;  // written by the preview when a pixel's shading used the material
    std::int32_t placement_open; // 1 when the placement dialog was last open on this material
    char name[material_name_bytes];
    char shader_name[material_name_bytes]; // display name of the shader in the current language
    char shader_file[material_name_bytes]; // empty, "noshad" and ":" mean no shader
    double smooth_cos;                     // cosine of the smoothing angle; -1 while not set
    double texture_scale;                  // 1 for a new record
    ShaderDesc *shader_desc;
    PropNode *tree; // owned by the record
    CustomPicker *picker;
    std::uint32_t *preview_mask; // one bit per preview pixel; owned by the record
    Box3d box;                   // empty: every minimum 1e20, every maximum -1e20
};

struct MaterialTable {
    Material *records; // reallocated as it grows: a record's address lasts until the next growth
    int capacity;
    int count;         // at most 65535
    int current_index; // -1 for none
    Material spares[material_spare_count];
};

extern MaterialTable material_table;

// ---- Table operations -------------------------------------------------------------------------

// Appends n default records (the total capped at 65535); returns the number added, 0 when n < 1,
// when the table is full or when the growth was refused (reported by mem_realloc; the table is
// then unchanged). The current material stays the same.
int materials_add(int n);
int material_reset(int i); // record i becomes a default record; nothing it held is freed
// Frees every record's preview mask, makes every record a default one, count 0, none current.
// Trees, descriptions and pickers are not freed here: run materials_free_trees first.
void materials_clear();
// The document reset's step before materials_clear: frees every record's tree (proptree_free),
// description (shader_desc_free) and picker (cpk_free) and clears the fields. A pointer that
// several records share is freed once; spare slots holding a freed pointer forget it.
void materials_free_trees();
// Frees record i's mask, moves the later records down one place and lowers the count; the tree,
// description and picker are not freed and the current index is not changed. 0 for a bad i.
int material_remove(int i);
// Copies record i into spare slot (0..2; another slot copies nothing), then removes it without
// freeing anything: the spare now owns what it held. 0 for a bad i.
int material_remove_keep(int slot, int i);
// Inserts spare slot's record at i (0..count), moving later records up, and makes the spare a
// default record. Grows the table by 20 when it is full; 0, with nothing changed, for a bad slot
// or index, at 65535 records or when the growth is refused.
int material_insert_from_spare(int slot, int i);
int material_spare_save(int slot, int i); // copies record i into the spare
// Copies the spare into record i but keeps the record's own tree, description, picker and preview
// mask: the spare's copies of those may have been freed since it was saved.
int material_spare_restore(int slot, int i);
// Frees the spare's tree and mask (every other holder of the mask forgets it) and makes it a
// default record; description and picker stay with whoever holds them. Slot 1 only mirrors the
// current material, whose record owns the tree, so the tree is never freed through slot 1.
void material_spare_free(int slot);
int material_copy(int from, int to); // every field of record from onto record to
int material_select(int i);          // 1 and i current; else none current and 0
int material_current_index();        // -1 for none
int material_index_valid(int i);
int material_has_current();
int materials_count();

// ---- Fields by index --------------------------------------------------------------------------

MaterialFlags material_flags(int i);               // fallback 0
int material_set_flags(int i, MaterialFlags bits); // ORs the bits in
int material_clear_flags(int i, MaterialFlags bits);
int material_set_map_row(int i, int row);   // tree_view_map
int material_set_unused4(int i, int value); // the spare word at byte offset 4: tree_view_row
PagedRef *material_picked_sample(int i);    // out of range: the shared none reference
int material_set_picked_face(int i, PagedRef ref);
int material_use_count(int i); // fallback -1
int material_set_use_count(int i, int n);
int material_use_count_add(int i); // adds one face
inline int material_count_face(int i) { return material_use_count_add(i); }
int material_mark(int i); // fallback 0
int material_set_mark(int i, int stamp);
void materials_clear_marks();
const char *material_name(int i); // fallback null
int material_set_name(int i, const char *text);
const char *material_shader_name(int i);
int material_set_shader_name(int i, const char *text);
const char *material_shader_file(int i);
int material_set_shader_file(int i, const char *text);
double material_smooth_cos(int i); // fallback -1
int material_set_smooth_cos(int i, double value);
double material_texture_scale(int i); // fallback -1 (against the default of 1)
int material_set_texture_scale(int i, double value);
ShaderDesc *material_shader_ui(int i);
PropNode *material_tree(int i);
int material_set_tree(int i, PropNode *tree);
CustomPicker *material_picker(int i);
std::uint32_t *material_preview_mask(int i);
Box3d *material_bbox(int i); // updated in place by the caller; fallback null
int material_bbox_reset(int i);

// ---- Fields of the current material ------------------------------------------------------------

MaterialFlags material_cur_flags();
int material_cur_set_flags(MaterialFlags bits); // ORs the bits in
int material_cur_tree_view_row();               // fallback -1, as the other two selections
int material_cur_set_tree_view_row(int row);
int material_cur_tree_view_node();
int material_cur_set_tree_view_node(int row);
int material_cur_tree_view_map();
int material_cur_set_tree_view_map(int row);
PagedRef *material_cur_picked_sample();
int material_cur_set_picked_face(PagedRef ref);
int material_cur_use_count();
int material_cur_set_use_count(int n);
int material_cur_placement_open(); // fallback 0
int material_cur_set_placement_open(int open);
const char *material_cur_name();
int material_cur_set_name(const char *text);
const char *material_cur_shader_name();
int material_cur_set_shader_name(const char *text);
const char *material_cur_shader_file();
int material_cur_set_shader_file(const char *text);
double material_cur_smooth_cos();
int material_cur_set_smooth_cos(double value);
double material_cur_texture_scale();
int material_cur_set_texture_scale(double value);
ShaderDesc *material_cur_shader_ui();
int material_cur_set_shader_ui(ShaderDesc *desc);
PropNode *material_cur_tree();
int material_cur_set_tree(PropNode *tree);
CustomPicker *material_cur_picker();
int material_cur_set_picker(CustomPicker *picker);
std::uint32_t *material_cur_preview_mask();

// ---- Preview masks ----------------------------------------------------------------------------

// A zeroed mask of n words stored in record i after its old mask was freed; null for a bad i or
// n < 1, with nothing changed.
std::uint32_t *material_alloc_preview_mask(int i, int n);
void materials_free_preview_masks(); // every record's mask
