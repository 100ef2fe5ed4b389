// The billboard manager (see billboard_manager.h). State: the undo hand-over's counts, the
// billboards tests add, the mode, the saved and drag positions and the recorded calls.
#include "library/billboard_manager.h"

#include <stdexcept>
#include <vector>

#include "app/tools_panels.h"
#include "platform/qdl/qdl.h"
#include "scene/scene_document.h"

BillboardUndoCounts tes_bb_mgr_undo_counts;
BillboardDragCalls tes_bb_mgr_drag_calls;

static struct {
    std::vector<TesBillboard> items;
    int current = -1;
    int mode = 0;
    double saved[3] = {0, 0, 0};
    double drag_position[3] = {0, 0, 0};
} bb_state;

TesBillboard *tes_bb_mgr_current_billboard() { return tes_bb_mgr_get_item_safe(bb_state.current); }
int tes_bb_mgr_count() { return (int)bb_state.items.size(); }
TesBillboard *tes_bb_mgr_get_item_safe(int i) {
    return i >= 0 && i < tes_bb_mgr_count() ? &bb_state.items[(std::size_t)i] : nullptr;
}
int tes_bb_mgr_index_of(const TesBillboard *billboard) {
    for (int i = 0; i < tes_bb_mgr_count(); ++i) {
        if (&bb_state.items[(std::size_t)i] == billboard)
            return i;
    }
    return -1;
}
void tes_bb_mgr_set_mode(int mode) { bb_state.mode = mode; }
int tes_bb_mgr_get_mode() { return bb_state.mode; }
void tes_bb_mgr_set_saved_position(const double *p) {
    for (int k = 0; k < 3; ++k)
        bb_state.saved[k] = p[k];
}
void tes_bb_mgr_get_saved_position(double *p) {
    for (int k = 0; k < 3; ++k)
        p[k] = bb_state.saved[k];
}
void tes_bb_renderer_render(TesBillboard *) { tes_bb_mgr_drag_calls.renders++; }
void tes_bb_mgr::drop_bb(int index, int copy) {
    tes_bb_mgr_drag_calls.drops++;
    tes_bb_mgr_drag_calls.drop_index = index;
    tes_bb_mgr_drag_calls.drop_copy = copy;
}
int tes_bb_mgr_add_for_test(const TesBillboard &billboard) {
    bb_state.items.push_back(billboard);
    return tes_bb_mgr_count() - 1;
}
void tes_bb_mgr_set_current_for_test(int index) { bb_state.current = index; }
void tes_bb_mgr_clear_for_test() {
    bb_state = {};
    tes_bb_mgr_drag_calls = {};
    tes_bb_mgr_drop_calls = {};
}

BillboardDropCalls tes_bb_mgr_drop_calls;

void tes_bb_mgr_drag_position(double *p) {
    for (int k = 0; k < 3; ++k)
        p[k] = bb_state.drag_position[k];
}
void tes_bb_mgr_set_drag_position(const double *p) {
    for (int k = 0; k < 3; ++k)
        bb_state.drag_position[k] = p[k];
}
void tes_bb_mgr_drop_bb_at(const TesBillboardPlacement &placement, int id) {
    tes_bb_mgr_drop_calls.moves++;
    tes_bb_mgr_drop_calls.placement = placement;
    tes_bb_mgr_drop_calls.moved_id = id;
}
void tes_bb_mgr_drop_done(int billboard, int copy, int source) {
    tes_bb_mgr_drop_calls.drops_done++;
    tes_bb_mgr_drop_calls.done_billboard = billboard;
    tes_bb_mgr_drop_calls.done_copy = copy;
    tes_bb_mgr_drop_calls.done_source = source;
}
void tes_bb_mgr_add_from_file(const PreviewSample *pick, const char *path) {
    tes_bb_mgr_drop_calls.adds++;
    tes_bb_mgr_drop_calls.added_pick = pick;
    tes_bb_mgr_drop_calls.added_path = path ? path : "";
}
void tes_bb_mgr_locate_current(int) { tes_bb_mgr_drop_calls.locates++; }
void tes_bb_renderer_show() {}
void tes_bb_renderer_free() {}

int tes_bb_mgr_memorize_for_undo(int kind) {
    tes_bb_mgr_undo_counts.memorize_calls++;
    tes_bb_mgr_undo_counts.last_kind_given = kind;
    return 0;
}

bool tes_bb_mgr_undo_kind_is_2() { return tes_bb_mgr_undo_counts.last_undo_kind == 2; }

constexpr int panel_billboard = 70;

void tes_bb_mgr_open_dialog() { current_panel_id = panel_billboard; }
void tes_bb_mgr_close_dialog() {}
void tes_bb_mgr_undo_reset() { tes_bb_mgr_undo_counts.last_undo_kind = 0; }

constexpr int billboard_quads_max = 19;

void tes_bb_mgr_load_all(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection, int face_base,
                         int /*material_base*/) {
    tes_bb_mgr_check_all(collection, face_base);
}

// Every record whole and every quad on faces of this read, before anything is loaded, so that
// a damaged record refuses the whole document while the scene is still as it was.
void tes_bb_mgr_check_all(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection, int face_base) {
    if (!collection)
        throw std::runtime_error("tes_bb_mgr_load_all: no billboard collection");
    long faces = scene_root ? scene_root->faces.count : 0;
    for (int i = 0; i < collection->count(); ++i) {
        const QnQdl::CQdlBillboard *item = collection->get(i);
        if (!item)
            throw std::runtime_error("tes_bb_mgr_load_all: missing billboard");
        const auto *quads = item->getQuads();
        if (quads->count() > billboard_quads_max)
            throw std::runtime_error("tes_bb_mgr_load_all: a billboard with more than 19 quads");
        for (int j = 0; j < quads->count(); ++j) {
            const QnQdl::CQdlBillboardQuad *quad = quads->get(j);
            if (!quad)
                throw std::runtime_error("tes_bb_mgr_load_all: missing quad");
            // Both triangles of the quad, f and f + 1, must be faces of this read.
            long f = quad->getFirstFace();
            if (f < 0 || (long)face_base + f + 1 >= faces)
                throw std::runtime_error(
                    "tes_bb_mgr::tes_load_billboard: l'index de smooth n'appartient pas a un bb");
        }
    }
}

void tes_bb_mgr_save_all(QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection) {
    if (!collection)
        throw std::runtime_error("tes_bb_mgr_save_all: no billboard collection");
}

int tes_bb_mgr_import_all(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection) {
    return collection ? collection->count() : 0;
}

bool tes_bb_mgr_any_uniface() { return false; }
void tes_bb_mgr_camera_moved(const double *, const double *, const void *) {}
