// The interface description reader: keyword reading, top-level and window-block entries,
// references by name and their reports, values, the slot limits, window numbers, the hardened
// 16-bit items and negative windows, and the load road (missing file, the end inside a block,
// the reload of open windows).
#include <cstring>
#include <string>
#include <vector>

#include "app/draw.h"
#include "tests/app/itf_fixture.h"

namespace {

using namespace itf_test;
using ItfReader = ItfTest;

// Copies the linked list into a vector in list order, so a test can compare that order with an
// expected vector. The pointers are the description's own records, and a later load may replace
// them.
std::vector<ItfWindow *> window_list() {
    std::vector<ItfWindow *> list;
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        list.push_back(w);
    return list;
}

// Searches by name for windows that no number lookup returns: a negative number is in no lookup,
// and a number used twice gives just the later block. The comparison is case-sensitive, and the
// first match in list order wins, so the newest block does if a name is repeated.
ItfWindow *named(const char *name) {
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        if (std::strcmp(w->name, name) == 0)
            return w;
    return nullptr;
}

// Loads by full path instead of through the application folder, which is why the remembered file
// path below must be the fixture's own path.
TEST_F(ItfReader, EveryKeywordFillsItsField) {
    ASSERT_EQ(load("every_keyword.itf"), 1);
    // SetUp deletes the log, and read_file gives an empty string for a file that does not exist,
    // so this holds when nothing was logged at all.
    EXPECT_EQ(read_log(), "");
    EXPECT_STREQ(itf_description_name(), "Every keyword");
    EXPECT_EQ(itf_interface_number(), 0);
    EXPECT_EQ(itf_file_path(), fixture("every_keyword.itf"));

    ItfWindow *w = itf_window_find(12);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->name, "All of it");
    EXPECT_EQ(w->type, 2);
    EXPECT_EQ(w->x, -1);
    EXPECT_EQ(w->y0, 30);
    EXPECT_EQ(w->w, 200);
    EXPECT_EQ(w->h0, -1);
    EXPECT_EQ(w->title, 5);
    EXPECT_EQ(w->background.tes_color_to_int(), 0xDDDDDDu);
    EXPECT_EQ(w->resizeable, 1);
    EXPECT_EQ(w->closeable, 1);
    EXPECT_EQ(w->zoomable, 0);
    EXPECT_EQ(w->modale, 1);

    // "image": a known picture, then a word that becomes a picture of its own; NULL is skipped.
    ASSERT_EQ(w->picture_count, 2);
    // simage_find returns the shared record, so the later comparisons are by pointer: the window,
    // the widget look and this lookup must agree on one SubImage, not on equal copies.
    SubImage *knob = simage_find("knob");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(w->pictures[0].picture, knob);
    EXPECT_EQ(w->pictures[0].x, 3);
    EXPECT_EQ(w->pictures[0].y, 4);
    SubImage *loose = simage_find("loose.tga");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(w->pictures[1].picture, loose);
    EXPECT_STREQ(loose->file_name, "loose.tga");
    EXPECT_EQ(loose->key_colour, -1);
    EXPECT_EQ(loose->thumb_colour, -1);
    EXPECT_EQ(loose->flags & simage_keep, 0);

    // "pict": key colour then thumb colour, keep.
    EXPECT_STREQ(knob->file_name, "knob.tga");
    EXPECT_EQ(knob->key_colour, 0);
    EXPECT_EQ(knob->thumb_colour, 0xDDDDDD);
    EXPECT_NE(knob->flags & simage_keep, 0);
    EXPECT_EQ(knob->width, -1) << "defined, not loaded";

