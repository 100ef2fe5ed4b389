// The library browser's selection, drags, drops and renames (see browser_select.h). State: the
// browser's drop target below; the rest lives in the browser's record.
#include "library/browser_select.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/status.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/xml/xml.h"
#include "library/browser.h"
#include "library/name_files.h"
#include "library/shaderlib.h"
#include "library/xml_dnd.h"
#include "materials/name_subst.h"
#include "platform/files.h"
#include "platform/message_box.h"

using namespace Quenor;

constexpr int text_delete_question = 115; // general texts
constexpr int hint_type_name = 19;        // status hints
constexpr int status_not_saved = 2;       // status warnings
constexpr int error_file_in_family = 161; // errors
constexpr int name_field_limit = 32;
constexpr int rename_flags = 2; // the name line rewritten, the stamp kept

static LibraryBrowser &lb = browser_state;
static CBrowserRecepteur *browser_target;

// ---- the drop target's life ----

CBrowserRecepteur *browser_target_make(WindowRecord *window) {
    browser_target_release();
    browser_target = new CBrowserRecepteur(window->handle);
    return browser_target;
}

void browser_target_release() {
    // Both pointers are cleared before the target is taken down, so code that runs during the
    // revoke finds no target and a nested call returns at once.
    CBrowserRecepteur *target = browser_target;
    browser_target = nullptr;
    lb.target = nullptr;
    if (!target)
        return;
    // The registration comes off before release(), while the object can still be asked for its
    // window.
    if (target->registered())
        plat_drop_target_revoke(target->window());
    target->release();
}

// ---- marks ----

static int cell_of(Control *c, Control *const *controls) {
    for (int i = 0; i < lb.cells; ++i)
        if (controls[i] && controls[i] == c)
            return i;
    return -1;
}

// Makes room for one mark per item, at least 20, and never shrinks. Growing from 20 to 35 zeroes
// places 20 to 34 alone, so marks already set survive. When no memory is had, the record keeps its
// former pointer and capacity.
static void marks_make() {
    int need = std::max(lb.count, 20);
    if (lb.marks && lb.marks_capacity >= need)
        return;
    int *grown = (int *)mem_realloc(lb.marks, sizeof(int) * (std::size_t)need);
    if (!grown)
        return;
    for (int i = lb.marks ? lb.marks_capacity : 0; i < need; ++i)
        grown[i] = 0;
    lb.marks = grown;
    lb.marks_capacity = need;
}

void browser_marks_clear() {
    if (lb.marks)
        std::memset(lb.marks, 0, sizeof(int) * (std::size_t)lb.marks_capacity);
}

void browser_marks_free() {
    lb.marks = (int *)mem_free(lb.marks);
    lb.marks_capacity = 0;
}

int browser_is_marked(int item) {
    // The capacity is often above the item count (20 places for 6 items), so both are tested. Any
    // index outside, or no marks at all, counts as unmarked; callers may pass cells past the last
    // item.
    return lb.marks && item >= 0 && item < lb.marks_capacity && item < lb.count ? lb.marks[item] : 0;
}

void browser_marks_show() {
    // With no marks yet, each label gets the unmarked look. Marks too short for the present count
    // are not shown at all.
    if (!lb.window || (lb.marks && lb.marks_capacity < lb.count))
        return;
    // While this is set browser_label_press returns early, so a press callback raised by restyling
    // a label cannot change the marks being shown.
    lb.marks_showing = 1;
    for (int i = 0; i < lb.cells; ++i) {
        Control *label = lb.labels[i];
        if (!label)
            continue;
        int look = browser_is_marked(lb.first + i) ? browser_item_marked : browser_item_label;
        itf_widget_apply_style(browser_window_number, look, label, 0);
        ctl_redraw(label);
    }
    lb.marks_showing = 0;
}

// Turns a press on a label into marks. With shift the item's mark flips and the others stay;
// without it a marked item loses its own mark alone, and an unmarked one becomes the only marked
// item. The item becomes the selected one in each case, even when its mark goes.
void browser_label_press(Control *label) {
    int cell = cell_of(label, lb.labels);
    if (lb.marks_showing || cell < 0 || lb.first + cell >= lb.count)
        return;
    int j = lb.first + cell;
    lb.pressed_cell = cell;
    lb.selected = j;
    marks_make();
    if (!lb.marks)
        return;
    if (key_shift_down()) {
        lb.marks[j] = !lb.marks[j];
    } else if (lb.marks[j]) {
        lb.marks[j] = 0;
    } else {
        browser_marks_clear();
        lb.marks[j] = 1;
    }
    browser_marks_show();
}

