// The billboard manager: it owns every billboard of the scene document and keeps, for each, its
// material and the face numbers of its quads, so that billboard, faces and material are found
// from one another; it builds, moves and removes the quads and their image maps on the
// billboards' behalf, keeps the numbers in step when faces or materials come and go, and turns
// the billboards toward the camera. The quad operations lie in billboard_quads.cpp, the map
// operations in billboard_maps.cpp, the file drop in billboard_drag.cpp. State: the manager
// object of the scene root (its entries), and beside it the drag's least real mode, positions
// and recorded calls. Called by the preview, the document roads, the camera, animation and
// material editors and the billboards themselves. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/paged_array.h"
#include "core/vecmath.h"
#include "library/billboard_renderer.h"
#include "library/billboard_undo.h"

namespace QnQdl {
template <class T> class CQdlCollection;
class CQdlBillboard;
class CQdlBillboardData;
} // namespace QnQdl
class CSceneDocument;
class billboard;
struct BillboardMap;
struct PlanView;
struct PropMapping;
struct PreviewSample;
class UIBillboard;

// The billboard material of a billboard that has none yet (any value below -1 means none).
constexpr std::int32_t bb_material_none = -3;

struct BillboardEntry {
    std::unique_ptr<billboard> bb;          // owned
    std::vector<std::int32_t> quad_faces;   // first face of each quad, quad 1 first
    std::int32_t material = bb_material_none;
};

class tes_bb_mgr {
  public:
    explicit tes_bb_mgr(CSceneDocument *document);
    // Deletes the billboards from the last entry to the first; never throws.
    virtual ~tes_bb_mgr();
    tes_bb_mgr(const tes_bb_mgr &) = delete;
    tes_bb_mgr &operator=(const tes_bb_mgr &) = delete;
    CSceneDocument *document;
    std::vector<BillboardEntry> entries;
    tes_bb_undo undo;           // kind 6, nothing kept
    tes_bb_renderer renderer;   // the live picture of a dragged or edited billboard
    UIBillboard *dialog = nullptr; // the open billboard dialog, owned
    // Written by the preview's press handler before a drag and read by its drag-over.
    double grab_offset[3] = {0, 0, 0};
    int drag_mode = 0;
    // Where the dragged billboard stood when the drag began.
    vec3f drag_start_position{0, 0, 0}, drag_start_normal{0, 0, 1};
    // The material of the billboard whose drag drop_bb runs; bb_material_none outside a drag.
    int dragging = bb_material_none;
    int drag_copy = 0, drag_source = -1; // of the running drag

    // ---- What a billboard asks of its manager ----
    // Enters the folder and sizes the picture (its name found without regard to case); throws
    // on failure. Answers 1.
    int get_texture_size(const char *name, const char *folder, std::int32_t *width, std::int32_t *height);
    vec3f eye_position() const;   // of the active viewpoint
    vec3f view_direction() const; // target minus eye
    bool is_parallel_view() const;
    void modif_quad(billboard *bb, const vec3f corners[4], int quad);
    void modif_map(const BillboardMap &record);
    // Grows the chain by copies of its top map, or removes its lowest maps.
    void modif_nb_maps(billboard *bb, int old_count, int new_count);
    // Loads copies of face 1, or deletes the quads above new_count.
    void modif_nb_quads(billboard *bb, int old_count, int new_count);
    void load_quad(billboard *bb, const vec3f corners[4]);
    void map(const BillboardMap &record);
    void delete_quad_and_map(billboard *bb, int quad);
    void delete_property(billboard *bb); // errors are swallowed
    void delete_billboard(billboard *bb, bool refresh); // errors are swallowed
    void refresh_scene(int ignored);

    // ---- Quads and maps ----
    void update_smooth(int face);
    void delete_quad(billboard *bb, int quad);
    int create_property(const std::string &name); // the material number, or -1
    void delete_map(int material);
    // The image map of quad 1..faces: the chain's top is the last quad's map. Null when the
    // chain is shorter or the billboard has no material.
    PropMapping *quad_map(const billboard *bb, int quad) const;

    // ---- The entry table ----
    void add_entry(billboard *bb);           // takes ownership; no quads, material -3
    bool remove_entry(const billboard *bb);  // deletes the billboard; true when it was held
    billboard *item(int i) const;            // null outside the entries
    int count() const { return (int)entries.size(); }
    int material_of(const billboard *bb) const; // -1 when absent
    billboard *find(int material) const;        // null when absent
    bool set_material(const billboard *bb, int material);
    int face_of_quad(const billboard *bb, int quad) const; // -1 when absent or outside 1..count
    int quad_count(const billboard *bb) const;             // -1 when absent
    bool append_face(const billboard *bb, int face);
    bool remove_facet(const billboard *bb, int quad);
    void faces_removed(int f);     // face numbers above f + 1 go down by 2
    void material_removed(int m);  // entry materials above m go down by 1
    void material_inserted();      // every entry material goes up by 1

    // Builds one billboard of a document read on its faces (faces[j]: the first face of quad
    // j + 1) and material m; the caller has checked them. Flag other than 0: nothing is built.
    void tes_load_billboard(QnQdl::CQdlBillboardData *data, int flag, int m, const std::vector<std::int32_t> &faces,
                            int n);

    // Runs the whole drag of the billboard of that material (copy: of a clone of it) with the
    // platform's drag loop; a drag that does not land puts the billboard back or deletes the
    // clone. Throws on an unknown material or a clone that fails.
    void drop_bb(int material, int copy);

  private:
    BillboardEntry *entry_of(const billboard *bb);
    const BillboardEntry *entry_of(const billboard *bb) const;
};

// Removes material m from the table (through spare slot 2, then freed) and lowers the material
// of every face above m by one.
void tes_bb_mgr_remove_material(int m);

