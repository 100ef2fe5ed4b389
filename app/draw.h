// Drawing ports and cursors. For now only the cursor state: long passes force the busy cursor
// and the event turn puts the arrow back.
#pragma once

// on 1: forces the busy cursor (index 1); on 0: back to the arrow (index 0). The forced state is
// recorded.
void ui_set_wait_cursor(int on);
int ui_cursor_index(); // the cursor last set