    // "cadre" inside a block places a frame; at the top level it defined the style.
    ASSERT_EQ(w->frame_count, 1);
    EXPECT_EQ(w->frames[0].cadre, itf_cadre_find("raised"));
    EXPECT_EQ(w->frames[0].x, 10);
    EXPECT_EQ(w->frames[0].h, 13);
    ItfCadre *raised = itf_cadre_get(itf_cadre_find("raised"));
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->frame.tes_color_to_int(), 0xDDDDDDu) << "the first colour is the frame colour";
    EXPECT_EQ(raised->bevel[0].tes_color_to_int(), 0u);
    EXPECT_EQ(raised->bevel[5].tes_color_to_int(), 0xDDDDDDu);

    ASSERT_EQ(w->text_count, 1);
    EXPECT_EQ(w->texts[0].message, 8);
    EXPECT_EQ(w->texts[0].h, 4);
    EXPECT_EQ(w->texts[0].style, itf_style_get(itf_style_find("label")));

    // The style was looked up as "label" above and is looked up in capitals here; both must
    // succeed, because names are found without regard to case.
    ItfStyle *label = itf_style_get(itf_style_find("LABEL"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->alignment, 2);
    EXPECT_EQ(label->font, itf_font_find("text"));
    EXPECT_NE(label->font, nullptr);
    EXPECT_EQ(label->colours[1].tes_color_to_int(), 0xDDDDDDu);
    EXPECT_EQ(itf_font_get(0), itf_font_find("title"));
    // Two fonts are defined, at indexes 0 and 1. An index just past the end or below zero must
    // give null, so callers can pass on a failed lookup's -1.
    EXPECT_EQ(itf_font_get(2), nullptr);
    EXPECT_EQ(itf_font_get(-1), nullptr);

    ItfWidgetLook *look = itf_widget_get(itf_widget_find("knob_look"));
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->picture_a, knob);
    EXPECT_EQ(look->picture_b, nullptr);
    EXPECT_EQ(look->picture_c, knob);
    EXPECT_EQ(look->value, 7);
    EXPECT_EQ(look->width, -1);
    EXPECT_EQ(look->unused[1], -1);
    EXPECT_STREQ(look->second_name, "second");

    ItfItem *item = itf_item_find(w, 6);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->widget, itf_widget_find("knob_look"));
    // Negative values in an item are kept as written. Four different ones are used so that two
    // swapped fields would fail.
    EXPECT_EQ(item->x, -1);
    EXPECT_EQ(item->y0, -2);
    EXPECT_EQ(item->w, -3);
    EXPECT_EQ(item->h0, -4);
    EXPECT_EQ(item->message, 9);
    EXPECT_EQ(item->style, itf_style_find("label"));
    EXPECT_EQ(item->cadre, itf_cadre_find("raised"));
    EXPECT_STREQ(item->name, "knob_item");
}

TEST_F(ItfReader, KeywordsMatchByPrefixAndUnknownOnesSkipTheirLine) {
    ASSERT_EQ(load("keywords.itf"), 1);
    ItfWindow *w = named("keywords");
    ASSERT_NE(w, nullptr) << "a line holding only \"end\" ended the block";
    EXPECT_EQ(w->number, 7) << "\"Window :\", \"WINDOWS:\" and \"window:\" are all the window keyword";
    EXPECT_EQ(itf_window_find(5), nullptr) << "entry 5 points to a window that is now 7";
    EXPECT_EQ(itf_window_find(7), w);
    // The arguments are the offending word and its line number. As reported() adds a line end to
    // the text before searching, a longer number that starts with the same digit does not count as
    // a match.
    EXPECT_EQ(reported(42, "windw:", 6), 1);
    EXPECT_EQ(reported(42, "foo bar", 7), 1) << "read up to and with the line end";
    EXPECT_EQ(w->type, 0) << "the rest of the misspelt line and the line after \"foo bar\" are skipped";
    EXPECT_EQ(w->w, 10);
    EXPECT_EQ(w->h, 20);
    EXPECT_GE(itf_colour_find("after"), 0);
    // The total closes the gap left by the checks on single reports: two were expected and found,
    // so no other line of the file was reported.
    EXPECT_EQ(log_lines(), 2);
}

