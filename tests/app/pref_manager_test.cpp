// Tests of the preference store and the language list.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "tests/app/prefs_fixture.h"

using tessarine::pref_manager;

namespace {

using StoreTest = TempConfigTest;

// Runs f and returns the text of the std::exception it raises, so that a test can compare the
// exact message. When nothing is raised the fixed text comes back instead, and the comparison
// fails with a readable reason rather than passing unnoticed.
std::string what_of(const std::function<void()> &f) {
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Reads the whole error log afresh on each call. A log that does not exist gives an empty text, so
// a search in it simply finds nothing.
std::string log_text() {
    std::ifstream in(error_log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Checks both directions of the type tag: an integer refuses to be read as a string, and a string
// as an integer. The raw file is compared byte for byte, so 12 must be stored as exactly eleven
// bytes, nine of tag and two of digits.
TEST_F(StoreTest, IntegersAreStoredWithTheirTagAndReadOnlyAsIntegers) {
    pref_manager store("tessarine");
    store.set_integer("a", 12);
    EXPECT_EQ(read_raw("a"), "<integer>12") << "no terminator, no newline";
    EXPECT_EQ(store.get_integer("a"), 12);
    EXPECT_EQ(what_of([&] { store.get_string("a"); }), "Unexpected value type");
    store.set_string("s", "text\twith tab");
    EXPECT_EQ(store.get_string("s"), "text\twith tab");
    EXPECT_EQ(what_of([&] { store.get_integer("s"); }), "Unexpected value type");
}

// A rewrite is recognised by the inode: the store renames a new file over the old one, so an
// unchanged inode means that no write took place. Time stamps would be weaker evidence, since two
// quick writes can carry the same time.
TEST_F(StoreTest, AnUnchangedValueIsNotWrittenAgain) {
    pref_manager store("tessarine");
    store.set_integer("same", 7);
    struct stat before {};
    ASSERT_EQ(stat((store_folder() / "same").c_str(), &before), 0);
    store.set_integer("same", 7);
    struct stat after {};
    ASSERT_EQ(stat((store_folder() / "same").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "no new file was renamed over it";
    store.set_integer("same", 8);
    ASSERT_EQ(stat((store_folder() / "same").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(read_raw("same"), "<integer>8");
    store.set_string("same", "8"); // the tag differs: written
    EXPECT_EQ(read_raw("same"), "<string>8");
}

TEST_F(StoreTest, StoredTextsReadAsTheFormatSays) {
    // The size is given apart from the bytes because some texts hold a zero byte, where a string
    // built from the bare pointer would stop. For example "<integer>7\0junk" counts 9 + 1 + 1 + 4
    // = 15 bytes, all of which must reach the file.
    struct Case {
        const char *bytes;
        std::size_t size;
        int integer;
    };
    const Case cases[] = {
        {"<integer>", 9, 0},         // the tag alone
        {"<integer>12\0", 12, 12},   // stored by another tool with a terminator
        {"<integer>7\0junk", 15, 7}, // up to the first zero byte
        {"<integer>abc", 12, 0},     // no number
        {"<integer>-45", 12, -45},
    };
    pref_manager store("tessarine");
    for (const Case &c : cases) {
        write_raw("v", std::string(c.bytes, c.size));
        EXPECT_EQ(store.get_integer("v"), c.integer) << std::string(c.bytes, c.size);
    }
    // A file without a leading tag is reported as a wrong type, not as a missing preference.
    write_raw("v", "no tag at all");
    EXPECT_EQ(what_of([&] { store.get_integer("v"); }), "Unexpected value type");
    write_raw("v", "<string>\0hidden");
    EXPECT_EQ(store.get_string("v"), "");
}

TEST_F(StoreTest, MissingValuesAndBadNamesAreNotFound) {
    pref_manager store("tessarine");
    EXPECT_EQ(what_of([&] { store.get_integer("absent"); }), "preference not found");
    EXPECT_THROW(store.get_string("absent"), pref_manager::exception_preferences_non_trouvees);
    // A name that is no plain word could leave the folder: refused both ways.
    write_raw("x", "<string>outside");
    // With this folder in place the path sub/x could be written to, so the refusal expected below
    // has to come from the name and not from a missing directory.
    std::filesystem::create_directories(store_folder() / "sub");
    for (const char *name : {"../x", "sub/x", "", "a b", "a.b"}) {
        // The two directions differ in what they promise: writing a bad name raises some standard
        // exception, while reading one raises the same type as an absent value, so callers that
        // handle absence also handle a bad name.
        EXPECT_THROW(store.set_string(name, "v"), std::exception) << name;
        EXPECT_THROW(store.get_string(name), pref_manager::exception_preferences_non_trouvees) << name;
    }
    // From the store's folder "../x" leads to this path, so a file here would mean that the
    // refused write had still left the folder.
    EXPECT_FALSE(std::filesystem::exists(store_folder().parent_path() / "x"));
}

TEST_F(StoreTest, ReadsAreBoundedTo64KB) {
    std::string big = "<string>" + std::string(100000, 'a');
    write_raw("big", big);
    pref_manager store("tessarine");
    // The bound counts the bytes of the file, tag included: of 65536 bytes read, 8 are "<string>",
    // which leaves 65528 characters. The longer value is cut without an exception.
    EXPECT_EQ(store.get_string("big").size(), 65536u - 8u);
}

TEST_F(StoreTest, TheFolderFollowsXdgConfigHomeOrHome) {
    EXPECT_EQ(tessarine::pref_store_folder("t"), (root / "config" / "t").string());
    setenv("HOME", (root / "home").c_str(), 1);
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile. Each of the three values must lead to .config under HOME, because only an absolute
    // XDG_CONFIG_HOME counts.
    for (const char *xdg : {(const char *)nullptr, "", "config"}) { // unset, empty, relative
        if (!xdg)
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", xdg, 1);
        // The store is constructed inside the loop, after the variable has changed, so each round
        // starts under its own environment.
        pref_manager store("tessarine");
        store.set_integer("k", 3);
        // read_raw builds its path from the fixture's root and not from the environment, so it
        // still looks in the former XDG folder, where nothing may have appeared.
        EXPECT_EQ(read_raw("k", "tessarine"), "") << "not in the XDG folder";
        std::ifstream in(root / "home" / ".config" / "tessarine" / "k");
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "<integer>3");
    }
}

TEST_F(StoreTest, BadTagsAndUnreachableFoldersRaise) {
    EXPECT_THROW(pref_manager(nullptr), std::exception);
    EXPECT_THROW(pref_manager(""), std::exception);
    // A file where the folder should be.
    std::filesystem::create_directories(root / "config");
    // The temporary stream is closed at the end of this statement, so the file already stands
    // where the store wants its folder when the constructor runs below.
    std::ofstream(root / "config" / "blocked") << "x";
    // The constructor alone must raise: the folder is opened there, before a value is read or
    // written.
    EXPECT_EQ(what_of([] { pref_manager("blocked"); }), "can't open ApplTag key");
}

TEST_F(StoreTest, AFailedWriteRaisesIsLoggedAndKeepsTheOldValue) {
    // The write fails through a file size limit, which holds for every user (root writes into
    // read-only folders); the error log is a fresh file that the limit leaves room for.
    const char *data_home = std::getenv("XDG_DATA_HOME");
    // The text is copied because the pointer from getenv may no longer be valid after the setenv
    // below. Later the pointer is only tested for null, to tell whether the variable was set at
    // all.
    std::string saved_data_home = data_home ? data_home : "";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    pref_manager store("tessarine");
    store.set_string("kept", "old");
    std::string big(4000, 'n');
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the file size limit sends SIGXFSZ, which ends the process by default. With the
    // signal ignored the write fails with an error instead, and the store can report it.
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The old value,
    // 11 bytes with its tag, fits under 1000 bytes; the new one needs 4008 and cannot be written
    // whole.
    limit.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The outcome is kept in a flag and checked once the limit is lifted, because the limit
    // applies to every file the process writes, test output sent to a file included.
    bool raised = false;
    try {
        store.set_string("kept", big.c_str());
    } catch (const std::exception &) {
        raised = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_TRUE(raised);
    // The old value has to survive in full, so a failed write may not have touched the existing
    // file.
    EXPECT_EQ(store.get_string("kept"), "old");
    EXPECT_NE(log_text().find("cannot write the preference kept"), std::string::npos);
    data_home ? setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1) : unsetenv("XDG_DATA_HOME");

    // Root is not held back by folder permissions, so this part would see no failure when run as
    // root.
    if (geteuid() != 0) { // a read-only folder, where the user's rights hold
        chmod(store_folder().c_str(), 0500);
        EXPECT_THROW(store.set_integer("kept", 6), std::exception);
        // The rights are given back before the value is read, so that the check depends on the
        // failed write alone.
        chmod(store_folder().c_str(), 0700);
        EXPECT_EQ(store.get_string("kept"), "old");
    }
}

// ---- The language list ----------------------------------------------------------------------------

class LanguageListTest : public ::testing::Test {
  protected:
    // Points the shell's first path at one of the test language folders, after dirs_init. A test
    // calls this before it builds the list.
    void use(const char *folder) {
        dirs_init();
        shell_paths_set((std::string(TESSARINE_TEST_DATA) + "/lang/" + folder).c_str(), nullptr);
    }
    void TearDown() override { shell_paths_set(nullptr, nullptr); }
};

// The numbers 0, 1 and 5 show that a record's number is not its position: gaps are allowed, and
// the list is only sorted by number.
TEST_F(LanguageListTest, HeadersGiveTheRecordsInNumberOrder) {
    use("list");
    std::vector<LanguageRecord> list = language_list_build();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].number, 0);
    EXPECT_EQ(list[0].name, "Français");
    EXPECT_EQ(list[1].number, 1);
    EXPECT_EQ(list[1].name, "English") << "up to the second quote";
    EXPECT_EQ(list[1].tag, 3);
    ASSERT_EQ(list[1].fonts.size(), 1u);
    EXPECT_EQ(list[1].fonts[0].font_name, "Title");
    EXPECT_EQ(list[1].fonts[0].face_name, "DejaVu Sans");
    EXPECT_EQ(list[1].fonts[0].height, 14);
    EXPECT_EQ(list[2].number, 5);
    EXPECT_EQ(list[2].name, "Magyar") << "control characters are dropped";
}

// One bad header makes the whole build raise; the language is not quietly left out of the list.
TEST_F(LanguageListTest, AHeaderTagBelowOneRaises) {
    use("badtag");
    EXPECT_THROW(language_list_build(), std::exception);
}

// Fonts beyond the fifth are ignored without an error, and the first five keep their order, so
// index 4 holds f5.
TEST_F(LanguageListTest, AtMostFiveFontsAreRead) {
    use("fonts");
    std::vector<LanguageRecord> list = language_list_build();
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].fonts.size(), 5u);
    EXPECT_EQ(list[0].fonts[4].font_name, "f5");
    EXPECT_EQ(list[0].fonts[4].height, 15);
}

// LC_ALL goes before LC_MESSAGES, and that before LANG. An empty variable counts as unset, which
// is why "" with nl_NL and de_DE gives Nederlands. The part after the language may be missing or
// take another form, and a language without an entry gives English. The names are compared exactly
// as spelled here.
TEST(SystemLanguage, TheLocaleVariablesGiveTheName) {
    struct Case {
        const char *lc_all, *lc_messages, *lang, *name;
    };
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "Deutch"},
        {nullptr, nullptr, "el_GR.UTF-8", "English"},
        {nullptr, nullptr, "C", "English"},
        {nullptr, nullptr, nullptr, "English"},
        {"fr_FR@euro", nullptr, "de_DE.UTF-8", "Français"},
        {"", "nl_NL", "de_DE", "Nederlands"},
        {nullptr, nullptr, "zh_TW.UTF-8", "Chinese Simp."},
        {nullptr, nullptr, "pt", "Portuguese"},
    };
    const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // The values are copied before the loop changes the variables, and a separate flag records
    // whether each one existed, since an unset variable and an empty one must be restored
    // differently.
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char *v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const Case &c : cases) {
        const char *values[] = {c.lc_all, c.lc_messages, c.lang};
        // All three variables are set or removed in each round, so nothing from the previous case
        // or from the user's own locale can decide the result.
        for (int i = 0; i < 3; ++i)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_STREQ(system_language_name(), c.name) << (c.lang ? c.lang : "(unset)");
    }
    for (int i = 0; i < 3; ++i)
        had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

TEST(LanguageCode, TheTableGivesTwoLettersHighByteFirst) {
    // The first letter fills the high byte: 'e' is 101 and 'n' is 110, so the code is 101 * 256 +
    // 110 = 25966.
    EXPECT_EQ(language_code(1), ('e' << 8) | 'n');
    EXPECT_EQ(language_code(15), ('n' << 8) | 'o');
    EXPECT_EQ(language_code(0), ('f' << 8) | 'r');
    // Numbers without a code give 0, whether negative or not, so callers can test the result
    // instead of checking the number first.
    for (int none : {17, 19, -1, 20})
        EXPECT_EQ(language_code(none), 0) << none;
}

} // namespace
