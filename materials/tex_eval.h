// Texture-tree evaluation: the surface that a material's property tree gives at a shaded point.
// The walk starts at a node and ends at a leaf: image maps project the point onto a picture and
// paint it (or turn the normal for relief), turbulence nodes displace the point for their child,
// and solid nodes choose or blend two subtrees by a three-dimensional pattern.
//
// Results live in the nodes: an image map's `result` and a solid's `blend` are overwritten by
// the next evaluation of the same node, so the evaluation is not reentrant per tree, and a caller
// that evaluates another point before it is done with a surface copies it. Nothing is allocated.
// The walk reads the context's point, normal, direction, distance and inverse distance, turns
// the normal for relief maps and restores the point after a turbulence node.
// State: the see-through flag, set only inside tex_eval_seethrough, and the test failure switch.
// User-interface thread only.
#pragma once

#include "materials/proptree.h"
#include "render/shade_context.h"

// The surface at the context's point: a leaf's surface, a map's result or a solid's blend; null
// when the walk meets a null child or a node of another kind letter.
Surface *tex_eval(ShadeContext *context, PropNode *node);
// tex_eval on the context's material tree with the see-through flag set for the call: see-through
// image maps then colour the transmitted light with their picture.
Surface *tex_eval_seethrough(ShadeContext *context);
// One image map: its painted surface, or null when the point is outside the map, the texel is cut
// out, or the map is relief only. The billboards call it directly.
Surface *tex_eval_image_map(ShadeContext *context, PropMapping *map);
// 1 when the point projects onto the map, with the map coordinates u, v in 0..1 (the tiling
// bounds ignored); 0 otherwise. The quick views texture faces with it.
int tex_map_uv_normalised(ShadeContext *context, PropMapping *map, float *u, float *v);

// The table lookup of the turbulence nodes (a cubic segment over four entries, wrapped), public
// for its tests: 0 for an empty table.
double tex_table_lookup(const float *table, int count, double x);
// A solid's profile lookup on axis k (0 u, 1 v, 2 w): the argument is clamped into 0..24; a
// missing table reads 0.
double tex_profile(const PropSolid *solid, int k, double x);

// Test control: with on set, every evaluation throws std::runtime_error, as a failure inside a
// tree evaluation would, so that callers can show they contain it.
void tex_eval_fail_for_tests(int on);
