// The open, merge and settings import commands (see document_commands.h). No state.
#include "scene/document_commands.h"

#include "platform/message_box.h"

void document_open_command() { plat_beep(); }

int document_import_settings_command() {
    plat_beep();
    return 0;
}

int document_open_with_settings_command() {
    plat_beep();
    return 0;
}
