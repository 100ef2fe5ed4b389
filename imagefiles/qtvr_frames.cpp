// The QuickTime movie of a sequence of frames (see qtvr_frames.h). Least real: no file is written.
#include "imagefiles/qtvr_frames.h"

int qtvr_writer_frames_movie(const char *, const char *, int, int, int count, int, const QtvrObjectCodec &,
                             const QtvrFrameProvider &frames, const QtvrProgress &) {
    if (frames && count > 0) {
        int w = 0, h = 0;
        frames(0, &w, &h);
    }
    return qtvr_failed;
}
