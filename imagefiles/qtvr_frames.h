// The QuickTime movie of a sequence of frames (the sun study's movie). Least real so far: the
// writer asks for frame 0 once and fails, so that its callers' failure road is the one taken
// until the QuickTime writers exist. State: none. Callers: the sun-study render.
#pragma once

#include "imagefiles/qtvr_object.h"

// Builds name in folder from frames 0 to count - 1 at rate frames a second; 0 on success, 1 when
// stopped by the user (no movie left under the name), another code on failure.
int qtvr_writer_frames_movie(const char *name, const char *folder, int width, int height, int count, int rate,
                             const QtvrObjectCodec &codec, const QtvrFrameProvider &frames,
                             const QtvrProgress &progress);
