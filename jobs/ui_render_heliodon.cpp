// The sun-study render dialog (see ui_render_heliodon.h). State: the dialog object and the copies
// of the catalogue's five lists, each ended by a null entry in place of the catalogue's "NULL".
#include "jobs/ui_render_heliodon.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "app/control_items.h"
#include "app/app.h"
#include "app/draw.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/prefs_window.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/msg.h"
#include "core/strings.h"
#include "editors/lights.h"
#include "imagefiles/qt_movie.h"
#include "jobs/sun_study.h"
#include "jobs/ui_controls.h"
#include "scene/scene_document.h"

namespace {

constexpr int window_heliodon = 39, panel_heliodon = 32;
constexpr int warning_sun_off = 27;     // block 2
constexpr int message_frame_count = 479; // "%d"
constexpr int message_movie_rate = 496;  // "%f"
constexpr int command_undo = 20;
constexpr int item_popup_style = 1000;
constexpr int item_times = 700, item_dates = 701, item_time_range = 901, item_date_range = 902;
constexpr int item_times_label = 710, item_dates_label = 711, item_range_label = 900;
constexpr int item_month_list = 600, item_date_modes = 630, item_time_modes = 620;
constexpr int item_sunrise = 650, item_year = 651;
constexpr int item_first_label = 563; // 563 to 567
// Movie labels and fields belong together: show_stepping turns both sets on under the same
// condition.
constexpr int item_movie_labels[2] = {410, 413};
constexpr int label_count = 5, label_frames = 2, label_rate = 4, label_dates = 3;
constexpr int format_jpeg = 5, format_targa = 3;
constexpr int format_quicktime = 6, format_quicktime_plain = 7, format_avi = 11;
// Entry of the format list -> format code.
constexpr int format_of_entry[] = {0, 1, 2, 3, 4, 5, 6, 7, 11};
// Must equal the length of format_of_entry. Entries 0 to 7 equal their codes, but entry 8 holds
// code 11, so an index and a code can't be interchanged: go through format_of_item and
// item_of_format.
constexpr int entry_count = 9;

// One text field: its item, its width in characters, two digits shown, and what it accepts:
// lo..hi, and the value shown (and taken) below lo and above hi.
struct FieldRow {
    int item;
    int characters;
    bool two_digits;
    int lo, hi, below, above;
};
// Negative, so it can't be mistaken for a real limit; on_field replaces it with the length of the
// month that the day field belongs to.
constexpr int month_length = -1; // hi: the length of the field's month
// Extra frames must stay short of a full second: at 25 frames per second they run from 0 to 24, as
// 25 would be one more second.
constexpr int rate_limit = -2;   // hi: the frame rate less one
// Indexed by the hf_ constants, like the fields array, so the rows must stand in the order of
// those constants. A row out of place would give a field another one's item and limits.
constexpr FieldRow field_rows[hf_count] = {
    {417, 3, false, 0, 99, 0, 99},                       // movie minutes
    {411, 3, false, 0, 59, 0, 59},                       // movie seconds
    {416, 4, false, 0, rate_limit, 0, rate_limit},       // extra frames
    {800, 3, false, 1, month_length, 1, month_length},   // the sun's day
    {801, 3, true, 0, 23, 0, 23},                        // the sun's hour
    {802, 3, true, 0, 59, 0, 59},                        // the sun's minute
    {803, 3, true, 0, 24, 0, 24},                        // start hour
    {806, 3, true, 0, 59, 0, 59},                        // start minute
    {804, 3, true, 0, 24, 0, 24},                        // end hour
    {807, 3, true, 0, 59, 0, 59},                        // end minute
    {812, 3, false, 1, 12, 1, 12},                       // start month
    {810, 3, false, 1, month_length, 1, month_length},   // start day
    {813, 3, false, 1, 12, 1, 12},                       // end month
    {811, 3, false, 1, month_length, 1, month_length},   // end day
    {256, 3, false, 1, 100, 1, 15},                      // minute step
    {257, 3, false, 1, 100, 1, 99},                      // day step
    {258, 3, false, 1, 12, 1, 12},                       // month step
    {259, 3, false, 1, 100, 1, 99},                      // frame rate
    {260, 3, false, 1, 23, 1, 2},                        // hour step
};

// The vectors own the pointer arrays that init hands to the dialog as raw pointers. Loading a list
// again can free the array the dialog points to, so init must run before those texts are used
// again. The raw array keeps the catalogue pointers as they were given.
struct {
    std::vector<const char *> months, time_modes, date_modes, sizes, formats;
    const char **raw[5];
} lists;

// Leaves out the closing null entry: twelve months are stored as thirteen entries and count as 12.
// A list that was not loaded counts as 0, not -1.
int count_of(const std::vector<const char *> &v) { return v.empty() ? 0 : (int)v.size() - 1; }

UIRenderHeliodon dialog;

// The base passes parameters around as RenderingParameter. The cast checks nothing at run time, so
// a parameter given to this dialog must really be a HeliodonParameter.
HeliodonParameter &as_heliodon(RenderingParameter &p) { return static_cast<HeliodonParameter &>(p); }
const HeliodonParameter &as_heliodon(const RenderingParameter &p) {
    return static_cast<const HeliodonParameter &>(p);
}

// A null control is skipped, because the controls are null before open and after
// close_own_controls.
void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

// Visibility and enabling change together, so a hidden control takes no input. Code that wants a
// visible but disabled control must disable it after calling this.
void show(Control *c, bool on) {
    if (!c)
        return;
    ctl_show(c, on);
    ctl_enable(c, on);
}

// False for a missing control, a missing item or text that does not convert. The text is first
// copied into a local buffer, cut to its size.
bool field_int(Control *c, int *out) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    if (!item)
        return false;
    char text[CTL_ITEM_TEXT_SIZE];
    str_copy_bounded(text, item->text, sizeof text);
    return str_to_int(text, out) != 0;
}

