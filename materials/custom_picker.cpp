// Custom colour pickers (see custom_picker.h). State: the call counter.
#include "materials/custom_picker.h"

int cpk_free_calls = 0;

void cpk_free(CustomPicker *picker) {
    if (picker)
        cpk_free_calls++;
}

CustomPicker *cpk_load_for_shader(const char *shader_file) {
    (void)shader_file;
    return nullptr;
}
