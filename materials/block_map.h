// Block maps: applying a material's shader to it. The shader file is found in the library (or,
// for a numbered variant "Name_2.SDR" missing there, as "Name.SDR" in the current folder), its
// interface part is read and bound to the material's tree, its custom picker is loaded, and the
// pictures its own tree names (the block-map names) are handed to the matching image maps of the
// material's tree. A shader that does not fit the tree is refused with error text 158 and the
// tree is left as it was. Called after a document read (matfile_apply_all), a paste and the
// cancel of a tree edit. No state of its own: the block-map names live in matfile.cpp.
// User-interface thread only (the lookups change the current folder).
#pragma once

// Applies the current material's shader. transfer is 1 when a document's or the library's shader
// is applied (the block-map names are handed over and a binding failure is reported), 0 when a
// cancelled edit is restored. Nothing without a current material.
void traite_block_map(int transfer);