// ---- the drag out ----

static void build_payload(CXMLDnD &payload, int family, int j) {
    CXMLElementNode *item = payload.add_item();
    const char *file = item_file(family, j);
    char index[16];
    std::snprintf(index, sizeof index, "%d", j);
    if (shaderlib_is_billboard(family, j)) {
        CXMLElementNode *e = xml_add_element(item, payload.key("Qdl-Billboard"));
        std::string path = shaderlib_family_folder(family) + "/" + file;
        xml_add_attribute(e, payload.key("URL"), path_to_file_url(path).c_str());
        xml_add_text(e, index);
    } else {
        CXMLElementNode *e = xml_add_element(item, payload.key("Qdl-Shader"));
        xml_add_attribute(e, payload.key("Name"), str_to_utf8(file).c_str());
        xml_add_text(e, index);
    }
}

void browser_drag_entry(Control *picture) {
    int cell = cell_of(picture, lb.pictures);
    int f = family_current();
    if (cell < 0 || f < 0 || lb.first + cell >= lb.count)
        return;
    int j = lb.first + cell;
    // Kept set until drag() has returned, so a drop on the browser during the drag can find the
    // cell in release_pressed_cell.
    lb.pressed_cell = cell;
    lb.selected = j;
    ctl_keep_tracking();
    if (lb.marks && !browser_is_marked(j) && lb.labels[cell])
        browser_show_pressed(lb.labels[cell], 1);
    try {
        CXMLDnD payload;
        build_payload(payload, f, j);
        payload.drag();
    } catch (...) {
        // A drag that cannot be built or run ends here: the browser stays as it was.
    }
    lb.pressed_cell = -1;
}

// ---- drops on the browser ----

static bool inside(const Control *c, PlatPoint p) {
    return c && p.x >= c->x && p.x < c->x + c->w && p.y >= c->y && p.y < c->y + c->h;
}

bool CBrowserRecepteur::accepts_drag() {
    if (!accepts_payload())
        return false;
    browser_activate();
    pump_message_modal();
    return true;
}

// Follows the drag over the window: the delete area looks pressed while the pointer is in it, and
// the page buttons turn pages when there is one to turn to, so an item can be dropped on another
// page. The answer is true everywhere.
bool CBrowserRecepteur::Dessus() {
    PlatPoint p = point();
    if (inside(lb.remove, p)) {
        browser_show_pressed(lb.remove, 1);
        return true;
    }
    browser_show_pressed(lb.remove, 0);
    if (inside(lb.back, p) && lb.first > 0)
        browser_page_back();
    else if (inside(lb.forward, p) && lb.first + lb.cells < lb.count)
        browser_page_forward();
    return true;
}

void CBrowserRecepteur::leave() { browser_show_pressed(lb.remove, 0); }

// Gives the item index under a window point, not the cell, and it may lie past the last item:
// apply_index cuts it back. With 80 x 80 pictures, labels 12 high, 5 columns and first item 10, a
// point 170 right and 100 down from the grid's start is column 170 / 82 = 2, row 100 / 96 = 1, so
// item 10 + 5 + 2 = 17.
int browser_cell_at_point(int x, int y) {
    int px = lb.picture_w + 2, py = lb.picture_h + lb.label_h + 4;
    int dx = x - (lb.origin_x + 1), dy = y - (lb.origin_y + 1);
    // Negative distances must go before the division, which rounds toward zero: -5 / 82 would give
    // column 0.
    if (dx < 0 || dy < 0 || px <= 0 || py <= 0)
        return -1;
    int column = dx / px, row = dy / py;
    if (column >= lb.columns || row >= lb.rows)
        return -1;
    return lb.first + row * lb.columns + column;
}

// Moves one item by swapping neighbours, so the items passed over shift one place and keep their
// order: moving 3 to 1 turns A B C D into A D B C. Only one of the two loops runs.
void browser_entry_move(int to, int from) {
    int f = family_current();
    int last = family_item_count(f) - 1;
    if (last < 0)
        return;
    to = std::clamp(to, 0, last);
    from = std::clamp(from, 0, last);
    for (int i = from; i < to; ++i)
        shaderlib_entry_swap(f, i, i + 1);
    for (int i = from; i > to; --i)
        shaderlib_entry_swap(f, i, i - 1);
}