// ---- Photo settings of a billboard's maps ----------------------------------------------------------
// The setters change every map of the billboard's chain from the root down and swallow every
// error; the getters read the root map and answer -1, -1.0 or 0 on failure.
void set_luminosity(billboard *bb, int level);
void set_specular(billboard *bb, int level);
// Also adds the reflective flag to the current material (make the billboard's material current
// first) and marks its preview dependencies when the channel switches.
void set_reflection(billboard *bb, int level);
void set_exponent(billboard *bb, double exponent);
void set_map_flags(billboard *bb, int bits, bool replace, bool add);
int luminosity(billboard *bb);
int specular(billboard *bb);
int reflection(billboard *bb);
double exponent(billboard *bb);
int map_flags(billboard *bb);

// ---- The manager of the scene root -------------------------------------------------------------
billboard *tes_bb_mgr_current_billboard(); // of the current material; null: none
int tes_bb_mgr_count();
billboard *tes_bb_mgr_get_item_safe(int i);          // null outside 0..count - 1
int tes_bb_mgr_index_of(const billboard *billboard); // its material; -1 when not held
billboard *tes_bb_mgr_find(int material);
// The face of triangle t (from 0) of a billboard; throws beyond its faces.
PagedRef tes_bb_mgr_triangle_ref(const billboard *bb, int t);
bool tes_bb_mgr_any_uniface(); // false on any error
// Turns the billboards toward a camera, then redraws the plan view's background when given.
// An exception from a billboard ends it at once, without the redraw.
void tes_bb_mgr_camera_moved(const double *eye, const double *target, PlanView *plan);
// Room for a new ordinary material before the billboard materials (the new material command
// appended it): faces, preview samples and entries are renumbered, the edges rebuilt.
void tes_bb_mgr_insert_material_slot();
// Puts back a billboard the undo kept (ownership passes); a billboard that cannot be loaded is
// deleted without an error.
void tes_bb_mgr_reinsert(billboard *bb, bool refresh);
// A new billboard from a description file, standing at the picked point; throws on failure
// (with no text when the file gives no billboard).
void tes_bb_mgr_add_from_file(const PreviewSample *pick, const char *path);

// The grab offset and the drag mode of the preview's billboard drag.
void tes_bb_mgr_set_mode(int mode);
int tes_bb_mgr_get_mode();
void tes_bb_mgr_set_saved_position(const double *p);
void tes_bb_mgr_get_saved_position(double *p);
// Tests: forget the counted drag and drop calls and the drag state.
void tes_bb_mgr_clear_for_test();
struct BillboardDragCalls {
    long renders, drops;
    int drop_index, drop_copy;
};
extern BillboardDragCalls tes_bb_mgr_drag_calls;

// ---- Drops on the preview -----------------------------------------------------------------------
// The calls are counted for tests (tes_bb_mgr_drop_calls).
struct TesBillboardPlacement {
    double position[3];
    double direction[3];
};
void tes_bb_mgr_drag_position(double *p); // the drag start position
void tes_bb_mgr_set_drag_position(const double *p);
// Moves the billboard of the running drag to the placement (no refresh); any other id, or no
// drag running, is ignored. Never throws.
void tes_bb_mgr_drop_bb_at(const TesBillboardPlacement &placement, int id);
// A drag that ended on the preview off the scene: the billboard of the running drag goes back,
// or its clone is deleted; any other id is ignored. Never throws.
void tes_bb_mgr_drop_done(int billboard, int copy, int source);
// The preview's billboard drop raises it when a billboard payload reaches it; drop_bb clears it.
extern bool tes_bb_mgr_billboard_dropped;
// Show: the preview marker on the billboard of the current material; else the marker stops.
void tes_bb_mgr_locate_current(int show);
struct BillboardDropCalls {
    long moves;
    TesBillboardPlacement placement; // of the last move
    int moved_id;
    long drops_done;
    int done_billboard, done_copy, done_source;
    long locates;
};
extern BillboardDropCalls tes_bb_mgr_drop_calls;

// Builds the billboards of a document read on its faces and materials: face numbers are
// relative to face_base (the scene's face count before the read), materials to material_base.
// An item that is not what a billboard of this program writes throws std::runtime_error; the
// billboards built by this call then go again. Repairable values are repaired in the document.
void tes_bb_mgr_load_all(QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection, int face_base, int material_base);
// Throws std::runtime_error on the first damaged record or quad; changes nothing.
void tes_bb_mgr_check_all(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection, int face_base);
// Appends one element per billboard to the emptied collection; throws on the first failure.
void tes_bb_mgr_save_all(QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection);
// Builds the billboards of a settings document with new geometry and materials; an item that
// fails leaves nothing and shows error text 169 (once per call). Answers the item count.
int tes_bb_mgr_import_all(QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection);
inline int tes_bb2Qdl_build(QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection) {
    return tes_bb_mgr_import_all(collection);
}

// The billboard undo: kind 6 hands no billboard, the others the billboard of the current
// material; answers 0 on any error. Restore swallows its errors.
int tes_bb_mgr_memorize_for_undo(int kind);
void tes_bb_mgr_undo_restore();
bool tes_bb_mgr_undo_kind_is_2(); // the undo's own kind

// Counted for tests: the memorize calls and the last kind given.
struct BillboardUndoCounts {
    long memorize_calls;
    int last_kind_given;
};
extern BillboardUndoCounts tes_bb_mgr_undo_counts;

// The billboard dialog (panel 70, interface window 70). Errors are swallowed.
void tes_bb_mgr_open_dialog();
void tes_bb_mgr_close_dialog();
void tes_bb_mgr_refresh_dialog();
