// Menus and command sets (see menu.h). State: the arena, the two lists, the automatic ids and the
// built-in order numbers, the two command sets and the saved enabled sets, all in one record here.
#include "app/menu.h"

#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "app/draw.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "platform/display_menu.h"

constexpr int first_automatic_id = 256;
constexpr int saved_set_count = 5;
constexpr int shown_shortcut_chars = 7; // the shortcut name as the bar shows it
constexpr std::size_t arena_alignment = alignof(std::max_align_t);
constexpr const char *program_name = "Tessarine";

using CommandBits = std::bitset<command_count>;

// Static storage zeroes the members without an initialiser, so the lists, the sets and the saved
// depth start empty. The lists point into the arena, while the command sets live outside it and
// therefore survive menu_bar_reset(1).
static struct {
    unsigned char *arena; // menu_arena_bytes, allocated on first use
    std::size_t arena_used;
    MenuNode *first, *last;
    MenuNode *pending; // sub-menus, the last defined first
    int next_id = first_automatic_id;
    // Order numbers start at 1, which leaves 0 to mark a menu that did not come from menu_create.
    int next_order = 1;
    CommandBits enabled, checked;
    CommandBits saved[saved_set_count];
    int saved_depth;
} menus;

static bool command_valid(int command) { return command >= 0 && command < command_count; }

// ---- Arena and records ----------------------------------------------------------------------------

std::size_t menu_arena_used() { return menus.arena_used; }

// Gives zeroed memory from one fixed block that does not grow. Single records are not freed; the
// whole block is reused once menu_bar_reset(1) sets the used count back to 0. Returns null when
// the block can't be had or the request does not fit.
void *menu_arena_alloc(std::size_t bytes) {
    if (!menus.arena)
        menus.arena = (unsigned char *)mem_alloc(menu_arena_bytes);
    // Rounds the start up so that a record may follow a text of odd length: with an alignment of
    // 16 and 20 bytes used, (20 + 15) / 16 * 16 gives 32.
    std::size_t start = (menus.arena_used + arena_alignment - 1) / arena_alignment * arena_alignment;
    if (!menus.arena || start + bytes > menu_arena_bytes) {
        fatal_error("MENU_BUFFER_SIZE too small");
        return nullptr;
    }
    menus.arena_used = start + bytes;
    void *p = menus.arena + start;
    // The block still holds old records after a reset, so it must be cleared here; the record
    // builders rely on null links and zero flags.
    std::memset(p, 0, bytes);
    return p;
}

// A null text becomes an empty string, so null comes back only when the arena fails. The
// terminator is the last zeroed byte, which is why just n bytes are copied.
char *menu_arena_text(const char *text) {
    std::size_t n = text ? std::strlen(text) : 0;
    char *copy = (char *)menu_arena_alloc(n + 1);
    if (copy && n)
        std::memcpy(copy, text, n);
    return copy;
}

MenuNode *menu_list_first() { return menus.first; }

MenuNode *menu_find_order(int order) {
    for (MenuNode *node = menus.first; node; node = node->next) {
        // Menus of order 0 can't be found this way, since several may share that number.
        if (node->order == order && order > 0)
            return node;
    }
    return nullptr;
}

// A menu of order 0 has no switch and is always in the bar; one from menu_create starts hidden,
// because its zeroed shown mark stays off until menu_set_shown.
bool menu_node_is_shown(const MenuNode *node) { return node->order == 0 || node->shown; }

int menu_take_automatic_id() { return menus.next_id++; }

MenuNode *menu_node_new(const char *title, int id) {
    MenuNode *node = (MenuNode *)menu_arena_alloc(sizeof(MenuNode));
    char *text = node ? menu_arena_text(title) : nullptr;
    if (!text)
        return nullptr;
    node->popup = -1;
    // A positive id is kept, 0 asks for the next automatic one, and a negative id leaves the menu
    // with id 0.
    node->id = id > 0 ? id : id == 0 ? menus.next_id++ : 0;
    node->title = text;
    node->mnemonic_index = -1;
    node->flags = menu_flag_enabled;
    return node;
}

// The bar list and the pending list share the next link, so a pending menu has to be taken out
// with menu_pending_take before it is appended here.
void menu_list_append(MenuNode *node) {
    node->next = nullptr;
    if (menus.last)
        menus.last->next = node;
    else
        menus.first = node;
    menus.last = node;
}

void menu_pending_push(MenuNode *node) {
    node->next = menus.pending;
    menus.pending = node;
}

