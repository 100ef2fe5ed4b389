// The sun study's frames (see sun_study.h): the HeliodonRange operations that turn a frame
// index into a time and a date. State: none.
#include "jobs/sun_study.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/progress.h"
#include "app/viewer.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "editors/sun_place.h"
#include "imagefiles/avi.h"
#include "imagefiles/qtvr_writer.h"
#include "jobs/frame_folder.h"
#include "render/render_progress.h"

namespace {

// Turns a range of dates and times into frames, renders one picture per frame by overwriting the
// global sun_settings for its duration, then has the pictures bound into a movie if the format
// asks for one. The HeliodonRange functions take whatever the range does not step from that same
// global, so render_all restores the study's own sun before it asks for a frame's date and time.
// The movie steps work from the files in the frame folder and delete them only once the writer has
// reported success.
constexpr int message_movie_progress = 68;
constexpr int message_quicktime_bar = 376;
constexpr int message_avi_bar = 409;
constexpr int error_movie_failed = 130;
constexpr int format_quicktime = 6, format_quicktime_plain = 7, format_avi = 11;
constexpr std::uint32_t camera_flag_parallel = 0x200;

// The files go first because a directory that still holds them cannot be removed, and the working
// directory moves away so that it is not the one being removed.
void delete_frames(const std::vector<std::string> &files, const char *folder) {
    for (const std::string &f : files)
        std::remove(f.c_str());
    dirs_chdir_app();
    dirs_rmdir(folder);
}

void movie_failed() {
    msg_format_error(error_movie_failed);
    error_show(0);
}

int year_length() {
    int days = 0;
    for (int m = 1; m <= 12; ++m)
        days += calendar_days_in_month(m);
    return days;
}

// Day n of the year (0 on 1 January); days past the year's end go on from 1 January.
void date_from_day(long long n, int *day, int *month) {
    // The remainder is taken in long long before the cast, so a large start plus steps cannot
    // overflow int. In a year of 365 days, n = 370 gives 5, which is 6 January.
    int year = year_length();
    calendar_date_from_day((int)(n % year), day, month);
}

// An end before the start lies on the next day: 22:00 to 02:00 is 120 - 1320 + 1440 = 240 minutes.
// Equal times give 0.
int time_span(const HeliodonRange &r) { return r.end_time - r.start_time + (r.end_time < r.start_time ? 1440 : 0); }

} // namespace

SunSettings sun_settings_get() { return sun_settings; }
void sun_settings_set(const SunSettings &settings) { sun_settings = settings; }

int HeliodonRange::frame_time(int i) const {
    // A study that steps by date, or has a single time, holds the clock at the global sun's time
    // for every frame.
    if (step_by_date || one_time)
        return sun_settings.hour * 60 + sun_settings.minute;
    switch (time_step_mode) {
    case 0: return start_time + i * minute_step;
    case 1: return start_time + i * hour_step * 60;
    case 2: {
        int frames = frame_count();
        // The + 1 counts the end minute in. From 600 to 900 with 150 frames the step is 301 / 150
        // = 2 whole minutes, so frame 10 is at 620. The inner test keeps a count of 0 from
        // dividing.
        return start_time + i * ((time_span(*this) + 1) / (frames > 0 ? frames : 1));
    }
    default: return start_time;
    }
}

// The month and day of frame i, computed together.
static void frame_date(const HeliodonRange &r, int i, int *day, int *month) {
    *day = sun_settings.day, *month = sun_settings.month;
    // Without stepping over several dates, the global sun's date set above stands.
    if (!r.step_by_date || r.one_date)
        return;
    long long start = calendar_day_of_year(r.start_day, r.start_month);
    switch (r.date_step_mode) {
    case 0: date_from_day(start + (long long)i * r.day_step, day, month); break;
    // Months wrap past December: start month 11, step 2 and i = 1 give (10 + 2) % 12 + 1 = 1. The
    // day comes from the global sun, cut to the month's length, so 31 becomes 30 in April.
    case 1: {
        *month = (r.start_month - 1 + i * r.month_step) % 12 + 1;
        int length = calendar_days_in_month(*month);
        *day = sun_settings.day < length ? sun_settings.day : length;
        break;
    }
    case 2: {
        int frames = r.frame_count();
        int step = (heliodon_days_between(r) + 1) / (frames > 0 ? frames : 1);
        date_from_day(start + (long long)i * step, day, month);
        break;
    }
    default: break;
    }
}

