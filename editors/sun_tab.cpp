// The sun tab of the lights window (see sun_tab.h). State: one record with the controls, the
// north text's timer and the city dialog's open mark.
#include "editors/sun_tab.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "animation/city_dialog.h"
#include "animation/city_list.h"
#include "animation/sun.h"
#include "app/controls.h"
#include "app/dial.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "core/msg.h"
#include "core/strings.h"
#include "editors/lights.h"
#include "editors/lights_window.h"
#include "editors/sun_place.h"
#include "preview/preview_refresh.h"

namespace {
constexpr int window_number = 3;
constexpr int item_on_label = 231, item_on = 230, item_city = 235, item_day = 240, item_hour = 241, item_minute = 242;
constexpr int item_time = 260, item_brightness = 261, item_brightness_value = 262, item_sunrise = 270,
              item_sunset = 271, item_dial = 281, item_north = 282, item_month = 290, item_city_popup = 291;
constexpr int item_brightness_caption = 272, item_north_caption = 280;
// Key 0 of the first group is the on switch, keys 1 to 4 of the second the captions; showing,
// setting, finding and deleting all go by these numbers.
constexpr int group_on = 24000, group_captions = 5000;
constexpr int caption_items[4] = {251, 252, 253, 254};
// The parts of message 1003 are taken by position: 0 the on switch, 1 the city button, 2 to 5 the
// four captions, 6 the brightness caption, 7 the north caption. Moving a part in the message moves
// it on the tab.
constexpr int msg_captions = 1003, msg_hour_separator = 474, block_months = 20;
// Edit kinds of the lights window's undo.
constexpr int edit_month = 14, edit_city = 15, edit_north = 16, edit_brightness = 17, edit_time = 18, edit_day = 19;
constexpr int north_tenths = 5, minute_step = 15;

// The handlers return at once while filling is set, so code that writes into a control sets it
// first; otherwise a written value could be taken for a typed one and begin an edit. north_timer
// is -1 while no typed angle is waiting. The control pointers are null until the tab is built and
// again after it is destroyed.
struct {
    int built = 0;
    int filling = 0;
    int north_timer = -1;
    int city_dialog_open = 0;
    Control *city = nullptr, *day = nullptr, *hour = nullptr, *minute = nullptr, *north = nullptr;
    Control *month = nullptr, *city_popup = nullptr, *sunrise = nullptr, *sunset = nullptr;
    Control *brightness_caption = nullptr, *north_caption = nullptr;
    ItfValueGroup *time = nullptr, *brightness = nullptr;
} tab;

// Null when the scene has no sun, so the result needs a test before use.
LightRecord *sun() {
    int s = sun_index();
    return s >= 0 ? &LightTable[s] : nullptr;
}

void put(Control *c, const char *text) { lights_set_text(c, 0, text); }

// Sixteen bytes are enough for any 32-bit int in the formats used here.
void put_int(Control *c, const char *format, int v) {
    char text[16];
    std::snprintf(text, sizeof text, format, v);
    put(c, text);
}

// Rewrites both fields even if one changed; the callers hold tab.filling around it.
void show_clock_fields() {
    put_int(tab.hour, "%d", sun_settings.hour);
    put_int(tab.minute, "%02d", sun_settings.minute);
}

// The field keeps two decimals while the dial takes whole degrees: 12.5 gives the text 12.50 and
// the dial position 13.
void show_north() {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", (double)sun_settings.north_angle);
    put(tab.north, text);
    dial_set_angle((int)std::lround(sun_settings.north_angle));
}

void show_month() {
    const char **months = msg_block(block_months);
    int n = lights_count_text_list(block_months), m = sun_settings.month;
    // Months count from 1 and the text block from 0; a month outside the block, or a missing
    // block, shows an empty text.
    put(tab.month, months && m >= 1 && m <= n ? months[m - 1] : "");
}

// The common end of the edits. The scene is marked modified even when there is no sun for
// sun_recompute to work on.
void recompute() {
    sun_recompute();
    scene_set_modified();
}

// The typed text of a field, or null.
bool read_int(Control *field, int *value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", lights_text_of(field, 0));
    return str_to_int(text, value) != 0;
}

// A text that cannot be read as a number leaves the day alone and begins no edit. A day in range
// is stored without rewriting the field, so the text being typed is not disturbed.
void on_day(Control *field, int) {
    int day = 0;
    if (tab.filling || !read_int(field, &day))
        return;
    // The edit is begun before sun_settings changes, an order the other undoable edits here keep
    // too.
    light_begin_undoable_edit(edit_day);
    // The upper limit follows the current month: with a last day of 30, a typed 31 becomes 30 and
    // a typed 0 becomes 1, each with a beep and the field rewritten.
    int last = calendar_days_in_month(sun_settings.month);
    if (day < 1 || day > last) {
        day = day < 1 ? 1 : last;
        ui_beep();
        tab.filling = 1;
        put_int(tab.day, "%d", day);
        tab.filling = 0;
    }
    sun_settings.day = (std::int8_t)day;
    recompute();
}

// Serves both the hour and the minute field; the control passed in decides the limit and which
// setting is written.
void on_clock(Control *field, int) {
    int v = 0;
    if (tab.filling || !read_int(field, &v))
        return;
    light_begin_undoable_edit(edit_time);
    int top = field == tab.hour ? 23 : 59;
    bool out = v < 0 || v > top;
    // A minute of 75 becomes 59 and does not carry into the hour.
    v = v < 0 ? 0 : v > top ? top : v;
    if (field == tab.hour)
        sun_settings.hour = (std::int8_t)v;
    else
        sun_settings.minute = (std::int8_t)v;
    // Only a corrected value is written back, so a minute typed as 7 is not turned into 07 under
    // the user's hands.
    if (out) {
        ui_beep();
        tab.filling = 1;
        show_clock_fields();
        tab.filling = 0;
    }
    recompute();
}

// Does its own steps instead of calling recompute: the position becomes a clock time, the time
// goes into the fields, the sun is computed, and the slider is then set again from the stored
// time, so it settles on the time actually chosen.
void on_time_slider(Control *slider) {
    if (tab.filling || !slider)
        return;
    light_begin_undoable_edit(edit_time);
    int now = sun_settings.hour * 60 + sun_settings.minute;
    // The current time is passed along as the answer for a day without a span, where the slider
    // cannot choose a time.
    int t = sun_time_from_slider(ctl_get_value(slider), sun_sunrise, sun_sunset, now);
    // The hour wraps past midnight: 1450 minutes are stored as 0:10.
    sun_settings.hour = (std::int8_t)(t / 60 % 24);
    sun_settings.minute = (std::int8_t)(t % 60);
    tab.filling = 1;
    show_clock_fields();
    tab.filling = 0;
    // This must come before sun_tab_show_time, which reads the sunrise and sunset computed here.
    sun_compute_light();
    tab.filling = 1;
    if (tab.sunrise && tab.sunset)
        sun_tab_show_time();
    tab.filling = 0;
    // A sun that is off does not alter the preview, so its pixels are left alone.
    if (sun_is_on())
        preview_invalidate_all();
    light_move_sun_handle();
    scene_set_modified();
}

void show_brightness_value() {
    char text[16];
    // The stored fraction is shown as a rounded percentage: 0.256 reads 26.
    std::snprintf(text, sizeof text, "%d", (int)std::lround(sun_settings.brightness * 100));
    itf_value_group_set_label(tab.brightness, text);
}

void on_brightness(Control *slider) {
    if (tab.filling || !slider)
        return;
    light_begin_undoable_edit(edit_brightness);
    sun_settings.brightness = (float)ctl_get_value(slider);
    show_brightness_value();
    recompute();
}

// Runs from the timer, straight from on_north_text when no timer could be started, or early
// through sun_tab_apply_north. The slot is cleared first so that no later call stops a timer that
// is already spent.
void north_fired() {
    tab.north_timer = -1;
    double angle = 0;
    int r = sun_north_normalise(lights_text_of(tab.north, 0), &angle);
    if (r == 0)
        return;
    light_begin_undoable_edit(edit_north);
    sun_settings.north_angle = (float)angle;
    tab.filling = 1;
    // A result of 2 means the angle was wrapped, so the field is rewritten with a beep: a typed
    // -90 becomes 270.00. With 1 the text stays as typed and only the dial turns.
    if (r == 2) {
        ui_beep();
        show_north();
    } else {
        dial_set_angle((int)std::lround(angle));
    }
    tab.filling = 0;
    recompute();
}

// Each change of the text restarts the wait, so the angle is read once typing pauses and not at
// every key.
void on_north_text(Control *, int) {
    if (tab.filling)
        return;
    timer_stop(tab.north_timer);
    tab.north_timer = timer_start(callback_plain(north_fired), north_tenths, 1);
    if (tab.north_timer < 0)
        north_fired();
}

// The dial already stands at this angle, so only the field is written; the guard keeps that write
// from starting the north timer.
void on_dial(double degrees) {
    if (tab.filling)
        return;
    light_begin_undoable_edit(edit_north);
    sun_settings.north_angle = (float)degrees;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", degrees);
    tab.filling = 1;
    put(tab.north, text);
    tab.filling = 0;
    recompute();
}

void on_month_popup(Control *button) {
    const char *const *months = msg_block(block_months);
    int n = lights_count_text_list(block_months);
    // Rows count from 0 and months from 1, hence the 1 taken off for the selected row. Without any
    // month texts the popup is not opened and the row stays -1.
    int row = months && n > 0 ? ctl_popup_list(window_number, 1001, n, months, nullptr, nullptr,
                                               sun_settings.month - 1)
                              : -1;
    // The button is released before the choice is applied, and also when nothing was chosen.
    if (button)
        ctl_unpress(button);
    if (row >= 0)
        sun_tab_choose_month(row);
}

void on_city_popup(Control *button) {
    // The short names stand in list order, so the chosen row is directly an index into the city
    // list.
    int row = city_count > 0 ? ctl_popup_list(window_number, 1002, city_count, city_short_names(), nullptr, nullptr,
                                              sun_city_index)
                             : -1;
    if (button)
        ctl_unpress(button);
    if (row >= 0)
        sun_tab_choose_city(row);
}

void on_on(int, int on) {
    if (!tab.filling)
        sun_tab_set_on(on);
}

// The captions are created as toggles, which are given a callback, but a click on one has nothing
// to do.
void on_caption(int, int) {}

void on_city_button(Control *) { sun_tab_city_button(); }

Control *label(int item, int part) {
    Control *c = itf_dialog_label(window_number, item, "");
    put(c, lights_caption(msg_captions, part));
    return c;
}
} // namespace

