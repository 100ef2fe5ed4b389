// Building controls on interface items (see item_build_interim.h). No state.
#include "app/item_build_interim.h"

#include "app/controls.h"
#include "app/itf_window.h"
#include "core/msg.h"

// Turns described items of an interface window into controls. The item's resolved rectangle places
// the control, and its look, style, font, colours and alignment shape the text cell. The widget
// and slider builders need an open window and a positive size; the widget builder then passes its
// new control to interim_item_styled_text, which also serves controls that callers already have.
static bool item_rect(int n, int id, int *x, int *y, int *w, int *h) {
    return itf_item_position(n, id, x, y) && itf_item_size(n, id, w, h) && *w > 0 && *h > 0;
}

// The text cell's left offset and width inside a control of width w: a positive look integer
// moves the text in, a negative one narrows the cell.
static void cell_geometry(int n, int id, int w, int *cx, int *cw) {
    int look = -1, value = 0;
    itf_item_widget_look(n, id, &look);
    // Without a look the value stays 0 and the cell spans the control. For w 100, a value of 12
    // gives offset 12 and width 88; -12 gives offset 0 and width 88.
    if (look >= 0)
        itf_widget_look_value(look, &value);
    *cx = value >= 1 ? value : 0;
    *cw = value >= 1 ? w - value : w + (value < 0 ? value : 0);
}

int interim_item_styled_text(int n, Control *control, int id, const char *text, int limit, int enabled,
                             int flags) {
    int x = 0, y = 0, w = 0, h = 0;
    if (!control || !itf_item_position(n, id, &x, &y) || !itf_item_size(n, id, &w, &h))
        return 0;
    int message = -1;
    itf_item_value(n, id, &message);
    // Only null falls back to the message; an empty text is kept. With neither, an empty cell is
    // still added.
    if (!text)
        text = message >= 0 ? msg_text(message) : "";
    tes_color c[6];
    itf_item_colours(n, id, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
    FontEntry *font = nullptr;
    itf_item_font(n, id, &font);
    int alignment = 0;
    itf_item_alignment(n, id, &alignment);
    int cx = 0, cw = w;
    cell_geometry(n, id, w, &cx, &cw);
    // Cell places are relative to the control: an item at x 50 in a control at 40 with cx 5 lands
    // at 15.
    ctl_add_item_full(control, text, x - control->x + cx, y - control->y, cw, h, font, limit, alignment,
                      enabled, flags, c[0], c[1], c[2], c[3], c[4], c[5], 0);
    return 1;
}

Control *interim_item_widget(int n, int id, int kind, const char *text) {
    WindowRecord *record = itf_window_handle(n);
    int x = 0, y = 0, w = 0, h = 0;
    if (!record || !item_rect(n, id, &x, &y, &w, &h))
        return nullptr;
    Control *control = ctl_create(kind, record, x, y, w, h);
    if (!control)
        return nullptr;
    ctl_enable(control, 1);
    int message = -1, style = -1;
    itf_item_value(n, id, &message);
    itf_item_style(n, id, &style);
    // An item without a style gets no cell, even when the caller passes a text.
    if ((text || message >= 0) && style >= 0)
        interim_item_styled_text(n, control, id, text, 256, 1, 0);
    return control;
}

Control *interim_item_slider(int n, int id) {
    WindowRecord *record = itf_window_handle(n);
    int x = 0, y = 0, w = 0, h = 0;
    if (!record || !item_rect(n, id, &x, &y, &w, &h))
        return nullptr;
    Control *control = ctl_create(h >= w ? CTL_VERTICAL_SLIDER : CTL_HORIZONTAL_SLIDER, record, x, y, w, h);
    if (control)
        ctl_enable(control, 1);
    return control;
}
