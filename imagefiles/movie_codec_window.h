// The movie codec settings window (interface window 63), in which the user picks the codec and
// quality of an AVI or QuickTime movie. This first form shows no window and answers "cancelled",
// so the writers go on with their defaults; the animation dialogs' issue builds the window.
// State: none yet. Callers: avi_create (AVI mode).
#pragma once

enum MovieCodecMode { movie_codec_avi = 0, movie_codec_quicktime = 1 };

// 1 when the user confirmed a choice (written into the writer's options), 0 when cancelled.
int movie_codec_window_run(MovieCodecMode mode);
