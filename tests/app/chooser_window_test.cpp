// The chooser window driven with injected events on the shipped interface, in a temporary folder
// tree: folders, upper- and lower-case extensions, hidden names, a UTF-8 name, links that loop,
// dangle or lead to a folder, and a folder that vanishes before it is entered. Also the listing,
// pattern and path rules on their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/chooser_window.h"
#include "app/sysdialogs.h"
#include "app/toggles.h"
#include "platform/answers.h"
#include "platform/message_box.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

// Marks folders with a trailing slash, so one comparison of string lists checks the order and the
// kind of the entries together: a folder Docs becomes "Docs/", a file alpha.qdl stays as it is.
std::vector<std::string> names_of(const std::vector<ChooserEntry> &entries) {
    std::vector<std::string> names;
    for (const ChooserEntry &e : entries)
        names.push_back(e.folder ? e.name + "/" : e.name);
    return names;
}

// Fixture that builds a small folder tree below HOME and drives the real chooser window on it with
// injected pointer, button, key and wheel events. The tests read the outcome back through the
// chooser_window_ functions, not through the drawing.
class ChooserWindowTest : public std_windows::StandardWindows {
  protected:
    // The base set-up runs first and HOME must be set by the time it is read here. Answers and
    // questions queued by an earlier test are dropped, so a leftover one cannot answer for this
    // test.
    void SetUp() override {
        StandardWindows::SetUp();
        tree = (fs::path(std::getenv("HOME")) / "tree").string();
        make_tree();
        plat_answer_clear();
        plat_question_clear();
    }
    // Deletes the old tree and builds it anew, so it can be called again between the cases of one
    // test: whatever a case made vanish is back for the next.
    void make_tree() {
        fs::remove_all(tree);
        // The folders come before the files because an ofstream creates no missing folder;
        // Docs/inner.qdl and pics/x.tga would silently not be written.
        for (const char *d : {"Docs", "Docs/deep", "pics", ".hidden_dir", "gone"})
            fs::create_directories(tree + "/" + d);
        // One extension is in upper case to show that patterns ignore case, one name begins with a
        // dot to be hidden, and the bytes C3 A9 are é in UTF-8, so that name has more bytes than
        // characters.
        for (const char *f : {"alpha.qdl", "Beta.QDL", "gamma.tga", ".hidden.qdl", "\xC3\xA9t\xC3\xA9.qdl",
                              "zeta.qdl", "Docs/inner.qdl", "pics/x.tga"})
            std::ofstream(tree + "/" + f) << "data";
        fs::create_symlink("loop", tree + "/loop.qdl");
        fs::create_symlink(tree + "/nowhere", tree + "/dangling.qdl");
        // A link whose target is a folder: the listing must count it among the folders, and a
        // double click must enter it under the link's own name.
        fs::create_symlink(tree + "/Docs", tree + "/linkdir");
    }
    // The window is closed before its folder tree goes and before the base takes down what the
    // window stands on.
    void TearDown() override {
        chooser_window_close();
        plat_question_clear();
        fs::remove_all(tree);
        StandardWindows::TearDown();
    }

