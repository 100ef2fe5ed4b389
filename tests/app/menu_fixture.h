// Shared helpers of the menu and dispatcher tests: the state of the shell's menus, tools and
// options put back to the program's start, menu files loaded from the shipped data or from the
// small fixtures of tests/data/mnu, and walks over the loaded records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/expert_menus.h"
#include "app/menu.h"
#include "app/menu_file.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "materials/material.h"
#include "platform/files.h"

inline std::string fixture_menus() { return std::string(TESSARINE_TEST_DATA) + "/mnu"; }

// The start state: no menus, both sets clear, no tool or panel, options off, nothing pending.
inline void menu_state_reset() {
    menu_bar_reset(1);
    cmd_sets_clear();
    expert_reset_menus();
    shortcut_table_clear();
    current_tool = -1;
    current_panel_id = 0;
    expert_mode = 0;
    for (int &option : preview_options)
        option = 0;
    quit_reset();
    record_play_reset();
    option_change_notice_reset();
    materials_clear();
}

// A menu file of tests/data/mnu (or of the given folder), loaded as a first load and built.
inline void load_menus(int number, const std::string &folder = fixture_menus()) {
    shell_paths_set(folder.c_str(), nullptr);
    menu_bar_reset(1);
    menu_load_file(number);
    menu_build_bar();
}

// The shipped menus as the catalogue's language load builds them, from the build tree's data.
inline void load_shipped_menus() {
    plat_set_program_folder(TESSARINE_BUILD_DIR);
    dirs_init();
    shell_paths_set(nullptr, nullptr);
    menu_bar_reset(1);
    expert_reset_menus();
    menu_load_file(1);
    expert_build_menus();
    expert_show_menus();
    menu_build_bar();
}

inline std::vector<MenuNode *> menu_nodes() {
    std::vector<MenuNode *> out;
    for (MenuNode *node = menu_list_first(); node; node = node->next)
        out.push_back(node);
    return out;
}

inline MenuNode *menu_named(const char *title) {
    for (MenuNode *node : menu_nodes()) {
        if (std::string(node->title) == title)
            return node;
    }
    return nullptr;
}

inline std::vector<MenuItem *> menu_items(const MenuNode *node) {
    std::vector<MenuItem *> out;
    for (MenuItem *item = node ? node->first_item : nullptr; item; item = item->next)
        out.push_back(item);
    return out;
}

inline std::string read_error_log() {
    std::ifstream in(error_log_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void clear_error_log() { std::remove(error_log_path()); }
