// The readers of the material table that the shell's services include under this name
// (material_preview_mask, material_cur_name, material_cur_shader_name); they live with the
// material table in material_table.h.
#pragma once

#include "materials/material_table.h"
