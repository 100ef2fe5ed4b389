// The document reset: every module's document state back to its defaults before a document is
// opened, after one is closed, and at start-up. Least real: the steps of the modules built so far
// (the tree backup, the materials with their trees, the textures, the scene root).
#pragma once

void document_state_reset();
