// The city dialog (see city_dialog.h). State: one record at the top: the current city and its
// index, the modified flag, the rename buffer, the list as it was at opening and the controls.
#include "animation/city_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/city_list.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/strings.h"
#include "editors/sun_place.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/zoom.h"

// Edits the records of the city list in place through a window. A row becomes current through
// select_city, which points cd.current into the table and fills the fields; on_field and the
// toggle handlers write typed values and pressed toggles straight back into that record and set
// cd.modified. New, delete and rename shift the records, so they end in rebuild_and_select, which
// remakes the list control and takes a fresh pointer. city_dialog_open copies the list before
// anything can change it; closing then writes the file or puts that copy back, and both ways end
// in close_steps.
constexpr int group_east_west = 13000, group_north_south = 19000, group_summer = 20000;
constexpr int item_list = 10, item_slider = 11, item_template = 12, item_new = 20, item_delete = 21;
constexpr int item_save = 130, item_cancel = 131, item_first_field = 200, field_count = 6;
constexpr int msg_save_question = 480, msg_new_name = 489, msg_rename = 490, hint_rename = 31;
constexpr int error_last_city = 40, error_cannot_write = 21;
constexpr int key_return = 13, key_escape = 27, key_previous = 260, key_next = 261;
constexpr int rename_characters = 23;

// The range of each field, items 200 to 205.
struct FieldRange {
    int minimum, maximum;
};
// In item order: longitude degrees and minutes, latitude degrees and minutes, time zone hours and
// minutes. Minutes may be 60: typed beside 10 degrees it stores 660, which the next fill shows as
// 11 and 0.
constexpr FieldRange field_ranges[field_count] = {{0, 180}, {0, 60}, {0, 90}, {0, 60}, {-12, 12}, {0, 60}};

static struct {
    bool open = false;
    // Points into city_list.records, not to a copy, so an edit is in the list at once. After an
    // insertion or removal the same address can hold another city.
    City *current = nullptr;
    int index = -1;
    bool modified = false;
    char name[256] = {};
    std::vector<City> opening_list; // put back when closing without saving
    // Whole rows that fit into the list control; build_list sets it and on_slider derives the last
    // useful first row from it.
    int visible = 0;
    bool filling = false; // the fields are written by the dialog: no edits
    Control *list = nullptr, *slider = nullptr, *new_button = nullptr, *delete_button = nullptr;
    Control *save = nullptr, *cancel = nullptr;
    Control *labels[6] = {};
    Control *fields[field_count] = {};
} cd;

// ---- Filling the fields -----------------------------------------------------------------------

static void set_field(int k, const char *text) {
    // A field stays null when build_controls could not create its item, so the text is dropped
    // here instead of at each caller.
    if (cd.fields[k])
        ctl_set_item_text(cd.fields[k], 0, text, CTL_NEVER);
}

static void set_field_int(int k, int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", v);
    set_field(k, text);
}

// The hours of the time zone carry the sign of the whole zone, so that -30 shows "-0".
static void show_time_zone_hours(int zone) {
    // The hours are cut toward zero after the sign is taken off: -330 gives "-5", 330 gives "+5"
    // and 0 gives "+0". The minutes go to field 5 without a sign.
    char text[16];
    std::snprintf(text, sizeof text, "%s%d", zone < 0 ? "-" : "+", std::abs(zone) / 60);
    set_field(4, text);
}

