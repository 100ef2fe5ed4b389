// The sun's settings of the document and its place: the date, time, brightness and north angle
// that the sun light is computed from, and the place of the computation. Least real so far: the
// sun computation and the calendar come with the sun issue. State (sun.cpp): the one settings
// record and the one place. Called by the document build and writer and the lights editor.
#pragma once

#include <cstdint>

struct SunSettings {
    float brightness;   // 0.5
    float north_angle;  // degrees, 0
    std::int8_t day;    // 15
    std::int8_t month;  // 1
    std::int8_t hour;   // 12
    std::int8_t minute; // 0
};

struct Location {
    std::int16_t longitude;       // minutes of arc, east positive; 140
    std::int16_t latitude;        // minutes of arc, north positive; 2932
    std::int16_t time_zone;       // minutes east of universal time; 60
    std::uint8_t daylight_saving; // 1
};

extern SunSettings sun_settings;
extern Location sun_location;

void sun_settings_init(SunSettings *settings);
void location_set_default(Location *location);
// Brings the city list in line with the current place. Least real: there is no city list yet.
void sun_place_changed();

// The sunrise and sunset of the settings' day at the place, in minutes after midnight. Least
// real until the sun computation lands: 6:00 and 18:00 whatever the day and place.
int sun_sunrise_minutes(const SunSettings &settings, const Location &place);
int sun_sunset_minutes(const SunSettings &settings, const Location &place);
