// Fog: the scene's one fog record, which thickens shaded colours toward the fog colour with the
// distance of the hit and the tilt of the ray, and its distance-free form for rays that hit
// nothing. State: the current record, the saved copy and the compare copy the fog panel's undo
// swaps, and the newer-state flag. Callers: the pixel shading, the background lookup, the
// preview, the document reader and writer, the plug-in import and the fog panel.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "render/shade_context.h"

struct FogRecord {
    double near_distance; // centimetres, absolute
    double far_distance;
    double reserved[2];
    double turbulence;
    double vertical_spread;
    std::int32_t enabled;
    std::int32_t turbulence_on;
    std::uint8_t density_up;
    std::uint8_t density_level;
    std::uint8_t density_down;
    std::uint8_t reserved_byte;
    std::int32_t colour[3];
};

// 1 while the current record holds the newest state, 0 while the undo shows the saved copy.
extern int fog_newer_state;

// keep null: the three records anew with the defaults. keep set and a record present: only
// switches the fog off.
void fog_reset(const void *keep);
FogRecord *fog_params();
void fog_set(double near_distance, double far_distance, int up, int level, int down, double turbulence,
             double spread, int refresh);
// Called only when the fog is enabled.
void fog_apply(ShadeContext *context);
void fog_apply_background(ShadeContext *context);
void fog_save_copy();
void fog_compare_toggle();

// The fog panel (panel 8).
#include "render/fog_panel.h"
