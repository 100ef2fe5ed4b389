// The camera (see camera.h). State: the camera state, all clear until the camera work sets it up.
#include "render/camera.h"

CameraState camera = {};

void mat3_apply_vector(double *out, const double *matrix, const double *in) {
    const double x = in[0], y = in[1], z = in[2];
    out[0] = matrix[0] * x + matrix[1] * y + matrix[2] * z;
    out[1] = matrix[4] * x + matrix[5] * y + matrix[6] * z;
    out[2] = matrix[8] * x + matrix[9] * y + matrix[10] * z;
}
