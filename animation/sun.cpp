// The sun of the scene (see sun.h). State: the document's settings and place, the month table
// whose February follows today's year, and the counter that bounds one horizon search.
#include "animation/sun.h"

#include <cmath>

#include "editors/light_table.h"
#include "platform/clock.h"

// Turns a date, a clock time and a place into the sun's direction, colour and power, and writes
// them into a light. sun_compute is the centre: it counts the day of the year, settles summer
// time, evaluates sun_position for the settings' time, has compute_rise_set bisect the same model
// for the horizon crossings, and colours the sun from those two times; sun_to_light then converts
// the result. Dates are counted through month_lengths, so calendar_set_february has to run first,
// and the horizon searches share one counter, so two computations must not overlap.
SunSettings sun_settings = {0.5f, 0.0f, 15, 1, 12, 0};
// 140 is 2 degrees 20 minutes east and 2932 is 48 degrees 52 minutes north. location_set_default
// repeats these values, so change both together.
Location sun_location = {140, 2932, 60, 1};
std::int8_t month_lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
std::int16_t sun_search_count = 0;
std::int32_t sun_settings_word = 0;
int sun_city_index = 0;
std::int16_t sun_sunrise = 360, sun_sunset = 1080;

constexpr double sun_pi = 3.14159265358979323846;
constexpr double rad_to_deg = 57.29577951308232;

void sun_settings_init(SunSettings *settings) {
    if (settings)
        *settings = SunSettings{0.5f, 0.0f, 15, 1, 12, 0};
}

void location_set_default(Location *location) {
    if (location)
        *location = Location{140, 2932, 60, 1};
}

// ---- Calendar ---------------------------------------------------------------------------------

static int clamp_month(int month) { return month < 1 ? 1 : month > 12 ? 12 : month; }

void calendar_set_february() {
    int year = 0;
    plat_local_date(&year, nullptr, nullptr, nullptr);
    // Gregorian rule: 2000 has a leap day, 1900 does not.
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    month_lengths[1] = leap ? 29 : 28;
}

std::int8_t calendar_days_in_month(int month) { return month_lengths[clamp_month(month) - 1]; }

// Only the month is clamped; the day is taken as given. 1 March gives 0 + 31 + 28 = 59, or 60 in a
// leap year.
std::int16_t calendar_day_of_year(int day, int month) {
    int n = day - 1;
    for (int m = 1; m < clamp_month(month); ++m)
        n += month_lengths[m - 1];
    return (std::int16_t)n;
}

void calendar_date_from_day(int n, int *day, int *month) {
    // Works 1-based, so that a remainder equal to the month's length is still its last day: in a
    // common year n = 59 gives 60, then 29, then 1, hence 1 March.
    int rest = n + 1;
    for (int m = 0; m < 12; ++m) {
        if (rest <= month_lengths[m]) {
            *day = rest;
            *month = m + 1;
            return;
        }
        rest -= month_lengths[m];
    }
    *day = 31;
    *month = 12;
}

// ---- Summer time ------------------------------------------------------------------------------

// The day of the year of the last Sunday of a 31-day month, with the weekdays of today's year.
static int last_sunday(int month, int today, int weekday) {
    int last = calendar_day_of_year(31, month);
    // Weekday of the 31st, with Sunday as 0. The second + 7 and % 7 are needed once today lies
    // past that date, since % then can give a negative result. With today = 14 on a Wednesday (3)
    // and 31 March = 89, (3 + 75) % 7 = 1, a Monday, so the Sunday is the 30th.
    int w = ((weekday + (last - today)) % 7 + 7) % 7;
    return calendar_day_of_year(31 - w, month);
}

int sun_summer_time_on(const Location &place, int n) {
    if (!place.daylight_saving)
        return 0;
    int month = 1, day = 1, weekday = 0;
    plat_local_date(nullptr, &month, &day, &weekday);
    int today = calendar_day_of_year(day, month);
    int start = last_sunday(3, today, weekday), end = last_sunday(10, today, weekday);
    // Whole days are compared and both Sundays count as inside, so the clock change takes effect
    // for the full day.
    bool inside = n >= start && n <= end;
    // South of the equator the same Sundays bound the winter: summer time is the rest of the year.
    return place.latitude < 0 ? !inside : inside;
}

