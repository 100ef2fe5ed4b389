// The import host's material commands: 'shad' makes a material of one plain surface, 'mate' a
// named material with options and a tree of shading records, which becomes the material's
// property tree. New materials are appended to the material table; plugs refer to them by their
// order of creation (relative numbers, import_host.h). State: none of its own; it uses the
// import state's once-per-import flags. Called by plug_command and by the geometry's default
// material. Interface thread only.
#pragma once

#include "plugins/plug_abi.h"

struct PropNode;

constexpr int import_tree_depth_max = 32;   // nodes deeper than this become the default leaf
constexpr int import_tree_nodes_max = 1024; // per material
constexpr int import_table_count_max = 65536;

// 'shad': the index of the new material, or -1 when none was added.
int plug_simple_material(const plug_surface_record *record);
// 'mate': the same.
int plug_material(const plug_material_record *record);
// One node of a shading tree with everything below it; the default leaf for a missing record.
PropNode *plug_shading_tree(const void *record);
