// The document reset: every module's document state back to its defaults before a document is
// opened, after one is closed, and at start-up. Least real: the steps of the modules built so far
// (the tree backup, the materials with their trees, the textures, the scene root).
#pragma once

void document_state_reset();

// The reset after a failed open: closes the current panel, resets the document state, restarts
// the preview and selects the default tool (31).
void preview_reset_for_document();
