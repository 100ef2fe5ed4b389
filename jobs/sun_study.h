// The sun study: the frames of a HeliodonRange (their times, dates and the movie's rate) and the
// global sun record the study steps through. State: none here; the sun's date and time are the
// global SunSettings (animation/sun.h), the range is the global HeliodonParameter's. Callers: the
// sun-study render dialog and frame loop, the tests.
#pragma once

#include "animation/sun.h"
#include "jobs/render_frames.h"
#include "jobs/rendering_parameter.h"

// The whole global sun record.
SunSettings sun_settings_get();
void sun_settings_set(const SunSettings &settings);

// Makes the current camera record's scene sun follow the global SunSettings: the first sun light
// gets its direction, colour and power, then the sun factors; nothing without a sun light.
void sun_light_update();

// The QuickTime timing of a movie at rate frames a second: a whole rate is the time scale, one
// unit a frame; any other rate (fewer frames than seconds among them) takes 600 units a second
// and frames of 600 / rate units, rounded, so that the movie lasts as long as asked. No rate (0,
// negative or not finite) gives time scale 0, which the writer refuses.
void sun_movie_timing(float rate, std::int32_t *time_scale, std::int32_t *frame_duration);

// The sun-study frame loop: one frame of the current view per sun position of the global
// HeliodonParameter's range, each named after its date and time, then for format 11 an AVI movie
// and for formats 6 and 7 a QuickTime movie of the frames. The global SunSettings is put back
// afterwards. Lives on the stack for one study.
class RenderHeliodon : public Render {
  public:
    explicit RenderHeliodon(HeliodonParameter *parameter);
    void render_all() override;
    int view_type() override; // 1 when the current camera record is parallel (0x200)
    // frame_file := 4 bytes of base_name, i + 1 ("%04d"), "(day-month hourhminute)", frame_ext.
    void frame_name(int i) override;
    // The movies of the frame folder's n frames, as functions of their own so that they run on a
    // prepared folder. The frames and their folder go only when the movie was written whole;
    // a failure shows error 130 and keeps them, a stop (the writer's 1) keeps them silently.
    void avi_movie(int n);
    void quicktime_movie(int n, int format);
};

// "Render now" of the sun-study dialog: a RenderHeliodon of the global parameter, interactive.
void sun_study_run();
