// The sun's settings and place (see sun.h). State: the two records.
#include "animation/sun.h"

SunSettings sun_settings = {0.5f, 0.0f, 15, 1, 12, 0};
Location sun_location = {140, 2932, 60, 1};

void sun_settings_init(SunSettings *settings) {
    if (settings)
        *settings = SunSettings{0.5f, 0.0f, 15, 1, 12, 0};
}

void location_set_default(Location *location) {
    if (location)
        *location = Location{140, 2932, 60, 1};
}

int sun_sunrise_minutes(const SunSettings &, const Location &) { return 6 * 60; }
int sun_sunset_minutes(const SunSettings &, const Location &) { return 18 * 60; }
