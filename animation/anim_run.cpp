// The animation frame driver and real-time play (see anim_run.h). State: the run flags, the
// probe sentinel and the probe camera; anim_stop lives in animation.cpp.
#include "animation/anim_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "animation/anim_create.h"
#include "animation/anim_output.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/timers.h"
#include "editors/camera_table.h"
#include "jobs/batch_job.h"
#include "jobs/batch_queue.h"
#include "library/billboard_manager.h"
#include "materials/mipmap.h"
#include "platform/clock.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "preview/zoom.h"
#include "render/backdrop.h"
#include "render/render_output.h"

int anim_running = 0;
int anim_stop_request = 0;
int anim_loop_abort = 0;
int anim_no_pump = 0;
double anim_probe_sentinel = -1.0;
AnimProbeCamera anim_probe_camera = {};

namespace {

constexpr double degree = 0.017453293;
constexpr double half_degree = 0.008726646;
constexpr double radian = 57.295779515;
constexpr double play_widening = 1.25;  // the quick view shows a little more than the frame
constexpr double play_slack_s = 0.2;    // a frame is shown at most this early
constexpr double play_pump_s = 0.3;     // further ahead the interface is kept alive
constexpr int play_sleep_max_ms = 10;
constexpr double probe_best_initial = 1e10;

// The clock at the play's start and the frames it has shown since: one pacing for the whole
// play, so that a wrap to the first frame or the next animation keeps the rhythm.
struct PlayPacing {
    long long start_ms;
    int shown;
};

// What one animation's frame loop works with.
struct FrameLoopArgs {
    const double *probe_u;
    bool play;
    int base;
    int *last_shown;
    int *found_frame;
    const AnimOutputNames *names;
    int first, last, resume;
    AnimPlotFn fn;
    PlayPacing *pacing; // play only
};

double play_rate() {
    double fps = anim_render_settings.fps;
    return std::isfinite(fps) && fps >= 1 ? fps : 1;
}

void unit_direction(const double eye[3], const double target[3], double out[3]) {
    double d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int c = 0; c < 3; ++c)
        out[c] = len > 0 ? d[c] / len : 0;
}

// The view camera record shows the camera with a widened field of view, whose tangent the quick
// view keeps; billboards turn; the quick view is redrawn.
void show_in_view(const double eye[3], const double target[3], double roll, double fov) {
    if (CameraRecord *r = current_camera) {
        for (int c = 0; c < 3; ++c)
            r->eye[c] = eye[c], r->target[c] = target[c];
        r->roll = roll * degree;
        double y = std::tan(fov * half_degree) * play_widening;
        quickview_data().tan_half_fov = y;
        r->fov = 2 * std::atan(y) * radian;
        if (backdrop_settings.image && backdrop_settings.panorama)
            unit_direction(eye, target, r->direction);
    }
    if (tes_bb_mgr_any_uniface())
        tes_bb_mgr_camera_moved(eye, target, nullptr);
    quickview_redraw();
}

// Waits until the frame is due, sleeping: at most play_sleep_max_ms at a time, never past the
// slack; far ahead the events and timers run between sleeps.
void play_wait(PlayPacing *pacing) {
    double due = (pacing->shown + 1) / play_rate();
    for (;;) {
        double ahead = due - (double)(plat_clock_ms() - pacing->start_ms) * 0.001;
        if (ahead <= play_slack_s || anim_no_pump)
            return;
        if (ahead > play_pump_s) {
            ctl_event_loop();
            timer_run_due();
        }
        int ms = (int)std::ceil((ahead - play_slack_s) * 1000);
        plat_sleep_ms(std::clamp(ms, 1, play_sleep_max_ms));
    }
}

void anim_play_frame(PlayPacing *pacing, const double eye[3], const double target[3], double roll, double fov,
                     int *last_shown) {
    show_in_view(eye, target, roll, fov);
    if (anim_running && !anim_stop)
        play_wait(pacing);
    pacing->shown += 1;
    anim_camera_marker_update(eye, target, anim_path_position, anim_current, roll, fov);
    anim_show_frame_number();
    *last_shown = anim_frame_index;
    if (!anim_no_pump) {
        ctl_event_loop();
        timer_run_due();
    }
    anim_frame_index += 1;
    anim_loop_abort = anim_stop;
}

