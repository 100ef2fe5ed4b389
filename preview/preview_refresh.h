// The preview's refresh engine: the preview size and the marking of pixels to compute again,
// through which edits elsewhere ask for preview pixels to be shaded again. Least real so far: the
// bit planes do not exist yet, so the marking operations only count their calls (tests read the
// counts), the background mask is absent and the size stays 320 × 240. Called by the shell's
// material notification, the material edits and the renderer's dialogs.
#pragma once

#include <cstdint>

extern int preview_width;                      // pixels, 320 at start
extern int preview_height;                     // lines, 240 at start
extern std::uint32_t *preview_background_mask; // pixels whose shading reached the background; null

void preview_invalidate_all();
void preview_invalidate_mask(const std::uint32_t *mask);
void preview_invalidate_current();

struct PreviewMarkCounts {
    long all, mask, current;
};
extern PreviewMarkCounts preview_mark_counts;

// Adds the current material's pixels to those whose dependencies are recorded again.
void preview_mark_deps_current();
// Adds the current material's pixels to those whose samples are rebuilt from their faces.
void preview_rehit_current();

extern int preview_mark_deps_calls;
extern int preview_rehit_calls;
