// The sun study's frames: one table of frame counts, frame times, dates and movie rates of a
// HeliodonRange, with a 28-day February, including the movie length that a 16-bit product would
// wrap.
#include <gtest/gtest.h>

#include <functional>

#include "animation/sun.h"
#include "jobs/rendering_parameter.h"
#include "jobs/sun_study.h"

namespace {

class SunStudyFramesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kept_february = month_lengths[1];
        month_lengths[1] = 28;
        kept_sun = sun_settings_get();
    }
    void TearDown() override {
        month_lengths[1] = kept_february;
        sun_settings_set(kept_sun);
    }
    std::int8_t kept_february = 28;
    SunSettings kept_sun{};
};

TEST_F(SunStudyFramesTest, CountsTimesDatesAndRates) {
    struct Case {
        const char *what;
        std::function<void(HeliodonRange &)> set;
        int frames;
        int frame;        // the frame whose values follow
        int time;         // minutes, -1 not checked
        int month, day;   // 0 not checked
        float rate;       // below 0 not checked
    };
    auto dates = [](HeliodonRange &r, int sd, int sm, int ed, int em) {
        r.set_step_by_date(1);
        r.set_dates(sd, sm, ed, em);
    };
    const Case cases[] = {
        {"defaults, first", [](HeliodonRange &) {}, 21, 0, 600, 0, 0, -1},
        {"defaults, last", [](HeliodonRange &) {}, 21, 20, 900, 0, 0, 21.0f / 6},
        {"over midnight by hours", [](HeliodonRange &r) { r.set_times(22, 0, 2, 0), r.set_time_step_mode(1); }, 5, 4,
         26 * 60, 0, 0, -1},
        {"spring by 10 days",
         [&](HeliodonRange &r) { dates(r, 1, 3, 31, 5), r.set_day_step(10); }, 10, 9, -1, 5, 30, -1},
        {"spring by months", [&](HeliodonRange &r) { dates(r, 1, 3, 31, 5), r.set_date_step_mode(1); }, 3, 2, -1, 5, 0,
         -1},
        {"over new year by months",
         [&](HeliodonRange &r) { dates(r, 15, 11, 14, 2), r.set_date_step_mode(1); }, 3, 2, -1, 1, 0, -1},
        {"over new year by 30 days", [&](HeliodonRange &r) { dates(r, 1, 11, 28, 2), r.set_day_step(30); }, 4, 3, -1,
         1, 30, -1},
        {"a year by 30 days", [&](HeliodonRange &r) { dates(r, 1, 1, 31, 12), r.set_day_step(30); }, 13, 12, -1, 12,
         27, -1},
        {"movie length", [](HeliodonRange &r) { r.set_time_step_mode(2); }, 150, 0, 600, 0, 0, 25.0f},
        {"one time", [](HeliodonRange &r) { r.set_one_time(1); }, 1, 0, 13 * 60 + 20, 0, 0, -1},
        {"the longest movie", [](HeliodonRange &r) { r.set_time_step_mode(2), r.set_frame_rate(99), r.set_frames(5999, 0); },
         32767, 0, -1, 0, 0, 99.0f},
        {"the longest movie by dates",
         [&](HeliodonRange &r) { dates(r, 1, 1, 31, 12), r.set_date_step_mode(2), r.set_frame_rate(99), r.set_frames(5999, 500); },
         32767, 0, -1, 1, 1, 99.0f},
    };
    for (const Case &c : cases) {
        SunSettings sun = sun_settings_get();
        sun.hour = 13, sun.minute = 20, sun.day = 9, sun.month = 7;
        sun_settings_set(sun);
        HeliodonRange r;
        r.reset();
        c.set(r);
        EXPECT_EQ(r.frame_count(), c.frames) << c.what;
        if (c.time >= 0) {
            EXPECT_EQ(r.frame_time(c.frame), c.time) << c.what;
        }
        if (c.month) {
            EXPECT_EQ(r.frame_month(c.frame), c.month) << c.what;
        }
        if (c.day) {
            EXPECT_EQ(r.frame_day(c.frame), c.day) << c.what;
        }
        if (c.rate >= 0) {
            EXPECT_FLOAT_EQ(r.movie_rate(), c.rate) << c.what;
        }
    }
}

TEST_F(SunStudyFramesTest, DaysBetweenAndTheModes) {
    HeliodonRange r;
    r.reset();
    r.set_step_by_date(1);
    r.set_dates(1, 3, 31, 5);
    EXPECT_EQ(heliodon_days_between(r), 91);
    r.set_dates(1, 1, 31, 12);
    EXPECT_EQ(heliodon_days_between(r), 364);
    EXPECT_TRUE(r.is_sequence());
    EXPECT_FALSE(r.is_length_mode());
    r.set_date_step_mode(2);
    EXPECT_TRUE(r.is_length_mode());
    r.set_one_date(1);
    EXPECT_FALSE(r.is_length_mode());
    EXPECT_FALSE(r.is_sequence());
    EXPECT_EQ(r.frame_count(), 1);
    // The date of a single frame is the sun's.
    EXPECT_EQ(r.frame_month(0), sun_settings.month);
    // A day is checked against its new month.
    r.set_dates(31, 4, 31, 2);
    EXPECT_EQ(r.start_month, 4);
    EXPECT_EQ(r.start_day, 1) << "31 April is refused";
    EXPECT_EQ(r.end_month, 2);
    EXPECT_EQ(r.end_day, 31) << "31 February is refused: the day stays";
    r.set_dates(28, 2, 28, 2);
    EXPECT_EQ(r.start_day, 28);
}

} // namespace
