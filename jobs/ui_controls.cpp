// Control builders of the render-job dialogs (see ui_controls.h). State: none.
#include "jobs/ui_controls.h"

#include <stdexcept>
#include <string>

#include "app/control_items.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "core/units.h"

// Builds dialog controls from a window's item descriptions and fills coordinate fields. Both
// builders turn an item that cannot be made into an exception, so callers receive a control they
// need not test for null.
Control *itf_control_create_or_throw(int window, int item, int kind, const char *text) {
    Control *c = itf_create_item_widget(window, item, kind, text);
    if (!c)
        throw std::runtime_error("itf error");
    ctl_enable(c, 1);
    ctl_show(c, 1);
    return c;
}

Control *itf_text_field_create(int window, int item, int line_count, int limit, int item_flags,
                               const ControlIndexCallback &change) {
    Control *c = itf_create_item_widget(window, item, CTL_LIST, nullptr);
    if (!c)
        throw std::runtime_error("itf error");
    itf_widget_set_styled_text(window, c, item, " ", limit, 1, CTL_ITEM_EDITABLE | item_flags);
    // The first line is the pattern for the rest: if it is at y 40 and 12 high, the third line
    // lands at 64. Without it no further line is added.
    ControlItem *first = ctl_item_by_index(c, 0);
    for (int line = 1; first && line < line_count; ++line)
        ctl_add_item_full(c, " ", first->x, first->y + line * first->h, first->w, first->h, first->font,
                          first->limit, first->alignment, 1, CTL_ITEM_EDITABLE | item_flags, first->colours[0],
                          first->colours[1], first->colours[2], first->colours[3], first->colours[4],
                          first->colours[5], 0);
    ctl_on_item_change(c, change);
    ctl_enable(c, 1);
    ctl_show(c, 1);
    return c;
}

void ctl_show_point(Control *control, const double point[3]) {
    if (!control)
        return;
    // Index 1 is shown last, so the point (1, 2, 3) fills the items with 1, 3 and 2.
    const double order[3] = {point[0], point[2], point[1]};
    for (int k = 0; k < 3; ++k) {
        std::string text = length_to_text(order[k]);
        ctl_set_item_text(control, k, text.c_str(), CTL_NEVER);
    }
}
