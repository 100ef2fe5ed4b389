// The sun's place in the lights editor: the city list of the interface language with the short
// names shown for its cities, the lookup that keeps the list in line with the current place, the
// recomputation of the sun record from the date, time and place, and the lights window's side of
// the city dialog's closing. State (sun_place.cpp): the short names, the city count they were built
// for and the call counts. Called by the preferences (language change), the document load paths
// (through sun_add), the sun tab and the city dialog.
#pragma once

// The number of cities of the list, and their short names in list order: the whole name up to 15
// characters, else its first 6 characters, "..." and its last 6 (characters are code points).
extern int city_count;
const char *const *city_short_names();
const char *city_short_name(int index); // "" outside 0..city_count - 1
// The short form of one name into out (at least 256 bytes).
void city_short_name_of(const char *name, char *out);

// With reload set, empties the list and reads the list of the current language from the library
// folder. An empty list then gets the one city "Paris" (60, 140, 2932, summer time on). The short
// names are always rebuilt.
void sun_load_cities(int reload);
// Looks the current place up in the city list: a place that is no city is added as a city named
// by message 489 (unique name) and the names are rebuilt; the place is refilled from the city.
void sun_place_changed();

struct SunPlaceCalls {
    long city_loads, place_changes;
};
extern SunPlaceCalls sun_place_calls;

// The file name of the city list of the interface language: "cities%d.lst".
const char *sun_cities_file_name();

// The sun computation written into the sun's own record (sun_index), with the sunrise and sunset
// kept, then the sun factors; nothing without a sun.
void sun_compute_light();
// The same, then the sun tab's slider and sunrise and sunset labels, every preview pixel marked
// when the sun is on, and the sun's gizmo handle moved.
void sun_recompute();

// The lights window after the city dialog: with flag 1 the city nearest to the map point
// (longitude, latitude) becomes the place and the sun is recomputed; always the sun tab's city
// button is released. The calls are counted with their last arguments.
void sun_refresh_window(int flag, int longitude, int latitude);
struct SunRefreshCalls {
    long count;
    int flag, longitude, latitude;
};
extern SunRefreshCalls sun_refresh_calls;
