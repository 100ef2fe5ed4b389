// Tests of the menu file reader, the command sets, the developer menus and the shipped 1.mnu.
#include <filesystem>
#include <set>

#include "core/dirs.h"
#include "core/msg.h"
#include "platform/display_menu.h"
#include "tests/app/menu_fixture.h"

namespace {

// The tests load small menu files, files they write themselves, or the shipped data, then compare
// three views that must agree: the loaded records, the enabled and checked command sets, and the
// bar's model. All of these are process-wide, so they are reset before and after each test. Faulty
// files end the program, so those loads run in a child process and the parent reads the error log
// from disk.
class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue((std::string(TESSARINE_SOURCE_DIR) + "/data/1.mes").c_str(), nullptr));
        menu_state_reset();
    }
    void TearDown() override {
        menu_state_reset();
        shell_paths_set(nullptr, nullptr);
    }
};

TEST_F(MenuTest, AGoodFileGivesItsMenusItemsMnemonicsAndShortcuts) {
    // The file begins with "menus_type 3", which would be an unquoted title if "menus_type" were
    // read as "menu", and it names its second menu "MENU" in capitals.
    load_menus(2);
    // The file holds a third menu, "Recent", which hangs from an item of Alpha and is reached only
    // through sub_menu.
    std::vector<MenuNode *> nodes = menu_nodes();
    ASSERT_EQ(nodes.size(), 2u) << "the sub-menu is attached, not listed";
    MenuNode *alpha = nodes[0], *beta = nodes[1];
    EXPECT_STREQ(alpha->title, "Alpha");
    EXPECT_EQ(alpha->id, 500);
    EXPECT_EQ(alpha->order, 0);
    // The index counts characters from 0, so 1 in "Alpha" is the 'l'. The character is stored in
    // lower case, as "One" giving 'o' shows below.
    EXPECT_EQ(alpha->mnemonic_index, 1);
    EXPECT_EQ(alpha->mnemonic_char, (std::uint32_t)'l');
    EXPECT_STREQ(alpha->help, "alpha help");
    EXPECT_EQ(beta->id, 257) << "the sub-menu took the first automatic id, 256";
    EXPECT_TRUE(beta->flags & menu_flag_checkable);
    EXPECT_STREQ(about_item_text, "About the test");

    struct ItemCase {
        const char *title;
        int command, mnemonic;
        std::uint32_t character;
        const char *shortcut_name, *shortcut_key;
    };
    const ItemCase cases[] = {
        {"One", 10, 0, 'o', "Ctrl+O", "^O"}, {"", 0, -1, 0, "", ""}, // the separator
        {"Éte", 11, 1, 't', "", "~3"}, // the second character, not the second byte
        {"Recent files", 12, -1, 0, "", ""}, {"Zero", 13, -1, 0, "", ""}, // select_key 0
        {"Past", 14, -1, 0, "", ""},                                      // select_key past the end
        {"Plain", 15, 0, 'p', "", ""},
    };
    std::vector<MenuItem *> items = menu_items(alpha);
    // This must stop the test on a mismatch, since the loop indexes cases with the position in
    // items.
    ASSERT_EQ(items.size(), std::size(cases));
    EXPECT_EQ(alpha->item_count, 7);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ItemCase &c = cases[i];
        SCOPED_TRACE(c.title);
        EXPECT_STREQ(items[i]->title, c.title);
        EXPECT_EQ(items[i]->command, c.command);
        // Positions count from 1 and include the separator, so "Éte" is third.
        EXPECT_EQ(items[i]->position, (int)i + 1);
        EXPECT_EQ(items[i]->mnemonic_index, c.mnemonic);
        EXPECT_EQ(items[i]->mnemonic_char, c.character);
        EXPECT_STREQ(items[i]->shortcut_name, c.shortcut_name);
        EXPECT_STREQ(items[i]->shortcut_key, c.shortcut_key);
    }
    EXPECT_TRUE(items[0]->flags & menu_flag_checkable);
    EXPECT_TRUE(items[1]->flags & menu_flag_separator);
    ASSERT_NE(items[3]->sub_menu, nullptr);
    EXPECT_STREQ(items[3]->sub_menu->title, "Recent");
    EXPECT_EQ(items[3]->sub_menu->first_item->command, 41);
    EXPECT_STREQ(menu_items(beta)[0]->shortcut_name, "ABCDEFGHI") << "nine characters kept";

    // One shortcut entry per item with a mnemonic, in bar order, with the key's second character.
    struct Entry {
        int character, command;
    };
    // "^O" registers 'O' and "~3" registers '3'. "Plain" has a mnemonic but no key, so it still
    // takes a slot, with character 0. Items without a mnemonic take none, and the last pair checks
    // that the slot after the used ones is empty.
    const Entry entries[] = {{'O', 10}, {'3', 11}, {0, 15}, {'B', 20}, {0, 0}};
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        EXPECT_EQ(shortcut_table[i].character, entries[i].character) << i;
        EXPECT_EQ(shortcut_table[i].command, entries[i].command) << i;
    }

    // The drawn bar's model: shown menus in order, the sub-menu's item as a plain command.
    ASSERT_EQ(plat_menubar_count(), 2);
    const PlatMenu *model = plat_menubar_menu(0);
    EXPECT_EQ(model->title, "Alpha");
    EXPECT_EQ(model->mnemonic, 1);
    ASSERT_EQ(model->items.size(), 7u);
    EXPECT_EQ(model->items[0].shortcut, "Ctrl+O");
    EXPECT_TRUE(model->items[1].separator);
    EXPECT_EQ(model->items[3].command, 12);
    EXPECT_EQ(model->items[3].mnemonic, -1);
    EXPECT_EQ(plat_menubar_menu(1)->items[0].shortcut, "ABCDEFG") << "the bar shows seven characters";
    // popup is the menu's place in the bar, counted from 0.
    EXPECT_EQ(alpha->popup, 0);
    EXPECT_EQ(beta->popup, 1);
}

