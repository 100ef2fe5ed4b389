// The preview beside the document (see preview_control.h). State: the set-up flag and the counts.
#include "preview/preview_control.h"

#include "preview/document_reset.h"
#include "scene/scene_document.h"

int preview_set_up;
PreviewActionCounts preview_action_counts;

int document_confirm_close() {
    preview_action_counts.close_questions++;
    if (!scene_root)
        return 1; // no document: nothing to close
    if (scene_root->modified && scene_has_faces())
        return 0;
    preview_reset_for_document();
    return 1;
}
