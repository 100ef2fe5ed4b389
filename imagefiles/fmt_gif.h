// The GIF reader: the "gif" record of the image-file library, reading the first image of GIF87a
// and GIF89a files (the record cannot write). The decoder hangs on a libjpeg compression object
// used only as its error context, so that its errors read as libjpeg's messages and go through
// the JPEG format's error trap. State: per open file, the GifState in the slot's
// handler_state; the record. Callers: the image-file library's format table (mif.cpp).
#pragma once

#include "imagefiles/mif.h"

extern MifFormat gif_format;
