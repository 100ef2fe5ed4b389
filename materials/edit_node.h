// The editing context of the material panels: the current material's tree, the one node of it
// being edited, typed views of that node, and the getters and setters through which the panels,
// the placement dialog and the smoothing field change the node's fields. Each setter marks what
// its change spoils: the material (material_changed), the preview pixels whose dependencies are
// recorded again, or those whose samples are rebuilt from their faces.
// State: the context globals below, in edit_node.cpp. Set by tree replacement, the tree view, the
// tool switching and the billboards; read by the panels and the property tree's geometric
// operations. User-interface thread only.
//
// Getters give none (null) or 0 when nothing of their kind is edited; setters then do nothing and
// return 0, as they do for a value equal to the stored one; otherwise they store it and return 1.
#pragma once

#include <cstdint>

#include "materials/proptree.h"

struct Texture;

extern PropNode *edit_tree;   // the current material's tree; null without a current material
extern PropNode *edit_node;   // the node being edited
extern Surface *edit_surface; // of an 'e' node, or the surface of an 'm' node
extern PropMapping *edit_map;
// edit_map's texture, as its index in the texture table (-1 none): the records move when the
// table grows, so the record is looked up each time it is needed (edit_texture_record).
extern int edit_texture;
extern PropSolid *edit_solid;
extern PropTurbulence *edit_turbulence;

Texture *edit_texture_record(); // the live record of edit_texture, or null

// ---- Selection ----------------------------------------------------------------------------------

// Clears the node views, makes material i current with edit_tree its tree, takes the node that
// the property-tree view designates and recomputes the enable state of commands 6 and 7.
void shader_select_material(int i);
// Material i becomes current and edit_tree its tree.
void edit_select_material(int i);
// Forgets the edited tree and every node view into it (the document reset frees the trees).
void edit_forget_all();
// Clears the node views, then sets the one that matches the kind of edit_node.
void shader_select_node();
int edit_node_is(int letter); // 1 when edit_node exists and has that kind letter

// ---- Notifications --------------------------------------------------------------------------------

void edit_notify_m();        // M: material_changed
void edit_notify_d();        // D: dependencies of a current transparent material's pixels again
void edit_notify_d_always(); // D!: the same without the transparency test
void edit_notify_h();        // H: the current material's pixels hit again when edit_map has relief
void edit_notify_h_always(); // H!: the same without the relief test

// ---- Surface ---------------------------------------------------------------------------------------
// A colour is in use when one of its channels is above 1; the setters keep the channel bits.

const std::int32_t *edit_surface_diffuse(); // red, green, blue; null when no surface is edited
const std::int32_t *edit_surface_specular();
const std::int32_t *edit_surface_transmission();
const std::int32_t *edit_surface_reflection();
const std::int32_t *edit_surface_angle_colour();
int edit_surface_set_diffuse(const std::int32_t colour[3]);
int edit_surface_set_specular(const std::int32_t colour[3]);
// Also sets the current material's transparent flag for a colour in use; D! when the bit changes.
int edit_surface_set_transmission(const std::int32_t colour[3]);
// Also sets the current material's reflective flag for a colour in use; D! when the bit changes.
int edit_surface_set_reflection(const std::int32_t colour[3]);
int edit_surface_set_angle_colour(const std::int32_t colour[3]);
double edit_surface_spec_exponent();
int edit_surface_set_spec_exponent(double x);
double edit_surface_angle_exponent();
int edit_surface_set_angle_exponent(double x);
double edit_surface_refraction();
// A value outside (0, 2) becomes 1.0; a change stores its inverse and the refraction bit.
int edit_surface_set_refraction(double x);

// ---- Mapping ---------------------------------------------------------------------------------------
// The pair setters take pointers: a null one is not given and keeps its field.

int edit_map_has_flags(MapFlags bits); // 1 when one of the bits is set
int edit_map_set_flags(MapFlags bits);
int edit_map_clear_flags(MapFlags bits);
void mapping_get_size(double *u, double *v); // outputs 0 without a map; each may be null
// Stores each given size that differs, with its inverse; a size that is not above 0 is refused.
int edit_map_set_size(const double *u, const double *v);
void edit_map_saved_size(double *u, double *v);
int edit_map_set_saved_size(double u, double v); // stores both whether they differ or not
void mapping_get_gap(double *u, double *v);
int edit_map_set_gap(const double *u, const double *v);
void edit_map_ref_gap(double *u, double *v);
int mapping_set_ref_gap(double u, double v); // without notification
void edit_map_offset(double *u, double *v);
int edit_map_set_offset(const double *u, const double *v);
const double *edit_map_origin(); // null without a map
int edit_map_set_origin(const double origin[3]);
const double *edit_map_normal();
double edit_map_angle();                           // degrees
int edit_map_set_angle(double degrees);            // stored single-precision; the axes are turned again
void edit_map_base_axes(double u[3], double v[3]); // copies; untouched without a map
double edit_map_bump();
int edit_map_set_bump(double x);
int edit_map_projection();
int edit_map_set_projection(int code);
void edit_map_key_colours(std::int32_t first[3], std::int32_t second[3]); // either may be null
// Stores each given colour that differs; notifies only when a changed colour is in use (0x200 for
// the first, 0x400 for the second). 1 when one changed.
int edit_map_set_key_colours(const std::int32_t *first, const std::int32_t *second);

// ---- Smoothing -------------------------------------------------------------------------------------

// The current material's smoothing cosine from an angle in radians (0 from pi/2 up, 1 below
// 0.0001); a change also settles the faces' smoothed bit when asked, and empties the renderer's
// smoothed-normal cache. 1 when the cosine changed.
int edit_set_smoothing_angle(double radians, int update_faces);
