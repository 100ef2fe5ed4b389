// The animation frame driver and real-time play. Least real so far: the frame loop's running
// flag, which the frame driver sets while it renders or plays frames and the texture filter
// set-up and the still render read. State: anim_running, in anim_run.cpp.
#pragma once

extern int anim_running; // 1 while an animation renders or plays
