// The version text (see app_version.h). TESSARINE_VERSION comes from the project's version in
// CMake.
#include "app/app_version.h"

#ifndef TESSARINE_VERSION
#define TESSARINE_VERSION "0.0"
#endif

const char *version_text() { return "Tessarine " TESSARINE_VERSION; }
