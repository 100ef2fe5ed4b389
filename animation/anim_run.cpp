// The animation frame driver (see anim_run.h). State: the running flag.
#include "animation/anim_run.h"

int anim_running = 0;
