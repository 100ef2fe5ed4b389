// The open, merge and settings import commands of the File menu: File > Open (command 1) opens
// a document into the current scene and so merges it with what the scene holds; the settings
// import (command 8) takes from another document only the definitions of the scene's materials
// of the same names; open with settings (command 9) opens one document's geometry and takes all
// settings from a second one. The last two read their settings document with a storage that
// keeps no geometry. No state. Called by the command dispatcher.
#pragma once

#include "platform/qdl/qdl.h"

class CSceneDocument;

// A storage that keeps nothing: vertices and faces are taken and dropped, and it holds none.
class CNoStorage : public QnQdl::CQdlExtStorage {
  public:
    void reserved0(std::int32_t, std::int32_t) override {}
    bool add_vertex(const double *, int) override { return true; }
    void reserved2(std::int32_t, std::int32_t) override {}
    bool add_face(QnQdl::CQdlFace *) override { return true; }
    int vertex_count() override { return 0; }
    bool get_vertex(double *, int) override { return false; }
    int face_count() override { return 0; }
    bool get_face(QnQdl::CQdlFace *, int) override { return false; }
};

// A document read for its settings only. The construction reads the file and throws
// std::runtime_error when it cannot be opened or read or has no materials collection;
// destroying the source destroys its manager.
class QdlSettingsSource {
  public:
    QdlSettingsSource(CSceneDocument *scene, const char *path);
    ~QdlSettingsSource();
    QdlSettingsSource(const QdlSettingsSource &) = delete;
    QdlSettingsSource &operator=(const QdlSettingsSource &) = delete;

    CSceneDocument *document;
    QnQdl::CQdlMgr *manager = nullptr;
    CNoStorage storage;
    QnQdl::CQdlCollection<QnQdl::CQdlMaterial> *materials = nullptr;
};

// Gives the scene's materials the definitions of the source's materials of the same names: one
// source material of a name goes to every scene material of that name; as many or more go in
// order; fewer (but two or more) change nothing. Throws "Property not found" for a k-th source
// material that is missing.
void settings_match_materials(QdlSettingsSource &source);

void document_open_command();              // command 1
int document_import_settings_command();    // command 8: 1 when the settings were imported
int document_open_with_settings_command(); // command 9: 1 when the document was opened
