// Rendering parameters (see rendering_parameter.h). State: the three global parameter objects.
#include "jobs/rendering_parameter.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "animation/sun.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/utf8.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_job.h"

namespace {

// Keeps the settings of the render kinds, checks changes to them and moves them to and from job
// records. Most setters go through store, which marks the scene modified only on a real change.
// Loading a job uses those same setters, so its values are checked like a user's, while storing
// reads the fields directly. A format code first passes the kind's check_format, which swaps one
// the kind cannot use for a usable one. The last part turns a sun study's range of times or dates
// into a number of frames.
constexpr int text_empty_name = 193;  // an empty output name reads as this
constexpr int text_view_object = 502; // the names after a reset
constexpr int text_heliodon = 470;
constexpr int text_parallel = 561;

int days_in_month(int month) { return calendar_days_in_month(month); }

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Cuts on a character boundary and always adds the closing zero. bytes must be at least 1, since
// bytes - 1 is the limit for the text.
void copy_cut(char *to, std::size_t bytes, const char *text) {
    std::size_t n = utf8_cut(text, bytes - 1);
    std::memcpy(to, text, n);
    to[n] = 0;
}

// The value is converted to the field's type before comparing, so a difference in type alone does
// not mark the scene modified. Setting a field to what it already holds leaves the scene unmarked.
template <class T, class V> void store(T &field, V value) {
    if (field != (T)value) {
        field = (T)value;
        scene_set_modified();
    }
}

bool kept(int code, const int *codes, int count) {
    for (int i = 0; i < count; ++i)
        if (codes[i] == code)
            return true;
    return false;
}

} // namespace

ViewObjectParameter view_object_parameter;
HeliodonParameter heliodon_parameter;

// ---- RenderingParameter --------------------------------------------------------------------------

RenderingParameter::RenderingParameter(int w, int h) : default_width_(w), default_height_(h) {
    // The default sizes are set in the initializer list before this call, which copies them into
    // width_ and height_. The kind's own reset is virtual-free work left for later: a base
    // constructor runs before the subclass's fields exist.
    reset_base("rendering");
}

// Writes the name without marking the scene; set_output does that itself after comparing. Null is
// stored as an empty name.
void RenderingParameter::store_name(const char *text) { copy_cut(name_, sizeof name_, text ? text : ""); }

// Assigns the fields directly instead of using the setters, so this reset does not mark the scene
// modified. The kinds call it first and then put their own name and fields on top.
void RenderingParameter::reset_base(const char *kind_name) {
    store_name(kind_name);
    // The application folder is never written: outputs go where the still render's do.
    folder_volume_ = dirs_folders.default_output.volume;
    copy_cut(folder_, sizeof folder_, dirs_folders.default_output.path);
    format_ = 2;
    reflection_depth_ = 2;
    width_ = default_width_;
    height_ = default_height_;
    refraction_depth_ = 6;
    antialiasing_ = 0;
    ray_tracing_ = transparency_ = shadows_ = alpha_channel_ = 0;
    codec_type_ = codec_raw;
    codec_quality_ = 512;
    codec_depth_ = 0;
}

void RenderingParameter::set_width(int w) { store(width_, w); }
void RenderingParameter::set_height(int h) { store(height_, h); }

// Each pointer may be null if that part is not wanted. Otherwise name needs room for 32 bytes and
// path for 256. An empty name comes back as the message text, so callers do not see an empty one.
void RenderingParameter::get_output(char *name, int *volume, char *path) const {
    if (name)
        copy_cut(name, 32, name_[0] ? name_ : msg_text(text_empty_name));
    if (volume)
        *volume = folder_volume_;
    if (path)
        copy_cut(path, 256, folder_);
}

