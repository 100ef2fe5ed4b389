// The preview control and the preview's life beside the document: the control's press, value and
// action handlers that the tools install or remove, the set-up flag, the redraw,
// the blinking marker, the copy to the clipboard and the close-document question. Least real so
// far: the handlers are a pair of states that tests read; the set-up flag starts at 0 and the
// main loop's entry raises it; the actions only count their calls, and the clipboard copy beeps. State
// (preview_control.cpp): the handler state, the flag and the counts. Called by the tool
// selection and the command dispatcher.
#pragma once

#include "preview/preview_draw.h"    // preview_redraw
#include "preview/preview_restart.h" // preview_restart

enum class PreviewHandlers { empty, defaults };
PreviewHandlers preview_handlers();
void preview_default_handlers();
void preview_clear_handlers();

extern int preview_set_up; // the preview has been set up for the document

void marker_stop();
void clipboard_copy_preview(); // command 25
void document_confirm_close(); // command 3

struct PreviewActionCounts {
    long restarts, marker_stops, close_questions;
};
extern PreviewActionCounts preview_action_counts;
