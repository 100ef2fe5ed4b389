// The image-file library's format registry: one record per picture format, tried in table
// order. Least real: the records hold their texts only, and no format is registered at start;
// the image-file library's own issue adds the callbacks, the slots and the built-in formats.
#pragma once

struct MifFormat {
    const char *name;        // keyword callers ask for ("tga")
    const char *description; // human-readable title
    const char *extension;   // without the dot; several joined by "-." ("tiff-.tif")
    int bits_per_pixel;
};

constexpr int mif_max_formats = 256;

// The format table: records from the front, the first null entry ends it.
extern MifFormat *mif_formats[mif_max_formats];

// Appends a record; one already present is ignored, and so is every record once 255 are held.
void mif_register_format(MifFormat *format);
