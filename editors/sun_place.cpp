// The sun's place in the lights editor (see sun_place.h). State: the short names with their count
// and the call counts.
#include "editors/sun_place.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "animation/city_list.h"
#include "animation/sun.h"
#include "app/prefs.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/lights.h"
#include "editors/sun_tab.h"
#include "preview/preview_refresh.h"

namespace {
constexpr int short_name_bytes = 256;
constexpr int short_whole = 15, short_part = 6;
constexpr int msg_unknown_place = 489;
constexpr const char *default_city = "Paris";
constexpr int default_zone = 60, default_longitude = 140, default_latitude = 2932;

struct {
    char names[city_list_records][short_name_bytes] = {};
    const char *pointers[city_list_records + 1] = {};
} place;

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int code_point_count(const char *text) {
    int n = 0;
    for (const char *p = text; *p; ++p)
        n += !is_continuation((unsigned char)*p);
    return n;
}

// The byte offset of code point k of text (its length for k at or past the end).
std::size_t code_point_offset(const char *text, int k) {
    std::size_t i = 0;
    for (int seen = -1; text[i]; ++i)
        if (!is_continuation((unsigned char)text[i]) && ++seen == k)
            return i;
    return i;
}

void build_short_names() {
    int n = city_list_count();
    for (int i = 0; i < n; ++i) {
        const City *c = city_list_item(i);
        city_short_name_of(c && c->name ? c->name : "", place.names[i]);
        place.pointers[i] = place.names[i];
    }
    place.pointers[n] = nullptr;
    city_count = n;
}
} // namespace

int city_count = 0;
SunPlaceCalls sun_place_calls;
SunRefreshCalls sun_refresh_calls;

// A short name holds at most 15 code points; stray continuation bytes (no valid UTF-8) are cut
// at the buffer's size.
void city_short_name_of(const char *name, char *out) {
    constexpr std::size_t part_max = (short_name_bytes - 4) / 2;
    int n = code_point_count(name);
    if (n <= short_whole) {
        std::size_t len = std::min(std::strlen(name), (std::size_t)short_name_bytes - 1);
        std::memcpy(out, name, len);
        out[len] = 0;
        return;
    }
    std::size_t head = std::min(code_point_offset(name, short_part), part_max);
    std::size_t tail = code_point_offset(name, n - short_part);
    std::size_t tail_len = std::min(std::strlen(name + tail), part_max);
    std::memcpy(out, name, head);
    std::memcpy(out + head, "...", 3);
    std::memcpy(out + head + 3, name + tail, tail_len);
    out[head + 3 + tail_len] = 0;
}

const char *const *city_short_names() { return place.pointers; }

const char *city_short_name(int index) { return index >= 0 && index < city_count ? place.names[index] : ""; }

const char *sun_cities_file_name() {
    static char name[32];
    std::snprintf(name, sizeof name, "cities%d.lst", prefs_language_number());
    return name;
}

void sun_load_cities(int reload) {
    if (reload) {
        sun_place_calls.city_loads++;
        if (city_list_count() > 0)
            city_list_clear();
        dirs_chdir_library();
        city_list_load(sun_cities_file_name());
    }
    if (city_list_count() == 0) {
        City paris(default_city, default_zone, default_longitude, default_latitude, 1);
        city_list_insert_sorted(&paris);
    }
    build_short_names();
}

void sun_place_changed() {
    sun_place_calls.place_changes++;
    if (city_list_count() == 0)
        sun_load_cities(0); // the list of one default city
    int exact = 0;
    int index = city_list_nearest(sun_location.longitude, sun_location.latitude, &exact);
    if (index < 0 || !exact) {
        City here(msg_text(msg_unknown_place), sun_location.time_zone, sun_location.longitude,
                  sun_location.latitude, sun_location.daylight_saving ? 1 : 0);
        index = city_list_add_unique(&here);
        sun_load_cities(0);
    }
    if (index >= 0 && index < city_list_count()) {
        sun_city_index = index;
        location_from_city(city_list, index, &sun_location);
    }
}

void sun_compute_light() {
    int s = sun_index();
    if (s < 0)
        return;
    sun_update_light(sun_settings, sun_location, 1, 1, &sun_sunrise, &sun_sunset, &LightTable[s]);
    sun_update_light_factors();
}

void sun_recompute() {
    int s = sun_index();
    if (s < 0)
        return;
    sun_compute_light();
    sun_tab_show_time();
    if (LightTable[s].flags & LIGHT_ON)
        preview_invalidate_all();
    light_move_sun_handle();
}

// The city dialog edited the list in memory (and saved it when asked): the names are rebuilt from
// that list, not read from the file again, so edits that could not be saved stay.
void sun_refresh_window(int flag, int longitude, int latitude) {
    sun_refresh_calls.count++;
    sun_refresh_calls.flag = flag;
    sun_refresh_calls.longitude = longitude;
    sun_refresh_calls.latitude = latitude;
    if (flag) {
        sun_load_cities(0);
        int exact = 0;
        int index = city_list_nearest(longitude, latitude, &exact);
        if (index >= 0) {
            sun_city_index = index;
            location_from_city(city_list, index, &sun_location);
        }
        sun_recompute();
        sun_tab_show_city();
    }
    sun_tab_city_dialog_closed();
}
