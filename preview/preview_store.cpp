// The preview's line store (see preview_store.h). State: the call counts.
#include "preview/preview_store.h"

PreviewStoreCounts preview_store_counts;

void preview_store_free() { preview_store_counts.frees++; }
void preview_store_create() { preview_store_counts.creates++; }
