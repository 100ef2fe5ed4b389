// The camera viewpoint table (see camera_table.h). State: the current camera.
#include "editors/camera_table.h"

CameraRecord *current_camera = nullptr;
