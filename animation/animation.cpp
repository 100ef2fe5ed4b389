// Camera-path animations (see animation.h). State: the stop flag, the render window's second
// window flag and the animation's render record.
#include "animation/animation.h"

#include <cmath>

#include "app/tools_panels.h"
#include "editors/cameras.h"

constexpr int panel_animation = 36;
constexpr int panel_animation_render = 55;

int anim_stop;
int anim_frame_loop_running = 0;
int anim_dlg_second_window;
int anim_frame_loop_aborted;
int anim_first_frame, anim_last_frame, anim_current_frame;
long anim_start_time, anim_elapsed_time;
int anim_mode_switch, pano_render_flag;
int anim_picture_output, anim_picture_output_first_type;
CameraModeRender anim_render_mode = {nullptr, "", 0, 0, 0, 0};

void anim_mode_enter() { current_panel_id = panel_animation; }
void anim_mode_leave() {}
void anim_undo() {}
void anim_backup_current() {}
void anim_dlg_open(int) { current_panel_id = panel_animation_render; }
void anim_dlg_close() {}
void anim_dlg_refresh() {}

// The angle between the up vector and the world's up (+Y), both projected onto the plane across
// the view axis; 0 when either projection vanishes.
double camera_compute_roll(const CameraRecord &c) {
    double d[3] = {c.target[0] - c.eye[0], c.target[1] - c.eye[1], c.target[2] - c.eye[2]};
    double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len == 0)
        return 0;
    for (double &v : d)
        v /= len;
    auto across = [&](const double in[3], double out[3]) {
        double k = in[0] * d[0] + in[1] * d[1] + in[2] * d[2];
        for (int i = 0; i < 3; ++i)
            out[i] = in[i] - k * d[i];
    };
    const double world_up[3] = {0, 1, 0};
    double u[3], w[3];
    across(c.up, u);
    across(world_up, w);
    double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    double nw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (nu == 0 || nw == 0)
        return 0;
    double cosine = (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (nu * nw);
    double cross[3] = {w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]};
    double sine = (cross[0] * d[0] + cross[1] * d[1] + cross[2] * d[2]) / (nu * nw);
    return std::atan2(sine, cosine);
}

void vec3_swap_yz(double *v) {
    double y = v[1];
    v[1] = v[2];
    v[2] = y;
}

void camera_reset_up_keep_roll(CameraRecord *c) {
    c->roll = camera_compute_roll(*c);
    c->up[0] = 0, c->up[1] = 1, c->up[2] = 0;
}
