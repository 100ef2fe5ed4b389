// The scene root: the one scene document of the running application, reached through
// scene_root. It owns the geometry store: the page pool "Stable" with the paged arrays of
// vertices (64-byte records), faces (44 bytes), vertex face-list blocks (36 bytes) and edges
// (12 bytes).
#pragma once

#include "core/paged_array.h"

class CSceneDocument {
  public:
    CFicSwap *stable_pool;
    PagedArray vertices;
    PagedArray faces;
    PagedArray face_list_blocks;
    PagedArray edges;
    PagedCursor vertex_cursors[3];
    unsigned char multi_ray_switch;

    // Needs the application's page provider.
    CSceneDocument();
    ~CSceneDocument();
    CSceneDocument(const CSceneDocument &) = delete;
    CSceneDocument &operator=(const CSceneDocument &) = delete;
};

extern CSceneDocument *scene_root;