TEST_F(MenuTest, ShortcutNamesAreCutOnCharacters) {
    // Nine two-byte characters and more: the kept name and the drawn name end on a character.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "tes-mnu-utf8";
    std::filesystem::create_directories(folder);
    {
        // The inner block closes the stream, so the text is on disk before the load reads it.
        std::ofstream out(folder / "3.mnu");
        out << "menu \"M\" { \"i\" { function 5 select_key 1 short_cut_name \"éééééééééééé\" } }\n";
    }
    load_menus(3, folder.string());
    MenuItem *item = menu_items(menu_list_first())[0];
    // Lengths are counted in characters: nine of these take 18 bytes and seven take 14. A cut
    // after nine bytes would split the fifth é, and one after seven bytes the fourth.
    EXPECT_STREQ(item->shortcut_name, "ééééééééé");
    EXPECT_EQ(plat_menubar_menu(0)->items[0].shortcut, "ééééééé");
    std::filesystem::remove_all(folder);
}

// log_text is looked up as a part of the log, so it may stop before text that depends on the
// machine, such as the folder in case 9.
struct FatalCase {
    int number; // tests/data/mnu/<n>.mnu
    const char *log_text;
};

TEST_F(MenuTest, EveryFaultOfAMenuFileIsFatalWithItsText) {
    const FatalCase cases[] = {
        {4,
         "Menu file '4.mnu': 'Alpha' is quoted where a keyword belongs, or a title is not quoted (line 1)."},
        {5, "Menu file '5.mnu': 'Alpha' is out of place here, or a '{' is missing (line 2)."},
        {6, "Menu file '6.mnu': 'menu_pomme' is out of place here"},
        {7, "Menu file '7.mnu': unknown word 'frobnicate'"},
        {11, "Menu file '11.mnu': 'y' is quoted where a keyword belongs"},
        {8, "Sub menu 'Nope' not found on file '8.mnu',line 2."},
        {9, "SORRY, cannot find or use '"},
    };
    for (const FatalCase &c : cases) {
        SCOPED_TRACE(c.number);
        // The log is a file that outlives each case. Without this, text from the case before could
        // satisfy the search.
        clear_error_log();
        // The load runs in a child process that must exit with code 1, so the menus of this
        // process stay as they were. The empty pattern accepts any error output.
        EXPECT_EXIT(load_menus(c.number), ::testing::ExitedWithCode(1), "");
        EXPECT_NE(read_error_log().find(c.log_text), std::string::npos) << read_error_log();
    }
    // Reads the log left by the last case, so number 9 has to stay at the end of the table.
    EXPECT_NE(read_error_log().find(fixture_menus() + "/9.mnu'!"), std::string::npos);
}

