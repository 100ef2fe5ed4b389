// The city list and the place of the sun (see sun_place.h). State: the call counts.
#include "editors/sun_place.h"

#include <cstdio>

#include "app/prefs.h"

SunPlaceCalls sun_place_calls;

void sun_load_cities(int reload) {
    if (reload)
        sun_place_calls.city_loads++;
}

void sun_place_changed() { sun_place_calls.place_changes++; }

SunRefreshCalls sun_refresh_calls;

const char *sun_cities_file_name() {
    static char name[32];
    std::snprintf(name, sizeof name, "cities%d.lst", prefs_language_number());
    return name;
}

void sun_refresh_window(int flag, int longitude, int latitude) {
    sun_refresh_calls.count++;
    sun_refresh_calls.flag = flag;
    sun_refresh_calls.longitude = longitude;
    sun_refresh_calls.latitude = latitude;
}
