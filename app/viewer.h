// The picture viewer and the slide show (commands 121 and 120). Least real so far: neither exists,
// so both commands beep. No state. Called by the command dispatcher.
#pragma once

void viewer_open_dialog(); // command 121
void slideshow_start();    // command 120
