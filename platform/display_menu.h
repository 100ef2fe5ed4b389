// The drawn menu bar: the frame's menu strip with its titles and the popups that open under them,
// drawn and tracked by the display layer in place of the original platform's native menus. The
// shell hands over a model (menus in bar order, each with its items) and changes it by position
// or command; the layer draws the strip, opens a popup as a borderless topmost window (not one
// of the program's 15 window slots), follows the pointer and the keys while a popup is open and,
// when an enabled row is chosen, queues a command event to the frame carrying its command.
//
// The tracking lives inside the event pump: while a popup is open, pointer and key input goes to
// the menu only and is never handed out, but the program's own loops and timers keep running
// (the original platform froze the program's loop during menu tracking). State: the model, the
// open popup and its highlighted row, in display_menu.cpp. Called by the shell's menu builder,
// by the display's default handling (presses on the strip, Alt with a letter), and by tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

struct PlatMenuItem {
    std::string text;     // the item's title
    std::string shortcut; // the shortcut name shown right-aligned (at most 7 characters)
    int mnemonic = -1;    // the underlined character, counted in characters; -1 none
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    int command = 0;
};

struct PlatMenu {
    std::string title;
    int mnemonic = -1; // character index into the title; -1 none
    bool enabled = true;
    std::vector<PlatMenuItem> items;
};

constexpr std::uint32_t PLAT_MENU_STRIP_COLOUR = 0xEAEAEA;      // the light grey strip
constexpr std::uint32_t PLAT_MENU_STRIP_LINE_COLOUR = 0x9A9A9A; // the darker line beneath it

constexpr int PLAT_MENUBAR_NONE = -1;
constexpr int PLAT_MENUBAR_SYSTEM = -2;         // the system entry at the left end of the strip
constexpr int PLAT_MENUBAR_ABOUT_COMMAND = 666; // the system entry's one item, a system command

// The font the titles and rows are drawn in (the interface's text font).
void plat_menubar_set_font(std::string_view face, int cell_height, int weight);
// The system entry: the program's name as its title, and the text of its one item.
void plat_menubar_set_system(const std::string &name, const std::string &about_text);
// Replaces the menus (closing any open popup) and draws the strip again. A menu's index in this
// list is its handle for the changes below.
void plat_menubar_set(std::vector<PlatMenu> menus);
void plat_menubar_clear();
int plat_menubar_count();
const PlatMenu *plat_menubar_menu(int menu); // null for an index outside the model

// Changes of the model; an index or position outside it changes nothing.
void plat_menubar_enable_item(int menu, int position, bool enabled); // position 1-based, separators counted
void plat_menubar_check_command(int menu, int command, bool checked);
void plat_menubar_enable_menu(int menu, bool enabled);

// Opening by the program: a title press, or Alt with a letter (the menu whose mnemonic it is).
// Each returns true when a popup opened.
bool plat_menubar_press(int screen_x, int screen_y);
bool plat_menubar_mnemonic(std::uint32_t character);
void plat_menubar_close();

// The open popup's menu (PLAT_MENUBAR_SYSTEM for the system entry), PLAT_MENUBAR_NONE when closed.
int plat_menubar_open_menu();
int plat_menubar_highlighted(); // the highlighted row of the open popup, -1 none
PlatWindow plat_menubar_popup_window();
// Screen rectangles for tests and the compositor: a title (PLAT_MENUBAR_SYSTEM for the system
// entry), and a row of the open popup (0-based); empty when there is none.
PlatRect plat_menubar_title_rect(int menu);
PlatRect plat_menubar_row_rect(int row);
