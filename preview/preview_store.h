// The preview's "Shade" line store. Least real so far: there is no store yet, so freeing and
// creating it only count their calls. Called by the shell when the preview geometry changes.
#pragma once

void preview_store_free();
void preview_store_create();

struct PreviewStoreCounts {
    long frees, creates;
};
extern PreviewStoreCounts preview_store_counts;
