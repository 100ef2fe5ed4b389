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
