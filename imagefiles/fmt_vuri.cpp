// The VUri format record (see fmt_vuri.h). VUri files cannot be read: recognise takes any file
// without looking at it and leaves no codec state, so an open for reading fails.
#include "imagefiles/fmt_vuri.h"

VuriDepthRange vuri_depth_range = {1.0, 1.0, 0.0};

namespace {

int vuri_recognise(MifImage *, int) { return 1; }

int vuri_close(MifImage *) { return 1; }

int vuri_write_line(MifImage *, const uint32_t *, int) { return 0; }

int vuri_read_line(MifImage *, uint32_t *, int) { return 0; }

int vuri_extended_pixels() { return 1; }

} // namespace

constinit MifFormat vuri_format = {
    "vuri",         "VUri File",         "epx", 24, 1, vuri_recognise, nullptr, vuri_close, vuri_write_line,
    vuri_read_line, vuri_extended_pixels};
