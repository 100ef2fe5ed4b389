// The sun computation, the city file and the nearest city. Targets: sun_compute with both flags
// under 10 µs a call; city_list_load of a 511-city file under 5 ms; city_list_nearest over 511
// cities under 5 µs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "animation/city_list.h"
#include "animation/sun.h"

static void BM_SunCompute(benchmark::State &state) {
    SunSettings settings;
    sun_settings_init(&settings);
    Location place;
    location_set_default(&place);
    int minute = 0;
    for (auto _ : state) {
        settings.hour = (std::int8_t)(minute / 60 % 24);
        settings.minute = (std::int8_t)(minute % 60);
        SunState sun{};
        sun_compute(&sun, settings, place, 1, 1);
        benchmark::DoNotOptimize(sun);
        minute += 7;
    }
}
BENCHMARK(BM_SunCompute);

// A 511-city file in a fresh user data folder, read as the user's copy.
static std::string make_city_file() {
    char pattern[] = "/tmp/tes-sunbench-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    std::string root = pattern;
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    city_list_clear();
    for (int i = 0; i < city_list_max; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "City number %03d", i);
        City c(name, (i % 25 - 12) * 60, (i * 37) % 10800 - 5400, (i * 53) % 5400 - 2700, i % 2);
        city_list_insert_sorted(&c);
    }
    city_list_save("bench.lst");
    return root;
}

static void BM_CityListLoad(benchmark::State &state) {
    std::string root = make_city_file();
    for (auto _ : state) {
        city_list_clear();
        city_list_load("bench.lst");
        benchmark::DoNotOptimize(city_list_count());
    }
    std::remove((root + "/tessarine/bench.lst").c_str());
    rmdir((root + "/tessarine").c_str());
    rmdir(root.c_str());
}
BENCHMARK(BM_CityListLoad)->Unit(benchmark::kMillisecond);

static void BM_CityListNearest(benchmark::State &state) {
    city_list_clear();
    for (int i = 0; i < city_list_max; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "C%03d", i);
        City c(name, 0, (i * 37) % 10800 - 5400, (i * 53) % 5400 - 2700, 0);
        city_list_insert_sorted(&c);
    }
    int k = 0;
    for (auto _ : state) {
        int exact = 0;
        benchmark::DoNotOptimize(city_list_nearest(k % 10000 - 5000, k % 5000 - 2500, &exact));
        ++k;
    }
}
BENCHMARK(BM_CityListNearest);
