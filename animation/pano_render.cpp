// The panorama render driver (see pano_render.h).
#include "animation/pano_render.h"

void render_panorama(int, int, int) {}
