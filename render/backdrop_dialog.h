// The background panel (panel 5, interface window 14): the six modes as radio toggles, the two
// colour entries of the colour modes, the exponent group of the gradient with exponent, the
// direction dial of the gradients, the picture button and its thumbnail in the picture modes,
// the preview action (Ctrl-click turns a panorama; a click picks a face's material) and the
// panel's one-level undo with its redo. State (backdrop_dialog.cpp): the controls, the saved
// colour B and exponent, the changed flag, the undo toggle, the snapshot and redo copies and the
// thumbnail block. Called by the background tool (tool 31), the panel dispatch, the shell's
// services and the background picture's loading.
#pragma once

#include <cstdint>
#include <vector>

void backdrop_dialog_show();
// Puts the settings into the panel's controls.
void backdrop_dialog_load();
extern long backdrop_dialog_load_calls;
void backdrop_dialog_close();
int backdrop_dialog_is_open();
void backdrop_snapshot();
int backdrop_changed(); // 1 when the panel changed the settings since the last snapshot
void backdrop_restore();

// Mode 0 to 5; ask lets the picture modes ask for a file when none is loaded. 0 when a picture
// mode found no picture (the panel is then back at the settings' mode).
int backdrop_mode_set(int mode, int ask);
int backdrop_choose_image(int ask);
void backdrop_fit_render_size();
// The preview's change callback: pointer column x of a preview W wide; face_material is the
// material of the face under the pointer, -1 when none was hit.
void backdrop_preview_action(int x, int width, int control, int face_material);
// A colour entry (0 colour A, 1 colour B) took a colour.
void backdrop_colour_changed(int index, const std::int32_t rgb[3]);

// The exponent slider: e = 10^(2 - v) + 0.1 for v in 0..4; an exponent at or below 0.1 has no
// slider value and shows the slider at its end.
double backdrop_exponent_of_slider(double v);
double backdrop_slider_of_exponent(double e);
// An offset brought into [0, width) at once; a width of 0 or less changes nothing.
double backdrop_wrap_offset(double offset, double width);
// The picture resampled into the largest block of its aspect that fits w x h, centred in black
// (0x00RRGGBB words, top row first); empty without a picture or for a size below 1.
std::vector<std::uint32_t> backdrop_thumbnail_pixels(int w, int h);
// Rebuilds the thumbnail of the open panel from the picture (after every load).
void backdrop_thumbnail_rebuild();
