// Message boxes and beeps of the platform layer. Least real so far: a beep is only counted, and a
// message box is SDL's simple message box when a real display is up, the error log otherwise
// (headless runs and the dummy driver never block on a box). State: the beep count and the last
// message box asked for, both kept so tests can assert them. Called by the shell's window table
// and fonts (table overflows) and by ui_beep.
#pragma once

#include <string>

enum class PlatIcon { stop, exclamation, information };

struct PlatMessageBoxCall {
    std::string title, text;
    PlatIcon icon = PlatIcon::information;
    long count = 0; // message boxes asked for since the process started
};

void plat_beep();
long plat_beep_count();

void plat_message_box(const std::string &title, const std::string &text, PlatIcon icon);
const PlatMessageBoxCall &plat_last_message_box();
