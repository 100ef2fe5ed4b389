// The sun-study render dialog (panel 32, window 39): the common render settings with the sun
// study's frame range (through the times of one day or through dates, a range or a single frame,
// the stepping modes and steps, the movie's length, rate and extra frames) and the sun's own date
// and time of the global SunSettings, which fix the date of a study through times and the time of
// a study through dates. It has no Render-later button: a sun study renders at once. The catalogue
// hands it five lists; their getters are numbered crosswise: messages_3 and _4 give the lists of
// set_messages_2 and _3, messages_1 and _2 those of set_messages_4 and _5. State: the static
// dialog object and its copies of the lists (ui_render_heliodon.cpp). Callers: the panel table,
// the catalogue loader, the tests.
#pragma once

#include <cstdint>

#include "animation/sun.h"
#include "jobs/rendering_parameter.h"
#include "jobs/ui_render.h"

void ui_render_heliodon_set_messages_1(const char **texts); // month names (block 20)
void ui_render_heliodon_set_messages_2(const char **texts); // time stepping modes (block 21)
void ui_render_heliodon_set_messages_3(const char **texts); // date stepping modes (block 22)
void ui_render_heliodon_set_messages_4(const char **texts); // render sizes (block 26)
void ui_render_heliodon_set_messages_5(const char **texts); // render formats (block 27)

const char **ui_render_heliodon_messages_1(); // the list of set_messages_4
const char **ui_render_heliodon_messages_2(); // the list of set_messages_5
const char **ui_render_heliodon_messages_3(); // the list of set_messages_2
const char **ui_render_heliodon_messages_4(); // the list of set_messages_3

// The toggle groups of window 39.
constexpr int heliodon_stepping_radio = 16000; // 0 times of a day, 1 dates
constexpr int heliodon_time_range = 14000;     // on: a range of times
constexpr int heliodon_date_range = 21000;     // on: a range of dates

// The text fields of the dialog, in the order they are built.
enum HeliodonField {
    hf_movie_minutes, hf_movie_seconds, hf_extra_frames, hf_sun_day, hf_sun_hour, hf_sun_minute,
    hf_start_hour, hf_start_minute, hf_end_hour, hf_end_minute, hf_start_month, hf_start_day,
    hf_end_month, hf_end_day, hf_minute_step, hf_day_step, hf_month_step, hf_frame_rate,
    hf_hour_step, hf_count
};

class UIRenderHeliodon : public UIRender {
  public:
    UIRenderHeliodon();
    void open() override;
    void apply() override;
    void save_undo() override;
    void set_return_panel(int) override { return_panel = -1; }
    void choose_format(Control *control) override;
    void adjust_format_choice(int &index) override;
    int format_of_item(int index) override;
    int item_of_format(int code) override;
    void prepare_lists() override;
    void dialog_to_parameter(RenderingParameter &parameter) override;
    void parameter_to_dialog(const RenderingParameter &parameter) override;
    RenderingParameter *new_parameter() override { return new HeliodonParameter(); }
    void copy_parameter(RenderingParameter &destination, const RenderingParameter &source) override;
    void queue_job() override {}
    void render_now() override;
    void size_changed(int new_width, int new_height, int old_width, int old_height) override;

    void init();
    // Opening panel 32 on the global parameter and sun; nothing opens while the sun light is off.
    void enter_study(HeliodonParameter &parameter, SunSettings &settings);
    void undo_study();
    void close_own_controls();

    // Handlers.
    void on_field(Control *field, int index);
    void on_field_press(Control *field);
    void on_stepping(int value, int on);
    void on_range(int group_value, int on, bool times);
    void on_time_range(int value, int on) { on_range(value, on, true); }
    void on_date_range(int value, int on) { on_range(value, on, false); }
    void on_month_list(Control *control);
    void on_mode_list(Control *control);
    void on_sunrise_press(Control *control);
    void on_sunrise_release(Control *control);
    void on_whole_year(Control *control);

    // Shows every field, the lists' texts, the stepping controls and the counts.
    void show_all();
    void show_field(int f);
    void show_stepping();
    void show_counts();
    bool movie_chosen();
    void set_format_code(int code);

    const char **month_texts = nullptr, **time_mode_texts = nullptr, **date_mode_texts = nullptr;
    int time_mode_count = 0, date_mode_count = 0, month_count = 0;
    Control *fields[hf_count] = {};
    Control *labels_563_567[5] = {};
    Control *movie_labels[2] = {}; // items 410 and 413
    Control *month_list = nullptr, *date_mode_list = nullptr, *time_mode_list = nullptr;
    Control *sunrise_button = nullptr, *year_button = nullptr;
    HeliodonRange range;
    SunSettings sun = {}, sun_undo = {};
    SunSettings *sun_source = nullptr;
    std::uint8_t sunrise_held = 0, sunrise_held_undo = 0;
    std::uint8_t avi_allowed = 1, qt_allowed = 1, qt_raw_allowed = 1;

  private:
    int field_value(int f) const;
    void store_field(int f, int value);
    bool refuse_frames(int f, int value) const;
    void enable_time_fields(int on);
    void sunrise_compute();
};

UIRenderHeliodon *ui_render_heliodon_dialog();

// Start-up: the dialog's lists counted, its movie bytes set.
void ui_render_heliodon_init();
// Panel 32: status error 27 when the sun light is off, else the dialog on the global parameter.
void ui_render_heliodon_open(int mode);
void ui_render_heliodon_revert();
