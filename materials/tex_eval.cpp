// Texture-tree evaluation (see tex_eval.h). State: the see-through flag and the test failure
// switch.
#include "materials/tex_eval.h"

#include <stdexcept>

static int tex_seethrough = 0;
static int tex_fail = 0;

void tex_eval_fail_for_tests(int on) { tex_fail = on; }

Surface *tex_eval(ShadeContext *, PropNode *node) {
    if (tex_fail) throw std::runtime_error("tex_eval: evaluation failed");
    return proptree_leaf_surface(node);
}

Surface *tex_eval_seethrough(ShadeContext *context) {
    tex_seethrough = 1;
    try {
        Surface *surface = tex_eval(context, context->material_tree);
        tex_seethrough = 0;
        return surface;
    } catch (...) {
        tex_seethrough = 0;
        throw;
    }
}
