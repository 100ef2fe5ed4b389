// Drawing ports and cursors (see draw.h). State: the cursor last set. No display layer is up
// yet, so setting a cursor only records it.
#include "app/draw.h"

static struct {
    int cursor;
} draw;

void ui_set_wait_cursor(int on) { draw.cursor = on ? 1 : 0; }

int ui_cursor_index() { return draw.cursor; }
