// The QuickTime VR object movie (see qtvr_object.h). Least real: no file is written.
#include "imagefiles/qtvr_object.h"

int qtvr_object_movie_build(const char *, const char *, int, int, int, const QtvrObjectCodec &,
                            const QtvrFrameProvider &, const QtvrProgress &, const QtvrNodeCallback &node) {
    if (node) {
        QtvrObjectNode n = {};
        node(&n);
    }
    return qtvr_failed;
}
