// Window procedures and message pumps (see winproc.h). No window layer is up yet: there is no
// message to take and no idle callback to run.
#include "app/winproc.h"

#include "platform/display.h"

int pump_message() { return 0; }
int pump_message_modal() { return 0; }
void ui_idle_hook() {}

int key_control_down() { return (plat_modifiers() & PLAT_MOD_CTRL) ? 1 : 0; }
