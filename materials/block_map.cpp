// Block maps (see block_map.h). State: none yet.
#include "materials/block_map.h"

void traite_block_map(int mode) { (void)mode; }