// ---- The solar model --------------------------------------------------------------------------

static double clamp_unit(double v) { return v > 1.0 ? 1.0 : v < -1.0 ? -1.0 : v; }

double sun_azimuth_degrees(double x, double y) {
    double a;
    // Avoids dividing by a vanishing x: the sun is then due south (270) or due north (90).
    if (std::fabs(x) < 1e-6) {
        a = y > 0 ? 3.0 * sun_pi / 2.0 : sun_pi / 2.0;
    } else {
        a = std::atan(y / x);
        if (x < 0)
            a += sun_pi;
        // The half turn moves the angle to the scale where 0 is east: x = 1, y = 0 gives 180,
        // west, and x = -1, y = 0 gives 0.
        a = a < sun_pi ? a + sun_pi : a - sun_pi;
    }
    double degrees = a * rad_to_deg;
    if (degrees >= 360.0)
        degrees -= 360.0;
    if (degrees < 0.0)
        degrees += 360.0;
    return degrees;
}

void sun_position(int n, double minutes, int summer, int time_zone, int longitude, int latitude,
                  double *elevation, double *azimuth) {
    double m = (n + 1 - 0.5) * 0.017202423838958484 - 0.017890520792516823;
    double r = 149.5 * (1 - 0.016722408026755852 * std::cos(m));
    // Law of cosines in a triangle with sides r, 149.5 and 2.5 (squares 22350.25 and 6.25).
    // Rounding can push the quotient just past 1, where acos would return NaN, hence the clamp.
    double u = std::acos(clamp_unit((r * r + 22350.25 - 6.25) / (299 * r)));
    // acos yields only 0 to pi, so the second half of the year needs the sign turned.
    if (m > sun_pi)
        u = -u;
    double lambda = u + 0.016722408026755852 * std::sin(m) + m + 0.017890520792516823 + 0.17838913520999947;
    double e = 0.11861111111111111 * std::sin(m) - 0.15138888888888888 * std::sin(2 * (m - 1.361356816555577));
    // Clock time less the equation of time, in hours, and less the summer hour.
    double t = minutes / 60 - e - (summer ? 1 : 0);
    double theta = std::acos(clamp_unit(std::cos(1.160643952576229) * std::cos(lambda)));
    // The cosine behind theta stays within about 0.4 of zero, so theta keeps well away from 0 and
    // pi and k stays finite.
    double k = 1 / std::tan(theta);
    double phi = latitude * 0.0002908882086657216;
    // Hour angle, 0 at solar noon. The zone offset leads back to universal time, then the
    // longitude adds 1/900 hour per minute of arc; each hour is pi/12 radians.
    double h = (t - time_zone / 60.0 + longitude * 0.0011111111111111111) * 0.2617993877991494 - sun_pi;
    double x = std::sin(h);
    double y = std::sin(phi) * std::cos(h) + k * std::cos(phi);
    double z = std::cos(phi) * std::cos(h) - k * std::sin(phi);
    // The squared length equals 1 + k * k, so the root is at least 1 and the division cannot meet
    // zero.
    double s = z / std::sqrt(x * x + y * y + z * z);
    double el = s > 1 ? sun_pi / 2 : s < -1 ? -sun_pi / 2 : std::asin(s);
    if (elevation)
        *elevation = el * rad_to_deg;
    if (azimuth)
        *azimuth = sun_azimuth_degrees(x, y);
}

static double elevation_at(int n, int minutes, int summer, const Location &place) {
    double elevation = 0;
    sun_position(n, minutes, summer, place.time_zone, place.longitude, place.latitude, &elevation, nullptr);
    return elevation;
}

