// Readers of the material table (see material_readers.h). No state of their own.
#include "materials/material_readers.h"

#include "materials/material.h"

std::uint32_t *material_preview_mask(int) { return nullptr; }

const char *material_cur_name() {
    int i = material_current_index();
    if (i < 0 || i >= material_table.count)
        return nullptr;
    return material_table.records[i].name;
}

const char *material_cur_shader_name() { return ""; }
