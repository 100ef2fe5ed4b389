// The family names dialog (see family_dialog.h). State: the dialog record and its controls.
#include "library/family_dialog.h"

#include <cstring>

#include "app/control_draw.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/prefs.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/text_edit.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/memory.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "library/browser.h"
#include "library/prw.h"
#include "library/shaderlib.h"
#include "preview/picking.h"
#include "preview/preview_keys.h"

namespace {

// Edits the names of families and their items, showing them in one language while the two text
// fields take names in another. Before a key, popup or click moves the editing elsewhere,
// family_dialog_commit checks the focused field against dlg.reference and stores it; a refusal
// keeps the user in that field. Family names in the current language also name folders, so they
// wait in dlg.pending until family_dialog_ok applies them, while other names are stored at once.
// dlg holds the choices and names, and ui the controls and the flags that keep their callbacks
// from interfering with a commit.
constexpr const char *default_language_names[family_dialog_language_names] = {
    "Français",      "English",       "Deutsch", "Italiano", "Japanese", "Magyar",
    "Czech",         "Greek",         "Spanish", "Polski",   "Russian",  "Korean",
    "Chinese Trad.", "Chines Simp.", "Portuguese", "Nederlands", "Bulgarian",
};
constexpr int item_labels[] = {10, 11, 12, 13};
constexpr int item_display_button = 20, item_edit_button = 21, item_family_button = 22, item_item_button = 23;
constexpr int item_family_field = 30, item_item_field = 31, item_picture = 40, item_ok = 50;
constexpr int popup_display = 1000, popup_edit = 1001, popup_family = 1002, popup_item = 1003;
constexpr int toggle_items[2][2] = {{61, 60}, {71, 70}}; // label, button
constexpr int status_name_used = 19;                      // block 2
constexpr int command_quit_document = 20;                 // disabled while the dialog is up
constexpr int key_tab = 9, key_enter = 13, key_escape = 27, key_down = 258, key_up = 259;

// Replaced by a fresh record at each new opening; dlg.open tells whether the rest is in use.
FamilyDialogState dlg;
// An empty entry means that the names have not been read yet.
std::string language_names[family_dialog_language_names];
struct {
    // Buttons in the order display language, editing language, family, item; fields in the order
    // family, item. on_button and the show functions rely on these positions.
    Control *labels[4], *buttons[4], *fields[2], *picture, *ok;
    // The capacity of thumb_buffer, which prw_read_thumbnail gets with it on each read. Both are
    // reset together on closing.
    int thumb_capacity;
    unsigned char *thumb_buffer;
    std::vector<std::uint32_t> thumb; // the item's picture (a copy: the reader's pixels are shared), or empty
    // Set while family_dialog_commit stores a name, so that an end of editing raised meanwhile
    // does not start a second commit.
    int committing;
    int leaving; // a click moves the editing to the other field (on_edit_end runs)
    int refocus; // the commit of the field left was refused: the click's field gives the focus back
} ui;

int current_language() { return shaderlib_language_index; }
// Lets names that may be null go into a std::string, which cannot be made from a null pointer.
const char *text_or_empty(const char *t) { return t ? t : ""; }

// Any value other than the item field, family_field_none included, gives the family field.
Control *field_control(int field) { return field == family_field_item ? ui.fields[1] : ui.fields[0]; }

// The text belongs to the control, so a caller that may change the control copies it first, as
// family_dialog_commit does.
const char *field_text(int field) {
    ControlItem *item = field_control(field) ? ctl_item_by_index(field_control(field), 0) : nullptr;
    return item ? item->text : "";
}

void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text_or_empty(text), CTL_NEVER);
}

// ---- names -----------------------------------------------------------------------------------

const char *family_edit_name(int f) {
    // A waiting name replaces the table's name only while the current language is edited. If
    // family 2 has Rock in the table and Stone waiting, the field shows Stone; in another editing
    // language it shows that language's name from the table.
    if (dlg.edit_language == current_language() && f < (int)dlg.has_pending.size() && dlg.has_pending[f])
        return dlg.pending[f].c_str();
    return text_or_empty(family_name(f, dlg.edit_language));
}

