// Focus blur (see focus_blur.h). Least real: the staging line keeps nothing yet.
#include "render/focus_blur.h"

void focus_stage_depth(int, double) {}

void focus_stage_refined(int) {}

void focus_stage_clear_refined() {}