// Splits the signed minutes of the current city into unsigned fields and a toggle for the side:
// longitude -4530 gives 75, 30 and the toggle value 1. With no current city the fields keep their
// text; the delete button is still brought up to date, under the same limit of two cities that
// on_delete tests.
static void fill_fields() {
    ctl_enable(cd.delete_button, city_list_count() >= 2);
    City *c = cd.current;
    if (!c)
        return;
    // on_field and the toggle handlers return while this is set, so writing the fields does not
    // count as an edit and leaves cd.modified alone.
    cd.filling = true;
    set_field_int(0, std::abs(c->longitude) / 60);
    set_field_int(1, std::abs(c->longitude) % 60);
    set_field_int(2, std::abs(c->latitude) / 60);
    set_field_int(3, std::abs(c->latitude) % 60);
    show_time_zone_hours(c->time_zone);
    set_field_int(5, std::abs(c->time_zone) % 60);
    toggle_set(group_east_west, c->longitude < 0 ? 1 : 0, 1, 0);
    toggle_set(group_north_south, c->latitude < 0 ? 1 : 0, 1, 0);
    toggle_set(group_summer, c->summer_time ? 1 : 0, 1, 0);
    cd.filling = false;
}

// ---- The list ---------------------------------------------------------------------------------

static void select_city(int index, bool force = false);

// Value 1 is the top of the list and 0 the bottom. With 30 cities and 10 visible rows, 0.5 gives
// (int)(0.5 * 21) = 10, while 0 gives 21, which is cut to 20 so that the last page stays full.
// With fewer cities than rows the result is negative and nothing scrolls.
static void on_slider(Control *slider) {
    int count = city_list_count();
    double x = ctl_get_value(slider);
    int first = (int)((1 - x) * (count - cd.visible + 1));
    if (first > count - cd.visible)
        first = count - cd.visible;
    if (first >= 0 && cd.list)
        ctl_scroll_to(cd.list, first);
}

static void on_list(Control *list) {
    int index = ctl_get_selected_index(list);
    // A negative index means that no row is selected; the current city then stays as it is.
    if (index >= 0)
        select_city(index);
}

static void rename_current();
static void on_list_double_click(Control *) { rename_current(); }

