// The sun study's frames (see sun_study.h): the HeliodonRange operations that turn a frame
// index into a time and a date. State: none.
#include "jobs/sun_study.h"

namespace {

int year_length() {
    int days = 0;
    for (int m = 1; m <= 12; ++m)
        days += calendar_days_in_month(m);
    return days;
}

// Day n of the year (0 on 1 January); days past the year's end go on from 1 January.
void date_from_day(long long n, int *day, int *month) {
    int year = year_length();
    calendar_date_from_day((int)(n % year), day, month);
}

int time_span(const HeliodonRange &r) { return r.end_time - r.start_time + (r.end_time < r.start_time ? 1440 : 0); }

} // namespace

SunSettings sun_settings_get() { return sun_settings; }
void sun_settings_set(const SunSettings &settings) { sun_settings = settings; }

int HeliodonRange::frame_time(int i) const {
    if (step_by_date || one_time)
        return sun_settings.hour * 60 + sun_settings.minute;
    switch (time_step_mode) {
    case 0: return start_time + i * minute_step;
    case 1: return start_time + i * hour_step * 60;
    case 2: {
        int frames = frame_count();
        return start_time + i * ((time_span(*this) + 1) / (frames > 0 ? frames : 1));
    }
    default: return start_time;
    }
}

// The month and day of frame i, computed together.
static void frame_date(const HeliodonRange &r, int i, int *day, int *month) {
    *day = sun_settings.day, *month = sun_settings.month;
    if (!r.step_by_date || r.one_date)
        return;
    long long start = calendar_day_of_year(r.start_day, r.start_month);
    switch (r.date_step_mode) {
    case 0: date_from_day(start + (long long)i * r.day_step, day, month); break;
    case 1: {
        *month = (r.start_month - 1 + i * r.month_step) % 12 + 1;
        int length = calendar_days_in_month(*month);
        *day = sun_settings.day < length ? sun_settings.day : length;
        break;
    }
    case 2: {
        int frames = r.frame_count();
        int step = (heliodon_days_between(r) + 1) / (frames > 0 ? frames : 1);
        date_from_day(start + (long long)i * step, day, month);
        break;
    }
    default: break;
    }
}

int HeliodonRange::frame_month(int i) const {
    int day = 0, month = 0;
    frame_date(*this, i, &day, &month);
    return month;
}

int HeliodonRange::frame_day(int i) const {
    int day = 0, month = 0;
    frame_date(*this, i, &day, &month);
    return day;
}

bool HeliodonRange::is_length_mode() const {
    return step_by_date ? date_step_mode == 2 && !one_date : time_step_mode == 2 && !one_time;
}

bool HeliodonRange::is_sequence() const { return step_by_date ? !one_date : !one_time; }

float HeliodonRange::movie_rate() const {
    if (is_length_mode())
        return frame_rate;
    return (float)(frame_count() - extra_frames) / (float)movie_seconds;
}