    // Opens the chooser on the given folder, or on the tree when none is given, and lets the
    // pending events run. Folder mode passes no filters, as there are no files to filter.
    void open(ChooserMode mode, const std::string &from = "") {
        // The request carries a bare pointer to this text. Keeping the string in the fixture lets
        // that pointer stay valid after this function has returned, for as long as the window is
        // open.
        start = from.empty() ? tree : from;
        ChooserRequest request{mode,
                               "Choose",
                               start.c_str(),
                               {{"Documents", "*.qdl"}, {"Pictures", "*.tga;*.bmp"}},
                               1,
                               "",
                               mode == ChooserMode::open};
        if (mode == ChooserMode::folder)
            request.filters.clear();
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after an unsuccessful open still run and fail on their own.
        ASSERT_EQ(chooser_window_open(request), 1);
        drain();
    }
    // Compares whole names, case included, and gives -1 for a name not listed; the vanish cases
    // rely on that -1 to see that the list was read again.
    static int index_of(const std::string &name) {
        const std::vector<ChooserEntry> &e = chooser_window_entries();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].name == name)
                return (int)i;
        return -1;
    }
    // A click on the line of a name (scrolled into view with the keys first when needed).
    static void click_name(const std::string &name) {
        int i = index_of(name);
        ASSERT_GE(i, 0) << name;
        int x = 0, y = 0;
        // Rows are counted from the first visible line, entries from the start of the list: with
        // the top at 3, entry 12 is row 9. An entry scrolled out of view has no point and fails
        // here.
        ASSERT_TRUE(chooser_window_row_point(i - chooser_window_top(), &x, &y)) << name;
        plat_inject_pointer(x, y);
        // Press and release are each followed by turns of the event loop, so the window handles
        // them as separate events. The clock is not moved here, which lets two calls in a row
        // count as a double click.
        plat_inject_button(true);
        turns();
        plat_inject_button(false);
        turns();
    }
    static void press_key(int sdl_key) {
        queue_key(sdl_key);
        turns();
    }
    static std::string field(int item) { return item_text(CHOOSER_WINDOW, item); }
    // Chooses row r of the filter popup: the button is pressed, and the popup's own loop moves to
    // the row and releases there.
    static void choose_filter(int r) {
        Control *button = item_control(CHOOSER_WINDOW, 4);
        ASSERT_NE(button, nullptr);
        popup_row = r;
        // The timer has to be set before the click, because the click runs the popup's own loop
        // and does not come back until a row is chosen. Without the timer nothing would release
        // the button.
        timer_start(callback_plain(release_on_popup_row), 0, 1);
        click_control(button);
    }
    // The timer pass of the popup's loop: once the popup is up, the pointer goes to the row and
    // the button comes up there; before, the timer is set again.
    static void release_on_popup_row() {
        // Looks the popup up by its id. Free records are passed over, so one that still carries
        // that id is not taken for the open window.
        WindowRecord *popup = nullptr;
        for (WindowRecord &w : win_table)
            if (w.kind != WIN_KIND_FREE && w.id == popup_window_id)
                popup = &w;
        Control *list = nullptr;
        // The condition also tests popup, so with no popup the walk ends at once and list stays
        // null, which is the sign to wait for another pass.
        for (Control *c = ctl_first_live(); popup && c; c = ctl_next_live(c))
            if (c->window == popup)
                list = c;
        if (!list) {
            timer_start(callback_plain(release_on_popup_row), 0, 1);
            return;
        }
        // The release aims at the middle of the row, away from its edges. With rows 16 high, row 1
        // lies at 16 + 8 = 24 below the top of the list; the result is then turned from window to
        // screen coordinates.
        int row = list->first_item->h;
        PlatPoint p = plat_client_to_screen(popup->handle, {list->x + 5, list->y + popup_row * row + row / 2});
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(false);
    }
    // Static because the timer callback is a plain function without arguments or fixture;
    // choose_filter leaves the wanted row here, counted from 0.
    static inline int popup_row = 0;
    static int x_in_list() {
        int x = 0, y = 0;
        chooser_window_row_point(1, &x, &y);
        return x;
    }
    static int y_in_list() {
        int x = 0, y = 0;
        chooser_window_row_point(1, &x, &y);
        return y;
    }
    std::string tree, start;
};

