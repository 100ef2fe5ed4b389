// The library browser (see browser.h). State: the open, frozen and applying flags.
#include "library/browser.h"

#include "platform/message_box.h"

int browser_open;
int browser_frozen;
int shaderlib_applying;

void browser_open_unless_frozen() { plat_beep(); }
void browser_rename_entry_ask() { plat_beep(); }
