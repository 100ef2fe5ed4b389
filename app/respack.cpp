// The packed interface resources (see respack.h). No pack is read yet.
#include "app/respack.h"

#include "platform/message_box.h"

char *respack_read_text(const char *name, int *size) {
    (void)name;
    if (size)
        *size = 0;
    return nullptr;
}

void respack_build() { plat_beep(); }
void respack_unpack() { plat_beep(); }