// Entries are in table order, so the popup's result is directly a family index.
void build_family_names() {
    dlg.family_names.clear();
    for (int f = 0; f < family_count(); ++f)
        dlg.family_names.push_back(text_or_empty(family_name(f, dlg.display_language)));
}

// Needs the family to have been selected, which loads its items. Entry i is item i.
void build_item_names() {
    dlg.item_names.clear();
    for (int i = 0; i < family_item_count(dlg.family); ++i)
        dlg.item_names.push_back(text_or_empty(item_name(dlg.family, i, dlg.display_language)));
}

// A name from the preferences is taken when it is not empty, otherwise the built-in one, so each
// entry has text afterwards.
void refresh_language_names() {
    for (int i = 0; i < family_dialog_language_names; ++i) {
        const char *p = prefs_language_name(i);
        language_names[i] = p && p[0] ? p : default_language_names[i];
    }
}

// ---- showing -----------------------------------------------------------------------------------

// The field gets the focus with its text selected; its text becomes the reference unless a
// refused text is given back to the user (the reference stays the name the field had, so that
// the refused text is never taken for an unchanged one).
void focus(int field, bool keep_reference = false) {
    Control *c = field_control(field);
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    if (!item)
        return;
    // Recorded even when the focus has to wait, because on_field_clicked reads it to know where to
    // return.
    dlg.focused = field;
    if (ui.leaving) { // the control library moves the editing on after on_edit_end: later
        ui.refocus = 1;
        return;
    }
    if (!keep_reference)
        dlg.reference = field_text(field);
    // The field edited before (a click may have selected it) lets go, so that a later click into
    // it moves the editing again.
    if (ctl_edited_item() && ctl_edited_item() != item)
        ctl_text_end_edit();
    ctl_text_begin_edit(c, item, 0);
    ctl_text_select_all();
}

// The old picture is cleared first, so after a failed read or in an empty family nothing is drawn
// instead of the previous item's picture.
void show_picture() {
    ui.thumb.clear();
    if (family_item_count(dlg.family) > 0) {
        std::string path = shaderlib_family_folder(dlg.family) + "/" + text_or_empty(item_file(dlg.family, dlg.item));
        if (const std::uint32_t *p = prw_read_thumbnail(path.c_str(), &ui.thumb_capacity, &ui.thumb_buffer))
            ui.thumb.assign(p, p + prw_pixels);
    }
    ctl_redraw(ui.picture); // the window's redraw leaves its controls as they are
}

// In a family without items the button and field are blank and disabled, and item_name is not
// asked for an item that does not exist.
void show_item() {
    int any = family_item_count(dlg.family) > 0;
    ctl_enable(ui.buttons[3], any);
    ctl_enable(ui.fields[1], any);
    set_text(ui.buttons[3], any ? item_name(dlg.family, dlg.item, dlg.display_language) : "");
    set_text(ui.fields[1], any ? item_name(dlg.family, dlg.item, dlg.edit_language) : "");
    show_picture();
}

// The button takes the display language and the field the editing language, so a waiting name
// shows only in the field.
void show_family() {
    set_text(ui.buttons[2], family_name(dlg.family, dlg.display_language));
    set_text(ui.fields[0], family_edit_name(dlg.family));
}

void show_languages() {
    // The remainder keeps the index inside the table if the current language, which is taken over
    // unchecked on opening, is beyond the last name.
    set_text(ui.buttons[0], language_names[dlg.display_language % family_dialog_language_names].c_str());
    set_text(ui.buttons[1], language_names[dlg.edit_language % family_dialog_language_names].c_str());
}

// The family's items loaded and listed, the folder entered, item 0 shown.
void load_family(int f) {
    // Set first, since the functions called below read dlg.family. The item goes back to 0 before
    // it is shown, as the old index may be past the end of the new family.
    dlg.family = f;
    family_select(f);
    dirs_chdir(dirs_folders.user.volume, shaderlib_family_folder(f).c_str());
    dlg.item = 0;
    build_item_names();
    show_family();
    show_item();
}

// ---- committing ------------------------------------------------------------------------------

void refuse() {
    input_alarm_start();
    ui_beep();
    focus(dlg.focused, true);
}