double sun_slider_from_time(int minutes, int sunrise, int sunset) {
    if (sunset <= sunrise)
        return 0;
    // With sunrise 360 and sunset 1080, noon (720) gives 360 / 720 = 0.5; the cast keeps the
    // division from being done in whole numbers.
    double t = (double)(minutes - sunrise) / (sunset - sunrise);
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

int sun_time_from_slider(double t, int sunrise, int sunset, int minutes) {
    // A position that is not finite is turned away here, since the conversion to int below would
    // be undefined for it.
    if (sunset <= sunrise || !std::isfinite(t))
        return minutes;
    if (t <= 0)
        return sunrise;
    if (t >= 1)
        return sunset;
    // With sunrise 372, sunset 1110 and t 0.5 this gives 372 + 369 = 741, cut down to 735, which
    // is 12:15. The two ends returned above are not cut to the step.
    int m = sunrise + (int)(t * (sunset - sunrise));
    return m / minute_step * minute_step;
}

int sun_north_normalise(const char *text, double *angle) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    double x = 0;
    if (!str_to_double(buffer, &x) || !std::isfinite(x))
        return 0;
    // 360 itself is accepted as typed and is not turned into 0.
    if (x >= 0 && x <= 360) {
        *angle = x;
        return 1;
    }
    // The remainder keeps the sign of x, so 450 gives 90 while -90 stays -90 and needs the 360
    // added below.
    double r = std::fmod(x, 360.0); // exact, whatever the size of x
    if (r < 0)
        r += 360;
    // A tiny negative remainder plus 360 can round to exactly 360; it becomes 0.
    if (r >= 360)
        r = 0;
    *angle = r;
    return 2;
}

