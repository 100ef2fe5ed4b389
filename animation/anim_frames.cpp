// The animation frame driver's entry for queued renders (see anim_frames.h).
#include "animation/anim_frames.h"

void anim_run_frames(int, int, int) {}
