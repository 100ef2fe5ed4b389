// The QuickTime VR panorama movie (see pano_qtvr.h).
#include "animation/pano_qtvr.h"

#include "core/errors.h"
#include "core/msg.h"

constexpr int error_movie_writer_missing = 125;

int pano_qtvr_build(const PanoQtvrInputs &) {
    msg_format_error(error_movie_writer_missing);
    error_show(0);
    return 0;
}
