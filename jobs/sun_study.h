// The sun study: the frames of a HeliodonRange (their times, dates and the movie's rate) and the
// global sun record the study steps through. State: none here; the sun's date and time are the
// global SunSettings (animation/sun.h), the range is the global HeliodonParameter's. Callers: the
// sun-study render dialog and frame loop, the tests.
#pragma once

#include "animation/sun.h"
#include "jobs/rendering_parameter.h"

// The whole global sun record.
SunSettings sun_settings_get();
void sun_settings_set(const SunSettings &settings);
