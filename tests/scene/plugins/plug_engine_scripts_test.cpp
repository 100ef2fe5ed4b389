// Scripts: the calls a plug and the host see around a file import, the results that stand, what
// is reported and where, refused nested scripts and exceptions kept out of the interface.
#include "tests/scene/plugins/plug_fixture.h"

#include "core/utf8.h"

namespace plugtest {
namespace {

// Runs scripts through the engine's C calls and checks the order of calls, the result, the error
// log and the message buffer. start builds the engine on the linked plugs and fetches each plug's
// record; a test then turns the knobs in that record and runs a script by hook, by plug or by file
// name. The knobs must be set after start, since a plug clears its record in main_entry. Pointing
// host_log at the same record puts the host's begin and end in line with the plug's own calls.
class ScriptTest : public PlugTest {
  protected:
    // Plug A ('.dxf', hook 1) and the C++ plug T (hook 2), which can throw.
    void SetUp() override {
        PlugTest::SetUp();
        ship_engine_modules();
        link("tp_a.plg", "A.plg");
        link("tp_throw.plg", "T.plg");
    }
    void start(int32_t verbose = 0, int32_t country = PLUG_COUNTRY_ENGLISH) {
        ASSERT_NE(build(verbose, country), nullptr);
        a = state_of(plug_at(0));
        t = state_of(plug_at(1));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(t, nullptr);
        // Whatever loading the plugs logged goes away here, so a later check sees only the lines a
        // script wrote.
        std::remove(error_log_path());
    }
    // Points into the static data of the loaded plug module, so it belongs to the engine that
    // start just built.
    testplug_state *a = nullptr;
    testplug_state *t = nullptr;
};

struct ScriptCase {
    const char *what;
    bool throwing_plug; // run on T instead of A
    int32_t open, begin, run, finish, run_action;
    // Expected log text. host_note writes begin and end bare, while the plug's own calls gain a
    // '+' when the call-back names that plug as current.
    const char *calls;
    int32_t result;
    const char *log_has; // null: the error log stays empty
};

// A non-zero open skips begin, run and end, and a non-zero begin skips run and end, yet finish is
// called in each row. The first non-zero answer stands: run 2 and finish 7 give 2, while run 0 and
// finish 7 give 7. A throw from run still reaches end and finish and turns into 6, or 9 for
// std::bad_alloc.
const ScriptCase script_cases[] = {
    {"all answer 0", false, 0, 0, 0, 0, TESTPLUG_RUN_PLAIN, "open+;begin;run+;end;finish+;", 0, nullptr},
    {"open answers 5", false, 5, 0, 0, 0, TESTPLUG_RUN_PLAIN, "open+;finish+;", 5,
     "End of file encountered (5)"},
    {"begin answers 3", false, 0, 3, 0, 0, TESTPLUG_RUN_PLAIN, "open+;begin;finish+;", 3,
     "Error reading file (3)"},
    {"run answers -4", false, 0, 0, -4, 0, TESTPLUG_RUN_PLAIN, "open+;begin;run+;end;finish+;", -4,
     "A.plg  own error -4 (-4)"},
    {"finish answers 7 after a run of 0", false, 0, 0, 0, 7, TESTPLUG_RUN_PLAIN,
     "open+;begin;run+;end;finish+;", 7, "Error closing file (7)"},
    {"the run stands over finish", false, 0, 0, 2, 7, TESTPLUG_RUN_PLAIN, "open+;begin;run+;end;finish+;", 2,
     "Error opening file (2)"},
    {"run throws", true, 0, 0, 0, 0, TESTPLUG_RUN_THROW, "open+;begin;run+;end;finish+;", 6,
     "Error in file (6)"},
    {"run runs out of memory", true, 0, 0, 0, 0, TESTPLUG_RUN_THROW_MEMORY, "open+;begin;run+;end;finish+;",
     9, "Not enough memory (9)"},
};

TEST_F(ScriptTest, FileScriptTable) {
    for (const ScriptCase &c : script_cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new folder and engine, so no knob, log line or message carries over; the
        // framework's own SetUp and TearDown pair with the first and last round.
        TearDown();
        SetUp();
        start();
        testplug_state *s = c.throwing_plug ? t : a;
        host_log = s;
        s->open_result = c.open;
        s->run_result = c.run;
        s->finish_result = c.finish;
        s->run_action = c.run_action;
        begin_result = c.begin;
        char path[] = "/docs/scene.dxf";
        int32_t hook = c.throwing_plug ? 2 : 1;
        EXPECT_EQ(plg_script_fich_hook(hook, path), c.result);
        EXPECT_STREQ(s->log, c.calls);
        EXPECT_STREQ(s->open_path, path);
        // Has to hold after a throw too, or later commands would still go to this plug.
        EXPECT_EQ(callback->current_plug, nullptr);
        std::string log = error_log();
        if (c.log_has) {
            EXPECT_NE(log.find(c.log_has), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(ScriptTest, StandardTextsFollowTheCountryAndTheWindowTheVerbosity) {
    struct Case {
        int32_t verbose, country;
        const char *text;
        bool shown;
    } cases[] = {
        {1, 0, "End of file encountered", true},
        {1, 1, "Fin de fichier rencontrée", true},
        {1, 2, "End of file encountered", true}, // a country without texts of its own
        {0, 1, "Fin de fichier rencontrée", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        start(c.verbose, c.country);
        a->open_result = 5;
        char path[] = "scene.dxf";
        EXPECT_EQ(plg_script_fich_hook(1, path), 5);
        EXPECT_NE(error_log().find(std::string(c.text) + " (5)"), std::string::npos) << error_log();
        // SetUp emptied the buffer, so a text found here comes from this script; at verbosity 0
        // the same error stays in the log alone.
        EXPECT_EQ(std::string(msg_buffer).find(c.text) != std::string::npos, c.shown) << msg_buffer;
    }
}

// Code 5 at verbosity 0 stays out of the message buffer in the test above, but a negative code
// such as -4 gets its text from the plug and is shown even then.
TEST_F(ScriptTest, APlugsOwnErrorIsShownWhateverTheVerbosity) {
    start(0);
    a->run_result = -4;
    char path[] = "scene.dxf";
    EXPECT_EQ(plg_script_fich_hook(1, path), -4);
    EXPECT_NE(std::string(msg_buffer).find("A.plg  own error -4"), std::string::npos) << msg_buffer;
}

TEST_F(ScriptTest, AReportIsCutOnACharacterBoundary) {
    std::string text;
    // 600 bytes of two-byte characters: a cut at a plain byte count could leave a lone 0xC3 at the
    // end, which is not valid UTF-8.
    for (int i = 0; i < 300; ++i)
        text += "\xC3\xA9"; // é
    plug_report(nullptr, text, 6, true);
    EXPECT_LE(std::strlen(msg_buffer), sizeof msg_buffer - 1);
    EXPECT_TRUE(utf8_valid(msg_buffer));
    EXPECT_EQ(error_log(), std::string(msg_buffer) + "\n"); // the log holds the same one line
    std::remove(error_log_path());
    // Both line breaks turn into spaces, so the text ends in one space and a second one stands
    // before the bracket. A null plug leaves the part before the colon empty.
    plug_report(nullptr, "two\nlines\r", 6, false);
    EXPECT_EQ(error_log(), ": two lines  (6)\n");
}

TEST_F(ScriptTest, ANestedScriptIsRefusedAndTheOuterGoesOn) {
    start();
    // The plug runs its own hook from inside run and then answers run_result, still 0, so the
    // refusal inside does not change the outer result.
    a->run_action = TESTPLUG_RUN_NEST;
    char path[] = "scene.dxf";
    EXPECT_EQ(plg_script_fich_hook(1, path), 0);
    EXPECT_EQ(a->inner_result, PLUG_ERR_BUSY);
    EXPECT_STREQ(a->log, "open+;run+;finish+;"); // the inner script called nothing
    EXPECT_EQ(error_log(), "");                  // and showed nothing
}

TEST_F(ScriptTest, NothingToRunAnswers12AndShowsNothing) {
    start();
    char path[] = "scene.dxf";
    EXPECT_EQ(plg_script_fich_hook(0, path), PLUG_ERR_NO_PLUG);
    EXPECT_EQ(plg_script_fich_hook(9, path), PLUG_ERR_NO_PLUG);
    EXPECT_EQ(plg_script_simple_hook(9), PLUG_ERR_NO_PLUG);
    // Read before plg_delete, as both records live in the plug modules that the engine loaded.
    EXPECT_STREQ(a->log, "");
    EXPECT_STREQ(t->log, "");
    plg_delete();
    EXPECT_EQ(plg_script_fich_hook(1, path), PLUG_ERR_NO_PLUG);
    // Without an engine a null plug answers PLUG_ERR_NO_PLUG; with one standing, as the next test
    // shows, it answers 0.
    EXPECT_EQ(plg_script_simple(nullptr), PLUG_ERR_NO_PLUG);
    EXPECT_EQ(error_log(), "");
    EXPECT_STREQ(msg_buffer, "");
}

TEST_F(ScriptTest, SimpleScriptsAndTheFirstPlugOfAHook) {
    start();
    // Both plugs claim hook 5, and only the first in the engine's list, A, runs.
    a->hook_override = t->hook_override = 5;
    EXPECT_EQ(plg_script_simple_hook(5), 0);
    EXPECT_STREQ(a->log, "open;run;finish;"); // no current plug, no host calls
    EXPECT_STREQ(t->log, "");
    // log_call appends at the terminator, so one zero byte is enough to start a new record.
    a->log[0] = '\0';
    a->open_result = 3;
    a->finish_result = 4;
    // Open's 3 skips run and stands over the 4 that finish answers.
    EXPECT_EQ(plg_script_simple(plug_at(0)), 3);
    EXPECT_STREQ(a->log, "open;finish;");
    EXPECT_EQ(plg_script_simple(nullptr), 0);
}

TEST_F(ScriptTest, AScriptByDataFile) {
    start();
    char dxf[] = "/docs/scene.DXF";
    // The ending is matched whatever its case: .DXF reaches the plug whose code is '.dxf'.
    EXPECT_EQ(plug_engine_script_fich_file_name(plug_engine_global(), dxf), 0);
    EXPECT_STREQ(a->log, "open+;run+;finish+;");
    char other[] = "/docs/scene.abc";
    EXPECT_EQ(plug_engine_script_fich_file_name(plug_engine_global(), other), PLUG_ERR_NO_PLUG);
}

} // namespace
} // namespace plugtest
