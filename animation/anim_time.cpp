// Timing of camera-path animations and the camera at a time (see anim_time.h). No module state:
// the time table, the key span and the cursor belong to their caller.
#include "animation/anim_time.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "animation/anim_path.h"
#include "animation/animation.h"

namespace {

// Turns the frames of one animation into cameras. anim_time_table_build pairs path lengths with
// times, and a cursor then steps evenly through the span: the interval around the time gives a
// cubic, the cubic a length, and the length the path parameter u. The curve at u gives the eye,
// while the key span follows u and supplies target, roll and field of view. Lengths come from the
// shared arc length tables, which the build refreshes, so it must run before that animation's
// frames are walked.
constexpr double tiny_time = 1e-9;

double rate_of(double fps) { return std::isfinite(fps) && fps >= 1 ? fps : 1.0; }

double distance3(const double a[3], const double b[3]) {
    double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

double nonzero(double dt) { return dt == 0 ? tiny_time : dt; }

bool is_camera_key(const AnimationKey &k) { return k.kind >= 1 && k.kind <= 4; }

// The time keys the table takes, in key order; their count when out is null.
int kept_time_keys(const Animation *anim, int segments, const AnimationKey **out) {
    // The outermost time keys are found first, since only these may repeat the table's own end
    // points. A first key at position 0 with time 0, or a last one at the path's end with time 1,
    // is left out to avoid an interval of zero width.
    int m = 0;
    int first = -1, last = -1;
    for (int i = 0; i < anim->key_count; ++i) {
        const AnimationKey &k = anim->keys[i];
        if (k.kind != 0 || k.segment >= segments)
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    for (int i = 0; i < anim->key_count; ++i) {
        const AnimationKey &k = anim->keys[i];
        if (k.kind != 0 || k.segment >= segments)
            continue;
        float pos = (float)k.segment + k.fraction;
        if (i == last && k.target[0] == 1.0 && std::fabs(pos - segments) < 1e-6)
            continue;
        if (i == first && k.target[0] == 0.0 && pos == 0)
            continue;
        if (out)
            out[m] = &k;
        ++m;
    }
    return m;
}

void load_side(const AnimationKey *key, const Animation *anim, AnimKeySide *side) {
    for (int i = 0; i < 3; ++i)
        side->target[i] = key->target[i];
    double p[3];
    anim_key_point(key, anim, p);
    side->distance = distance3(key->target, p);
    side->angle1 = key->angle1, side->angle2 = key->angle2;
    side->look_ahead = key->look_ahead;
    side->roll = key->roll, side->fov = key->fov;
}

void angles_from(const double to[3], const double from[3], AnimKeySide *side) {
    double v[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    anim_absolute_angles(v, &side->angle1, &side->angle2);
}

// Prepares the two sides of a turn from prev toward next (both absolute angles unless the pair
// keeps relative ones).
void prepare_turn(const Animation *anim, AnimKeySpan *span) {
    // pS is the eye where the turn starts, pN at the next key, pQ at the previous one. A previous
    // target or look-ahead view is restated as angles seen from pS, so that the blend starts from
    // the view held until then and does not jump.
    const AnimationKey *prev = span->prev, *next = span->next;
    AnimKeySide &ps = span->side[0], &ns = span->side[1];
    double pS[3], pN[3], pQ[3];
    anim_key_start_point(next, anim, pS);
    anim_key_point(next, anim, pN);
    anim_key_point(prev, anim, pQ);
    if (prev->kind == 4) {
        ps.distance = distance3(prev->target, pS);
        angles_from(prev->target, pS, &ps);
    } else if (prev->kind == 1) {
        double x[3], ts = span->turn_start;
        anim_look_ahead_target(anim->path, &ts, pS, &ps.look_ahead, x);
        ps.distance = distance3(x, pS);
        angles_from(x, pS, &ps);
    } else if (prev->kind == 3) {
        ps.distance = distance3(prev->target, pQ);
    } else if (prev->kind == 2) {
        ps.distance = distance3(prev->target, pQ);
        if (next->kind != 2) {
            double ctrl[4][3], f, x[3];
            int k = anim_path_split(anim->path, span->turn_start, &f);
            anim_path_controls(anim->path, k, false, ctrl);
            anim_target_from_relative_angles(ctrl, &f, pS, &ps.angle1, &ps.angle2, &ps.distance, x);
            angles_from(x, pS, &ps);
        }
    }
    ns.distance = distance3(next->target, pN);
    if (next->kind != 3 && !(prev->kind == 2 && next->kind == 2))
        angles_from(next->target, pN, &ns);
}

} // namespace

int anim_frame_count(const Animation *anim, double fps) {
    if (!anim_record_usable(anim))
        return 0;
    // Four seconds at 25 frames per second with 1 extra frame give 101. A part of a frame is
    // dropped, and a result that is not finite or is below 1 becomes 0.
    long double v = (long double)anim->duration * (long double)rate_of(fps) + (long double)anim->extra_frames;
    v = std::trunc(v);
    if (!std::isfinite(v) || v < 1)
        return 0;
    if (v > (long double)INT_MAX)
        return INT_MAX;
    return (int)v;
}

double anim_time_span(int frames, double fps) { return frames / rate_of(fps); }

int anim_total_frames() {
    long long total = 0;
    for (int i = 0; i < anim_count; ++i)
        if (anim_table[i].flags & 2u)
            total += anim_frame_count(&anim_table[i], anim_render_settings.fps);
    return (int)std::min<long long>(total, INT_MAX);
}

// The table must come in zeroed or built, as its old points are freed here. When memory runs out
// it stays empty with count 0.
void anim_time_table_build(const Animation *anim, const double *span, AnimTimeTable *table, int no_time_keys) {
    anim_arc_length_build(anim);
    anim_time_table_free(table);
    int segments = anim_path_segment_count(anim->path);
    int m = no_time_keys ? 0 : kept_time_keys(anim, segments, nullptr);
    // Room for a helper point, the start, the m kept keys, the end at index m + 2 and a second
    // helper; the helpers only shape the slopes at the two ends.
    auto *points = new (std::nothrow) double[(std::size_t)m + 4][2];
    if (!points)
        return;
    const AnimationKey **kept = new (std::nothrow) const AnimationKey *[(std::size_t)m + 1];
    if (!kept) {
        delete[] points;
        return;
    }
    if (m > 0)
        kept_time_keys(anim, segments, kept);
    double L = anim_arc_tables.length, T = *span;
    points[1][0] = 0, points[1][1] = 0;
    for (int j = 0; j < m; ++j) {
        points[j + 2][0] = anim_param_to_length(anim_key_position(kept[j]));
        // A time key holds its time as a share of the span: 0.5 of 4 seconds is 2 seconds.
        points[j + 2][1] = kept[j]->target[0] * T;
    }
    delete[] kept;
    int e = m + 2;
    points[e][0] = L, points[e][1] = T;
    // On a closed path the helpers are the neighbours one lap away, so the speed carries over the
    // seam. With ease they repeat the length of their end, which makes the outer slope 0 and, as
    // the smaller slope wins in anim_time_segment_coeffs, the end speed too. Otherwise they mirror
    // the neighbour and continue its slope.
    if (anim->path->closed) {
        points[0][0] = points[e - 1][0] - L, points[0][1] = points[e - 1][1] - T;
        points[e + 1][0] = points[2][0] + L, points[e + 1][1] = points[2][1] + T;
    } else if (anim->ease) {
        points[0][0] = 0, points[0][1] = -points[2][1];
        points[e + 1][0] = L, points[e + 1][1] = 2 * T - points[e - 1][1];
    } else {
        points[0][0] = -points[2][0], points[0][1] = -points[2][1];
        points[e + 1][0] = 2 * points[e][0] - points[e - 1][0];
        points[e + 1][1] = 2 * points[e][1] - points[e - 1][1];
    }
    table->points = points;
    table->count = m + 4;
}

void anim_time_table_free(AnimTimeTable *table) {
    delete[] table->points;
    table->points = nullptr;
    table->count = 0;
}

void anim_time_segment_coeffs(int i, const AnimTimeTable *table, AnimTimeCubic *cubic) {
    const double(*p)[2] = table->points;
    // The slopes read points m - 1 to m + 2, so m stays within 1 and count - 3; a table of 4
    // points has only interval 1.
    int m = std::clamp(std::min(i, table->count - 3), 1, table->count - 3);
    double sl = (p[m][0] - p[m - 1][0]) / nonzero(p[m][1] - p[m - 1][1]);
    double sm = (p[m + 1][0] - p[m][0]) / nonzero(p[m + 1][1] - p[m][1]);
    double sr = (p[m + 2][0] - p[m + 1][0]) / nonzero(p[m + 2][1] - p[m + 1][1]);
    // The same substitute for the interval itself: two time keys at one time give a width of 0.
    double delta = nonzero(p[m + 1][1] - p[m][1]);
    // Each end takes the smaller of the two slopes meeting there, so with rising times and lengths
    // the camera does not run backwards. Going from length 0 to 10 in 2 seconds (slope 5) between
    // slopes 3 and 8, m0 is 6 and m1 is 10.
    double m0 = std::min(sl, sm) * delta, m1 = std::min(sm, sr) * delta;
    double s0 = p[m][0], s1 = p[m + 1][0];
    double a3 = 2 * (s0 - s1) + m0 + m1, a2 = 3 * (s1 - s0) - 2 * m0 - m1, a1 = m0, a0 = s0;
    // The cubic so far runs over x from 0 to 1; substituting x = k * t + d lets it take seconds.
    // For an interval from 4 to 6 seconds, k is 0.5 and d is -2, so t = 5 gives x = 0.5.
    double k = 1 / delta, d = -k * p[m][1];
    cubic->c3 = a3 * k * k * k;
    cubic->c2 = (3 * d * a3 + a2) * k * k;
    cubic->c1 = (a1 + d * (3 * d * a3 + 2 * a2)) * k;
    cubic->c0 = ((a3 * d + a2) * d + a1) * d + a0;
}

double anim_time_to_param(const double *t, const AnimTimeCubic *c) {
    double x = *t;
    return anim_length_to_param(((c->c3 * x + c->c2) * x + c->c1) * x + c->c0);
}

// Key 0 must be a camera key, as it is loaded without a test. With a single camera key the turn
// start goes to the path's end, so its view holds while u is below S.
void anim_key_span_init(const Animation *anim, AnimKeySpan *span) {
    *span = AnimKeySpan{};
    const AnimationKey *k0 = &anim->keys[0];
    span->prev = span->next = k0;
    for (AnimKeySide &side : span->side) {
        load_side(k0, anim, &side);
        side.distance = distance3(k0->target, anim->path->points[0]);
    }
    if (anim_camera_key_count(anim) == 1) {
        double S = anim_path_segment_count(anim->path);
        span->next_pos = span->turn_start = S;
    }
}

// u must not fall from call to call, as the span only moves on; one call passes several keys when
// a frame steps over them.
void anim_advance_keys(double u, const Animation *anim, int segments, AnimKeySpan *span) {
    const double S = segments;
    const AnimationKey *keys = anim->keys;
    // Each pass moves next one camera key on; after key 0 next_pos is S, so a round ends it.
    for (int guard = 0; u >= span->next_pos && guard <= anim->key_count; ++guard) {
        span->prev = span->next;
        const AnimationKey *next = &keys[0];
        for (const AnimationKey *k = span->prev + 1; k < keys + anim->key_count; ++k)
            if (is_camera_key(*k)) {
                next = k;
                break;
            }
        span->next = next;
        load_side(span->prev, anim, &span->side[0]);
        load_side(next, anim, &span->side[1]);
        double ts = next->start_segment + (double)next->start_fraction;
        float next_position = (float)next->segment + next->fraction;
        // An open path has no turn back to key 0: a start at S + 1 lies beyond the path, so the
        // last view holds and prepare_turn is skipped. A closed path meets key 0 again at S, so a
        // turn start of 0 becomes S.
        if (!anim->path->closed && (next_position > S || next == keys))
            ts = S + 1;
        if (ts == 0 && next == keys)
            ts = S;
        span->turn_start = ts;
        span->next_pos = next == keys ? S : anim_key_position(next);
        if (span->turn_start <= span->next_pos)
            prepare_turn(anim, span);
    }
}

void anim_orientation_at(double u, double fraction, const AnimationPath *path, const double ctrl[4][3],
                         const AnimKeySpan *span, const double eye[3], double target[3], double *roll,
                         double *fov) {
    const AnimKeySide &ps = span->side[0], &ns = span->side[1];
    int pk = span->prev->kind, nk = span->next->kind;
    if (u < span->turn_start) {
        if (pk == 4) {
            for (int i = 0; i < 3; ++i)
                target[i] = ps.target[i];
        } else if (pk == 3) {
            anim_target_from_angles(eye, &ps.angle1, &ps.angle2, &ps.distance, target);
        } else if (pk == 2) {
            // Read from the key itself, because prepare_turn may have replaced the side's angles
            // with absolute ones.
            double a1 = span->prev->angle1, a2 = span->prev->angle2;
            anim_target_from_relative_angles(ctrl, &fraction, eye, &a1, &a2, &ps.distance, target);
        } else {
            anim_look_ahead_target(path, &u, eye, &ps.look_ahead, target);
        }
        *roll = ps.roll, *fov = ps.fov;
        return;
    }
    // The turn is spread over path length, not over u: between lengths 10 and 14, a camera at 11
    // has t = 0.25, and a field of view going from 40 to 60 stands at 45.
    double t = 0;
    if (span->next_pos != span->turn_start) {
        double l0 = anim_param_to_length(span->turn_start);
        double run = anim_param_to_length(span->next_pos) - l0;
        // Both ends on a part of zero length: the turn has no length to spread over.
        t = run != 0 ? (anim_param_to_length(u) - l0) / run : 0;
    }
    if (pk == 4 && nk == 4) {
        for (int i = 0; i < 3; ++i)
            target[i] = ps.target[i] + t * (ns.target[i] - ps.target[i]);
    } else if (pk == 1 && nk == 1) {
        double la = ps.look_ahead + t * (ns.look_ahead - ps.look_ahead);
        anim_look_ahead_target(path, &u, eye, &la, target);
    } else {
        double a1 = angle_lerp_deg(ps.angle1, ns.angle1, t);
        double a2 = angle_lerp_deg(ps.angle2, ns.angle2, t);
        double d = ps.distance + t * (ns.distance - ps.distance);
        if (pk == 2 && nk == 2)
            anim_target_from_relative_angles(ctrl, &fraction, eye, &a1, &a2, &d, target);
        else
            anim_target_from_angles(eye, &a1, &a2, &d, target);
    }
    *roll = angle_lerp_deg(ps.roll, ns.roll, t);
    *fov = ps.fov + t * (ns.fov - ps.fov);
}

void anim_frame_cursor_begin(AnimFrameCursor *cursor, const Animation *anim, const AnimTimeTable *table,
                             int frames, double span) {
    *cursor = AnimFrameCursor{};
    cursor->anim = anim;
    cursor->table = table;
    cursor->frames = frames < 0 ? 0 : frames;
    cursor->span = span;
    if (!anim->path || !anim->keys || anim->key_count < 1) { // nothing to walk along
        cursor->frames = 0;
        return;
    }
    // One frame on an open path stands at t = 0: (span - 1e-9) / 0 is never taken.
    if (anim->path->closed)
        cursor->step = frames > 0 ? (span - tiny_time) / frames : 0;
    else
        cursor->step = frames > 1 ? (span - tiny_time) / (frames - 1) : 0;
    anim_key_span_init(anim, &cursor->keys);
}

bool anim_frame_cursor_next(AnimFrameCursor *c, double eye[3], double target[3], double *roll, double *fov,
                            double *u_out) {
    const AnimTimeTable *table = c->table;
    if (c->frame >= c->frames || !table || table->count < 4)
        return false;
    if (c->frame > 0)
        c->time += c->step;
    ++c->frame;
    double t = c->time;
    int i = c->interval;
    // Time only grows, so the search goes on from the last interval, and the cubic is recomputed
    // only when the interval changes.
    while (i < table->count - 2 && table->points[i + 1][1] <= t)
        ++i;
    if (i != c->interval || !c->have_cubic) {
        c->interval = i;
        anim_time_segment_coeffs(i, table, &c->cubic);
        c->have_cubic = true;
    }
    const AnimationPath *path = c->anim->path;
    int segments = anim_path_segment_count(path);
    double u = anim_time_to_param(&t, &c->cubic);
    // At exactly S, anim_advance_keys would count the end as passed and move on to another key, so
    // u is kept just below it.
    if (u == segments)
        u -= 1e-9;
    double f, ctrl[4][3];
    anim_path_controls(path, anim_path_split(path, u, &f), false, ctrl);
    anim_curve_point(ctrl, f, eye);
    anim_advance_keys(u, c->anim, segments, &c->keys);
    anim_orientation_at(u, f, path, ctrl, &c->keys, eye, target, roll, fov);
    // Swapped last, since the curve, the keys and the angles above all work in path axes.
    vec3_swap_yz(eye);
    vec3_swap_yz(target);
    if (u_out)
        *u_out = u;
    return true;
}
