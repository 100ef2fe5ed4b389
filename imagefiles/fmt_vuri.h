// The VUri format record of the image-file library, appended last to the format table at
// start-up: it takes every file, so that a name no other record knows ends the probe. The
// writer itself (colour, depth and material layers) is not built yet: the record has no
// open_write, so creating a VUri file fails. State: the record. Callers: the application's
// module set-up and imgtool (mif_register_format).
#pragma once

#include "imagefiles/mif.h"

extern MifFormat vuri_format;
