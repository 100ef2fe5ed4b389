// The editing context of the material panels: the current material's tree and the one node of it
// being edited, with typed views of that node. Least real: the context and its two selection
// operations; the accessors that edit the node's fields come with their own issue.
// State: the globals below, in edit_node.cpp. Set by tree replacement, the tree view and the
// tool switching; read by the panels and the property tree's geometric operations.
#pragma once

struct PropNode;
struct PropLeaf;
struct PropSolid;
struct PropMapping;
struct PropTurbulence;
struct Surface;
struct Texture;

extern PropNode *edit_tree;   // the current material's tree; null without a current material
extern PropNode *edit_node;   // the node being edited
extern Surface *edit_surface; // of an 'e' node, or the surface of an 'm' node
extern PropMapping *edit_map;
extern Texture *edit_texture; // edit_map's record in the texture table
extern PropSolid *edit_solid;
extern PropTurbulence *edit_turbulence;

// Material i becomes current and edit_tree its tree.
void edit_select_material(int i);
// The edited map's size, gap and reference gap (the saved gap); nothing without an edited map.
void mapping_get_size(double *u, double *v);
void mapping_get_gap(double *u, double *v);
void mapping_set_ref_gap(double u, double v);

// Clears the node views, then sets the one that matches the kind of edit_node.
void shader_select_node();
