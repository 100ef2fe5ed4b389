// The document reset: every module's document state back to its defaults before a document is
// opened, after one is closed, when a fresh document is asked for and at start-up, in the order
// the modules depend on each other (the ray engine and the lights let go of the scene's faces and
// materials before those go; the scene root is recreated once nothing points into it). The close
// question that guards it is in preview_control.h. No state of its own. Called by the module
// set-up, the document openers, the close question and the render queue's runner.
#pragma once

void document_state_reset();

// Closes the current panel, resets the document state, restarts the preview on the empty scene
// and selects the default tool (31).
void preview_reset_for_document();
