// The city list and the place of the sun (see sun_place.h). State: the call counts.
#include "editors/sun_place.h"

SunPlaceCalls sun_place_calls;

void sun_load_cities(int reload) {
    if (reload)
        sun_place_calls.city_loads++;
}

void sun_place_changed() { sun_place_calls.place_changes++; }
