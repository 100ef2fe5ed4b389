// Writing a scene document: the program's tables are set into the scene root's document manager
// (every collection emptied, then one element per record, in table order) and the manager writes
// the file through a stream that replaces the document only with a complete one. The geometry is
// not copied: the library reads it through the scene root's storage. Save and Save as
// (document_save, scene_document.h) end here. State: none beyond one write. User-interface
// thread only.
#pragma once

#include "platform/qdl/qdl.h"

class CSceneDocument;

// Throws "bd is NULL", "qdl is NULL" or "Unable to get CQdlMgrEx object" when made without a
// scene, a manager or an extension interface. Every operation throws std::runtime_error for a
// missing object and for a value outside its enumeration (a light kind outside the four, a
// shadow mode outside 0..2, a projection outside its table).
class QdlSceneWriter {
  public:
    QdlSceneWriter(QnQdl::CQdlMgr *manager, CSceneDocument *document);
    // The whole content, in the order the document keeps it.
    void set_content();

    QnQdl::CQdlMgr *manager;
    QnQdl::CQdlMgrEx *extension;
    CSceneDocument *document;

  private:
    void ambient();
    void fog();
    void background();
    void cameras();
    void materials();
    void lights();
    void sun();
    void billboards();
    void insertion();
};