bool is_movie(int code) { return code == format_quicktime || code == format_quicktime_plain || code == format_avi; }

// Every range field of the dialog into a range, through the setters.
void copy_range(HeliodonRange &to, const HeliodonRange &from) {
    to.set_step_by_date(from.step_by_date);
    to.set_one_date(from.one_date);
    to.set_one_time(from.one_time);
    // Times are held as minutes from midnight and the setter takes hours and minutes: 510 goes in
    // as 8 and 30.
    to.set_times(from.start_time / 60, from.start_time % 60, from.end_time / 60, from.end_time % 60);
    // Months first: a day is checked against its new month.
    to.set_dates(to.start_day, from.start_month, to.end_day, from.end_month);
    // The second call brings in the source's days, now that its months are in place.
    to.set_dates(from.start_day, from.start_month, from.end_day, from.end_month);
    // The rate goes in before the length, since the limit on extra frames depends on the rate.
    to.set_frame_rate(from.frame_rate);
    to.set_frames(from.movie_seconds, from.extra_frames);
    to.set_minute_step(from.minute_step);
    to.set_hour_step(from.hour_step);
    to.set_day_step(from.day_step);
    to.set_month_step(from.month_step);
    to.set_date_step_mode(from.date_step_mode);
    to.set_time_step_mode(from.time_step_mode);
}

} // namespace

// Points to the static dialog: never null, and not for the caller to delete.
UIRenderHeliodon *ui_render_heliodon_dialog() { return &dialog; }

// can_queue belongs to the base, which starts it at 1, so it is cleared in the body and not in the
// initialiser list.
UIRenderHeliodon::UIRenderHeliodon() : UIRender(window_heliodon, panel_heliodon) { can_queue = 0; }

// ---- building -----------------------------------------------------------------------------------

void UIRenderHeliodon::open() {
    // The base has to open the window first, since every control below is created in it. If that
    // fails there is nothing to add to.
    UIRender::open();
    if (!is_open())
        return;
    // The study's own controls exist all together or not at all: a runtime_error anywhere in this
    // block removes those already made.
    try {
        for (int k = 0; k < 2; ++k)
            movie_labels[k] = itf_control_create_or_throw(window, item_movie_labels[k], CTL_LABEL, nullptr);
        // Each field gets two callbacks. The press saves the undo state before typing starts, and
        // on_field then reads what was typed.
        auto field = [&](int f) {
            const FieldRow &r = field_rows[f];
            fields[f] = itf_text_field_create(window, r.item, 1, r.characters + 1, CTL_ITEM_NUMERIC,
                                              callback_method(this, &UIRenderHeliodon::on_field));
            ctl_on_press(fields[f], callback_method(this, &UIRenderHeliodon::on_field_press));
        };
        for (int f : {hf_movie_minutes, hf_movie_seconds, hf_extra_frames})
            field(f);
        auto list = [&](int item) {
            Control *c = itf_control_create_or_throw(window, item, CTL_LIST, " ");
            // The month list has its own handler. The two mode lists share one, which tells them
            // apart by comparing the control with date_mode_list.
            ctl_on_press(c, callback_method(this, item == item_month_list ? &UIRenderHeliodon::on_month_list
                                                                          : &UIRenderHeliodon::on_mode_list));
            // Lists start hidden; show_stepping later reveals those that suit the stepping.
            show(c, false);
            return c;
        };
        month_list = list(item_month_list);
        for (int k = 0; k < label_count; ++k) {
            // Labels 2 and 4 start with a blank text because show_counts writes the frame count
            // and the movie rate into them.
            bool counted = k == label_frames || k == label_rate; // filled with the counts
            labels_563_567[k] =
                itf_control_create_or_throw(window, item_first_label + k, CTL_LABEL, counted ? " " : nullptr);
            // Only the starting state: show_stepping then governs labels 0, 1 and 3, and
            // show_counts labels 2 and 4.
            ctl_show(labels_563_567[k], k == label_dates);
        }
        date_mode_list = list(item_date_modes);
        time_mode_list = list(item_time_modes);
        for (int f = hf_sun_day; f < hf_count; ++f)
            field(f);
        sunrise_button = itf_control_create_or_throw(window, item_sunrise, CTL_PUSH_BUTTON, nullptr);
        ctl_set_text_over_image(sunrise_button, 1);
        // Two callbacks share the button's work: the press sets sunrise_held and computes the
        // times, and the action clears sunrise_held again.
        ctl_on_press(sunrise_button, callback_method(this, &UIRenderHeliodon::on_sunrise_press));
        ctl_set_release_on_up(sunrise_button, 1);
        ctl_on_action(sunrise_button, callback_method(this, &UIRenderHeliodon::on_sunrise_release));
        year_button = itf_control_create_or_throw(window, item_year, CTL_PUSH_BUTTON, nullptr);
        ctl_set_text_over_image(year_button, 1);
        ctl_set_release_on_up(year_button, 1);
        ctl_on_action(year_button, callback_method(this, &UIRenderHeliodon::on_whole_year));
        // The toggle's value is also the stepping: 0 for times, 1 for dates. on_stepping passes it
        // unchanged to set_step_by_date.
        for (int v = 0; v < 2; ++v) {
            int w = 0, h = 0;
            // Only the success of the call matters, the size itself is not used. A window without
            // the item ends the building through the exception.
            if (!itf_item_size(window, v ? item_dates : item_times, &w, &h))
                throw std::runtime_error("itf error");
            int label = v ? item_dates_label : item_times_label, message = -1;
            itf_item_value(window, label, &message);
            toggle_create(heliodon_stepping_radio, v, window, label, v ? item_dates : item_times, message,
                          callback_method(this, &UIRenderHeliodon::on_stepping));
            toggle_enable(heliodon_stepping_radio, v, 1);
            toggle_show(heliodon_stepping_radio, v, 1);
        }
        toggle_link_group(heliodon_stepping_radio);
        for (int times : {1, 0}) {
            int item = times ? item_time_range : item_date_range, group = times ? heliodon_time_range : heliodon_date_range;
            int w = 0, h = 0;
            if (!itf_item_size(window, item, &w, &h))
                throw std::runtime_error("itf error");
            int message = -1;
            itf_item_value(window, item_range_label, &message);
            toggle_create(group, 0, window, item_range_label, item, message,
                          callback_method(this, times ? &UIRenderHeliodon::on_time_range
                                                      : &UIRenderHeliodon::on_date_range));
            // Both range toggles start disabled; show_stepping enables the one that belongs to the
            // active stepping.
            toggle_enable(group, 0, 0);
        }
    } catch (const std::runtime_error &) {
        close_own_controls(); // a window without these items keeps the common controls only
    }
}