// Returns 1 when the name is accepted and 0 when the user has to correct it.
int commit_family(const char *text) {
    // In the current language the text also becomes the folder's name, so it must pass the file
    // name check as well.
    int folder = dlg.edit_language == current_language();
    if (family_dialog_text_refused(text, folder)) {
        refuse();
        return 0;
    }
    // Compares with the names as edited so far, waiting ones included: once family 1 goes from
    // Wood to Oak, Wood is free for family 2 and Oak is taken. The comparison is exact, so names
    // differing in case pass.
    for (int f = 0; f < family_count(); ++f)
        if (f != dlg.family && std::strcmp(family_edit_name(f), text) == 0) {
            status_error_msg(status_name_used);
            focus(family_field_family, true);
            return 0;
        }
    if (folder) {
        // Neither table nor folder changes here, so indices and paths stay valid while the dialog
        // is up.
        dlg.has_pending[dlg.family] = 1;
        dlg.pending[dlg.family] = text;
    } else {
        // In another language the folder keeps its name, which is passed on for saving, and the
        // name is stored straight away.
        std::string folder_name = path_file_name(shaderlib_family_folder(dlg.family));
        family_name_set(text, dlg.family, dlg.edit_language);
        family_name_save(folder_name.c_str(), dlg.family, dlg.edit_language, dlg.write_flags);
    }
    // The accepted text becomes the reference, so that committing again without a change does
    // nothing.
    dlg.reference = text;
    return 1;
}

// Item names are stored at once in any language. They are checked as text but not as file names,
// and two items may have the same name.
int commit_item(const char *text) {
    if (family_dialog_text_refused(text, 0)) {
        refuse();
        return 0;
    }
    item_name_set(text, dlg.family, dlg.item, dlg.edit_language, dlg.write_flags);
    dlg.reference = text;
    return 1;
}

// ---- the controls' actions -------------------------------------------------------------------

void write_flag(int group_value, int on) {
    // Toggle 0 controls bit 0 and toggle 1 bit 1: from 3, turning toggle 1 off gives 3 & ~2 = 1.
    int bit = 1 << group_value;
    dlg.write_flags = on ? dlg.write_flags | bit : dlg.write_flags & ~bit;
}
void on_toggle(int value, int on) { write_flag(value, on); }

// The pointers refer to the caller's strings, which outlive the call. A result outside the list is
// turned away by the family_dialog_choose functions.
int popup(int item, const std::vector<std::string> &entries, int current) {
    std::vector<const char *> texts;
    for (const std::string &e : entries)
        texts.push_back(e.c_str());
    return ctl_popup_list(family_dialog_window, item, (int)texts.size(), texts.data(), nullptr, nullptr, current);
}

std::vector<std::string> languages() {
    return std::vector<std::string>(language_names, language_names + family_dialog_language_names);
}

void on_button(Control *c) {
    if (c == ui.buttons[0])
        family_dialog_choose_display_language(popup(popup_display, languages(), dlg.display_language));
    else if (c == ui.buttons[1])
        family_dialog_choose_edit_language(popup(popup_edit, languages(), dlg.edit_language));
    else if (c == ui.buttons[2])
        family_dialog_choose_family(popup(popup_family, dlg.family_names, dlg.family));
    else if (c == ui.buttons[3]) {
        // commit_item does not update dlg.item_names, so the list is built again to include names
        // just changed.
        build_item_names();
        family_dialog_choose_item(popup(popup_item, dlg.item_names, dlg.item));
    }
}

void on_ok(Control *) { family_dialog_ok(); }

// A click moves the editing from the focused field into the other one (to): the field left is
// committed. When that is refused, the field clicked gives the focus back (on_field_clicked),
// since the editing moves on after this call.
void on_edit_end(Control *to, int) {
    // family_dialog_close clears dlg.open before it ends the editing, so closing does not commit
    // through here.
    if (ui.committing || !dlg.open || dlg.focused == family_field_none)
        return;
    int other = dlg.focused == family_field_family ? family_field_item : family_field_family;
    // Only a move to the other name field counts; an end of editing for any other reason commits
    // nothing.
    if (to != field_control(other))
        return;
    // While this is set, focus() only notes in ui.refocus that the field must be given back.
    ui.leaving = 1;
    int done = family_dialog_commit();
    ui.leaving = 0;
    if (!done)
        return;
    // The control library starts the editing in the clicked field itself, so only the record of it
    // is brought up to date.
    dlg.focused = other;
    dlg.reference = field_text(other);
}