// Makes the list and its slider anew from the city table, for opening and after a change of the
// number or order of cities. It selects nothing: the caller follows with select_city.
static void build_list() {
    ctl_destroy(cd.list);
    ctl_destroy(cd.slider);
    cd.list = itf_create_item_widget(city_dialog_window, item_list, CTL_LIST, nullptr);
    cd.slider = itf_create_item_slider(city_dialog_window, item_slider);
    if (!cd.list)
        return;
    FontEntry *font = nullptr;
    itf_item_font(city_dialog_window, item_template, &font);
    int line = itf_item_font_size(city_dialog_window, item_template);
    // The line height is a divisor below and the row pitch, so zero or less is replaced.
    if (line <= 0)
        line = 14;
    tes_color k[6];
    itf_item_colours(city_dialog_window, item_list, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    ctl_set_colour(cd.list, k[1]);
    int count = city_list_count();
    for (int i = 0; i < count; ++i) {
        // A city without a name still gets an empty row. Rows and records must stay in step,
        // because on_list uses the row number as the city index.
        const char *name = city_list_item(i)->name;
        ctl_add_item(cd.list, name ? name : "", 0, i * line, cd.list->w, line, font, 0, 0, k[0], k[1], k[2], k[3],
                     k[4], k[5], 1);
    }
    cd.visible = cd.list->h / line;
    ctl_on_change(cd.list, callback_plain(on_list));
    ctl_on_double_click(cd.list, callback_plain(on_list_double_click));
    ctl_show(cd.list, 1);
    if (cd.slider) {
        ctl_set_x(cd.slider, 0, 1, 1, CTL_NEVER);
        ctl_set_y(cd.slider, 0, 1, 1, CTL_NEVER);
        ctl_show_thumb(cd.slider, 1);
        // The slider works only when there are more cities than rows, for example 11 cities in 10
        // rows.
        ctl_enable(cd.slider, cd.visible < count);
        ctl_on_change(cd.slider, callback_plain(on_slider));
        ctl_show(cd.slider, 1);
    }
}

// Makes a city current and marks its row. An index outside the list changes nothing, and so does
// the index already current unless force is set.
static void select_city(int index, bool force) {
    if (index < 0 || index >= city_list_count())
        return;
    if (index == cd.index && !force)
        return;
    cd.index = index;
    cd.current = city_list_item(index);
    if (cd.list) {
        // Notifications are off while the row is marked from here, so that this does not come back
        // through on_list. The former value is put back, not 1, in case a caller had them off
        // already.
        int notify = ctl_notify_enabled;
        ctl_notify_enabled = 0;
        ctl_items_unselect_all(cd.list);
        ctl_select_item(cd.list, index, 1);
        cd.list->selected_index = index;
        cd.list->selected_item = ctl_item_by_index(cd.list, index);
        ctl_notify_enabled = notify;
        if (cd.slider)
            ctl_list_ensure_visible(cd.list, cd.slider, index);
    }
    fill_fields();
}

// For use after records were added, removed or moved. Clearing cd.index first matters: the new
// index can equal the old one, and select_city would then return early and leave cd.current and
// the fields on the old contents.
static void rebuild_and_select(int index) {
    build_list();
    cd.index = -1;
    select_city(index);
}

// ---- Editing the fields -----------------------------------------------------------------------

static int sign_of(int v) { return v < 0 ? -1 : 1; }

// Replaces the degrees or hours part, or the minutes part, of a signed total of minutes and keeps
// the other part and the sign. With longitude -4530, typing 80 degrees gives -(30 + 4800) = -4830,
// and typing 15 minutes gives -(15 + 4500) = -4515. The caller has checked the range and that a
// city is current.
static void apply_field(int k, int value, bool negative_text) {
    City *c = cd.current;
    switch (k) {
    case 0:
        c->longitude = (std::int16_t)(sign_of(c->longitude) * (std::abs(c->longitude) % 60 + 60 * value));
        break;
    case 1:
        c->longitude = (std::int16_t)(sign_of(c->longitude) * (value + 60 * (std::abs(c->longitude) / 60)));
        break;
    case 2:
        c->latitude = (std::int16_t)(sign_of(c->latitude) * (std::abs(c->latitude) % 60 + 60 * value));
        break;
    case 3:
        c->latitude = (std::int16_t)(sign_of(c->latitude) * (value + 60 * (std::abs(c->latitude) / 60)));
        break;
    case 4: {
        // "-0" counts as negative, so that a zone of -1..-59 minutes can be typed back.
        bool negative = value < 0 || (value == 0 && negative_text);
        // Here the sign comes from the typed text, as the time zone has no toggle for it. With -30
        // stored, "-0" gives -30 again, "5" gives 330 and "-5" gives -330.
        c->time_zone = (std::int16_t)((std::abs(c->time_zone) % 60 + 60 * std::abs(value)) * (negative ? -1 : 1));
        // The hours are written back to show their sign, so a typed "5" becomes "+5". The flag
        // keeps that write from entering on_field again.
        cd.filling = true;
        show_time_zone_hours(c->time_zone);
        cd.filling = false;
        break;
    }
    case 5:
        c->time_zone = (std::int16_t)(sign_of(c->time_zone) * (value + 60 * (std::abs(c->time_zone) / 60)));
        break;
    default:
        return;
    }
    cd.modified = true;
}

// Takes the text of a changed field into the current city. Text that is not a number is passed
// over silently and a number out of range beeps; in both cases the record keeps its former value.
static void on_field(Control *field, int) {
    if (cd.filling || !cd.current)
        return;
    int k = 0;
    while (k < field_count && cd.fields[k] != field)
        ++k;
    // A control that is none of the six fields leaves k at field_count, and the null item then
    // ends the call before k is used as an index.
    ControlItem *item = k < field_count ? ctl_item_by_index(field, 0) : nullptr;
    if (!item)
        return;
    char text[CTL_ITEM_TEXT_SIZE];
    std::strncpy(text, item->text, sizeof text - 1);
    text[sizeof text - 1] = 0;
    const char *start = text;
    while (*start == ' ')
        ++start;
    // Looked at in the text because the sign is lost in the number: "-0" converts to 0.
    bool negative_text = *start == '-';
    int value = 0;
    if (!str_to_int(text, &value))
        return;
    if (value < field_ranges[k].minimum || value > field_ranges[k].maximum) {
        ui_beep();
        return;
    }
    apply_field(k, value, negative_text);
}

// ---- Toggles ----------------------------------------------------------------------------------

static void on_east_west(int value, int on) {
    // The handler acts on the toggle being switched on and passes over the one going off, so one
    // press makes one change.
    if (!on || !cd.current || cd.filling)
        return;
    int m = std::abs(cd.current->longitude);
    // The size is kept and the sign alone follows the toggle: value 1 turns 150 into -150, and
    // value 0 turns it back.
    cd.current->longitude = (std::int16_t)(value == 1 ? -m : m);
    cd.modified = true;
}

static void on_north_south(int value, int on) {
    if (!on || !cd.current || cd.filling)
        return;
    int m = std::abs(cd.current->latitude);
    cd.current->latitude = (std::int16_t)(value == 1 ? -m : m);
    cd.modified = true;
}

static void on_summer(int value, int on) {
    if (!on || !cd.current || cd.filling)
        return;
    cd.current->summer_time = value ? 1 : 0;
    cd.modified = true;
}

// ---- New, delete, rename ----------------------------------------------------------------------

static void on_rename_end(int ok) {
    if (ok == 1 && cd.current) {
        const char *text = dlg_text_result();
        // The first 23 characters, counted as code points, so that no cut splits a character.
        std::size_t bytes = 0;
        int characters = 0;
        while (text[bytes] && characters < rename_characters) {
            // Steps over one byte and then over its UTF-8 continuation bytes, those of the form
            // 10xxxxxx. "Zürich" thus counts 6 characters in 7 bytes.
            unsigned char b = (unsigned char)text[++bytes];
            while (b && (b & 0xC0) == 0x80)
                b = (unsigned char)text[++bytes];
            ++characters;
        }
        std::memcpy(cd.name, text, bytes);
        cd.name[bytes] = 0;
        // A copy is needed because cd.current points into the table, where the removal below moves
        // other records into its place.
        City copy = *cd.current;
        copy.set_name(cd.name);
        // Removed before the new name is tested. Otherwise changing "Paris" to "PARIS" would meet
        // its own old entry and become "PARIS#2".
        city_list_remove_by_name(cd.current);
        int index = city_list_add_unique(&copy);
        cd.modified = true;
        rebuild_and_select(index);
    }
    status_clear();
}

// Starts the text input and returns; the renaming itself happens in on_rename_end, which also
// clears the hint from the status line.
static void rename_current() {
    if (!cd.current)
        return;
    status_info_msg(hint_rename);
    std::snprintf(cd.name, sizeof cd.name, "%s", cd.current->name ? cd.current->name : "");
    dlg_text_input(msg_rename, cd.name, 1, 1, 0, filename_validator, on_rename_end, 32, 0);
}

static void on_new(Control *button) {
    if (!button)
        return;
    // Tested here because city_list_add_unique answers 0 for a full list, which would look like
    // the first city.
    if (city_list_count() >= city_list_max) {
        ui_beep();
        return;
    }
    City city(msg_text(msg_new_name), 0, 0, 0, 0);
    // The list stores its own copy, so the local city may end with this function. A second new
    // city gets a name ending in "#2".
    int index = city_list_add_unique(&city);
    cd.modified = true;
    rebuild_and_select(index);
    // By now the new city is the current one, so holding Control while pressing the button leads
    // straight to naming it.
    if (key_control_down())
        rename_current();
}

static void on_delete(Control *button) {
    if (!button)
        return;
    // The list keeps at least one city, so there is one left to select after the removal.
    if (city_list_count() < 2) {
        msg_format_error(error_last_city);
        error_show(0);
        return;
    }
    int index = cd.index;
    city_list_remove_at(index);
    cd.modified = true;
    // Selects the city above the deleted one: after row 5 comes row 4, and after row 0 the city
    // that moved up into row 0.
    rebuild_and_select(index > 0 ? index - 1 : 0);
}

// ---- Closing ----------------------------------------------------------------------------------

static void close_steps() {
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control **c : {&cd.list, &cd.slider, &cd.new_button, &cd.delete_button, &cd.save, &cd.cancel})
        ctl_destroy(*c);
    for (Control *&c : cd.labels)
        ctl_destroy(c);
    for (Control *&c : cd.fields)
        ctl_destroy(c);
    ctl_erase_enabled = erase;
    toggle_delete(group_east_west, -1);
    toggle_delete(group_north_south, -1);
    toggle_delete(group_summer, -1);
    itf_window_close(city_dialog_window);
    // A late answer to the save question finds this false and does nothing.
    cd.open = false;
    cd.current = nullptr;
    cd.index = -1;
    preview_suspended = 0;
    preview_set_key_callback(nullptr);
    zoom_reset();
}