// Works on a half-built set as well, since each pointer is tested first. Setting it to null
// afterwards lets the show and text helpers skip the control and lets open build it again.
void UIRenderHeliodon::close_own_controls() {
    for (int group : {heliodon_stepping_radio, heliodon_time_range, heliodon_date_range})
        toggle_delete(group, -1);
    for (Control *&c : fields)
        if (c)
            ctl_destroy(c), c = nullptr;
    for (Control *&c : labels_563_567)
        if (c)
            ctl_destroy(c), c = nullptr;
    for (Control *&c : movie_labels)
        if (c)
            ctl_destroy(c), c = nullptr;
    for (Control **c : {&month_list, &date_mode_list, &time_mode_list, &sunrise_button, &year_button})
        if (*c)
            ctl_destroy(*c), *c = nullptr;
}

// ---- showing ------------------------------------------------------------------------------------

int UIRenderHeliodon::field_value(int f) const {
    // The one place that says what each field shows. on_field also compares its result with the
    // typed value to notice that a store was adjusted or declined, so this must mirror
    // store_field.
    const HeliodonRange &r = range;
    switch (f) {
    case hf_movie_minutes: return r.movie_seconds / 60;
    case hf_movie_seconds: return r.movie_seconds % 60;
    case hf_extra_frames: return r.extra_frames;
    case hf_sun_day: return sun.day;
    case hf_sun_hour: return sun.hour;
    case hf_sun_minute: return sun.minute;
    // With a single time, the start fields stand for the sun's own hour and minute, and
    // store_field writes them there. Otherwise they split the start time: 510 shows as 8 and 30.
    case hf_start_hour: return r.one_time ? sun.hour : r.start_time / 60;
    case hf_start_minute: return r.one_time ? sun.minute : r.start_time % 60;
    case hf_end_hour: return r.end_time / 60;
    case hf_end_minute: return r.end_time % 60;
    // The same sharing for dates: with a single date, the start month and day are those of the sun
    // settings.
    case hf_start_month: return r.one_date ? sun.month : r.start_month;
    case hf_start_day: return r.one_date ? sun.day : r.start_day;
    case hf_end_month: return r.end_month;
    case hf_end_day: return r.end_day;
    case hf_minute_step: return r.minute_step;
    case hf_day_step: return r.day_step;
    case hf_month_step: return r.month_step;
    // The fraction is cut off, not rounded: 12.5 shows as 12.
    case hf_frame_rate: return (int)r.frame_rate;
    case hf_hour_step: return r.hour_step;
    default: return 0;
    }
}

void UIRenderHeliodon::show_field(int f) {
    // An unknown index or a field that was not built is ignored, so callers can redraw without
    // checking.
    if (f < 0 || f >= hf_count || !fields[f])
        return;
    char text[16];
    // Two-digit rows pad with a zero, so 7 minutes shows as 07.
    std::snprintf(text, sizeof text, field_rows[f].two_digits ? "%02d" : "%d", field_value(f));
    set_text(fields[f], text);
}

