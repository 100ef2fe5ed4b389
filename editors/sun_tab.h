// The sun tab of the lights window (tab 1 of interface window 3): the sun's on switch, the city
// dialog's button, the date and time fields, the month and city popups, the time-of-day slider
// between the sunrise and the sunset, the brightness and the north angle (field and dial). Every
// edit but the on switch begins an undoable edit of its kind and recomputes the sun. State
// (sun_tab.cpp): the tab's controls, the north text's pending timer and the city dialog's open
// mark. Called by the lights window (building, showing, refreshing) and the sun's place.
#pragma once

struct Control;

// The slider position of a clock time between sunrise and sunset, clamped to 0..1; 0 when the
// day has no span (sunset at or before sunrise: polar day or night).
double sun_slider_from_time(int minutes, int sunrise, int sunset);
// The clock time of a slider position: the sunrise at 0, the sunset at 1, between them the
// sunrise plus the whole part of t x the span, cut down to a multiple of 15 minutes. A day
// without a span keeps the time given.
int sun_time_from_slider(double t, int sunrise, int sunset, int minutes);
// Reads a typed north angle: 0 when the text is not a finite number; 1 with the angle when it is
// in 0..360; 2 with the angle brought into 0..360 at once (x - 360 floor(x / 360)) otherwise.
int sun_north_normalise(const char *text, double *angle);

// Builds the tab's controls, hidden (the lights window is open); destroys them.
void sun_tab_build();
void sun_tab_destroy();
void sun_tab_show(int on);
// Fills every control from the sun state: the on switch, the time slider, sunrise and sunset,
// the north angle in field and dial, the month, the city, the day, hour and minute, and the
// sun's shadow and bounce rows.
void sun_tab_refresh();
// The slider and the sunrise and sunset labels from the sun state (nothing without the tab).
void sun_tab_show_time();
// The city popup's text: the short name of the current city.
void sun_tab_show_city();
// The city dialog was closed: its open mark cleared and the city button released.
void sun_tab_city_dialog_closed();
// A typed north angle still waiting for its timer is applied at once.
void sun_tab_apply_north();

// The edits, as the controls make them (the tests call them too).
void sun_tab_choose_month(int row);
void sun_tab_choose_city(int row);
void sun_tab_set_on(int on);
void sun_tab_city_button();
int sun_tab_city_dialog_is_open();
Control *sun_tab_control(int item); // 230, 235, 240, 241, 242, 260, 261, 270, 271, 282, 290, 291
int sun_tab_north_timer();          // the pending timer's slot, -1 none
