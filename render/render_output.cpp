// Per-render state (see render_output.h).
#include "render/render_output.h"

int final_render_active = 0;
