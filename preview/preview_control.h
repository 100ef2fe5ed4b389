// The preview's life beside the document: the set-up flag, the close-document question with its
// answer, and the counts of restarts and questions. The set-up flag starts at 0 and the main
// loop's entry raises it. The mouse handlers are in picking.h, the blinking marker in marker.h
// and the clipboard copy in preview_window.h. State (preview_control.cpp): the flag, the answer
// and the counts. Called by the tool selection, the command dispatcher (command 3) and the render
// queue's runner.
#pragma once

#include "preview/marker.h"          // marker_stop
#include "preview/picking.h"         // preview_default_handlers, preview_clear_handlers
#include "preview/preview_draw.h"    // preview_redraw
#include "preview/preview_restart.h" // preview_restart
#include "preview/preview_window.h"  // clipboard_copy_preview

extern int preview_set_up; // the preview has been set up for the document

// Command 3: 1 when the document was reset now, so the caller may replace it. A modified
// document with faces asks alert 8 (modal, so the answer has come when it returns): discard
// resets, save resets once the save succeeded, cancel keeps everything. When the alert cannot be
// shown (another dialog is open) nothing is reset, the commands come back and the result is 0.
int document_confirm_close();
// The alert's answer: 0 discard, 2 save, any other cancel; the commands are recomputed after it.
void document_close_answer(int answer);

struct PreviewActionCounts {
    long restarts, close_questions;
};
extern PreviewActionCounts preview_action_counts;