TEST_F(MenuTest, AFileBeyondTheArenaIsFatal) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "tes-mnu-big";
    std::filesystem::create_directories(folder);
    {
        std::ofstream out(folder / "3.mnu");
        out << "menu \"Big\" {\n";
        // The titles alone come to 94,890 bytes: 44 characters of text plus one to four digits,
        // 2000 times. If the arena grows beyond what these items need, the count must grow too.
        for (int i = 0; i < 2000; ++i)
            out << "  \"An item with a title of some length, number " << i << "\" { function 5 }\n";
        out << "}\n";
    }
    clear_error_log();
    EXPECT_EXIT(load_menus(3, folder.string()), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(read_error_log().find("MENU_BUFFER_SIZE too small"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST_F(MenuTest, DisablingACommandInNoMenuChangesOnlyItsBit) {
    load_menus(2);
    // Everything is switched on first, so a flag cleared by mistake would show in the comparison
    // of the two lists.
    menu_enable_all(1);
    std::vector<int> flags;
    for (MenuItem *item : menu_items(menu_list_first()))
        flags.push_back(item->flags);
    // The result tells whether an item carries the command, not whether anything changed: the bit
    // of 44 is cleared although 0 is returned. Its neighbour 43 stays on.
    EXPECT_EQ(menu_enable(44, 0), 0) << "no record carries command 44";
    EXPECT_EQ(cmd_is_enabled(44), 0);
    EXPECT_EQ(cmd_is_enabled(43), 1);
    std::vector<int> after;
    for (MenuItem *item : menu_items(menu_list_first()))
        after.push_back(item->flags);
    EXPECT_EQ(after, flags);
    EXPECT_EQ(cmd_dispatch(44), 0) << "the dispatcher refuses it all the same";
    EXPECT_EQ(menu_enable(10, 0), 1) << "an item carries command 10";
    // The bar's model follows at once, without another build.
    EXPECT_FALSE(plat_menubar_menu(0)->items[0].enabled);
}

TEST_F(MenuTest, AReloadBringsBackEnabledItemsAndCheckMarks) {
    load_menus(2);
    menu_enable(10, 1);
    menu_check(10, 1);
    menu_enable(15, 1);
    menu_enable(11, 0);
    // load_menus would clear the bar first and make this a first load, so the loader is called
    // directly. The model checked below is already up to date, so the reload also renews the bar.
    menu_load_file(2); // a reload: menus exist already
    // The items are looked up again by title, because the reload builds new records.
    MenuItem *one = menu_items(menu_named("Alpha"))[0];
    EXPECT_TRUE(one->flags & menu_flag_enabled);
    EXPECT_EQ(one->checked, 1);
    const PlatMenu *model = plat_menubar_menu(0);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->items[0].enabled);
    EXPECT_TRUE(model->items[0].checked);
    EXPECT_FALSE(model->items[2].enabled) << "command 11 stays off";
    EXPECT_TRUE(model->items[6].enabled);
    EXPECT_EQ(cmd_is_checked(10), 1) << "the sets keep their bits across the reload";
}

TEST_F(MenuTest, FiveSavedSetsAndNoSixth) {
    load_menus(2);
    // State k has exactly commands 0 .. k enabled.
    auto set_state = [](int k) {
        menu_enable_all(0);
        for (int c = 0; c <= k; ++c)
            menu_enable(c, 1);
    };
    // Six states are pushed but five are kept. The one with commands 0 to 5 is dropped, and the
    // first pop brings back the one with 0 to 4.
    for (int k = 0; k < 6; ++k) {
        set_state(k);
        cmd_enabled_push();
    }
    EXPECT_EQ(cmd_enabled_depth(), 5) << "the sixth push is ignored";
    // The live set now differs from every saved one, so a pop that did nothing would be noticed.
    set_state(100);
    for (int k = 4; k >= 0; --k) {
        cmd_enabled_pop();
        // After the pop to state 2, for example, commands 0, 1 and 2 read 1 and commands 3 to 6
        // read 0.
        for (int c = 0; c <= 6; ++c)
            EXPECT_EQ(cmd_is_enabled(c), c <= k ? 1 : 0) << "state " << k << " command " << c;
        // Command 100 was on only in the live set, so a pop must replace the whole set and not add
        // to it.
        EXPECT_EQ(cmd_is_enabled(100), 0);
    }
    // The last pop left state 0, so command 0 on and command 1 off means the empty stack changed
    // nothing.
    cmd_enabled_pop(); // nothing left: no change
    EXPECT_EQ(cmd_is_enabled(0), 1);
    EXPECT_EQ(cmd_is_enabled(1), 0);
    // The records follow the restored sets: command 10 was off in every saved state.
    EXPECT_FALSE(menu_items(menu_list_first())[0]->flags & menu_flag_enabled);
}

TEST_F(MenuTest, CommandsOutsideTheRangeAreRefused) {
    load_menus(2);
    menu_enable(10, 1);
    // 1280 is the first number past the end, as 1279 is accepted below. -1 is left out because it
    // means all commands when enabling.
    for (int c : {1280, -2, 5000, -1000}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(menu_enable(c, 1), 0);
        EXPECT_EQ(menu_check(c, 1), 0);
        EXPECT_EQ(cmd_is_enabled(c), 0);
        EXPECT_EQ(cmd_is_checked(c), 0);
        EXPECT_EQ(cmd_dispatch(c), 0);
    }
    // Walks the whole range to show that the refused calls wrote to no other command. It has to
    // come before the call with -1, which turns them all on.
    for (int c = 0; c < command_count; ++c) {
        ASSERT_EQ(cmd_is_enabled(c), c == 10 ? 1 : 0) << c;
        ASSERT_EQ(cmd_is_checked(c), 0) << c;
    }
    EXPECT_EQ(menu_check(-1, 1), 0) << "-1 means all only for enabling";
    EXPECT_EQ(menu_enable(-1, 1), 1);
    EXPECT_EQ(cmd_is_enabled(1279), 1);
}

TEST_F(MenuTest, DeveloperMenusAreBuiltHiddenShownAndBuiltAgainAfterAReload) {
    load_shipped_menus();
    // Taken while the developer menus are hidden, so this is both the number of file menus and the
    // index of the first developer menu shown.
    int file_menus = plat_menubar_count();
    const int ids[] = {803, 804, 805, 806, 807, 808, 809};
    for (int id : ids) {
        int order = expert_menu_order(id);
        ASSERT_GT(order, 0) << id;
        EXPECT_EQ(menu_find_order(order)->shown, 0) << id;
    }
    EXPECT_STREQ(menu_find_order(expert_menu_order(809))->first_item->title, "Start record");
    EXPECT_TRUE(menu_items(menu_find_order(expert_menu_order(808)))[0]->flags & menu_flag_checkable);

    // Showing one menu adds one entry, placed right after the file's menus.
    EXPECT_EQ(menu_set_shown(expert_menu_order(806), 1), 1);
    ASSERT_EQ(plat_menubar_count(), file_menus + 1);
    EXPECT_EQ(plat_menubar_menu(file_menus)->title, "Shaders");
    EXPECT_EQ(menu_set_shown(9999, 1), 0);
    expert_toggle_expert(); // remembered, unlike menu_set_shown
    EXPECT_EQ(plat_menubar_count(), file_menus + 2);

    // The language load again: the list is emptied and every developer menu comes back, the
    // Expert menu shown as it was.
    expert_reset_menus();
    menu_load_file(1);
    expert_build_menus();
    expert_show_menus();
    for (int id : ids)
        EXPECT_GT(expert_menu_order(id), 0) << id;
    // Two developer menus were shown before the reload, but only Expert returns. The Shaders menu
    // was shown through menu_set_shown, which is not carried over.
    ASSERT_EQ(plat_menubar_count(), file_menus + 1);
    EXPECT_EQ(plat_menubar_menu(file_menus)->title, "Expert");
    expert_toggle_expert();
    EXPECT_EQ(plat_menubar_count(), file_menus);
}

TEST_F(MenuTest, TheShippedMenuFileLoadsWithItsCommandsInTheTable) {
    // The log may hold text from earlier tests, so it is emptied before the load whose silence is
    // checked.
    clear_error_log();
    load_shipped_menus();
    EXPECT_EQ(read_error_log(), "") << "no error";
    EXPECT_LT(menu_arena_used(), menu_arena_bytes / 2);
    std::set<int> commands;
    int mnemonics = 0;
    for (MenuNode *node : menu_nodes()) {
        // Developer menus have an order above 0 and file menus have 0, so the counts below cover
        // the file alone.
        if (node->order != 0)
            continue;
        for (MenuItem *item : menu_items(node)) {
            // A separator carries command 0, which would otherwise enter the set as a command of
            // the file.
            if (item->flags & menu_flag_separator)
                continue;
            commands.insert(item->command);
            // Adds 1 for an item with a mnemonic and 0 for one without, whose index is -1.
            mnemonics += item->mnemonic_index >= 0;
        }
    }
    // Each mnemonic takes a slot of the shortcut table even without a key, so the file must not
    // have more of them than the table holds.
    EXPECT_LE(mnemonics, SHORTCUT_TABLE_SIZE) << "every mnemonic registers a shortcut entry";
    EXPECT_GE(mnemonics, 40);
    for (int tool : {30, 31, 32, 33, 34, 35, 36, 37, 38, 87}) {
        // One checkable item in any menu is enough, so a tool may also have a plain item
        // elsewhere.
        bool checkable = false;
        for (MenuNode *node : menu_nodes())
            for (MenuItem *item : menu_items(node))
                checkable = checkable || (item->command == tool && (item->flags & menu_flag_checkable));
        EXPECT_TRUE(checkable) << tool;
    }
    // Every command the table knows, but for the developer ones and those that do nothing.
    const int table[] = {1,  3,  4,  5,  6,  7,  8,  9,  11, 12,  14,  20,  21,  22,  23, 25, 30,
                         31, 32, 33, 34, 35, 36, 37, 38, 40, 41,  42,  44,  50,  51,  60, 61, 62,
                         70, 71, 73, 74, 75, 80, 81, 84, 87, 148, 149, 150, 155, 156, 999};
    for (int c : table)
        EXPECT_TRUE(commands.count(c)) << "command " << c << " has no item";
    // Every row of the file reaches the dispatcher's table.
    for (int c : commands) {
        EXPECT_TRUE(cmd_in_table(c)) << c;
        // The dispatcher returns 0 for a disabled command, so each is enabled first. A 0 below
        // then means that the command itself was refused.
        menu_enable(c, 1);
        // This runs the command itself, once each and in ascending order, because the set is
        // sorted and holds no duplicates. A command added to the file must therefore be able to
        // run inside this test.
        EXPECT_NE(cmd_dispatch(c), 0) << c;
    }
}

} // namespace