void on_field_clicked(Control *) {
    if (!ui.refocus)
        return;
    // Cleared before focus() is called, so that the focus is given back once for each refusal.
    ui.refocus = 0;
    focus(dlg.focused, true);
}

int window_key(WindowRecord *, int key) { return family_dialog_key(key); }
void close_box(WindowRecord *) { tool_default(); }
void close_for_reload(WindowRecord *) { family_dialog_close(); }
void reopen(int) { family_dialog_open_window(); }

// The item's picture over the picture item, once that has drawn itself (its frame and
// background would cover a picture drawn before).
void draw_picture(Control *c) {
    // The size test covers both no picture and one of the wrong size, since the blit reads
    // prw_pixels values.
    if (ui.thumb.size() != (std::size_t)prw_pixels)
        return;
    gr_move_to(c->x + (c->w - prw_side) / 2, c->y + (c->h - prw_side) / 2);
    gr_blit_dib(prw_side, prw_side, ui.thumb.data());
}

Control *widget(int item, int kind, const char *text) {
    Control *c = itf_create_item_widget(family_dialog_window, item, kind, text);
    if (c)
        ctl_show(c, 1);
    return c;
}

// A name field is a list with a single editable item, which is why texts are read and written at
// index 0.
Control *name_field(int item) {
    Control *c = itf_create_item_widget(family_dialog_window, item, CTL_LIST, nullptr);
    if (!c)
        return nullptr;
    itf_widget_set_styled_text(family_dialog_window, c, item, "", 256, 1, CTL_ITEM_EDITABLE);
    ctl_on_edit_end(c, callback_plain(on_edit_end));
    ctl_on_change(c, callback_plain(on_field_clicked));
    ctl_show(c, 1);
    return c;
}

void build_window() {
    for (int i = 0; i < 4; ++i)
        ui.labels[i] = widget(item_labels[i], CTL_LABEL, nullptr);
    // The same order as the positions that on_button compares with.
    const int buttons[] = {item_display_button, item_edit_button, item_family_button, item_item_button};
    for (int i = 0; i < 4; ++i) {
        ui.buttons[i] = widget(buttons[i], CTL_PUSH_BUTTON, " ");
        if (ui.buttons[i]) {
            ctl_set_text_over_image(ui.buttons[i], 1);
            ctl_on_press(ui.buttons[i], callback_plain(on_button));
        }
    }
    ui.fields[0] = name_field(item_family_field);
    ui.fields[1] = name_field(item_item_field);
    ui.picture = widget(item_picture, CTL_LABEL, nullptr);
    if (ui.picture)
        ctl_on_draw_after(ui.picture, callback_plain(draw_picture));
    ctl_enable(ui.picture, 0);
    ui.ok = widget(item_ok, CTL_PUSH_BUTTON, nullptr);
    if (ui.ok) {
        ctl_set_text_over_image(ui.ok, 1);
        ctl_on_action(ui.ok, callback_plain(on_ok));
    }
    for (int t = 0; t < 2; ++t) {
        int message = -1;
        itf_item_value(family_dialog_window, toggle_items[t][0], &message);
        toggle_create(family_dialog_toggles, t, family_dialog_window, toggle_items[t][0], toggle_items[t][1], message,
                      callback_plain(on_toggle));
        // Each toggle starts in the state of its own bit in dlg.write_flags.
        toggle_set(family_dialog_toggles, t, (dlg.write_flags >> t) & 1, 0);
    }
    // Left until all controls exist, because these calls write into them. The focus comes last, as
    // it takes the family field's text for the reference.
    show_languages();
    load_family(dlg.family);
    focus(family_field_family);
}

void destroy_controls() {
    for (Control *&c : ui.labels)
        ctl_destroy(c);
    for (Control *&c : ui.buttons)
        ctl_destroy(c);
    for (Control *&c : ui.fields)
        ctl_destroy(c);
    ctl_destroy(ui.picture);
    ctl_destroy(ui.ok);
    toggle_delete(family_dialog_toggles, -1);
}

