// The library browser (see browser.h). State: the open, frozen and applying flags.
#include "library/browser.h"

#include "app/menu.h"
#include "platform/message_box.h"

int browser_open;
int browser_frozen;
int shaderlib_applying;

void browser_open_unless_frozen() { plat_beep(); }
void browser_rename_entry_ask() { plat_beep(); }

int browser_freeze_count;

void browser_freeze() {
    if (browser_freeze_count++ == 0) {
        browser_frozen = 1;
        menu_enable(51, 0);
    }
}

void browser_thaw() {
    if (browser_freeze_count == 0)
        return;
    if (--browser_freeze_count == 0) {
        browser_frozen = 0;
        menu_enable(51, 1);
    }
}
