// The preview's life beside the document: the set-up flag, the close-document question and the
// count of restarts. Least real so far: the set-up flag starts at 0 and the main loop's entry
// raises it; the close question only counts its calls. The mouse handlers are in picking.h, the
// blinking marker in marker.h and the clipboard copy in preview_window.h. State
// (preview_control.cpp): the flag and the counts. Called by the tool selection and the command
// dispatcher.
#pragma once

#include "preview/marker.h"          // marker_stop
#include "preview/picking.h"         // preview_default_handlers, preview_clear_handlers
#include "preview/preview_draw.h"    // preview_redraw
#include "preview/preview_restart.h" // preview_restart
#include "preview/preview_window.h"  // clipboard_copy_preview

extern int preview_set_up; // the preview has been set up for the document

// Command 3. Least real until the close question exists: 1 after the document reset when the
// document is not modified or has no faces, else 0 (nothing is asked).
int document_confirm_close();

struct PreviewActionCounts {
    long restarts, close_questions;
};
extern PreviewActionCounts preview_action_counts;