void anim_nearest_frame_probe(const Animation *anim, bool capture, const double eye[3], const double target[3],
                              double roll, double fov, double u, int k, const FrameLoopArgs &a, double *best) {
    if (anim != anim_current)
        return;
    double distance = std::fabs(*a.probe_u - u);
    if (distance >= *best)
        return;
    *best = distance;
    if (a.found_frame)
        *a.found_frame = a.base + k;
    anim_path_position = u;
    if (capture) {
        AnimProbeCamera &p = anim_probe_camera;
        for (int c = 0; c < 3; ++c)
            p.eye[c] = eye[c], p.target[c] = target[c];
        p.roll = roll, p.fov = fov, p.u = u;
    }
}

// Every frame of one animation, in order, on the cursor (which keeps the time-table interval,
// its cubic and the key span from frame to frame, fresh for each animation).
void anim_frame_loop(const Animation *anim, const AnimTimeTable *table, int frames, double span,
                     const FrameLoopArgs &a) {
    AnimFrameCursor cursor;
    anim_frame_cursor_begin(&cursor, anim, table, frames, span);
    bool capture = a.probe_u && anim == anim_current && (double)anim->duration == anim_probe_sentinel;
    PlayPacing own = {plat_clock_ms(), 0};
    PlayPacing &pacing = a.pacing ? *a.pacing : own;
    double best = probe_best_initial;
    double eye[3], target[3], roll, fov, u;
    for (int k = 0; k < frames && anim_frame_cursor_next(&cursor, eye, target, &roll, &fov, &u); ++k) {
        if (a.fn)
            a.fn(eye, anim_editor_plan_view);
        else if (a.play) {
            if (a.base + k == anim_frame_index)
                anim_play_frame(&pacing, eye, target, roll, fov, a.last_shown);
        } else if (a.probe_u)
            anim_nearest_frame_probe(anim, capture, eye, target, roll, fov, u, k, a, &best);
        else
            anim_loop_abort = anim_render_frame(eye, target, roll, fov, k, a.base, *a.names, a.first, a.last,
                                                a.resume);
        if (anim_loop_abort || (!a.fn && anim_stop_request))
            break;
    }
}

// One pass over the marked animations; false when none is marked.
bool run_pass(FrameLoopArgs &a, int total) {
    if (a.play && !a.fn && (anim_frame_index < 0 || anim_frame_index >= total))
        anim_frame_index = 0;
    int marked = 0;
    for (int i = 0; i < anim_count; ++i)
        marked += (anim_table[i].flags & 2) != 0;
    if (!marked)
        return false;
    double fps = anim_render_settings.fps;
    a.base = 0;
    for (int i = 0; i < anim_count; ++i) {
        Animation *anim = &anim_table[i];
        if (!(anim->flags & 2))
            continue;
        int frames = anim_frame_count(anim, fps);
        if (frames < 1)
            continue; // an unusable animation or one without frames adds no frame number
        double span = anim_time_span(frames, fps);
        // Each loop has its own table, so a run nested in a play never frees the one in use.
        AnimTimeTable table = {0, nullptr};
        anim_time_table_build(anim, &span, &table, 0);
        if (table.count == 0) {
            anim_loop_abort = 1;
            break;
        }
        anim_frame_loop(anim, &table, frames, span, a);
        anim_time_table_free(&table);
        a.base += frames;
        if (anim_loop_abort || (!a.fn && anim_stop_request))
            break;
    }
    return true;
}

// A finished render needs no resume: its job goes. The job is the one of the running name the
// render recorded under; the selection may already have moved to the next queued job (the movie
// road removes its own job first), which must not be deleted with it.
void remove_finished_job() {
    char name[32] = {};
    if (!batch_get_running_name(name))
        return;
    if (RenderJob *job = batch_find_by_file(name)) {
        batch_unlink_job_file(job);
        batch_remove_at(batch_index_of(job));
    }
}

} // namespace

int anim_run_frames(int play, int *found_frame, const double *probe_u, int resume, int first, int last,
                    AnimPlotFn fn) {
    if (probe_u) {
        play = 0;
        anim_running = 0;
    }
    bool render = !play && !probe_u && !fn;
    if (anim_count == 0)
        anim_new_from_cameras(0);
    int total = anim_total_frames();
    int was_running = 0, movie = 0;
    AnimOutputNames names = {};
    AnimSavedView saved = {};
    if (render) {
        was_running = anim_running;
        if (anim_output_begin(first, last, resume, total, &names, &movie, &saved))
            return 1;
        first = anim_first_frame, last = anim_last_frame;
    }
    if (!fn) {
        anim_stop_request = 0;
        if (!probe_u)
            anim_running = 1;
    }
    anim_loop_abort = 0;
    int last_shown = -1;
    PlayPacing pacing = {plat_clock_ms(), 0};
    FrameLoopArgs args = {probe_u, play != 0, 0, &last_shown, found_frame, &names, first, last, resume, fn,
                          &pacing};
    for (;;) {
        bool any = run_pass(args, total);
        if (!play) {
            render_close_all();
        }
        // A play that reached the end starts again from the first frame; a render or a probe
        // leaves the index to the play it may be nested in.
        if (!fn) {
            if (anim_stop_request)
                anim_stop_request = 0;
            else if (play)
                anim_frame_index = 0;
        }
        if (!any || !play || fn || anim_loop_abort)
            break;
    }
    if (anim_stop && !fn)
        anim_frame_index = last_shown >= 0 ? last_shown : 0;
    if (render)
        anim_output_end(movie, names, resume, &saved);
    if (!fn) {
        anim_running = 0;
        if (was_running) {
            anim_stop_request = 1;
            anim_running = 1;
        }
    }
    if (!quickview_active)
        texture_free_mipmaps();
    if (!play && !anim_stop)
        remove_finished_job();
    if (render)
        anim_output_forget_interactive_job();
    anim_output_active = 0;
    return 0;
}