TEST(ChooserRules, PatternsAndPaths) {
    struct Match {
        const char *pattern, *name;
        bool match;
    };
    // Patterns are separated by semicolons with blanks allowed after them, and case is ignored.
    // The pattern must cover the whole name, so x.tgab fails *.tga and qdl fails *.qdl for want of
    // the dot. Two patterns take everything: the empty one, and *.* even for README, which has no
    // dot.
    for (const Match &m : {Match{"*.qdl", "a.QDL", true}, Match{"*.tga;*.bmp", "x.BMP", true},
                           Match{"*.tga; *.bmp", "x.bmp", true}, Match{"*.tga;*.bmp", "x.tgab", false},
                           Match{"*.*", "README", true}, Match{"", "any", true}, Match{"*.qdl", "qdl", false},
                           Match{"a?c.*", "abc.txt", true}})
        EXPECT_EQ(chooser_pattern_match(m.pattern, m.name), m.match) << m.pattern << " " << m.name;
    // Gives ~ a known value, so the expected paths can be written out as constants.
    setenv("HOME", "/home/someone", 1);
    struct Resolve {
        const char *folder, *typed, *path;
    };
    // Typed text is joined to the folder unless it begins with / or ~, then tidied: "/a/b" with
    // "../c" drops b and gives "/a/c", doubled slashes, "." parts and a final slash disappear, and
    // ".." at the root stays at the root. Empty text means the folder itself.
    for (const Resolve &r : {Resolve{"/a/b", "c.qdl", "/a/b/c.qdl"}, Resolve{"/a/b", "../c", "/a/c"},
                             Resolve{"/a/b", "/x//y/./z/", "/x/y/z"}, Resolve{"/a", "~", "/home/someone"},
                             Resolve{"/a", "~/docs", "/home/someone/docs"}, Resolve{"/", "..", "/"},
                             Resolve{"/a/b", "", "/a/b"}})
        EXPECT_EQ(chooser_resolve(r.folder, r.typed), r.path) << r.folder << " " << r.typed;
}

TEST_F(ChooserWindowTest, TheListingFoldersFirstFilteredSortedWithoutHiddenNames) {
    std::vector<ChooserEntry> entries;
    // The pattern applies to files only: gamma.tga is left out while all four folders stay. Case
    // is ignored in the order, as alpha, Beta, dangling shows, and é comes last because its first
    // byte, C3, is greater than that of z.
    ASSERT_TRUE(chooser_read_folder(tree, "*.qdl", false, &entries));
    EXPECT_EQ(names_of(entries),
              (std::vector<std::string>{"Docs/", "gone/", "linkdir/", "pics/", "alpha.qdl", "Beta.QDL",
                                        "dangling.qdl", "loop.qdl", "zeta.qdl", "\xC3\xA9t\xC3\xA9.qdl"}))
        << "the C collation puts é after z";
    for (const ChooserEntry &e : entries)
        EXPECT_EQ(e.broken, e.name == "loop.qdl" || e.name == "dangling.qdl") << e.name;
    // With the third argument true only folders are listed, so gamma.tga is missing although the
    // pattern fits it. The vector is reused on purpose: earlier entries must be replaced, not
    // added to.
    ASSERT_TRUE(chooser_read_folder(tree, "*.tga;*.bmp", true, &entries));
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"Docs/", "gone/", "linkdir/", "pics/"}));
    // The vector still holds four folders here, so the empty result proves that a failed read
    // clears it as well.
    EXPECT_FALSE(chooser_read_folder(tree + "/none", "", false, &entries));
    EXPECT_TRUE(entries.empty());
}

// One step of a case: what the user does, by name, and its argument.
struct Step {
    // The kind decides how arg is read: a listed name for click, dbl and vanish, the text for
    // type, an item number for button, a row for filter, "accept" or "cancel" for question. A key
    // step leaves arg empty and uses sdl_key.
    enum Kind { click, dbl, key, type, button, filter, question, vanish } kind;
    std::string arg;
    int sdl_key = 0;
};

// Not every field is compared in every case: folder counts only while the window is still open,
// result only when something was chosen. The beeps are checked for all of them.
struct Case {
    const char *what;
    ChooserMode mode;
    std::vector<Step> steps;
    int state;          // 0 still open, 1 chosen, 2 cancelled
    std::string folder; // relative to the tree ("" the tree itself)
    std::string result; // relative to the tree, when chosen
    long beeps;
};

