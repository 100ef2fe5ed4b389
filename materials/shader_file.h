// Shader files (".SDR") and their parameter-interface description. A shader file holds, after an
// identification line, the interface part (the controls that the shader parameter panel shows,
// how they feed each other, and the association items that tie them to nodes of the shading
// tree), then "!#" and the shading tree (shadetree_io.h). This module reads and writes those
// files, keeps the descriptions (ShaderDesc with its items and links), binds a description's
// association items to the nodes of a tree, frees descriptions, hands their files to the
// library's copier and rebases their paths after a copy.
// State, in shader_file.cpp: the item and link pools (free lists refilled 50 and 100 records at
// a time, never released), the item-id table of 1000 entries (allocated at the first read and
// cleared at each, so ids resolve within one file), and the base path of numbered pictures.
// Called by the shader application, the library, the material table and the parameter panel.
// User-interface thread only; the reader uses the one global text scanner.
//
// Shader files are outside input (downloads, drops). A malformed file is reported with error text
// 201 (the file and the line) and refused: everything read is freed and the result is none. The
// bounds: at most 2000 items, 1000 entries in an id list and 20,000 links in a file, kind-10
// counts from 0 to 4096, reals finite (those truncated to an int inside the int range), trees at
// most PROPTREE_MAX_DEPTH deep, names cut to 31 bytes, picture paths of at most 255 bytes.
#pragma once

#include <cstdint>
#include <cstdio>

struct PropNode;
struct SubImage;
struct Control;
struct CustomPicker;
struct ShaderDescItem;

// The kinds of items.
namespace shader_kind {
constexpr std::int32_t colour = 1;
constexpr std::int32_t relay = 2;
constexpr std::int32_t op = 3; // operator, code 100 to 109
constexpr std::int32_t slider = 4;
constexpr std::int32_t threshold = 5;
constexpr std::int32_t on_off = 6;
constexpr std::int32_t texture = 7;
constexpr std::int32_t constant = 8;
constexpr std::int32_t angle = 9;
constexpr std::int32_t table = 10;
constexpr std::int32_t relay_b = 12;
constexpr std::int32_t flip = 14;
constexpr std::int32_t label = 15;
constexpr std::int32_t flip_b = 16;
constexpr std::int32_t axis_turn = 30;
constexpr std::int32_t texture_scale = 31;
constexpr std::int32_t LEAF = 50;      // association with an 'e' node
constexpr std::int32_t TURBULENT = 51; // ... a 't' node
constexpr std::int32_t CHECKER = 52;   // ... a 'c' node
constexpr std::int32_t MAP = 53;       // ... an 'm' node that has its own map
} // namespace shader_kind

constexpr int shader_desc_id_count = 1000; // ids 0 to 999
constexpr int shader_desc_slot_count = 40; // association slots 0 to 39
constexpr int shader_desc_name_bytes = 32; // names keep at most 31 bytes

// One entry of an item's id list.
struct ShaderDescLink {
    std::int32_t target_id;
    std::int32_t position; // the entry's index in the file's list, skipped entries counted
    std::int32_t stamp;    // evaluation round of its last use; -1 when created
    ShaderDescItem *owner;
    ShaderDescItem *target; // null while unresolved
    ShaderDescLink *next_of_owner;
    ShaderDescLink *next_of_target;
};

// Kind 4: the bounds, and the snapping that the parameter panel adds.
struct ShaderDescRange {
    double min, max;
    double snap_tolerance, snap_value;
    std::int32_t snap_flag;
};

// Kind 10: a curve.
struct ShaderDescTable {
    double min, max;
    std::int32_t table_extra; // kept
    std::int32_t count;
    double *entries; // count doubles, owned; null for 0
    std::int32_t cursor;
};

union ShaderDescKindData {
    std::int32_t rgb[3];                  // kind 1
    ShaderDescRange range;                // kind 4
    double threshold;                     // kind 5
    char texture[shader_desc_name_bytes]; // kind 7
    std::int32_t degrees;                 // kind 9
    ShaderDescTable table;                // kind 10
};

struct ShaderDescItem {
    double value;
    std::int32_t id;   // 0 to 999; another number stays out of the id table
    std::int32_t kind; // shader_kind
    std::int32_t code;
    std::int32_t stamp; // -1 when created
    std::int32_t rect[4];
    std::int32_t style; // 1: the head line carries the name
    std::int32_t param_a, param_b;
    char name[shader_desc_name_bytes];
    ShaderDescKindData data;
    char *picture1, *picture2; // owned paths; null when absent
    SubImage *image1, *image2;
    Control *widget, *label_widget;
    PropNode *node;         // association items: the node bound
    ShaderDescLink *links;  // this item's list, in file order
    ShaderDescLink *users;  // links of other items naming this one
    ShaderDescItem *next, *prev;
};

struct ShaderDesc {
    std::int32_t picker_rect[4];
    std::int32_t window_rect[4];
    std::int32_t interface; // 9999 generic panel, 98 colour and value panel, n window n + 100
    double reals[3];
    char name1[shader_desc_name_bytes], name2[shader_desc_name_bytes];
    ShaderDescItem *items; // file order
};

// ---- Files ------------------------------------------------------------------------------------

// Reads the file, found without regard to case relative to the current folder (regular files
// only). With tree_out the tree is read and returned through it (null when there is none) and
// the description is bound to it; without, the tree part is only scanned for its picture names
// (the block-map names). material is passed on to the tree reader. Null for a file without an
// interface part. A file that cannot be opened gives error text 10.
ShaderDesc *shader_file_read(const char *path, PropNode **tree_out, int material);
// Reads a file that must have an interface part; the description and the tree (both null when
// the read failed) are returned unbound, and the shader's custom picker is loaded. 1 when the
// file could be opened, else 0.
int shader_file_read_all(const char *path, ShaderDesc **desc_out, PropNode **tree_out, CustomPicker **picker_out);
// Writes through the atomic write operation. 1 when written; 0 when both parts are null, or,
// with error text 21, when the file cannot be created or written.
int shader_file_write(const ShaderDesc *desc, const PropNode *tree, const char *path);
// What shader_file_write writes, onto an open stream.
void shader_file_print(FILE *file, const ShaderDesc *desc, const PropNode *tree);

// ---- Descriptions -----------------------------------------------------------------------------

// A description with the defaults: all zero, the second real 1, interface 9999; no item.
ShaderDesc *shader_desc_new();
// 1 when every association slot found its node in the tree's walk, else 0; the slots bound
// before a failure stay bound.
int shader_desc_bind(ShaderDesc *desc, PropNode *tree);
// Frees the description with its items, their links, tables and pictures.
void shader_desc_free(ShaderDesc *desc);
// Releases the item-id table (memory shortage); the next read allocates it again.
void shader_desc_ids_free();
// Hands every item's pictures and every kind-7 texture to the library's copier, as map files
// (kind 1), with the caller's prefix and folders.
void shader_desc_collect_files(const ShaderDesc *desc, const char *prefix, int source_volume,
                               const char *source_folder, int dest_volume, const char *dest_folder);
// Every picture path becomes a new copy of its substitute, every kind-7 texture its substitute
// cut to 31 bytes (name_subst.h).
void shader_desc_rebase_paths(ShaderDesc *desc);

extern int shader_desc_free_calls; // calls of shader_desc_free with a description
