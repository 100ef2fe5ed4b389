// Shader files (see shader_file.h). State: the call counter.
#include "materials/shader_file.h"

int shader_desc_free_calls = 0;

void shader_desc_free(ShaderDesc *desc) {
    if (desc)
        shader_desc_free_calls++;
}