TEST_F(ChooserWindowTest, ThroughTheWindow) {
    using S = Step;
    // Button 5 is Up, 9 is Cancel and 10 is OK. Some results follow from the sorted list: End goes
    // to the last line, é, and Up from there to zeta.qdl; typing "a" selects alpha.qdl and Down
    // moves on to Beta.QDL. A question step stands before the OK that raises the question, since
    // the answer must already be queued.
    const std::vector<Case> cases = {
        {"double click enters a folder", ChooserMode::open, {{S::dbl, "Docs"}}, 0, "Docs", "", 0},
        {"a link to a folder is entered", ChooserMode::open, {{S::dbl, "linkdir"}}, 0, "linkdir", "", 0},
        {"Up goes up", ChooserMode::open, {{S::dbl, "Docs"}, {S::button, "5"}}, 0, "", "", 0},
        {"typing goes on in the field after a button", ChooserMode::open,
         {{S::dbl, "Docs"}, {S::button, "5"}, {S::type, "pics"}, {S::key, "", SDLK_RETURN}}, 0, "pics", "", 0},
        {"Backspace with nothing typed goes up",
         ChooserMode::open,
         {{S::dbl, "Docs"}, {S::key, "", SDLK_BACKSPACE}},
         0,
         "",
         "",
         0},
        {"a typed path and Return go there", ChooserMode::open, {{S::type, "pics"}, {S::key, "", SDLK_RETURN}}, 0,
         "pics", "", 0},
        {"a typed file name is chosen", ChooserMode::open, {{S::type, "Beta.QDL"}, {S::key, "", SDLK_RETURN}}, 1,
         "", "Beta.QDL", 0},
        {"the popup filters pictures", ChooserMode::open, {{S::filter, "1"}, {S::dbl, "gamma.tga"}}, 1, "",
         "gamma.tga", 0},
        {"click and OK choose a file", ChooserMode::open, {{S::click, "alpha.qdl"}, {S::button, "10"}}, 1, "",
         "alpha.qdl", 0},
        {"a click copies a line typing selected", ChooserMode::open,
         {{S::type, "zet"}, {S::click, "zeta.qdl"}, {S::button, "10"}}, 1, "", "zeta.qdl", 0},
        {"the keys move the selection", ChooserMode::open,
         {{S::key, "", SDLK_END}, {S::key, "", SDLK_UP}, {S::key, "", SDLK_RETURN}}, 1, "", "zeta.qdl", 0},
        {"typing jumps to the first name with that beginning", ChooserMode::open,
         {{S::type, "a"}, {S::key, "", SDLK_DOWN}, {S::key, "", SDLK_RETURN}}, 1, "", "Beta.QDL", 0},
        {"a UTF-8 name is chosen whole", ChooserMode::open, {{S::dbl, "\xC3\xA9t\xC3\xA9.qdl"}}, 1, "",
         "\xC3\xA9t\xC3\xA9.qdl", 0},
        {"a link that loops is refused with a beep", ChooserMode::open, {{S::dbl, "loop.qdl"}}, 0, "", "", 1},
        {"a file gone since the listing beeps and the list refreshes", ChooserMode::open,
         {{S::click, "zeta.qdl"}, {S::vanish, "zeta.qdl"}, {S::button, "10"}}, 0, "", "", 1},
        {"a folder gone since the listing shows its line", ChooserMode::open,
         {{S::vanish, "gone"}, {S::dbl, "gone"}, {S::button, "5"}}, 0, "", "", 0},
        {"Escape cancels", ChooserMode::open, {{S::key, "", SDLK_ESCAPE}}, 2, "", "", 0},
        {"save: a new name", ChooserMode::save, {{S::type, "new.qdl"}, {S::key, "", SDLK_RETURN}}, 1, "",
         "new.qdl", 0},
        {"save: replacing refused keeps the window", ChooserMode::save,
         {{S::click, "alpha.qdl"}, {S::question, "cancel"}, {S::button, "10"}}, 0, "", "", 0},
        {"save: replacing agreed", ChooserMode::save,
         {{S::click, "alpha.qdl"}, {S::question, "accept"}, {S::button, "10"}}, 1, "", "alpha.qdl", 0},
        {"save: into a folder entered first", ChooserMode::save,
         {{S::dbl, "Docs"}, {S::type, "n.qdl"}, {S::key, "", SDLK_RETURN}}, 1, "Docs", "Docs/n.qdl", 0},
        {"folder: OK chooses the current folder", ChooserMode::folder, {{S::dbl, "pics"}, {S::button, "10"}}, 1,
         "pics", "pics", 0},
        {"folder: Cancel", ChooserMode::folder, {{S::button, "9"}}, 2, "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_tree();
        event_turn_reset();
        plat_clock_advance(1000); // no click of the case before makes a double click
        open(c.mode);
        // The beep counter runs on through the whole program, so each case compares the difference
        // from here. It is read after the opening, so a beep from that would not count.
        long beeps = plat_beep_count();
        for (const Step &s : c.steps) {
            switch (s.kind) {
            case Step::click:
                click_name(s.arg);
                break;
            case Step::dbl:
                click_name(s.arg);
                click_name(s.arg);
                break;
            case Step::key:
                press_key(s.sdl_key);
                break;
            case Step::type:
                type(s.arg.c_str());
                turns();
                break;
            case Step::button:
                click_control(item_control(CHOOSER_WINDOW, std::stoi(s.arg)));
                break;
            case Step::filter:
                choose_filter(std::stoi(s.arg));
                break;
            case Step::question:
                plat_question_push(s.arg == "accept" ? PlatQuestionAnswer::accept : PlatQuestionAnswer::cancel);
                break;
            case Step::vanish:
                // Removes the item behind the window's back: the list on screen still shows it,
                // which is the situation these cases need.
                fs::remove_all(tree + "/" + s.arg);
                break;
            }
        }
        EXPECT_EQ(chooser_window_state(), c.state);
        if (c.state == 0) {
            EXPECT_EQ(chooser_window_folder(), c.folder.empty() ? tree : tree + "/" + c.folder);
        }
        if (c.state == 1) {
            EXPECT_EQ(chooser_window_result(), c.result.empty() ? tree : tree + "/" + c.result);
        }
        EXPECT_EQ(plat_beep_count() - beeps, c.beeps);
        // After a vanish with the window still open, the name must be missing from the entries,
        // which it can only be if the folder was read again after the step.
        for (const Step &s : c.steps)
            if (s.kind == Step::vanish && c.state == 0) {
                EXPECT_EQ(index_of(s.arg), -1) << "the list was read again";
            }
        chooser_window_close();
        // Drops an answer no question took, so it cannot decide a question in the next case.
        plat_question_clear();
    }
}

TEST_F(ChooserWindowTest, AFolderThatCannotBeReadShowsOneLineAndStaysUsable) {
    open(ChooserMode::open);
    // The folder goes only after the window has listed it, so its line is still there to be
    // double-clicked.
    fs::remove_all(tree + "/gone");
    click_name("gone");
    click_name("gone");
    // The window moves into the unreadable folder all the same, instead of staying where it was;
    // the failure shows in the readable flag and the empty entries.
    EXPECT_EQ(chooser_window_folder(), tree + "/gone");
    EXPECT_FALSE(chooser_window_readable());
    EXPECT_TRUE(chooser_window_entries().empty());
    Control *list = item_control(CHOOSER_WINDOW, 2);
    ASSERT_NE(list, nullptr);
    // The list control does have a line, the text of message 953, although there are no entries.
    // It is a notice and not something that can be chosen.
    EXPECT_EQ(std::string(ctl_item_by_index(list, 0)->text), msg_text(953));
    click_control(item_control(CHOOSER_WINDOW, 6)); // Home
    EXPECT_EQ(chooser_window_folder(), std::string(std::getenv("HOME")));
    EXPECT_TRUE(chooser_window_readable());
}

TEST_F(ChooserWindowTest, APathOf256BytesIsRefusedWithABeepNeverCut) {
    std::string deep = tree;
    // Each pass adds 11 bytes, so with a shorter tree the path ends between 240 and 250 bytes and
    // can itself still be opened. A slash and the 22-byte folder name make 263 to 273, a slash and
    // the 24-byte file name 265 to 275, so both pass 256.
    while (deep.size() < 240)
        deep += "/dddddddddd";
    std::string sub = "\xC3\xA9" + std::string(20, 'e'); // the 256th byte falls inside no cut
    fs::create_directories(deep + "/" + sub);
    std::ofstream(deep + "/" + std::string(20, 'f') + ".qdl") << "x";
    open(ChooserMode::open, deep);
    ASSERT_EQ(chooser_window_folder(), deep);
    // Entering a folder and choosing a file must meet the same limit. One beep for two clicks
    // shows that selecting the line is accepted and only the double click is refused.
    for (const std::string &name : {sub, std::string(20, 'f') + ".qdl"}) {
        long beeps = plat_beep_count();
        click_name(name);
        click_name(name);
        EXPECT_EQ(plat_beep_count(), beeps + 1) << name;
        EXPECT_EQ(chooser_window_folder(), deep) << name;
        EXPECT_EQ(chooser_window_state(), 0) << name;
    }
}

TEST_F(ChooserWindowTest, ThePageScrollsWithTheBarAndTheKeys) {
    // Numbers from 1000 to 1199 all have four digits, so name order is also number order. With the
    // x.tga already there the folder holds 201 pictures, x.tga being the last.
    for (int i = 0; i < 200; ++i)
        std::ofstream(tree + "/pics/f" + std::to_string(1000 + i) + ".tga") << "x";
    open(ChooserMode::open);
    // Pictures must be chosen before entering: under the first filter, *.qdl, the folder would
    // show no files.
    choose_filter(1);
    click_name("pics");
    click_name("pics");
    ASSERT_EQ(chooser_window_entries().size(), 201u);
    int rows = chooser_window_rows();
    ASSERT_GT(rows, 5);
    press_key(SDLK_END);
    EXPECT_EQ(chooser_window_selected(), 200);
    // The last page is filled completely: with 20 rows the top would be 181, showing entries 181
    // to 200.
    EXPECT_EQ(chooser_window_top(), 201 - rows);
    Control *bar = item_control(CHOOSER_WINDOW, 3);
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(ctl_get_y(bar), 0.0) << "the bottom of the list";
    // The bar runs the other way from the list: 1 is the top and 0 the bottom. Setting it scrolls
    // the page but leaves the selection on entry 200, which the Page Up below depends on.
    ctl_set_values(bar, 1.0, 1.0, CTL_WHEN_CHANGED, CTL_ALWAYS);
    EXPECT_EQ(chooser_window_top(), 0);
    // The wheel acts on the list under the pointer, so the pointer is put on a visible row first.
    plat_inject_pointer(x_in_list(), y_in_list());
    plat_inject_wheel(-2);
    turns();
    chooser_window_take_wheel();
    EXPECT_EQ(chooser_window_top(), 6) << "two steps of three lines down";
    plat_inject_wheel(5);
    turns();
    chooser_window_take_wheel();
    EXPECT_EQ(chooser_window_top(), 0);
    press_key(SDLK_PAGEUP);
    // Page Up counts from the selected entry, 200, and not from the page that the bar and wheel
    // brought into view.
    EXPECT_EQ(chooser_window_selected(), 200 - rows);
    press_key(SDLK_HOME);
    EXPECT_EQ(chooser_window_selected(), 0);
}

} // namespace