// A null path or name leaves that part alone. Checking the folder means entering it, so a call
// with a path also changes the current folder.
void RenderingParameter::set_output(const char *name, int volume, const char *path) {
    if (path) {
        std::string folder = path;
        // When the folder cannot be entered, volume and path are both replaced from the same
        // FolderRef, so the two stay a matching pair.
        if (!dirs_chdir(volume, path)) {
            // the document folder when it can be entered, else the default output folder
            const FolderRef &f = dirs_chdir_document() ? dirs_folders.document : dirs_folders.default_output;
            volume = f.volume;
            folder = f.path;
        }
        // Volume and path are compared together: the same path on another volume counts as a
        // change.
        if (folder != folder_ || volume != folder_volume_) {
            copy_cut(folder_, sizeof folder_, folder.c_str());
            folder_volume_ = volume;
            scene_set_modified();
        }
    }
    if (name) {
        const char *n = name[0] ? name : msg_text(text_empty_name);
        if (std::strcmp(n, name_) != 0) {
            store_name(n);
            scene_set_modified();
        }
    }
}

// check_format takes the code by reference and may replace it, so the code stored can differ from
// the one passed in. A view object given 6, which is not in its list, stores 2.
void RenderingParameter::set_format(int code) {
    check_format(code);
    store(format_, code);
}

// Out-of-range values are moved to the nearest limit, not refused: level 7 becomes 3 and -1
// becomes 0. The sun range setters further down do the opposite and ignore such values.
void RenderingParameter::set_antialiasing(int level) { store(antialiasing_, clamp(level, 0, 3)); }
void RenderingParameter::set_ray_tracing(int on) { store(ray_tracing_, on); }
void RenderingParameter::set_transparency(int on) { store(transparency_, on); }
void RenderingParameter::set_shadows(int on) { store(shadows_, on); }
void RenderingParameter::set_alpha_channel(int on) { store(alpha_channel_, on); }
// The defaults of reset_base, 6 for refraction and 2 for reflection, are the upper limits here, so
// these setters can only lower them or bring them back.
void RenderingParameter::set_refraction_depth(int depth) { store(refraction_depth_, clamp(depth, 1, 6)); }
void RenderingParameter::set_reflection_depth(int depth) { store(reflection_depth_, clamp(depth, 1, 2)); }

void RenderingParameter::codec(int *type, int *quality, int *depth) const {
    if (type)
        *type = codec_type_;
    if (quality)
        *quality = codec_quality_;
    if (depth)
        *depth = codec_depth_;
}

// The three values change as one, so the scene is marked once even if all of them differ.
void RenderingParameter::set_codec(int type, int quality, int depth) {
    if (type != codec_type_ || quality != codec_quality_ || depth != codec_depth_) {
        codec_type_ = type, codec_quality_ = quality, codec_depth_ = depth;
        scene_set_modified();
    }
}

// Codes 0 and 1 always become 2. Without QuickTime, 8 and 9 become 10, while 6 and 7 become 2. The
// results 2 and 10 are not changed by a later test, so running this twice gives the same code.
void render_format_normalize(int &code) {
    if (code == 0 || code == 1)
        code = 2;
    if ((code == 8 || code == 9) && !qt_available())
        code = 10;
    if ((code == 6 || code == 7) && !qt_available())
        code = 2;
}

// ---- job settings ------------------------------------------------------------------------------

void RenderingParameter::load_settings(const RenderJobSettings &s) {
    // Going through the setters means that record values are clamped, the format is checked for
    // the kind, and the scene is marked when something differs. set_output may also change the
    // current folder.
    set_antialiasing(s.antialiasing);
    set_width(s.width);
    set_height(s.height);
    set_refraction_depth(s.refraction_depth);
    set_reflection_depth(s.reflection_depth);
    set_ray_tracing(s.ray_tracing);
    set_transparency(s.transparency);
    set_shadows(s.shadows);
    set_alpha_channel(s.alpha_channel);
    set_codec(s.codec, s.spatial_quality, s.depth);
    set_format(render_job_type_to_format(s.render_type));
    set_output(s.output_name, s.output_volume, s.output_folder);
}

