// The run-length codec of the preview pictures and of the packed interface pictures. A stream is
// a sequence of blocks, each starting with a count byte c: 1 to 127 a literal block of c pixels,
// 128 to 255 a run of c - 128 pixels of the one pixel that follows. A pixel is three bytes R, G, B
// (the three-byte form, alpha 0) or four bytes A, R, G, B (the four-byte form); the caller knows
// which. State: the one shared buffer of the encoder and of the shared-buffer decoder. Callers:
// the packed interface resources (respack_read_image) and the preview files (prw.cpp).
#pragma once

#include <cstdint>

// A new block (mem_alloc, the caller frees it with mem_free) of count pixels 0xAARRGGBB decoded
// from the length bytes at data. Null when count is not positive, when the stream ends before
// count pixels were produced or a block runs past its end, or when the block cannot be had. The
// stream's own length is checked because it comes from a file: the blocks are never trusted to
// describe the pixels they claim.
std::uint32_t *rle_decode_new(int four_byte, const unsigned char *data, int length, int count);

// The encoder: the pixels 0xAARRGGBB coded with the channel tolerance (a channel is near when it
// differs by less than tolerance), in the four-byte form when four_byte is not 0 (alpha compared
// and kept) and the three-byte form otherwise. The result is the codec's shared buffer, valid until
// the next encoding; its length goes through *out_length when given. Null when count is not
// positive or the buffer cannot be had. The buffer only grows, and always to the worst-case length
// of count pixels (one literal block per 127 pixels).
unsigned char *rle_encode_rgba(const std::uint32_t *pixels, int count, int four_byte, int *out_length,
                               int tolerance);
// The same decoding into the shared buffer, grown to at least 4 x count bytes; valid until the
// next codec call. Null on the same failures.
std::uint32_t *rle_decode_shared(int four_byte, const unsigned char *data, int length, int count);
// Frees the shared buffer (at shutdown).
void rle_buffer_free();
