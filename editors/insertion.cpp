// Photo insertion (see insertion.h). No state yet.
#include "editors/insertion.h"

void insertion_default_points() {}
