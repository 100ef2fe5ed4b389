// Object views (see view_object.h). State: the table of 100 records and its count.
#include "jobs/view_object.h"

#include <cmath>
#include <cstring>

#include "app/menu.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "scene/geometry.h"

// Slots 0 to view_objects_used - 1 hold the views in order, without gaps. Inserting and removing
// shift records between slots, so an index or pointer kept across such a call may afterwards refer
// to another view.
static ViewObject view_objects[view_objects_capacity_max];
static int view_objects_used;

constexpr int text_default_view_name = 504; // "%d"
constexpr double two_pi = 6.283185307179586;
constexpr double one_360th = 0.002777777777777778;
constexpr double radians_to_degrees = 57.295779515;
constexpr double one_degree = 0.017453293; // radians of one column step degree

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
static double radians(double degrees) { return degrees * two_pi * one_360th; }

// Into 0..360: 360 itself stays, as the range ends use it.
static double normalise(double a) {
    if (!std::isfinite(a))
        return 0;
    // Whole turns are added or taken away, so the direction is unchanged: -90 becomes 270 and 450
    // becomes 90.
    while (a < 0)
        a += 360;
    while (a > 360)
        a -= 360;
    return a;
}

static bool finite3(const double p[3]) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// ---- the record ---------------------------------------------------------------------------------

void ViewObject::set_name(const char *text) {
    if (!text)
        text = "";
    // One byte of name_ is held back for the terminator written below.
    std::size_t n = utf8_cut(text, sizeof name_ - 1);
    std::memcpy(name_, text, n);
    name_[n] = 0;
}

void ViewObject::set_target(const double p[3]) {
    if (!finite3(p))
        return;
    for (int k = 0; k < 3; ++k)
        target_[k] = p[k];
}

// A positive distance also keeps the angles measurable: at 0 the eye would coincide with the
// target and snap_angles would have no direction to work from.
void ViewObject::set_distance(double d) { distance_ = std::isfinite(d) && d > 0 ? d : 1.0; }

void ViewObject::set_lens(double lens) {
    if (std::isfinite(lens) && lens > 0)
        lens_ = lens > 180 ? 180 : lens;
}

// Keeps the band of elevations, sweep_v_ wide and centred on the offset, within -90..90. A sweep
// of 160 leaves m = 10, so the lowest bottom is -80 - 10 = -90; a sweep of 180 leaves no room and
// forces the offset to 0.
void ViewObject::limit_offset_v() {
    int m = (180 - sweep_v_) / 2;
    if (m < 0)
        m = 0;
    offset_v_ = clamp(offset_v_, -m, m);
}

// Passes the stored angles through set_angles again, so that they land on the grid as it stands
// now. The setters of sweep, step and offset end with this call, after their fields are final.
void ViewObject::resnap_stored() { set_angles(azimuth_, elevation_); }

void ViewObject::set_sweep_h(int a) {
    sweep_h_ = clamp(a, 0, 360);
    resnap_stored();
}

void ViewObject::set_sweep_v(int a) {
    sweep_v_ = clamp(a, 0, 180);
    // The offset limit depends on the new sweep, and the re-snap reads both through
    // elevation_range, so the order is sweep, limit, re-snap.
    limit_offset_v();
    resnap_stored();
}

void ViewObject::set_step_h(int a) {
    step_h_ = clamp(a, 1, 90);
    // The clamp above has made the step at least 1, so the remainder is defined. With a step of 50
    // a sweep of 360 drops to 350, and the view then no longer counts as a full turn.
    sweep_h_ -= sweep_h_ % step_h_;
    resnap_stored();
}

void ViewObject::set_step_v(int a) {
    step_v_ = clamp(a, 1, 90);
    sweep_v_ -= sweep_v_ % step_v_;
    // The sweep may just have shrunk, which widens the range allowed to the offset; the limit is
    // therefore worked out after it.
    limit_offset_v();
    resnap_stored();
}

void ViewObject::set_offsets(int h, int v) {
    offset_h_ = clamp(h, -180, 180);
    offset_v_ = v;
    limit_offset_v();
    resnap_stored();
}

int ViewObject::offset_h_up() {
    offset_h_ = clamp(offset_h_ + 1, -180, 180);
    resnap_stored();
    return offset_h_;
}

