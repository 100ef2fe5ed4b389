// The movie codec settings window (see movie_codec_window.h): for now always cancelled.
#include "imagefiles/movie_codec_window.h"

int movie_codec_window_run(MovieCodecMode) { return 0; }
