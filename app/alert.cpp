// Alert windows (see alert.h). State: the open switch and the record of the last call.
#include "app/alert.h"

#include "platform/answers.h"

int dlg_alert_opens;
DlgAlertCall dlg_alert_last;

int dlg_alert(int prompt, DlgEndCallback end, int modal, int label) {
    dlg_alert_last = {dlg_alert_last.count + 1, prompt, modal, label, end};
    return dlg_alert_opens;
}

int dlg_text_input_msg_plain(int /*message*/, int /*layout*/, int return_value, int escape_value,
                             DlgEndCallback end, int /*modal*/) {
    PlatQuestionAnswer answer = PlatQuestionAnswer::escape;
    plat_question_take(&answer);
    int value = answer == PlatQuestionAnswer::accept ? return_value : escape_value;
    if (end)
        end(value);
    return 1;
}
