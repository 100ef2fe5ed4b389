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

// The fixed 3-3-2 palette of the 8-bit writers: index r * 32 + g * 4 + b for 8 red, 8 green and
// 4 blue levels, as 0x00RRGGBB. The AVI's 8-bit frames use the same table.
uint32_t targa_palette_332(int index);
// The palette index of a pixel 0x00RRGGBB at (x, y) counted from the picture's top-left corner,
// through the 4 x 4 ordered dither.
int targa_dither_332(uint32_t pixel, int x, int y);
