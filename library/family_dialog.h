// The family names dialog (interface window 20, panel 58): renames the library's families and
// their items in any of the languages, with the families' new names in the current language held
// back until the dialog closes (their folders are named after them). State (family_dialog.cpp):
// the dialog state in one record, with its name lists and the pending names. Called by the tool
// table (panel 58, command 104) and by the tests.
#pragma once

#include <string>
#include <vector>

constexpr int family_dialog_window = 20;
constexpr int family_dialog_panel = 58;
constexpr int family_dialog_language_names = 17;
constexpr int family_dialog_toggles = 20000; // toggle 0 is write-flag bit 0, toggle 1 bit 1
constexpr int family_field_none = 0, family_field_family = 1, family_field_item = 2;

struct FamilyDialogState {
    int open;
    int display_language, edit_language;
    int family, item;
    int write_flags;
    std::string reference; // the focused field's text when it got the focus
    int focused;           // family_field_*
    std::vector<std::string> family_names, item_names; // in the display language
    std::vector<int> has_pending;
    std::vector<std::string> pending; // new current-language names, applied on closing
};
const FamilyDialogState &family_dialog_state();

// The language names: the preferences' where set, else the defaults.
const char *family_dialog_language_name(int language);
// 1 when the dialog opened (or was up already); 0 without families or window.
int family_dialog_open_window();
// Commits the focused field: 1 done or nothing to do, 0 refused (the field keeps the focus).
int family_dialog_commit();
// Closing with OK or Escape: 1 when closed, 0 when the commit kept it up.
int family_dialog_ok();
// The popups' choices, as the four buttons make them.
void family_dialog_choose_display_language(int language);
void family_dialog_choose_edit_language(int language);
void family_dialog_choose_family(int family);
void family_dialog_choose_item(int item);
// The dialog's keys (9, 258 and 259 move the focus, Enter steps, Escape closes); 1 when taken.
int family_dialog_key(int key);
// A text refused for a name line: empty, with '"', a control character or invalid UTF-8, and for
// a folder name a character that file names refuse.
int family_dialog_text_refused(const char *text, int folder_name);