static void save_and_close() {
    const char *name = sun_cities_file_name();
    dirs_chdir_library();
    if (!city_list_save(name)) {
        // The list in memory keeps the edits; the old file stays whole.
        msg_format_error(error_cannot_write, city_list_user_path(name));
        error_show(0);
    }
    // Read before close_steps clears cd.current; the lights editor receives them in signed
    // minutes.
    int lon = cd.current ? cd.current->longitude : 0, lat = cd.current ? cd.current->latitude : 0;
    cd.opening_list.clear();
    close_steps();
    sun_refresh_window(1, lon, lat);
}

// The list goes back to what it was at opening: edits, additions and renamings are dropped, and a
// place that was never in the file stays.
static void close_without_saving() {
    // Sets just the count to zero. The loop then assigns over the old records, and the assignment
    // frees the name each one held.
    city_list_clear();
    for (const City &c : cd.opening_list) {
        city_list.records[city_list.count] = c;
        city_list.count++;
    }
    cd.opening_list.clear();
    close_steps();
    sun_refresh_window(0, 0, 0);
}

static void on_save_question(int answer) {
    if (!cd.open)
        return;
    // Every answer other than 1 drops the changes; there is no way back into the dialog from here.
    if (answer == 1)
        save_and_close();
    else
        close_without_saving();
}

