// The billboard manager (see billboard_manager.h). State: the undo hand-over's counts.
#include "library/billboard_manager.h"

BillboardUndoCounts tes_bb_mgr_undo_counts;

int tes_bb_mgr_memorize_for_undo(int kind) {
    tes_bb_mgr_undo_counts.memorize_calls++;
    tes_bb_mgr_undo_counts.last_kind_given = kind;
    return 0;
}

bool tes_bb_mgr_undo_kind_is_2() { return tes_bb_mgr_undo_counts.last_undo_kind == 2; }
