// The preview beside the document (see preview_control.h). State: the set-up flag and the counts.
#include "preview/preview_control.h"

int preview_set_up;
PreviewActionCounts preview_action_counts;

void document_confirm_close() { preview_action_counts.close_questions++; }
