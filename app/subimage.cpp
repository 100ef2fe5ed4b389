// Named pictures (see subimage.h). State: none yet.
#include "app/subimage.h"

int simage_destroy(SubImage *picture) {
    (void)picture;
    return 0;
}
