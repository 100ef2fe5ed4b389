// Taking back a failed document build: a snapshot of the scene taken before a document read,
// and its restore, which removes what the read and the build appended (vertices, faces and their
// face-list blocks, materials with their trees, cameras, lights, panorama nodes and links,
// animations, object views, parallel views) and puts back every value a build may overwrite
// (the camera table and view camera, the light records, fog, background, sun, ambient colour,
// render options and render parameter sets, the document folder, the current material, material
// use counts and boxes). A document that fails to merge thus leaves the user's scene as it was,
// whatever step of the build failed. State: one snapshot per open, owned by the caller. Called
// by the open road (tes_qdl_opener::open). User-interface thread only.
#pragma once

#include <memory>

struct DocumentUndoState;

class DocumentUndo {
  public:
    // Takes the snapshot of the scene root's state now.
    DocumentUndo();
    ~DocumentUndo();
    DocumentUndo(const DocumentUndo &) = delete;
    DocumentUndo &operator=(const DocumentUndo &) = delete;

    // Puts the scene back as it was when the snapshot was taken. With rebuild (the build had
    // begun), the bounds, shadow maps, smoothing edges and octree are rebuilt from the restored
    // scene and the preview restarts. Never throws.
    void restore(bool rebuild) noexcept;

  private:
    std::unique_ptr<DocumentUndoState> state;
};