int ViewObject::offset_h_down() {
    offset_h_ = clamp(offset_h_ - 1, -180, 180);
    resnap_stored();
    return offset_h_;
}

int ViewObject::offset_v_up() {
    // The step is taken first and limit_offset_v pulls it back if it went too far, so at the limit
    // the value returned is the old one.
    ++offset_v_;
    limit_offset_v();
    resnap_stored();
    return offset_v_;
}

int ViewObject::offset_v_down() {
    --offset_v_;
    limit_offset_v();
    resnap_stored();
    return offset_v_;
}

void ViewObject::angles(double *azimuth, double *elevation) const {
    if (azimuth)
        *azimuth = azimuth_;
    if (elevation)
        *elevation = elevation_;
}

// Goes through the eye position instead of rounding the angles directly, which also folds angles
// outside the usual ranges. On the default grid, azimuth 0 with elevation 100 lies beyond the pole
// and is stored as azimuth 180, elevation 80.
void ViewObject::set_angles(double azimuth, double elevation) {
    if (!std::isfinite(azimuth) || !std::isfinite(elevation))
        return;
    double eye[3];
    eye_at(azimuth, elevation, eye);
    snap_angles(eye, &azimuth_, &elevation_);
}

// ---- geometry -----------------------------------------------------------------------------------

void ViewObject::eye_at(double azimuth, double elevation, double eye[3]) const {
    // Azimuth 0 lies along +X and 90 along +Z. The elevation shortens the horizontal part by its
    // cosine and lifts the eye by its sine.
    double a = radians(azimuth), e = radians(elevation);
    eye[0] = target_[0] + distance_ * std::cos(a) * std::cos(e);
    eye[1] = target_[1] + distance_ * std::sin(e);
    eye[2] = target_[2] + distance_ * std::sin(a) * std::cos(e);
}

// The grid value nearest x on lo, lo + step, ... up to hi (ties go up), limited to lo..hi.
static double snap_to_grid(double x, double lo, double hi, int step) {
    // The grid starts at the whole degree of lo, so a range starting at 22.5 is counted from 22;
    // the final clamp keeps the result from falling below lo itself.
    double g = std::trunc(lo);
    // Stops at the first grid value above x, or above hi. With lo -90, step 10 and x 25 it stops
    // at 30; 20 is equally near, and the tie gives 30.
    while (g <= hi && step != 0 && g <= x)
        g += step;
    double below = g - step;
    double v = g - x <= x - below ? g : below;
    return clampd(v, lo, hi);
}

void ViewObject::snap_angles(const double p[3], double *azimuth, double *elevation) const {
    // The inverse of eye_at, followed by rounding to the grid: elevation comes from the height
    // over the distance, azimuth from the x share of the horizontal part.
    double d[3] = {p[0] - target_[0], p[1] - target_[1], p[2] - target_[2]};
    double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(r > 0) || !std::isfinite(r)) { // no direction to measure: the angles stay
        angles(azimuth, elevation);
        return;
    }
    // Rounding can carry the quotient a step past 1, where asin has no value.
    double e = std::asin(clampd(d[1] / r, -1, 1)) * radians_to_degrees;
    // At a pole the horizontal part vanishes and no azimuth can be measured; 270 stands in when w
    // is exactly 0, which also avoids the division.
    double w = std::cos(radians(e)), a = 270;
    if (w != 0)
        a = std::acos(clampd(d[0] / (w * r), -1, 1)) * radians_to_degrees;
    // acos gives only 0..180, the half where z is not negative. The sign of z picks the other
    // half: 90 becomes 270.
    if (d[2] < 0)
        a = 360 - a;

    double top, bottom;
    elevation_range(&top, &bottom);
    *elevation = snap_to_grid(e, bottom, top, step_v_);

    double hi, lo;
    azimuth_range(&hi, &lo);
    if (hi <= lo) { // the range passes 360
        // Range and angle are unrolled past 360 so that plain comparisons work. For a range from
        // 270 to 90, an azimuth of 45 becomes 405 and hi becomes 450; with a step of 10 it snaps
        // to 410, which is brought back to 50 below.
        if (a < lo)
            a += 360;
        hi += 360;
    }
    a = snap_to_grid(a, lo, hi, step_h_);
    *azimuth = a > 360 ? a - 360 : a;
}