// Takes the sub-menu out of the pending list and passes it to the caller. With duplicate titles
// the one defined last wins, as pushes go to the head. Walking by link address lets the head be
// removed like any other entry.
MenuNode *menu_pending_take(const char *title) {
    for (MenuNode **link = &menus.pending; *link; link = &(*link)->next) {
        if (std::strcmp((*link)->title, title) == 0) {
            MenuNode *found = *link;
            *link = found->next;
            found->next = nullptr;
            return found;
        }
    }
    return nullptr;
}

// Unlike a new menu, a new item starts without the enabled flag; menu_node_add_item sets it from
// the command set.
MenuItem *menu_item_new(const char *title) {
    MenuItem *item = (MenuItem *)menu_arena_alloc(sizeof(MenuItem));
    char *text = item ? menu_arena_text(title) : nullptr;
    if (!text)
        return nullptr;
    item->title = text;
    item->mnemonic_index = -1;
    return item;
}

// A new item takes its enabled flag and check mark from the sets, so a rebuilt bar shows the
// commands as they stand (the greying of disabled commands after a reload is ours to choose).
void menu_node_add_item(MenuNode *node, MenuItem *item) {
    // The command and the checkable flag must be filled in before this call, because both are read
    // here. Separators carry no command state and are left alone.
    if (!(item->flags & menu_flag_separator)) {
        if (cmd_is_enabled(item->command))
            item->flags |= menu_flag_enabled;
        if (item->flags & menu_flag_checkable)
            item->checked = cmd_is_checked(item->command);
    }
    MenuItem **link = &node->first_item;
    while (*link)
        link = &(*link)->next;
    *link = item;
    node->item_count++;
}

// One UTF-8 character at *pos (an invalid byte counts as one character).
static std::uint32_t next_char(const char *text, std::size_t *pos) {
    auto byte = [&](std::size_t i) { return (unsigned char)text[i]; };
    unsigned char b = byte(*pos);
    // The lead byte tells how many continuation bytes follow, and 0x3F >> extra keeps its payload
    // bits: 0xC3 gives extra 1, mask 0x1F and payload 3.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    std::uint32_t ch = extra ? b & (0x3F >> extra) : b;
    std::size_t start = (*pos)++;
    for (int i = 0; i < extra; ++i) {
        // A missing continuation byte, the terminating zero included, ends the sequence. Only the
        // lead byte is then consumed, so the scan can't run past the end of the text.
        if ((byte(*pos) & 0xC0) != 0x80) {
            *pos = start + 1;
            return b;
        }
        ch = ch << 6 | (byte((*pos)++) & 0x3F);
    }
    return ch;
}

static int char_count(const char *text) {
    int n = 0;
    for (std::size_t pos = 0; text[pos]; ++n)
        next_char(text, &pos);
    return n;
}

// n counts characters from 1, while the stored index counts from 0. For "Été" and n = 2 the index
// is 1 and the character 't', although that letter is the third byte. An n out of range leaves -1
// and 0. Only ASCII capitals are lowered.
void menu_set_mnemonic(const char *title, int n, int *index, std::uint32_t *character) {
    *index = -1;
    *character = 0;
    if (!title || n < 1 || n > char_count(title))
        return;
    std::size_t pos = 0;
    std::uint32_t ch = 0;
    for (int i = 0; i < n; ++i)
        ch = next_char(title, &pos);
    *index = n - 1;
    *character = ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
}

// ---- The bar ------------------------------------------------------------------------------------

// The first n characters of text, never cut inside a UTF-8 sequence.
static std::string first_chars(const char *text, int n) {
    std::size_t pos = 0;
    for (int i = 0; i < n && text[pos]; ++i)
        next_char(text, &pos);
    return std::string(text, utf8_cut(text, pos));
}

// The shortcut character is the key's second character; only a one-byte character can be one.
static int shortcut_character(const char *key) {
    std::size_t pos = 0;
    if (!key[0])
        return 0;
    // The first character is skipped whole, even when it takes several bytes. A key of one
    // character has no shortcut and gives 0.
    next_char(key, &pos);
    if (!key[pos])
        return 0;
    std::uint32_t ch = next_char(key, &pos);
    return ch < 0x80 ? (int)ch : 0;
}

// Turns an item record into the platform's form. Items with a mnemonic also enter the shortcut
// table, where shortcut_index runs on across the menus so that the slots stay consecutive.
static PlatMenuItem model_item(const MenuItem *item, int *shortcut_index) {
    PlatMenuItem out;
    if (item->flags & menu_flag_separator) {
        out.separator = true;
        return out;
    }
    out.text = item->title;
    out.command = item->command;
    out.enabled = item->flags & menu_flag_enabled;
    out.checked = (item->flags & menu_flag_checkable) && item->checked;
    if (item->mnemonic_index >= 0) {
        out.mnemonic = item->mnemonic_index;
        out.shortcut = first_chars(item->shortcut_name, shown_shortcut_chars);
        shortcut_set((*shortcut_index)++, shortcut_character(item->shortcut_key), item->command);
    }
    return out;
}

