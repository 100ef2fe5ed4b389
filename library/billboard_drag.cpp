// Billboards placed from the preview: a dropped description file becomes a billboard standing
// on the face under the drop point. State: none of its own. Called by the preview's drop target.
#include <stdexcept>

#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "scene/scene_document.h"

// Parallel view: target minus eye, the same for every billboard; otherwise position minus eye.
static vec3f view_vector(const tes_bb_mgr *mgr, const vec3f &position) {
    return mgr->is_parallel_view() ? mgr->view_direction() : position - mgr->eye_position();
}

void tes_bb_mgr_add_from_file(const PreviewSample *pick, const char *path) {
    tes_bb_mgr *mgr = scene_root ? scene_root->billboards : nullptr;
    if (!mgr || !pick)
        throw std::runtime_error("");
    billboard *bb = billboard_create_from_file(path, mgr);
    if (!bb)
        throw std::runtime_error("");
    mgr->add_entry(bb);
    vec3f position{pick->point[0], pick->point[1], pick->point[2]};
    vec3f normal{pick->normal[0], pick->normal[1], pick->normal[2]};
    try {
        bb->place(position, normal, view_vector(mgr, position), false, true);
    } catch (...) {
        mgr->remove_entry(bb);
        throw;
    }
    try {
        tes_bb_mgr_open_dialog();
    } catch (...) {
        mgr->delete_billboard(bb, false);
        throw;
    }
}