// Building over an existing tab destroys the old one first. The guard is held throughout, so
// callbacks raised by creating or first filling the controls do nothing.
void sun_tab_build() {
    if (tab.built)
        sun_tab_destroy();
    tab.built = 1;
    tab.filling = 1;
    light_toggle_create(group_on, 0, item_on_label, item_on, lights_caption(msg_captions, 0), callback_plain(on_on));
    tab.city = itf_dialog_button(window_number, item_city, on_city_button);
    put(tab.city, lights_caption(msg_captions, 1));
    for (int k = 0; k < 4; ++k)
        light_toggle_create(group_captions, k + 1, caption_items[k], -1, lights_caption(msg_captions, 2 + k),
                            callback_plain(on_caption));
    tab.day = itf_dialog_field(window_number, item_day, 4, on_day);
    tab.hour = itf_dialog_field(window_number, item_hour, 4, on_clock);
    tab.minute = itf_dialog_field(window_number, item_minute, 4, on_clock);
    tab.month = itf_dialog_button(window_number, item_month, on_month_popup, true);
    tab.city_popup = itf_dialog_button(window_number, item_city_popup, on_city_popup, true);
    tab.sunrise = itf_dialog_label(window_number, item_sunrise, "");
    tab.sunset = itf_dialog_label(window_number, item_sunset, "");
    tab.time = itf_create_value_group(window_number, item_time, -1, -1, nullptr, 0, 1, 0,
                                      callback_plain(on_time_slider));
    // A value group that could not be created is passed on as a null slider.
    lights_fill_behind(tab.time ? tab.time->slider : nullptr, item_time);
    tab.brightness = itf_create_value_group(window_number, item_brightness, -1, item_brightness_value, nullptr, 0, 1,
                                            0.5, callback_plain(on_brightness));
    lights_fill_behind(tab.brightness ? tab.brightness->slider : nullptr, item_brightness);
    tab.brightness_caption = label(item_brightness_caption, 6);
    tab.north_caption = label(item_north_caption, 7);
    dial_create(window_number, item_dial, item_north_caption, callback_plain(on_dial));
    tab.north = itf_dialog_field(window_number, item_north, 10, on_north_text);
    tab.filling = 0;
}

