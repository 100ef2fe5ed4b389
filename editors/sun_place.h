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
