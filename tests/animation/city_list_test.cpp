// The city list: reading the file (fixtures in tests/data/cities), the list operations, saving
// into the user data folder and the place of a city.
#include "tests/animation/city_fixture.h"

#include <cstring>
#include <signal.h>
#include <sys/resource.h>

#include "core/errors.h"
#include "core/utf8.h"

namespace {

// Checks the city list without its dialog: files are loaded from the fixture folder or the user
// data folder, cities are added, looked up and removed, and the results are read back from the
// global list. Loading adds to what is already there, so tests clear the list between files.
// Rejected lines show only in the error log, so log_lines counts the lines there; a log that
// cannot be opened counts as 0.
int log_lines() {
    std::ifstream in(error_log_path());
    int n = 0;
    std::string line;
    while (std::getline(in, line))
        ++n;
    return n;
}

struct CityList_ : CityFixture {};

TEST_F(CityList_, ReadsTheFixtures) {
    // The three files with a 1 in the last column lose a city and add one line to the log. Files
    // that are cut short, empty or missing are read as far as they go and log nothing.
    struct Case {
        const char *file, *names;
        int log_lines_added;
    } cases[] = {
        {"signs.lst", "Buenos Aires,Paris", 0},
        {"unquoted.lst", "Lyon,Paris", 0},
        {"case.lst", "LYON", 0},
        {"comments_lf.lst", "Lyon,Paris", 0},
        {"comments_mixed.lst", "Lyon,Paris", 0},
        {"unclosed.lst", "Lyon,Paris,Unclosed 10 20 30 1", 0},
        {"cut_name.lst", "Paris", 0},
        {"cut_number.lst", "Lyon,Paris", 0},
        {"no_final_end.lst", "Lyon,Paris", 0},
        {"long_number.lst", "Paris", 1},
        {"latitude.lst", "Paris", 1},
        {"summer_flag.lst", "Paris", 1},
        {"bom.lst", "Lyon,Paris", 0},
        {"slashes.lst", "..,a/b,c\\\\d", 0},
        {"nul.lst", "Lyon,Pa", 0},
        {"empty.lst", "", 0},
        {"missing.lst", "", 0},
    };
    for (const Case &c : cases) {
        city_list_clear();
        // The log grows from case to case, so each file is judged by the lines it adds.
        int before = log_lines();
        city_list_load(c.file);
        EXPECT_EQ(names(), c.names) << c.file;
        EXPECT_EQ(log_lines() - before, c.log_lines_added) << c.file;
    }
}

TEST_F(CityList_, ValuesSignsAndOrderOfTheLine) {
    city_list_load("signs.lst");
    City *ba = city_list_item(0);
    ASSERT_NE(ba, nullptr);
    // The latitude comes first in a line, and the sign belongs to the whole count of minutes:
    // -2076 is -(34 * 60 + 36).
    EXPECT_EQ(ba->latitude, -2076);
    EXPECT_EQ(ba->longitude, -3507);
    EXPECT_EQ(ba->time_zone, -180);
    EXPECT_EQ(ba->summer_time, 0);

    city_list_clear();
    city_list_load("case.lst");
    EXPECT_EQ(city_list_item(0)->latitude, 1);
    EXPECT_EQ(city_list_item(0)->longitude, 2);

    city_list_clear();
    city_list_load("cut_number.lst");
    City *lyon = city_list_item(0);
    // The file ends inside a number: the digits that are there count as 274, and the numbers after
    // it stay 0.
    EXPECT_EQ(lyon->latitude, 274);
    EXPECT_EQ(lyon->longitude, 0);

    city_list_clear();
    city_list_load("unclosed.lst");
    // Without the closing quote the numbers become part of the name, so nothing is left to read as
    // latitude. Lyon keeps its own values.
    EXPECT_EQ(city_list_item(2)->latitude, 0);
    EXPECT_EQ(city_list_item(0)->latitude, 2745);
}

TEST_F(CityList_, LongNameIsCutOnACharacterAndTheNumbersStillRead) {
    city_list_load("long_name.lst");
    ASSERT_EQ(city_list_count(), 2);
    // The place in the list depends on how the long name sorts, so the city is found by its
    // latitude.
    City *c = city_list_item(1)->latitude == 2932 ? city_list_item(1) : city_list_item(0);
    ASSERT_NE(c->name, nullptr);
    // The limit is 255 bytes. When it would fall inside a two-byte character the whole character
    // goes and 254 are left.
    EXPECT_LE(std::strlen(c->name), 255u);
    EXPECT_GE(std::strlen(c->name), 254u);
    EXPECT_TRUE(utf8_valid(c->name));
    EXPECT_EQ(c->longitude, 140);
    EXPECT_EQ(c->summer_time, 1);
}

TEST_F(CityList_, UserCopyWinsOverTheShippedFile) {
    std::filesystem::create_directories(root / "data" / "tessarine");
    // The same file name also exists in the fixture folder, but only the city of the user's copy
    // may appear.
    std::ofstream(root / "data" / "tessarine" / "signs.lst") << "\"Mine\" 1 2 3 0\n";
    city_list_load("signs.lst");
    EXPECT_EQ(names(), "Mine");
}

TEST_F(CityList_, SaveAndLoadAgain) {
    city_list_load("signs.lst");
    // Paris is in both files and still appears once in the saved text, so loading merges by name.
    city_list_load("comments_lf.lst");
    std::string before = names();
    ASSERT_EQ(city_list_save("saved.lst"), 1);
    std::string path = city_list_user_path("saved.lst");
    std::string bytes = slurp(path);
    EXPECT_EQ(bytes, "\"Buenos Aires\" -2076 -3507 -180 0\n\"Lyon\" 2745 290 60 1\n\"Paris\" 2932 140 60 1\n");
    city_list_clear();
    city_list_load("saved.lst");
    EXPECT_EQ(names(), before);
    // Saving what was just loaded has to give the same bytes, or a file would change a little with
    // each save.
    ASSERT_EQ(city_list_save("saved.lst"), 1);
    EXPECT_EQ(slurp(path), bytes);
}

TEST_F(CityList_, FailedSaveKeepsTheOldFile) {
    city_list_load("signs.lst");
    ASSERT_EQ(city_list_save("saved.lst"), 1);
    std::string path = city_list_user_path("saved.lst");
    std::string old = slurp(path);
    // Makes the list far larger than the 64 bytes allowed below, so the write has to break off.
    for (int i = 0; i < 300; ++i) {
        City c(("Town number " + std::to_string(i)).c_str(), 0, i, i, 0);
        city_list_insert_sorted(&c);
    }
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the process may raise the soft one
    // again.
    small.rlim_cur = 64;
    // Going over the limit sends SIGXFSZ, which ends the process by default. When it is ignored
    // the write just fails with an error.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int result = city_list_save("saved.lst");
    // The limit holds for each file the process writes, the test's own output too, so it is lifted
    // before anything is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(slurp(path), old);
}

TEST_F(CityList_, ListOperations) {
    City paris("Paris", 60, 140, 2932, 1), paris2("Paris#2", 60, 1, 1, 1);
    city_list_insert_sorted(&paris);
    city_list_insert_sorted(&paris2);
    City again("Paris", 60, 5, 5, 1);
    int at = city_list_add_unique(&again);
    // Paris and Paris#2 are taken, so the next free number is 3. The lower-case name below counts
    // as the same name and gets 4.
    EXPECT_STREQ(city_list_item(at)->name, "Paris#3");
    City lower("paris", 60, 6, 6, 1);
    at = city_list_add_unique(&lower);
    EXPECT_STREQ(city_list_item(at)->name, "paris#4");
    EXPECT_EQ(city_list_count(), 4);
    EXPECT_STREQ(city_list_item(city_list_nearest(140, 2932, nullptr))->name, "Paris");

    city_list_clear();
    for (int i = 0; i < city_list_max; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "C%03d", i);
        City c(name, 0, i, 0, 0);
        ASSERT_GE(city_list_insert_sorted(&c), 0);
    }
    City extra("Extra", 0, 0, 0, 0);
    // The two ways of adding report a full list differently: 0 here, -1 from
    // city_list_insert_sorted, where 0 is a valid index.
    EXPECT_EQ(city_list_add_unique(&extra), 0);
    EXPECT_EQ(city_list_count(), city_list_max);
    EXPECT_EQ(city_list_insert_sorted(&extra), -1);
    city_list_remove_at(0);
    EXPECT_STREQ(city_list_item(0)->name, "C001");
    // "Extra" sorts behind the names with C, so its index is above 0 and cannot be confused with
    // the answer for a full list.
    EXPECT_GT(city_list_add_unique(&extra), 0);
    EXPECT_EQ(city_list_count(), city_list_max);
    City by_name("c005", 0, 0, 0, 0);
    // Case is ignored here too: "c005" removes C005.
    city_list_remove_by_name(&by_name);
    EXPECT_EQ(city_list_count(), city_list_max - 1);
    EXPECT_EQ(city_list_item(-1), nullptr);
    EXPECT_EQ(city_list_item(city_list_max), nullptr);
}

