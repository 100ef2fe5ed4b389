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

// Question n of block 0 in the text input window without a field (layout 0: an accepting and a
// cancelling button). The accepting button and Return give return_value; the cancelling button,
// Escape and the close box give escape_value; end receives it. Least real so far: the window
// comes with its module; the answer is the platform's scripted question answer, Escape when none
// is queued. 1 when the question was put.
int dlg_text_input_msg_plain(int message, int layout, int return_value, int escape_value, DlgEndCallback end,
                             int modal);
