// The billboard manager. Least real so far: only its undo hand-over, which records nothing yet;
// the calls are counted with the last kind given, and the last memorised undo kind is 0 unless a
// test sets it. Called by the shell's material notification.
#pragma once

#include <string>

namespace QnQdl {
template <class T> class CQdlCollection;
class CQdlBillboard;
} // namespace QnQdl
class CSceneDocument;

// The billboard manager of a scene document. Least real so far: it holds no billboard; the
// billboard issue gives it its entries.
class tes_bb_mgr {
  public:
    explicit tes_bb_mgr(CSceneDocument *document) : document(document) {}
    virtual ~tes_bb_mgr() = default;
    tes_bb_mgr(const tes_bb_mgr &) = delete;
    tes_bb_mgr &operator=(const tes_bb_mgr &) = delete;
    CSceneDocument *document;
    // Starts dragging billboard index out of the preview (copy: a copy is dropped). Least real:
    // the call is recorded.
    void drop_bb(int index, int copy);
};

// ---- The billboards and the drag from the preview ----------------------------------------------
// Least real so far: the manager holds the records tests add; the mode and the saved position
// are stored; the renderer and the drag record their last call.
struct TesBillboard {
    int material;       // the billboard's material
    double position[3]; // its anchor in the world
};
TesBillboard *tes_bb_mgr_current_billboard(); // null: none
int tes_bb_mgr_count();
TesBillboard *tes_bb_mgr_get_item_safe(int i); // null outside 0..count - 1
int tes_bb_mgr_index_of(const TesBillboard *billboard); // -1 when not held
void tes_bb_mgr_set_mode(int mode);
int tes_bb_mgr_get_mode();
void tes_bb_mgr_set_saved_position(const double *p);
void tes_bb_mgr_get_saved_position(double *p);
void tes_bb_renderer_render(TesBillboard *billboard);
// Tests: add a record (answers its index), make one current (-1 none), empty the manager.
int tes_bb_mgr_add_for_test(const TesBillboard &billboard);
void tes_bb_mgr_set_current_for_test(int index);
void tes_bb_mgr_clear_for_test();
struct BillboardDragCalls {
    long renders, drops;
    int drop_index, drop_copy;
};
extern BillboardDragCalls tes_bb_mgr_drag_calls;

// ---- Drops on the preview -----------------------------------------------------------------------
// Least real so far: the calls are recorded; the drag position is stored.
struct PreviewSample;
struct TesBillboardPlacement {
    double position[3];
    double direction[3];
};
void tes_bb_mgr_drag_position(double *p); // where the dragged billboard is (behind-the-eye fallback)
void tes_bb_mgr_set_drag_position(const double *p);
void tes_bb_mgr_drop_bb_at(const TesBillboardPlacement &placement, int id);
// A drag that ended off the scene: the billboard of id goes back, or a copy is discarded.
void tes_bb_mgr_drop_done(int billboard, int copy, int source);
// Reads a billboard file and places it at the picked point.
void tes_bb_mgr_add_from_file(const PreviewSample *pick, const char *path);
void tes_bb_mgr_locate_current(int show);
void tes_bb_renderer_show();
void tes_bb_renderer_free();
struct BillboardDropCalls {
    long moves;
    TesBillboardPlacement placement; // of the last move
    int moved_id;
    long drops_done;
    int done_billboard, done_copy, done_source;
    long adds;
    const PreviewSample *added_pick;
    std::string added_path;
    long locates;
};
extern BillboardDropCalls tes_bb_mgr_drop_calls;

// Loads the billboard elements of a document read: face numbers are relative to face_base (the
// scene's face count before the read), materials to material_base. Every item is checked (at
// most 19 quads; each quad's face number f with f >= 0 and face_base + f + 1 below the face
// count) and a failing one throws std::runtime_error. Least real: no billboard is built.
void tes_bb_mgr_load_all(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection, int face_base,
                         int material_base);
// Throws std::runtime_error on the first damaged record or quad; changes nothing.
void tes_bb_mgr_check_all(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection, int face_base);
// Appends one element per billboard to the emptied collection. Least real: there are none.
void tes_bb_mgr_save_all(QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection);
// Takes the billboards' settings from the billboard collection of a settings document, without
// geometry; answers the item count. Least real: no billboard is built.
int tes_bb_mgr_import_all(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection);
inline int tes_bb2Qdl_build(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection) {
    return tes_bb_mgr_import_all(collection);
}
bool tes_bb_mgr_any_uniface();
void tes_bb_mgr_camera_moved(const double *eye, const double *target, const void *reserved);

int tes_bb_mgr_memorize_for_undo(int kind); // 0
bool tes_bb_mgr_undo_kind_is_2();

struct BillboardUndoCounts {
    long memorize_calls;
    int last_kind_given;
    int last_undo_kind; // what tes_bb_mgr_undo_kind_is_2 reads
};
extern BillboardUndoCounts tes_bb_mgr_undo_counts;

// The billboard dialog (panel 70) and the billboard undo. Least real so far: the dialog has no
// window (opening makes panel 70 current) and the undo keeps nothing to reset.
void tes_bb_mgr_open_dialog();
void tes_bb_mgr_close_dialog();
void tes_bb_mgr_undo_reset();
