// The model import plug: one importer, built once and linked into one plug per file type. Each
// plug's entry file defines modelimport_entry, which names its one type (its extension code and
// its names); the model reader takes the type's letters and applies that type's axes and unit.
// Everything else is shared.
#pragma once

#include <cstdint>

struct ModelImportEntry {
    std::uint32_t code;  // '.3ds' and the like: a dot and three letters
    const char *english; // the name in country 0 (and every country without its own)
    const char *french;  // the name in country 1
};

extern const ModelImportEntry modelimport_entry;