TEST_F(ItfReader, MisplacedKeywords) {
    ASSERT_EQ(load("toplevel.itf"), 1);
    EXPECT_EQ(reported(44, "font:", 4), 1);
    EXPECT_EQ(itf_font_find("f"), nullptr);
    ItfWindow *w = itf_window_find(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->w, 30) << "the line after the misplaced one is read";
    EXPECT_EQ(reported(42, "type:", 7), 1);
    EXPECT_GE(itf_colour_find("first"), 0);
    EXPECT_EQ(itf_colour_find("later"), -1) << "reading stopped at the block keyword";
    EXPECT_EQ(log_lines(), 2);
}

TEST_F(ItfReader, ReferencesByName) {
    ASSERT_EQ(load("references.itf"), 1);
    ItfStyle *s1 = itf_style_get(itf_style_find("s1"));
    ItfStyle *s2 = itf_style_get(itf_style_find("s2"));
    ItfStyle *s3 = itf_style_get(itf_style_find("s3"));
    ASSERT_TRUE(s1 && s2 && s3);
    EXPECT_EQ(reported(62, "x", 3), 1);
    EXPECT_EQ(s1->alignment, 0);
    EXPECT_EQ(reported(56, "nocolour", 3), 1);
    // An unknown colour still leaves the style with a usable value, whereas an unknown font,
    // picture or text style leaves null, and an unknown cadre or widget leaves -1.
    EXPECT_EQ(s1->colours[1].tes_color_to_int(), tes_color_transparent_code) << "transparent is used";
    EXPECT_EQ(reported(56, "nofont", 4), 1);
    EXPECT_EQ(s2->font, nullptr);
    EXPECT_EQ(reported(56, "NULL", 5), 1) << "a null word is an undefined colour";
    EXPECT_EQ(s3->colours[0].tes_color_to_int(), tes_color_transparent_code);

    ItfWidgetLook *w1 = itf_widget_get(itf_widget_find("w1"));
    ASSERT_NE(w1, nullptr);
    EXPECT_EQ(reported(57, "nopict", 7), 1);
    EXPECT_EQ(w1->picture_a, simage_find("p1"));
    EXPECT_EQ(w1->picture_b, nullptr);
    EXPECT_EQ(w1->picture_c, nullptr);

    ItfWindow *w = itf_window_find(2);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reported(63, "nocadre", 10), 1);
    EXPECT_EQ(w->frames[0].cadre, -1);
    EXPECT_EQ(reported(58, "nostyle", 11), 1);
    EXPECT_EQ(w->texts[0].style, nullptr);
    EXPECT_EQ(reported(59, "nowidget", 12), 1);
    ItfItem *i1 = itf_item_find(w, 1), *i2 = itf_item_find(w, 2), *i3 = itf_item_find(w, 3);
    ASSERT_TRUE(i1 && i2 && i3);
    EXPECT_EQ(i1->widget, -1);
    EXPECT_EQ(i1->cadre, -1);
    EXPECT_EQ(i2->widget, -1);
    EXPECT_EQ(i2->style, -1);
    EXPECT_EQ(i2->cadre, -1);
    EXPECT_EQ(i3->widget, itf_widget_find("w1"));
    EXPECT_EQ(i3->style, itf_style_find("s2"));
    // The eight are one alignment (62), three under 56 (a colour, a font and the null colour), and
    // one each for picture, cadre, style and widget. A ninth line would mean that a null word was
    // reported where it is allowed.
    EXPECT_EQ(log_lines(), 8) << "NULL, NIL and Null for a style, cadre or widget are not reported\n"
                              << read_log();

    for (const char *word : {"NULL", "nil", "", "s4"}) {
        EXPECT_EQ(itf_style_find(word), -1) << word;
        EXPECT_EQ(itf_cadre_find(word), -1) << word;
        EXPECT_EQ(itf_widget_find(word), -1) << word;
    }
    EXPECT_EQ(itf_style_find(nullptr), -1);
    // s3 is the last style of the file, so the next index is the first one past the table and must
    // give null.
    EXPECT_EQ(itf_style_get(itf_style_find("s3") + 1), nullptr);
}