// The kind argument has no name because the base leaves it alone; the overriding methods set it
// before they call this one.
void RenderingParameter::store_settings(RenderJobSettings &s, std::int32_t &) const {
    s.antialiasing = antialiasing_;
    s.width = width_;
    s.height = height_;
    s.refraction_depth = refraction_depth_;
    s.reflection_depth = reflection_depth_;
    s.ray_tracing = ray_tracing_;
    s.transparency = transparency_;
    s.shadows = shadows_;
    s.alpha_channel = alpha_channel_;
    s.codec = codec_type_;
    s.spatial_quality = codec_quality_;
    s.depth = codec_depth_;
    s.render_type = render_format_to_job_type(format_);
    // An empty name is written to the record as the message text, as get_output supplies it.
    get_output(s.output_name, &s.output_volume, s.output_folder);
}

void ViewObjectParameter::load_settings(const RenderJobSettings &s) {
    RenderingParameter::load_settings(s);
    set_render_all(s.render_all);
}

void ViewObjectParameter::store_settings(RenderJobSettings &s, std::int32_t &kind) const {
    kind = job_kind_object;
    RenderingParameter::store_settings(s, kind);
    s.render_all = render_all_;
}

void HeliodonParameter::load_settings(const RenderJobSettings &s) {
    RenderingParameter::load_settings(s);
    const HeliodonRange &r = s.sun_range;
    // Times are kept as minutes since midnight and split for the setter: 630 becomes 10 and 30.
    // The end of the day, 1440, becomes 24 and 0, which set_times accepts.
    range.set_times(r.start_time / 60, r.start_time % 60, r.end_time / 60, r.end_time % 60);
    // set_dates takes both months and days in one call, because it checks the days against the
    // months.
    range.set_dates(r.start_day, r.start_month, r.end_day, r.end_month);
    range.set_frames(r.movie_seconds, r.extra_frames);
    range.set_minute_step(r.minute_step);
    range.set_hour_step(r.hour_step);
    range.set_day_step(r.day_step);
    range.set_month_step(r.month_step);
    range.set_time_step_mode(r.time_step_mode);
    range.set_date_step_mode(r.date_step_mode);
    range.set_step_by_date(r.step_by_date);
    range.set_one_date(r.one_date);
    range.set_one_time(r.one_time);
    range.set_frame_rate(r.frame_rate);
}

void HeliodonParameter::store_settings(RenderJobSettings &s, std::int32_t &kind) const {
    kind = job_kind_sun;
    RenderingParameter::store_settings(s, kind);
    // The range is copied whole, without checks; the checks come when load_settings reads it back.
    // The frame rate is also written to a field of its own in the record.
    s.sun_range = range;
    s.frame_rate = range.frame_rate;
}

void tes_parallel_view_param::load_settings(const RenderJobSettings &s) {
    RenderingParameter::load_settings(s);
    set_render_all(s.render_all);
    // use_scale is reduced to 0 or 1 by its setter, while scale and resolution are taken as they
    // are, with no limits.
    set_use_scale(s.pv_use_scale);
    set_scale(s.pv_scale);
    set_resolution(s.pv_resolution);
}

void tes_parallel_view_param::store_settings(RenderJobSettings &s, std::int32_t &kind) const {
    kind = job_kind_parallel;
    RenderingParameter::store_settings(s, kind);
    s.render_all = render_all_;
    s.pv_use_scale = use_scale_;
    s.pv_scale = scale_;
    s.pv_resolution = resolution_;
}

// ---- formats and names -------------------------------------------------------------------------

namespace {

// Written without the dot, since parameter_name_set_extension compares the text after it. The
// comparison ignores case, so "TGA" matches too.
constexpr const char *strip_extensions[] = {"tga", "bmp", "jpeg", "jpg", "avi", "epx",
                                            "tif", "mov", "ivr",  "pct", "pict"};
// These entries include the dot, because the split hands it over as part of the extension. "pct"
// and "pict" have no entry, so such an ending stays in the name.
constexpr const char *split_extensions[] = {".tga", ".bmp", ".jpeg", ".jpg", ".avi",
                                            ".epx", ".tif", ".mov",  ".ivr"};
// Indexed by format code, with the job type as the value; the next table goes the other way. They
// undo each other for formats 0 to 5 and 8 to 11: 10 gives type 9 and comes back as 10, 11 gives 8
// and comes back as 11. Change them together.
constexpr int format_to_type[] = {0, 1, 2, 3, 4, 5, 7, 6, 7, 6, 9, 8};
constexpr int type_to_format[] = {0, 1, 2, 3, 4, 5, 9, 8, 11, 10};

template <std::size_t N> bool listed(const char *text, const char *const (&list)[N]) {
    for (const char *e : list)
        if (strcasecmp(text, e) == 0)
            return true;
    return false;
}

// A code out of range reads the row at index render_format_count, so the table must have one row
// more than that count, and that row serves as the fallback.
const RenderFormat &format_row(int code) {
    return render_formats[code >= 0 && code < render_format_count ? code : render_format_count];
}

} // namespace

