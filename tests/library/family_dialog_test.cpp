// The family names dialog on a temporary library root, built from the shipped interface
// description: committing the focused field (unchanged, a name used already, a pending name in
// the current language, a name written at once in another language, an item name, texts that
// would break the name files), closing with OK, Escape and the close box, the keys that move the
// focus and step through families and items, the display-language popup, the four popup
// buttons pressed in the window (their lists answered by a pointer moved onto a row and released
// there), and a click from one name field into the other, which commits the field left.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/text_edit.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "library/family_dialog.h"
#include "platform/clock.h"
#include "tests/library/browser_fixture.h"

namespace {

namespace fs = std::filesystem;
using libtest::slurp;

class FamilyDialogTest : public browsertest::BrowserTest {
  protected:
    void SetUp() override {
        BrowserTest::SetUp();
        family("Stone", 3, "stone");
        family("Wood", 2, "wood");
        ASSERT_EQ(shaderlib_scan_folders(), 1);
        family_select(family_index_by_name("Stone"));
        ASSERT_EQ(family_dialog_open_window(), 1);
        ASSERT_EQ(current_panel_id, family_dialog_panel);
    }
    void TearDown() override {
        if (family_dialog_state().open)
            family_dialog_close();
        current_panel_id = 0;
        BrowserTest::TearDown();
    }
    // The focused field's text replaced, as typing over its selection does.
    static void type(const char *text) { ctl_set_edited_text(text, 3); }
    std::string fam(const std::string &folder) { return slurp(root + "/" + folder + "/" + folder + ".fam"); }
    std::string list(const std::string &folder, const std::string &base) {
        return slurp(root + "/" + folder + "/" + base + ".TXT");
    }
    static const char *shown_family() { return family_dialog_state().family_names[family_dialog_state().family].c_str(); }
    // The screen point at the middle of item id of window 20, as the interface description and
    // the window layer place it.
    static PlatPoint item_middle(int id) {
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_EQ(itf_item_position(family_dialog_window, id, &x, &y), 1);
        EXPECT_EQ(itf_item_size(family_dialog_window, id, &w, &h), 1);
        return screen_of(itf_window_handle(family_dialog_window), x + w / 2, y + h / 2);
    }
    // A press on the popup button, then, while its list is up, the pointer moved onto the row
    // of entries at the list's place and released there.
    void choose(int button, int style, const std::vector<std::string> &entries, int current, int row) {
        PlatPoint at = item_middle(button);
        std::vector<const char *> texts;
        for (const std::string &e : entries)
            texts.push_back(e.c_str());
        PlatPoint to{};
        ASSERT_EQ(ctl_popup_row_point(family_dialog_window, style, (int)texts.size(), texts.data(), current, row, at,
                                      &to.x, &to.y),
                  1);
        PlatPoint f = plat_screen_to_frame(to);
        plat_clock_set_manual(false); // the script's waits are wall clock
        std::string script = temp + "/popup.txt";
        std::ofstream(script) << "wait 100\nmove " << f.x << " " << f.y << "\nwait 150\nrelease " << f.x << " " << f.y
                              << "\n";
        plat_inject_pointer(at.x, at.y);
        turns();
        ASSERT_TRUE(plat_script_load(script));
        plat_inject_button(true);
        turns();
        plat_script_clear();
        plat_inject_button(false);
        turns();
        plat_clock_set_manual(true);
    }
    static std::vector<std::string> languages() {
        std::vector<std::string> out;
        for (int i = 0; i < family_dialog_language_names; ++i)
            out.push_back(family_dialog_language_name(i));
        return out;
    }
};

TEST_F(FamilyDialogTest, OpensOnTheCurrentFamilyWithItsFieldFocusedAndBothWriteFlags) {
    const FamilyDialogState &d = family_dialog_state();
    EXPECT_STREQ(shown_family(), "Stone");
    EXPECT_EQ(d.focused, family_field_family);
    EXPECT_EQ(d.reference, "Stone");
    EXPECT_EQ(d.write_flags, 3);
    EXPECT_EQ(toggle_is_on(family_dialog_toggles, 0), 1);
    EXPECT_EQ(toggle_is_on(family_dialog_toggles, 1), 1);
    EXPECT_EQ(d.display_language, 1);
    EXPECT_STREQ(family_dialog_language_name(0), "Français");
    EXPECT_STREQ(family_dialog_language_name(16), "Bulgarian");
}

TEST_F(FamilyDialogTest, CommittingTheFocusedField) {
    const FamilyDialogState &d = family_dialog_state();
    std::string stone_fam = fam("Stone"), wood_fam = fam("Wood"), item = list("Stone", "stone0");
    std::uint32_t stamp = file_get_creation_time((root + "/Stone/stone0.TXT").c_str());
    // Unchanged text: nothing written.
    EXPECT_EQ(family_dialog_commit(), 1);
    EXPECT_EQ(fam("Stone"), stone_fam);

    // Texts that would break a name file or a folder name are refused, the focus kept.
    const char *refused[] = {"", "Sto\"ne", "Sto\nne", "Sto/ne"};
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        type(text);
        EXPECT_EQ(family_dialog_commit(), 0);
        EXPECT_EQ(d.focused, family_field_family);
        EXPECT_GE(input_alarm_slot(), 0) << "the input alarm rings";
        EXPECT_EQ(fam("Stone"), stone_fam);
        EXPECT_FALSE(d.has_pending[d.family]);
    }

