// The scene root (see scene_document.h). State: the global scene_root pointer.
#include "scene/scene_document.h"

CSceneDocument *scene_root = nullptr;

CSceneDocument::CSceneDocument() {
    stable_pool = new CFicSwap(app_swapper, "Stable");
    paged_array_init(&vertices, stable_pool);
    paged_array_init(&faces, stable_pool);
    paged_array_init(&face_list_blocks, stable_pool);
    paged_array_init(&edges, stable_pool);
    face_vertex_cursors_clear(vertex_cursors);
    multi_ray_switch = 0;
}

CSceneDocument::~CSceneDocument() {
    paged_array_destroy(&edges);
    paged_array_destroy(&face_list_blocks);
    paged_array_destroy(&faces);
    paged_array_destroy(&vertices);
    face_vertex_cursors_clear(vertex_cursors);
    delete stable_pool;
}
