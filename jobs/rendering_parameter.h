// Rendering parameters: the settings of one render-job kind (output, size, options, ray depths,
// codec) and the three kinds that live as globals: the object views', the sun study's (with its
// range of dates and times) and the parallel views'. Least real so far: the fields, defaults,
// accessors, clamps and the modified marking; no dialog, frame loop or job hand-over. State
// (rendering_parameter.cpp): the three global objects. Called by the document roads and, later,
// the render dialogs and frame loops.
#pragma once

#include <cstddef>
#include <cstdint>

struct RenderJobSettings;

constexpr std::int32_t codec_raw = 0x72617720; // 'raw '

class RenderingParameter {
  public:
    RenderingParameter(int default_width, int default_height);
    virtual ~RenderingParameter() = default;
    // The job record's settings into the parameter, through the setters (clamps apply, and the
    // document is marked modified only by a change).
    virtual void load_settings(const RenderJobSettings &settings);
    // The parameter into the job record's settings; a kind with a job kind of its own sets it.
    virtual void store_settings(RenderJobSettings &settings, std::int32_t &kind) const;
    // Replaces, in place, a format code the kind cannot write.
    virtual void check_format(int &code) const = 0;

    int width() const { return width_; }
    void set_width(int w);
    int height() const { return height_; }
    void set_height(int h);
    // Any out-pointer may be null; name gets at most 32 bytes (message 193 when empty), path 256.
    void get_output(char *name, int *volume, char *path) const;
    // A null name or path leaves that part unchanged; a folder that cannot be entered is replaced
    // by the document folder, else the application folder.
    void set_output(const char *name, int volume, const char *path);
    int format() const { return format_; }
    void set_format(int code);
    int antialiasing() const { return antialiasing_; }
    void set_antialiasing(int level); // 0..3
    int ray_tracing() const { return ray_tracing_; }
    void set_ray_tracing(int on);
    int transparency() const { return transparency_; }
    void set_transparency(int on);
    int shadows() const { return shadows_; }
    void set_shadows(int on);
    int alpha_channel() const { return alpha_channel_; }
    void set_alpha_channel(int on);
    int refraction_depth() const { return refraction_depth_; }
    void set_refraction_depth(int depth); // 1..6
    int reflection_depth() const { return reflection_depth_; }
    void set_reflection_depth(int depth); // 1..2
    void codec(int *type, int *quality, int *depth) const;
    void set_codec(int type, int quality, int depth);

  protected:
    // The base reset: writes the fields directly, marking nothing.
    void reset_base(const char *kind_name);
    // name := at most 31 bytes of text, cut on a character boundary.
    void store_name(const char *text);

    char name_[32];
    int default_width_, default_height_;
    int folder_volume_;
    char folder_[256];
    int format_;
    int antialiasing_;
    int width_, height_;
    int ray_tracing_, transparency_, shadows_, alpha_channel_;
    int refraction_depth_, reflection_depth_;
    int codec_type_, codec_quality_, codec_depth_;
};

// Every check_format ends here: 0 or 1 become 2; without movie output 8 and 9 become 10 and 6
// and 7 become 2.
void render_format_normalize(int &code);

// The output formats, one row a code: the extension appended to a name, the image writer's
// keyword and its keyword with the alpha channel. Codes above 13 take the last row's keywords.
struct RenderFormat {
    const char *extension; // "" none
    const char *writer;
    const char *alpha_writer;
};
constexpr RenderFormat render_formats[] = {
    {"", "utga24", "utga24"},     {"", "utga24", "utga24"},     {".tga", "utga24", "utga32"},
    {".tga", "tga", "tga32"},     {".bmp", "bmp", "bmp"},       {".jpg", "jpeg", "jpeg"},
    {".mov", "utga24", "utga24"}, {".mov", "utga24", "utga24"}, {".mov", "utga24", "utga24"},
    {".mov", "utga24", "utga24"}, {".ivr", "jpeg", "jpeg"},     {".avi", "tga", "tga32"},
    {".epx", "vuri", "vuri"},     {".tif", "tiff", "tiff32"},   {"", "tga", "tga32"},
};
constexpr int render_format_count = 14; // codes 0..13; the last row serves the codes above

// The writer keyword of the parameter's format and alpha switch.
const char *render_format_writer(const RenderingParameter &parameter);
// Strips a known extension (any case) and appends the code's (codes 2 to 13); name holds size
// bytes and the result is cut on a character boundary.
void parameter_name_set_extension(char *name, int code, std::size_t size = 32);
// Moves a known extension (any case, with its ".") from the name into extension (8 bytes).
void render_name_split_extension(char *name, char *extension);
int render_format_to_job_type(int code);
int render_job_type_to_format(int type);