    // Invalid UTF-8 never comes through the text editing; the check refuses it all the same.
    EXPECT_EQ(family_dialog_text_refused("\xC3(", 0), 1);
    EXPECT_EQ(family_dialog_text_refused("Sto/ne", 0), 0) << "'/' only matters in a folder name";
    EXPECT_EQ(family_dialog_text_refused("Pierre taillée", 1), 0);

    // A name another family has in the edit language: status error 19.
    type("Wood");
    EXPECT_EQ(family_dialog_commit(), 0);
    EXPECT_NE(std::string(status_shown.text).find("Another family"), std::string::npos) << status_shown.text;
    EXPECT_EQ(d.focused, family_field_family);

    // A new name in the current language waits for the closing.
    type("Granite");
    EXPECT_EQ(family_dialog_commit(), 1);
    EXPECT_TRUE(d.has_pending[d.family]);
    EXPECT_EQ(d.pending[d.family], "Granite");
    EXPECT_EQ(fam("Stone"), stone_fam);
    EXPECT_TRUE(fs::exists(root + "/Stone"));

    // Another language: that line of the family file rewritten at once.
    family_dialog_choose_edit_language(0);
    EXPECT_EQ(d.reference, "Stone");
    type("Pierre");
    EXPECT_EQ(family_dialog_commit(), 1);
    EXPECT_NE(fam("Stone").find("0    \"Pierre\""), std::string::npos) << fam("Stone");
    EXPECT_EQ(fam("Wood"), wood_fam);
    // Pierre is taken in language 0 now, for Wood too.
    family_dialog_choose_family(family_index_by_name("Wood"));
    type("Pierre");
    EXPECT_EQ(family_dialog_commit(), 0);
    EXPECT_EQ(family_dialog_commit(), 0) << "the refused text is refused again, never taken as unchanged";
    type("Wood"); // its own name again: nothing to commit

    // An item name: its list's line rewritten, the stamp kept.
    family_dialog_choose_family(family_index_by_name("Stone"));
    family_dialog_key(9);
    ASSERT_EQ(d.focused, family_field_item);
    type("Galet");
    EXPECT_EQ(family_dialog_commit(), 1);
    EXPECT_NE(list("Stone", "stone0").find("\"Galet\""), std::string::npos);
    EXPECT_NE(list("Stone", "stone0"), item);
    EXPECT_EQ(file_get_creation_time((root + "/Stone/stone0.TXT").c_str()), stamp);
    type("Ga\"let");
    EXPECT_EQ(family_dialog_commit(), 0);
    EXPECT_NE(list("Stone", "stone0").find("\"Galet\""), std::string::npos) << "the refused text wrote nothing";
}

TEST_F(FamilyDialogTest, OkRenamesThePendingFamiliesAndTheCloseBoxAppliesNothing) {
    const std::string long_name = "Stones of the old quarry beyond the river"; // more than 31 bytes
    type(long_name.c_str());
    family_dialog_key(13); // commits and steps to Wood
    EXPECT_STREQ(shown_family(), "Wood");
    type("WOOD"); // a change of letter case counts
    EXPECT_EQ(family_dialog_ok(), 1);
    EXPECT_FALSE(family_dialog_state().open);
    EXPECT_NE(current_panel_id, family_dialog_panel);
    EXPECT_TRUE(fs::exists(root + "/" + long_name + "/" + long_name + ".fam"));
    EXPECT_FALSE(fs::exists(root + "/Stone"));
    EXPECT_TRUE(fs::exists(root + "/" + long_name + "/stone2.SDR"));
    EXPECT_TRUE(fs::exists(root + "/WOOD/WOOD.fam"));
    EXPECT_EQ(family_index_by_name("Stone"), -1);
    EXPECT_EQ(family_index_by_name(long_name.c_str()), 0) << "the table keeps its order";
    EXPECT_EQ(family_index_by_name("WOOD"), 1);

    // Closing the window otherwise: the pending name is forgotten.
    ASSERT_EQ(family_dialog_open_window(), 1);
    type("Oak");
    family_dialog_key(9);
    family_dialog_close();
    EXPECT_FALSE(family_dialog_state().open);
    EXPECT_FALSE(fs::exists(root + "/Oak"));
}

