// The image-file library's format registry (see mif.h). State: the format table.
#include "imagefiles/mif.h"

MifFormat *mif_formats[mif_max_formats];

void mif_register_format(MifFormat *format) {
    if (!format) return;
    int n = 0;
    for (; n < mif_max_formats - 1 && mif_formats[n]; ++n) {
        if (mif_formats[n] == format) return;
    }
    if (n < mif_max_formats - 1) mif_formats[n] = format;
}
