// The sun's place and factors in the lights editor: the short city names, the "Paris" fallback,
// the sun factors, the slider and north-angle arithmetic of the sun tab (with the day without a
// span and the typed angle that could not be brought into range), the month's day cut, the sun's
// entry in a full table, a place that is no city, and the shipped English city list.
#include "tests/animation/city_fixture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "animation/city_list.h"
#include "animation/sun.h"
#include "core/msg.h"
#include "editors/lights.h"
#include "editors/sun_place.h"
#include "editors/sun_tab.h"

namespace {

// Checks the arithmetic and bookkeeping behind the sun in the lights editor: the city list and its
// short names, the slider, angle and month rules, and the sun's row in the light table. The
// functions under test share process-wide state, namely the light table with its count, the sun
// settings, the location and the chosen city's index. A typical test prepares those globals, calls
// an editor function and reads them back. SetUp therefore brings them to a known start after the
// base fixture has run, and TearDown clears the lights before the base fixture cleans up.
struct SunPlace : CityFixture {
    void SetUp() override {
        CityFixture::SetUp();
        light_table_reset();
        light_clear_current();
        sun_settings_init(&sun_settings);
        location_set_default(&sun_location);
        sun_city_index = 0;
    }
    void TearDown() override {
        light_begin_undoable_edit(-1);
        light_clear_current();
        light_table_reset();
        CityFixture::TearDown();
    }
    // Returns a std::string so that the comparisons look at the text and not at the address of a
    // local buffer.
    static std::string short_of(const char *name) {
        char out[256];
        city_short_name_of(name, out);
        return out;
    }
};

TEST_F(SunPlace, ShortNamesCutOnCodePoints) {
    struct Case {
        const char *name, *expected;
    };
    // A cut name has 6 + 3 + 6 = 15 characters, so 16 is the first length that is cut. Counting
    // bytes would split the two-byte letter or cut the 14-character name. Some literals are in two
    // pieces because a hex escape takes in every hex digit after it, and the "a" of "al" is one.
    const Case cases[] = {
        {"Fifteen letters", "Fifteen letters"},            // 15 characters: whole
        {"Saint-Jean-de-Lu", "Saint-...-de-Lu"},           // 16: first 6, "...", last 6
        {"Montr\xc3\xa9" "al-du-Nord", "Montr\xc3\xa9...u-Nord"}, // 16 with a 2-byte "é" in the head
        {"Abcdefghij-Li\xc3\xa9ge", "Abcdef...-Li\xc3\xa9ge"},  // 16 with "é" in the tail
        {"Montr\xc3\xa9" "al-du-No", "Montr\xc3\xa9" "al-du-No"},  // 14 characters, 15 bytes: whole
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(short_of(c.name), c.expected) << c.name;
}

TEST_F(SunPlace, AnEmptyListGetsParisOnly) {
    sun_load_cities(0);
    ASSERT_EQ(city_list_count(), 1);
    EXPECT_EQ(city_count, 1);
    const City *paris = city_list_item(0);
    EXPECT_STREQ(paris->name, "Paris");
    EXPECT_EQ(paris->latitude, 2932);
    EXPECT_EQ(paris->longitude, 140);
    EXPECT_EQ(paris->time_zone, 60);
    EXPECT_EQ(paris->summer_time, 1);
    EXPECT_STREQ(city_short_name(0), "Paris");
    EXPECT_STREQ(city_short_names()[0], "Paris");
    // A null pointer follows the last name, so the array can be walked without the count.
    EXPECT_EQ(city_short_names()[1], nullptr);
}

TEST_F(SunPlace, NoCityFileReadsOnlyParis) {
    std::filesystem::current_path(root); // neither the folder nor the library holds cities1.lst
    // The argument 1 asks for the city file, unlike the 0 of the test above; with no file to read,
    // the list still must not stay empty.
    sun_load_cities(1);
    EXPECT_EQ(names(), "Paris");
}

TEST_F(SunPlace, SunFactors) {
    struct Case {
        double power;
        std::uint32_t flags;
        int on;
        double sky;
    };
    // The sky factor does not follow the power in proportion: half of the full power 4 gives 0.65,
    // while sun_power gives 2 / 4 = 0.5. Without LIGHT_ON both are 0, whatever the power.
    const Case cases[] = {{4, LIGHT_ON, 1, 1.0}, {2, LIGHT_ON, 1, 0.65}, {4, 0, 0, 0.0}};
    for (const Case &c : cases) {
        // Emptied on each round, so that the sun of the case before is not found in place of the
        // new one.
        light_table_reset();
        LightRecord &s = LightTable[light_count++];
        s.kind = light_kind_sun;
        s.power = c.power;
        s.flags = c.flags;
        sun_update_light_factors();
        EXPECT_EQ(sun_on, c.on) << c.power;
        EXPECT_NEAR(sun_sky_factor, c.sky, 1e-12) << c.power;
        EXPECT_EQ(sun_is_on(), c.on);
        EXPECT_DOUBLE_EQ(sun_power(), c.on ? c.power / 4 : 0);
    }
}

TEST_F(SunPlace, TimeSliderArithmetic) {
    struct Case {
        double t;
        int sunrise, sunset, now, expected;
    };
    // The time is sunrise + t * (sunset - sunrise), cut down to a quarter of an hour: 0.999 gives
    // 1239.13 and so 1230. The two ends skip the cut, since 370 and 1240 are no multiples of 15
    // and must still be reachable.
    const Case cases[] = {
        {0.5, 370, 1240, 700, 795}, // 370 + 435 = 805, cut to 13:15
        {0, 370, 1240, 700, 370},   {1, 370, 1240, 700, 1240}, {0.999, 370, 1240, 700, 1230},
        {0.5, 600, 600, 700, 700},  // no span (polar day or night): the time stays
        {0.5, 900, 600, 700, 700},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sun_time_from_slider(c.t, c.sunrise, c.sunset, c.now), c.expected) << c.t << " " << c.sunrise;
    // The way back does no rounding: (805 - 370) / 870 = 0.5. A time that was cut to 795 would
    // therefore put the slider a little lower, at about 0.489.
    EXPECT_EQ(sun_slider_from_time(805, 370, 1240), 0.5);
    EXPECT_EQ(sun_slider_from_time(700, 600, 600), 0) << "no division by zero";
    EXPECT_EQ(sun_slider_from_time(100, 370, 1240), 0) << "before sunrise";
    EXPECT_EQ(sun_slider_from_time(1400, 370, 1240), 1) << "after sunset";
}

TEST_F(SunPlace, TypedNorthAngles) {
    struct Case {
        const char *text;
        int result;
        double angle;
    };
    // The result is 1 for an angle taken as typed, 2 for one brought into range and 0 for text
    // that is refused. So -30 + 360 = 330 and 725 - 720 = 5, while 360 itself counts as in range
    // and is not turned into 0. The words "inf" and "nan" are refused although strtod reads them
    // as numbers.
    const Case cases[] = {{"-30", 2, 330}, {"725", 2, 5},  {"90", 1, 90}, {"360", 1, 360},
                          {"0", 1, 0},     {"abc", 0, -1}, {"inf", 0, -1}, {"nan", 0, -1}};
    for (const Case &c : cases) {
        // A value no accepted angle can have: finding -1 afterwards shows that refused text leaves
        // the output untouched.
        double a = -1;
        EXPECT_EQ(sun_north_normalise(c.text, &a), c.result) << c.text;
        EXPECT_DOUBLE_EQ(a, c.angle) << c.text;
    }
    // Far beyond the range: brought in at once (a loop of steps of 360 would never arrive).
    for (const char *text : {"1e20", "-1e20", "1e12", "1e300"}) {
        double a = -1;
        EXPECT_EQ(sun_north_normalise(text, &a), 2) << text;
        EXPECT_GE(a, 0) << text;
        EXPECT_LT(a, 360) << text;
    }
}

TEST_F(SunPlace, FebruaryCutsTheDayToItsLength) {
    sun_add(1);
    sun_settings.day = 31;
    sun_settings.month = 1;
    // The chooser passes an index from 0, while the settings count months from 1, so 1 means
    // February. January's day 31 does not exist there and has to be lowered along with the month.
    sun_tab_choose_month(1);
    EXPECT_EQ(sun_settings.month, 2);
    EXPECT_EQ(sun_settings.day, calendar_days_in_month(2));
    EXPECT_EQ(light_edit_kind(), 14);
    sun_tab_choose_month(40); // past the last name: the last month
    EXPECT_EQ(sun_settings.month, 12);
}

TEST_F(SunPlace, SunAddOnAFullTableOverwritesTheLastLight) {
    // Fills every row so that no free one is left; the numbered names show afterwards which row
    // was replaced.
    for (int i = 0; i < light_table_size; ++i) {
        LightRecord &l = LightTable[light_count++];
        l.kind = light_kind_omni;
        l.flags = LIGHT_ON;
        std::snprintf(l.name, sizeof l.name, "L%d", i);
    }
    light_bounce_alloc(&LightTable[128], 16); // its arrays are freed, not leaked (ASan)
    sun_add(1);
    EXPECT_EQ(light_count, light_table_size);
    // The test takes row 128 as the last one. The count stays at the table size, and row 127 must
    // keep its name.
    EXPECT_EQ(sun_index(), 128);
    EXPECT_EQ(LightTable[128].kind, light_kind_sun);
    EXPECT_STREQ(LightTable[128].name, msg_text(470));
    EXPECT_EQ(LightTable[128].bounce_count, 0);
    EXPECT_STREQ(LightTable[127].name, "L127");
    EXPECT_GT(LightTable[128].power, 0) << "computed at noon in January";
}

TEST_F(SunPlace, ADocumentWithoutLightsGetsTheSunAndTheOmniLight) {
    sun_add(1);
    light_add_default();
    ASSERT_EQ(light_count, 2);
    EXPECT_EQ(LightTable[0].kind, light_kind_sun);
    EXPECT_EQ(LightTable[1].kind, light_kind_omni);
    EXPECT_STREQ(LightTable[1].name, msg_format(240, 1));
    // The sun was added first, so the move has to shift the omni light up to row 0.
    sun_move_last();
    EXPECT_EQ(LightTable[0].kind, light_kind_omni);
    EXPECT_EQ(LightTable[1].kind, light_kind_sun);
}

TEST_F(SunPlace, APlaceThatIsNoCityIsAddedUnderAUniqueName) {
    // The two types order their numbers differently: City takes time zone, longitude, latitude and
    // summer time, Location takes longitude, latitude, time zone and summer time. The second city
    // occupies the plain name, which forces the "#2" on the one added below.
    City paris("Paris", 60, 140, 2932, 1), other(msg_text(489), 0, 0, 0, 0);
    city_list_insert_sorted(&paris);
    city_list_insert_sorted(&other);
    sun_location = Location{500, 3000, 120, 0};
    sun_place_changed();
    ASSERT_EQ(city_list_count(), 3);
    // The insertion keeps the list sorted, so the new city is looked up through sun_city_index and
    // not assumed to be the last.
    const City *added = city_list_item(sun_city_index);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(std::string(added->name), std::string(msg_text(489)) + "#2");
    EXPECT_EQ(added->longitude, 500);
    EXPECT_EQ(added->latitude, 3000);
    EXPECT_EQ(added->time_zone, 120);
    EXPECT_EQ(city_count, 3) << "the names were rebuilt";
    // An exact place finds its city and adds nothing.
    sun_location = Location{140, 2932, 60, 1};
    sun_place_changed();
    EXPECT_EQ(city_list_count(), 3);
    EXPECT_STREQ(city_list_item(sun_city_index)->name, "Paris");
}

TEST_F(SunPlace, TheShippedCityListReadsWhole) {
    std::filesystem::current_path(TESSARINE_SOURCE_DIR "/data");
    city_list_load("cities1.lst");
    std::string text = slurp(TESSARINE_SOURCE_DIR "/data/cities1.lst");
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    // A lower bound, because an empty file would pass the next check with 0 equal to 0.
    EXPECT_GE(lines, 50);
    EXPECT_EQ(city_list_count(), lines) << "every line accepted";
    // Strictly less, so two names that differ only in case fail as well as a wrong order.
    for (int i = 1; i < city_list_count(); ++i)
        EXPECT_LT(strcasecmp(city_list_item(i - 1)->name, city_list_item(i)->name), 0) << i;
    bool paris = false, long_name = false;
    for (int i = 0; i < city_list_count(); ++i) {
        const City *c = city_list_item(i);
        if (std::strcmp(c->name, "Paris") == 0) {
            paris = true;
            EXPECT_EQ(c->latitude, 2932);
            EXPECT_EQ(c->longitude, 140);
            EXPECT_EQ(c->time_zone, 60);
            EXPECT_EQ(c->summer_time, 1);
        }
        // Makes sure the shipped data holds a name longer than 15 bytes, the kind that the short
        // form exists for.
        long_name |= std::strlen(c->name) > 15;
    }
    EXPECT_TRUE(paris);
    EXPECT_TRUE(long_name);
}

} // namespace
