// The import host's geometry (see import_geometry.h), least real: nothing is built.
#include "scene/import_geometry.h"

void import_geometry_begin() {}
void import_geometry_end() {}
void import_geometry_command(void *, std::uint32_t) {}
