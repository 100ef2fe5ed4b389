// Text editing of the editable list items: the one edited item with its caret, selection and
// private clipboard. Least real so far: no item can be edited yet, so there is no edited item,
// the caret never toggles and the blink period stays 0 (the preview sets it up later). State:
// the clipboard and the caret's blink period and last toggle. Called by the control library, the
// event turn and the timer pass.
#include <cstdint>

#include "app/controls.h"

static struct {
    char clipboard[256];
    std::int64_t blink_period; // 0 until the preview sets the caret up
    std::int64_t last_toggle;
} edit;

ControlItem *ctl_edited_item() { return nullptr; }

void ctl_edit_state(Control **control, int *index, int *caret) {
    if (control)
        *control = nullptr;
    if (index)
        *index = -1;
    if (caret)
        *caret = 0;
}

void ctl_text_end_edit() {}
void ctl_text_forget_control(Control *) {}
void ctl_text_select_all() {}
void ctl_text_clipboard_clear() { edit.clipboard[0] = 0; }
void ctl_text_caret_toggle() {}
std::int64_t ctl_text_blink_period() { return edit.blink_period; }
std::int64_t ctl_text_caret_toggle_time() { return edit.last_toggle; }
void ctl_text_set_caret_toggle_time(std::int64_t ms) { edit.last_toggle = ms; }
