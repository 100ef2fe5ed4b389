// The picture viewer and the slide show (see viewer.h). No state.
#include "app/viewer.h"

#include "platform/message_box.h"

void viewer_open_dialog() { plat_beep(); }
void slideshow_start() { plat_beep(); }
