// The billboard manager (see billboard_manager.h). State: the undo hand-over's counts.
#include "library/billboard_manager.h"

#include <stdexcept>

#include "app/tools_panels.h"
#include "platform/qdl/qdl.h"
#include "scene/scene_document.h"

BillboardUndoCounts tes_bb_mgr_undo_counts;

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
