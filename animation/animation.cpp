// Camera-path animations (see animation.h). State: the stop flag, the render window's second
// window flag and the animation's render record.
#include "animation/animation.h"

#include <algorithm>
#include <cmath>

#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "editors/cameras.h"

int anim_stop;
int anim_dlg_second_window;
int anim_frame_loop_aborted;
int anim_first_frame, anim_last_frame, anim_current_frame;
long anim_start_time, anim_elapsed_time;
int anim_mode_switch;
int anim_picture_output, anim_picture_output_first_type;
CameraModeRender anim_render_mode = {nullptr, "", 0, 0, 0, 0};

int anim_cursor_state;
int anim_frame_step_running;


// The tilt of the up vector about the view axis, measured against the world's up (+Y), plus the
// record's roll, in [0, 2pi). A view straight up or down has no tilt of its own.
double camera_compute_roll(const CameraRecord &c) {
    constexpr double two_pi = 6.283185307179586;
    double d[3] = {c.target[0] - c.eye[0], c.target[1] - c.eye[1], c.target[2] - c.eye[2]};
    vec3_normalize_fast(d);
    double s[3], u[3], cosine;
    vec3_cross(c.up, d, s);
    if (s[0] == 0 && s[1] == 0 && s[2] == 0) {
        cosine = -d[0];
        s[1] = -d[2];
    } else {
        vec3_normalize_fast(s);
        vec3_cross(d, s, u);
        cosine = u[1];
    }
    double h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    double a = 0;
    if (h != 0) {
        a = std::acos(std::clamp(cosine / h, -1.0, 1.0));
        if (s[1] / h < 0)
            a = two_pi - a;
    }
    double r = c.roll + a;
    return r >= two_pi ? r - two_pi : r;
}

void camera_reset_up_keep_roll(CameraRecord *c) {
    c->roll = camera_compute_roll(*c);
    c->up[0] = 0, c->up[1] = 1, c->up[2] = 0;
}

void vec3_swap_yz(double *v) {
    double y = v[1];
    v[1] = v[2];
    v[2] = y;
}
