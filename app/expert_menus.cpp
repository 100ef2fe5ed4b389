// Expert mode and the developer menus (see expert_menus.h). State: the expert flag and the
// per-menu record, in one place here. The menu texts are the program's own English texts, not
// catalogue messages.
#include "app/expert_menus.h"

#include "app/menu.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "core/msg.h"
#include "core/strings.h"
#include "materials/material.h"
#include "materials/material_panels.h"
#include "materials/proptree.h"

// A constant table describes the developer menus, and a parallel record keeps order number, built
// flag and shown flag under the same index. Building creates the menus that are missing; showing,
// toggling and looking up first check that the stored order number still leads to the right menu.
// A reload needs the order reset, build, show: the reset leaves the shown flags alone, which lets
// the last step bring visible menus back. The expert flag is separate and affects which material
// panel opens.
int expert_mode = 0;

struct DeveloperItem {
    const char *title;
    int command;
    int checkable;
};

struct DeveloperMenu {
    const char *title;
    int id;
    DeveloperItem items[8];
    // How many entries of items are filled; the rest are zeroed and must not be added. Shaders
    // uses all eight, so another entry there needs a larger array.
    int item_count;
};

constexpr DeveloperMenu developer_menus[] = {
    {"Expert", 803, {{"Toggle Expert", 108, 0}}, 1},
    {"Pixel",
     804,
     {{"convert to tga", 130, 0},
      {"convert to pict", 131, 0},
      {"convert to BMP", 132, 0},
      {"convert to JPEG", 133, 0},
      {"convert to ARO", 134, 0},
      {"convert to PRW", 135, 0}},
     6},
    {"Show", 805, {{"Display one image", 121, 0}, {"Play slide show", 120, 0}}, 2},
    {"Shaders",
     806,
     {{"Change preview icon", 100, 0},
      {"Change shader's map", 101, 0},
      {"Compile custom picker's image", 103, 0},
      {"Convert arbo", 105, 0},
      {"Rename shader", 106, 0},
      {"Add Win Name", 107, 0},
      {"Translate", 104, 0},
      {"Edit Shader", 102, 0}},
     8},
    {"Release Tools", 807, {{"Implode msg", 110, 0}, {"Explode msg", 109, 0}}, 2},
    {"Testing", 808, {{"Use Qulb Memory", 165, 1}}, 1},
    {"Record",
     809,
     {{"Start record", 115, 0}, {"stop record", 116, 0}, {"Start playing", 117, 0}, {"stop playing", 118, 0}},
     4},
};
constexpr int developer_menu_count = (int)(sizeof developer_menus / sizeof developer_menus[0]);
// Row numbers in developer_menus, so both lists must keep the same order: menu_testing is 5, the
// row with id 808.
enum { menu_expert, menu_pixel, menu_show, menu_shaders, menu_release_tools, menu_testing, menu_record };

constexpr int message_expert_on = 62;
constexpr int message_expert_off = 63;

static struct {
    int order[developer_menu_count];
    bool built[developer_menu_count];
    int shown[developer_menu_count];
} developer;

// A menu counts as built while its record is still in the list: a reload empties the list, and
// its order numbers start again, so the number alone proves nothing.
static bool menu_built(int i) {
    if (!developer.built[i])
        return false;
    MenuNode *node = menu_find_order(developer.order[i]);
    // A number taken over by another menu after a reload is caught here, because that record
    // carries a different id.
    return node && node->id == developer_menus[i].id;
}

static void build_menu(int i) {
    const DeveloperMenu &m = developer_menus[i];
    int order = menu_create(m.title, m.id, nullptr, 0);
    // A failed creation leaves the built flag false, so the next expert_build_menus tries this
    // menu again.
    if (order < 0)
        return;
    for (int k = 0; k < m.item_count; ++k)
        menu_add_item(order, m.items[k].title, "", "", m.items[k].checkable, m.items[k].command, nullptr);
    developer.order[i] = order;
    developer.built[i] = true;
}

void expert_build_menus() {
    for (int i = 0; i < developer_menu_count; ++i) {
        if (!menu_built(i))
            build_menu(i);
    }
}

// All seven, Record too: the reload empties the list that held them.
void expert_reset_menus() {
    for (bool &built : developer.built)
        built = false;
}

void expert_show_menus() {
    for (int i = 0; i < developer_menu_count; ++i) {
        if (developer.shown[i] && menu_built(i))
            menu_set_shown(developer.order[i], 1);
    }
}

static void toggle(int i) {
    // The result is remembered for expert_show_menus; when the menu is not built, the flag stays
    // as it was.
    if (menu_built(i))
        developer.shown[i] = menu_toggle_shown(developer.order[i]);
}

void expert_toggle_expert() { toggle(menu_expert); }
void expert_toggle_pixel() { toggle(menu_pixel); }
void expert_toggle_show() { toggle(menu_show); }
void expert_toggle_shaders() { toggle(menu_shaders); }
void expert_toggle_release_tools() { toggle(menu_release_tools); }
void expert_toggle_testing() { toggle(menu_testing); }
void expert_toggle_record() { toggle(menu_record); }

int expert_menu_order(int id) {
    for (int i = 0; i < developer_menu_count; ++i) {
        if (developer_menus[i].id == id && menu_built(i))
            return developer.order[i];
    }
    return -1;
}

static int current_node_kind() {
    PropNode *root = material_tree(material_current_index());
    return root ? root->kind : 'e';
}

void expert_mode_toggle() {
    // Flipped first, because the message and the panel choice below both read the new value.
    expert_mode = !expert_mode;
    str_copy_bounded(msg_buffer, msg_text(expert_mode ? message_expert_on : message_expert_off),
                     sizeof msg_buffer);
    status_show_pending(0, 0, 1);
    if (current_panel_id != 1 && current_panel_id != 31 && current_panel_id != 60)
        return;
    panel_close();
    // Panel 60 needs both a nonzero material_cur_shader_ui() and expert mode off; otherwise the
    // kind of the tree's root picks the panel, with 'e' when there is no tree.
    if (material_cur_shader_ui() && !expert_mode)
        panel_open(60);
    else
        panel_open(proptree_panel_for_kind(current_node_kind()));
}