void sun_tab_destroy() {
    if (!tab.built)
        return;
    // A timer left running would call north_fired after its field is gone. An angle still waiting
    // is dropped here; sun_tab_apply_north has to run earlier to keep it.
    timer_stop(tab.north_timer);
    tab.north_timer = -1;
    // The flag is 0 only while the controls go, and then gets back the value it had, whatever that
    // was.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&tab.city, &tab.day, &tab.hour, &tab.minute, &tab.north, &tab.month, &tab.city_popup,
                        &tab.sunrise, &tab.sunset, &tab.brightness_caption, &tab.north_caption}) {
        ctl_destroy(*c);
        *c = nullptr;
    }
    itf_destroy_value_group(&tab.time);
    itf_destroy_value_group(&tab.brightness);
    ctl_erase_enabled = erase;
    dial_destroy();
    toggle_delete(group_on, -1);
    toggle_delete(group_captions, -1);
    tab.built = 0;
}

void sun_tab_show(int on) {
    if (!tab.built)
        return;
    for (Control *c : {tab.city, tab.day, tab.hour, tab.minute, tab.north, tab.month, tab.city_popup, tab.sunrise,
                       tab.sunset, tab.brightness_caption, tab.north_caption}) {
        ctl_show(c, on);
        ctl_enable(c, on);
    }
    for (ItfValueGroup *g : {tab.time, tab.brightness}) {
        itf_value_group_show(g, on);
        itf_value_group_enable(g, on);
    }
    toggle_show(group_on, 0, on);
    toggle_enable(group_on, 0, on);
    // The captions are only shown or hidden, not enabled, as they have no action.
    for (int k = 1; k <= 4; ++k)
        toggle_show(group_captions, k, on);
    if (on) { // the dial redraws itself when enabled: hidden first, it leaves no marks
        dial_show(1);
        dial_enable(1);
    } else {
        dial_enable(0);
        dial_show(0);
    }
}

void sun_tab_show_time() {
    if (!tab.built)
        return;
    // The previous guard is restored rather than cleared: sun_tab_refresh calls this in the middle
    // of its own filling, and a plain 0 would lift the guard for the rest of it.
    int kept = tab.filling;
    tab.filling = 1;
    int now = sun_settings.hour * 60 + sun_settings.minute;
    itf_value_group_set_value(tab.time, sun_slider_from_time(now, sun_sunrise, sun_sunset), CTL_NEVER);
    const char *h = msg_text(msg_hour_separator);
    char text[32];
    for (Control *c : {tab.sunrise, tab.sunset}) {
        int m = c == tab.sunrise ? sun_sunrise : sun_sunset;
        // A sunrise of 372 minutes prints as 6 and 12 with the separator of message 474 between
        // them; the hour is padded with a blank, the minutes with a zero.
        std::snprintf(text, sizeof text, "%2d%s%02d", m / 60, h, m % 60);
        ctl_show(c, 0);
        put(c, text);
        // The sun can be recomputed while another tab is in front, so the labels come back only
        // when tab 1 is showing.
        ctl_show(c, lights_window_tab() == 1);
    }
    tab.filling = kept;
}

void sun_tab_show_city() {
    if (tab.built)
        put(tab.city_popup, city_short_name(sun_city_index));
}