// An index outside the format list counts as JPEG in format_of_item, so it is not a movie here.
bool UIRenderHeliodon::movie_chosen() { return is_movie(format_of_item(format_index)); }

void UIRenderHeliodon::show_counts() {
    if (Control *c = labels_563_567[label_frames]) {
        set_text(c, msg_format(message_frame_count, (int)range.frame_count()));
        ctl_show(c, 1);
    }
    // Each stepping keeps its own mode, so the mode has to be taken from the active one.
    int mode = range.step_by_date ? range.date_step_mode : range.time_step_mode;
    if (Control *c = labels_563_567[label_rate]) {
        // In mode 2 the rate is typed into its own field, so the computed rate is shown only for
        // movies in the other modes.
        bool shown = movie_chosen() && mode != 2;
        if (shown)
            set_text(c, msg_format(message_movie_rate, (double)range.movie_rate()));
        ctl_show(c, shown);
    }
}

// The controls of the active stepping on, the other stepping's off; the range-only controls and
// the movie entries follow the range.
void UIRenderHeliodon::show_stepping() {
    bool dates = range.step_by_date != 0;
    // At most one of these is true, as both depend on the stepping. With a single time or date
    // both are false and the controls for the far end of the range go away.
    bool times_range = !dates && !range.one_time, dates_range = dates && !range.one_date;
    show(labels_563_567[0], !dates);
    show(labels_563_567[1], times_range);
    show(labels_563_567[label_dates], dates);
    // Stepping through times needs a fixed day, so the sun's day and month are offered. Stepping
    // through dates needs a fixed hour and minute instead.
    for (int f : {hf_start_hour, hf_start_minute, hf_sun_day})
        show(fields[f], !dates);
    show(month_list, !dates);
    for (int f : {hf_end_hour, hf_end_minute})
        show(fields[f], times_range);
    show(sunrise_button, times_range);
    show(time_mode_list, times_range);
    for (int f : {hf_start_month, hf_start_day, hf_sun_hour, hf_sun_minute})
        show(fields[f], dates);
    for (int f : {hf_end_month, hf_end_day})
        show(fields[f], dates_range);
    show(year_button, dates_range);
    show(date_mode_list, dates_range);
    toggle_enable(heliodon_time_range, 0, !dates);
    toggle_show(heliodon_time_range, 0, !dates);
    toggle_enable(heliodon_date_range, 0, dates);
    toggle_show(heliodon_date_range, 0, dates);
    // The toggles say "range" while the data says "one", so the flag is inverted.
    toggle_set(heliodon_time_range, 0, !range.one_time, 0);
    toggle_set(heliodon_date_range, 0, !range.one_date, 0);
    int mode = dates ? range.date_step_mode : range.time_step_mode;
    bool stepping_range = dates ? dates_range : times_range;
    // The mode picks the single step field: 0 is minutes or days, 1 is hours or months, and 2 is
    // the frame rate for either stepping. A single time or date shows no step field.
    show(fields[hf_minute_step], times_range && mode == 0);
    show(fields[hf_hour_step], times_range && mode == 1);
    show(fields[hf_day_step], dates_range && mode == 0);
    show(fields[hf_month_step], dates_range && mode == 1);
    show(fields[hf_frame_rate], stepping_range && mode == 2);
    // Mode 2 takes its frames from a rate and a length, so the length fields are needed there even
    // when the format is a still image.
    bool movie_fields = stepping_range && (mode == 2 || movie_chosen());
    for (Control *c : movie_labels)
        show(c, movie_fields);
    for (int f : {hf_movie_minutes, hf_movie_seconds, hf_extra_frames})
        show(fields[f], movie_fields);
    // Has to follow the show calls above, which enable what they show. Otherwise the time fields
    // could be edited while they follow the sun.
    if (sunrise_held)
        enable_time_fields(0);
    // The movie formats depend on whether the range is a sequence, which may just have changed.
    prepare_lists();
}

void UIRenderHeliodon::show_all() {
    for (int f = 0; f < hf_count; ++f)
        show_field(f);
    // Keeps the month inside the list. With an empty list this can give 0, so the test below must
    // come before the text is read.
    int month = sun.month < 1 ? 1 : sun.month > month_count ? month_count : sun.month;
    if (month_count > 0)
        set_text(month_list, month_texts[month - 1]);
    // A mode without an entry in the list leaves the old text in place.
    if (range.date_step_mode >= 0 && range.date_step_mode < date_mode_count)
        set_text(date_mode_list, date_mode_texts[range.date_step_mode]);
    if (range.time_step_mode >= 0 && range.time_step_mode < time_mode_count)
        set_text(time_mode_list, time_mode_texts[range.time_step_mode]);
    show_stepping();
    show_counts();
}

// ---- the fields ---------------------------------------------------------------------------------

// The movie length and its extra frames stay within what a 16-bit frame index can count: an
// entry that would give more frames is refused.
bool UIRenderHeliodon::refuse_frames(int f, int value) const {
    // Starts from the stored values and swaps in the one being typed, so the test sees the result
    // before anything is stored. The wide type keeps the product from overflowing.
    long long rate = (long long)range.frame_rate, seconds = range.movie_seconds, extra = range.extra_frames;
    if (f == hf_frame_rate)
        rate = value;
    else if (f == hf_movie_minutes)
        seconds = value * 60LL + range.movie_seconds % 60;
    else if (f == hf_movie_seconds)
        seconds = (range.movie_seconds / 60) * 60LL + value;
    else if (f == hf_extra_frames)
        extra = value;
    else
        return false;
    // At 30 frames per second, 10 minutes and 5 extra frames make 30 * 600 + 5 = 18005 frames.
    return rate * seconds + extra > heliodon_frame_count_max;
}

