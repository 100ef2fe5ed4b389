// The sun: calendar, summer time, the solar model, the horizon search, the colour ramp and the
// writing into a light. Every test that depends on today fixes it with plat_local_date_set.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/sun.h"
#include "editors/light_table.h"
#include "platform/clock.h"

namespace {

// Checks the sun code against known days, places and minutes, from calendar helpers up to the
// values written into a light. The tests share a fixture that pins the local date and resets the
// global February length, since the calendar and summer-time checks change both. Most results come
// from one path: settings for a day and a place go through sun_compute, and the resulting state is
// read directly, recoloured for another minute or handed to sun_to_light. Times are minutes after
// midnight, so 524 is 08:44.
struct SunFixture : ::testing::Test {
    void SetUp() override {
        plat_local_date_set(2025, 6, 1);
        month_lengths[1] = 28;
    }
    void TearDown() override {
        plat_local_date_clear();
        month_lengths[1] = 28;
    }
    static SunSettings day(int d, int m, int h, int min) {
        SunSettings s;
        sun_settings_init(&s);
        s.day = (std::int8_t)d;
        s.month = (std::int8_t)m;
        s.hour = (std::int8_t)h;
        s.minute = (std::int8_t)min;
        return s;
    }
    static Location paris() {
        Location l;
        location_set_default(&l);
        return l;
    }
    static SunState compute(const SunSettings &s, const Location &l) {
        SunState st{};
        sun_compute(&st, s, l, 1, 1);
        return st;
    }
};

TEST_F(SunFixture, DefaultDayAndSolstices) {
    SunState st = compute(day(15, 1, 12, 0), paris());
    // Azimuth falls as the day goes on and is 270 when the sun is on the meridian, so 284.6 at
    // noon means the sun has not got there yet. The two checks at 12:50 and 13:10 enclose the
    // crossing.
    EXPECT_NEAR(st.elevation, 18.7, 0.05);
    EXPECT_NEAR(st.azimuth, 284.6, 0.05);
    EXPECT_EQ(st.sunrise, 524);
    EXPECT_EQ(st.sunset, 1033);

    SunState june = compute(day(21, 6, 12, 0), paris());
    EXPECT_EQ(june.sunrise, 352);
    EXPECT_EQ(june.sunset, 1311);
    // In June the morning sun stands at 36 and the evening sun at 145: the angle falls through 0,
    // wraps to 360 and goes on down through 270.
    EXPECT_NEAR(compute(day(21, 6, 6, 0), paris()).azimuth, 36, 1);
    EXPECT_NEAR(compute(day(21, 6, 21, 40), paris()).azimuth, 145, 1);

    EXPECT_GT(compute(day(15, 1, 12, 50), paris()).azimuth, 270);
    EXPECT_LT(compute(day(15, 1, 13, 10), paris()).azimuth, 270);
}

TEST_F(SunFixture, MidnightSunAndPolarNight) {
    // Position is in arc minutes, so 4800 is 80 degrees north. The third value is the zone in
    // minutes and the last one tells whether the place keeps summer time.
    Location north{140, 4800, 60, 0};
    SunState summer = compute(day(21, 6, 12, 0), north);
    // Here the sun does not cross the horizon, so the search gives its limits: 04:00 and 22:59
    // when the sun stays up, 10:59 and 16:00 when it stays down. Sunrise is still before sunset in
    // both cases.
    EXPECT_EQ(summer.sunrise, 240);
    EXPECT_EQ(summer.sunset, 1379);
    SunState winter = compute(day(1, 1, 12, 0), north);
    EXPECT_EQ(winter.sunrise, 659);
    EXPECT_EQ(winter.sunset, 960);
    // The sun is under the horizon all day: no light, whatever the ramp gives for 12:00.
    EXPECT_LT(winter.elevation, 0);
    EXPECT_EQ(winter.colour[1] | winter.colour[2] | winter.colour[3], 0);
    EXPECT_EQ(winter.power, 0.0f);
    // Also when only the colour is asked for.
    SunState colour_only{};
    // Noon is minute 720, inside 659 to 960, so a ramp over these times alone would give light.
    // The expected zero has to come from the sun's height.
    colour_only.sunrise = 659;
    colour_only.sunset = 960;
    sun_compute(&colour_only, day(1, 1, 12, 0), north, 0, 0);
    EXPECT_EQ(colour_only.power, 0.0f);
}

TEST_F(SunFixture, NightAtAndOutsideTheDay) {
    SunState st = compute(day(15, 1, 12, 0), paris());
    struct Case {
        // Sunrise itself is already dark, as the ramp starts from zero there; 0 and 1439 are the
        // first and last minutes of the day.
        int minutes;
    } cases[] = {{st.sunrise - 1}, {st.sunrise}, {st.sunset + 1}, {0}, {1439}};
    for (const Case &c : cases) {
        // A fresh copy for each minute keeps one probe's colour out of the next.
        SunState probe = st;
        sun_colour_by_time(&probe, c.minutes, 0);
        EXPECT_EQ(probe.colour[0] | probe.colour[1] | probe.colour[2] | probe.colour[3], 0) << c.minutes;
        EXPECT_EQ(probe.power, 0.0f) << c.minutes;
    }
}

TEST_F(SunFixture, ColourRampPointsAndContinuity) {
    SunState st{};
    st.sunrise = 524;
    st.sunset = 1033;
    struct Case {
        // Points are tied to sunrise, noon mark and sunset. Sunrise plus 20 gives red 200 and
        // power 0.3, and plus 10 gives half of each. The evening points lie 60 and 30 minutes
        // before sunset, and summer time moves the noon mark from 780 to 840.
        int minutes, summer, red, green, blue;
        float power;
    } cases[] = {
        {524, 0, 0, 0, 0, 0.0f},          {534, 0, 100, 91, 45, 0.15f},    {544, 0, 200, 182, 90, 0.3f},
        {780, 0, 230, 230, 225, 0.6f},    {840, 1, 230, 230, 225, 0.6f},   {973, 0, 222, 222, 130, 0.45f},
        {1003, 0, 212, 135, 80, 0.35f},   {1033, 0, 0, 0, 0, 0.0f},
    };
    for (const Case &c : cases) {
        SunState probe = st;
        sun_colour_by_time(&probe, c.minutes, c.summer);
        EXPECT_NEAR(probe.colour[1], c.red, 1) << c.minutes;
        EXPECT_NEAR(probe.colour[2], c.green, 1) << c.minutes;
        EXPECT_NEAR(probe.colour[3], c.blue, 1) << c.minutes;
        EXPECT_NEAR(probe.power, c.power, 0.002) << c.minutes;
        EXPECT_EQ(probe.colour[0], 0);
    }
    // No channel jumps by more than a few steps from one minute to the next.
    SunState prev = st;
    sun_colour_by_time(&prev, st.sunrise, 0);
    // The steepest stretch is the first 20 minutes, where red climbs 200, about 10 a minute, and
    // power 0.3, about 0.015 a minute. The limits of 12 and 0.02 leave room for rounding but not
    // for a break between two stretches.
    for (int t = st.sunrise + 1; t <= st.sunset; ++t) {
        SunState cur = st;
        sun_colour_by_time(&cur, t, 0);
        for (int ch = 1; ch < 4; ++ch)
            EXPECT_LE(std::abs(cur.colour[ch] - prev.colour[ch]), 12) << t;
        EXPECT_LE(std::fabs(cur.power - prev.power), 0.02) << t;
        prev = cur;
    }
}

TEST_F(SunFixture, AzimuthOnTheMeridianNeedsNoDivision) {
    // With a first argument of zero there is no quotient to take, and the sign of the second picks
    // 270 or 90. The exact 270 for -1e-7 shows that values very near zero take the same road.
    EXPECT_EQ(sun_azimuth_degrees(0.0, 0.5), 270.0);
    EXPECT_EQ(sun_azimuth_degrees(0.0, -0.5), 90.0);
    EXPECT_EQ(sun_azimuth_degrees(-1e-7, 0.5), 270.0);
}

TEST_F(SunFixture, Calendar) {
    int d = 0, m = 0;
    // Day numbers start at 0 for 1 January, so 400 is past the year's end and is held at 31
    // December.
    calendar_date_from_day(400, &d, &m);
    EXPECT_EQ(d, 31);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(calendar_day_of_year(1, 1), 0);
    // With a 28-day February both dates give 31 + 28 = 59, and turning 59 back into a date gives 1
    // March.
    EXPECT_EQ(calendar_day_of_year(29, 2), calendar_day_of_year(1, 3));
    calendar_date_from_day(59, &d, &m);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(m, 3);
    // A month outside 1..12 from a document stays inside the table.
    EXPECT_EQ(calendar_days_in_month(0), 31);
    EXPECT_EQ(calendar_days_in_month(13), 31);
    EXPECT_EQ(calendar_days_in_month(-100), 31);
    EXPECT_EQ(calendar_day_of_year(1, 40), calendar_day_of_year(1, 12));
    SunState st{};
    sun_compute(&st, day(15, 99, 12, 0), paris(), 1, 1);
    EXPECT_GT(st.sunset, st.sunrise);

    struct Year {
        // 1900 and 2000 tell the century rule apart: a year divisible by 100 is a leap year only
        // if 400 divides it too.
        int year, february;
    } years[] = {{2024, 29}, {2025, 28}, {1900, 28}, {2000, 29}};
    for (const Year &y : years) {
        plat_local_date_set(y.year, 5, 10);
        calendar_set_february();
        EXPECT_EQ(calendar_days_in_month(2), y.february) << y.year;
    }
}

TEST_F(SunFixture, SummerTime) {
    Location sydney{9072, -2032, 600, 1};
    struct Case {
        // In the north the change days are the last Sundays of March and October, and both still
        // count as summer: 31 March 2024 and 26 October 2025 are on, the day after the latter is
        // off. Sydney has the seasons reversed, and the last place lacks the flag.
        int year, day, month;
        Location place;
        int on;
    } cases[] = {
        {2024, 30, 3, paris(), 0}, {2024, 31, 3, paris(), 1}, {2025, 26, 10, paris(), 1},
        {2025, 27, 10, paris(), 0}, {2025, 15, 1, sydney, 1}, {2025, 15, 7, sydney, 0},
        {2025, 21, 6, Location{140, 2932, 60, 0}, 0},
    };
    for (const Case &c : cases) {
        plat_local_date_set(c.year, 5, 10);
        // Must follow the new date and come before calendar_day_of_year: 31 March is day 90 in
        // 2024 but 89 in 2025.
        calendar_set_february();
        EXPECT_EQ(sun_summer_time_on(c.place, calendar_day_of_year(c.day, c.month)), c.on)
            << c.year << "-" << c.month << "-" << c.day;
    }
    // A place without the flag keeps its noon mark at 13:00 in June.
    plat_local_date_set(2025, 5, 10);
    calendar_set_february();
    SunState st{};
    st.sunrise = 300;
    st.sunset = 1300;
    sun_colour_by_time(&st, 780, 0);
    EXPECT_EQ(st.colour[1], 230);
}

TEST_F(SunFixture, IntoTheLight) {
    SunState st = compute(day(15, 1, 12, 0), paris());
    // The scale is (1 + brightness) / 2, held within 0 to 1, so 0 gives 0.5 and 5 gives 1. NaN
    // gives 0.75, as a brightness of 0.5 would.
    struct Case {
        float brightness;
        double scale;
    } cases[] = {{1.0f, 1.0}, {0.0f, 0.5}, {-1.0f, 0.0}, {NAN, 0.75}, {5.0f, 1.0}};
    for (const Case &c : cases) {
        SunSettings s = day(15, 1, 12, 0);
        s.brightness = c.brightness;
        LightRecord light;
        sun_to_light(st, s, &light);
        EXPECT_EQ(light.red, (int)(c.scale * st.colour[1])) << c.brightness;
        EXPECT_EQ(light.blue, (int)(c.scale * st.colour[3])) << c.brightness;
        EXPECT_TRUE(std::isfinite(light.power));
    }
    SunSettings s = day(15, 1, 12, 0);
    LightRecord light;
    sun_to_light(st, s, &light);
    EXPECT_NEAR(light.power, 4 * st.power * 0.85, 1e-6);
    // The vector is (cos e cos a, sin e, cos e sin a). With elevation 18.7 and azimuth 284.6 that
    // is 0.947 * 0.252 = 0.239, then 0.321, then 0.947 * -0.968 = -0.917.
    EXPECT_NEAR(light.direction[0], 0.239, 0.001);
    EXPECT_NEAR(light.direction[1], 0.321, 0.001);
    EXPECT_NEAR(light.direction[2], -0.917, 0.001);
    s.north_angle = NAN;
    sun_to_light(st, s, &light);
    EXPECT_NEAR(light.direction[2], -0.917, 0.001);

    struct Flags {
        double density;
        std::uint32_t flags;
    } flags[] = {{0.5, 0x8A}, {1.0, 0x88}};
    for (const Flags &f : flags) {
        LightRecord l;
        // Starting from 0xFF shows what gets cleared: the bits of 0x75 in both cases, and 0x02 as
        // well when the density is 1.
        l.flags = 0xFF;
        l.shadow_density = f.density;
        sun_to_light(st, s, &l);
        EXPECT_EQ(l.flags, f.flags);
    }

    std::int16_t rise = 0, set = 0;
    LightRecord l;
    sun_update_light(day(15, 1, 12, 0), paris(), 1, 1, &rise, &set, &l);
    EXPECT_EQ(rise, 524);
    EXPECT_EQ(set, 1033);
    EXPECT_EQ(sun_sunrise_minutes(day(15, 1, 12, 0), paris()), 524);
    EXPECT_EQ(sun_sunset_minutes(day(15, 1, 12, 0), paris()), 1033);
}

} // namespace
