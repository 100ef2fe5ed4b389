// The preview beside the document (see preview_control.h). State: the set-up flag, the close
// answer and the counts.
#include "preview/preview_control.h"

#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "preview/document_reset.h"
#include "scene/scene_document.h"

constexpr int close_question = 8; // alert 8 of block 0
constexpr int close_discard_label = 7;
constexpr int answer_discard = 0, answer_save = 2;

int preview_set_up;
PreviewActionCounts preview_action_counts;
static int close_answer; // 1 once the document was reset after the question

void document_close_answer(int answer) {
    close_answer = 0;
    if (answer == answer_discard) {
        preview_reset_for_document();
        close_answer = 1;
    } else if (answer == answer_save && document_save(0)) {
        preview_reset_for_document(); // a failed save leaves the document as it was
        close_answer = 1;
    }
    menu_update_all();
}

// The answer is cleared before the question, so an alert that cannot open never answers with
// what an earlier question left.
int document_confirm_close() {
    preview_action_counts.close_questions++;
    if (!scene_root)
        return 1; // no document: nothing to close
    if (!scene_root->modified || !scene_has_faces()) {
        preview_reset_for_document();
        return 1;
    }
    close_answer = 0;
    menu_enable_all(0);
    if (!dlg_alert(close_question, document_close_answer, 1, close_discard_label)) {
        menu_update_all(); // no answer will come to bring the commands back
        return 0;
    }
    ui_beep();
    return close_answer;
}
