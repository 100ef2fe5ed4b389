// Finding plugs by data file, hook and name, walking them by selector, their names by index,
// the country passed to every plug, and the engine's string table.
#include "tests/scene/plugins/plug_fixture.h"

namespace plugtest {
namespace {

// The engine is built over a few linked plugs, and every lookup is compared with the plug that
// plug_at gives for the same position, or with null. SetUp ships the engine modules; each test
// links its plugs before build(), which fills the list, and their file names decide the positions.
// Iteration is measured by a callback that counts the plugs it reaches. The string table needs no
// folders and is tested without the fixture.
class LookupTest : public PlugTest {
  protected:
    void SetUp() override {
        // The base class goes first, since the engine modules are placed in what it sets up.
        PlugTest::SetUp();
        ship_engine_modules();
    }
};

TEST_F(LookupTest, ByDataFile) {
    link("tp_a.plg", "A.plg");
    link("tp_b.plg", "B.plg");
    plug_engine *e = build();
    ASSERT_NE(e, nullptr);
    quenor_plug *a = plug_at(0), *b = plug_at(1);
    // The whole extension has to match, in either case: ".dx" is too short and ".dxfx" too long. A
    // path that is nothing but an extension finds no plug.
    struct Case {
        const char *path;
        quenor_plug *found;
    } cases[] = {
        {"dir/scene.dxf", a}, {"SCENE.DXF", a},        {"x.3DS", b},  {"a.b", nullptr}, {"scene.dx", nullptr},
        {".dxf", nullptr},    {"scene.dxfx", nullptr}, {"", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(get_plug_from_data_file(e, c.path), c.found) << c.path;
}

TEST_F(LookupTest, APlugCodedInCapitalsMatchesSmallLetters) {
    link("tp_upper.plg", "U.plg");
    plug_engine *e = build();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(get_plug_from_data_file(e, "scene.dxf"), plug_at(0));
}

TEST_F(LookupTest, ByHookAndByName) {
    link("tp_a.plg", "A.plg");
    // Copied because the loader would take a second link to the same file for the module it
    // already has, giving one plug twice.
    copy("tp_a.plg", "A2.plg"); // a second module of the same plug, named A too
    link("tp_b.plg", "B.plg");
    plug_engine *e = build();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(plug_at(0), plug_at(1));
    EXPECT_EQ(get_plug_from_hook(e, 0), nullptr);
    EXPECT_EQ(get_plug_from_hook(e, 2), plug_at(1));
    // Hooks are the install values, counted from 1. Three importers have 1 to 3, so 4 is past the
    // end and 0 stands for none.
    EXPECT_EQ(get_plug_from_hook(e, 4), nullptr);
    EXPECT_EQ(get_plug_from_name(e, "A"), plug_at(1)); // the last of that name
    EXPECT_EQ(get_plug_from_name(e, "B"), plug_at(2));
    EXPECT_EQ(get_plug_from_name(e, "a"), nullptr);
    EXPECT_EQ(get_plug_from_menu_text(e, 1, 1), nullptr);
}

TEST_F(LookupTest, NamesByIndex) {
    link("tp_a.plg", "A.plg");
    link("tp_b.plg", "B.plg");
    ASSERT_NE(build(), nullptr);
    char name[512] = "x";
    EXPECT_EQ(plg_get_plug_name(1, name), 1);
    EXPECT_STREQ(name, "B");
    // Filled again so that the empty string below proves the failed call wrote to the buffer.
    std::strcpy(name, "x");
    EXPECT_EQ(plg_get_plug_name(2, name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(plg_get_plug_name(UINT32_MAX, name), 0);
}

// A matcher that accepts every plug, so iterate must reach all three.
int32_t count_calls(quenor_plug *, int32_t) { return 1; }
void count_action(quenor_callback *, quenor_plug *, void *data) { ++*(int *)data; }

TEST_F(LookupTest, IterationBySelector) {
    link("tp_a.plg", "A.plg");
    link("tp_b.plg", "B.plg");
    link("tp_xprt.plg", "X.plg");
    plug_engine *e = build();
    ASSERT_NE(e, nullptr);
    // A and B were installed as 1 and 2, while X, of another kind, keeps 0. A plain comparison
    // with hook 0 would therefore reach X. A selector that is not known reaches nothing.
    struct Case {
        uint32_t selector;
        int32_t value;
        int reached;
    } cases[] = {
        {PLUG_SELECT_ALL, 0, 3},
        {PLUG_SELECT_HOOK, 2, 1},
        {PLUG_SELECT_HOOK, 0, 0}, // hook 0 matches no plug, not the one without a hook
        {PLUG_SELECT_KIND, (int32_t)PLUG_KIND_FILE_IMPORTER, 2},
        {PLUG_SELECT_KIND, (int32_t)PLUG_FOURCC('x', 'p', 'r', 't'), 1},
        {PLUG_FOURCC('n', 'o', 'n', 'e'), 0, 0},
    };
    for (const Case &c : cases) {
        int reached = 0;
        plug_iterate(e, c.selector, c.value, count_action, &reached);
        EXPECT_EQ(reached, c.reached) << std::hex << c.selector << " " << c.value;
    }
    int reached = 0;
    iterate(e, count_calls, 0, count_action, &reached);
    EXPECT_EQ(reached, 3);
}

TEST_F(LookupTest, ReinstallingAKindRegistersAgain) {
    link("tp_a.plg", "A.plg");
    link("tp_xprt.plg", "X.plg");
    ASSERT_NE(build(), nullptr);
    plg_iterate_install((int32_t)PLUG_KIND_FILE_IMPORTER);
    // The second install appends an entry instead of replacing the first, so the value of A moves
    // from 1 to 2. X is of another kind and is left alone.
    EXPECT_EQ(plug_registry_count(), 2);
    EXPECT_EQ(state_of(plug_at(0))->install_value, 2);
    EXPECT_EQ(state_of(plug_at(1))->install_value, 0);
}

TEST_F(LookupTest, TheCountryReachesEveryPlug) {
    link("tp_a.plg", "A.plg");
    link("tp_xprt.plg", "X.plg");
    ASSERT_NE(build(0, PLUG_COUNTRY_ENGLISH), nullptr);
    // Changes the host's own value and informs the plugs, whatever their kind, after they were
    // installed.
    plg_set_country(PLUG_COUNTRY_FRENCH);
    EXPECT_EQ(plug_engine_get_host_country(plug_engine_global()), PLUG_COUNTRY_FRENCH);
    EXPECT_EQ(state_of(plug_at(0))->country, PLUG_COUNTRY_FRENCH);
    EXPECT_EQ(state_of(plug_at(1))->country, PLUG_COUNTRY_FRENCH);
}

TEST(PlugTexts, TableAndCountries) {
    // The text is chosen by base + id: 500 + 12 gives the second language's version of 12. Ids 0
    // and 13 lie outside the table, and INT32_MAX + 1 must be refused without overflowing.
    struct Case {
        int32_t base, id;
        int32_t result;
        const char *text;
    } cases[] = {
        {0, 1, 0, "Plug"},
        {0, 12, 0, "This command is not associated with a plug"},
        {500, 4, 0, "Erreur en écriture"},
        {500, 12, 0, "Commande non associée à un module externe"},
        {0, 13, PLUG_ERR_NO_RESOURCE, ""},
        {1000, 5, PLUG_ERR_NO_RESOURCE, ""},
        {0, 0, PLUG_ERR_NO_RESOURCE, ""},
        {INT32_MAX, 1, PLUG_ERR_NO_RESOURCE, ""},
    };
    for (const Case &c : cases) {
        char buffer[512] = "x";
        // The sum in the failure text is widened to 64 bits because the INT32_MAX row would
        // overflow in 32.
        EXPECT_EQ(load_text(nullptr, c.base, c.id, buffer), c.result) << c.base + (int64_t)c.id;
        EXPECT_STREQ(buffer, c.text);
    }
    plug_engine e;
    plug_engine_construct(&e);
    EXPECT_EQ(e.host_country, 1);
    EXPECT_EQ(e.message_verbose, 1);
    EXPECT_EQ(e.initialised, 0);
    EXPECT_EQ(e.plugs, nullptr);
    // Country 1 puts the id in the second block of texts, 500 + 5 = 505.
    EXPECT_EQ(map_country(&e, 5), 505);
    e.host_country = INT32_MAX; // a country from a plug cannot overflow the string id
    EXPECT_EQ(map_country(&e, 5), -1);
}

} // namespace
} // namespace plugtest
