// The billboard preview renderer. So far only the preview restart that the billboard manager's
// scene refresh runs; the renderer of a dragged billboard comes with the billboard dialog.
// State: none. Called by the billboard manager.
#pragma once

// The preview restarted around the billboards: the busy cursor forgotten, the preview control
// disabled, the active tool suspended (f set) or the current panel closed, the palette rows
// plain, the lights' bounce points rebuilt, the preview buffers, samples and bit planes reset,
// the tool resumed (f set) and the control enabled again.
void billboard_preview_reset(int f);
