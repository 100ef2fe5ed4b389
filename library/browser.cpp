// The library browser (see browser.h). State: the open, frozen and applying flags and the freeze
// nesting.
#include "library/browser.h"

#include "app/menu.h"
#include "platform/message_box.h"

int browser_open;
int browser_frozen;
int shaderlib_applying;
static int browser_freezes;
static int browser_was_open;

constexpr int command_library_browser = 51;

void browser_freeze() {
    if (browser_freezes++ == 0) {
        browser_was_open = browser_open;
        browser_open = 0;
        browser_frozen = 1;
    }
    menu_enable(command_library_browser, 0);
}

void browser_thaw() {
    if (browser_freezes == 0)
        return;
    if (--browser_freezes == 0) {
        browser_frozen = 0;
        menu_enable(command_library_browser, 1);
        browser_open = browser_was_open;
    }
}

int browser_freeze_depth() { return browser_freezes; }

void browser_open_unless_frozen() { plat_beep(); }
void browser_rename_entry_ask() { plat_beep(); }

// ---- Least real window pieces -------------------------------------------------------------------

static struct {
    void (*close_hook)();
    int shown_family;
} browser_window = {nullptr, 0};

FamilyBrowserCalls family_browser_calls = {0, -1};

int browser_window_open() { return 1; }

void browser_window_close() {
    if (!browser_open)
        return;
    if (void (*hook)() = browser_window.close_hook)
        hook();
    browser_open = 0;
}

void browser_set_close_hook(void (*hook)()) { browser_window.close_hook = hook; }
void browser_show_family(int family) { browser_window.shown_family = family; }
int browser_shown_family() { return browser_window.shown_family; }
int browser_first_visible() { return 0; }
int browser_selected_position() { return 0; }
void family_browser_refresh() { family_browser_calls.refreshes++; }

void family_browser_cell_draw(int family, int highlighted) {
    if (highlighted)
        family_browser_calls.highlighted_cell = family;
    else if (family_browser_calls.highlighted_cell == family)
        family_browser_calls.highlighted_cell = -1;
}

void shader_pick_leave() {}
