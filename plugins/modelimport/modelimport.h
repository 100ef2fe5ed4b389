// The model import plug: one importer on assimp, built once and linked into one plug per file
// type. Each plug's entry file defines modelimport_entry, which names its one type (its extension
// code, its names and the row of the axes table that applies). Everything else is shared.
#pragma once

#include <cstdint>

// The rows of the axes and units table (modelimport.cpp).
enum class ModelKind { obj, ply, dae, max3ds, dxf, glb, fbx, stl };

struct ModelImportEntry {
    std::uint32_t code;  // '.3ds' and the like: a dot and three letters
    ModelKind kind;      // how assimp delivers this type's axes and units
    const char *english; // the name in country 0 (and every country without its own)
    const char *french;  // the name in country 1
};

extern const ModelImportEntry modelimport_entry;