// Does for the caller's angles what set_angles does for the stored ones, and leaves the record
// untouched. The comparison is exact, so -90 coming back as 270 counts as a change.
bool ViewObject::resnap(double *azimuth, double *elevation) const {
    double eye[3], a = *azimuth, e = *elevation;
    eye_at(a, e, eye);
    snap_angles(eye, &a, &e);
    bool changed = a != *azimuth || e != *elevation;
    *azimuth = a;
    *elevation = e;
    return changed;
}

void ViewObject::azimuth_range(double *end, double *start) const {
    // Dividing by 2.0 keeps the half degree of an odd sweep. With start angle -90, sweep 90 and no
    // offset, the range runs from 225 to 315; the start is numerically above the end when the
    // range crosses 0.
    double half = sweep_h_ / 2.0;
    *start = normalise(start_angle_ - half + offset_h_);
    *end = normalise(start_angle_ + half + offset_h_);
}

void ViewObject::elevation_range(double *top, double *bottom) const {
    *bottom = -sweep_v_ / 2.0 + offset_v_;
    *top = sweep_v_ / 2.0 + offset_v_;
}

double ViewObject::next_azimuth(double azimuth, int steps) const {
    double hi, lo;
    azimuth_range(&hi, &lo);
    // An azimuth numerically below the start belongs to the part past 360 and is lifted there
    // before stepping. In the range 270 to 90, two steps of 10 from 80 give 440 + 20 = 460,
    // limited to 450 and returned as 90.
    double r = (azimuth >= lo ? azimuth : azimuth + 360) + steps * step_h_;
    // A full turn has no ends to stop at, so there the step simply runs round.
    if (sweep_h_ != 360) {
        double hi2 = hi > lo ? hi : hi + 360;
        if (steps < 0 && r <= lo)
            r = lo;
        else if (steps > 0 && r >= hi2)
            r = hi2;
    }
    return normalise(r);
}

double ViewObject::next_elevation(double elevation, int steps) const {
    double top, bottom;
    elevation_range(&top, &bottom);
    // Unlike the azimuth, the elevation does not wrap: a step beyond the range stops at its top or
    // bottom.
    double r = elevation + steps * step_v_;
    if (steps < 0 && r <= bottom)
        r = bottom;
    else if (steps > 0 && r >= top)
        r = top;
    return r;
}

void ViewObject::step_counts(int *h, int *v) const {
    *h = sweep_h_ / step_h_;
    *v = sweep_v_ / step_v_;
}

int ViewObject::frame_count() const {
    int h, v;
    step_counts(&h, &v);
    // Steps are the gaps between frames, so there is one more column and row than steps. With
    // sweeps of 360 and 180 and steps of 10, that gives 36 columns by 19 rows, 684 frames.
    int columns = h + 1, rows = v + 1;
    return rows * (sweep_h_ == 360 ? columns - 1 : columns);
}

