// The sun of the scene: the document's sun settings and place, the small calendar (month lengths
// with this year's February, day of year and back), the summer-time rule and the solar model that
// gives the sun's azimuth, elevation, sunrise, sunset, colour and power, and the writing of that
// sun into a light record. State (sun.cpp): the settings record, the place, the month table and
// the horizon search's counter. Called by the document build and writer, the lights editor, the
// sun studies and the city dialog; user-interface thread only (sun_compute is not reentrant).
//
// Accuracy: the model uses a fixed 23.5-degree obliquity, no year and a two-term equation of
// time. Against NOAA's solar equations (Meeus, low precision) over latitudes -60..66 degrees, the
// whole year and the whole day, the elevation stays within 0.6 degree and the sun's direction
// within 0.7 degree. Sunrise and sunset are the geometric horizon crossings (elevation 0, no
// refraction) found to the minute; published sunrise tables use -0.833 degrees, so their times
// differ by a few minutes, up to a quarter of an hour near the polar circles.
#pragma once

#include <cstdint>

struct LightRecord;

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

// The computed sun.
struct SunState {
    float azimuth;             // degrees, 0 east, 90 north, 180 west, 270 south; 0 to below 360
    float elevation;           // degrees above the horizon
    std::uint8_t colour[4];    // 0, then red, green, blue
    float power;               // 0 to 0.6
    std::int16_t sunrise;      // minutes after midnight, local clock time
    std::int16_t sunset;
};

extern SunSettings sun_settings;
extern Location sun_location;
// The word kept after the settings record (carried by the lights editor's undo with the settings;
// documents neither read nor write it) and the index of the current city in the city list.
extern std::int32_t sun_settings_word;
extern int sun_city_index;
// The sunrise and sunset of the settings' day at the place, as the last sun computation of the
// lights editor left them (minutes after midnight).
extern std::int16_t sun_sunrise, sun_sunset;

void sun_settings_init(SunSettings *settings);
void location_set_default(Location *location);

// ---- Calendar ---------------------------------------------------------------------------------
// Every operation clamps the month into 1..12 (documents carry it unchecked).

extern std::int8_t month_lengths[12];
// February gets 29 days when today's year (the platform's local date) is a leap year, else 28.
void calendar_set_february();
std::int8_t calendar_days_in_month(int month);
// 0-based day of the year.
std::int16_t calendar_day_of_year(int day, int month);
// The inverse for a 0-based day n; a day past the year's end gives 31 December.
void calendar_date_from_day(int n, int *day, int *month);

// ---- The sun ----------------------------------------------------------------------------------

extern std::int16_t sun_search_count;

// 1 when summer time applies on 0-based day n at the place (the flag set and the day inside the
// period: the last Sunday of March to the last Sunday of October, weekdays of today's year; south
// of the equator the rest of the year).
int sun_summer_time_on(const Location &place, int n);
// One evaluation of the solar model: elevation and azimuth in degrees.
void sun_position(int n, double minutes, int summer, int time_zone, int longitude, int latitude,
                  double *elevation, double *azimuth);
// The azimuth step of the model: the angle in degrees of the horizontal direction (X, Y).
double sun_azimuth_degrees(double x, double y);
// Bisection for the horizon crossing between minutes below (sun under) and above (sun over).
int sun_horizon_search(int below, int above, int n, int summer, const Location &place);
// Colour and power from the clock minutes and the state's sunrise and sunset.
void sun_colour_by_time(SunState *state, int minutes, int summer);
// With position set: azimuth and elevation; with rise_set: sunrise and sunset; always colour and
// power (night whenever the sun is under the horizon at the settings' time).
void sun_compute(SunState *state, const SunSettings &settings, const Location &place, int rise_set,
                 int position);
// Writes the sun into a light: colour by brightness, direction, power and flags.
void sun_to_light(const SunState &state, const SunSettings &settings, LightRecord *light);
void sun_update_light(const SunSettings &settings, const Location &place, int position, int rise_set,
                      std::int16_t *sunrise, std::int16_t *sunset, LightRecord *light);

// The sunrise and sunset of the settings' day at the place, in minutes after midnight.
int sun_sunrise_minutes(const SunSettings &settings, const Location &place);
int sun_sunset_minutes(const SunSettings &settings, const Location &place);
