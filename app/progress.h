// The progress window: bars that long work advances, and the abort flag that Escape sets while
// the window is active.
#pragma once

extern unsigned char progress_abort;

// Adds n to bar slot's value; ignored while the progress window is closed.
void progress_advance(int slot, int n);