void UIRenderHeliodon::store_field(int f, int v) {
    HeliodonRange &r = range;
    // Trims the day when its month changes: 31 with month 4 becomes 30.
    auto day_within = [](int day, int month) {
        int n = calendar_days_in_month(month);
        return day > n ? n : day;
    };
    auto time_of = [](int hours, int minutes) { return hours * 60 + minutes; };
    // Changes the start and passes the end through unchanged. 1499 is 24:59, the largest time the
    // hour and minute fields can form. A total of 0 is not stored, and on_field then puts the old
    // value back.
    auto set_start = [&](int t) {
        if (t >= 1 && t <= 1499)
            r.set_times(t / 60, t % 60, r.end_time / 60, r.end_time % 60);
    };
    auto set_end = [&](int t) {
        if (t >= 1 && t <= 1499)
            r.set_times(r.start_time / 60, r.start_time % 60, t / 60, t % 60);
    };
    switch (f) {
    case hf_movie_minutes:
    case hf_movie_seconds: {
        // Each field replaces its own part and keeps the other's. With 95 seconds stored, typing 2
        // minutes gives 2 * 60 + 35 = 155.
        int seconds = f == hf_movie_minutes ? v * 60 + r.movie_seconds % 60 : (r.movie_seconds / 60) * 60 + v;
        // A length of zero seconds is not stored, so the old length stays.
        if (seconds > 0)
            r.set_frames(seconds, r.extra_frames);
        break;
    }
    case hf_extra_frames: r.set_frames(r.movie_seconds, v); break;
    // The narrowing loses nothing: on_field brings the sun's fields within their rows first, and
    // 59 is the largest of those limits.
    case hf_sun_day: sun.day = (std::int8_t)v; break;
    case hf_sun_hour: sun.hour = (std::int8_t)v; break;
    case hf_sun_minute: sun.minute = (std::int8_t)v; break;
    case hf_start_hour:
        if (r.one_time)
            sun.hour = (std::int8_t)(v > 23 ? 23 : v);
        else
            set_start(time_of(v, r.start_time % 60));
        break;
    case hf_start_minute:
        if (r.one_time)
            sun.minute = (std::int8_t)v;
        else
            set_start(time_of(r.start_time / 60, v));
        break;
    case hf_end_hour: set_end(time_of(v, r.end_time % 60)); break;
    case hf_end_minute: set_end(time_of(r.end_time / 60, v)); break;
    case hf_start_month:
        if (r.one_date) {
            // The month is stored together with a trimmed day, so the sun is not left on a date
            // such as 31 April.
            sun.month = (std::int8_t)v;
            sun.day = (std::int8_t)day_within(sun.day, v);
        } else {
            r.set_dates(day_within(r.start_day, v), v, r.end_day, r.end_month);
        }
        // The day may have been trimmed although the user typed in the month field, so it is
        // redrawn here.
        show_field(hf_start_day);
        break;
    case hf_start_day:
        if (r.one_date)
            sun.day = (std::int8_t)v;
        else
            r.set_dates(v, r.start_month, r.end_day, r.end_month);
        break;
    case hf_end_month:
        r.set_dates(r.start_day, r.start_month, day_within(r.end_day, v), v);
        show_field(hf_end_day);
        break;
    case hf_end_day: r.set_dates(r.start_day, r.start_month, v, r.end_month); break;
    case hf_minute_step: r.set_minute_step(v); break;
    case hf_day_step: r.set_day_step(v); break;
    case hf_month_step: r.set_month_step(v); break;
    case hf_frame_rate: r.set_frame_rate((float)v); break;
    case hf_hour_step: r.set_hour_step(v); break;
    default: break;
    }
    // These fields can move the sun's date. While the sunrise button is held, the times must
    // follow, or they would stay those of the previous day.
    if (f == hf_sun_day || f == hf_start_month || f == hf_start_day)
        if (sunrise_held)
            sunrise_compute();
}

