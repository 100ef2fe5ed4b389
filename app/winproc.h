// Window procedures and message pumps.
#pragma once

// Takes one window message, then runs the active window's idle callback; 0 with no message.
int pump_message();
// The same turn inside modal loops and choosers.
int pump_message_modal();
// Empty: long loops call it next to the pumps.
void ui_idle_hook();
