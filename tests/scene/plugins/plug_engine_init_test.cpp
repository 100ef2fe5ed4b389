// The engine's init over Plug folders: which files are installed or refused with which code,
// what is reported, the install values and the data-type registry.
#include "tests/scene/plugins/plug_fixture.h"

#include <vector>

namespace plugtest {
namespace {

struct Placed {
    const char *source; // a fixture, "shipped:<name>", or "text" for a text file with a marker
    const char *as;
    // Asks for a real file instead of a link, for the row that changes the file's mode.
    bool copy = false;
};

struct Expect {
    const char *as;
    // 0 means not refused, which is not always a working plug: a main_entry that answers null also
    // gets 0, with a line in the log.
    int32_t code;
};

struct InitCase {
    const char *what;
    std::vector<Placed> files;
    // Whether build() returns an engine. The rows make it fail through the Plug folder or one of
    // the two .qnr modules; a bad plug alone leaves it true.
    bool built;
    // Only the files named here are checked, so a row may place others without stating their
    // outcome.
    std::vector<Expect> outcomes;
    std::vector<const char *> log_has; // texts the error log must hold
    int log_line_count;                // -1: not checked
    // Runs after the files are placed and before the build, so it can change the modes of what is
    // there.
    void (*prepare)(const fs::path &program) = nullptr;
};

// The two modules that the engine itself needs. Rows that test plugs start from both, and rows
// that test a failed build drop or replace one.
const Placed vopr{"shipped:Vopr.qnr", "Vopr.qnr"};
const Placed root21{"plg_root_21.qnr", "plg_root.qnr"};

void folder_open_to_all(const fs::path &program) { fs::permissions(program / "Plug", fs::perms::all); }
void plug_writable_by_all(const fs::path &program) {
    // Permissions are applied through a link to its target, so with a linked A.plg this would
    // change the fixture shared with other tests.
    fs::permissions(program / "Plug/A.plg", fs::perms(0666), fs::perm_options::replace);
}

// Code 15 goes with a marker that is absent or at 1.0 or 1.5, and with a missing plg_root; code 8
// with a file that fails later or is writable by others. A refused plug does not stop the ones
// after it: with A at 1.0, a good B and a text file C the codes are 15, 0 and 8, and the log has
// two lines.
const InitCase init_cases[] = {
    {"two importers",
     {vopr, root21, {"tp_a.plg", "A.plg"}, {"tp_b.plg", "B.plg"}},
     true,
     {{"Vopr.qnr", 0}, {"plg_root.qnr", 0}, {"A.plg", 0}, {"B.plg", 0}},
     {},
     0},
    {"Vopr at 1.5",
     {{"vopr_15.qnr", "Vopr.qnr"}, root21, {"tp_a.plg", "A.plg"}},
     false,
     {{"Vopr.qnr", 15}},
     {"Vopr.qnr", "(15)"},
     1},
    {"Vopr without marker",
     {{"vopr_no_marker.qnr", "Vopr.qnr"}, root21},
     false,
     {{"Vopr.qnr", 15}},
     {"Vopr.qnr", "(15)"},
     1},
    {"Vopr without main_entry",
     {{"vopr_no_entry.qnr", "Vopr.qnr"}, root21},
     false,
     {{"Vopr.qnr", 8}},
     {"Unable to load module", "Vopr.qnr", "main_entry", "(8)"},
     1},
    {"no plg_root", {vopr}, false, {{"plg_root.qnr", 15}}, {"plg_root.qnr", "(15)"}, 1},
    {"A without main_entry, then B",
     {vopr, root21, {"tp_no_entry.plg", "A.plg"}, {"tp_b.plg", "B.plg"}},
     true,
     {{"A.plg", 8}, {"B.plg", 0}},
     {"Unable to load module: A.plg: ", "main_entry", "(8)"},
     1},
    {"A whose main_entry answers none",
     {vopr, root21, {"tp_null_entry.plg", "A.plg"}},
     true,
     {{"A.plg", 0}},
     {"A.plg: Not enough memory (0)"},
     1},
    {"A at 1.0 and a text file",
     {vopr, root21, {"tp_v10.plg", "A.plg"}, {"tp_b.plg", "B.plg"}, {"text", "C.plg"}},
     true,
     {{"A.plg", 15}, {"B.plg", 0}, {"C.plg", 8}},
     {"A.plg", "(15)", "Unable to load module: C.plg: ", "(8)"},
     2},
    {"A without marker", {vopr, root21, {"tp_no_marker.plg", "A.plg"}}, true, {{"A.plg", 15}}, {"(15)"}, 1},
    {"a table without the command slot",
     {vopr, root21, {"tp_no_command.plg", "A.plg"}},
     true,
     {{"A.plg", 8}},
     {"A.plg: its operation table lacks a slot (8)"},
     1},
    {"Plug folder open to all",
     {vopr, root21, {"tp_a.plg", "A.plg"}},
     false,
     {{"Plug", 8}},
     {"writable by others", "(8)"},
     1,
     folder_open_to_all},
    {"A writable by all",
     {vopr, root21, {"tp_a.plg", "A.plg", true}, {"tp_b.plg", "B.plg"}},
     true,
     {{"A.plg", 8}, {"B.plg", 0}},
     {"A.plg: writable by others (8)"},
     1,
     plug_writable_by_all},
};

class InitTest : public PlugTest {
  protected:
    void place(const Placed &p) {
        std::string source = p.source;
        if (source == "text") {
            // A marker that passes, so that the loader itself refuses the file.
            std::ofstream(program / "Plug" / p.as) << "PLUGFILEVERSION=2.0.0\nnot a module\n";
        } else if (source.rfind("shipped:", 0) == 0) {
            // rfind from position 0 tests for the prefix, and "shipped:" has 8 characters, so the
            // rest is the file name.
            link(shipped_path(source.substr(8)), p.as);
        } else if (p.copy) {
            copy(source, p.as);
        } else {
            link(source, p.as);
        }
    }
};

TEST_F(InitTest, FoldersTable) {
    for (const InitCase &c : init_cases) {
        SCOPED_TRACE(c.what);
        // The framework runs SetUp once per test, so each row first drops the state of the one
        // before and makes its own. The last row is left for the framework's own TearDown.
        TearDown();
        SetUp();
        for (const Placed &p : c.files)
            place(p);
        if (c.prepare)
            c.prepare(program);
        plug_engine *e = build();
        EXPECT_EQ(e != nullptr, c.built);
        if (e) {
            EXPECT_EQ(e->initialised, 1);
        }
        for (const Expect &x : c.outcomes) {
            const PlugOutcome *o = outcome_of(x.as);
            // The pointer is read next, so a missing outcome ends the whole test, later rows
            // included.
            ASSERT_NE(o, nullptr) << x.as;
            EXPECT_EQ(o->code, x.code) << x.as;
        }
        std::string log = error_log();
        for (const char *text : c.log_has)
            EXPECT_NE(log.find(text), std::string::npos) << text << " in " << log;
        if (c.log_line_count >= 0) {
            EXPECT_EQ(log_lines(), c.log_line_count) << log;
        }
    }
}

TEST_F(InitTest, PathLimits) {
    struct Case {
        std::size_t folder_length; // of the Plug folder's path
        const char *file;
        bool installed;
        const char *log_has; // null: an empty log
    } cases[] = {
        {253, "A.plg", true, nullptr},                              // a file path of 259
        {253, "AB.plg", false, "plug file path too long, skipped"}, // 260
        {254, "A.plg", false, "plug folder path too long, not scanned"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.folder_length) + " " + c.file);
        TearDown();
        SetUp();
        // The path is program + "/" + padding + "/Plug", and "//Plug" counts both separators. For
        // a program path of 40 characters and a length of 253 the padding is 253 - 40 - 6 = 207.
        // The subtraction is unsigned, so the program path has to stay shorter than 247.
        std::size_t pad = c.folder_length - program.string().size() - std::string("//Plug").size();
        fs::path deep = program / std::string(pad, 'd');
        fs::create_directories(deep / "Plug");
        ASSERT_EQ((deep / "Plug").string().size(), c.folder_length);
        // The engine looks for Plug under this folder, so it must be moved before the build, and
        // the links are made by hand in the deeper folder.
        plat_set_program_folder(deep.string());
        fs::create_symlink(shipped_path("Vopr.qnr"), deep / "Plug/Vopr.qnr");
        fs::create_symlink(shipped_path("plg_root.qnr"), deep / "Plug/plg_root.qnr");
        fs::create_symlink(fixture_path("tp_a.plg"), deep / "Plug" / c.file);
        plug_engine *e = build();
        // The limits bear on plugs only. Vopr.qnr already has a path of 253 + 1 + 8 = 262
        // characters here, and the engine is still built, even in the row where the folder is not
        // scanned.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(tableau_dyn_get_count(e->plugs), c.installed ? 1u : 0u);
        std::string log = error_log();
        if (c.log_has) {
            EXPECT_NE(log.find(c.log_has), std::string::npos) << log;
            EXPECT_EQ(log_lines(), 1);
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(InitTest, TwoImportersFillTheRegistry) {
    ship_engine_modules();
    link("tp_a.plg", "A.plg");
    link("tp_b.plg", "B.plg");
    plug_engine *e = build();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(tableau_dyn_get_count(e->plugs), 2u);
    // An importer's install value is its place in the registry, counted from 1.
    EXPECT_EQ(state_of(plug_at(0))->install_value, 1);
    EXPECT_EQ(state_of(plug_at(1))->install_value, 2);
    // Each entry is a name and a pattern, both closed by a zero, and one more zero closes the
    // list. sizeof also counts the literal's own terminator, so one is taken off, leaving 17 bytes
    // to compare. The explicit lengths are needed because a C string would stop after "A".
    const char expected[] = "A\0*.dxf\0B\0*.3ds\0\0";
    EXPECT_EQ(std::string(plug_registry_text(), sizeof expected - 1),
              std::string(expected, sizeof expected - 1));
    EXPECT_EQ(plug_registry_count(), 2);
    // Every plug was told the host's country before it was installed.
    EXPECT_EQ(state_of(plug_at(0))->country, PLUG_COUNTRY_ENGLISH);
}

TEST_F(InitTest, PlugsOfOtherKindsOrBadValuesRegisterNothing) {
    struct Case {
        const char *fixture;
        int reports;
    } cases[] = {{"tp_xprt.plg", 0}, {"tp_name_no_zero.plg", 1}, {"tp_code_zero.plg", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        TearDown();
        SetUp();
        ship_engine_modules();
        // A registers first, so the checks below show that X neither adds an entry nor disturbs
        // the one already there.
        link("tp_a.plg", "A.plg");
        link(c.fixture, "X.plg");
        ASSERT_NE(build(), nullptr);
        const PlugOutcome *o = outcome_of("X.plg");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->code, 0);
        // Code 0 with install value 0: the plug was not refused, but it holds no place in the
        // registry. A plug of another kind gets there silently, while a bad name or code costs one
        // report.
        EXPECT_EQ(o->install_value, 0);
        EXPECT_EQ(state_of(o->plug)->install_value, 0);
        EXPECT_EQ(plug_registry_count(), 1);
        const char expected[] = "A\0*.dxf\0\0";
        EXPECT_EQ(std::string(plug_registry_text(), sizeof expected - 1),
                  std::string(expected, sizeof expected - 1));
        EXPECT_EQ(log_lines(), c.reports) << error_log();
    }
}

TEST_F(InitTest, ReportsReachTheWindowOnlyWhereTheRulesShowThem) {
    // A version refusal is a system message: logged always, shown only when verbose.
    ship_engine_modules();
    link("tp_v10.plg", "A.plg");
    ASSERT_NE(build(0), nullptr);
    // Without the verbose flag the message buffer stays empty although the log has its line.
    EXPECT_STREQ(msg_buffer, "");
    EXPECT_EQ(log_lines(), 1);
    plg_delete();
    ASSERT_NE(build(PLUG_MESSAGE_VERBOSE), nullptr);
    // The log keeps growing over both builds, so this half looks at the buffer alone.
    EXPECT_NE(std::string(msg_buffer).find("(15)"), std::string::npos) << msg_buffer;
}

TEST_F(InitTest, TheProgramsExportsServeAPlug) {
    // The fixture calls tableau_dyn_add_info and plg_get_plug_name from its main_entry.
    ship_engine_modules();
    link("tp_a.plg", "A.plg");
    link("tp_calls_host.plg", "H.plg");
    ASSERT_NE(build(), nullptr);
    // H.plg sorts after A.plg, hence index 1. The fixture noted the results of its calls in this
    // state while its main_entry ran.
    testplug_state *s = state_of(plug_at(1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->host_add_ok, 1);
    EXPECT_EQ(s->host_count, 1u);
    EXPECT_EQ(s->host_name_ok, 1);
    // The name could be answered only because A was already in the engine's list when the code of
    // H ran.
    EXPECT_STREQ(s->host_name, "A");
}

TEST_F(InitTest, ASecondBuildReplacesTheFirst) {
    ship_engine_modules();
    link("tp_a.plg", "A.plg");
    plug_engine *first = build();
    ASSERT_NE(first, nullptr);
    quenor_plug *plug = plug_at(0);
    // Built without plg_delete in between, so replacing the old engine is left to the build. first
    // must not be used from here on.
    plug_engine *second = build();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(plug_engine_global(), second);
    // The module stayed loaded: the same plug object comes back.
    EXPECT_EQ(plug_at(0), plug);
    plg_delete();
    EXPECT_EQ(plug_engine_global(), nullptr);
    char name[512] = "x";
    // With no engine the exported function still answers, giving 0 and clearing the buffer.
    EXPECT_EQ(plg_get_plug_name(0, name), 0);
    EXPECT_STREQ(name, "");
}

} // namespace
} // namespace plugtest