// p turned by angle radians about the line through centre with unit direction k (right-handed).
static void turn_about(const double centre[3], const double k[3], double angle, const double p[3],
                       double out[3]) {
    double v[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    double c = std::cos(angle), s = std::sin(angle);
    // Rodrigues' rotation formula: kv is the part of v along the axis, which the turn leaves
    // alone, while the rest is mixed with the cross product by cosine and sine.
    double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    double cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        out[i] = centre[i] + v[i] * c + cross[i] * s + k[i] * kv * (1 - c);
}

int ViewObject::orbit_ring(double elevation, double (*points)[3]) const {
    // The caller's array needs n + 1 points, which a first call with null reports. A full turn
    // ends on its starting point again to close the line, so it has one point more than
    // frame_count has columns.
    int n = sweep_h_ / step_h_;
    if (!points)
        return n + 1;
    double end, start;
    azimuth_range(&end, &start);
    eye_at(start, elevation, points[0]);
    // About +Y a right-handed turn lowers the azimuth (x towards -z), so the step is negated.
    constexpr double up[3] = {0, 1, 0};
    // Each point is the previous one turned by one step, so the order of the loop matters and
    // points[0] must be set before it.
    for (int k = 1; k <= n; ++k)
        turn_about(target_, up, -radians(step_h_), points[k - 1], points[k]);
    return n + 1;
}

int ViewObject::orbit_column(double azimuth, double (*points)[3]) const {
    // The points run from the bottom of the range upwards, one step_v_ apart; as in orbit_ring,
    // null asks for the size alone.
    int n = sweep_v_ / step_v_;
    if (!points)
        return n + 1;
    double top, bottom;
    elevation_range(&top, &bottom);
    double a = radians(azimuth), e0 = radians(bottom);
    points[0][0] = target_[0] + distance_ * std::cos(a) * std::cos(e0);
    points[0][1] = target_[1] + distance_ * std::sin(e0);
    points[0][2] = target_[2] + distance_ * std::sin(a) * std::cos(e0);
    // The horizontal axis at right angles to the azimuth, in whole degrees from the tables; a
    // right-handed turn about it lowers the elevation, so the step is negated.
    double axis[3] = {0, 0, 0};
    fast_sincos_deg((int)(azimuth - 90), &axis[2], &axis[0]);
    for (int k = 1; k <= n; ++k)
        turn_about(target_, axis, -(step_v_ * one_degree), points[k - 1], points[k]);
    return n + 1;
}

static bool cardinal(double a) { return a == 0 || a == 90 || a == 180 || a == 270; }

int ViewObject::orbit_outline(int counts[9], double (*points)[3]) const {
    double top, bottom, t, s;
    elevation_range(&top, &bottom);
    azimuth_range(&t, &s);
    int local[9];
    int *c = counts ? counts : local;
    int total = 0;
    // total is both the running count and the write position, so each polyline starts where the
    // one before ended. The calls below must stay in the order of their indices for counts to
    // locate them.
    auto ring = [&](int i, bool present, double e) {
        c[i] = present ? orbit_ring(e, points ? points + total : nullptr) : 0;
        total += c[i];
    };
    auto column = [&](int i, bool present, double a) {
        c[i] = present ? orbit_column(a, points ? points + total : nullptr) : 0;
        total += c[i];
    };
    // At -90 or 90 a ring shrinks to a single point over the pole and is left out.
    ring(0, bottom != -90 && bottom != 90, bottom);
    // The strict comparisons leave out the ring at 0 when it would coincide with the bottom or top
    // ring.
    ring(1, bottom < 0 && 0 < top, 0);
    ring(2, top != -90 && top != 90, top);
    // A start at 0, 90, 180 or 270 is left to the loop below, where s2 is then 0.
    column(3, !cardinal(s), s);
    for (int k = 0; k < 4; ++k) {
        // The range is turned back by 90 * k so that the column in question sits at 0, and the
        // range contains it if it starts there or wraps over it. For 225 to 315, k = 3 gives 315
        // to 45, which wraps, so the column at 270 is present.
        double s2 = normalise(s - 90 * k), t2 = normalise(t - 90 * k);
        column(4 + k, (s2 >= t2 && sweep_h_ > 0) || s2 == 0, 90 * k);
    }
    double t8 = t == 360 ? 0 : t;
    column(8, !cardinal(t8) || sweep_h_ == 0, t8);
    return total;
}

// ---- the table ----------------------------------------------------------------------------------

void view_objects_clear() {
    for (ViewObject &v : view_objects)
        v = ViewObject();
    view_objects_used = 0;
}

int view_objects_count() {
    // The command is switched off again when the table is empty. Inserting, removing and clearing
    // do not touch the menu, so its state follows at the next call of this function.
    menu_enable(149, view_objects_used > 0);
    return view_objects_used;
}

int view_objects_capacity() { return view_objects_capacity_max; }

ViewObject *view_object_at(int i) { return i >= 0 && i < view_objects_used ? &view_objects[i] : nullptr; }

static bool name_in_use(const char *name) {
    for (int i = 0; i < view_objects_used; ++i)
        if (std::strcmp(view_objects[i].name(), name) == 0)
            return true;
    return false;
}

static void open_gap(int index) {
    // Runs from the end down so that no record is overwritten before it has moved: with 3 views
    // and index 1, slot 2 goes to 3, then 1 to 2. It writes slot view_objects_used, so callers
    // must check the capacity first, and they raise the count themselves.
    for (int i = view_objects_used; i > index; --i)
        view_objects[i] = view_objects[i - 1];
}

// The table holds 100 records, so a new view is refused at capacity here as well as by the
// callers, rather than written past the end.
int view_objects_insert_new(int index) {
    if (view_objects_used >= view_objects_capacity_max)
        return view_objects_used;
    index = clamp(index, 0, view_objects_used);
    char name[32];
    // At most 100 names are in use, so one of the first 101 numbers is free (the bound keeps a
    // catalogue text without its number from looping for ever).
    for (int b = 1; b <= view_objects_capacity_max + 1; ++b) {
        msg_format_checked(name, sizeof name, msg_text(text_default_view_name), b);
        if (!name_in_use(name))
            break;
    }
    open_gap(index);
    ViewObject &v = view_objects[index];
    // The slot still holds the record that was shifted up, so it is reset to the defaults before
    // being filled.
    v = ViewObject();
    v.set_name(name);
    v.set_flags(view_object_marked_flag);
    v.set_lens(50.0);
    const Box3d &box = scene_bounds;
    double centre[3] = {(box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2, (box.zmin + box.zmax) / 2};
    v.set_target(centre);
    // The box's x minimum (not its x extent) enters the distance: the framing the program has
    // always made, kept so that new views sit where users expect them.
    v.set_distance(std::fabs(box.xmin - 1.1 * std::fmax(box.ymax - box.ymin, box.zmax - box.zmin)));
    // Target and distance are set before the angles, which are measured through the eye. The
    // stored azimuth becomes 270; it is on the default grid of 10 both before and after the start
    // angle changes, and set_start_angle does not re-snap.
    v.set_angles(-90.0, 0.0);
    v.set_start_angle(-90);
    return ++view_objects_used;
}

int view_objects_insert_copy(int index, const ViewObject &record) {
    if (view_objects_used >= view_objects_capacity_max)
        return view_objects_used;
    index = clamp(index, 0, view_objects_used);
    open_gap(index);
    // Name and flags are copied as they are; no free number is sought, unlike in
    // view_objects_insert_new.
    view_objects[index] = record;
    return ++view_objects_used;
}

void view_objects_remove(int index) {
    if (index < 0 || index >= view_objects_used)
        return;
    for (int i = index; i + 1 < view_objects_used; ++i)
        view_objects[i] = view_objects[i + 1];
    // The slot freed at the end returns to the defaults as the count drops. If the removed view
    // was the current one, view_objects_current_index picks a replacement when next asked.
    view_objects[--view_objects_used] = ViewObject();
}

int view_objects_current_index() {
    for (int i = 0; i < view_objects_used; ++i)
        if (view_objects[i].flags() & view_object_current_flag)
            return i;
    if (view_objects_used > 0)
        view_objects[0].set_bits(view_object_current_flag);
    // Also the answer for an empty table, where view_object_at(0) is null.
    return 0;
}

int view_objects_add_from(const CameraRecord &camera) {
    if (view_objects_used >= view_objects_capacity_max)
        return 0;
    // Inserting at the end makes count - 1 the new view's index; the capacity check above ensures
    // that the insertion is not refused.
    int count = view_objects_insert_new(view_objects_used);
    ViewObject &v = view_objects[count - 1];
    // The extra byte guarantees a terminator even if the camera's name fills its whole field.
    char name[sizeof camera.name + 1];
    std::memcpy(name, camera.name, sizeof camera.name);
    name[sizeof camera.name] = 0;
    v.set_name(name);
    v.set_lens(camera.fov);
    // The target comes before snap_angles, which measures the camera's eye from it. The angles do
    // not depend on the distance, and an eye on the target yields the default angles already
    // stored.
    v.set_target(camera.target);
    double d[3] = {camera.eye[0] - camera.target[0], camera.eye[1] - camera.target[1],
                   camera.eye[2] - camera.target[2]};
    v.set_distance(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    double a, e;
    v.snap_angles(camera.eye, &a, &e);
    v.set_angles(a, e);
    return count;
}

