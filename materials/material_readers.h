// Readers of the material table for other subsystems: a material's preview pixel mask and the
// current material's texts for window titles. Least real so far: the records keep no preview
// mask and no shader name yet, so the mask is null and the shader name empty. Called by the
// shell's services (the material notification and window titles).
#pragma once

#include <cstdint>

std::uint32_t *material_preview_mask(int i); // null: no mask yet
const char *material_cur_name();             // null without a current material
const char *material_cur_shader_name();      // "" while no shader is named