// The limits may run either way: a sunrise search has below < above, a sunset search below >
// above. Each turn keeps the crossing between them. Neighbouring minutes end the search with the
// smaller one, 470 for 470 and 471.
int sun_horizon_search(int below, int above, int n, int summer, const Location &place) {
    for (;;) {
        int mid = (below + above) / 2;
        if (std::abs(below - above) <= 1)
            return mid;
        int c = sun_search_count++;
        // A 210-minute window needs about eight halvings, so a count started at 1 does not reach
        // this limit. The 0 returned here is what compute_rise_set turns into 1439 for sunset.
        if (c > 11)
            return 0;
        if (elevation_at(n, mid, summer, place) < 0)
            below = mid;
        else
            above = mid;
    }
}

// ---- Colour and power -------------------------------------------------------------------------

struct RampSegment {
    double red0, red1, green0, green1, blue0, blue1, power0, power1; // values at f = 0 and f = 1
};

// Each row starts where the previous one ends, apart from small steps in colour, and the last
// row's end values reappear as constants in sun_colour_by_time. Change them together or the light
// jumps.
constexpr RampSegment ramp_segments[4] = {
    {0, 200, 0, 182, 0, 90, 0.0, 0.3},        // sunrise to twenty minutes later
    {200, 230, 182, 230, 90, 225, 0.3, 0.6},  // to the noon mark
    {230, 222, 230, 222, 225, 130, 0.6, 0.45}, // to an hour before sunset
    {222, 212, 222, 135, 130, 80, 0.45, 0.35}, // to half an hour before sunset
};

static void ramp_apply(SunState *state, const RampSegment &seg, double f) {
    state->colour[1] = (std::uint8_t)(int)(seg.red0 + (seg.red1 - seg.red0) * f);
    state->colour[2] = (std::uint8_t)(int)(seg.green0 + (seg.green1 - seg.green0) * f);
    state->colour[3] = (std::uint8_t)(int)(seg.blue0 + (seg.blue1 - seg.blue0) * f);
    state->power = (float)(seg.power0 + (seg.power1 - seg.power0) * f);
}

static void set_night(SunState *state) {
    state->colour[0] = state->colour[1] = state->colour[2] = state->colour[3] = 0;
    state->power = 0;
}

// Needs sunrise and sunset already in the state; with both zero every minute after midnight is
// night. The order of the tests keeps each fraction within 0 to 1 and its divisor positive. Ten
// minutes after sunrise the fraction is 0.5, giving red 100, green 91, blue 45 and power 0.15.
void sun_colour_by_time(SunState *state, int minutes, int summer) {
    double t = minutes, r = state->sunrise, s = state->sunset, q = summer ? 840 : 780;
    set_night(state);
    if (t < r || t > s)
        return;
    if (t < r + 20) {
        ramp_apply(state, ramp_segments[0], (t - r) / 20);
    } else if (t < q) {
        ramp_apply(state, ramp_segments[1], (t - (r + 20)) / (q - (r + 20)));
    } else if (t < s - 60) {
        ramp_apply(state, ramp_segments[2], (t - q) / (s - 60 - q));
    } else if (t < s - 30) {
        ramp_apply(state, ramp_segments[3], (t - (s - 60)) / 30);
    } else {
        double g = 1 - (t - (s - 30)) / 30;
        state->colour[1] = (std::uint8_t)(int)(212 * g);
        state->colour[2] = (std::uint8_t)(int)(135 * g);
        state->colour[3] = (std::uint8_t)(int)(80 * g);
        state->power = (float)(0.35 * g);
    }
}

// ---- One computation --------------------------------------------------------------------------

static void compute_rise_set(SunState *state, int n, int summer, const Location &place) {
    sun_search_count = 1;
    // The sun's height at 7:30 picks the window, 7:30 to 11:00 or 4:00 to 7:30. In a polar night
    // the search slides to the window's end and reports 659.
    if (elevation_at(n, 450, summer, place) < 0)
        state->sunrise = (std::int16_t)sun_horizon_search(450, 660, n, summer, place);
    else
        state->sunrise = (std::int16_t)sun_horizon_search(240, 450, n, summer, place);
    sun_search_count = 0;
    // Sunset needs a fresh count; continuing from sunrise's would exhaust the limit after a few
    // steps.
    sun_search_count = 1;
    int sunset;
    if (elevation_at(n, 1170, summer, place) < 0)
        sunset = sun_horizon_search(1170, 960, n, summer, place);
    else
        sunset = sun_horizon_search(1380, 1170, n, summer, place);
    state->sunset = (std::int16_t)(sunset == 0 ? 1439 : sunset);
}