// Shifts all marked items by the distance from the dragged item a to the drop place b; a positive
// d is toward the start. With items 2 and 5 marked, dragging 5 to 1 asks for 4, but lowest is 2,
// so d becomes 2 and they land on 0 and 3.
void browser_reorder(int a, int b) {
    lb.selected = a;
    marks_make();
    int d = a - b, lowest = -1, highest = -1;
    for (int i = 0; i < lb.count; ++i)
        if (browser_is_marked(i)) {
            lowest = lowest < 0 ? i : lowest;
            highest = i;
        }
    // The distance stops at the family's ends, so the marked items keep their order.
    if (lowest >= 0)
        d = d > 0 ? std::min(d, lowest) : std::max(d, highest - (lb.count - 1));
    // Toward the start the lowest mark goes first: each move disturbs only places below i, so the
    // marks still to be visited keep their indexes. Toward the end the walk is reversed for the
    // same reason.
    if (d > 0) {
        for (int i = 0; i < lb.count; ++i)
            if (browser_is_marked(i))
                browser_entry_move(i - d, i);
    } else if (d < 0) {
        for (int i = lb.count - 1; i >= 0; --i)
            if (browser_is_marked(i))
                browser_entry_move(i - d, i);
    }
    family_stamp_order();
    // Marks belong to places, not to items, so after the moves they would point at other items.
    browser_marks_clear();
    lb.kinds.assign((std::size_t)lb.count, 0); // the items changed places
    browser_redraw();
}

void browser_delete_marked() {
    int f = family_current();
    if (f < 0)
        return;
    if (lb.folder_hook)
        lb.folder_hook();
    else
        dirs_chdir(dirs_folders.user.volume, shaderlib_family_folder(f).c_str());
    // From the highest index down: each removal closes its gap below the marks still to go.
    for (int i = lb.count - 1; i >= 0; --i) {
        if (!browser_is_marked(i))
            continue;
        ShaderLibraryEntry entry;
        // The removed entry is handed back in entry, and its files are deleted only when the
        // removal succeeded.
        if (shaderlib_entry_remove(f, i, &entry))
            item_files_delete(&entry);
    }
    // The count is taken again before the view is refreshed, and the marks are cleared since the
    // remaining items have moved up.
    lb.count = family_item_count(f);
    browser_marks_clear();
    lb.first = 0;
    browser_refresh_view();
}

// Answer to the delete question. The pressed look that Dessus gave the delete area comes off
// whatever the answer; only 1 deletes.
static void delete_answer(int ok) {
    pump_message();
    browser_show_pressed(lb.remove, 0);
    if (ok == 1)
        browser_delete_marked();
}

static void release_pressed_cell() {
    int cell = lb.pressed_cell;
    if (cell < 0 || cell >= lb.cells)
        return;
    for (Control *c : {lb.labels[cell], lb.pictures[cell]})
        if (c)
            ctl_release(c);
}

// Carries out a drop of item a on this browser. Over the delete area it only asks, and
// delete_answer then works from the marks, not from a. Elsewhere a drop past the last item counts
// as on the last one; outside the grid, in an empty family or on a itself nothing happens.
void CBrowserRecepteur::apply_index(int a) {
    PlatPoint p = point();
    if (inside(lb.remove, p)) {
        dlg_text_input_msg_plain(text_delete_question, 1, 1, 0, delete_answer, 0);
        return;
    }
    int b = browser_cell_at_point(p.x, p.y);
    if (b >= lb.count)
        b = lb.count - 1;
    if (b < 0 || b == a)
        return;
    browser_reorder(a, b);
    release_pressed_cell();
}

// ---- renames ----

static int renamed_item = -1;

static void name_typed(int ok) {
    int f = family_current(), j = renamed_item;
    status_clear();
    if (ok != 1 || f < 0 || j < 0 || j >= family_item_count(f))
        return;
    item_name_set(dlg_text_result(), f, j, shaderlib_language_index, rename_flags);
    // The label is rewritten only if the item is on the page now shown.
    int cell = j - lb.first;
    if (cell >= 0 && cell < lb.cells && lb.labels[cell]) {
        ctl_set_item_text(lb.labels[cell], 0, item_name(f, j, shaderlib_language_index), CTL_NEVER);
        ctl_redraw(lb.labels[cell]);
    }
}

