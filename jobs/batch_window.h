// The render queue window (panel 61): the working files of the "Scripts" folder waiting to be
// rendered. Least real so far: the window has no controls, so opening it only makes panel 61
// current and marks it open. State (batch_window.cpp): the open flag. Called by the tool and
// panel dispatch of the shell.
#pragma once

void batch_window_open();
void batch_window_close();
int batch_window_is_open();
