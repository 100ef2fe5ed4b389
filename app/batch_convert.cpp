// The image batch conversion tool (see batch_convert.h). No state.
#include "app/batch_convert.h"

#include "platform/message_box.h"

void batch_convert_images(int) { plat_beep(); }
