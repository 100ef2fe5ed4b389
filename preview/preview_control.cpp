// The preview control (see preview_control.h). State: the handler state, the set-up flag and the
// counts of the actions.
#include "preview/preview_control.h"

#include "platform/message_box.h"
#include "preview/document_reset.h"
#include "scene/scene_document.h"

static PreviewHandlers handlers = PreviewHandlers::empty;
int preview_set_up;
PreviewActionCounts preview_action_counts;

PreviewHandlers preview_handlers() { return handlers; }
void preview_default_handlers() { handlers = PreviewHandlers::defaults; }
void preview_clear_handlers() { handlers = PreviewHandlers::empty; }

void marker_stop() { preview_action_counts.marker_stops++; }
void clipboard_copy_preview() { plat_beep(); }
int document_confirm_close() {
    preview_action_counts.close_questions++;
    if (!scene_root)
        return 1; // no document: nothing to close
    if (scene_root->modified && scene_has_faces())
        return 0;
    preview_reset_for_document();
    return 1;
}