// The writer depends on the alpha channel as well as the format, so one format can lead to two
// different writers.
const char *render_format_writer(const RenderingParameter &p) {
    const RenderFormat &row = format_row(p.format());
    return p.alpha_channel() ? row.alpha_writer : row.writer;
}

// Only a known ending is removed: "plan.tga" becomes "plan", but "plan.v2" keeps its ".v2". Codes
// below 2 or past the table get no new extension, though the old one is already gone by then. name
// must be a buffer of size bytes.
void parameter_name_set_extension(char *name, int code, std::size_t size) {
    if (char *dot = std::strrchr(name, '.'); dot && listed(dot + 1, strip_extensions))
        *dot = 0;
    if (code < 2 || code >= render_format_count)
        return;
    const char *ext = render_formats[code].extension;
    // With size 32 and a 4-byte extension the name may keep 27 bytes. The name is shortened rather
    // than the extension, so the strcat below stays within the buffer.
    std::size_t room = size - 1 - std::strlen(ext);
    name[utf8_cut(name, room)] = 0;
    std::strcat(name, ext);
}

// extension is set to empty first, so an unknown or absent ending gives an empty string and leaves
// name as it was. The longest listed ending is ".jpeg", so 6 bytes are enough.
void render_name_split_extension(char *name, char *extension) {
    extension[0] = 0;
    char *dot = std::strrchr(name, '.');
    if (dot && listed(dot, split_extensions)) {
        // Copied before the cut, because the dot is overwritten in the same buffer. The letters
        // keep their case.
        std::strcpy(extension, dot);
        *dot = 0;
    }
}

int render_format_to_job_type(int code) {
    return code >= 0 && code < (int)std::size(format_to_type) ? format_to_type[code] : 2;
}

int render_job_type_to_format(int type) {
    return type >= 0 && type < (int)std::size(type_to_format) ? type_to_format[type] : 2;
}

// ---- the kinds ---------------------------------------------------------------------------------

void ViewObjectParameter::check_format(int &code) const {
    // The list is checked before the shared rules: 6, 7 and 11 become 2 here, and 8 and 9 can
    // still become 10 when QuickTime is not available.
    constexpr int codes[] = {0, 1, 2, 3, 4, 5, 8, 9, 10};
    if (!kept(code, codes, (int)std::size(codes)))
        code = 2;
    render_format_normalize(code);
}

void ViewObjectParameter::reset() {
    reset_base("rendering");
    // Replaces the name that reset_base has just stored, so the order of the two calls matters.
    store_name(msg_text(text_view_object));
    render_all_ = 0;
}

void ViewObjectParameter::set_render_all(int on) { store(render_all_, on); }

void HeliodonParameter::check_format(int &code) const {
    // Unlike the view object's list, this one has 6, 7 and 11 and leaves out 8, 9 and 10.
    constexpr int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 11};
    if (!kept(code, codes, (int)std::size(codes)))
        code = 2;
    render_format_normalize(code);
}

void HeliodonParameter::reset() {
    reset_base("rendering");
    // Runs through the range setters, unlike reset_base, so the scene is marked modified when the
    // range held other values.
    range.reset();
    store_name(msg_text(text_heliodon));
}

