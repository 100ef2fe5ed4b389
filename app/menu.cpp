// Menus and command sets (see menu.h). State: the two command sets, one bit per command.
#include "app/menu.h"

#include <bitset>

static std::bitset<command_count> cmd_enabled;
static std::bitset<command_count> cmd_checked;

static bool command_valid(int command) { return command >= 0 && command < command_count; }

static int command_bit_set(std::bitset<command_count> &set, int command, int value) {
    if (!command_valid(command) || set[command] == (value != 0)) return 0;
    set[command] = value != 0;
    return 1;
}

int menu_enable(int command, int value) {
    if (command != -1) return command_bit_set(cmd_enabled, command, value);
    bool changed = value ? !cmd_enabled.all() : cmd_enabled.any();
    if (value)
        cmd_enabled.set();
    else
        cmd_enabled.reset();
    return changed ? 1 : 0;
}

int menu_enable_all(int value) { return menu_enable(-1, value); }

int menu_check(int command, int value) { return command_bit_set(cmd_checked, command, value); }

int cmd_is_enabled(int command) { return command_valid(command) && cmd_enabled[command] ? 1 : 0; }

int cmd_is_checked(int command) { return command_valid(command) && cmd_checked[command] ? 1 : 0; }
