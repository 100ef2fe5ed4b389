// The city list and the place of the sun. Least real so far: no city list is read and the sun
// has no place yet, so reloading the cities and recomputing the place only count their calls.
// State (sun_place.cpp): the counts. Called by the preferences on a change of language.
#pragma once

// With reload set, reads the city list of the current language again.
void sun_load_cities(int reload);
// Looks the current place up in the city list and recomputes the sun.
void sun_place_changed();

struct SunPlaceCalls {
    long city_loads, place_changes;
};
extern SunPlaceCalls sun_place_calls;

// The file name of the city list of the interface language: "cities%d.lst".
const char *sun_cities_file_name();
// The lights window after the city dialog: with flag 1 the chosen city's place. Least real until
// the lights window lands: the calls are counted with their last arguments.
void sun_refresh_window(int flag, int longitude, int latitude);
struct SunRefreshCalls {
    long count;
    int flag, longitude, latitude;
};
extern SunRefreshCalls sun_refresh_calls;