TEST_F(ItfReader, ColourValuesAndAlignments) {
    ASSERT_EQ(load("values.itf"), 1);
    EXPECT_EQ(read_log(), "");
    EXPECT_EQ(itf_colour_get(itf_colour_find("c"))->colour.tes_color_to_int(), 0x010203u);
    // Indexes 0 and 1 are taken by built-in colours, so a file's own colours start at 2. A file
    // entry that repeats a built-in name is stored but never found by name, since the search stops
    // at the first match.
    EXPECT_EQ(itf_colour_find("AQUA"), 1) << "the built-in entry is the first of that name";
    EXPECT_EQ(itf_colour_get(1)->colour.tes_color_to_int(), tes_color_transparent_code);
    EXPECT_EQ(itf_colour_get(0)->colour.tes_color_to_int(), tes_color_transparent_code);
    EXPECT_STREQ(itf_colour_get(0)->name, "transparent");
    int hot = itf_colour_get(itf_colour_find("hot"))->colour.value;
    // Components are not clamped to a byte. 300 is 0x12C, so shifted by 16 bits it leaves 0x2C in
    // the red byte and carries a 1 into bit 24.
    EXPECT_EQ(hot, 300 * 65536);
    EXPECT_NE(hot & (1 << 24), 0) << "the red byte overflows into bit 24";
    const std::pair<const char *, int> alignments[] = {{"centred", 1}, {"left", 2}, {"right", 3}};
    for (auto [style, alignment] : alignments)
        EXPECT_EQ(itf_style_get(itf_style_find(style))->alignment, alignment) << style;
}

TEST_F(ItfReader, SlotLimitsCountNineFourteenAndNineteen) {
    std::string text = "font: text \"Arial\" 1 12 5\nstyle: s text m 0 0 0 0 0 0\ncolor: c 0 0 0\n"
                       "cadre: k c c c c c c c\nbegin: full\nwindow: 3\n";
    // Each loop writes its own counter into the entry, so the value found in a slot tells which
    // entry landed there. Ten pictures, sixteen frames and twenty-one messages reach or pass each
    // limit.
    for (int i = 0; i < 10; ++i)
        text += "image: pic" + std::to_string(i) + ".tga " + std::to_string(i) + " 0\n";
    for (int i = 0; i < 16; ++i)
        text += "cadre: k " + std::to_string(i) + " 0 1 1\n";
    for (int i = 0; i < 21; ++i)
        text += "message: " + std::to_string(i) + " 0 0 1 1 s\n";
    text += "end\n";
    ASSERT_EQ(load_text(text), 1);
    ItfWindow *w = itf_window_find(3);
    ASSERT_NE(w, nullptr);
    // The counts stop one short of the number of slots: 9, 14 and 19 are also the indexes of the
    // last slots. Entries beyond the limit keep landing there, so message 20 replaces message 19
    // while slot 18 still holds 18.
    EXPECT_EQ(w->picture_count, 9);
    EXPECT_EQ(w->frame_count, 14);
    EXPECT_EQ(w->text_count, 19);
    EXPECT_EQ(w->pictures[9].x, 9) << "the tenth went to the last slot";
    EXPECT_EQ(w->frames[14].x, 15) << "the fifteenth and sixteenth overwrote the last slot";
    EXPECT_EQ(w->texts[19].message, 20);
    EXPECT_EQ(w->texts[18].message, 18);
}

// Two blocks share number 7. The table can point to one of them, yet both stay in the list, so the
// earlier one is still reachable by name or by walking the list.
TEST_F(ItfReader, WindowNumbersNamesAndItems) {
    ASSERT_EQ(load("windows.itf"), 1);
    ItfWindow *first = named("first"), *mine = named("My window"), *second = named("second");
    ASSERT_TRUE(first && mine && second);
    EXPECT_EQ(itf_window_find(300), first) << "found by the list search";
    EXPECT_EQ(itf_window_find(7), second) << "the later block takes the table entry";
    EXPECT_EQ(mine->number, 7);
    EXPECT_EQ(window_list(), (std::vector<ItfWindow *>{second, mine, first})) << "newest first";
    ItfItem *item = itf_item_find(second, 4);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->name, "late");
    EXPECT_EQ(item->x, 2);
    EXPECT_EQ(itf_window_find(8), nullptr);
}

