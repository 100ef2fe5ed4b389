// The node selector and the texture-scale group of the material panels, and the rule that tells
// which node of the current material's tree the panels edit. The selector is one latched radio
// button per leaf of the tree, coloured with the leaf's diffuse colour (items 8000 and 8001 of the
// panel window); the texture-scale group (items 7000 to 7007) sets the material's texture scale
// with x0.1 and x10 range buttons and cycles the solid texture's axes. State (proptree_view.cpp):
// the selector's window and buttons, the group's window, controls and slider maximum. Called by
// the colour and value panel, the tools and the placement dialog.
#pragma once

#include <cstdint>

struct PropNode;
struct Control;

void proptree_view_show(int window);
void proptree_view_close();
void proptree_view_recolour(const std::int32_t rgb[3]);
// The node the panels edit: the map of the saved map row for a billboard material or while the
// placement dialog is current (all maps in expert mode, else those that are not own maps);
// otherwise the leaf of the saved leaf row; null without a current material, a tree or the row.
PropNode *proptree_view_current_node();
int proptree_view_shown();
int proptree_view_button_count();
Control *proptree_view_button(int i);

// The panel that edits a node of the given kind letter: 'c' 2, 't' 3, 'm' 4, anything else the
// colour and value panel 1.
int proptree_panel_for_kind(int kind);

void texscale_show(int window);
void texscale_close();
double texscale_maximum(); // the slider's maximum now
Control *texscale_slider();
// The slider maximum for a texture scale s (2 for 1 and for a scale that is not finite).
double texscale_maximum_for(double s);

// Turns the tree's first solid frame from the picked direction B - A (see the two-point pick);
// axis keeps the chosen axis between calls (-1 before the first). 1 when the frame turned.
int texscale_turn_toward(const double a[3], const double b[3], int *axis);
// The two-point pick of item 7002: while its button is down, presses and drags on the preview move
// the marker's two points, and each move with both points set turns the solid frame; before the
// first point, a press on a face of another material makes that material current and starts the
// pick again. Enter, Escape, the pointer leaving the preview window, releasing the button or this
// cancel end it.
void mapping_pick_cancel();
int mapping_pick_running();
