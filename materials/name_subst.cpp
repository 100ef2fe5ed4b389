// The file-name substitution table (see name_subst.h). State: none yet.
#include "materials/name_subst.h"

const char *name_subst_lookup(const char *name) { return name; }
