// The scene build: after a document read, the manager's objects and collections are copied into
// the tables of the other subsystems (materials with their shading trees, the ambient colour,
// fog, background, cameras, lights, sun, billboards and photo insertion) in a fixed order, the
// read's faces are registered, and what derives from the scene is rebuilt. A build into a scene
// that already has materials merges: it adds the document's materials, cameras, lights and
// billboards and keeps the scene's global settings. State: none beyond one build. Called by the
// open road and the settings import (QdlSceneBinder::build). User-interface thread only.
#pragma once

#include "platform/qdl/qdl.h"

class CSceneDocument;
class QdlTextConverter;

// Fills material m from a document material: name, spare word, shader file, shading tree with
// its surface summary, smoothing cosine, texture scale, the imported flag and the hidden and
// no-shadow flags (only added); then m is made current and its shader file applied. The tree
// that m held is not freed here.
void qdl_material_load(int m, const QnQdl::CQdlMaterial *element, const QdlTextConverter &converter);

// The extension interface of a manager; throws std::runtime_error "Unable to get CQdlMgrEx
// object" when there is none.
QnQdl::CQdlMgrEx *qdl_extension_of(QnQdl::CQdlMgr *manager);

// The loader of one build: throws "bd is NULL", "qdl is NULL" or "Unable to get CQdlMgrEx
// object" when made without a scene, a manager or an extension interface. merge: the material
// table already held materials when the build began. Every operation throws std::runtime_error
// for a missing object and for an enumerated value out of range.
class QdlSceneLoader {
  public:
    QdlSceneLoader(QnQdl::CQdlMgr *manager, CSceneDocument *document, bool merge);
    // Appends the document's materials with their shading trees (the table holds at most 65535).
    void materials();
    // Ambient colour, fog, background, cameras, lights and the sun, in that order; merging skips
    // all but the cameras and lights.
    void settings();
    // Checks and loads the billboard collection; faces relative to face_base, materials to
    // material_base.
    void billboards(int face_base, int material_base);
    // The photo insertion; nothing when merging.
    void insertion();
    // Every record the steps above would refuse, refused before any of them changes the scene:
    // throws std::runtime_error as they would and changes nothing.
    void check(int face_base) const;

    QnQdl::CQdlMgr *manager;
    QnQdl::CQdlMgrEx *extension;
    CSceneDocument *document;
    bool merge;

  private:
    void ambient();
    void fog();
    void background();
    void cameras();
    void lights();
    void sun();
};

// For tests: the build step (3 materials, 4 settings, 5 faces, 6 shader files, 8 background
// picture, 9 derived state, 11 octree, 12 billboards, 13 photo insertion, 14 preview) after
// which the build throws std::bad_alloc, as it would without memory; 0 for none.
extern int qdl_build_fail_after;

// The document's light kinds 0 omni, 1 spot, 2 parallel, 3 sun and the program's, -1 outside.
int qdl_light_kind_from_document(int type);
int qdl_light_kind_to_document(int kind);
// A density of 0..1 as the fog's byte: value x 255 clamped to 0..255 and truncated; NaN gives 0.
int qdl_fog_density_byte(double value);
