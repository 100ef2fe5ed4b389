// The raw and preview formats of the image-file library: "aro" (32-bit words) and "dat" (red,
// green, blue) behind a 4-byte size header, and "prw", the run-length preview picture that
// accompanies every shader and billboard file. All three store the top line first.
// State: per open file, a RawCodec in the slot's handler_state; the records.
// Callers: the image-file library's format table (mif.cpp); tests use the PRW line encoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagefiles/mif.h"

extern MifFormat raw_format_aro;
extern MifFormat raw_format_dat;
extern MifFormat raw_format_prw;

// Encodes one line of a preview into out (room for 6 bytes a pixel); returns the byte count.
std::size_t raw_prw_encode(const uint32_t *pixels, int count, unsigned char *out);
