// The shader library (see shaderlib.h). State: none yet; no family is loaded.
#include "library/shaderlib.h"

int shaderlib_find_item(const char *file_name, char *family, int mode) {
    (void)file_name;
    (void)family;
    (void)mode;
    return 0;
}

const char *shaderlib_current_family_name() { return nullptr; }
