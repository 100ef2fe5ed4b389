// Shader files and their parameter-interface description. Least real: no reader exists, so no
// description can be made yet; freeing one only counts the call, so that the material table's
// reset can be shown to free each description once. Called by the material table.
#pragma once

struct ShaderDesc; // defined with the shader-file reader

// Frees the description with its items and links.
void shader_desc_free(ShaderDesc *desc);

extern int shader_desc_free_calls; // calls with a non-null description
