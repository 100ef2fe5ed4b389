// The control builders of the interface windows: dialogs never place controls by coordinates of
// their own but ask for the control of item m of window n, built here from the item's description
// (resolved place and size, the widget look's pictures as the control's images, the cadre's
// colours, a text cell in the item's style). Also builds sliders and value groups (a slider with
// a caption and a value text) and restyles or fills existing controls. State: the working values
// of the build under way (the "at" form's target and position override), in itf_builders.cpp;
// the builders are not re-entrant and never call client code in the middle of a build. Callers:
// every standard window, dialog and panel; main thread only.
#pragma once

#include "app/controls.h"

struct WindowRecord;

// ---- Building one control -----------------------------------------------------------------------

// The control of the given kind on item id of window n, enabled (not shown), with a text cell for
// the text (null: the item's message, none when it has none) in the item's style, the look's
// pictures and the cadre's colours. Null when window n is closed, the item is not described, or
// its resolved width or height is 0 or less.
Control *itf_create_item_widget(int n, int id, int kind, const char *text);
// The same, but the control goes into the open window target while the item is taken from window
// n; with use_position set, x and y (each unless -9999) replace the item's position.
Control *itf_create_item_widget_at(WindowRecord *target, int n, int use_position, int x, int y, int id,
                                   int kind, const char *text);

// The finishing steps of the builders, also for controls built by their callers. Each gives 1
// when the item has what it applies (a look, a cadre), else 0.
int itf_widget_apply_picts(int n, int id, Control *control);
int itf_widget_apply_cadre(int n, int id, Control *control);
// The item style's six colours on the control's cell of that index; 0 when the item has no style.
int itf_widget_apply_style(int n, int id, Control *control, int cell);
// Adds a text cell at the item's place relative to the control, with the item's resolved size and
// style; a null text takes the item's message. A limit below 1 means 256. 0 when the item is not
// described, else 1.
int itf_widget_set_styled_text(int n, Control *control, int id, const char *text, int limit, int enabled,
                               int flags);

// ---- The dialogs' common controls (built, shown) --------------------------------------------------

// A push button on the item, its text over its picture: the item's message, or an empty text cell
// that the dialog fills when the item has none. The action runs on the press when on_press (a
// popup button, whose held press drives its list), else on the release over the button. Null as
// for itf_create_item_widget.
Control *itf_dialog_button(int n, int id, void (*action)(Control *), bool on_press = false);
// A label on the item, its text over its picture: the item's message for a null text, else text
// (an empty text for a label whose text the dialog sets).
Control *itf_dialog_label(int n, int id, const char *text = nullptr);
// A one-line editable text field on the item of at most limit characters (below 1: 256); change
// runs on every edit, end (when given) when the edit ends.
Control *itf_dialog_field(int n, int id, int limit, void (*change)(Control *, int),
                          void (*end)(Control *, int) = nullptr);

// A vertical (kind 10, height at least the width) or horizontal (kind 11) slider on the item,
// enabled, with the look's pictures and integer (the margin of both axes), the cadre, 8 pages and
// snapping beyond the control. Null as for itf_create_item_widget.
Control *itf_create_item_slider(int n, int id);

// ---- Value groups -------------------------------------------------------------------------------

// A slider with a caption and a value text (both lists holding one cell); a part is null when it
// was not built.
struct ItfValueGroup {
    Control *slider;
    Control *caption;
    Control *value;
};

// Builds the parts whose id is 0 or more: the slider with both axes at (minimum, maximum, value),
// its thumb and change callback, the caption with its text (null: the item's message) and an
// empty value text, all shown. Never null.
ItfValueGroup *itf_create_value_group(int n, int slider_id, int caption_id, int value_id, const char *caption,
                                      double minimum, double maximum, double value,
                                      const ControlCallback &on_change);
// Destroys the parts, frees the group and nulls *group; 0 when group or *group is null.
int itf_destroy_value_group(ItfValueGroup **group);

// Each does nothing when the group or the part it needs is null.
void itf_value_group_set_steps(ItfValueGroup *group, int n); // n - 1 page steps, always snapped
void itf_value_group_enable(ItfValueGroup *group, int on);
void itf_value_group_show(ItfValueGroup *group, int on);
void itf_value_group_set_label(ItfValueGroup *group, const char *text); // the value text
void itf_value_group_set_value(ItfValueGroup *group, double v, int notify_mode);
void itf_value_group_set_range(ItfValueGroup *group, double minimum, double maximum, double value,
                               int notify_mode);
void itf_value_group_set_limits(ItfValueGroup *group, double minimum, double maximum, int notify_mode);
void itf_slider_set_handler(ItfValueGroup *group, const ControlCallback &on_press);
// The slider's action callback; the slider releases, redraws and calls it when the button comes up.
void itf_value_group_set_handler(ItfValueGroup *group, const ControlCallback &on_action);