void sun_tab_refresh() {
    if (!tab.built)
        return;
    int kept = tab.filling;
    tab.filling = 1;
    toggle_set(group_on, 0, sun_is_on(), 0);
    sun_tab_show_time();
    itf_value_group_set_value(tab.brightness, sun_settings.brightness, CTL_NEVER);
    show_brightness_value();
    show_north();
    show_month();
    sun_tab_show_city();
    put_int(tab.day, "%d", sun_settings.day);
    show_clock_fields();
    lights_window_fill_shadow_bounce();
    tab.filling = kept;
}

// May run twice for one closing, from sun_refresh_window and from the button; the second run
// changes nothing.
void sun_tab_city_dialog_closed() {
    tab.city_dialog_open = 0;
    if (tab.city) // the button's look only: a release would run its action again
        ctl_set_state_bit(tab.city, CTL_PRESSED, 0, 1);
}

void sun_tab_apply_north() {
    if (tab.north_timer >= 0) {
        // The timer is stopped before the direct call, so the same text is not applied a second
        // time.
        timer_stop(tab.north_timer);
        north_fired();
    }
}

void sun_tab_choose_month(int row) {
    int n = lights_count_text_list(block_months);
    if (row < 0)
        return;
    light_begin_undoable_edit(edit_month);
    // A row past the end of the list takes its last month, and the result never exceeds 12,
    // whatever the length of the text block.
    int month = row + 1 > n && n > 0 ? n : row + 1;
    sun_settings.month = (std::int8_t)(month > 12 ? 12 : month);
    // The day is cut to the new month's length: 31 becomes 30 in a 30-day month. Going back to the
    // longer month does not bring the 31 back.
    int last = calendar_days_in_month(sun_settings.month);
    if (sun_settings.day > last)
        sun_settings.day = (std::int8_t)last;
    tab.filling = 1;
    show_month();
    put_int(tab.day, "%d", sun_settings.day);
    tab.filling = 0;
    recompute();
}

void sun_tab_choose_city(int row) {
    if (row < 0 || city_list_count() <= 0)
        return;
    light_begin_undoable_edit(edit_city);
    // A row beyond the list falls back to the last city, so the index handed to location_from_city
    // is valid.
    sun_city_index = row < city_list_count() ? row : city_list_count() - 1;
    location_from_city(city_list, sun_city_index, &sun_location);
    sun_tab_show_city();
    recompute();
}

// The on switch begins no edit.
void sun_tab_set_on(int on) {
    LightRecord *s = sun();
    if (!s)
        return;
    if (on)
        s->flags |= LIGHT_ON;
    else
        s->flags &= ~LIGHT_ON;
    // Switching changes neither time nor place, so the sun's light is not computed again; only the
    // factors, handle, bounce points and preview follow the flag.
    sun_update_light_factors();
    light_show_handle(sun_index(), on);
    // Bounce points exist only for a lit sun: they are built on switching on if the light bounces,
    // and freed on switching off.
    if (on && (s->flags & LIGHT_BOUNCE))
        light_build_bounce_points(s);
    else if (!on)
        light_bounce_free(s);
    preview_invalidate_all();
    scene_set_modified();
}

// Pressed, the dialog opens on the current city; pressed again, it closes and hands its city
// back through sun_refresh_window.
void sun_tab_city_button() {
    // Either mark is enough to make this press a closing one, so a dialog opened without this
    // button is closed as well.
    if (tab.city_dialog_open || city_dialog_is_open()) {
        city_dialog_close();
        sun_tab_city_dialog_closed();
        return;
    }
    city_dialog_open(sun_city_index);
    // The mark is taken from the dialog itself, so a dialog that failed to open does not leave the
    // tab believing it is open.
    tab.city_dialog_open = city_dialog_is_open();
}

int sun_tab_city_dialog_is_open() { return tab.city_dialog_open; }

// The on switch is looked up in the toggle table, as tab holds no pointer to it; the time and
// brightness items give the slider of their group. Before the tab is built the tab's own controls
// come back null.
Control *sun_tab_control(int item) {
    switch (item) {
    case item_on: {
        const ToggleEntry *t = toggle_find(group_on, 0);
        return t ? t->button : nullptr;
    }
    case item_city: return tab.city;
    case item_day: return tab.day;
    case item_hour: return tab.hour;
    case item_minute: return tab.minute;
    case item_time: return tab.time ? tab.time->slider : nullptr;
    case item_brightness: return tab.brightness ? tab.brightness->slider : nullptr;
    case item_sunrise: return tab.sunrise;
    case item_sunset: return tab.sunset;
    case item_north: return tab.north;
    case item_month: return tab.month;
    case item_city_popup: return tab.city_popup;
    default: return nullptr;
    }
}

int sun_tab_north_timer() { return tab.north_timer; }