void tes_parallel_view_param::check_format(int &code) const {
    // No code from 6 to 11 is in this list, so the QuickTime rules never apply to this kind; of
    // the shared rules only the change of 0 and 1 to 2 matters.
    constexpr int codes[] = {0, 1, 2, 3, 4, 5, 12, 13};
    if (!kept(code, codes, (int)std::size(codes)))
        code = 2;
    render_format_normalize(code);
}

void tes_parallel_view_param::reset() {
    reset_base("rendering");
    store_name(msg_text(text_parallel));
    render_all_ = 0;
    use_scale_ = 1;
    scale_ = 100;
    resolution_ = 72;
}

void tes_parallel_view_param::set_render_all(int on) { store(render_all_, on != 0); }
void tes_parallel_view_param::set_use_scale(int on) { store(use_scale_, on != 0); }
void tes_parallel_view_param::set_scale(int scale) { store(scale_, scale); }
void tes_parallel_view_param::set_resolution(int dpi) { store(resolution_, dpi); }

void view_object_parameter_init() { view_object_parameter.reset(); }
void heliodon_parameter_init() { heliodon_parameter.reset(); }

// Either pointer may be null when only one of the two sizes is wanted.
void view_object_parameter_size(int *width, int *height) {
    if (width)
        *width = view_object_parameter.width();
    if (height)
        *height = view_object_parameter.height();
}

// ---- HeliodonRange -----------------------------------------------------------------------------

void HeliodonRange::reset() {
    // The defaults run from 10:00 to 15:00 in steps of 15 minutes, and with step_by_date off they
    // give 300 / 15 + 1 = 21 frames.
    set_times(10, 0, 15, 0);
    set_dates(1, 1, 31, 12);
    set_frames(6, 0);
    set_minute_step(15);
    set_hour_step(1);
    set_day_step(1);
    set_month_step(1);
    set_date_step_mode(0);
    set_time_step_mode(0);
    set_step_by_date(0);
    set_one_date(0);
    set_one_time(0);
    set_frame_rate(25.0f);
}

// Start and end are checked separately, so a bad start does not stop a good end from being stored.
// A time of 10:30 is stored as 630. The end may be earlier than the start; frame_count then reads
// the span as running past midnight.
void HeliodonRange::set_times(int sh, int sm, int eh, int em) {
    if (sh >= 0 && sh <= 24 && sm >= 0 && sm <= 59)
        store(start_time, sh * 60 + sm);
    if (eh >= 0 && eh <= 24 && em >= 0 && em <= 59)
        store(end_time, eh * 60 + em);
}

// The months are stored first because the days are checked against the stored months. Day 31 with
// month 4 is refused, as April has 30 days; with the two steps swapped, the day would be checked
// against the old month.
void HeliodonRange::set_dates(int sd, int sm, int ed, int em) {
    if (sm >= 1 && sm <= 12)
        store(start_month, sm);
    if (em >= 1 && em <= 12)
        store(end_month, em);
    if (sd >= 1 && sd <= days_in_month(start_month))
        store(start_day, sd);
    if (ed >= 1 && ed <= days_in_month(end_month))
        store(end_day, ed);
}

void HeliodonRange::set_frames(int seconds, int extra) {
    if (seconds >= 1 && seconds <= 5999)
        store(movie_seconds, seconds);
    if (extra >= 0 && extra <= 32767)
        store(extra_frames, extra);
}

// Values out of range are ignored and the old step stays. The lower limit of 1 matters in this and
// the other step setters, because frame_count divides by the steps.
void HeliodonRange::set_minute_step(int s) {
    if (s >= 1 && s <= 99)
        store(minute_step, s);
}
void HeliodonRange::set_hour_step(int s) {
    if (s >= 1 && s <= 24)
        store(hour_step, s);
}
void HeliodonRange::set_day_step(int s) {
    if (s >= 1 && s <= 99)
        store(day_step, s);
}
void HeliodonRange::set_month_step(int s) {
    if (s >= 1 && s <= 12)
        store(month_step, s);
}
void HeliodonRange::set_date_step_mode(int m) {
    if (m >= 0 && m <= 2)
        store(date_step_mode, m);
}
void HeliodonRange::set_time_step_mode(int m) {
    if (m >= 0 && m <= 2)
        store(time_step_mode, m);
}
void HeliodonRange::set_step_by_date(int on) { store(step_by_date, on != 0); }
void HeliodonRange::set_one_date(int on) { store(one_date, on != 0); }
void HeliodonRange::set_one_time(int on) { store(one_time, on != 0); }
void HeliodonRange::set_frame_rate(float rate) {
    // Both limits are excluded. A rate that is not a number fails the comparison too and is
    // ignored.
    if (rate > 0 && rate < 100)
        store(frame_rate, rate);
}

