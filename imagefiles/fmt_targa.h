// The Targa format: one codec behind the ten Targa records of the image-file library. State:
// per open file, the codec in the slot's handler_state; the records themselves.
// Callers: the image-file library's format table (mif.cpp).
#pragma once

#include "imagefiles/mif.h"

extern MifFormat targa_format_tga;
extern MifFormat targa_format_tgu;
extern MifFormat targa_format_tga8;
extern MifFormat targa_format_tga16;
extern MifFormat targa_format_tga24;
extern MifFormat targa_format_tga32;
extern MifFormat targa_format_utga8;
extern MifFormat targa_format_utga16;
extern MifFormat targa_format_utga24;
extern MifFormat targa_format_utga32;