TEST_F(ItfReader, OutOfRangeItemNumbersAndNegativeWindowsAreLogged) {
    ASSERT_EQ(load("hardening.itf"), 1);
    ItfWindow *w = named("h");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->number, -4);
    EXPECT_EQ(itf_window_find(-4), nullptr) << "found by no lookup";
    ItfItem *item = itf_item_find(w, 1);
    ASSERT_NE(item, nullptr);
    // A 16-bit field would turn 40000 into 40000 - 65536 = -25536, moving the item to the opposite
    // side. Clamping keeps the sign and stops at the nearest limit, 32767 or -32768.
    EXPECT_EQ(item->x, 32767) << "clamped, not wrapped to -25536";
    EXPECT_EQ(item->y, -32768);
    EXPECT_EQ(item->x0, 32767);
    std::string log = read_log();
    // The log text carries the number as written in the file, not the clamped one, so the line can
    // be found and corrected.
    EXPECT_EQ(count_of(log, "line 2: window number -4"), 1) << log;
    EXPECT_EQ(count_of(log, "line 3: the item value 40000"), 1) << log;
    EXPECT_EQ(count_of(log, "line 3: the item value -40000"), 1) << log;
    EXPECT_EQ(count_of(log, "line 5: the item value 70000"), 1) << "the line the number stands on\n" << log;
    EXPECT_EQ(itf_item_find(w, 2)->y, 32767);
    EXPECT_EQ(log_lines(), 4);
}

TEST_F(ItfReader, LongNamesAreCutAndTheLoadReplacesTheDescription) {
    std::string long_name(40, 'n');
    ASSERT_EQ(load_text("color: " + long_name + " 1 1 1\nbegin: a\nwindow: 4\nend\n"), 1);
    // The 40 letters are cut to 31. Index 2 is the first entry after the two built-in colours,
    // which makes this the colour just loaded.
    EXPECT_STREQ(itf_colour_get(2)->name, long_name.substr(0, 31).c_str());
    ASSERT_NE(itf_window_find(4), nullptr);
    ASSERT_EQ(load("values.itf"), 1);
    EXPECT_EQ(itf_window_find(4), nullptr);
    EXPECT_EQ(itf_colour_find(long_name.substr(0, 31).c_str()), -1);
    EXPECT_STREQ(itf_description_name(), "");
}

TEST_F(ItfReader, MissingFileChangesNothing) {
    ASSERT_EQ(load("windows.itf"), 1);
    // The pointer is kept to show that the failed load neither freed nor rebuilt the records: the
    // same address must come back afterwards. The remembered path must also stay that of the last
    // successful load.
    ItfWindow *second = itf_window_find(7);
    EXPECT_EQ(itf_load(3), 0);
    std::string path = app + "/3.itf";
    EXPECT_EQ(reported(10, path.c_str()), 1) << read_log();
    EXPECT_EQ(itf_window_find(7), second);
    EXPECT_EQ(itf_file_path(), fixture("windows.itf"));
}

// ---- The reload of open windows -----------------------------------------------------------------

std::vector<std::string> reload_calls;

// Serves as the close_for_reload callback. The window's id is its interface number, which leads
// back to the description record; its live pointer is cleared before win_close so that the record
// does not keep a closed window.
void close_for_reload(WindowRecord *r) {
    reload_calls.push_back("close " + std::to_string(r->id));
    if (ItfWindow *w = itf_window_find(r->id))
        w->live = nullptr;
    win_close(r);
}

