// Alert windows (see alert.h). State: the open switch and the record of the last call.
#include "app/alert.h"

int dlg_alert_opens;
DlgAlertCall dlg_alert_last;

int dlg_alert(int prompt, DlgEndCallback end, int modal, int label) {
    dlg_alert_last = {dlg_alert_last.count + 1, prompt, modal, label, end};
    return dlg_alert_opens;
}
