// Custom colour pickers of shaders. Least real: pickers are not read yet; freeing one only counts
// the call, so that the material table's reset can be shown to free each picker once, and no
// shader has a picker file. Called by the material table and the shader-file reader.
#pragma once

struct CustomPicker; // defined with the picker files

// Returns the picker's cells and picture and removes it from the list of pickers.
void cpk_free(CustomPicker *picker);

extern int cpk_free_calls; // calls with a non-null picker

// The custom picker of a shader file: the file of the same base name with ".CPK". Least real:
// pickers are not read yet, so there is none.
CustomPicker *cpk_load_for_shader(const char *shader_file);
