// The enable rules (see menu_rules.h). No state. The always-on list is a fixed table in the order
// the design gives it.
#include "app/menu_rules.h"

#include "app/commands.h"
#include "app/menu.h"
#include "app/tools_panels.h"
#include "jobs/parallel_view.h"
#include "jobs/ui_view_object.h"
#include "library/browser.h"
#include "library/shaderlib.h"
#include "materials/material.h"
#include "materials/material_panels.h"
#include "preview/preview_refresh.h"
#include "preview/quickview.h"
#include "preview/zoom.h"
#include "scene/scene_document.h"

// Turns the state of the scene, materials, panels, preview and library into enabled bits, written
// by command number through menu_enable. menu_update_all runs the rule groups one after the other,
// while the smaller updates can be called alone when only their own inputs change.
// menu_enable_defaults and menu_modal_state instead clear the whole set and switch a few commands
// back on. Nothing is remembered here, so a rule has to run again after its inputs change.
constexpr int always_on[] = {11,  12,  14,  20,  21,  22,  23,  25,  31,  34,  44,  50,  60,
                             61,  62,  80,  82,  83,  84,  85,  105, 108, 109, 110, 120, 121,
                             122, 130, 131, 132, 133, 134, 135, 150, 156, 165, 999};
constexpr int with_materials[] = {30, 32, 33, 35, 36, 37, 38, 87, 81, 155};
constexpr int with_families[] = {100, 101, 102, 103, 104, 106, 107};
constexpr int modal_on[] = {20, 21, 22, 23, 25, 11, 12};
constexpr int first_material_command = 800;
// The range has to end at 998, because 999 is a command of its own in the always-on list.
constexpr int material_commands = 199; // 800 .. 998
constexpr int min_preview_side = 80;   // commands 6 and 7 need a preview at least this large

static void enable_list(const int *list, int n, int value) {
    for (int i = 0; i < n; ++i)
        menu_enable(list[i], value);
}
// The length is deduced from the array, so a table can grow without a count to keep in step.
template <int N> static void enable_list(const int (&list)[N], int value) { enable_list(list, N, value); }

static void document_rules() {
    bool faces = scene_has_faces();
    bool modified = scene_root && scene_root->modified;
    menu_enable(1, document_load_confirm(0));
    menu_enable(2, 0);
    menu_enable(3, faces);
    menu_enable(9, !faces);
    menu_enable(4, document_can_save() && modified);
    menu_enable(5, faces);
    menu_enable(8, material_table.count > 0);
}

static void material_rules() {
    int count = material_table.count;
    enable_list(with_materials, count > 0);
    // Command 800 + i stands for row i of the material table: with 3 materials, 800 to 802 are on
    // and 803 to 998 off. Rows from 199 on have no command.
    for (int i = 0; i < material_commands; ++i)
        menu_enable(first_material_command + i, i < count);
}

static void view_and_library_rules() {
    menu_enable(40, !quickview_shown);
    // This rule only switches 41 and 42 on; when the condition fails, their bits stay as they
    // were.
    if (!quickview_shown && zoom_is_zoomed()) {
        menu_enable(41, 1);
        menu_enable(42, 1);
    }
    menu_enable(51, !browser_frozen);
    menu_enable(149, view_objects_count() > 0);
    menu_enable(148, parallel_view_count() > 0);
    enable_list(with_families, shaderlib_has_families() != 0);
}

void menu_update_all() {
    document_rules();
    enable_list(always_on, 1);
    material_rules();
    view_and_library_rules();
    menu_update_6_7();
    menu_update_preview_checks();
    record_play_menu_update();
    menu_update_panel_commands(1);
}

// With on = 0, commands 70 to 75 all go off. With on = 1, materials loaded and panel 36 current,
// 70, 71, 72 and 75 are on, 73 and 74 off. Commands 6 and 7 are worked out again either way,
// without regard to on.
void menu_update_panel_commands(int on) {
    bool materials = material_table.count > 0;
    menu_enable(70, on && materials && current_panel_id != 7);
    menu_enable(71, on);
    menu_enable(72, on);
    menu_enable(73, on && current_panel_id == 6);
    menu_enable(74, on && (current_panel_id == 35 || current_panel_id == 37));
    menu_enable(75, on && current_panel_id == 36);
    menu_update_6_7();
}

void menu_update_6_7() {
    bool on = material_table.count > 0 && browser_open && preview_width >= min_preview_side &&
              preview_height >= min_preview_side && shader_description_current() && material_has_current();
    menu_enable(6, on);
    menu_enable(7, on);
}

void menu_enable_defaults() {
    // Clearing has to come first, or it would undo the calls below.
    menu_enable_all(0);
    menu_set_menus_enabled(1);
    menu_enable(60, 1);
    menu_enable(61, 1);
    menu_enable(62, 1);
    menu_update_preview_checks();
    menu_enable(11, 1);
    menu_enable(12, 1);
    menu_enable(999, 1);
    menu_update_panel_commands(0);
}

void menu_modal_state() {
    // The set in force is overwritten and not saved here; a caller that wants it back must call
    // cmd_enabled_push beforehand.
    menu_enable_all(0);
    enable_list(modal_on, 1);
}

void menu_enable_print(int on) { menu_enable(12, on); }

void menu_update_preview_checks() {
    // Option k belongs to command 60 + k. Only the check mark is set; whether the command is
    // enabled is decided elsewhere.
    for (int k = 0; k < 3; ++k)
        menu_check(60 + k, preview_options[k]);
}
