// The status window: the status line and the memory indicator.
#pragma once

void status_set_mode(int mode); // memory indicator mode 0 to 2
int status_mode();
