// Panoramas (see panorama.h). State: the panorama's render record and the render flag.
#include "animation/panorama.h"

#include "animation/pano_table.h"

CameraModeRender pano_render_mode = {nullptr, "", 0, 0, 0, 0};

int pano_render_active = 0;

void pano_image_size(int *first, int *second) {
    static const int sizes[3][2] = {{384, 1248}, {768, 2496}, {1536, 4992}};
    int r = pano_render_settings.resolution;
    if (r < 0 || r > 2)
        r = 0;
    *first = sizes[r][0];
    *second = sizes[r][1];
}

double pano_vertical_fov() { return 87; }
