// The text input and alert windows (interface windows 15 and 21): a prompt with a text field and
// two buttons, or a prompt with three buttons, modal or beside the rest of the interface, ending
// through a callback; and the file-name character check. State (dlg_text_input.cpp): the one
// shared dialog state, so at most one of the two is open, and the result text. Called by the
// quit question and every panel that asks for a name or a yes/no answer.
#pragma once

struct Control;

// Text input: 1 for the accepting button, 0 for the cancelling one; alert: 0, 1 or 2.
using DlgEndCallback = void (*)(int answer);
// Non-zero accepts the end of a text input (ok is 1 for the accepting button).
using DlgValidator = int (*)(int ok, const char *text);

// Prompt: a message number of block 0, or -1 for none. The cancelling button is item 22 in
// layout mode 1, else 23; the accepting one item 25 when the mode is not 0, else 24. Return and
// Escape end with their result (1 accepts, 0 cancels, others do nothing). A text field is built
// only with a length limit above 0. 1 when the window opened; 0 when a dialog is open already or
// the window could not open.
int dlg_text_input(int prompt, const char *initial, int mode, int return_result, int escape_result,
                   DlgValidator validator, DlgEndCallback end, int limit, int modal);
// The same with the prompt given as text (null for none).
int dlg_text_input_text(const char *prompt, const char *initial, int mode, int return_result,
                        int escape_result, DlgValidator validator, DlgEndCallback end, int limit, int modal);
// No initial text, no validator, no text field.
int dlg_text_input_msg_plain(int prompt, int mode, int return_result, int escape_result, DlgEndCallback end,
                             int modal);
// The text of the last text input that ended ("" without a field); at most 255 bytes.
const char *dlg_text_result();

// Alert: label is the message of the first button (item 22). Buttons 22, 23, 24 give 0, 1, 2;
// Return gives 2, Escape and the close box 1. 1 when opened, 0 when a dialog is open already.
int dlg_alert(int prompt, DlgEndCallback end, int modal, int label);

int dlg_is_open();
// The controls of the open dialog, for the tests that press them: its buttons in item order
// (null past the last), its text field (null without one).
Control *dlg_button(int k);
Control *dlg_field();

// ---- File names -----------------------------------------------------------------------------------

// 1 when text holds one of * / \ ? " < > | (":" is allowed); with warn, error 137 names the first
// one found in the error window. Multi-byte UTF-8 characters are skipped whole.
int filename_check_and_warn(const char *text, int warn);
void filename_strip_forbidden(char *text); // removes every forbidden character in place
// The standard validator: refuses an accepting end whose text holds a forbidden character, after
// the warning; else 1.
int filename_validator(int ok, const char *text);

// ---- The record of the last alert asked for, for the callers' tests --------------------------------
struct DlgAlertCall {
    long count;
    int prompt, modal, label;
    DlgEndCallback end;
};
extern DlgAlertCall dlg_alert_last;
