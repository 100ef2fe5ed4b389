// The TIFF format: the "tiff" and "tiff32" records of the image-file library, a thin adapter
// over libtiff. Reading decodes the whole picture through libtiff's RGBA interface at open;
// writing stores 8-bit RGB (3 samples) or RGBA (4 samples) scanlines with LZW compression.
// libtiff opens the file by the slot's name itself. State: per open file, the codec in the
// slot's handler_state; the records. Callers: the image-file library's format table (mif.cpp).
#pragma once

#include "imagefiles/mif.h"

extern MifFormat tiff_format_tiff;
extern MifFormat tiff_format_tiff32;