class ViewObjectParameter : public RenderingParameter {
  public:
    ViewObjectParameter() : RenderingParameter(375, 375) {}
    void load_settings(const RenderJobSettings &settings) override;
    void store_settings(RenderJobSettings &settings, std::int32_t &kind) const override; // kind 3
    void check_format(int &code) const override; // keeps 0-5, 8, 9, 10
    void reset();
    int render_all() const { return render_all_; }
    void set_render_all(int on);
    // The name the document roads of the other design use for render_all.
    int extra() const { return render_all(); }
    void set_extra(int on) { set_render_all(on); }

  private:
    int render_all_ = 0;
};

constexpr int heliodon_frame_count_max = 32767;

// The dates and times a sun study steps through (times in minutes after midnight). Every setter
// ignores a value outside its range, stores an accepted value only when it differs, and then
// marks the document modified.
struct HeliodonRange {
    std::int16_t end_time = 900;
    std::int16_t start_time = 600;
    std::int16_t start_month = 1;
    std::int16_t end_month = 12;
    std::int16_t start_day = 1;
    std::int16_t end_day = 31;
    std::int16_t extra_frames = 0;
    std::int16_t movie_seconds = 6;
    std::int16_t minute_step = 15;
    std::int16_t hour_step = 1;
    std::int16_t day_step = 1;
    std::int16_t month_step = 1;
    std::int16_t date_step_mode = 0; // 0 by days, 1 by months, 2 by movie length
    std::int16_t time_step_mode = 0; // 0 by minutes, 1 by hours, 2 by movie length
    std::int32_t step_by_date = 0;
    std::int32_t one_date = 0;
    std::int32_t one_time = 0;
    float frame_rate = 25.0f;

    void reset();
    void set_times(int start_hours, int start_minutes, int end_hours, int end_minutes);
    void set_dates(int start_day, int start_month, int end_day, int end_month);
    void set_frames(int movie_seconds, int extra_frames); // 1..5999 and 0 or more
    void set_minute_step(int step);                       // 1..99
    void set_hour_step(int step);                         // 1..24
    void set_day_step(int step);                          // 1..99
    void set_month_step(int step);                        // 1..12
    void set_date_step_mode(int mode);                    // 0..2
    void set_time_step_mode(int mode);                    // 0..2
    void set_step_by_date(int on);
    void set_one_date(int on);
    void set_one_time(int on);
    void set_frame_rate(float rate); // 0 < rate < 100
    // At most heliodon_frame_count_max.
    std::int16_t frame_count() const;
    // Frame i's time in minutes (not wrapped at midnight), month and day (jobs/sun_study.cpp).
    int frame_time(int i) const;
    int frame_month(int i) const;
    int frame_day(int i) const;
    // The movie's frames a second: frame_rate in the length mode, else the frames (without the
    // extra ones) over the movie's seconds.
    float movie_rate() const;
    bool is_length_mode() const; // the active stepping is by movie length, not a single frame
    bool is_sequence() const;    // more than the one frame of one_date or one_time
    // The other design's names: set_duration is set_frame_rate (the float with 0 < d < 100),
    // seconds is movie_seconds (the length of the sequence in seconds).
    void set_duration(float d) { set_frame_rate(d); }
    int seconds() const { return movie_seconds; }
    void set_step_by_date_flag(int on) { set_step_by_date(on); }
};

// Days between the start and end dates of a range, and whole months between them.
int heliodon_days_between(const HeliodonRange &range);
int heliodon_months_between(const HeliodonRange &range);

class HeliodonParameter : public RenderingParameter {
  public:
    HeliodonParameter() : RenderingParameter(500, 375) {}
    // The base settings and the range (through its setters).
    void load_settings(const RenderJobSettings &settings) override;
    void store_settings(RenderJobSettings &settings, std::int32_t &kind) const override; // kind 5
    void check_format(int &code) const override; // keeps 0-7, 11
    void reset();
    HeliodonRange range;
};

class tes_parallel_view_param : public RenderingParameter {
  public:
    tes_parallel_view_param() : RenderingParameter(500, 375) {}
    void load_settings(const RenderJobSettings &settings) override;
    void store_settings(RenderJobSettings &settings, std::int32_t &kind) const override; // kind 4
    void check_format(int &code) const override;                                         // keeps 0-5, 12, 13
    void reset();
    int render_all() const { return render_all_; }
    void set_render_all(int on);
    int use_scale() const { return use_scale_; }
    void set_use_scale(int on);
    int option_b() const { return render_all(); }
    void set_option_b(int on) { set_render_all(on); }
    int scale() const { return scale_; }
    void set_scale(int scale);
    int resolution() const { return resolution_; }
    void set_resolution(int dpi);

  private:
    std::uint8_t render_all_ = 0;
    std::uint8_t use_scale_ = 1;
    std::int32_t scale_ = 100;
    std::int32_t resolution_ = 72;
};

extern ViewObjectParameter view_object_parameter;
extern HeliodonParameter heliodon_parameter;

void view_object_parameter_init();
void heliodon_parameter_init();
void view_object_parameter_size(int *width, int *height);