void city_dialog_close() {
    if (!cd.open)
        return;
    // The question is answered later, in on_save_question, so the dialog is still open when this
    // returns. An unchanged list closes at once.
    if (cd.modified)
        dlg_text_input_msg_plain(msg_save_question, 0, 1, 0, on_save_question, 0);
    else
        close_without_saving();
}

static void on_close_box(WindowRecord *) { city_dialog_close(); }
static void on_save(Control *button) {
    if (button)
        save_and_close();
}
static void on_cancel(Control *button) {
    if (button)
        close_without_saving();
}

// Return saves and Escape drops the changes, both without the question that the close box asks.
// The previous and next keys wrap around: from row 0 to the last row and from the last row to 0.
// The result is 1 for a key used here and 0 for others.
int city_dialog_key(int key) {
    if (!cd.open)
        return 0;
    int count = city_list_count();
    switch (key) {
    case key_return:
        save_and_close();
        return 1;
    case key_escape:
        close_without_saving();
        return 1;
    case key_previous:
        if (count > 0)
            select_city(cd.index <= 0 ? count - 1 : cd.index - 1);
        return 1;
    case key_next:
        if (count > 0)
            select_city(cd.index >= count - 1 ? 0 : cd.index + 1);
        return 1;
    default:
        return 0;
    }
}

static int on_key(WindowRecord *, int key) {
    // Key sequences come first; a key taken by the hook does not reach the dialog.
    if (key_sequence_hook(key))
        return 1;
    return city_dialog_key(key);
}

// ---- Opening ----------------------------------------------------------------------------------

