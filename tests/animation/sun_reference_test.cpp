// The sun model against NOAA's solar equations: first the reference itself against published
// values, then a sweep over places, days and clock times of two years.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "animation/sun.h"
#include "platform/clock.h"
#include "tests/animation/sun_reference.h"

namespace {

// Checks the reference equations against fixed values first, then uses them to judge the sun
// model. The sweep runs each place through two days of every month, comparing elevation and
// direction every 20 minutes, and sunrise and sunset where the latitude allows. The largest
// differences are gathered in one Worst and printed at the end. The calendar is global state, so
// the year must be set before a sweep and put back afterwards.
constexpr double pi = 3.14159265358979323846;

TEST(SunReference, MatchesPublishedValues) {
    struct Case {
        int y, m, d;
        double ut, lat, lon, elevation, azimuth, declination, eot;
        bool has_extra;
    } cases[] = {
        {2025, 1, 15, 11, 48 + 52 / 60.0, 2 + 20 / 60.0, 18.825, 165.177, -21.031, -9.479, true},
        {2025, 6, 21, 12, 0, 0, 66.558, 1.081, 23.438, -1.875, true},
        {2025, 12, 21, 2, -(33 + 52 / 60.0), 151 + 12 / 60.0, 79.465, 351.430, 0, 0, false},
        {2025, 3, 20, 18.5, 40 + 43 / 60.0, -74, 44.921, 211.447, 0, 0, false},
        {2025, 9, 22, 10, 64 + 8 / 60.0, -(21 + 56 / 60.0), 16.377, 126.903, 0, 0, false},
    };
    for (const Case &c : cases) {
        SunReference r = sun_reference(c.y, c.m, c.d, c.ut, c.lat, c.lon);
        EXPECT_NEAR(r.elevation, c.elevation, 0.01) << c.m << "/" << c.d;
        EXPECT_NEAR(r.azimuth, c.azimuth, 0.01) << c.m << "/" << c.d;
        // The other cases hold zeros in these two columns as fillers, which must not be compared.
        if (c.has_extra) {
            EXPECT_NEAR(r.declination, c.declination, 0.01);
            EXPECT_NEAR(r.equation_of_time, c.eot, 0.01);
        }
    }
}

// Whole minutes keep the table exact: 48 degrees 52 minutes is 48 * 60 + 52 = 2932.
struct Place {
    int lat, lon, zone; // minutes of arc, minutes
    int summer;
};

struct Worst {
    double elevation = 0, direction = 0;
    int rise_set = 0;
};

double reference_elevation(int year, int month, int day, double clock_minutes, const Place &p, int summer) {
    // Noon in zone 60 with summer time is 720 - 60 - 60 = 600 minutes, or 10 hours universal time.
    // The result may be negative or pass 24, which the reference accepts.
    double ut = (clock_minutes - p.zone - (summer ? 60 : 0)) / 60.0;
    return sun_reference(year, month, day, ut, p.lat / 60.0, p.lon / 60.0).elevation;
}

// The axes are east, north and up, so azimuth 0 at the horizon gives (0, 1, 0).
void unit(double elevation, double azimuth, double v[3]) {
    double e = elevation * pi / 180, a = azimuth * pi / 180;
    v[0] = std::cos(e) * std::sin(a);
    v[1] = std::cos(e) * std::cos(a);
    v[2] = std::sin(e);
}

// The reference's single crossing of the horizon in [from, to] found by minute steps, else -1.
int reference_crossing(int year, int month, int day, const Place &p, int summer, int from, int to, bool rising) {
    // Crossings in both directions are counted, so an interval in which the sun rises and also
    // sets gives -1 and not a misleading minute.
    int found = -1, crossings = 0;
    double prev = reference_elevation(year, month, day, from, p, summer);
    for (int t = from + 1; t <= to; ++t) {
        double e = reference_elevation(year, month, day, t, p, summer);
        if (rising ? (prev < 0 && e >= 0) : (prev >= 0 && e < 0)) {
            // Both results are the minute at which the sun is still up: the first one for a rise,
            // the last one for a set.
            found = rising ? t : t - 1;
            ++crossings;
        }
        if (!rising ? (prev < 0 && e >= 0) : (prev >= 0 && e < 0))
            ++crossings;
        prev = e;
    }
    return crossings == 1 ? found : -1;
}

void sweep_place(int year, const Place &p, Worst *worst) {
    Location place{(std::int16_t)p.lon, (std::int16_t)p.lat, (std::int16_t)p.zone, (std::uint8_t)p.summer};
    for (int month = 1; month <= 12; ++month) {
        for (int day : {1, 15}) {
            int n = calendar_day_of_year(day, month);
            int summer = sun_summer_time_on(place, n);
            for (int clock = 0; clock < 1440; clock += 20) {
                double e = 0, a = 0;
                // The model takes longitude before latitude, the reverse of the reference.
                sun_position(n, clock, summer, p.zone, p.lon, p.lat, &e, &a);
                double ut = (clock - p.zone - (summer ? 60 : 0)) / 60.0;
                SunReference r = sun_reference(year, month, day, ut, p.lat / 60.0, p.lon / 60.0);
                // The model measures from east, counterclockwise: 0 becomes 90 and 90 becomes 0.
                // Adding 720 keeps the argument of fmod from going negative.
                double north_az = std::fmod(90 - a + 720, 360);
                // One of the two being above 5 degrees is enough, so a model that wrongly puts the
                // sun lower is still compared.
                if (e > 5 || r.elevation > 5) {
                    double d = std::fabs(e - r.elevation);
                    worst->elevation = std::fmax(worst->elevation, d);
                    EXPECT_LE(d, 0.6) << year << "-" << month << "-" << day << " " << clock << " lat " << p.lat
                                      << " lon " << p.lon;
                }
                if (e > -5 || r.elevation > -5) {
                    // Direction is compared as the angle between two vectors, because near the
                    // zenith a tiny shift can change the azimuth greatly.
                    double u[3], v[3];
                    unit(e, north_az, u);
                    unit(r.elevation, r.azimuth, v);
                    double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
                    double angle = std::acos(dot > 1 ? 1 : dot) * 180 / pi;
                    worst->direction = std::fmax(worst->direction, angle);
                    EXPECT_LE(angle, 0.7) << year << "-" << month << "-" << day << " " << clock << " lat "
                                          << p.lat << " lon " << p.lon;
                }
            }
            // 3600 minutes are 60 degrees; sunrise and sunset are not compared beyond that
            // latitude.
            if (std::abs(p.lat) > 3600)
                continue;
            SunSettings s;
            sun_settings_init(&s);
            s.day = (std::int8_t)day;
            s.month = (std::int8_t)month;
            SunState st{};
            sun_compute(&st, s, place, 1, 1);
            // Rises are sought from 4:00 to 11:00 and sets from 16:00 to 23:00; a result of -1
            // skips the comparison.
            int rise = reference_crossing(year, month, day, p, summer, 240, 660, true);
            int set = reference_crossing(year, month, day, p, summer, 960, 1380, false);
            if (rise >= 0) {
                worst->rise_set = std::max(worst->rise_set, std::abs(rise - st.sunrise));
                EXPECT_LE(std::abs(rise - st.sunrise), 6) << year << "-" << month << "-" << day << " lat " << p.lat;
            }
            if (set >= 0) {
                worst->rise_set = std::max(worst->rise_set, std::abs(set - st.sunset));
                EXPECT_LE(std::abs(set - st.sunset), 6) << year << "-" << month << "-" << day << " lat " << p.lat;
            }
        }
    }
}

// A dozen cities (Paris, London, Lyon, Rome, Oslo, New York, Los Angeles, Sydney, Tokyo, Rio de
// Janeiro, Cairo, Singapore, roughly placed): latitude, longitude, time zone, summer time.
constexpr Place sweep_cities[] = {
    {2932, 140, 60, 1},    {3091, -8, 0, 1},      {2745, 290, 60, 1},     {2514, 749, 60, 1},
    {3595, 645, 60, 1},    {2443, -4440, -300, 1}, {2041, -7094, -480, 1}, {-2032, 9072, 600, 1},
    {2141, 8380, 540, 0},  {-1374, -2592, -180, 0}, {1748, 1867, 120, 0},   {77, 6231, 480, 0},
};

TEST(SunReference, ModelSweep) {
    Worst worst;
    for (int year : {2025, 2028}) {
        // The local date supplies the year for the length of February, and 2028 is a leap year
        // while 2025 is not.
        plat_local_date_set(year, 3, 1);
        calendar_set_february();
        for (int lat = -60; lat <= 66; lat += 6)
            for (int lon = -180; lon < 180; lon += 45)
                for (int summer : {0, 1})
                    sweep_place(year, Place{lat * 60, lon * 60, (int)std::lround(lon / 15.0) * 60, summer}, &worst);
        for (const Place &p : sweep_cities)
            sweep_place(year, p, &worst);
    }
    plat_local_date_clear();
    // The table is global and was last set for 2028, so February goes back to 28 days for the
    // tests that follow.
    month_lengths[1] = 28;
    std::printf("largest differences: elevation %.3f, direction %.3f degrees, sunrise/sunset %d minutes\n",
                worst.elevation, worst.direction, worst.rise_set);
}

} // namespace
