// The BMP format: the "bmp" record of the image-file library, reading uncompressed 4-, 8- and
// 24-bit Windows bitmaps and writing 24-bit ones. State: per open file, the codec in the slot's
// handler_state; the record itself. Callers: the image-file library's format table (mif.cpp).
#pragma once

#include "imagefiles/mif.h"

extern MifFormat bmp_format;