void browser_rename_entry(Control *label) {
    int cell = cell_of(label, lb.labels);
    int f = family_current();
    // Shift is left to browser_label_press, where it flips marks.
    if (key_shift_down() || cell < 0 || f < 0 || lb.first + cell >= lb.count)
        return;
    renamed_item = lb.first + cell;
    status_info_msg(hint_type_name);
    const char *name = item_name(f, renamed_item, shaderlib_language_index);
    if (!dlg_text_input(-1, name ? name : "", 1, 1, 0, filename_validator, name_typed, name_field_limit, 0))
        status_clear();
}

// A typed file name: the standard check, and no empty name or one starting with ".".
static int file_name_validator(int ok, const char *text) {
    // Only an accepted text is held to this; a refusal beeps and returns 0. Other answers go
    // straight to the standard check.
    if (ok == 1 && (!text || !text[0] || text[0] == '.')) {
        plat_beep();
        return 0;
    }
    return filename_validator(ok, text);
}

// Cuts at the last dot only: "a.b.SDR" gives "a.b". A name without a dot stays whole, and null
// gives an empty name.
static std::string base_of(const char *file) {
    std::string s = file ? file : "";
    std::size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

// Places entry as item j of family f again, after it was taken out.
static void entry_put_back(int f, const ShaderLibraryEntry &entry, int j) {
    shaderlib_entry_append(f, &entry);
    // The entry arrives at the end and is swapped down to j. In a family of 5 again, with j = 2,
    // it goes from 4 to 3 to 2, and the others keep their order.
    for (int i = family_item_count(f) - 1; i > j; --i)
        shaderlib_entry_swap(f, i, i - 1);
}

// Renames a shader's file by saving it under the new name, deleting the old files and putting the
// entry back at its place.
static void file_typed(int ok) {
    status_clear();
    int f = family_current(), j = renamed_item;
    if (ok != 1 || f < 0 || j < 0 || j >= family_item_count(f))
        return;
    std::string new_file = std::string(dlg_text_result()) + ".SDR";
    char holder[64] = {};
    // A name as long as the entry's field is refused too, as the ending zero needs a byte.
    if (new_file.size() >= shaderlib_item_file_bytes || shaderlib_find_item(new_file.c_str(), holder, 0)) {
        msg_format_error(error_file_in_family, holder);
        error_show(0);
        return;
    }
    std::string folder = shaderlib_family_folder(f);
    dirs_chdir(dirs_folders.user.volume, folder.c_str());
    std::string old_file = item_file(f, j);
    std::string old_list = shaderlib_name_in(folder, base_of(old_file.c_str()) + ".TXT");
    // Read before the old files are deleted, to be set on the new list below; 0 means there was no
    // list and nothing to carry over.
    std::uint32_t stamp = old_list.empty() ? 0 : file_get_creation_time((folder + "/" + old_list).c_str());
    // The old files go only once the new shader is written: a failed save keeps the item whole.
    if (!shaderlib_item_save_as(old_file.c_str(), new_file.c_str())) {
        status_error_msg(status_not_saved);
        return;
    }
    dirs_chdir(dirs_folders.user.volume, folder.c_str()); // the save may have left it
    ShaderLibraryEntry entry;
    if (!shaderlib_entry_remove(f, j, &entry))
        return;
    // The entry must still hold the old name here; changed earlier, it would point the deletion at
    // the files just saved.
    item_files_delete(&entry);
    str_copy_bounded(entry.file, new_file.c_str(), sizeof entry.file);
    entry_put_back(f, entry, j);
    item_list_write(&entry);
    std::string new_list = folder + "/" + base_of(entry.file) + ".TXT";
    if (stamp)
        file_set_creation_time(stamp, new_list.c_str());
    name_subst_clear();
    browser_refresh_view();
}

void browser_rename_entry_ask() {
    int f = family_current(), j = lb.selected;
    if (!lb.window || f < 0 || j < 0 || j >= family_item_count(f))
        return;
    // Billboards are refused because file_typed saves the item as a shader, with the ending .SDR.
    if (shaderlib_is_billboard(f, j)) {
        plat_beep();
        return;
    }
    renamed_item = j;
    status_info_msg(hint_type_name);
    std::string base = base_of(item_file(f, j));
    if (!dlg_text_input(-1, base.c_str(), 1, 1, 0, file_name_validator, file_typed, name_field_limit, 0))
        status_clear();
}
