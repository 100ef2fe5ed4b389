// New camera-path animations made from camera records (see anim_create.h). State: the last
// selected camera index.
#include "animation/anim_create.h"

#include <cmath>
#include <cstring>

#include "animation/anim_path.h"
#include "animation/animation.h"
#include "app/draw.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "editors/camera_table.h"

// Builds new camera-path animations from stored camera records and appends them to the animation
// table. anim_new_from_cameras scans the selection and passes control either to the single-camera
// loop or to the path through several eyes. Both refuse to start when the table is full, allocate
// a path and a key array, fill them in path axes and hand them to append_new. A request through
// several cameras that finds only one falls back to the single-camera loop.
int anim_last_selected_camera;

namespace {

constexpr int anim_create_limit = 254;
constexpr int msg_new_animation_name = 385;
constexpr double deg_per_rad = 57.295779515;

void path_axes(const double scene[3], double out[3]) {
    out[0] = scene[0], out[1] = scene[1], out[2] = scene[2];
    vec3_swap_yz(out);
}

// Fills the fields every new animation shares and appends it with its path and keys.
void append_new(AnimationPath *path, AnimationKey *keys, int key_count) {
    // The record takes over the path and key pointers as they are, so the callers must neither
    // free nor reuse them after this.
    Animation a{};
    a.duration = 4.0f;
    a.extra_frames = 0;
    a.ease = 0;
    a.flags = 2u;
    a.path = path;
    a.keys = keys;
    a.key_count = (std::int16_t)key_count;
    const char *name = msg_format(msg_new_animation_name, anim_count);
    // One byte of the name field is held back for the terminating zero, and the cut keeps to UTF-8
    // boundaries.
    std::size_t n = utf8_cut(name, sizeof a.name - 1);
    std::memcpy(a.name, name, n);
    a.name[n] = 0;
    anim_table_append(a);
}

bool table_full() {
    if (anim_count < anim_create_limit)
        return false;
    ui_beep();
    return true;
}

} // namespace

// Overwrites the whole key, so callers adjust single fields only afterwards. Roll goes from
// radians to degrees, and the target changes axes because keys are stored in path axes.
void anim_key_init_from_camera(const CameraRecord *camera, AnimationKey *key, int segment) {
    *key = AnimationKey{};
    key->roll = (float)(camera_compute_roll(*camera) * deg_per_rad);
    key->fov = (float)camera->fov;
    key->kind = 4;
    path_axes(camera->target, key->target);
    key->look_ahead = 0.5f;
    key->segment = segment;
    key->fraction = 0;
    key->start_segment = segment > 0 ? segment - 1 : 0;
    key->start_fraction = 0;
}

void anim_new_from_one_camera(const CameraRecord *camera) {
    if (table_full())
        return;
    auto *keys = new AnimationKey[1];
    anim_key_init_from_camera(camera, &keys[0], 0);
    keys[0].start_segment = 0, keys[0].start_fraction = 0;
    double eye[3], target[3], d[3];
    path_axes(camera->eye, eye);
    path_axes(camera->target, target);
    for (int i = 0; i < 3; ++i)
        d[i] = target[i] - eye[i];
    double h[3], w[3];
    // The offsets span half an oval round the target at the eye's height. With eye (0,0) and
    // target (3,0), h is (0,4) and w is (6,0), giving points (0,0), (0,4), (6,4), (6,0); the
    // middle of the curve is (3,3), again 3 from the target.
    if (std::sqrt(d[0] * d[0] + d[1] * d[1]) >= 1e-6) {
        h[0] = -4.0 / 3 * d[1], h[1] = 4.0 / 3 * d[0], h[2] = 0;
        w[0] = 2 * d[0], w[1] = 2 * d[1], w[2] = 0;
    } else {
        // The target is straight above or below the eye, so a level loop would have no radius; the
        // loop stands upright instead.
        h[0] = -4.0 / 3 * d[2], h[1] = 0, h[2] = 4.0 / 3 * d[0];
        w[0] = 2 * d[0], w[1] = 0, w[2] = 2 * d[2];
    }
    AnimationPath *path = anim_path_new(4);
    double(*p)[3] = path->points;
    for (int i = 0; i < 3; ++i) {
        p[0][i] = eye[i];
        p[1][i] = eye[i] + h[i];
        p[2][i] = eye[i] + w[i] + h[i];
        p[3][i] = eye[i] + w[i];
    }
    Animation closing{};
    closing.path = path;
    anim_path_close(&closing);
    append_new(path, keys, 1);
}

void anim_new_through_cameras(int n) {
    if (table_full())
        return;
    const CameraRecord *selected[camera_table_size];
    int found = 0;
    // Stops at n, but fewer may be found, so the code below goes by found.
    for (int i = 0; i < camera_table.count && found < n; ++i)
        if (camera_table.records[i].flags & 2u)
            selected[found++] = &camera_table.records[i];
    if (found < 2) {
        if (found == 1)
            anim_new_from_one_camera(selected[0]);
        return;
    }
    n = found;
    auto *keys = new AnimationKey[(std::size_t)n];
    // n vertices with two tangents between neighbours take 3n - 2 points; the two slots after them
    // hold the tangents of the closing segment.
    AnimationPath *path = anim_path_new(3 * n - 2);
    double(*p)[3] = path->points;
    for (int i = 0; i < n; ++i) {
        anim_key_init_from_camera(selected[i], &keys[i], i);
        path_axes(selected[i]->eye, p[3 * i]);
    }
    auto eye = [&](int i) { return p[3 * ((i + n) % n)]; };
    if (n == 2) {
        for (int c = 0; c < 3; ++c) {
            // Two cameras give a straight, open path with one segment, so the second key sits at
            // its end as segment 0, fraction 1, not segment 1.
            p[1][c] = p[2][c] = (p[0][c] + p[3][c]) / 2;
            p[4][c] = p[3][c];
            p[5][c] = p[0][c];
        }
        keys[1].segment = 0, keys[1].fraction = 1.0f;
        keys[0].start_segment = 1, keys[0].start_fraction = 0.5f;
    } else {
        // Handles 0.4 times the chord between each eye's neighbours; the loop wraps at both ends.
        for (int i = 0; i < n; ++i) {
            const double *e = eye(i), *before = eye(i - 1), *after = eye(i + 1);
            // Vertex 0 takes its incoming tangent from the last spare slot. With neighbours at 0
            // and 10 on an axis, the handles lie 4 either side of the eye.
            int in = i == 0 ? 3 * n - 1 : 3 * i - 1;
            int out = 3 * i + 1;
            for (int c = 0; c < 3; ++c) {
                double chord = after[c] - before[c];
                p[in][c] = e[c] - 0.4 * chord;
                p[out][c] = e[c] + 0.4 * chord;
            }
        }
        path->closed = 1;
        keys[0].start_segment = n - 1, keys[0].start_fraction = 0;
    }
    append_new(path, keys, n);
}

void anim_new_from_cameras(int force_single) {
    int selected = 0;
    for (int i = 0; i < camera_table.count; ++i)
        if (camera_table.records[i].flags & 2u) {
            ++selected;
            anim_last_selected_camera = i;
        }
    // With force_single the highest selected index wins. When nothing is selected, the remembered
    // index stays as it was.
    if (selected == 1 || (selected > 1 && force_single))
        anim_new_from_one_camera(&camera_table.records[anim_last_selected_camera]);
    else if (selected > 1)
        anim_new_through_cameras(selected);
    else
        anim_new_from_one_camera(&camera_table.records[0]);
}
