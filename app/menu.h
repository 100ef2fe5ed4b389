// Menus and command sets: the enabled and checked bits of commands 0 to 1279 that menu items,
// buttons and shortcuts carry. For now only the two command sets; the menu files, the drawn
// menu bar and the saved enable sets join with the module. The dispatcher and every module
// that enables or checks a command call it.
#pragma once

constexpr int command_count = 1280;

// Sets or clears the enabled bit of the command, or of every command for -1; 1 when a bit
// changed. A command outside 0 .. 1279 changes nothing.
int menu_enable(int command, int value);
int menu_enable_all(int value);
// Sets or clears the checked bit; 1 when it changed.
int menu_check(int command, int value);
int cmd_is_enabled(int command);
int cmd_is_checked(int command);
