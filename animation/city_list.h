// The city list: the program's table of named places for the sun, sorted by name without regard
// to case, at most 511 cities, read from and written to the text file "cities%d.lst". State
// (city_list.cpp): the one list of 512 records and its count. Called by the lights editor (load,
// nearest city, the place of the sun) and the city dialog (edits, load, save). User-interface
// thread only.
//
// Where the file lives: saving writes into the user data folder (atomically, so the old file stays
// whole on any failure); loading reads the user data folder's copy when there is one, else the
// file found in the usual folders, else the packed text resources. The shipped list is read until
// the user first saves.
#pragma once

#include <cstdint>
#include <cstdio>

#include "animation/sun.h"

struct CityStream; // the buffered text stream the file is read through (private to the module)

struct City {
    std::FILE *out = nullptr; // set by the save just before the record's line is written
    char *name = nullptr;     // owned copy; may be absent
    std::int16_t longitude = 0, latitude = 0, time_zone = 0;
    std::int32_t summer_time = 0;

    City() = default;
    City(const char *name, int time_zone, int longitude, int latitude, int summer_time);
    City(const City &other);
    City &operator=(const City &other);
    ~City();

    void set_name(const char *text);
    // One line of the file: quoted name, latitude, longitude, time zone, summer time. False,
    // changing nothing, when the name is not quoted, the stream is at its end or a value is out of
    // its range (then with a line in the error log).
    bool read(CityStream &stream);
    void write_line() const;
};

constexpr int city_list_records = 512;
constexpr int city_list_max = 511;

struct CityList {
    int count = 0;
    City records[city_list_records];
};
extern CityList city_list;

int city_list_count();
City *city_list_item(int index); // none for an index outside 0..count - 1
int city_list_insert_sorted(const City *city); // the index, or -1
int city_list_add_unique(City *city);          // the index, or 0 after a refusal (with a beep)
void city_list_remove_at(int index);
void city_list_remove_by_name(const City *city);
void city_list_clear();
// The first city nearest to the point (minutes of arc as plane coordinates), -1 for an empty list.
int city_list_nearest(int longitude, int latitude, int *exact);
// Adds the file's cities to the list; a missing or empty file changes nothing.
void city_list_load(const char *name);
// Writes the list into the user data folder: 1 written, 0 on failure (the old file kept).
int city_list_save(const char *name);
// The path city_list_save writes for the name.
const char *city_list_user_path(const char *name);

// The place of a city of the list; a bad index leaves the place unchanged.
void location_from_city(const CityList &list, int index, Location *location);
inline void location_from_city(Location *location, const CityList &list, int index) {
    location_from_city(list, index, location);
}
