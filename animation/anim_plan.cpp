// The animation editor's plan view as the plan views see it (see anim_plan.h).
#include "animation/anim_plan.h"

#include "animation/anim_run.h"

PlanView *anim_plan_view = nullptr;
int anim_editor_mode = 0;
std::int16_t anim_key_marker = -1;

void anim_draw_path_segment(Animation *, int, std::uint32_t) {}

int anim_plan_frame_positions(void (*)(const double *)) { return anim_running ? 1 : 0; }
