// The billboard manager (see billboard_manager.h). State: the undo hand-over's counts.
#include "library/billboard_manager.h"

#include "app/tools_panels.h"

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
