// Smoothing: the current material's smoothing angle as the smoothing field of the materials
// palette (a slider, a caption and the angle's label) shows and applies it, and the smoothed bit
// of the material's faces. The material keeps the angle as its cosine (smooth_cos):
// -1 not set, 1 no smoothing, 0 the widest angle of the field (90 degrees), any other c smoothing
// up to acos(c). State: the last angle applied and the field's value group, in smoothing.cpp.
// Called by the edited-node accessors, the materials palette, the tool shell when another material
// becomes current, the billboards and the material undo. User-interface thread.
#pragma once

// Every face of the current material gets the smoothed bit when the material's cosine is below
// 1, and loses it at 1 or more.
void material_update_smoothed_faces();
inline void material_update_seethrough() { material_update_smoothed_faces(); }

// What the smoothing field does with a new slider value (in degrees): floored and kept within
// 0..90, snapped to a multiple of 5 with Control held, then, unless it is the last angle applied,
// shown in the status line at the ends of the range and applied to the current material (its
// faces settled unless Alt is held). Nothing without a current material.
void smoothing_field_apply(double slider_value);
// The last angle applied, in whole degrees; -1 before the first, so that it always applies.
int smoothing_last_angle();
void smoothing_last_angle_reset(); // back to -1 (tests, a new palette)

// ---- The field on the materials palette ----
struct ItfValueGroup;
// The value group on items base + 40 (slider), base + 50 (caption) and base + 60 (the angle's
// label) of window, range 0..90, showing the current material's angle (60 without one); the
// existing field when there is one. The angle shown becomes the last angle applied.
ItfValueGroup *smoothing_field_create(int window, int item_base);
void smoothing_field_close();
// Shows the current material's angle (acos of its cosine in degrees, 180 for a cosine not set)
// and makes it the last angle applied, so that the next slider value is compared with this
// material's own angle. Nothing without a current material or a field.
void smoothing_field_refresh();
ItfValueGroup *smoothing_field(); // null while the palette is closed
