// The scene hand-over to the ray engine (see rayscene.h). State: the octree handle, the ready
// flag and the engine memory mode, zero at start; per thread the shadow-ray switch of a shading
// worker. The engine learns the faces through the paged-array module's triangle callback and the
// visibility callback here, with the scene root as their user word.
#include "render/rayscene.h"

#include <cstring>

#include "app/menu.h"
#include "core/paged_array.h"
#include "core/threads.h"
#include "materials/material_table.h"
#include "platform/qulb/qulb.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

static QulbOctree *rayscene_handle = nullptr;
static int rayscene_is_ready = 0;
static int rayscene_memory = 0;
static int rayscene_built_faces = 0; // the face count the octree was built over
static thread_local int rayscene_worker_shadow_rays = 0;

static bool rayscene_on_worker() { return Quenor::outils::batch_pool::current_worker() != 0; }

void rayscene_set_shadow_rays(int on) {
    if (rayscene_on_worker())
        rayscene_worker_shadow_rays = on ? 1 : 0;
    else if (scene_root)
        scene_root->multi_ray_switch = on ? 1 : 0;
}

// The paged-array module's visibility rule, with the shadow-ray switch of the tracing thread:
// hidden faces never take part, and faces that cast no shadow not in shadow rays.
static int rayscene_face_visible(int face_index, void *scene) {
    auto *doc = static_cast<CSceneDocument *>(scene);
    if (!rayscene_on_worker())
        return scene_face_visible_cb(face_index, scene);
    PagedCursor face = paged_array_face_cursor(&doc->faces, face_index);
    if (face.empty())
        return 0;
    std::uint16_t material;
    std::memcpy(&material, face.address + 2, sizeof material);
    std::uint32_t flags = material_flags(material);
    if (flags & material_flag_hidden)
        return 0;
    if (rayscene_worker_shadow_rays && (flags & material_flag_no_shadow))
        return 0;
    return 1;
}

// The values the memory mode gives the engine.
constexpr int rayscene_memory_parameter = 32000000;
constexpr int rayscene_memory_parameter2 = 0;

void rayscene_octree_build() {
    if (rayscene_handle) {
        Qulb_free(rayscene_handle);
        rayscene_handle = nullptr;
        rayscene_is_ready = 0;
    }
    rayscene_handle = Qulb_initialize_octree();
    int face_count = scene_root ? scene_root->faces.count : 0;
    rayscene_built_faces = face_count;
    QulbX_define_external_data(scene_face_triangle_cb, rayscene_face_visible, scene_root, face_count,
                               rayscene_handle);
    Qulb_ERROR = 0;
    Qulb_WARNING = 0;
    Qulb_VERBOSE = 0;
    if (rayscene_memory) {
        Qulb_set_parameters(rayscene_memory_parameter, rayscene_memory_parameter2, rayscene_handle);
        QulbMEMORY_set(rayscene_handle);
    }
    menu_enable(rayscene_memory_command, 0);
    Qulb_lock_octree(rayscene_handle);
    rayscene_is_ready = 1;
}

// A handle is freed whether or not it became ready, so that none is ever left behind.
void rayscene_octree_free() {
    if (rayscene_handle) {
        Qulb_free(rayscene_handle);
        rayscene_handle = nullptr;
    }
    rayscene_is_ready = 0;
    rayscene_memory = 0;
    menu_check(rayscene_memory_command, 0);
    menu_enable(rayscene_memory_command, 1);
}

// Spare slots past the count are looked at too: material_flags answers 0 where none is.
constexpr int rayscene_spare_materials = 3;

void rayscene_render_begin() {
    if (!rayscene_handle || !scene_root || scene_root->faces.count != rayscene_built_faces)
        return; // faces changed since the build: the callback still drops the ones gone
    bool hidden = false, no_shadow = false;
    for (int i = 0; i < material_table.count + rayscene_spare_materials; ++i) {
        MaterialFlags flags = material_flags(i);
        hidden = hidden || (flags & material_flag_hidden);
        no_shadow = no_shadow || (flags & material_flag_no_shadow);
    }
    int which = 0;
    if (hidden)
        which |= QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION;
    if (no_shadow)
        which |= QULB_VISIBILITY_OCCLUSION;
    QulbX_set_visibility_queries(which, rayscene_handle);
}

void rayscene_render_end() {
    if (rayscene_handle)
        QulbX_set_visibility_queries(QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION, rayscene_handle);
}

int rayscene_ready() { return rayscene_is_ready; }

QulbOctree *rayscene_octree() { return rayscene_handle; }

int rayscene_memory_mode() { return rayscene_memory; }

void rayscene_memory_mode_set(int on) { rayscene_memory = on ? 1 : 0; }