TEST_F(FamilyDialogTest, KeysMoveTheFocusAndStepThroughFamiliesAndItems) {
    const FamilyDialogState &d = family_dialog_state();
    for (int key : {9, 258, 259}) {
        int before = d.focused;
        family_dialog_key(key);
        EXPECT_NE(d.focused, before) << key;
    }
    ASSERT_EQ(d.focused, family_field_item);
    // Enter on the item field: the next item, wrapping after the third.
    const int items[] = {1, 2, 0};
    for (int expected : items) {
        family_dialog_key(13);
        EXPECT_EQ(d.item, expected);
        EXPECT_EQ(d.focused, family_field_item);
    }
    // Enter on the family field: the next family, wrapping from the last, item 0 shown.
    family_dialog_key(9);
    ASSERT_EQ(d.focused, family_field_family);
    family_dialog_key(13);
    EXPECT_STREQ(shown_family(), "Wood");
    EXPECT_EQ(d.item, 0);
    family_dialog_key(13);
    EXPECT_STREQ(shown_family(), "Stone");
    // Escape closes as OK does, applying the pending name.
    type("Slate");
    family_dialog_key(27);
    EXPECT_FALSE(d.open);
    EXPECT_TRUE(fs::exists(root + "/Slate/Slate.fam"));
}

TEST_F(FamilyDialogTest, TheDisplayLanguageRebuildsBothLists) {
    const FamilyDialogState &d = family_dialog_state();
    libtest::spit(root + "/Stone/stone1.TXT",
                  libtest::name_file("    0 \"Caillou\" \"Caillou\"\n    1 \"Pebble\" \"Pebble\"\n\n#shader files\n\n>  "
                                     "\"stone1.SDR\"\n"));
    family_dialog_choose_display_language(1); // the same entry: nothing
    EXPECT_EQ(d.display_language, 1);
    family_dialog_choose_display_language(0);
    EXPECT_EQ(d.display_language, 0);
    ASSERT_EQ(d.item_names.size(), 3u);
    EXPECT_EQ(d.family_names[d.family], "Stone");
    EXPECT_EQ(d.edit_language, 1) << "the edit language stays";
}

TEST_F(FamilyDialogTest, ThePopupButtonsPressedInTheWindowChooseFromTheirLists) {
    const FamilyDialogState &d = family_dialog_state();
    itf_window_redraw(family_dialog_window);
    win_activate(itf_window_handle(family_dialog_window));
    // Display language (popup 1000): French, both lists rebuilt.
    choose(20, 1000, languages(), d.display_language, 0);
    EXPECT_EQ(d.display_language, 0);
    EXPECT_EQ(d.edit_language, 1);
    // Edit language (popup 1001): French; the family field now shows the French name.
    choose(21, 1001, languages(), d.edit_language, 0);
    EXPECT_EQ(d.edit_language, 0);
    EXPECT_EQ(d.focused, family_field_family);
    // Family (popup 1002): Wood, its item 0 shown.
    std::vector<std::string> families = d.family_names;
    int wood = family_index_by_name("Wood");
    choose(22, 1002, families, d.family, wood);
    EXPECT_EQ(d.family, wood);
    EXPECT_EQ(d.item, 0);
    EXPECT_EQ(d.focused, family_field_family);
    // Item (popup 1003): the second item of Wood, the item field focused.
    std::vector<std::string> items = d.item_names;
    ASSERT_EQ(items.size(), 2u);
    choose(23, 1003, items, d.item, 1);
    EXPECT_EQ(d.item, 1);
    EXPECT_EQ(d.focused, family_field_item);
    // The same entry again changes nothing.
    choose(23, 1003, d.item_names, d.item, 1);
    EXPECT_EQ(d.item, 1);
    EXPECT_TRUE(d.open);
}

TEST_F(FamilyDialogTest, AClickIntoTheOtherFieldCommitsTheFieldLeft) {
    const FamilyDialogState &d = family_dialog_state();
    std::string stone_fam = fam("Stone");
    itf_window_redraw(family_dialog_window);
    win_activate(itf_window_handle(family_dialog_window));
    // A refused text: the focus goes back to the family field, nothing pending.
    type("Sto\"ne");
    click(item_middle(31));
    EXPECT_EQ(d.focused, family_field_family);
    EXPECT_FALSE(d.has_pending[d.family]);
    EXPECT_EQ(fam("Stone"), stone_fam);
    // A new name: pending, and the item field takes the focus.
    type("Granite");
    click(item_middle(31));
    EXPECT_TRUE(d.has_pending[d.family]);
    EXPECT_EQ(d.pending[d.family], "Granite");
    EXPECT_EQ(d.focused, family_field_item);
    // An item name, committed by a click back into the family field.
    type("Galet");
    click(item_middle(30));
    EXPECT_NE(list("Stone", "stone0").find("\"Galet\""), std::string::npos);
    EXPECT_EQ(d.focused, family_field_family);
    EXPECT_EQ(family_dialog_ok(), 1);
    EXPECT_TRUE(fs::exists(root + "/Granite/Granite.fam"));
}

} // namespace