void UIRenderHeliodon::on_field(Control *field, int) {
    // The callback gets only the control, so its row is found by comparing pointers. A control
    // that is not one of the fields is ignored.
    int f = 0;
    while (f < hf_count && fields[f] != field)
        ++f;
    if (f == hf_count)
        return;
    const FieldRow &row = field_rows[f];
    int v = 0;
    if (!field_int(field, &v)) {
        if (f == hf_frame_rate) { // the rate's field alone puts its old value back
            ui_beep();
            show_field(f);
        }
        return; // a field being emptied to type anew
    }
    // The month matters only to the three day fields. The last branch serves the end day, and
    // other fields get a value they don't use.
    int month = f == hf_sun_day ? sun.month
                : f == hf_start_day ? (range.one_date ? sun.month : range.start_month)
                : range.end_month;
    // Turns the markers into real limits. For a day in April the limit is 30, so typing 31 stores
    // and shows 30.
    int hi = row.hi == month_length ? calendar_days_in_month(month)
             : row.hi == rate_limit ? (int)range.frame_rate - 1
                                    : row.hi;
    int above = row.above == month_length ? hi : row.above == rate_limit ? hi : row.above;
    // No seconds and no extra frames would make a movie without frames, so the last non-zero part
    // of the length can't be cleared.
    bool refused_length = (f == hf_movie_minutes || f == hf_movie_seconds) && range.extra_frames == 0 &&
                          (f == hf_movie_minutes ? v * 60 + range.movie_seconds % 60
                                                 : (range.movie_seconds / 60) * 60 + v) == 0;
    // The replacement comes from the row and need not be the nearest limit: a minute step of 0
    // becomes 1, but 150 becomes 15 and not 100.
    if (v < row.lo || v > hi) {
        ui_beep();
        v = v < row.lo ? row.below : above;
        store_field(f, v);
        show_field(f);
        show_counts();
        return;
    } else if (refused_length || refuse_frames(f, v)) {
        // Nothing was stored, so redrawing the field brings back its previous value.
        ui_beep();
        show_field(f);
        return;
    }
    int typed = v;
    store_field(f, v);
    if (typed != field_value(f) || v != typed)
        show_field(f); // only a reaction rewrites the field being typed into
    // The frame count and movie rate are derived from the range, so they are renewed after a
    // store.
    show_counts();
}

// Saving at the press and not at each change lets one undo take back everything typed since then.
void UIRenderHeliodon::on_field_press(Control *) { save_undo(); }

// ---- the stepping --------------------------------------------------------------------------------

void UIRenderHeliodon::set_format_code(int code) {
    // The program is changing the user's format here, and the beep draws attention to it.
    ui_beep();
    format_index = item_of_format(code);
    if (format_index >= 0 && format_index < format_count && format_texts)
        set_text(format_list, format_texts[format_index]);
    // The file name's extension has to follow the format. name is an array in the base, so sizeof
    // gives its full 32 bytes.
    parameter_name_set_extension(name, code, sizeof name);
    set_text(name_field, name);
}

void UIRenderHeliodon::on_stepping(int value, int on) {
    // Only the toggle being switched on counts; acting on the other one too would handle a single
    // switch twice.
    if (!on)
        return;
    // Changing the stepping saves no undo state, so the undo command is turned off rather than
    // left to bring back an older state.
    menu_enable(command_undo, 0);
    range.set_step_by_date(value);
    // Must come after the new stepping is set, because is_sequence depends on it. A movie format
    // can't stay when the new stepping gives no sequence.
    if (movie_chosen() && !range.is_sequence())
        set_format_code(format_jpeg);
    show_all();
}

void UIRenderHeliodon::on_range(int, int on, bool times) {
    // Without a range there is no sequence for a movie, so the format falls back to a still one.
    if (movie_chosen() && !on)
        set_format_code(format_targa);
    save_undo();
    // The toggle means "range" and the setter takes "one", so switching it on passes 0.
    if (times)
        range.set_one_time(!on);
    else
        range.set_one_date(!on);
    show_all();
}

void UIRenderHeliodon::on_mode_list(Control *control) {
    // Released before the popup, so each return below leaves the button up.
    if (control)
        ctl_unpress(control);
    bool dates = control == date_mode_list;
    const char **texts = dates ? date_mode_texts : time_mode_texts;
    int n = dates ? date_mode_count : time_mode_count;
    int mode = dates ? range.date_step_mode : range.time_step_mode;
    int chosen = ctl_popup_list(window, item_popup_style, n, texts, nullptr, nullptr, mode);
    // A cancelled popup or the mode already set returns before save_undo, so the single undo level
    // is not spent on a change that didn't happen.
    if (chosen < 0 || chosen >= n || chosen == mode)
        return;
    save_undo();
    if (dates)
        range.set_date_step_mode(chosen);
    else
        range.set_time_step_mode(chosen);
    show_all();
}

void UIRenderHeliodon::on_month_list(Control *control) {
    if (control)
        ctl_unpress(control);
    // Months count from 1 and list entries from 0, hence the shift here and back again below.
    int chosen = ctl_popup_list(window, item_popup_style, month_count, month_texts, nullptr, nullptr, sun.month - 1);
    if (chosen < 0 || chosen >= month_count)
        return;
    save_undo();
    sun.month = (std::int8_t)(chosen + 1 > month_count ? month_count : chosen + 1);
    int n = calendar_days_in_month(sun.month);
    // Keeps the date real: on the 31st, choosing April gives the 30th.
    if (sun.day > n)
        sun.day = (std::int8_t)n;
    if (sunrise_held)
        sunrise_compute();
    show_all();
}

// ---- the buttons ------------------------------------------------------------------------------

void UIRenderHeliodon::enable_time_fields(int on) {
    // All four fields are set, shown or not; those not built are skipped.
    for (int f : {hf_start_hour, hf_start_minute, hf_end_hour, hf_end_minute})
        if (fields[f])
            ctl_enable(fields[f], on);
}