// The pending names applied in table order, each family re-placed in the same order.
void apply_pending() {
    ui_set_wait_cursor(1);
    // The count stays the same through both loops. With A, B, C, the three moves give B C A, C A B
    // and A B C, so exactly n moves are needed.
    int n = family_count();
    std::vector<int> order;
    for (int f = 0; f < n; ++f) {
        const char *now = text_or_empty(family_name(f, current_language()));
        // A waiting name that is empty or equal to the present one is passed over, so its folder
        // is not renamed for nothing.
        if (f < (int)dlg.has_pending.size() && dlg.has_pending[f] && !dlg.pending[f].empty() &&
            dlg.pending[f] != now) {
            // Copied before family_name_set, since the rename on disk starts from the old folder
            // name.
            std::string old_folder = path_file_name(shaderlib_family_folder(f)); // any length
            family_name_set(dlg.pending[f].c_str(), f, current_language());
            family_folder_rename(old_folder.c_str(), f, dlg.write_flags);
        }
    }
    // Each family moves last in turn: the table ends in its old order.
    for (int k = 0; k < n; ++k)
        family_move_last(0);
    ui_set_wait_cursor(0);
}

} // namespace

const FamilyDialogState &family_dialog_state() { return dlg; }

// Fills the table on first use, so it also works before the dialog has been opened. An index out
// of range gives an empty string.
const char *family_dialog_language_name(int language) {
    if (language < 0 || language >= family_dialog_language_names)
        return "";
    if (language_names[language].empty())
        refresh_language_names();
    return language_names[language].c_str();
}

// Returns nonzero for text that cannot be a name: null, empty, invalid UTF-8, or with a double
// quote or control character in it. The file name check, which can warn the user, runs last and
// only for folder names.
int family_dialog_text_refused(const char *text, int folder_name) {
    if (!text || !text[0] || !utf8_valid(text))
        return 1;
    // Read as unsigned, because the bytes of accented letters are 0x80 and above. As negative
    // chars they would be below 0x20, and "é" would be refused.
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p)
        if (*p == '"' || *p < 0x20 || *p == 0x7F)
            return 1;
    return folder_name && filename_check_and_warn(text, 0);
}

// Returns 0 when there is no family to edit. If the dialog is already up as the current panel, its
// state is kept and only the menu and preview settings at the end are made again.
int family_dialog_open_window() {
    if (!shaderlib_has_families() || family_count() < 1)
        return 0;
    refresh_language_names();
    shaderlib_sync();
    if (current_panel_id != family_dialog_panel || !dlg.open) {
        browser_freeze();
        panel_close();
        // Drops anything left from an earlier opening, waiting names included.
        dlg = FamilyDialogState{};
        dlg.display_language = dlg.edit_language = current_language();
        int f = family_current();
        dlg.family = f >= 0 && f < family_count() ? f : 0;
        // Both bits set, so both toggles start on.
        dlg.write_flags = 3;
        build_family_names();
        // One entry for each family, with the table's index, and none waiting.
        dlg.has_pending.assign((std::size_t)family_count(), 0);
        dlg.pending.assign((std::size_t)family_count(), std::string());
        family_select(dlg.family);
        build_item_names();
        if (!itf_window_open(family_dialog_window, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                             itf_window_moved_callback, reopen)) {
            // The browser was frozen above, so a failed opening has to thaw it again. dlg.open is
            // still 0 here.
            browser_thaw();
            return 0;
        }
        itf_window_set_callback(family_dialog_window, window_key);
        win_activate(itf_window_handle(family_dialog_window));
        // Set before the controls are built, since their callbacks test it.
        dlg.open = 1;
        build_window();
        current_panel_id = family_dialog_panel;
    }
    preview_clear_handlers();
    menu_modal_state();
    menu_enable(command_quit_document, 0);
    return 1;
}

// Returns 1 when the caller may go on, which includes no focused field and unchanged text, and 0
// after a refusal. Unchanged text is not checked, so an existing name that would be refused today
// does not trap the user.
int family_dialog_commit() {
    if (dlg.focused == family_field_none)
        return 1;
    // A copy, because the focus and edit calls made during a commit work on the control that owns
    // the text.
    std::string text = field_text(dlg.focused);
    if (text == dlg.reference)
        return 1;
    ui.committing = 1;
    int done = dlg.focused == family_field_family ? commit_family(text.c_str()) : commit_item(text.c_str());
    ui.committing = 0;
    return done;
}

