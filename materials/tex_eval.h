// Texture-tree evaluation: the surface that a material's property tree gives at a shaded point.
// For now the walk knows only leaves: it returns the surface of a root leaf, or null. The see-
// through variant serves ray casting's transparent shadows. State: the see-through flag, set
// only inside tex_eval_seethrough, and the failure switch below. User-interface thread only.
#pragma once

#include "materials/proptree.h"
#include "render/shade_context.h"

Surface *tex_eval(ShadeContext *context, PropNode *node);
// tex_eval on the context's material tree with the see-through flag set for the call.
Surface *tex_eval_seethrough(ShadeContext *context);

// Test control: with on set, every evaluation throws std::runtime_error, as a failure inside a
// tree evaluation would, so that callers can show they contain it.
void tex_eval_fail_for_tests(int on);