TEST_F(CityList_, NearestAndThePlaceOfACity) {
    int exact = -1;
    EXPECT_EQ(city_list_nearest(0, 0, &exact), -1);
    City a("A", 60, -100, 0, 1), b("B", 120, 100, 0, 0), far("Z", 0, -32768, -32768, 0);
    city_list_insert_sorted(&a);
    city_list_insert_sorted(&b);
    // A and B are both 100 away from 0, and the lower index wins the tie.
    EXPECT_EQ(city_list_nearest(0, 0, &exact), 0);
    EXPECT_EQ(exact, 0);
    EXPECT_EQ(city_list_nearest(100, 0, &exact), 1);
    EXPECT_EQ(exact, 1);
    city_list_insert_sorted(&far);
    // The squared distance of opposite corners does not fit 32 bits.
    EXPECT_EQ(city_list_nearest(32767, 32767, &exact), 1);

    Location place{1, 2, 3, 0};
    // Indexes -1 and 3 lie just outside the three cities, and the place has to stay as it was.
    location_from_city(city_list, -1, &place);
    location_from_city(city_list, 3, &place);
    EXPECT_EQ(place.longitude, 1);
    // This form takes the place first instead of last.
    location_from_city(&place, city_list, 0);
    EXPECT_EQ(place.longitude, -100);
    EXPECT_EQ(place.time_zone, 60);
    EXPECT_EQ(place.daylight_saving, 1);
}

} // namespace