// Rebuilds the platform bar and the shortcut table from the records. It also renews popup and
// position, the two coordinates by which later enable and check calls reach the built bar.
void menu_build_bar() {
    shortcut_table_clear();
    std::vector<PlatMenu> model;
    int shortcut_index = 0;
    for (MenuNode *node = menus.first; node; node = node->next) {
        node->popup = -1;
        if (!menu_node_is_shown(node))
            continue;
        // The popup number counts shown menus only: with the second of three hidden, they get 0,
        // -1 and 1.
        node->popup = (int)model.size();
        PlatMenu menu;
        menu.title = node->title;
        menu.mnemonic = node->mnemonic_index;
        menu.enabled = node->flags & menu_flag_enabled;
        // Positions start at 1 and count separators too.
        int position = 1;
        for (MenuItem *item = node->first_item; item; item = item->next) {
            item->position = position++;
            menu.items.push_back(model_item(item, &shortcut_index));
        }
        model.push_back(std::move(menu));
    }
    const InterfaceFont &font = gr_interface_fonts[1];
    plat_menubar_set_font(font.face, font.height, font.weight);
    plat_menubar_set_system(program_name, about_item_text);
    plat_menubar_set(std::move(model));
}

static void forget_built_bar() {
    for (MenuNode *node = menus.first; node; node = node->next)
        node->popup = -1;
}

// Without also_clear_list only the built bar goes and the records stay ready for menu_build_bar.
// With it the arena is rewound as well, so node, item and text pointers obtained earlier must no
// longer be used.
void menu_bar_reset(int also_clear_list) {
    bool any_shown = false;
    for (MenuNode *node = menus.first; node; node = node->next)
        any_shown = any_shown || menu_node_is_shown(node);
    if (any_shown) {
        plat_menubar_clear();
        forget_built_bar();
    }
    if (!also_clear_list)
        return;
    menus.first = menus.last = menus.pending = nullptr;
    menus.arena_used = 0;
    menus.next_id = first_automatic_id;
    menus.next_order = 1;
}

// Returns the order number by which the other calls address the menu, or -1 when the arena fails.
// The bar itself does not change until it is built again.
int menu_create(const char *title, int id, const char *help, int checkable) {
    MenuNode *node = menu_node_new(title, id);
    if (!node)
        return -1;
    node->order = menus.next_order++;
    if (checkable)
        node->flags |= menu_flag_checkable;
    node->help = help ? menu_arena_text(help) : nullptr;
    menu_list_append(node);
    return node->order;
}

// An empty title counts as a separator only together with command 0. The item goes into the record
// alone and shows after the next menu_build_bar; an unknown order gives 0.
int menu_add_item(int order, const char *title, const char *shortcut_name, const char *shortcut_key,
                  int checkable, int command, const char *help) {
    MenuNode *node = menu_find_order(order);
    if (!node)
        return 0;
    bool separator = (!title || !title[0]) && command == 0;
    MenuItem *item = menu_item_new(separator ? "" : title);
    if (!item)
        return 0;
    if (separator) {
        item->flags = menu_flag_separator;
    } else {
        item->command = command;
        item->flags = checkable ? menu_flag_checkable : 0;
        str_copy_bounded(item->shortcut_name, shortcut_name ? shortcut_name : "", sizeof item->shortcut_name);
        str_copy_bounded(item->shortcut_key, shortcut_key ? shortcut_key : "", sizeof item->shortcut_key);
        item->help = help ? menu_arena_text(help) : nullptr;
    }
    menu_node_add_item(node, item);
    return 1;
}

int menu_set_shown(int order, int value) {
    MenuNode *node = menu_find_order(order);
    if (!node)
        return 0;
    // The reset comes before the change because it decides from the old shown marks whether there
    // is a bar to clear.
    menu_bar_reset(0);
    node->shown = value != 0;
    menu_build_bar();
    menu_reapply_sets();
    return 1;
}

// Returns the new shown value, so 0 means either that the menu is now hidden or that the order is
// unknown.
int menu_toggle_shown(int order) {
    MenuNode *node = menu_find_order(order);
    if (!node)
        return 0;
    int value = node->shown ? 0 : 1;
    menu_set_shown(order, value);
    return value;
}

// ---- Command sets ---------------------------------------------------------------------------------