void anim_plot_frames(AnimPlotFn fn) {
    if (anim_render_busy)
        return;
    if (anim_running)
        anim_stop_request = 1;
    anim_run_frames(1, nullptr, nullptr, 0, 0, 0, fn);
}

namespace {

// The current animation with a temporary key array: its camera keys in order and one time key at
// u with time 0; duration 0 and one extra frame, so that its only frame lies at u. The saved
// fields are put back by probe_keys_restore.
struct ProbeKeys {
    float duration;
    std::uint8_t extra_frames;
    std::int16_t key_count;
    AnimationKey *keys;
};

bool probe_keys_set(Animation *a, double u, ProbeKeys *kept) {
    int cameras = anim_camera_key_count(a);
    auto *keys = new (std::nothrow) AnimationKey[(std::size_t)cameras + 1];
    if (!keys)
        return false;
    *kept = {a->duration, a->extra_frames, a->key_count, a->keys};
    AnimationKey time_key = {};
    time_key.kind = 0;
    time_key.segment = (std::int32_t)std::floor(u);
    time_key.fraction = (float)(u - std::floor(u));
    time_key.target[0] = 0;
    int n = 0;
    bool placed = false;
    for (int i = 0; i < a->key_count; ++i) {
        if (a->keys[i].kind == 0)
            continue;
        if (!placed && n > 0 && anim_key_position(&a->keys[i]) > u) {
            keys[n++] = time_key;
            placed = true;
        }
        keys[n++] = a->keys[i];
    }
    if (!placed)
        keys[n++] = time_key;
    a->keys = keys;
    a->key_count = (std::int16_t)n;
    a->duration = 0;
    a->extra_frames = 1;
    return true;
}

void probe_keys_restore(Animation *a, const ProbeKeys &kept) {
    delete[] a->keys;
    a->duration = kept.duration, a->extra_frames = kept.extra_frames;
    a->key_count = kept.key_count, a->keys = kept.keys;
}

} // namespace

int anim_camera_at_position(int apply_to_view) {
    int keep = anim_running && !anim_stop && !anim_frame_step_running;
    Animation *a = anim_current;
    if (a && (anim_cursor_state == 0 || anim_cursor_state == 2)) {
        double u = anim_path_position;
        ProbeKeys kept;
        if (!probe_keys_set(a, u, &kept)) {
            ui_beep();
            return keep;
        }
        int found = -1;
        anim_probe_sentinel = a->duration;
        anim_stop = 1;
        anim_run_frames(0, &found, &u, 0, 0, 0, nullptr);
        anim_probe_sentinel = -1.0;
        probe_keys_restore(a, kept);
        found = -1;
        anim_stop = 1;
        anim_run_frames(0, &found, &u, 0, 0, 0, nullptr);
        if (found < 0)
            found = 0;
        anim_arc_length_build(a);
        anim_cursor_state = anim_path_position >= u ? 255 : 1;
        anim_path_position = u;
        if (found < anim_total_frames()) {
            anim_frame_index = found;
            anim_show_frame_number();
        }
    }
    const AnimProbeCamera &p = anim_probe_camera;
    anim_camera_marker_update(p.eye, p.target, anim_path_position, anim_current, p.roll, p.fov);
    if (apply_to_view) {
        if (current_camera)
            current_camera->up[0] = 0, current_camera->up[1] = 1, current_camera->up[2] = 0;
        show_in_view(p.eye, p.target, p.roll, p.fov);
    }
    anim_running = keep;
    if (keep) {
        anim_stop = 0;
        anim_stop_request = 1;
    } else {
        anim_stop = 1;
    }
    return keep;
}
