// The billboard dialog's hand-over (see billboard_dialog.h). State: the manager's dialog pointer.
#include "library/billboard_dialog.h"

#include "app/commands.h"
#include "app/tools_panels.h"
#include "library/billboard_manager.h"
#include "scene/scene_document.h"

constexpr int panel_billboard = 70;

static tes_bb_mgr *manager() { return scene_root ? scene_root->billboards : nullptr; }

void billboard_dialog_delete(UIBillboard *) {}

void tes_bb_mgr_open_dialog() {
    try {
        current_panel_id = panel_billboard;
        tes_bb_mgr_refresh_dialog();
    } catch (...) {
    }
}

void tes_bb_mgr_close_dialog() {
    try {
        if (tes_bb_mgr *mgr = manager()) {
            billboard_dialog_delete(mgr->dialog);
            mgr->dialog = nullptr;
        }
    } catch (...) {
    }
}

void tes_bb_mgr_refresh_dialog() {}