int HeliodonRange::frame_month(int i) const {
    int day = 0, month = 0;
    frame_date(*this, i, &day, &month);
    return month;
}

int HeliodonRange::frame_day(int i) const {
    int day = 0, month = 0;
    frame_date(*this, i, &day, &month);
    return day;
}

bool HeliodonRange::is_length_mode() const {
    // Only the active stepping counts: with step_by_date set, a time_step_mode of 2 has no effect
    // here.
    return step_by_date ? date_step_mode == 2 && !one_date : time_step_mode == 2 && !one_time;
}

bool HeliodonRange::is_sequence() const { return step_by_date ? !one_date : !one_time; }

float HeliodonRange::movie_rate() const {
    if (is_length_mode())
        return frame_rate;
    // With 160 frames, 10 of them extra, over 6 seconds the rate is 25. The division needs
    // movie_seconds to be at least 1, the lowest value set_frames takes.
    return (float)(frame_count() - extra_frames) / (float)movie_seconds;
}

void sun_movie_timing(float rate, std::int32_t *time_scale, std::int32_t *frame_duration) {
    constexpr std::int32_t fine_scale = 600; // units a second for rates that are no whole number
    *frame_duration = 1;
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    if (!(rate > 0) || !std::isfinite(rate)) {
        *time_scale = 0; // no rate: the writer refuses the movie
    } else if (rate >= 1 && rate <= 1e6f && rate == std::floor(rate)) {
        *time_scale = (std::int32_t)rate;
    } else {
        *time_scale = fine_scale;
        // A rate of 12.5 gives 48 units a frame. A rate of 2000.5 rounds to 0 and is raised to 1,
        // and the upper limit keeps the cast inside 32 bits.
        double units = std::round(fine_scale / (double)rate);
        *frame_duration = units < 1 ? 1 : units > 1e9 ? 1000000000 : (std::int32_t)units;
    }
}

void sun_light_update() { sun_compute_light(); }

// ---- the frame loop ----------------------------------------------------------------------------

RenderHeliodon::RenderHeliodon(HeliodonParameter *p) : Render(p) {}

int RenderHeliodon::view_type() {
    const CameraRecord *c = current_camera;
    return c && (c->flags & camera_flag_parallel) ? 1 : 0;
}

void RenderHeliodon::frame_name(int i) {
    char prefix[8] = {};
    // At most four of the eight zeroed bytes are filled, so the prefix stays terminated.
    std::memcpy(prefix, base_name, utf8_cut(base_name, 4));
    char suffix[64];
    // Frame 0 at 9:05 on 21 June with ".tga" gives "0001(21-6 9h05).tga". The sun must already be
    // set to the frame's date and time when the name is built.
    std::snprintf(suffix, sizeof suffix, "%04d(%d-%d %dh%02d)%s", i + 1, sun_settings.day, sun_settings.month,
                  sun_settings.hour, sun_settings.minute, frame_ext);
    render_bounded_name(frame_file, sizeof frame_file, prefix, suffix);
}

void RenderHeliodon::render_all() {
    const HeliodonRange &range = static_cast<HeliodonParameter *>(parameter)->range;
    const SunSettings kept = sun_settings;
    int n = range.frame_count();
    begin_sequence(-1, n);
    render_set_wait_after(0);
    const char *view_name = current_camera ? current_camera->name : "";
    for (int i = 0; i < n && !render_aborted(); ++i) {
        // With first_frame 7, indices 0 to 6 are passed over; at 7 the field becomes -1 and no
        // later frame is skipped.
        if (first_frame >= 0 && first_frame != i)
            continue; // the frames a resumed study has already
        first_frame = -1;
        render_job_record_running(*parameter, view_name, sequence_folder, i, n);
        sun_settings = kept; // every frame's date and time come from the study's own sun
        // All three values are read before the record is changed, because they may depend on it.
        int t = range.frame_time(i), month = range.frame_month(i), day = range.frame_day(i);
        sun_settings.hour = (std::int8_t)(t / 60);
        sun_settings.minute = (std::int8_t)(t - t / 60 * 60);
        sun_settings.month = (std::int8_t)month;
        sun_settings.day = (std::int8_t)day;
        sun_light_update();
        render_frame(i, n);
        render_progress_set(i, n);
    }
    end_sequence();
    sun_settings = kept;
    sun_light_update();
    int format = parameter->format();
    if (!render_aborted() && format == format_avi)
        avi_movie(n);
    if (!render_aborted() && (format == format_quicktime || format == format_quicktime_plain))
        quicktime_movie(n, format);
    // quicktime_movie can abort the run itself, so the flag is tested again; after an abort the
    // running record is kept.
    if (!render_aborted())
        render_job_forget_running();
}

