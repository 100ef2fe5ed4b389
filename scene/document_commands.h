// The open, merge and settings import commands of the File menu (commands 1, 8 and 9). Least
// real so far: the document reader is not reached from here yet, so each command beeps and
// reports failure. Called by the command dispatcher.
#pragma once

void document_open_command();              // command 1
int document_import_settings_command();    // command 8: 1 when the settings were imported
int document_open_with_settings_command(); // command 9: 1 when the document was opened
