// The preview's refresh engine (see preview_refresh.h). State: the preview size, the background
// mask and the call counts.
#include "preview/preview_refresh.h"

int preview_width = 320;
int preview_height = 240;
std::uint32_t *preview_background_mask = nullptr;
PreviewMarkCounts preview_mark_counts;
int preview_mark_deps_calls = 0;
int preview_rehit_calls = 0;

void preview_invalidate_all() { preview_mark_counts.all++; }
void preview_invalidate_mask(const std::uint32_t *) { preview_mark_counts.mask++; }
void preview_invalidate_current() { preview_mark_counts.current++; }
void preview_mark_deps_current() { preview_mark_deps_calls++; }
void preview_rehit_current() { preview_rehit_calls++; }