// A refused name keeps the dialog open and returns 0.
int family_dialog_ok() {
    if (!dlg.open || !family_dialog_commit())
        return 0;
    // Done before the dialog closes and while the waiting names and write flags are in place.
    apply_pending();
    dlg.family_names.clear();
    dlg.item_names.clear();
    tool_default(); // closes the dialog
    // Harmless if the dialog has closed already, since it returns when dlg.open is 0.
    family_dialog_close(); // when no tool of its own was current
    menu_update_all();
    browser_thaw();
    return 1;
}

void family_dialog_choose_display_language(int language) {
    if (language < 0 || language >= family_dialog_language_names || language == dlg.display_language)
        return;
    dlg.display_language = language;
    build_family_names();
    family_select(dlg.family);
    build_item_names();
    show_languages();
    show_family();
    show_item();
}

void family_dialog_choose_edit_language(int language) {
    if (language < 0 || language >= family_dialog_language_names || language == dlg.edit_language)
        return;
    // The commit comes before the change, because it stores under dlg.edit_language. The other way
    // round, a name typed in English would be saved as the German one.
    if (!family_dialog_commit())
        return;
    dlg.edit_language = language;
    show_languages();
    show_family();
    show_item();
    // The field now holds another language's name, which focus() takes as the new reference.
    if (dlg.focused != family_field_none)
        focus(dlg.focused);
}

void family_dialog_choose_family(int family) {
    if (family < 0 || family >= family_count() || family == dlg.family)
        return;
    // Commits while dlg.family is still the family the text belongs to. After a refusal that
    // family stays shown.
    if (!family_dialog_commit())
        return;
    load_family(family);
    focus(family_field_family);
}

void family_dialog_choose_item(int item) {
    if (item < 0 || item >= family_item_count(dlg.family) || item == dlg.item)
        return;
    // commit_item writes to dlg.item, so it has to run before the index changes.
    if (!family_dialog_commit())
        return;
    dlg.item = item;
    show_item();
    focus(family_field_item);
}

// Returns 1 for a key dealt with here, also when a refused name kept it from doing anything.
int family_dialog_key(int key) {
    if (!dlg.open)
        return 0;
    // With only two fields, Tab, Down and Up all do the same: go to the other one. In a family
    // without items the focus stays on the family field.
    if (key == key_tab || key == key_down || key == key_up) {
        if (family_dialog_commit())
            focus(dlg.focused == family_field_family && family_item_count(dlg.family) > 0 ? family_field_item
                                                                                           : family_field_family);
        return 1;
    }
    // Commits and goes to the next entry of the same kind, round to the first after the last: item
    // 2 of 3 is followed by item 0. The opening requires at least one family, so family_count() is
    // not a zero divisor.
    if (key == key_enter) {
        if (!family_dialog_commit())
            return 1;
        if (dlg.focused == family_field_item && family_item_count(dlg.family) > 0) {
            dlg.item = (dlg.item + 1) % family_item_count(dlg.family);
            show_item();
            focus(family_field_item);
        } else {
            load_family((dlg.family + 1) % family_count());
            focus(family_field_family);
        }
        return 1;
    }
    // Escape does not cancel: it commits and applies the names as the OK button does, and a
    // refused name keeps the dialog up.
    if (key == key_escape) {
        family_dialog_ok();
        return 1;
    }
    return key_sequence_hook(key);
}

void family_dialog_open() { family_dialog_open_window(); }

// Does not apply waiting names; family_dialog_ok does that before it closes.
void family_dialog_close() {
    if (!dlg.open)
        return;
    // Cleared first, so that ending the editing commits nothing and a second call returns at once.
    dlg.open = 0;
    ctl_text_end_edit();
    destroy_controls();
    itf_window_close(family_dialog_window);
    ui.thumb.clear();
    ui.thumb_buffer = (unsigned char *)mem_free(ui.thumb_buffer);
    // Goes back to 0 with the buffer, so the next read is not told of room that has been freed.
    ui.thumb_capacity = 0;
    // Another panel may have become the current one by now, and its number is left alone.
    if (current_panel_id == family_dialog_panel)
        current_panel_id = 0;
}
