// The scene root: the one scene document of the running application, reached through the global
// scene_root. It owns the geometry store (the page pool "Stable" with the paged arrays of
// vertices, faces, vertex face-list blocks and edges, see geometry.h), the preview's pool
// "Rayons" with its cached pixel samples and per-pixel list heads, the document's text
// converter, and the document's path and flags. The shell deletes it and builds it anew on
// every document reset (scene_recreate) and deletes it at shutdown; geometry enters it only
// through the document storage and plug-in import. The document manager, its feedback and
// storage (document_read.h) and the billboard manager are created with it.
#pragma once

#include <cstdint>
#include <string>

#include "core/paged_array.h"
#include "scene/qdl_text_converter.h"

namespace QnQdl {
class CQdlMgr;
class CQdlFeedback;
class CQdlExtStorage;
} // namespace QnQdl
class CTessarineFeedback;
class CTessarineStorage;
class tes_bb_mgr;

// Holds the scene root's document manager and ends it with destroy.
class QdlMgrHolder {
  public:
    QdlMgrHolder(QnQdl::CQdlFeedback *feedback, QnQdl::CQdlExtStorage *storage);
    ~QdlMgrHolder();
    QdlMgrHolder(const QdlMgrHolder &) = delete;
    QdlMgrHolder &operator=(const QdlMgrHolder &) = delete;
    QnQdl::CQdlMgr *manager;
};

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
    QdlMgrHolder *document_manager; // owned
    CTessarineFeedback *feedback;   // owned; serves every manager of the document
    CTessarineStorage *storage;     // owned; the open road makes its own
    // Texts, paths and URLs between the program and the document (owned).
    QdlTextConverter *text_converter;
    tes_bb_mgr *billboards;  // owned; built on this document
    unsigned char read_only; // 1: Save must ask for a name
    // Vertices, faces, materials, cameras and lights at the last load confirmation.
    std::uint32_t content_snapshot[5];
    std::string path; // empty for an unnamed document
    unsigned char modified;
    unsigned char answer; // scratch answer of the load question
    // The user located the background picture through the file chooser (the document's
    // picture path changed).
    unsigned char backdrop_located;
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

// Whether a document may be loaded into this one: true without a question for an unnamed
// document or when ask is false; otherwise question 117, and a yes takes the content snapshot.
bool document_load_confirm(bool ask);
// Stores the vertex, face, material, camera and light counts into content_snapshot.
void document_snapshot_counts();
// Sets the path. With the native extension, read_only becomes the file's read-only test;
// otherwise the extension of the file-name part is replaced (or appended) and read_only is 1.
// The preview's title becomes the file name.
void document_set_path(const char *p);

// Save (save_as 0) and Save as (1): asks for a name while the document is read-only or unnamed
// (and once for Save as), writes the document and clears modified. A cancel answers false with
// no message; a failed write shows error text 2, keeps modified and leaves the file on disk as
// it was. While a document is being read it beeps and answers false.
bool document_save(int save_as);
// One pass of the name question of document_save, without writing.
bool document_choose_path();
// The refresh of a read: the ray-casting grid freed, the current camera applied, the sun and the
// default light made sure of, the background prepared and turned, the preview size set from the
// render mode, the scene bounds, the shadow maps when shadows are on, the smoothing edges.
void scene_refresh_derived();
// Rebuilds everything derived from the document's content after a settings import.
void scene_refresh_after_load();
