// The preview's refresh engine: the marking operations through which edits elsewhere ask for
// preview pixels to be shaded again. Least real: the preview's bit planes do not exist yet, so
// the marks only count their calls for the callers' tests. Called by the material edits.
#pragma once

// Adds the current material's pixels to those whose dependencies are recorded again.
void preview_mark_deps_current();
// Adds the current material's pixels to those whose samples are rebuilt from their faces.
void preview_rehit_current();

extern int preview_mark_deps_calls;
extern int preview_rehit_calls;
