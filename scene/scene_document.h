// The scene root: the one scene document of the running application, reached through the global
// scene_root. It owns the geometry store (the page pool "Stable" with the paged arrays of
// vertices, faces, vertex face-list blocks and edges, see geometry.h), the preview's pool
// "Rayons" with its cached pixel samples and per-pixel list heads, the document's text
// converter, and the document's path and flags. The shell deletes it and builds it anew on
// every document reset (scene_recreate) and deletes it at shutdown; geometry enters it only
// through the document storage and plug-in import. The document manager, its feedback and
// storage and the billboard manager join it with their modules.
#pragma once

#include <cstdint>
#include <string>

#include "core/paged_array.h"
#include "scene/qdl_text_converter.h"

class CSceneDocument {
  public:
    CFicSwap *stable_pool;
    PagedArray vertices;         // SceneVertex, 64 bytes
    PagedArray faces;            // SceneFace, 44 bytes
    PagedArray face_list_blocks; // FaceListBlock, 36 bytes
    PagedArray edges;            // SceneEdge, 12 bytes
    CFicSwap *hits_pool;         // "Rayons", or null
    PagedArray *hits;            // the preview's 56-byte samples, or null
    PagedRef *pixel_heads;       // one list head per preview pixel, or null
    int pixel_head_count;
    PagedCursor vertex_cursors[3]; // scratch cursors of the ray engine's face callbacks
    // The shadow-ray switch: 1 while the renderer asks shadow rays, which the visibility
    // callback reads to skip materials that cast no shadow.
    unsigned char multi_ray_switch;
    // Texts, paths and URLs between the program and the document (owned).
    QdlTextConverter *text_converter;
    unsigned char read_only; // 1: Save must ask for a name
    // Vertices, faces, materials, cameras and lights at the last load confirmation.
    std::uint32_t content_snapshot[5];
    std::string path; // empty for an unnamed document
    unsigned char modified;
    unsigned char answer; // scratch answer of the load question
    // The material count kept at the start of a document read: the materials from this index on
    // were added by the read. 0 until the document readers set it.
    std::int32_t read_material_start = 0;

    // Needs the application's page provider (app_swapper).
    CSceneDocument();
    // Never throws. A "Stable" pool that still holds pages of other owners (texture tiles) is
    // logged and left to the provider, which frees it at shutdown.
    ~CSceneDocument();
    CSceneDocument(const CSceneDocument &) = delete;
    CSceneDocument &operator=(const CSceneDocument &) = delete;
};

extern CSceneDocument *scene_root;

// The preview's sample store on the scene root: create frees any previous one first.
void scene_hits_pool_create();
void scene_hits_pool_free();
// Frees the pixel heads; for n > 0 allocates n heads, all none.
void scene_pixel_hits_alloc(int n);

bool scene_has_faces();
bool document_can_save(); // faces, a path, and not read-only

// The document commands of the scene root that the shell calls. Least real so far: the load
// question is not asked yet, so the document may always be replaced (1); saving needs the
// document writer, so it beeps and reports failure (0). ask_name: 1 for "save as".
int document_load_confirm(int mode);
int document_save(int ask_name);
