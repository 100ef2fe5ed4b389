// The preview control (see preview_control.h). State: the handler state, the set-up flag and the
// counts of the actions.
#include "preview/preview_control.h"

#include "platform/message_box.h"

static PreviewHandlers handlers = PreviewHandlers::empty;
int preview_set_up;
PreviewActionCounts preview_action_counts;

PreviewHandlers preview_handlers() { return handlers; }
void preview_default_handlers() { handlers = PreviewHandlers::defaults; }
void preview_clear_handlers() { handlers = PreviewHandlers::empty; }

void marker_stop() { preview_action_counts.marker_stops++; }
void clipboard_copy_preview() { plat_beep(); }
void document_confirm_close() { preview_action_counts.close_questions++; }