// Links a screen window and its description record, using the same number for both. It installs
// the close callback but not reopen, which a test must set itself. A null result means the
// description has no such window.
WindowRecord *open_live(int n) {
    ItfWindow *w = itf_window_find(n);
    if (!w)
        return nullptr;
    w->live = win_open(n, 10 * n, 10, 50, 40, 0, "live", 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    w->close_for_reload = close_for_reload;
    return w->live;
}

// Runs once the new description is in place, so open_live finds the new record and attaches the
// window to that one.
void reopen_after_reload(int n) {
    reload_calls.push_back("reopen " + std::to_string(n));
    open_live(n);
}

TEST_F(ItfReader, ReloadClosesInListOrderAndReopensInOpeningOrder) {
    ASSERT_EQ(load("reload.itf"), 1);
    // Window 21 heads the list: it is the one opened last.
    ASSERT_EQ(window_list().front()->number, 21);
    // The opening order, 20 then 21, is deliberately the reverse of the list order, 21 then 20.
    // Otherwise the test could not tell which of the two orders each phase of the reload follows.
    ASSERT_NE(open_live(20), nullptr);
    ASSERT_NE(open_live(21), nullptr);
    itf_window_find(20)->reopen = reopen_after_reload;
    itf_window_find(21)->reopen = reopen_after_reload;
    // This font and picture are not in reload.itf, so they can be absent after the second load
    // only if the old tables were emptied and not merely added to.
    font_define("extra", "Arial", 1, 30, 5);
    simage_define_file("elsewhere", "elsewhere.tga", -1, -1, 0);
    // The vector is global and outlives a test, so it is emptied just before the load whose calls
    // are compared.
    reload_calls.clear();

    ASSERT_EQ(load("reload.itf"), 1);
    EXPECT_EQ(reload_calls, (std::vector<std::string>{"close 21", "close 20", "reopen 20", "reopen 21"}));
    ASSERT_NE(itf_window_find(20)->live, nullptr);
    EXPECT_EQ(itf_window_find(20)->reopen, reopen_after_reload) << "handed to the new record";
    EXPECT_EQ(itf_window_find(21)->live->id, 21);
    for (const FontEntry &f : font_table)
        EXPECT_STRNE(f.name, "extra") << "the font table was cleared";
    EXPECT_EQ(simage_find("elsewhere"), nullptr) << "every picture was destroyed";
    EXPECT_EQ(read_log(), "");
}

TEST_F(ItfReader, AWindowWithoutReloadCallbacksIsSeenClosed) {
    ASSERT_EQ(load("reload.itf"), 1);
    // Kept locally because the reload drops the description's pointer, after which the test has no
    // other handle to check the window and close it at the end.
    WindowRecord *live = open_live(20);
    ASSERT_NE(live, nullptr);
    // open_live has just set this callback, so it must be removed again; reopen was never set.
    itf_window_find(20)->close_for_reload = nullptr;
    ASSERT_EQ(load("reload.itf"), 1);
    EXPECT_EQ(itf_window_find(20)->live, nullptr);
    EXPECT_NE(live->kind, WIN_KIND_FREE) << "the live window stays on the screen";
    win_close(live);
}

class ItfReaderDeathTest : public ItfTest {
  protected:
    // In this style the child process runs the test program afresh, SetUp included, so the flag
    // has to be set before the first EXPECT_EXIT. That SetUp also deletes the log.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ItfTest::SetUp();
    }
};

TEST_F(ItfReaderDeathTest, TheEndOfTheFileInsideABlockIsFatal) {
    // Exit code 3 marks a load that returned, which keeps it apart from the expected fatal exit
    // with 1. The empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            load("eof_in_block.itf");
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "");
    // The child shares no memory with this process, but its log is a file and can be read here.
    // This must happen before the second EXPECT_EXIT, whose child starts with a new SetUp and
    // removes the log.
    EXPECT_EQ(reported(5, fixture("eof_in_block.itf").c_str()), 1) << read_log();
    // "begin:" as the last word: the top level met the end already, the block must not loop on it.
    EXPECT_EXIT(
        {
            load_text("color: c 1 1 1\nbegin:");
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(reported(5, (app + "/0.itf").c_str()), 1) << read_log();
}

} // namespace
