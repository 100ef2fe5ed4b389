// Menus and command sets: the menu records of the frame's menu bar (menus read from the menu file
// of the language, then the built-in developer menus), the two command sets of 1280 bits
// (enabled and checked) that menu items, buttons and shortcuts carry whatever the bar shows, the
// stack of five saved enabled sets, and the building of the drawn bar with its shortcut entries.
// State (menu.cpp): the record arena, the menu list, the pending sub-menu list, the next
// automatic id, the two sets with the saved copies and the file name being read. The reader of
// the menu file is menu_file.cpp. Called by the dispatcher and its enable rules, the developer
// menus, the about box, and every module that enables or checks a command.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int command_count = 1280; // commands 0 .. 1279

constexpr int menu_flag_enabled = 1;
constexpr int menu_flag_checkable = 2;
constexpr int menu_flag_separator = 4; // items only

struct MenuItem;

// A menu of the bar.
struct MenuNode {
    int popup; // the menu's index in the drawn bar's model; -1 while not built
    int id;
    int order; // 0 for menus of the file; 1, 2, ... for built-in menus
    int shown;
    char *title;
    int mnemonic_index;          // character of the title, 0-based; -1 none
    std::uint32_t mnemonic_char; // lower case
    int flags;
    int command;
    char *help;
    MenuItem *first_item;
    int item_count;
    MenuNode *next;
};

constexpr int menu_shortcut_name_chars = 9;
constexpr int menu_shortcut_key_chars = 2;

struct MenuItem {
    char *title;
    int position; // 1-based within its menu, separators counted; set by the builder
    int mnemonic_index;
    std::uint32_t mnemonic_char;
    char shortcut_name[menu_shortcut_name_chars * 4 + 1]; // at most 9 characters of UTF-8
    char shortcut_key[menu_shortcut_key_chars * 4 + 1];   // its second character is the shortcut character
    int flags;
    int checked;
    int command;
    char *help;
    MenuNode *sub_menu;
    MenuItem *next;
};

// The record arena: 64 KB (the original's 8000 bytes were sized for 32-bit records), allocated
// on first use and restarted at every reload. Running out is fatal ("MENU_BUFFER_SIZE too small").
constexpr std::size_t menu_arena_bytes = 65536;
std::size_t menu_arena_used();

// ---- Records ------------------------------------------------------------------------------------

MenuNode *menu_list_first();
MenuNode *menu_find_order(int order); // a built-in menu by its order number; null when none
bool menu_node_is_shown(const MenuNode *node);
// The arena's allocators for the file reader: null (after the fatal error) when it is full.
void *menu_arena_alloc(std::size_t bytes);
char *menu_arena_text(const char *text);
// A new menu record with the defaults (enabled, no mnemonic). Its id: id when positive, the next
// automatic id for 0, none yet (0) for a negative id.
MenuNode *menu_node_new(const char *title, int id);
int menu_take_automatic_id(); // from 256 on
void menu_list_append(MenuNode *node);
void menu_pending_push(MenuNode *node);
MenuNode *menu_pending_take(const char *title); // exact comparison; detached from the list
MenuItem *menu_item_new(const char *title);
void menu_node_add_item(MenuNode *node, MenuItem *item);
// The mnemonic of a title at the n-th character (1-based, counted in characters); unset (-1)
// unless 1 <= n <= length.
void menu_set_mnemonic(const char *title, int n, int *index, std::uint32_t *character);

// ---- The bar ------------------------------------------------------------------------------------

// Builds the drawn bar from the shown menus in list order and fills the shortcut table.
void menu_build_bar();
// When any menu is shown, empties the drawn bar; with also_clear_list, empties the menu list and
// restarts the arena.
void menu_bar_reset(int also_clear_list);
// A built-in menu appended to the list; its order number, or -1 when the arena is full.
int menu_create(const char *title, int id, const char *help, int checkable);
// An item of the built-in menu of that order number; a null or empty title with no command
// appends a separator. 0 when there is no such menu.
int menu_add_item(int order, const char *title, const char *shortcut_name, const char *shortcut_key,
                  int checkable, int command, const char *help);
int menu_set_shown(int order, int value);
int menu_toggle_shown(int order);

// ---- Command sets ---------------------------------------------------------------------------------

// Sets or clears the enabled bit of the command, or of every command for -1, and the enabled
// flag of the records that carry it; 1 when any record changed. A command outside 0 .. 1279
// (other than -1) changes nothing.
int menu_enable(int command, int value);
int menu_enable_all(int value);
// Sets or clears the checked bit and the check mark of the checkable items; 1 when an item changed.
int menu_check(int command, int value);
int cmd_is_enabled(int command);
int cmd_is_checked(int command);
void menu_reapply_sets();
void menu_set_menus_enabled(int value);
// The stack of five saved enabled sets: a sixth push is ignored; a pop restores the last one.
void cmd_enabled_push();
void cmd_enabled_pop();
int cmd_enabled_depth();
// The first load: both sets cleared and the saved copies forgotten.
void cmd_sets_clear();