// The AVI writer takes the frames one file at a time in frame order (frame 10000 after 9999).
void RenderHeliodon::avi_movie(int n) {
    char name[32] = {};
    unique_output_name(name);
    std::vector<std::string> files = render_frames_in_order(frame_folder_path);
    progress_stop_flag = 0;
    progress_open(message_movie_progress, nullptr);
    progress_bar_init(0, n, message_avi_bar, 0);
    progress_clock_start();
    bool whole = !files.empty() &&
                 avi_begin(output_folder_path, name, parameter->width(), parameter->height(),
                           static_cast<HeliodonParameter *>(parameter)->range.movie_rate()) != 0;
    for (std::size_t i = 0; whole && i < files.size(); ++i)
        whole = avi_add_image_file(files[i].c_str()) != 0;
    avi_add_image_file(nullptr);
    // avi_close stands before whole in the condition so that it runs even when a frame has failed.
    whole = avi_close() != 0 && whole;
    if (whole)
        delete_frames(files, frame_folder_path);
    else
        movie_failed();
    progress_close();
}

void RenderHeliodon::quicktime_movie(int n, int format) {
    FolderRef kept = viewer_folder();
    // The frame source below loads pictures by bare file name, so the viewer has to stand in the
    // frame folder until the writer is done. Both ways out put the earlier folder back.
    viewer_set_folder(frame_folder_volume, frame_folder_path);
    std::vector<std::string> files = render_frames_in_order(frame_folder_path);
    if (files.empty()) {
        viewer_set_folder(kept.volume, kept.path);
        return;
    }
    int type = 0, quality = 0, depth = 0;
    parameter->codec(&type, &quality, &depth);
    if (format == format_quicktime_plain)
        type = 0;
    // The flag is read again after the writer returns, where a stop left over from earlier would
    // abort the run.
    progress_stop_flag = 0;
    progress_open(message_movie_progress, nullptr);
    progress_bar_init(0, n, message_quicktime_bar, 0);
    progress_clock_start();
    char name[32] = {};
    unique_output_name(name);
    // The list is captured by copy, because the provider is stored in the global qtvr_writer and
    // outlives this call's local variables.
    QtvrFrameProvider frames = [files](int i, int *w, int *h) -> const std::uint32_t * {
        if (i < 0 || i >= (int)files.size())
            return nullptr;
        const std::string &path = files[(std::size_t)i];
        return image_load_pixels(path.c_str() + path.rfind('/') + 1, w, h);
    };
    QtvrProgress progress = [](int, int) { return progress_advance_pump(0, 1); };
    std::int32_t time_scale = 0, frame_duration = 1;
    sun_movie_timing(static_cast<HeliodonParameter *>(parameter)->range.movie_rate(), &time_scale, &frame_duration);
    // The frames movie of the QuickTime writers: one frame per picture at the study's rate.
    qtvr_writer.frame_source = frames;
    qtvr_writer.progress = progress;
    int answer = qtvr_writer_frames_movie(name, output_folder_path, parameter->width(), parameter->height(), n,
                                          time_scale, QtvrObjectCodec{type, quality, depth}, frame_duration);
    if (answer == 0)
        delete_frames(files, frame_folder_path);
    else if (answer != 1)
        movie_failed();
    if (answer == 1 || progress_stop_flag)
        render_abort(); // no movie yet: the study stays queued
    progress_close();
    viewer_set_folder(kept.volume, kept.path);
}

void sun_study_run() {
    RenderHeliodon job(&heliodon_parameter);
    job.run(nullptr, nullptr, -1, -1);
}