void UIRenderHeliodon::sunrise_compute() {
    SunState state = {};
    // Uses the date being edited in the dialog, not the global one, so the times match what the
    // user sees.
    sun_compute(&state, sun, sun_location, 1, 0);
    int rise = state.sunrise, set = state.sunset;
    // Sunrise and sunset are minutes like the range's times: 372 becomes 6:12. A value outside
    // these limits leaves its end of the range as it was.
    if (rise >= 1 && rise <= 1499)
        range.set_times(rise / 60, rise % 60, range.end_time / 60, range.end_time % 60);
    if (set >= 1 && set <= 1499)
        range.set_times(range.start_time / 60, range.start_time % 60, set / 60, set % 60);
    for (int f : {hf_start_hour, hf_start_minute, hf_end_hour, hf_end_minute})
        show_field(f);
    show_counts();
}

void UIRenderHeliodon::on_sunrise_press(Control *) {
    // Saved before sunrise_held changes, so undo returns to the times and the button state from
    // before the press.
    save_undo();
    sunrise_held = 1;
    sunrise_compute();
    // The fields are locked while the times follow the sun, so that typing doesn't compete with
    // the computed values.
    enable_time_fields(0);
}

void UIRenderHeliodon::on_sunrise_release(Control *) {
    // The times last computed stay in the range; from here they are ordinary values that can be
    // edited.
    sunrise_held = 0;
    enable_time_fields(1);
}

void UIRenderHeliodon::on_whole_year(Control *) {
    save_undo();
    // Two steps, months first as in copy_range: the range is stretched to January and December
    // with its present days, then the days go to the 1st and the last.
    range.set_dates(range.start_day, 1, range.end_day > 31 ? 31 : range.end_day, 12);
    range.set_dates(1, 1, calendar_days_in_month(12), 12);
    show_all();
}

// ---- the slots --------------------------------------------------------------------------------

void UIRenderHeliodon::apply() {
    // Has to come first: the modified marking is suspended until the base's apply, and a mark set
    // below must count.
    UIRender::apply();
    // The settings given to enter_study receive the result; without them the global sun settings
    // do.
    SunSettings &global = sun_source ? *sun_source : sun_settings;
    // Compares the four values this dialog can edit, so confirming without a change does not mark
    // the document as modified.
    if (sun.day != global.day || sun.month != global.month || sun.hour != global.hour || sun.minute != global.minute) {
        scene_set_modified();
        global = sun;
    }
    sun_light_update();
}

void UIRenderHeliodon::save_undo() {
    // The sun and the button state are not part of the RenderingParameter, so the base's undo copy
    // would miss them.
    sun_undo = sun;
    sunrise_held_undo = sunrise_held;
    UIRender::save_undo();
}

void UIRenderHeliodon::undo_study() {
    // Taken before the base's undo, because parameter_to_dialog clears sunrise_held.
    std::uint8_t held = sunrise_held_undo;
    sunrise_held_undo = sunrise_held;
    SunSettings kept = sun;
    UIRender::undo(); // the range through parameter_to_dialog
    // Exchanged rather than just restored, so a second undo brings the undone sun back.
    sun = sun_undo;
    sun_undo = kept;
    sunrise_held = held;
    // The base's undo has already drawn the fields, but with the sun from before the exchange.
    show_all();
    enable_time_fields(!sunrise_held);
    // Brings the button's look in line with the restored state, since the user did not press it.
    if (sunrise_button)
        sunrise_held ? ctl_press(sunrise_button) : ctl_unpress(sunrise_button);
}

void UIRenderHeliodon::choose_format(Control *control) {
    UIRender::choose_format(control);
    // Choosing or leaving a movie format changes which length fields and which rate label are
    // shown.
    show_stepping();
    show_counts();
}

void UIRenderHeliodon::adjust_format_choice(int &index) {
    if (format_of_item(index) == 0)
        index = item_of_format(1);
    // The index is tested again because it is about to stand for a real entry of the list.
    if (format_of_item(index) == format_quicktime && index >= 0 && index < entry_count) {
        // If the compression settings are not confirmed, the codec values stay as they were and
        // the choice moves to the plain QuickTime entry.
        if (!ui_render_codec_choose(&codec_type, &codec_quality, &codec_depth))
            index = item_of_format(format_quicktime_plain);
    }
}

int UIRenderHeliodon::format_of_item(int index) {
    // An index outside the list, such as -1, counts as JPEG, so callers get a usable code.
    return index >= 0 && index < entry_count ? format_of_entry[index] : format_jpeg;
}

int UIRenderHeliodon::item_of_format(int code) {
    for (int i = 0; i < entry_count; ++i)
        if (format_of_entry[i] == code)
            return i;
    // Entry 5 is JPEG, which matches the fallback of format_of_item.
    return 5;
}

void UIRenderHeliodon::prepare_lists() {
    // Stays cleared until init sets the flags to 1 again.
    if (!qt_available())
        qt_allowed = qt_raw_allowed = 0;
    bool sequence = range.is_sequence();
    // Bounded by both sizes, as format_enabled belongs to the base and need not be as long as this
    // kind's table.
    for (int i = 0; i < (int)format_enabled.size() && i < entry_count; ++i) {
        int code = format_of_entry[i];
        // Codes 0 and 1 are never offered and other still formats are. The three movie formats
        // also need a sequence and their own permission flag.
        bool on = code != 0 && code != 1;
        if (code == format_quicktime)
            on = sequence && qt_allowed;
        else if (code == format_quicktime_plain)
            on = sequence && qt_raw_allowed;
        else if (code == format_avi)
            on = sequence && avi_allowed;
        format_enabled[(std::size_t)i] = on ? 1 : 0;
    }
}