static bool flag_set(int *flags, int value) {
    int before = *flags;
    if (value)
        *flags |= menu_flag_enabled;
    else
        *flags &= ~menu_flag_enabled;
    return before != *flags;
}

// A menu with a command of its own follows that command; a menu without one (command 0, all the
// menus of the file) is switched only by menu_set_menus_enabled, so that disabling every command
// never leaves the bar's titles grey after the commands come back.
static int enable_in_menu(MenuNode *node, int command, int value) {
    int changed = 0;
    if (node->command != 0 && (command == -1 || node->command == command) && flag_set(&node->flags, value)) {
        changed = 1;
        if (node->popup >= 0)
            plat_menubar_enable_menu(node->popup, value != 0);
    }
    for (MenuItem *item = node->first_item; item; item = item->next) {
        if (item->sub_menu)
            changed |= enable_in_menu(item->sub_menu, command, value);
        if ((item->flags & menu_flag_separator) || (command != -1 && item->command != command))
            continue;
        if (!flag_set(&item->flags, value))
            continue;
        changed = 1;
        if (node->popup >= 0)
            plat_menubar_enable_item(node->popup, item->position, value != 0);
    }
    return changed;
}

// The set is updated before the records, so a command that has no item yet is remembered for items
// added later. The result tells whether a menu or item record changed, not whether the set did; an
// invalid command gives 0.
int menu_enable(int command, int value) {
    if (command == -1) {
        if (value)
            menus.enabled.set();
        else
            menus.enabled.reset();
    } else if (command_valid(command)) {
        menus.enabled[(std::size_t)command] = value != 0;
    } else {
        return 0;
    }
    int changed = 0;
    for (MenuNode *node = menus.first; node; node = node->next)
        changed |= enable_in_menu(node, command, value);
    return changed;
}

int menu_enable_all(int value) { return menu_enable(-1, value); }

int menu_check(int command, int value) {
    if (!command_valid(command))
        return 0;
    menus.checked[(std::size_t)command] = value != 0;
    int changed = 0;
    for (MenuNode *node = menus.first; node; node = node->next) {
        bool node_changed = false;
        for (MenuItem *item = node->first_item; item; item = item->next) {
            if (!(item->flags & menu_flag_checkable) || item->command != command ||
                item->checked == (value != 0))
                continue;
            item->checked = value != 0;
            node_changed = true;
        }
        // One call per menu is enough however many of its items share the command, since the
        // platform is addressed by command here and not by position.
        if (node_changed && node->popup >= 0)
            plat_menubar_check_command(node->popup, command, value != 0);
        changed |= node_changed;
    }
    return changed;
}

int cmd_is_enabled(int command) {
    return command_valid(command) && menus.enabled[(std::size_t)command] ? 1 : 0;
}
int cmd_is_checked(int command) {
    return command_valid(command) && menus.checked[(std::size_t)command] ? 1 : 0;
}

// Applies only the bits that are on; items whose command is off keep the flags they have.
// cmd_enabled_pop therefore switches those off itself first.
void menu_reapply_sets() {
    for (int n = 0; n < command_count; ++n) {
        if (menus.enabled[(std::size_t)n])
            menu_enable(n, 1);
        if (menus.checked[(std::size_t)n])
            menu_check(n, 1);
    }
}

// Switches the titles alone, including menus with a command of their own; items and the enabled
// set stay as they are.
void menu_set_menus_enabled(int value) {
    for (MenuNode *node = menus.first; node; node = node->next) {
        flag_set(&node->flags, value);
        if (node->popup >= 0)
            plat_menubar_enable_menu(node->popup, value != 0);
    }
}

// Saves the enabled set but not the check marks. With five sets saved, a further push does nothing
// and the depth stays at 5.
void cmd_enabled_push() {
    if (menus.saved_depth >= saved_set_count)
        return;
    menus.saved[menus.saved_depth++] = menus.enabled;
}

// With nothing saved, the current set stays in force.
void cmd_enabled_pop() {
    if (menus.saved_depth == 0)
        return;
    menus.enabled = menus.saved[--menus.saved_depth];
    // The records follow the restored set both ways, so an item enabled since the push is greyed
    // again; then the set bits are applied as after a reload.
    for (int n = 0; n < command_count; ++n) {
        if (!menus.enabled[(std::size_t)n])
            menu_enable(n, 0);
    }
    menu_reapply_sets();
}

int cmd_enabled_depth() { return menus.saved_depth; }

// Empties the sets and drops the saved ones without touching menu records or the built bar, so
// existing items keep their flags until a later call changes them.
void cmd_sets_clear() {
    menus.enabled.reset();
    menus.checked.reset();
    menus.saved_depth = 0;
}
