// Text input and alert windows: the alert with its buttons and the answer callback. Least real
// so far: no alert window exists, so an alert does not open (0) unless a test lets it
// (dlg_alert_opens); every call is recorded. State (alert.cpp): the switch and the record.
// Called by the quit request and every module that asks a question.
#pragma once

using DlgEndCallback = void (*)(int answer);

// Prompt: a message number of block 0, or -1; label: the message of the first button. 1 when
// the alert opened, 0 when it could not (another dialog is open).
int dlg_alert(int prompt, DlgEndCallback end, int modal, int label);

extern int dlg_alert_opens; // tests: 1 lets the alert open
struct DlgAlertCall {
    long count;
    int prompt, modal, label;
    DlgEndCallback end;
};
extern DlgAlertCall dlg_alert_last;