// Counts forward from start to end, through the new year if need be. From 20 April to 5 June it
// adds the 10 days left in April, 31 for May and 5, which makes 46. An end day before the start
// day in the same month means nearly a full year: 20 June to 10 June passes through the eleven
// other months.
int heliodon_days_between(const HeliodonRange &r) {
    if (r.start_month == r.end_month && r.start_day <= r.end_day)
        return r.end_day - r.start_day;
    int days = days_in_month(r.start_month) - r.start_day;
    // The remainder step takes 12 to 1, so December is followed by January. With a valid end month
    // the loop stops by itself after at most 11 turns; guard ends it for any other value.
    int m = r.start_month % 12 + 1;
    for (int guard = 0; m != r.end_month && guard < 12; ++guard, m = m % 12 + 1)
        days += days_in_month(m);
    return days + r.end_day;
}

// Counts completed months, in the same forward direction as the day count. From 15 January to 20
// March is 2, but to 10 March only 1, since the second month is not complete.
int heliodon_months_between(const HeliodonRange &r) {
    if (r.start_month == r.end_month && r.start_day <= r.end_day)
        return 0;
    int between = 0;
    for (int m = r.start_month % 12 + 1, guard = 0; m != r.end_month && guard < 12; ++guard, m = m % 12 + 1)
        ++between;
    // The last day of the end month also completes it, for months too short to have the start day:
    // 31 January to 30 April counts as 3.
    bool whole = r.end_day >= r.start_day || r.end_day == days_in_month(r.end_month);
    return whole ? between + 1 : between;
}

// Computed in 32 bits: a movie length of 99 frames a second for 5999 seconds does not wrap; the
// count is limited to what a 16-bit frame index can reach.
std::int16_t HeliodonRange::frame_count() const {
    long long n = 1;
    // The product is cut to a whole number before the extra frames are added: 12.5 frames a second
    // for 3 seconds gives 37, not 38.
    auto movie = [this] { return (long long)(frame_rate * movie_seconds) + extra_frames; };
    if (!step_by_date) {
        // An end before the start is taken to lie on the next day: 22:00 to 2:00 is 120 - 1320 +
        // 1440 = 240 minutes.
        int span = end_time - start_time + (end_time < start_time ? 1440 : 0);
        // The + 1 in the step cases counts the frame at the start itself. Division drops the
        // remainder, so the end gets a frame only when the steps meet it exactly: 10:00 to 15:00
        // in steps of 2 hours gives 3 frames, the last at 14:00.
        if (one_time)
            n = 1;
        else if (time_step_mode == 0)
            n = span / minute_step + 1;
        else if (time_step_mode == 1)
            n = span / (hour_step * 60) + 1;
        else if (time_step_mode == 2)
            n = movie();
    } else if (!one_date) {
        // 1 January to 31 December in steps of one month gives 11 + 1 = 12 frames. With one_date
        // set this branch is skipped and n stays 1.
        if (date_step_mode == 0)
            n = heliodon_days_between(*this) / day_step + 1;
        else if (date_step_mode == 1)
            n = heliodon_months_between(*this) / month_step + 1;
        else if (date_step_mode == 2)
            n = movie();
    }
    // Limited while still in the wide type; converting to 16 bits first could turn a large count
    // into a negative or small one.
    return (std::int16_t)(n < 0 ? 0 : n > heliodon_frame_count_max ? heliodon_frame_count_max : n);
}
