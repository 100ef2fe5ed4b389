// Block maps: applying a material's shader (its interface description, tree and picker) to the
// current material. Least real: the application does nothing yet. Called after a document read,
// a paste and the cancel of a tree edit.
#pragma once

void traite_block_map(int mode);
