// The progressive preview (see preview.h). State: the preview size, 320 x 240 until sized.
#include "preview/preview.h"

int preview_width = 320;
int preview_height = 240;
