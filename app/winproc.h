// Window procedures and message pumps.
#pragma once

// Takes one window message, then runs the active window's idle callback; 0 with no message.
int pump_message();
// The same turn inside modal loops and choosers.
int pump_message_modal();
// Empty: long loops call it next to the pumps.
void ui_idle_hook();

// 1 while the Control key is held, as of the last event taken.
int key_control_down();