static Control *push_button(int item, void (*action)(Control *)) {
    Control *c = itf_create_item_widget(city_dialog_window, item, CTL_PUSH_BUTTON, nullptr);
    if (!c)
        return nullptr;
    ctl_set_release_on_up(c, 1);
    ctl_set_text_over_image(c, 1);
    ctl_on_action(c, callback_plain(action));
    ctl_show(c, 1);
    return c;
}

// Fills cd with the controls of the open window. The toggle values chosen here are those that the
// handlers and fill_fields rely on: 1 for a negative longitude or latitude, and 1 for summer time.
static void build_controls() {
    for (int i = 0; i < 6; ++i) {
        cd.labels[i] = itf_create_item_widget(city_dialog_window, 100 + i, CTL_LABEL, nullptr);
        ctl_set_text_over_image(cd.labels[i], 1);
        ctl_show(cd.labels[i], 1);
    }
    for (int k = 0; k < field_count; ++k) {
        Control *c = itf_create_item_widget(city_dialog_window, item_first_field + k, CTL_LIST, nullptr);
        if (!c)
            continue;
        itf_widget_set_styled_text(city_dialog_window, c, item_first_field + k, "", 8, 1, CTL_ITEM_EDITABLE);
        ctl_on_item_change(c, callback_plain(on_field));
        ctl_show(c, 1);
        cd.fields[k] = c;
    }
    toggle_create(group_east_west, 0, city_dialog_window, -1, 150, -1, callback_plain(on_east_west));
    toggle_create(group_east_west, 1, city_dialog_window, -1, 151, -1, callback_plain(on_east_west));
    toggle_link_group(group_east_west);
    toggle_create(group_north_south, 0, city_dialog_window, -1, 152, -1, callback_plain(on_north_south));
    toggle_create(group_north_south, 1, city_dialog_window, -1, 153, -1, callback_plain(on_north_south));
    toggle_link_group(group_north_south);
    toggle_create(group_summer, 1, city_dialog_window, -1, 113, -1, callback_plain(on_summer));
    toggle_create(group_summer, 0, city_dialog_window, -1, 114, -1, callback_plain(on_summer));
    toggle_link_group(group_summer);
    cd.new_button = push_button(item_new, on_new);
    cd.delete_button = push_button(item_delete, on_delete);
    cd.save = push_button(item_save, on_save);
    cd.cancel = push_button(item_cancel, on_cancel);
    build_list();
}

void city_dialog_open(int index) {
    // One window and one cd record exist, so a second opening is refused rather than allowed to
    // overwrite the saved copy of the list.
    if (cd.open || itf_window_handle(city_dialog_window))
        return;
    if (!itf_window_open(city_dialog_window, itf_window_draw_callback, nullptr, on_close_box, nullptr, nullptr,
                         itf_window_moved_callback, nullptr))
        return;
    itf_window_set_callback(city_dialog_window, on_key);
    cd.open = true;
    cd.modified = false;
    cd.current = nullptr;
    cd.index = -1;
    // Taken before the controls exist, so no edit can come earlier. The copies own their names and
    // do not follow later changes.
    cd.opening_list.assign(city_list.records, city_list.records + city_list.count);
    build_controls();
    preview_suspended = 1;
    // cd.index is -1 at this point, so even index 0 passes the test for an unchanged selection and
    // fills the fields.
    select_city(index >= 0 && index < city_list_count() ? index : 0);
}

int city_dialog_is_open() { return cd.open ? 1 : 0; }
int city_dialog_current() { return cd.index; }
int city_dialog_modified() { return cd.modified ? 1 : 0; }

Control *city_dialog_control(int item) {
    switch (item) {
    case item_list:
        return cd.list;
    case item_slider:
        return cd.slider;
    case item_new:
        return cd.new_button;
    case item_delete:
        return cd.delete_button;
    case item_save:
        return cd.save;
    case item_cancel:
        return cd.cancel;
    default:
        if (item >= item_first_field && item < item_first_field + field_count)
            return cd.fields[item - item_first_field];
        return nullptr;
    }
}
