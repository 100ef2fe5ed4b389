// The import host's geometry: the commands that turn a plug's primitives, meshes, patches and
// polygons into faces of the scene. Least real so far: the geometry codes are taken and nothing
// is added; the begin and end of an import make and free nothing yet. State: none yet. Called by
// the import host's command entry. Interface thread only.
#pragma once

#include <cstdint>

void import_geometry_begin();
void import_geometry_end();
// Runs a geometry command; any other code is ignored.
void import_geometry_command(void *record, std::uint32_t code);