void sun_compute(SunState *state, const SunSettings &settings, const Location &place, int rise_set,
                 int position) {
    int n = calendar_day_of_year(settings.day, settings.month);
    int minutes = settings.hour * 60 + settings.minute;
    Location here = place;
    // In the copy the flag changes meaning, from "this place uses summer time" to "summer time
    // applies on this day".
    here.daylight_saving = (std::uint8_t)sun_summer_time_on(place, n);
    double elevation = 0, azimuth = 0;
    // Evaluated even when position is 0, because the elevation also decides the night test at the
    // end.
    sun_position(n, minutes, here.daylight_saving, here.time_zone, here.longitude, here.latitude, &elevation,
                 &azimuth);
    if (position) {
        state->elevation = (float)elevation;
        state->azimuth = (float)azimuth;
    }
    if (rise_set)
        compute_rise_set(state, n, here.daylight_saving, here);
    sun_colour_by_time(state, minutes, here.daylight_saving);
    // The search windows report a polar night's sunrise and sunset inside the day; a sun under the
    // horizon must not light the scene from below the ground.
    if (elevation < 0)
        set_night(state);
}

// ---- Into a light -----------------------------------------------------------------------------

void sun_to_light(const SunState &state, const SunSettings &settings, LightRecord *light) {
    // NaN would pass through the clamp below unchanged, so non-finite values are replaced first.
    double brightness = std::isfinite(settings.brightness) ? settings.brightness : 0.5;
    brightness = brightness < -1 ? -1 : brightness > 1 ? 1 : brightness;
    double north = std::isfinite(settings.north_angle) ? settings.north_angle : 0.0;
    // Brightness -1 to 1 scales the colour by 0 to 1: 0.5 gives 0.75, so red 230 becomes 172.
    light->red = (int)((brightness + 1) * 0.5 * state.colour[1]);
    light->green = (int)((brightness + 1) * 0.5 * state.colour[2]);
    light->blue = (int)((brightness + 1) * 0.5 * state.colour[3]);
    double z = (90.0 - state.elevation) * 0.017453293;
    double a = (180.0 - north - state.azimuth) * 0.017453293;
    // Unit vector towards the sun, second component up. With north 0, a sun on the eastern horizon
    // gives (1, 0, 0) and one on the southern horizon (0, 0, -1).
    light->direction[0] = -std::sin(z) * std::cos(a);
    light->direction[1] = std::cos(z);
    light->direction[2] = std::sin(z) * std::sin(a);
    light->power = 4 * state.power * (0.3 * brightness + 0.7);
    // Drops every flag but these two; partial shadow is then set again from the light's own shadow
    // density, which must be filled in beforehand.
    light->flags &= LIGHT_ON | LIGHT_BOUNCE;
    if (light->shadow_density != 1.0)
        light->flags |= LIGHT_PARTIAL_SHADOW;
}

void sun_update_light(const SunSettings &settings, const Location &place, int position, int rise_set,
                      std::int16_t *sunrise, std::int16_t *sunset, LightRecord *light) {
    SunState state{};
    sun_compute(&state, settings, place, rise_set, position);
    if (light)
        sun_to_light(state, settings, light);
    if (rise_set) {
        if (sunrise)
            *sunrise = state.sunrise;
        if (sunset)
            *sunset = state.sunset;
    }
}

// Runs the whole computation for one number. When both times are wanted, sun_update_light with
// rise_set and a null light gives them in one pass.
int sun_sunrise_minutes(const SunSettings &settings, const Location &place) {
    SunState state{};
    sun_compute(&state, settings, place, 1, 1);
    return state.sunrise;
}

int sun_sunset_minutes(const SunSettings &settings, const Location &place) {
    SunState state{};
    sun_compute(&state, settings, place, 1, 1);
    return state.sunset;
}
