// The progress window (see progress.h). State: the abort flag. No progress window can be open
// yet, so advances are ignored.
#include "app/progress.h"

unsigned char progress_abort;

void progress_advance(int slot, int n) {
    (void)slot;
    (void)n;
}
