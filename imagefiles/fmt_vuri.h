// The VUri format record of the image-file library, appended last to the format table at
// start-up: it takes every file, so that a name no other record knows ends the probe. The
// writer itself (colour, depth and material layers) is not built yet: the record has no
// open_write, so creating a VUri file fails. State: the record. Callers: the application's
// module set-up and imgtool (mif_register_format).
#pragma once

#include "imagefiles/mif.h"

extern MifFormat vuri_format;

// The depth range that the writer's set-up publishes for the renderer's extended pixels: the
// cotangent of half the render camera's field of view, the far distance and the depth scale
// (4294967294 / far distance). Until the writer is built: 1, 1 and 0 (every depth word 0).
struct VuriDepthRange {
    double cotangent;
    double far_distance;
    double depth_scale;
};
extern VuriDepthRange vuri_depth_range;
