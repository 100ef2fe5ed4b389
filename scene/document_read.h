// Reading a scene document of the program's own format: the feedback sink that shows the
// library's progress and logs its messages, the external storage through which every vertex and
// face of the document goes straight into the scene's geometry store (after what the scene
// already holds, so opening into a scene adds to it), and the binder that reads a document and
// builds the scene from it. The open road itself is tes_qdl_opener::open. State: each storage's
// skip list and bases, each feedback's progress record; the scene root owns one of each.
// Called by the document openers, the save road (the storage's getters and the feedback) and
// the settings import.
#pragma once

#include <cstdint>
#include <string>

#include "platform/qdl/qdl.h"

class CSceneDocument;

class CTessarineFeedback : public QnQdl::CQdlFeedback {
  public:
    // Appends the text as one line to the error log.
    void log(const char *text) override;
    // The first call opens the progress window; every sixth call pumps one message. false once
    // Escape asked the work to stop.
    bool progress(int current, int total) override;
    // Bracket one library call: the progress title (message of block 0) and the name after it.
    // While a call runs, the enabled commands are saved and the modal menu state applies, so
    // that messages pumped by progress cannot start another document road.
    void begin(int message, const char *name);
    void end();

    unsigned char progress_shown = 0;
    int last_value = 0;
    int calls = 0;
    int title_message = 0;
    std::string name;

  private:
    bool commands_saved = false;
};

class CTessarineStorage : public QnQdl::CQdlExtStorage {
  public:
    // The bases are the scene's vertex and material counts now.
    explicit CTessarineStorage(CSceneDocument *document);
    ~CTessarineStorage() override;
    CTessarineStorage(const CTessarineStorage &) = delete;
    CTessarineStorage &operator=(const CTessarineStorage &) = delete;

    void reserved0(std::int32_t, std::int32_t) override {}
    bool add_vertex(const double position[3], int index) override;
    void reserved2(std::int32_t, std::int32_t) override {}
    bool add_face(QnQdl::CQdlFace *face) override;
    int vertex_count() override;
    bool get_vertex(double position[3], int vertex) override;
    int face_count() override;
    bool get_face(QnQdl::CQdlFace *face, int face_index) override;

    // Document vertex index to storage-local number: the index less the skipped ones below it.
    // A skipped index clears all_valid and gives 0; so does any index once all_valid is 0.
    int map_index(int b);

    CSceneDocument *document;
    int *skipped = nullptr; // ascending: the indices arrive in order
    int skip_count = 0;
    int skip_capacity = 0;
    unsigned char all_valid = 1;
    int vertex_base;
    int material_base;

  private:
    void add_face_checked(QnQdl::CQdlFace *face);
    bool map_contour(const int *indices, int n, int *local_out);
    void create_face(const int scene_vertices[3], int material, bool smooth);
    void triangulate_contours(int contour_count, const int *counts, const int *mapped, int total,
                              int material, bool smooth);
    int vertices_added() const;
};

// The scene build's hold on one read: made on a manager, it takes the extension interface and
// notes the scene's face count as the first face of the read.
class QdlSceneBinder {
  public:
    // Throws std::runtime_error "Unable to get CQdlMgrEx object" without an extension interface.
    // A null manager takes the scene root's one.
    QdlSceneBinder(CSceneDocument *document, QnQdl::CQdlMgr *manager);

    // Reads a document through this binder's manager, then builds the scene with the refresh.
    void read(const char *path);
    // Copies the document's collections into the program's tables, registers the read's faces
    // and, with refresh, rebuilds what derives from the scene (document_build.cpp).
    void build(bool refresh);
    // Refuses a document whose records the build would refuse, before the build changes anything.
    void check() const;
    // Sets the manager's content from the program's tables and writes the document to path,
    // replacing the file only with a complete one (document_write.cpp). Throws on any failure.
    void write(const char *path);

    CSceneDocument *document;
    QnQdl::CQdlMgr *manager;
    QnQdl::CQdlMgrEx *extension;
    int first_face;
};