void UIRenderHeliodon::dialog_to_parameter(RenderingParameter &p) {
    // The base copies the shared settings and this kind adds its range. The sun is not in the
    // parameter and goes back through apply.
    UIRender::dialog_to_parameter(p);
    copy_range(as_heliodon(p).range, range);
}

void UIRenderHeliodon::parameter_to_dialog(const RenderingParameter &p) {
    UIRender::parameter_to_dialog(p);
    sunrise_held = 0;
    // copy_range goes through setters, so the range is reset first: a value that a setter declines
    // then leaves the default and not a remnant of the previous study.
    range.reset();
    copy_range(range, as_heliodon(p).range);
    int by_date = range.step_by_date ? 1 : 0;
    // Both toggles are set, so the pair is right whatever it showed before.
    toggle_set(heliodon_stepping_radio, by_date, 1, 0);
    toggle_set(heliodon_stepping_radio, 1 - by_date, 0, 0);
    show_all();
}

void UIRenderHeliodon::copy_parameter(RenderingParameter &d, const RenderingParameter &s) {
    // Assigned as the derived type; assigning through the base references would leave the range
    // behind.
    as_heliodon(d) = as_heliodon(s);
}

void UIRenderHeliodon::render_now() { sun_study_run(); }

void UIRenderHeliodon::size_changed(int new_width, int new_height, int, int) {
    // The old size is not needed: the preview is simply given the new one.
    preview_resize(1, 1, new_width, new_height);
}

void UIRenderHeliodon::init() {
    avi_allowed = qt_allowed = qt_raw_allowed = 1;
    // These pointers lead into the lists' own storage, so init has to run again after a list is
    // reloaded.
    month_texts = lists.months.empty() ? nullptr : lists.months.data();
    time_mode_texts = lists.time_modes.empty() ? nullptr : lists.time_modes.data();
    date_mode_texts = lists.date_modes.empty() ? nullptr : lists.date_modes.data();
    month_count = count_of(lists.months);
    time_mode_count = count_of(lists.time_modes);
    date_mode_count = count_of(lists.date_modes);
    size_texts = lists.sizes.empty() ? nullptr : lists.sizes.data();
    format_texts = lists.formats.empty() ? nullptr : lists.formats.data();
    UIRender::init();
}

void UIRenderHeliodon::enter_study(HeliodonParameter &parameter, SunSettings &settings) {
    // A sun study needs the sun on, so the dialog does not open without it and a status message
    // says so.
    if (!sun_is_on()) {
        status_error_msg(warning_sun_off);
        return;
    }
    // Set before the base enters, so that the fields are filled from this sun and not from the
    // previous one.
    sun = settings;
    // Kept as a pointer because apply writes through it, so the settings must outlive the dialog's
    // use of them.
    sun_source = &settings;
    UIRender::enter(parameter);
    if (!is_open())
        return;
    // show_all writes into the fields from code. With notification off, those writes are not taken
    // for typing by on_field.
    ScopedValue quiet(&ctl_notify_enabled, 0);
    show_all();
}

// ---- module operations ------------------------------------------------------------------------

void ui_render_heliodon_set_messages_1(const char **texts) { lists.raw[0] = texts, lists.months = msg_list_until_separator(texts); }
// The catalogue's own pointer is stored beside the copy, so the getters below can return exactly
// what was given.
void ui_render_heliodon_set_messages_2(const char **texts) {
    lists.raw[1] = texts, lists.time_modes = msg_list_until_separator(texts);
}
void ui_render_heliodon_set_messages_3(const char **texts) {
    lists.raw[2] = texts, lists.date_modes = msg_list_until_separator(texts);
}
void ui_render_heliodon_set_messages_4(const char **texts) { lists.raw[3] = texts, lists.sizes = msg_list_until_separator(texts); }
void ui_render_heliodon_set_messages_5(const char **texts) {
    lists.raw[4] = texts, lists.formats = msg_list_until_separator(texts);
}

// The getters have their own numbering: 1 to 4 return sizes, formats, time modes and date modes,
// which setters 4, 5, 2 and 3 supplied.
const char **ui_render_heliodon_messages_1() { return lists.raw[3]; }
const char **ui_render_heliodon_messages_2() { return lists.raw[4]; }
const char **ui_render_heliodon_messages_3() { return lists.raw[1]; }
const char **ui_render_heliodon_messages_4() { return lists.raw[2]; }

void ui_render_heliodon_init() { dialog.init(); }

void ui_render_heliodon_open(int) {
    // Only while closed: this picks up lists loaded since and allows the movie formats again,
    // without disturbing a dialog in use.
    if (!dialog.is_open())
        dialog.init();
    dialog.enter_study(heliodon_parameter, sun_settings);
}

// Calls undo_study because the base's undo is not virtual and would not bring back the sun or the
// sunrise button.
void ui_render_heliodon_revert() { dialog.undo_study(); }
